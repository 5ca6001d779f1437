// vornix-render's drawing: the picture drawn once, or --repeat times for
// --bench, by either kernel, with the progress line kept meanwhile.
#ifndef VORNIX_TOOLS_RENDER_TOOL_RUNS_H
#define VORNIX_TOOLS_RENDER_TOOL_RUNS_H

#include <vector>

#include "common/band_pool.h"
#include "host/arrays.h"
#include "host/kit_host.h"
#include "common/png_pieces.h"
#include "progress.h"

namespace vornix::tools::render_tool {

// What every run draws. For the whole kernel the host calls function by name on
// this thread; for the band kernel lanes of the pool's workers call band_function.
struct Drawing {
    vornix::host::Host *host;
    const char *function;              // the registered name
    ZEB_ScriptFunction band_function;  // its function, for the pool
    bool band;                         // the band kernel, else whole
    vornix::common::BandPool *pool;    // the workers; they compress the picture too, so may be more than lanes
    zeb_u32 lanes;                     // workers that draw the strips
    vornix::host::PixelArray *image;
    vornix::host::FloatArray *points;
    zeb_u64 pairs;  // points drawn, for the rate on the progress line
    // The band kernel's one run hands each strip to it as soon as it is drawn, so that its
    // pieces are compressed while other strips are drawn. Null, or for --bench, not used.
    vornix::common::PictureCompression *compression;
};

// Draws the picture runs times and returns the seconds of each run. The image
// starts every run undrawn (vornix::common::kUndrawn), so that a refused call
// leaves pixels that the caller's drawn check finds. Every run after the first must draw the first's picture,
// else a vornix::common::RuntimeError. Only a single run feeds drawing.compression:
// runs timed for --bench draw alone.
std::vector<double> draw_runs(const Drawing &drawing, zeb_u32 runs, ProgressLine &progress);

}  // namespace vornix::tools::render_tool

#endif
