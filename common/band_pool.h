// Band rendering, of vornix-render and the Python module: an image drawn in strips of kStripRows
// rows, each by one call of the band function, shared out among a fixed set of worker threads.
#ifndef VORNIX_COMMON_BAND_POOL_H
#define VORNIX_COMMON_BAND_POOL_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "call_cells.h"
#include "limits.h"
#include "render_request.h"
#include "contract/interface.h"
#include "task_runner.h"

namespace vornix::common {

// What one image asks of the workers; read by them only between the start and the end of draw.
struct BandJob {
    ZEB_ScriptFunction function;  // the registered band function: destination, points, first row, rows
    ZEB_Object *destination;
    ZEB_Object *points;
    zeb_u32 height;  // rows of the destination, all drawn
    // When set, called on the worker right after each strip with its rows, while they are fresh
    // in that worker's caches.
    std::function<void(zeb_u32 first_row, zeb_u32 rows)> after_strip = nullptr;
    // Workers that draw at once, 0 for all. With fewer than the pool's, that many take the
    // strips in turn and the others stay idle: a pool made once serves any thread count up to
    // its own.
    zeb_u32 lanes = 0;
};

// While draw waits: called on draw's thread once the image has taken `delay`, then every
// `interval`, with the strips done so far (of all strips) and the seconds since the start.
struct BandProgress {
    std::chrono::milliseconds delay;
    std::chrono::milliseconds interval;
    std::function<void(zeb_u32 strips_done, zeb_u32 strips, double seconds)> show;
};

// The workers start with the pool and wait between tasks, so that an image's time holds no
// thread start-up; they end with the pool. A task's items (an image's strips) go out one at a
// time from a shared counter, and no lock is taken between a task's start and a worker's last
// item. One task at a time: only the thread that made the pool gives it tasks, or threads that
// take turns under a lock of their own.
// The processors this process may run on (its affinity), at least 1: the default thread count.
zeb_u32 processors_available();

// Writes 0 into the first pixel of every page that pixels [start, start + count) reach, which
// hold 0 already, on this thread: a fresh destination's page faults are then taken before it is
// drawn rather than inside its time.
void touch_pages(zeb_u32 *start, std::size_t count);

// Where a pool's workers run. Bound, with as many workers as processors_available(), each stays
// on a processor of its own, which suits an image whose strips are shared out evenly. Free, the
// scheduler moves them: a streamed picture waits, piece by piece in order, for whichever worker
// holds the next piece, and a bound worker that shares its processor with another process
// cannot move to one that is idle.
enum class Placement { bound, free };

class BandPool final : public TaskRunner {
public:
    // Starts threads workers; throws std::system_error, with none left running, when one cannot start.
    explicit BandPool(zeb_u32 threads, Placement placement = Placement::bound);
    ~BandPool();
    BandPool(const BandPool &) = delete;
    BandPool &operator=(const BandPool &) = delete;

    zeb_u32 threads() const { return static_cast<zeb_u32>(workers_.size()); }

    // Draws every strip of job and returns when all are drawn.
    void draw(const BandJob &job, const BandProgress *progress);
    // The strips of the current draw done so far (with job.lanes, the lanes done), for a progress
    // line that another thread keeps while draw runs.
    zeb_u32 done() const { return done_.load(std::memory_order_relaxed); }

    // Runs other work on the workers, such as compressing a picture's pieces.
    void each(std::uint32_t count, const std::function<void(std::uint32_t)> &item) override {
        run(count, item, nullptr);
    }

    // Runs item(0) to item(count - 1) on the workers, as each does, while meanwhile runs on
    // this thread; returns when both are done. Neither may throw.
    void each_while(std::uint32_t count, const std::function<void(std::uint32_t)> &item,
                    const std::function<void()> &meanwhile);

    // touch_pages, shared out among the workers as the strips of an image would share its pages.
    // An image drawn on one thread gains nothing: pages that other threads brought in were
    // drawn at half the speed there.
    void touch(zeb_u32 *start, std::size_t count);

private:
    // Runs item(0) to item(count - 1), each once, on the workers; returns when all are done.
    void run(zeb_u32 count, const std::function<void(zeb_u32)> &item, const BandProgress *progress);
    // Hands the workers a task; with lock_ held.
    void start(zeb_u32 count, const std::function<void(zeb_u32)> &item);
    void work();
    void stop();

    std::vector<std::thread> workers_;
    // Tasks started so far (modulo 2^32, the width a futex waits on); the workers wait for it to
    // change. run writes item_ and count_ before it counts a task in (release), while no worker
    // is busy.
    std::atomic<zeb_u32> task_{0};
    std::atomic<bool> stopping_{false};
    const std::function<void(zeb_u32)> *item_ = nullptr;
    zeb_u32 count_ = 0;
    std::atomic<zeb_u32> next_{0};  // the next item to hand out
    std::atomic<zeb_u32> done_{0};  // items done
    std::mutex lock_;
    std::condition_variable changed_;  // a worker up, or idle again
    zeb_u32 ready_ = 0;                // workers started; guarded by lock_
    zeb_u32 busy_ = 0;                 // workers still on the current task; guarded by lock_
};

}  // namespace vornix::common

#endif
