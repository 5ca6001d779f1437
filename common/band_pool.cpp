// The band pool of vornix-render.
#include "band_pool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <system_error>

namespace vornix::common {
namespace {

// Stack that the band function may use below a worker's own frame: the kernels keep their
// buffers, at most 64 KB, on the stack, with room for the frames around them.
constexpr std::size_t kBandStackBytes = 128 * 1024;
constexpr std::size_t kPageBytes = 4096;
// Memory that one item of touch faults in: a huge page, where the system gives them.
constexpr std::size_t kTouchBytes = 2 * 1024 * 1024;

// Writes one byte in every page of the stack the band function will use, so that the first
// image's strips take no page faults there.
__attribute__((noinline)) void touch_band_stack() {
    char stack[kBandStackBytes];
    for (std::size_t i = 0; i < kBandStackBytes; i += kPageBytes) stack[i] = 0;
    __asm__ volatile("" : : "r"(stack) : "memory");  // the writes must happen
}

// The processors of this process's affinity, in order; empty when they cannot be read.
std::vector<int> affinity_processors() {
    constexpr int kFirstGuess = 1024;
    constexpr int kMostProcessors = 1 << 20;
    for (int count = kFirstGuess; count <= kMostProcessors; count *= 2) {
        cpu_set_t *set = CPU_ALLOC(count);
        if (set == nullptr) break;
        const std::size_t size = CPU_ALLOC_SIZE(count);
        const bool got = sched_getaffinity(0, size, set) == 0;
        const int error = errno;
        std::vector<int> processors;
        if (got)
            for (int cpu = 0; cpu < count; ++cpu)
                if (CPU_ISSET_S(cpu, size, set)) processors.push_back(cpu);
        CPU_FREE(set);
        if (got) return processors;
        if (error != EINVAL) break;  // EINVAL: the set is too small for this machine
    }
    return {};
}

// Binds each worker to a processor of its own when there is one worker per processor of the
// affinity. The scheduler otherwise now and then wakes two workers on one processor, with no
// idle processor left to move one to, and that image waits for both. With fewer workers than
// processors the workers stay free: processes that each pinned the first few would share them.
// A worker that cannot be bound runs unbound.
void bind_one_per_processor(std::vector<std::thread> &workers) {
    const std::vector<int> processors = affinity_processors();
    if (processors.size() != workers.size()) return;
    for (std::size_t t = 0; t < workers.size(); ++t) {
        cpu_set_t *set = CPU_ALLOC(processors[t] + 1);
        if (set == nullptr) return;
        const std::size_t size = CPU_ALLOC_SIZE(processors[t] + 1);
        CPU_ZERO_S(size, set);
        CPU_SET_S(processors[t], size, set);
        pthread_setaffinity_np(workers[t].native_handle(), size, set);
        CPU_FREE(set);
    }
}

}  // namespace

zeb_u32 processors_available() {
    const std::size_t available = affinity_processors().size();
    if (available != 0) return static_cast<zeb_u32>(available);
    return std::max(1u, std::thread::hardware_concurrency());
}

BandPool::BandPool(zeb_u32 threads, Placement placement) {
    workers_.reserve(threads);
    try {
        for (zeb_u32 t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error &) {
        stop();
        throw;
    }
    if (placement == Placement::bound) bind_one_per_processor(workers_);
    // Every worker is up and waiting before the first image.
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return ready_ == threads; });
}

BandPool::~BandPool() { stop(); }

void BandPool::stop() {
    stopping_.store(true, std::memory_order_relaxed);
    task_.fetch_add(1, std::memory_order_release);
    task_.notify_all();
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
    for (zeb_u32 seen = 0;;) {  // seen: the last task this worker took part in
        task_.wait(seen, std::memory_order_acquire);
        seen = task_.load(std::memory_order_acquire);
        if (stopping_.load(std::memory_order_relaxed)) return;
        for (zeb_u32 i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < count_;) {
            (*item_)(i);
            done_.fetch_add(1, std::memory_order_relaxed);
        }
        std::lock_guard guard(lock_);
        if (--busy_ == 0) changed_.notify_all();
    }
}

void BandPool::start(zeb_u32 count, const std::function<void(zeb_u32)> &item) {
    item_ = &item;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    busy_ = threads();
    task_.fetch_add(1, std::memory_order_release);
    task_.notify_all();
}

void BandPool::each_while(std::uint32_t count, const std::function<void(std::uint32_t)> &item,
                          const std::function<void()> &meanwhile) {
    std::unique_lock guard(lock_);
    start(count, item);
    guard.unlock();
    meanwhile();
    guard.lock();
    changed_.wait(guard, [&] { return busy_ == 0; });
}

void BandPool::run(zeb_u32 count, const std::function<void(zeb_u32)> &item, const BandProgress *progress) {
    const auto started = std::chrono::steady_clock::now();
    std::unique_lock guard(lock_);
    start(count, item);
    const auto idle = [&] { return busy_ == 0; };
    if (progress == nullptr) {
        changed_.wait(guard, idle);
        return;
    }
    for (auto wake = started + progress->delay; !changed_.wait_until(guard, wake, idle);) {
        const zeb_u32 done = done_.load(std::memory_order_relaxed);
        guard.unlock();
        progress->show(done, count, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        guard.lock();
        wake = std::chrono::steady_clock::now() + progress->interval;
    }
}

void BandPool::draw(const BandJob &job, const BandProgress *progress) {
    const zeb_u32 strips = strip_count(job.height);
    const std::function<void(zeb_u32)> strip = [&](zeb_u32 number) {
        const zeb_u32 first = number * kStripRows;
        const zeb_u32 rows = job.height - first < kStripRows ? job.height - first : kStripRows;
        _zebargcell cells[] = {object_cell(job.destination), object_cell(job.points), integer_cell(first),
                               integer_cell(rows)};
        job.function(cells);
        if (job.after_strip) job.after_strip(first, rows);
    };
    if (job.lanes == 0 || job.lanes >= threads()) {
        run(strips, strip, progress);
        return;
    }
    // Each lane takes the next strip from its own counter until none is left, as workers do.
    std::atomic<zeb_u32> next{0};
    run(
        job.lanes,
        [&](zeb_u32) {
            for (zeb_u32 s; (s = next.fetch_add(1, std::memory_order_relaxed)) < strips;) strip(s);
        },
        progress);
}

void touch_pages(zeb_u32 *start, std::size_t count) {
    // The range need not start at a page boundary: its first and last pages may hold only a
    // few of its pixels. Pixels never straddle a page.
    const auto first_address = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t end_address = first_address + count * sizeof(zeb_u32);
    for (std::uintptr_t address = first_address; address < end_address;
         address = (address / kPageBytes + 1) * kPageBytes) {
        volatile zeb_u32 *pixel = start + (address - first_address) / sizeof(zeb_u32);
        *pixel = 0;
    }
}

void BandPool::touch(zeb_u32 *start, std::size_t count) {
    const std::size_t per_item = kTouchBytes / sizeof(zeb_u32);
    const auto items = static_cast<zeb_u32>(count / per_item + (count % per_item != 0 ? 1 : 0));
    run(
        items,
        [&](zeb_u32 item) {
            const std::size_t first = std::size_t{item} * per_item;
            touch_pages(start + first, std::min(per_item, count - first));
        },
        nullptr);
}

}  // namespace vornix::common
