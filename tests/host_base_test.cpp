// A host written on vornix::host::HostBase with only the five operations that the
// plug-in calls: it loads, registers and draws like the kit's full host, and
// the map that the ZEB_Host constructor clears decides whether points are usable.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "host/diagnose.h"
#include "host/kit_host.h"
#include "host/host_base.h"
#include "render_support.h"

namespace {

using render_test::kUnwritten;
using render_test::object_cell;
using vornix::host::FloatArray;
using vornix::host::PixelArray;

// Both creation calls give null here, so the test passes only if the plug-in registers and draws
// without obtaining an object from its host.
class FiveOperationHost : public vornix::host::HostBase {
public:
    struct Registered {
        std::string name;
        ZEB_ScriptFunction function;
        zeb_u32 argument_count;
    };
    // Kept in the order of the calls; the test relies on entry 0 being vornix_render when it calls
    // the stored function.
    std::vector<Registered> registered;
    std::vector<std::string> printed;

    ZEB_Object *zebNewObjectByID(zeb_u32) override { return nullptr; }
    void zebDeleteObject(ZEB_Object *object) override { delete object; }
    void zebRegisterFunction(ZEB_ScriptFunction function, const char *name, zeb_u32, const char *,
                             zeb_u32 argument_count, const zeb_u32 *, const char **, zeb_u32) override {
        registered.push_back({name, function, argument_count});
    }
    ZEB_Object *zebNewPooledObjectByID(zeb_u32, zeb_u32) override { return nullptr; }
    void zebPrint(const char *text) override { printed.emplace_back(text); }
};

// The first assertion fails once HostBase has nothing pure virtual left; the second fails when it
// gains a pure virtual operation that the class above does not override.
static_assert(std::is_abstract_v<vornix::host::HostBase>, "the five operations stay the host's to write");
static_assert(!std::is_abstract_v<FiveOperationHost>, "the five operations are all a host must write");

TEST(HostBase, AHostWithOnlyTheFiveOperationsRegistersAndDraws) {
    FiveOperationHost host;
    vornix::host::Plugin plugin(VORNIX_PLUGIN_PATH);
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    ASSERT_TRUE(plugin.init(host));
    ASSERT_EQ(host.registered.size(), 2u);
    EXPECT_EQ(host.registered[0].name, "vornix_render");
    EXPECT_EQ(host.registered[0].argument_count, 2u);
    EXPECT_EQ(host.registered[1].name, "vornix_render_threaded");
    EXPECT_EQ(host.registered[1].argument_count, 4u);

    PixelArray image;
    ASSERT_NE(image.zebArrayAlloc(2 * 2, 2, 0, 0), 0);
    std::fill(image.pixels, image.pixels + 4, kUnwritten);
    FloatArray points;
    ASSERT_NE(points.zebArrayAlloc(2, 0, 0, 0), 0);  // one point at (0, 0)
    points.class_id = ZEB_CLASS_FLOAT_ARRAY;
    _zebargcell cells[] = {object_cell(&image), object_cell(&points)};

    // The constructor cleared the map: the float array is not yet usable as itself.
    EXPECT_EQ(vornix::host::diagnose_render(host, &image, &points),
              "points: class 20 is not usable as class 20 (class_compat_map[20][20] is 0)");
    host.registered[0].function(cells);
    EXPECT_EQ(image.contents(), std::vector<zeb_u32>(4, kUnwritten));

    host.class_compat_map[ZEB_CLASS_FLOAT_ARRAY][ZEB_CLASS_FLOAT_ARRAY] = 1;
    EXPECT_EQ(vornix::host::diagnose_render(host, &image, &points), "");
    host.registered[0].function(cells);
    EXPECT_EQ(image.contents(),
              (std::vector<zeb_u32>{ZEB_PIXEL_WHITE, ZEB_PIXEL_WHITE, ZEB_PIXEL_WHITE, ZEB_PIXEL_BLACK}));

    host.printf("%s %d", "printed", 1);
    EXPECT_EQ(host.printed, std::vector<std::string>{"printed 1"});
    EXPECT_TRUE(plugin.exit());
}

}  // namespace
