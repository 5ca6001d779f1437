// Internal: band renders of the script modules (Python's and Lua's vornix): the tool's strips on
// the band workers that the module's renders share, stopped between strips when the script is
// interrupted (Ctrl-C).
#ifndef VORNIX_COMMON_SCRIPT_BAND_H
#define VORNIX_COMMON_SCRIPT_BAND_H

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "band_pool.h"
#include "png_pieces.h"
#include "png_writer.h"
#include "render_request.h"
#include "contract/interface.h"

namespace vornix::common {

// How often a band render waiting for its workers asks whether the script was interrupted.
constexpr std::chrono::milliseconds kInterruptInterval{20};

// One band render in progress, so that a strip handed to a worker after an interruption is left
// undrawn. Workers look their render up by its destination: one destination is drawn by one
// render at a time.
struct BandDraw {
    ZEB_ScriptFunction function;
    ZEB_Object *destination;
    zeb_u32 *pixels;  // the destination's, width wide
    zeb_u32 width;
    std::atomic<bool> stopped{false};
};

// Enters draw among the renders in progress for its lifetime; entered() is false when its
// destination is being drawn by another.
class BandDrawEntry {
public:
    explicit BandDrawEntry(BandDraw &draw);
    ~BandDrawEntry();
    BandDrawEntry(const BandDrawEntry &) = delete;
    BandDrawEntry &operator=(const BandDrawEntry &) = delete;
    bool entered() const { return entered_; }

private:
    BandDraw &draw_;
    bool entered_ = false;
};

// The band workers that a module's renders share: one per processor, started on first use and
// kept (never destroyed: they may still be waiting while the process exits), used by one render
// at a time.
struct SharedPool {
    std::mutex lock;
    std::unique_ptr<BandPool> pool;  // guarded by lock
    pid_t made_in = 0;               // a forked child has none of its threads
};
SharedPool &shared_pool();

// Runs work(pool) on a band pool of at least `lanes` workers: the shared workers when no other
// render or save has them and there are at most one per processor, otherwise a pool started for
// this call. Throws std::system_error when workers cannot start.
template <class Work>
void with_band_pool(zeb_u32 lanes, Work &&work) {
    SharedPool &shared = shared_pool();
    std::unique_lock turn(shared.lock, std::try_to_lock);
    if (turn.owns_lock() && lanes <= processors_available()) {
        if (shared.made_in != getpid()) {
            shared.pool.release();  // a forked child's copy: its workers do not exist here
            shared.made_in = getpid();
        }
        if (!shared.pool || shared.pool->threads() < lanes)
            shared.pool = std::make_unique<BandPool>(processors_available());
        work(*shared.pool);
        return;
    }
    turn = {};
    BandPool pool(lanes);
    work(pool);
}

// Runs write(runner) for a picture's file: on the band workers of with_band_pool, or on this thread
// for a picture of one piece. Throws std::system_error when workers cannot start.
template <class Write>
void with_compressing_runner(const Bitmap &bitmap, Write &&write) {
    const std::uint64_t pieces = piece_count(bitmap.width, bitmap.height);
    if (pieces <= 1) {
        SerialRunner here;
        write(here);
        return;
    }
    with_band_pool(static_cast<zeb_u32>(std::min<std::uint64_t>(pieces, processors_available())),
                   [&](BandPool &pool) { write(pool); });
}
// What function says when the compressing workers cannot start.
std::string compress_threads_text(std::string_view function, std::string_view why);

// Draws a whole picture, width x height pixels, with one call of function on cells: makes its
// pixels undrawn first unless they are fresh (all undrawn already), and gives the first pixel left
// undrawn after the call, if any. For a large picture the two passes over the pixels are shared
// among the band workers, so that they cost little beside the call. Throws std::system_error when
// workers cannot start.
std::optional<UndrawnPixel> draw_whole(ZEB_ScriptFunction function, _zebargcell *cells, zeb_u32 *pixels, zeb_u32 width,
                                       zeb_u32 height, bool fresh);

// Draws draw's destination, rows tall, with points in the tool's strips on `lanes` workers of
// with_band_pool (one lane: on this thread, in turn); each strip's rows are made undrawn just
// before they are drawn, and after_strip sees them on the worker right after. interrupted() is
// asked on this thread every kInterruptInterval: once it says yes no strip is handed out any
// more, the workers finish the strips they hold, and this returns false. Throws
// std::system_error when workers cannot start.
bool draw_strips(BandDraw &draw, zeb_u32 rows, ZEB_Object *points, zeb_u32 lanes,
                 const std::function<void(zeb_u32 first, zeb_u32 rows)> &after_strip,
                 const std::function<bool()> &interrupted);

}  // namespace vornix::common

#endif
