// vornix-render's whole kernel: the picture drawn once, or --repeat times for --bench, by one
// call of the whole-image function, with the progress line kept meanwhile. (The band kernel
// streams: common/streamed_band.h.)
#ifndef VORNIX_TOOLS_RENDER_TOOL_RUNS_H
#define VORNIX_TOOLS_RENDER_TOOL_RUNS_H

#include <vector>

#include "host/arrays.h"
#include "host/kit_host.h"
#include "common/progress_line.h"

namespace vornix::tools::render_tool {

// What every run draws: the host calls function by name on this thread.
struct Drawing {
    vornix::host::Host *host;
    const char *function;  // the registered name
    vornix::host::PixelArray *image;
    vornix::host::FloatArray *points;
};

// Draws the picture runs times and returns the seconds of each run. The image
// starts every run undrawn (vornix::common::kUndrawn), so that a refused call
// leaves pixels that the caller's drawn check finds. Every run after the first must draw the
// first's picture, else a vornix::common::RuntimeError.
std::vector<double> draw_runs(const Drawing &drawing, zeb_u32 runs, vornix::common::ProgressLine &progress);

}  // namespace vornix::tools::render_tool

#endif
