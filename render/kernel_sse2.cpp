// The field kernel with 128-bit SSE2 vectors: four adjacent pixels of a row at a time.
#include <emmintrin.h>

#define VORNIX_KERNEL_TARGET "sse2"
#include "kernel_tiles.h"

namespace vornix::render {
namespace {

#define VORNIX_SSE2 __attribute__((target("sse2"), always_inline)) static inline

struct Sse2 : TileShape {
    using F = __m128;
    static constexpr zeb_u32 kLanes = 4;
    // 2 x 4 sums in flight: eight independent additions hide the adder's latency.
    static constexpr int kBlockRows = 2;
    static constexpr int kBlockVectors = 4;

    VORNIX_SSE2 F zero() { return _mm_setzero_ps(); }
    VORNIX_SSE2 F broadcast(zeb_f32 v) { return _mm_set1_ps(v); }
    VORNIX_SSE2 F load(const zeb_f32 *p) { return _mm_load_ps(p); }
    VORNIX_SSE2 void store(zeb_f32 *p, F v) { _mm_store_ps(p, v); }
    VORNIX_SSE2 F add(F l, F r) { return _mm_add_ps(l, r); }
    VORNIX_SSE2 F sub(F l, F r) { return _mm_sub_ps(l, r); }
    VORNIX_SSE2 F mul(F l, F r) { return _mm_mul_ps(l, r); }

    // field_pixel of four sums. The 32-bit conversion gives 0x80000000 for NaN and for
    // |v| >= 2^31; such finite v are multiples of 256, so both rules give contour 0.
    VORNIX_SSE2 void store_pixels(zeb_u32 *out, F s) {
        const __m128i n = _mm_cvttps_epi32(_mm_mul_ps(s, _mm_set1_ps(kScale)));
        const __m128i contour = _mm_and_si128(n, _mm_set1_epi32(kContourMask));
        const __m128i white = _mm_cmplt_epi32(contour, _mm_set1_epi32(kWhiteContours));
        const __m128i pixels =
            _mm_or_si128(_mm_set1_epi32(static_cast<int>(ZEB_PIXEL_BLACK)),
                         _mm_and_si128(white, _mm_set1_epi32(static_cast<int>(ZEB_PIXEL_WHITE & ~ZEB_PIXEL_BLACK))));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), pixels);
    }
};

#undef VORNIX_SSE2

}  // namespace

__attribute__((target("sse2"))) void field_kernel_sse2(const FieldJob &job) { field_tiles<Sse2>(job); }

}  // namespace vornix::render
