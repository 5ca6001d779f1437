#include "runs.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>

#include "common/call_cells.h"
#include "common/cli.h"
#include "common/render_request.h"

namespace vornix::tools::render_tool {
namespace {

using vornix::common::ProgressLine;
using vornix::common::Ticker;

// Draws the whole image in one call on this thread while the ticker shows the time elapsed.
void draw_whole(const Drawing &d, ProgressLine &progress) {
    const std::initializer_list<_zebargcell> cells{vornix::common::object_cell(d.image),
                                                   vornix::common::object_cell(d.points)};
    if (!progress.enabled()) {
        d.host->call(d.function, cells);
        return;
    }
    Ticker ticker([&](double seconds) { progress.show_elapsed(seconds); });
    try {
        d.host->call(d.function, cells);
    } catch (...) {
        ticker.stop();
        progress.clear();
        throw;
    }
    ticker.stop();
    progress.clear();
}

}  // namespace

std::vector<double> draw_runs(const Drawing &drawing, zeb_u32 runs, vornix::common::ProgressLine &progress) {
    zeb_u32 *const pixels = drawing.image->pixels;
    zeb_u32 *const end = pixels + std::size_t{drawing.image->width} * drawing.image->height;
    std::vector<double> times;
    std::vector<zeb_u32> first_picture;
    for (zeb_u32 r = 0; r < runs; ++r) {
        // Every run starts undrawn, so that a refused call leaves pixels that the drawn
        // check of the last picture finds.
        if (r > 0) vornix::common::make_undrawn(pixels, drawing.image->width, 0, drawing.image->height);
        const auto start = std::chrono::steady_clock::now();
        draw_whole(drawing, progress);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (r == 0 && runs > 1)
            first_picture.assign(pixels, end);
        else if (r > 0 && !std::equal(first_picture.begin(), first_picture.end(), pixels))
            throw vornix::common::RuntimeError{"the plug-in drew a different picture in run " + std::to_string(r + 1)};
    }
    return times;
}

}  // namespace vornix::tools::render_tool
