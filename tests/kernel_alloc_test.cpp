// The field kernels allocate nothing: every heap entry point is counted around the calls.
//
// This program replaces the C allocation functions (forwarding to the C library's own), which
// also catches operator new, since the C++ runtime's allocates through malloc. Builds with a
// sanitizer that brings its own allocator (address, thread) keep it and skip the test: the
// replacement would hide every block from the sanitizer, and the thread sanitizer calls malloc
// while it is still starting, before instrumented code such as the counter may run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <random>
#include <vector>

#include "render/kernel.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORNIX_COUNTS_HEAP 0
#else
#define VORNIX_COUNTS_HEAP 1
#endif

namespace {
std::atomic<bool> counting{false};
std::atomic<long> heap_calls{0};
}  // namespace

#if VORNIX_COUNTS_HEAP
namespace {
void count() {
    if (counting.load(std::memory_order_relaxed)) heap_calls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);

void *malloc(size_t n) {
    count();
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t size) {
    count();
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n) {
    count();
    return __libc_realloc(p, n);
}
void *memalign(size_t alignment, size_t n) {
    count();
    return __libc_memalign(alignment, n);
}
void *aligned_alloc(size_t alignment, size_t n) {
    count();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void **out, size_t alignment, size_t n) {
    count();
    void *p = __libc_memalign(alignment, n);
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void free(void *p) { __libc_free(p); }
}
#endif

namespace {

// Heap calls made while f runs.
template <class F>
long heap_calls_during(F &&f) {
    heap_calls.store(0);
    counting.store(true);
    f();
    counting.store(false);
    return heap_calls.load();
}

TEST(KernelHeap, CounterSeesAllocations) {
    if (!VORNIX_COUNTS_HEAP) GTEST_SKIP() << "the sanitizer keeps its own allocator";
    // The counting itself works, through operator new as well as malloc. The pointers escape,
    // so that the compiler cannot drop the pairs.
    EXPECT_EQ(heap_calls_during([] {
                  int *p = new int[100];
                  __asm__ volatile("" : : "r"(p) : "memory");
                  delete[] p;
              }),
              1);
    EXPECT_EQ(heap_calls_during([] {
                  void *p = malloc(16);
                  __asm__ volatile("" : : "r"(p) : "memory");
                  free(p);
              }),
              1);
}

TEST(KernelHeap, KernelsAllocateNothing) {
    if (!VORNIX_COUNTS_HEAP) GTEST_SKIP() << "the sanitizer keeps its own allocator";
    // Sizes that use every path: several tiles each way, a partial vector, carried chunks.
    constexpr zeb_u32 kWidth = 203, kRows = 70, kPairs = 150;
    std::mt19937 rng(7);
    std::uniform_real_distribution<zeb_f32> unit(0.0f, 1.0f);
    std::vector<zeb_f32> points(2 * kPairs);
    for (auto &v : points) v = unit(rng);
    std::vector<zeb_u32> image(kWidth * kRows);
    vornix::render::FieldJob job{5.9642997f, 5.6064415f, points.data(), kPairs, kWidth, kRows, 0, 0, 0, image.data()};
    vornix::render::field_job_place(job, kRows, 0);
    for (const auto &v : vornix::render::field_kernel_variants()) {
        if (!v.supported()) continue;
        image.assign(image.size(), 0);
        EXPECT_EQ(heap_calls_during([&] { v.kernel(job); }), 0) << v.name;
        for (const zeb_u32 pixel : image) {
            ASSERT_TRUE(pixel == ZEB_PIXEL_WHITE || pixel == ZEB_PIXEL_BLACK) << v.name << " left pixels undrawn";
        }
    }
    // The first choice of the kernel, and a forced one, allocate nothing either.
    EXPECT_EQ(heap_calls_during([&] { vornix::render::field_kernel()(job); }), 0);
    ASSERT_TRUE(vornix::render::field_kernel_force("scalar"));
    EXPECT_EQ(heap_calls_during([&] { vornix::render::field_kernel()(job); }), 0);
    vornix::render::field_kernel_force(nullptr);
}

}  // namespace
