// A host that loads an outside plug-in (the template examples/plugin/, built from
// the installed package) into the kit's host and calls its one script function,
// "fill_pixels": every pixel of the destination takes the colour, and a destroyed
// destination is left as it was. Exits 1 on the first difference.
#include <cstdio>
#include <string>

#include <vornix/host/arrays.h>
#include <vornix/host/kit_host.h>

namespace {

constexpr zeb_u32 kWidth = 5, kHeight = 3;
constexpr zeb_u32 kBefore = 0x12345678u, kColour = 0xFF336699u;

bool all_pixels(const vornix::host::PixelArray &array, zeb_u32 expected, const char *what) {
    for (zeb_u32 pixel : array.contents())
        if (pixel != expected) {
            std::fprintf(stderr, "%s: a pixel is 0x%08X, expected 0x%08X\n", what, pixel, expected);
            return false;
        }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: plugin_host PLUGIN.so\n");
        return 2;
    }
    vornix::host::Plugin plugin(argv[1]);
    vornix::host::Host host;
    if (!plugin.loaded() || !plugin.init(host)) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], plugin.error().c_str());
        return 1;
    }
    const vornix::host::Registration *fill = host.find("fill_pixels");
    if (host.registrations.size() != 1 || fill == nullptr || fill->argument_types.size() != 2) {
        std::fprintf(stderr, "%s does not register fill_pixels(object, integer) alone\n", argv[1]);
        return 1;
    }
    auto destination = vornix::host::new_pixel_array(host, kWidth, kHeight, kBefore);
    _zebargcell cells[2] = {};
    cells[0].o = destination.get();
    cells[1].i = static_cast<zeb_s32>(kColour);
    host.call("fill_pixels", {cells[0], cells[1]});
    if (!all_pixels(*destination, kColour, "fill_pixels")) return 1;

    // A destroyed destination: the plug-in must refuse it.
    auto destroyed = vornix::host::new_pixel_array(host, kWidth, kHeight, kBefore);
    destroyed->validation_tag = ZEB_TAG_DESTROYED;
    cells[0].o = destroyed.get();
    host.call("fill_pixels", {cells[0], cells[1]});
    const bool refused = all_pixels(*destroyed, kBefore, "fill_pixels on a destroyed destination");
    destroyed->validation_tag = ZEB_TAG_ALIVE;  // so that the host deletes it as its own
    plugin.exit();
    if (!refused) return 1;
    std::printf("ok: fill_pixels\n");
    return 0;
}
