// A plug-in for the Ctrl-C test: its band function says that a strip started (a byte to the
// file VORNIX_BLOCK_STARTED names, a FIFO) and draws the strip black only once it is released (a
// byte read from VORNIX_BLOCK_RELEASE), so that a signal surely comes while a render runs.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "contract/interface.h"
#include "contract/script.h"
#include "plugin/entry.h"

namespace {

const zeb_u32 band_types[] = {ZEB_TYPE_OBJECT, ZEB_TYPE_OBJECT, ZEB_TYPE_INT, ZEB_TYPE_INT};
const char *band_classes[] = {"", "", "", ""};

int started = -1, release = -1;  // opened by the first strip; strips run one at a time in the test

void blocking_band(ZEB_Object *destination, zeb_u32 first, zeb_u32 rows) {
    if (started < 0) {
        const char *started_path = std::getenv("VORNIX_BLOCK_STARTED");
        const char *release_path = std::getenv("VORNIX_BLOCK_RELEASE");
        if (started_path == nullptr || release_path == nullptr) return;
        started = open(started_path, O_WRONLY | O_CLOEXEC);
        release = open(release_path, O_RDONLY | O_CLOEXEC);
    }
    char byte = 's';
    if (write(started, &byte, 1) != 1) return;
    if (read(release, &byte, 1) < 0) return;  // 0: the test is gone, so go on
    auto *pixels = static_cast<zeb_u32 *>(destination->zebArrayGetPointer());
    const zeb_u32 width = destination->zebArrayGetWidth();
    for (zeb_u32 i = first * width; i < (first + rows) * width; ++i) pixels[i] = ZEB_PIXEL_BLACK;
}

}  // namespace

ZEB_CALL_WRAPPER(blocking_band) {
    blocking_band(arguments[0].o, static_cast<zeb_u32>(arguments[2].i), static_cast<zeb_u32>(arguments[3].i));
}

void ZEB_Init(ZEB_Host *host) {
    zeb_host = host;
    if (host == nullptr) return;
    host->zebRegisterFunction(&__APIC__blocking_band, ZEB_FUNCTION_RENDER_THREADED, ZEB_TYPE_VOID, "", 4, band_types,
                              band_classes, 0);
}

void ZEB_Exit(void) {}
