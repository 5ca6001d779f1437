// A complete host for the vornix plug-in: it loads the plug-in, hands it a host,
// draws one picture with each of the two script functions and prints a checksum
// of each. When a call draws nothing it prints why and exits 1.
//
// Built against an installed vornix (see tests/consumer/ for both ways):
//   find_package(vornix 0.2 CONFIG REQUIRED)
//   target_link_libraries(minimal_host PRIVATE vornix::host)
// or
//   c++ -std=c++20 $(pkg-config --cflags vornix) minimal_host.cpp $(pkg-config --libs vornix)
//
// Usage: minimal_host [--without-map] [PLUGIN]
//   PLUGIN defaults to VORNIX_PLUGIN_FILE when the build defines it, else
//   libvornix.so on the loader's search path. --without-map leaves the
//   compatibility map empty, to show what the diagnosis says then.
#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <vornix/host/diagnose.h>
#include <vornix/host/host_base.h>
#include <vornix/plugin/entry.h>
#include <vornix/contract/interface.h>

#ifndef VORNIX_PLUGIN_FILE
#define VORNIX_PLUGIN_FILE "libvornix.so"
#endif

namespace {

// [arrays]
// The two objects that the drawing functions read, through the array operations of
// the object table. Every other operation keeps the default of ZEB_Object.
// [pixels]
constexpr zeb_u32 kPixelClass = 25;  // this host's own id; the destination's class is not tested

class PixelImage : public ZEB_Object {
public:
    PixelImage(zeb_u32 width, zeb_u32 height)
        : width_(width), height_(height), pixels_(std::size_t{width} * height, 0) {
        class_id = kPixelClass;
    }
    zeb_u32 zebArrayGetWidth() override { return width_; }
    zeb_u32 zebArrayGetHeight() override { return height_; }
    zeb_u32 zebArrayGetElementByteSize() override { return sizeof(zeb_u32); }
    void *zebArrayGetPointer() override { return pixels_.data(); }
    const std::vector<zeb_u32> &pixels() const { return pixels_; }

private:
    zeb_u32 width_, height_;
    std::vector<zeb_u32> pixels_;  // row after row, no gaps; 0 is neither white nor black
};
// [/pixels]

// [floats]
class FloatArray : public ZEB_Object {
public:
    explicit FloatArray(std::vector<zeb_f32> floats) : floats_(std::move(floats)) { class_id = ZEB_CLASS_FLOAT_ARRAY; }
    zeb_u32 zebArrayGetNumElements() override { return static_cast<zeb_u32>(floats_.size()); }
    zeb_u32 zebArrayGetElementByteSize() override { return sizeof(zeb_f32); }
    void *zebArrayGetPointer() override { return floats_.data(); }

private:
    std::vector<zeb_f32> floats_;  // x0, y0, x1, y1, ... in the unit square
};
// [/floats]
// [/arrays]

// [host]
// The five host operations that the plug-in calls; HostBase gives the other 135 a body.
class MinimalHost : public vornix::host::HostBase {
public:
    std::map<std::string, ZEB_ScriptFunction> functions;

    // The drawing functions never ask the host for objects; this host makes none.
    ZEB_Object *zebNewObjectByID(zeb_u32) override { return nullptr; }
    ZEB_Object *zebNewPooledObjectByID(zeb_u32, zeb_u32) override { return nullptr; }
    void zebDeleteObject(ZEB_Object *object) override { delete object; }
    void zebRegisterFunction(ZEB_ScriptFunction function, const char *name, zeb_u32, const char *, zeb_u32,
                             const zeb_u32 *, const char **, zeb_u32) override {
        functions[name] = function;
    }
    void zebPrint(const char *text) override { std::fputs(text, stderr); }
};
// [/host]

// FNV-1a over the pixels' bytes, to compare pictures by one number.
zeb_u32 checksum(const std::vector<zeb_u32> &pixels) {
    zeb_u32 hash = 2166136261u;
    for (zeb_u32 pixel : pixels)
        for (int shift = 0; shift < 32; shift += 8) hash = (hash ^ ((pixel >> shift) & 0xFFu)) * 16777619u;
    return hash;
}

// [diagnose]
// Prints the picture's checksum, or why the call drew nothing.
bool report(const char *function, const PixelImage &image, const std::string &diagnosis) {
    for (zeb_u32 pixel : image.pixels()) {
        if (pixel == 0) {  // a refused call writes nothing
            std::fprintf(stderr, "%s drew nothing: %s\n", function,
                         diagnosis.empty() ? "the call was accepted" : diagnosis.c_str());
            return false;
        }
    }
    std::printf("%s: checksum 0x%08X\n", function, checksum(image.pixels()));
    return true;
}
// [/diagnose]

}  // namespace

int main(int argc, char **argv) {
    const char *path = VORNIX_PLUGIN_FILE;
    bool without_map = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--without-map") == 0)
            without_map = true;
        else
            path = argv[i];
    }

    // [load]
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    auto init = reinterpret_cast<ZEB_InitFunction>(dlsym(library, "ZEB_Init"));
    auto exit_plugin = reinterpret_cast<ZEB_ExitFunction>(dlsym(library, "ZEB_Exit"));
    if (init == nullptr || exit_plugin == nullptr) {
        std::fprintf(stderr, "%s is not a vornix plug-in (no ZEB_Init or ZEB_Exit)\n", path);
        dlclose(library);
        return 1;
    }
    // [map]
    MinimalHost host;  // the ZEB_Host constructor clears class_compat_map
    host.class_compat_map[ZEB_CLASS_FLOAT_ARRAY][ZEB_CLASS_FLOAT_ARRAY] = 1;  // float arrays are usable as points
    // [/map]
    init(&host);  // registers the two functions named in <vornix/contract/script.h>
    ZEB_ScriptFunction render = host.functions[ZEB_FUNCTION_RENDER];
    ZEB_ScriptFunction render_rows = host.functions[ZEB_FUNCTION_RENDER_THREADED];
    if (render == nullptr || render_rows == nullptr) {
        std::fprintf(stderr, "%s did not register both drawing functions\n", path);
        dlclose(library);
        return 1;
    }
    // [/load]
    if (without_map) host.class_compat_map[ZEB_CLASS_FLOAT_ARRAY][ZEB_CLASS_FLOAT_ARRAY] = 0;

    FloatArray points({0.25f, 0.25f, 0.75f, 0.5f, 0.375f, 0.875f});
    constexpr zeb_u32 kSize = 64, kStripRows = 16;
    PixelImage whole(kSize, kSize), in_strips(kSize, kSize);

    // [call]
    // [whole]
    _zebargcell cells[4] = {};  // object cells hold the pointer, integer cells the low 32 bits
    cells[0].o = &whole;
    cells[1].o = &points;
    render(cells);
    const bool whole_drawn = report(ZEB_FUNCTION_RENDER, whole, vornix::host::diagnose_render(host, &whole, &points));
    // [/whole]

    // [strips]
    cells[0].o = &in_strips;  // the same image drawn in strips, as threads would share it
    for (zeb_u32 first = 0; first < kSize; first += kStripRows) {
        cells[2].i = static_cast<zeb_s32>(first);
        cells[3].i = static_cast<zeb_s32>(kStripRows);
        render_rows(cells);
    }
    const bool strips_drawn = report(ZEB_FUNCTION_RENDER_THREADED, in_strips,
                                     vornix::host::diagnose_render_threaded(host, &in_strips, &points, 0, kStripRows));
    // [/strips]
    // [/call]

    // [exit]
    exit_plugin();
    dlclose(library);  // the registered functions are gone with it; the host may go now
    // [/exit]
    return whole_drawn && strips_drawn ? 0 : 1;
}
