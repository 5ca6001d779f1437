// A plug-in whose drawing holds until a test lets it go, so that a signal surely comes while a
// render runs. Both drawing functions say that drawing started (a byte to the FIFO
// VORNIX_BLOCK_STARTED names) and draw black only once released (a byte read from
// VORNIX_BLOCK_RELEASE); a test that never writes that byte holds them until the process dies.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "contract/interface.h"
#include "contract/script.h"
#include "plugin/entry.h"

namespace {

const zeb_u32 whole_types[] = {ZEB_TYPE_OBJECT, ZEB_TYPE_OBJECT};
const zeb_u32 band_types[] = {ZEB_TYPE_OBJECT, ZEB_TYPE_OBJECT, ZEB_TYPE_INT, ZEB_TYPE_INT};
const char *argument_classes[] = {"", "", "", ""};

// The two FIFOs, opened by the first call of the process (by one of the workers that start at
// once, the others waiting for it); -1 when the test named none.
struct Fifos {
    int started = -1, release = -1;
};

const Fifos &fifos() {
    static const Fifos opened = [] {
        Fifos f;
        const char *started_path = std::getenv("VORNIX_BLOCK_STARTED");
        const char *release_path = std::getenv("VORNIX_BLOCK_RELEASE");
        if (started_path == nullptr || release_path == nullptr) return f;
        f.started = open(started_path, O_WRONLY | O_CLOEXEC);
        f.release = open(release_path, O_RDONLY | O_CLOEXEC);
        return f;
    }();
    return opened;
}

void blocking_draw(ZEB_Object *destination, zeb_u32 first, zeb_u32 rows) {
    const Fifos &f = fifos();
    if (f.started < 0 || f.release < 0) return;
    char byte = 's';
    if (write(f.started, &byte, 1) != 1) return;
    if (read(f.release, &byte, 1) < 0) return;  // 0: the test is gone, so go on
    auto *pixels = static_cast<zeb_u32 *>(destination->zebArrayGetPointer());
    const zeb_u32 width = destination->zebArrayGetWidth();
    for (zeb_u32 i = first * width; i < (first + rows) * width; ++i) pixels[i] = ZEB_PIXEL_BLACK;
}

}  // namespace

ZEB_CALL_WRAPPER(blocking_whole) {
    ZEB_Object *destination = arguments[0].o;
    blocking_draw(destination, 0, destination->zebArrayGetHeight());
}

ZEB_CALL_WRAPPER(blocking_band) {
    blocking_draw(arguments[0].o, static_cast<zeb_u32>(arguments[2].i), static_cast<zeb_u32>(arguments[3].i));
}

void ZEB_Init(ZEB_Host *host) {
    zeb_host = host;
    if (host == nullptr) return;
    host->zebRegisterFunction(&__APIC__blocking_whole, ZEB_FUNCTION_RENDER, ZEB_TYPE_VOID, "", 2, whole_types,
                              argument_classes, 0);
    host->zebRegisterFunction(&__APIC__blocking_band, ZEB_FUNCTION_RENDER_THREADED, ZEB_TYPE_VOID, "", 4, band_types,
                              argument_classes, 0);
}

void ZEB_Exit(void) {}
