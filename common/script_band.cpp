#include "script_band.h"

#include <algorithm>
#include <vector>

#include "render_request.h"

namespace vornix::common {
namespace {

std::mutex band_draws_lock;
std::vector<BandDraw *> band_draws;  // guarded by band_draws_lock

// The band function the pool calls: the render's own, unless the render was stopped.
void interruptible_band(_zebargcell *cells) {
    BandDraw *draw = nullptr;
    {
        std::lock_guard guard(band_draws_lock);
        for (BandDraw *d : band_draws)
            if (d->destination == cells[0].o) draw = d;
    }
    if (draw == nullptr || draw->stopped.load(std::memory_order_relaxed)) return;
    // The strip's rows made undrawn here, fresh in this worker's caches, just before they are drawn.
    make_undrawn(draw->pixels, draw->width, static_cast<zeb_u32>(cells[2].raw), static_cast<zeb_u32>(cells[3].raw));
    draw->function(cells);
}

}  // namespace

BandDrawEntry::BandDrawEntry(BandDraw &draw) : draw_(draw) {
    std::lock_guard guard(band_draws_lock);
    for (BandDraw *d : band_draws)
        if (d->destination == draw.destination) return;
    band_draws.push_back(&draw);
    entered_ = true;
}

BandDrawEntry::~BandDrawEntry() {
    if (!entered_) return;
    std::lock_guard guard(band_draws_lock);
    band_draws.erase(std::find(band_draws.begin(), band_draws.end(), &draw_));
}

std::string compress_threads_text(std::string_view function, std::string_view why) {
    return std::string(function) + ": cannot start the compressing threads: " + std::string(why);
}

SharedPool &shared_pool() {
    static auto *shared = new SharedPool;
    return *shared;
}

bool draw_strips(BandDraw &draw, zeb_u32 rows, ZEB_Object *points, zeb_u32 lanes,
                 const std::function<void(zeb_u32 first, zeb_u32 rows)> &after_strip,
                 const std::function<bool()> &interrupted) {
    BandJob job{interruptible_band, draw.destination, points, rows};
    job.after_strip = after_strip;
    job.lanes = lanes;
    bool stopped = false;
    const BandProgress watch{kInterruptInterval, kInterruptInterval, [&](zeb_u32, zeb_u32, double) {
                                 if (stopped || !interrupted()) return;
                                 stopped = true;
                                 draw.stopped.store(true, std::memory_order_relaxed);
                             }};
    with_band_pool(job.lanes, [&](BandPool &pool) { pool.draw(job, &watch); });
    return !stopped;
}

}  // namespace vornix::common
