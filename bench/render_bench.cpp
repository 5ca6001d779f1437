// Speed of the field kernels: every variant on whole images, and strips of an image over threads.
//
// Items are pixel-point evaluations (width x height x pairs). Counters:
//   vs_scalar   this variant's speed over the scalar reference's on the same job, the reference
//               timed just before and just after this variant's timed loop (outside it), so that
//               both see the machine in the same state;
//   per_thread  speed with T threads over T times the speed with one thread (the median of
//               its repetitions, run first in this same process).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "render/kernel.h"
#include "common/limits.h"

namespace {

using vornix::common::kStripRows;
using vornix::render::FieldJob;
using vornix::render::FieldKernelVariant;

struct Constants {
    const char *name;
    zeb_f32 a;
    zeb_f32 b;
};
const Constants kWhole{"whole", vornix::render::kWholeConstants.a, vornix::render::kWholeConstants.b};
const Constants kBand{"band", vornix::render::kBandConstants.a, vornix::render::kBandConstants.b};

std::vector<zeb_f32> make_points(zeb_u32 pairs) {
    std::mt19937 rng(pairs);
    std::uniform_real_distribution<zeb_f32> unit(0.0f, 1.0f);
    std::vector<zeb_f32> p(2 * pairs);
    for (auto &v : p) v = unit(rng);
    return p;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Seconds per image with one thread, by repetition, for the threaded runs to compare with.
std::vector<double> one_thread_seconds;

constexpr zeb_u32 kSide = 512;

// Seconds per call of the reference on job, over at least 0.1 s of calls.
double reference_seconds(const FieldJob &job) {
    const auto start = std::chrono::steady_clock::now();
    long calls = 0;
    do {
        vornix::render::field_kernel_scalar(job);
        benchmark::ClobberMemory();
        ++calls;
    } while (seconds_since(start) < 0.1);
    return seconds_since(start) / static_cast<double>(calls);
}

// One variant drawing a whole kSide x kSide image in one call.
void BM_Kernel(benchmark::State &state, const FieldKernelVariant *variant, const Constants *k, zeb_u32 pairs) {
    const auto points = make_points(pairs);
    std::vector<zeb_u32> image(kSide * kSide);
    FieldJob job{};
    job.a = k->a;
    job.b = k->b;
    job.points = points.data();
    job.pairs = pairs;
    job.width = kSide;
    job.rows = kSide;
    job.out = image.data();
    vornix::render::field_job_place(job, kSide, 0);
    const bool reference = variant->function == vornix::render::field_kernel_scalar;
    const double before = reference ? 0.0 : reference_seconds(job);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        variant->function(job);
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    const double per_image = seconds_since(start) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSide) * kSide * pairs);
    if (!reference) state.counters["vs_scalar"] = (before + reference_seconds(job)) / 2 / per_image;
}

constexpr zeb_u32 kBandsWidth = 1024;
constexpr zeb_u32 kBandsHeight = 1024;
constexpr zeb_u32 kBandsPairs = 256;

// One image in strips of kStripRows rows, handed out from a shared counter to T threads that
// each draw a strip as the band renderer does: its own job on the chosen kernel.
void BM_Bands(benchmark::State &state) {
    const auto threads = static_cast<unsigned>(state.range(0));
    const auto points = make_points(kBandsPairs);
    std::vector<zeb_u32> image(static_cast<size_t>(kBandsWidth) * kBandsHeight);
    const vornix::render::VariantFunction kernel = vornix::render::chosen_variant();
    constexpr zeb_u32 strips = (kBandsHeight + kStripRows - 1) / kStripRows;
    std::atomic<zeb_u32> next{0};
    auto draw_strips = [&] {
        for (zeb_u32 strip; (strip = next.fetch_add(1, std::memory_order_relaxed)) < strips;) {
            FieldJob job{};
            job.a = kBand.a;
            job.b = kBand.b;
            job.points = points.data();
            job.pairs = kBandsPairs;
            job.width = kBandsWidth;
            job.rows = std::min(kStripRows, kBandsHeight - strip * kStripRows);
            job.out = image.data();
            vornix::render::field_job_place(job, kBandsHeight, strip * kStripRows);
            kernel(job);
        }
    };
    // Helpers live for the whole benchmark; each image starts and ends at a barrier.
    std::barrier<> start(threads), done(threads);
    std::atomic<bool> stop{false};
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < threads; ++i) {
        helpers.emplace_back([&] {
            for (;;) {
                start.arrive_and_wait();
                if (stop.load()) return;
                draw_strips();
                done.arrive_and_wait();
            }
        });
    }
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        next.store(0);
        start.arrive_and_wait();
        draw_strips();
        done.arrive_and_wait();
        benchmark::DoNotOptimize(image.data());
    }
    const double per_image = seconds_since(begin) / static_cast<double>(state.iterations());
    stop.store(true);
    start.arrive_and_wait();
    for (auto &h : helpers) h.join();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBandsWidth) * kBandsHeight * kBandsPairs);
    if (threads == 1) one_thread_seconds.push_back(per_image);
    if (!one_thread_seconds.empty()) state.counters["per_thread"] = median(one_thread_seconds) / per_image / threads;
}

// The processor's own ceiling for the vector kernels: six multiplies and six adds per step, on
// twelve registers that each wait only for their own previous step. 12 operations are what
// 2 * lanes pixel-points need (six rounded operations each), so items are pixel-point evaluations
// at that ceiling. The registers start at 0 and stay there (times 1, plus 0).
void BM_PeakSse2(benchmark::State &state) {
    for (auto _ : state) {
        long n = 1024;
        __asm__ volatile(
            "xorps %%xmm15, %%xmm15\n"
            "movaps %%xmm15, %%xmm14\n"
            "1:\n"
            "mulps %%xmm14, %%xmm0\n"
            "mulps %%xmm14, %%xmm1\n"
            "mulps %%xmm14, %%xmm2\n"
            "mulps %%xmm14, %%xmm3\n"
            "mulps %%xmm14, %%xmm4\n"
            "mulps %%xmm14, %%xmm5\n"
            "addps %%xmm15, %%xmm6\n"
            "addps %%xmm15, %%xmm7\n"
            "addps %%xmm15, %%xmm8\n"
            "addps %%xmm15, %%xmm9\n"
            "addps %%xmm15, %%xmm10\n"
            "addps %%xmm15, %%xmm11\n"
            "dec %0\n"
            "jnz 1b\n"
            : "+r"(n)
            :
            : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm14",
              "xmm15", "cc");
    }
    state.SetItemsProcessed(state.iterations() * 1024 * 2 * 4);
}

__attribute__((target("avx2"))) void BM_PeakAvx2(benchmark::State &state) {
    for (auto _ : state) {
        long n = 1024;
        __asm__ volatile(
            "vxorps %%ymm15, %%ymm15, %%ymm15\n"
            "vmovaps %%ymm15, %%ymm14\n"
            "1:\n"
            "vmulps %%ymm14, %%ymm0, %%ymm0\n"
            "vmulps %%ymm14, %%ymm1, %%ymm1\n"
            "vmulps %%ymm14, %%ymm2, %%ymm2\n"
            "vmulps %%ymm14, %%ymm3, %%ymm3\n"
            "vmulps %%ymm14, %%ymm4, %%ymm4\n"
            "vmulps %%ymm14, %%ymm5, %%ymm5\n"
            "vaddps %%ymm15, %%ymm6, %%ymm6\n"
            "vaddps %%ymm15, %%ymm7, %%ymm7\n"
            "vaddps %%ymm15, %%ymm8, %%ymm8\n"
            "vaddps %%ymm15, %%ymm9, %%ymm9\n"
            "vaddps %%ymm15, %%ymm10, %%ymm10\n"
            "vaddps %%ymm15, %%ymm11, %%ymm11\n"
            "dec %0\n"
            "jnz 1b\n"
            "vzeroupper\n"
            : "+r"(n)
            :
            : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm14",
              "xmm15", "cc");
    }
    state.SetItemsProcessed(state.iterations() * 1024 * 2 * 8);
}

// The same at 512 bits, with twelve multiplies and twelve adds per step: on a core with two
// 512-bit multiply and two add pipes, six chains of each leave the pipes waiting on latency (the
// kernel outruns such a loop), twelve keep them busy. 24 operations are 4 * 16 pixel-points. All
// registers start at 0 and stay there.
__attribute__((target("avx512f"))) void BM_PeakAvx512(benchmark::State &state) {
    for (auto _ : state) {
        long n = 1024;
        __asm__ volatile(
            "vxorps %%zmm31, %%zmm31, %%zmm31\n"
            "vmovaps %%zmm31, %%zmm30\n"
            "vmovaps %%zmm31, %%zmm0\n"
            "vmovaps %%zmm31, %%zmm1\n"
            "vmovaps %%zmm31, %%zmm2\n"
            "vmovaps %%zmm31, %%zmm3\n"
            "vmovaps %%zmm31, %%zmm4\n"
            "vmovaps %%zmm31, %%zmm5\n"
            "vmovaps %%zmm31, %%zmm6\n"
            "vmovaps %%zmm31, %%zmm7\n"
            "vmovaps %%zmm31, %%zmm8\n"
            "vmovaps %%zmm31, %%zmm9\n"
            "vmovaps %%zmm31, %%zmm10\n"
            "vmovaps %%zmm31, %%zmm11\n"
            "vmovaps %%zmm31, %%zmm12\n"
            "vmovaps %%zmm31, %%zmm13\n"
            "vmovaps %%zmm31, %%zmm14\n"
            "vmovaps %%zmm31, %%zmm15\n"
            "vmovaps %%zmm31, %%zmm16\n"
            "vmovaps %%zmm31, %%zmm17\n"
            "vmovaps %%zmm31, %%zmm18\n"
            "vmovaps %%zmm31, %%zmm19\n"
            "vmovaps %%zmm31, %%zmm20\n"
            "vmovaps %%zmm31, %%zmm21\n"
            "vmovaps %%zmm31, %%zmm22\n"
            "vmovaps %%zmm31, %%zmm23\n"
            "1:\n"
            "vmulps %%zmm30, %%zmm0, %%zmm0\n"
            "vmulps %%zmm30, %%zmm1, %%zmm1\n"
            "vmulps %%zmm30, %%zmm2, %%zmm2\n"
            "vmulps %%zmm30, %%zmm3, %%zmm3\n"
            "vmulps %%zmm30, %%zmm4, %%zmm4\n"
            "vmulps %%zmm30, %%zmm5, %%zmm5\n"
            "vmulps %%zmm30, %%zmm6, %%zmm6\n"
            "vmulps %%zmm30, %%zmm7, %%zmm7\n"
            "vmulps %%zmm30, %%zmm8, %%zmm8\n"
            "vmulps %%zmm30, %%zmm9, %%zmm9\n"
            "vmulps %%zmm30, %%zmm10, %%zmm10\n"
            "vmulps %%zmm30, %%zmm11, %%zmm11\n"
            "vaddps %%zmm31, %%zmm12, %%zmm12\n"
            "vaddps %%zmm31, %%zmm13, %%zmm13\n"
            "vaddps %%zmm31, %%zmm14, %%zmm14\n"
            "vaddps %%zmm31, %%zmm15, %%zmm15\n"
            "vaddps %%zmm31, %%zmm16, %%zmm16\n"
            "vaddps %%zmm31, %%zmm17, %%zmm17\n"
            "vaddps %%zmm31, %%zmm18, %%zmm18\n"
            "vaddps %%zmm31, %%zmm19, %%zmm19\n"
            "vaddps %%zmm31, %%zmm20, %%zmm20\n"
            "vaddps %%zmm31, %%zmm21, %%zmm21\n"
            "vaddps %%zmm31, %%zmm22, %%zmm22\n"
            "vaddps %%zmm31, %%zmm23, %%zmm23\n"
            "dec %0\n"
            "jnz 1b\n"
            "vzeroupper\n"
            : "+r"(n)
            :
            : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
              "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23",
              "xmm30", "xmm31", "cc");
    }
    state.SetItemsProcessed(state.iterations() * 1024 * 4 * 16);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (const Constants *k : {&kWhole, &kBand}) {
        for (const zeb_u32 pairs : {16u, 64u, 256u, 1024u}) {
            for (const auto &v : vornix::render::field_kernel_variants()) {
                if (!v.supported()) continue;
                const std::string name =
                    std::string("kernel/") + v.name + "/" + k->name + "/pairs:" + std::to_string(pairs);
                benchmark::RegisterBenchmark(name.c_str(), BM_Kernel, &v, k, pairs)->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::RegisterBenchmark("peak/sse2", BM_PeakSse2);
    if (__builtin_cpu_supports("avx2")) benchmark::RegisterBenchmark("peak/avx2", BM_PeakAvx2);
    if (__builtin_cpu_supports("avx512f")) benchmark::RegisterBenchmark("peak/avx512", BM_PeakAvx512);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    auto *bands = benchmark::RegisterBenchmark("bands", BM_Bands)->Unit(benchmark::kMillisecond)->UseRealTime();
    for (unsigned t = 1; t < cores; t *= 2) bands->Arg(t);
    bands->Arg(cores);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
