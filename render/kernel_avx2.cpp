// The field kernel with 256-bit AVX2 vectors: eight adjacent pixels of a row at a time.
// The target is avx2 alone: fused multiply-add stays disabled, as every product is rounded.
#include <immintrin.h>

#define VORNIX_KERNEL_TARGET "avx2"
#include "kernel_tiles.h"

namespace vornix::render {
namespace {

#define VORNIX_AVX2 __attribute__((target("avx2"), always_inline)) static inline

struct Avx2 : TileShape {
    using F = __m256;
    static constexpr zeb_u32 kLanes = 8;
    // 2 x 4 sums in flight: eight independent additions hide the adder's latency.
    static constexpr int kBlockRows = 2;
    static constexpr int kBlockVectors = 4;

    VORNIX_AVX2 F zero() { return _mm256_setzero_ps(); }
    VORNIX_AVX2 F broadcast(zeb_f32 v) { return _mm256_set1_ps(v); }
    VORNIX_AVX2 F load(const zeb_f32 *p) { return _mm256_load_ps(p); }
    VORNIX_AVX2 void store(zeb_f32 *p, F v) { _mm256_store_ps(p, v); }
    VORNIX_AVX2 F add(F l, F r) { return _mm256_add_ps(l, r); }
    VORNIX_AVX2 F sub(F l, F r) { return _mm256_sub_ps(l, r); }
    VORNIX_AVX2 F mul(F l, F r) { return _mm256_mul_ps(l, r); }

    // field_pixel of eight sums. The 32-bit conversion gives 0x80000000 for NaN and for
    // |v| >= 2^31; such finite v are multiples of 256, so both rules give contour 0.
    VORNIX_AVX2 void store_pixels(zeb_u32 *out, F s) {
        const __m256i n = _mm256_cvttps_epi32(_mm256_mul_ps(s, _mm256_set1_ps(kScale)));
        const __m256i contour = _mm256_and_si256(n, _mm256_set1_epi32(kContourMask));
        const __m256i white = _mm256_cmpgt_epi32(_mm256_set1_epi32(kWhiteContours), contour);
        const __m256i pixels = _mm256_or_si256(
            _mm256_set1_epi32(static_cast<int>(ZEB_PIXEL_BLACK)),
            _mm256_and_si256(white, _mm256_set1_epi32(static_cast<int>(ZEB_PIXEL_WHITE & ~ZEB_PIXEL_BLACK))));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), pixels);
    }
};

#undef VORNIX_AVX2

}  // namespace

__attribute__((target("avx2"))) void field_kernel_avx2(const FieldJob &job) { field_tiles<Avx2>(job); }

}  // namespace vornix::render
