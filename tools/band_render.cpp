// The band pool of vornix-render.
#include "band_render.h"

#include <cstddef>
#include <system_error>

namespace vornix_tool {
namespace {

// Stack that the band function may use below a worker's own frame: the kernels keep their
// buffers, at most 64 KB, on the stack, with room for the frames around them.
constexpr std::size_t kBandStackBytes = 128 * 1024;
constexpr std::size_t kPageBytes = 4096;

// Writes one byte in every page of the stack the band function will use, so that the first
// image's bands take no page faults there.
__attribute__((noinline)) void touch_band_stack() {
    char stack[kBandStackBytes];
    for (std::size_t i = 0; i < kBandStackBytes; i += kPageBytes) stack[i] = 0;
    __asm__ volatile("" : : "r"(stack) : "memory");  // the writes must happen
}

}  // namespace

BandPool::BandPool(zeb_u32 threads) {
    workers_.reserve(threads);
    try {
        for (zeb_u32 t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error &) {
        stop();
        throw;
    }
    // Every worker is up and waiting before the first image.
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return ready_ == threads; });
}

BandPool::~BandPool() { stop(); }

void BandPool::stop() {
    stopping_.store(true, std::memory_order_relaxed);
    image_.fetch_add(1, std::memory_order_release);
    image_.notify_all();
    for (auto &worker : workers_) worker.join();
    workers_.clear();
}

void BandPool::work() {
    touch_band_stack();
    {
        std::lock_guard guard(lock_);
        ++ready_;
    }
    changed_.notify_all();
    for (zeb_u32 drawn = 0;;) {  // drawn: the last image this worker took part in
        image_.wait(drawn, std::memory_order_acquire);
        drawn = image_.load(std::memory_order_acquire);
        if (stopping_.load(std::memory_order_relaxed)) return;
        for (zeb_u32 band; (band = next_.fetch_add(1, std::memory_order_relaxed)) < bands_;) {
            const zeb_u32 first = band * kBandRows;
            const zeb_u32 rows = job_.height - first < kBandRows ? job_.height - first : kBandRows;
            _zebargcell cells[] = {object_cell(job_.destination), object_cell(job_.points), integer_cell(first),
                                   integer_cell(rows)};
            job_.function(cells);
            bands_done_.fetch_add(1, std::memory_order_relaxed);
            rows_done_.fetch_add(rows, std::memory_order_relaxed);
        }
        std::lock_guard guard(lock_);
        if (--busy_ == 0) changed_.notify_all();
    }
}

void BandPool::draw(const BandJob &job, const BandProgress *progress) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock guard(lock_);
    job_ = job;
    bands_ = band_count(job.height);
    next_.store(0, std::memory_order_relaxed);
    bands_done_.store(0, std::memory_order_relaxed);
    rows_done_.store(0, std::memory_order_relaxed);
    busy_ = threads();
    image_.fetch_add(1, std::memory_order_release);
    image_.notify_all();
    const auto idle = [&] { return busy_ == 0; };
    if (progress == nullptr) {
        changed_.wait(guard, idle);
        return;
    }
    for (auto wake = start + progress->delay; !changed_.wait_until(guard, wake, idle);) {
        const zeb_u32 bands_done = bands_done_.load(std::memory_order_relaxed);
        const zeb_u64 rows_done = rows_done_.load(std::memory_order_relaxed);
        guard.unlock();
        progress->show(bands_done, bands_, rows_done,
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        guard.lock();
        wake = std::chrono::steady_clock::now() + progress->interval;
    }
}

}  // namespace vornix_tool
