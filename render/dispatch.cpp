// The kernel table and the choice among its entries by processor features.
#include <cpuid.h>

#include <atomic>
#include <cstring>

#include "kernel.h"

#if defined(VORNIX_TESTING)
#include "testing.h"
#endif

namespace vornix::render {
namespace {

struct CpuFeatures {
    bool sse2 = false;
    bool avx2 = false;    // the instructions and the operating system saving the 256-bit registers
    bool avx512 = false;  // AVX-512F and the operating system saving the opmask and 512-bit registers
};

// XCR0 bits: the register states the operating system saves.
constexpr zeb_u64 kXcr0Sse = zeb_u64{1} << 1;       // XMM registers
constexpr zeb_u64 kXcr0Avx = zeb_u64{1} << 2;       // upper halves of the YMM registers
constexpr zeb_u64 kXcr0Opmask = zeb_u64{1} << 5;    // opmask registers k0 to k7
constexpr zeb_u64 kXcr0ZmmHi256 = zeb_u64{1} << 6;  // upper halves of ZMM0 to ZMM15
constexpr zeb_u64 kXcr0Hi16Zmm = zeb_u64{1} << 7;   // ZMM16 to ZMM31
constexpr zeb_u64 kXcr0AvxStates = kXcr0Sse | kXcr0Avx;
constexpr zeb_u64 kXcr0Avx512States = kXcr0AvxStates | kXcr0Opmask | kXcr0ZmmHi256 | kXcr0Hi16Zmm;

// XCR0, the register states the operating system saves on a context switch.
zeb_u64 read_xcr0() {
    zeb_u32 low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<zeb_u64>(high) << 32) | low;
}

CpuFeatures detect() {
    CpuFeatures f;
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
    f.sse2 = (d & bit_SSE2) != 0;
    // xgetbv exists only where OSXSAVE is set.
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return f;
    const zeb_u64 xcr0 = read_xcr0();
    if ((xcr0 & kXcr0AvxStates) != kXcr0AvxStates || __get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return f;
    f.avx2 = (b & bit_AVX2) != 0;
    f.avx512 = (b & bit_AVX512F) != 0 && (xcr0 & kXcr0Avx512States) == kXcr0Avx512States;
    return f;
}

const CpuFeatures &features() {
    static const CpuFeatures f = detect();  // thread-safe, once
    return f;
}

bool always() { return true; }
bool has_sse2() { return features().sse2; }
bool has_avx2() { return features().avx2; }
bool has_avx512() { return features().avx512; }

constexpr FieldKernelVariant kVariants[] = {
    {"scalar", "nothing", field_kernel_scalar, always},
    {"sse2", "SSE2", field_kernel_sse2, has_sse2},
    {"avx2", "AVX2 with the operating system saving the YMM registers", field_kernel_avx2, has_avx2},
    {"avx512", "AVX-512F with the operating system saving the opmask and ZMM registers", field_kernel_avx512,
     has_avx512},
};

VariantFunction choose() {
    VariantFunction best = field_kernel_scalar;
    for (const auto &v : kVariants) {
        if (v.supported()) best = v.function;
    }
    return best;
}

#if defined(VORNIX_TESTING)
// Set only by testing::force_variant; null means the automatic choice.
std::atomic<VariantFunction> forced{nullptr};
#endif

}  // namespace

std::span<const FieldKernelVariant> field_kernel_variants() { return kVariants; }

VariantFunction chosen_variant() {
#if defined(VORNIX_TESTING)
    if (VariantFunction k = forced.load(std::memory_order_acquire)) return k;
#endif
    static const VariantFunction chosen = choose();  // thread-safe, once
    return chosen;
}

#if defined(VORNIX_TESTING)
bool testing::force_variant(const char *name) {
    if (name == nullptr) {
        forced.store(nullptr, std::memory_order_release);
        return true;
    }
    for (const auto &v : kVariants) {
        if (std::strcmp(v.name, name) == 0) {
            if (!v.supported()) return false;
            forced.store(v.function, std::memory_order_release);
            return true;
        }
    }
    return false;
}
#endif

}  // namespace vornix::render
