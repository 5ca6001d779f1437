// The plug-in as one rank of an MPI job sees it go wrong, for vornix-render-mpi's tests: the
// library's own band kernel, the one function vornix-render-mpi calls, behind an entry that
// fails on the rank that VORNIX_TEST_RANK names (OpenMPI gives each rank its number in
// OMPI_COMM_WORLD_RANK), and on no other:
// - RANK_PLUGIN_REGISTERS_NOTHING: ZEB_Init registers no function there;
// - RANK_PLUGIN_WAITS: the band function there writes one byte into the FIFO VORNIX_TEST_FIFO,
//   which the test holds open for reading (so it knows a strip is being drawn), and then never
//   returns.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "contract/script.h"
#include "plugin/entry.h"
#include "render/render.h"

namespace {

const zeb_u32 band_types[] = {ZEB_TYPE_OBJECT, ZEB_TYPE_OBJECT, ZEB_TYPE_INT, ZEB_TYPE_INT};
const char *band_classes[] = {"", "", "", ""};

bool on_failing_rank() {
    const char *failing = std::getenv("VORNIX_TEST_RANK");
    const char *rank = std::getenv("OMPI_COMM_WORLD_RANK");
    return failing != nullptr && rank != nullptr && std::strcmp(failing, rank) == 0;
}

}  // namespace

ZEB_CALL_WRAPPER(vornix_render_threaded);

void ZEB_Init(ZEB_Host *host) {
    zeb_host = host;
    if (host == nullptr) return;
#if defined(RANK_PLUGIN_REGISTERS_NOTHING)
    if (on_failing_rank()) return;
#endif
    host->zebRegisterFunction(&__APIC__vornix_render_threaded, ZEB_FUNCTION_RENDER_THREADED, ZEB_TYPE_VOID, "", 4,
                              band_types, band_classes, 0);
}

void ZEB_Exit(void) {}

ZEB_CALL_WRAPPER(vornix_render_threaded) {
#if defined(RANK_PLUGIN_WAITS)
    if (on_failing_rank()) {
        if (const char *fifo = std::getenv("VORNIX_TEST_FIFO"); fifo != nullptr) {
            const int fd = open(fifo, O_WRONLY);
            if (fd >= 0 && write(fd, "d", 1) == 1)
                for (;;) pause();  // a signal's handler returns here
        }
    }
#endif
    vornix_render_threaded(arguments[0].o, arguments[1].o, static_cast<zeb_u32>(arguments[2].i),
                           static_cast<zeb_u32>(arguments[3].i));
}
