// A plug-in of the vornix interface, as small as one gets: it registers one script
// function, "fill_pixels" (destination, colour), which sets every pixel of a
// 32-bit pixel array to the colour. Build it with vornix_add_plugin (CMakeLists.txt
// beside this file) or with pkg-config vornix-plugin; check it with vornix-validate.
#include <vornix/contract/interface.h>
#include <vornix/plugin/entry.h>

namespace {

// [descriptions]
// The description the host keeps: static, valid while the plug-in is loaded.
const zeb_u32 fill_types[] = {ZEB_TYPE_OBJECT, ZEB_TYPE_INT};
const char *fill_classes[] = {"", ""};
// [/descriptions]

// The destination as the object interface describes it: a live object whose
// elements are 4 bytes, reached through its table, never through its fields.
// [fill]
void fill_pixels(ZEB_Object *destination, zeb_u32 colour) {
    if (!zeb_is_live(destination) || destination->zebArrayGetElementByteSize() != 4) return;
    auto *row = static_cast<unsigned char *>(destination->zebArrayGetPointer());
    const zeb_u32 width = destination->zebArrayGetWidth();
    const zeb_u32 height = destination->zebArrayGetHeight();
    const zeb_u32 stride = destination->zebArrayGetStride();
    if (row == nullptr || stride < zeb_u64{width} * 4) return;
    for (zeb_u32 y = 0; y < height; ++y, row += stride) {
        auto *pixels = reinterpret_cast<zeb_u32 *>(row);
        for (zeb_u32 x = 0; x < width; ++x) pixels[x] = colour;
    }
}
// [/fill]

}  // namespace

// [wrapper]
// The call wrapper: one cell per declared argument, an object pointer in the first,
// a 32-bit integer in the low half of the second.
ZEB_CALL_WRAPPER(fill_pixels) { fill_pixels(arguments[0].o, static_cast<zeb_u32>(arguments[1].i)); }
// [/wrapper]

// [entry]
void ZEB_Init(ZEB_Host *host) {
    zeb_host = host;  // the object interface reaches the host through it
    if (host == nullptr) return;
    host->zebRegisterFunction(&__APIC__fill_pixels, "fill_pixels", ZEB_TYPE_VOID, "", 2, fill_types, fill_classes, 0);
}

void ZEB_Exit(void) {}
// [/entry]
