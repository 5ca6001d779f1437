// Every field kernel variant at the limits of the 32-bit sizes: one row of 2^32 - 1 pixels, and one
// column of 2^32 - 1 rows. Each pixel must be written, none again once its block is complete, and
// nothing outside the image.
//
// The image takes 16 GiB, so it is never all there at once. The storage is reserved without
// backing and a watcher thread follows the kernel through it a block at a time: once every pixel
// of a block holds its value the block is checked and released, so the memory in use stays a few
// blocks. A released block that is written again comes back resident, which the watcher sees with
// mincore. The field has no points, so every pixel's value is the field of a zero sum (white) and
// any other value, or a pixel left at the storage's zero, is a fault.
//
// Each case runs in a child process: a kernel that never returns cannot be stopped from inside,
// and a write outside the image meets an inaccessible guard and kills only the child.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "render/kernel.h"

namespace vornix::render {
void PrintTo(const FieldKernelVariant &v, std::ostream *os) { *os << v.name; }
}  // namespace vornix::render

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr zeb_u32 kLargest = 0xFFFFFFFFu;        // the largest width and row count
constexpr size_t kBlockBytes = size_t{2} << 20;  // checked and released at a time: one huge page
constexpr size_t kBlockWords = kBlockBytes / sizeof(zeb_u32);
// The image and the one word before it, which starts the first block so that the image ends
// exactly at the guard after the last.
constexpr size_t kSpanWords = size_t{kLargest} + 1;
constexpr size_t kSpanBlocks = kSpanWords / kBlockWords;
static_assert(kSpanWords % kBlockWords == 0);
// A bound on a kernel that never returns, per case, not a measure of speed: a correct kernel
// takes some seconds on an idle machine, and many times that on a small loaded one.
constexpr auto kDeadline = std::chrono::minutes(10);
constexpr auto kPoll = std::chrono::microseconds(20);

// The two shapes. The whole-image job of a one-row image is the band job over its one row, and that
// of a one-column image is the band job over all its rows; with no points the two functions'
// constants are never read, so each case is the job of both.
struct Shape {
    const char *name;
    zeb_u32 width;
    zeb_u32 rows;
};
constexpr Shape kRow{"Row", kLargest, 1};
constexpr Shape kColumn{"Column", 1, kLargest};
void PrintTo(const Shape &s, std::ostream *os) { *os << s.width << " x " << s.rows; }

// Follows the kernel through the span, in the child. Reports the first fault and ends the child.
class Watcher {
public:
    explicit Watcher(zeb_u32 *span, int report) : span_(span), report_(report), page_(sysconf(_SC_PAGESIZE)) {
        resident_.resize(kSpanWords * sizeof(zeb_u32) / page_);
    }

    void kernel_returned() { returned_.store(true, std::memory_order_release); }

    void run() {
        for (size_t block = 0; block < kSpanBlocks; ++block) {
            follow(block);
            if (madvise(span_ + block * kBlockWords, kBlockBytes, MADV_DONTNEED) != 0) fail("madvise failed");
            if (block % 256 == 255) check_released(block + 1);
        }
        while (!returned_.load(std::memory_order_acquire)) {
            check_released(kSpanBlocks);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        check_released(kSpanBlocks);
    }

private:
    // Waits until every word of the block that belongs to the image holds white.
    void follow(size_t block) {
        zeb_u32 *words = span_ + block * kBlockWords;
        const size_t page_words = page_ / sizeof(zeb_u32);
        size_t known = 0;  // words [0, known) lie in pages the kernel has touched
        for (size_t i = block == 0 ? 1 : 0; i < kBlockWords;) {
            if (i >= known) {
                // Reading an untouched page would map the zero page in the system's way.
                known = touched(words, i / page_words) * page_words;
                if (i >= known) {
                    wait(block);
                    continue;
                }
            }
            const zeb_u32 v = std::atomic_ref<zeb_u32>(words[i]).load(std::memory_order_relaxed);
            if (v == ZEB_PIXEL_WHITE) {
                ++i;
                continue;
            }
            if (v != 0) fail("pixel " + std::to_string(block * kBlockWords + i - 1) + " holds " + std::to_string(v));
            wait(block);
        }
        if (block == 0 && std::atomic_ref<zeb_u32>(words[0]).load(std::memory_order_relaxed) != 0) {
            fail("the word before the image was written");
        }
    }

    // The end of the run of pages of the block, from page first on, that the kernel has touched.
    size_t touched(zeb_u32 *words, size_t first) {
        const size_t pages = kBlockBytes / page_;
        if (mincore(words + first * (page_ / sizeof(zeb_u32)), (pages - first) * page_, resident_.data()) != 0) {
            fail("mincore failed");
        }
        size_t end = first;
        while (end < pages && (resident_[end - first] & 1)) ++end;
        return end;
    }

    // The kernel has not reached the rest of the block yet; after it returned, it never will.
    void wait(size_t block) {
        if (finished_) fail("pixels of block " + std::to_string(block) + " were never written");
        finished_ = returned_.load(std::memory_order_acquire);  // one more look sees its last writes
        if (!finished_) std::this_thread::sleep_for(kPoll);
        if (++waits_ % 4096 == 0) check_released(block);
    }

    // Blocks [0, blocks) were released; any page of them back in memory was written again.
    void check_released(size_t blocks) {
        const size_t bytes = blocks * kBlockBytes;
        if (bytes == 0) return;
        if (mincore(span_, bytes, resident_.data()) != 0) fail("mincore failed");
        for (size_t p = 0; p < bytes / page_; ++p) {
            if (resident_[p] & 1) {
                fail("block " + std::to_string(p * page_ / kBlockBytes) + " was written again after all its pixels");
            }
        }
    }

    [[noreturn]] void fail(const std::string &what) {
        ssize_t ignored = write(report_, what.data(), what.size());
        (void)ignored;
        _exit(1);
    }

    zeb_u32 *span_;
    int report_;
    size_t page_;
    std::vector<unsigned char> resident_;
    std::atomic<bool> returned_{false};
    bool finished_ = false;
    unsigned waits_ = 0;
};

// The child: reserves the span between guards, runs the kernel on this thread and the watcher on
// another, and exits 0 when both are content.
[[noreturn]] void run_child(vornix::render::VariantFunction kernel, const Shape &shape, int report) {
    const size_t reserve = (kSpanBlocks + 3) * kBlockBytes;  // guards of at least a block either side
    void *base = mmap(nullptr, reserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) _exit(2);
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(base) + 2 * kBlockBytes - 1) / kBlockBytes * kBlockBytes;
    auto *span = reinterpret_cast<zeb_u32 *>(aligned);
    if (mprotect(span, kSpanWords * sizeof(zeb_u32), PROT_READ | PROT_WRITE) != 0) _exit(2);
    madvise(span, kSpanWords * sizeof(zeb_u32), MADV_HUGEPAGE);  // fewer faults where the system allows

    vornix::render::FieldJob job{};
    job.a = vornix::render::kBandConstants.a;
    job.b = vornix::render::kBandConstants.b;
    job.points = nullptr;
    job.pairs = 0;
    job.width = shape.width;
    job.rows = shape.rows;
    job.out = span + 1;
    vornix::render::field_job_place(job, shape.rows, 0);

    Watcher watcher(span, report);
    std::thread watching([&] { watcher.run(); });
    kernel(job);
    watcher.kernel_returned();
    watching.join();
    _exit(0);
}

std::string describe(int status, const std::string &report) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return "could not reserve the image's address space";
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) return "wrote outside the image";
    if (!report.empty()) return report;
    return "child ended with status " + std::to_string(status);
}

using Param = std::tuple<vornix::render::FieldKernelVariant, Shape>;

class KernelLimits : public testing::TestWithParam<Param> {};

TEST_P(KernelLimits, EveryPixelOnceAndNothingOutside) {
    const auto &[variant, shape] = GetParam();
    if (!variant.supported())
        GTEST_SKIP() << variant.name << " needs " << variant.feature << ", which this machine lacks";
    if (kSanitized) GTEST_SKIP() << "sanitizer shadow memory for a 16 GiB image is out of reach";
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        close(pipe_ends[0]);
        run_child(variant.function, shape, pipe_ends[1]);
    }
    close(pipe_ends[1]);
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    bool late = false;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - start > kDeadline) {
            late = true;
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string report;
    char chunk[256];
    for (ssize_t n; (n = read(pipe_ends[0], chunk, sizeof chunk)) > 0;) report.append(chunk, static_cast<size_t>(n));
    close(pipe_ends[0]);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("seconds", std::to_string(seconds));
    ASSERT_FALSE(late) << variant.name << " did not return within "
                       << std::chrono::duration_cast<std::chrono::seconds>(kDeadline).count() << " s";
    EXPECT_EQ(describe(status, report), "");
}

std::string name_of(const testing::TestParamInfo<Param> &info) {
    return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelLimits,
                         testing::Combine(testing::ValuesIn(vornix::render::field_kernel_variants().begin(),
                                                            vornix::render::field_kernel_variants().end()),
                                          testing::Values(kRow, kColumn)),
                         name_of);

}  // namespace
