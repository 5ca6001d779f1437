#include "script_band.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "call_cells.h"
#include "render_request.h"

namespace vornix::common {
namespace {

// Pictures of at least this many pixels have their passes before and after a whole call shared
// among the band workers; smaller ones stay on the calling thread, where waking the workers
// would cost more than the passes.
constexpr std::size_t kSharedPassPixels = std::size_t{1} << 18;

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

std::optional<UndrawnPixel> draw_whole(ZEB_ScriptFunction function, _zebargcell *cells, zeb_u32 *pixels, zeb_u32 width,
                                       zeb_u32 height, bool fresh) {
    if (std::size_t{width} * height < kSharedPassPixels) {
        if (!fresh) make_undrawn(pixels, width, 0, height);
        function(cells);
        return first_undrawn(pixels, width, 0, height);
    }
    std::optional<UndrawnPixel> undrawn;
    with_band_pool(processors_available(), [&](BandPool &pool) {
        if (!fresh) {
            pool.each(strip_count(height), [&](std::uint32_t index) {
                const Strip strip = strip_of(0, height, index);
                make_undrawn(pixels, width, strip.first, strip.rows);
            });
        }
        function(cells);
        undrawn = first_undrawn(pixels, width, height, pool);
    });
    return undrawn;
}

bool draw_strips(BandDraw &draw, zeb_u32 rows, ZEB_Object *points, zeb_u32 lanes,
                 const std::function<void(zeb_u32 first, zeb_u32 rows)> &after_strip,
                 const std::function<bool()> &interrupted) {
    if (lanes == 1) {
        // One lane: the strips in turn on this thread, which would otherwise wake every worker
        // of the pool for them, and wait for all.
        auto look = std::chrono::steady_clock::now() + kInterruptInterval;
        for (zeb_u32 i = 0; i < strip_count(rows); ++i) {
            if (std::chrono::steady_clock::now() >= look) {
                if (interrupted()) return false;
                look = std::chrono::steady_clock::now() + kInterruptInterval;
            }
            const Strip strip = strip_of(0, rows, i);
            _zebargcell cells[] = {object_cell(draw.destination), object_cell(points), integer_cell(strip.first),
                                   integer_cell(strip.rows)};
            interruptible_band(cells);
            if (after_strip) after_strip(strip.first, strip.rows);
        }
        return true;
    }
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
