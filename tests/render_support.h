// Test support for drawing through the loaded plug-in: the plain reference of the
// field arithmetic, and a fixture that loads the plug-in into the kit's host.
#ifndef VORNIX_TESTS_RENDER_SUPPORT_H
#define VORNIX_TESTS_RENDER_SUPPORT_H

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "host/arrays.h"
#include "host/recording_host.h"
#include "common/call_cells.h"
#include "validate/reference.h"

namespace render_test {

constexpr zeb_u32 kUnwritten = 0x5EED5EEDu;  // what destinations hold before a call

// The reference is the validator's, written from the definition alone; the tests'
// worked examples hold it to the definition's numbers.
using Constants = vornix::tools::validate::Kernel;
inline const Constants &kWholeConstants = vornix::tools::validate::kWholeKernel;
inline const Constants &kBandConstants = vornix::tools::validate::kBandKernel;
using vornix::tools::validate::reference_rows;

// The field sum at (x, y): every pair in order, every operation rounded to float.
inline float field_sum(const Constants &k, const std::vector<float> &points, float x, float y) {
    return vornix::tools::validate::reference_sum(k, points, x, y);
}
// Band 0..31 of a field sum.
inline int contour_of(float s) { return vornix::tools::validate::reference_contour(s); }
inline zeb_u32 pixel_of(float s) { return vornix::tools::validate::reference_pixel(s); }

inline std::vector<zeb_u32> reference_whole(const std::vector<float> &points, zeb_u32 width, zeb_u32 height) {
    std::vector<zeb_u32> image(std::size_t{width} * height, kUnwritten);
    reference_rows(kWholeConstants, points, width, height, 0, height, image);
    return image;
}

using vornix::common::object_cell;

// An integer cell whose high half holds noise, which nobody may read.
inline _zebargcell integer_cell(zeb_s32 value) {
    return vornix::common::integer_cell(static_cast<zeb_u32>(value), 0xA5A5A5A5u);
}

// Loads the plug-in into a fresh host of the kit and calls its functions by name.
class PluginTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(plugin.loaded()) << plugin.error();
        ASSERT_TRUE(plugin.init(host));
    }

    void render(ZEB_Object *destination, ZEB_Object *points) {
        ASSERT_TRUE(host.call("vornix_render", {object_cell(destination), object_cell(points)}));
    }

    void render_rows(ZEB_Object *destination, ZEB_Object *points, zeb_s32 first, zeb_s32 count) {
        ASSERT_TRUE(host.call("vornix_render_threaded", {object_cell(destination), object_cell(points),
                                                         integer_cell(first), integer_cell(count)}));
    }

    vornix::host::Owned<vornix::host::PixelArray> image(zeb_u32 width, zeb_u32 height) {
        auto array = vornix::host::new_pixel_array(host, width, height, kUnwritten);
        EXPECT_TRUE(array);
        return array;
    }

    vornix::host::Owned<vornix::host::FloatArray> floats(const std::vector<float> &values) {
        auto array = vornix::host::new_float_array(host, values);
        EXPECT_TRUE(array);
        return array;
    }

    vornix::host::RecordingHost host;
    vornix::host::Plugin plugin{VORNIX_PLUGIN_PATH};
};

}  // namespace render_test

#endif
