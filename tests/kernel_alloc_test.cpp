// The field kernels allocate nothing: the heap's blocks are counted around the calls, by the
// validator's heap count (this program links it, and with it, outside the sanitizers, its
// replacement of the C allocation functions, which also sees operator new, since the C++
// runtime allocates through malloc; under the address and thread sanitizers it counts through
// their allocation hooks).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "render/kernel.h"
#include "render/testing.h"
#include "validate/heap_account.h"

namespace {

namespace heap_account = vornix::tools::validate::heap_account;

// Blocks taken from the heap while f runs; -1 when this build cannot count.
template <class F>
long blocks_taken_during(F &&f) {
    if (!heap_account::start()) return -1;
    f();
    return static_cast<long>(heap_account::stop().taken);
}

TEST(KernelHeap, CounterSeesAllocations) {
    if (blocks_taken_during([] {}) < 0) GTEST_SKIP() << "this build cannot count the heap";
    // The counting itself works, through operator new as well as malloc. The pointers escape,
    // so that the compiler cannot drop the pairs.
    EXPECT_EQ(blocks_taken_during([] {
                  int *p = new int[100];
                  __asm__ volatile("" : : "r"(p) : "memory");
                  delete[] p;
              }),
              1);
    EXPECT_EQ(blocks_taken_during([] {
                  void *p = std::malloc(16);
                  __asm__ volatile("" : : "r"(p) : "memory");
                  std::free(p);
              }),
              1);
}

TEST(KernelHeap, KernelsAllocateNothing) {
    if (blocks_taken_during([] {}) < 0) GTEST_SKIP() << "this build cannot count the heap";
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
        EXPECT_EQ(blocks_taken_during([&] { v.function(job); }), 0) << v.name;
        for (const zeb_u32 pixel : image) {
            ASSERT_TRUE(pixel == ZEB_PIXEL_WHITE || pixel == ZEB_PIXEL_BLACK) << v.name << " left pixels undrawn";
        }
    }
    // The first choice of the kernel, and a forced one, allocate nothing either.
    EXPECT_EQ(blocks_taken_during([&] { vornix::render::chosen_variant()(job); }), 0);
    ASSERT_TRUE(vornix::render::testing::force_variant("scalar"));
    EXPECT_EQ(blocks_taken_during([&] { vornix::render::chosen_variant()(job); }), 0);
    vornix::render::testing::force_variant(nullptr);
}

}  // namespace
