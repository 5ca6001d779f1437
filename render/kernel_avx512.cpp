// The field kernel with 512-bit AVX-512F vectors: sixteen adjacent pixels of a row at a time.
// The target is avx512f, which has fused multiply-add: the renderer's -ffp-contract=off keeps
// every product rounded on its own.
#include <immintrin.h>

#define VORNIX_KERNEL_TARGET "avx512f"
#include "kernel_tiles.h"

namespace vornix::render {
namespace {

#define VORNIX_AVX512 __attribute__((target("avx512f"), always_inline)) static inline

struct Avx512 : TileShape {
    using F = __m512;
    static constexpr zeb_u32 kLanes = 16;
    // 4 x 4 sums in flight, which the 32 registers hold with the four dx^2 and the constants,
    // and tiles of 64 rows, over which each tile's dx^2 serve twice as long. Measured on a Zen 5
    // core against blocks of 2 x 4, 4 x 2, 2 x 8 and 4 x 3, tiles of 96 and 128 columns, tiles of
    // 16 and 32 rows and chunks of 32, 96 and 128 pairs: 1 to 5% faster than 4 x 4 on the shared
    // shape, which was itself 3% faster than 2 x 4 at 16 pairs and the same at 256 and 1024.
    static constexpr int kBlockRows = 4;
    static constexpr int kBlockVectors = 4;
    static constexpr zeb_u32 kTileRows = 64;
    static constexpr __mmask16 kAllLanes = 0xFFFF;

    VORNIX_AVX512 F zero() { return _mm512_setzero_ps(); }
    VORNIX_AVX512 F broadcast(zeb_f32 v) { return _mm512_set1_ps(v); }
    VORNIX_AVX512 F load(const zeb_f32 *p) { return _mm512_load_ps(p); }
    VORNIX_AVX512 void store(zeb_f32 *p, F v) { _mm512_store_ps(p, v); }
    VORNIX_AVX512 F add(F l, F r) { return _mm512_add_ps(l, r); }
    VORNIX_AVX512 F sub(F l, F r) { return _mm512_sub_ps(l, r); }
    VORNIX_AVX512 F mul(F l, F r) { return _mm512_mul_ps(l, r); }

    // field_pixel of sixteen sums. The 32-bit conversion gives 0x80000000 for NaN and for
    // |v| >= 2^31; such finite v are multiples of 256, so both rules give contour 0.
    // (The zero-masked conversion with every lane selected is the plain one; gcc 12 warns about
    // the undefined start value of _mm512_cvttps_epi32.)
    VORNIX_AVX512 __m512i pixels(F s) {
        const __m512i n = _mm512_maskz_cvttps_epi32(kAllLanes, _mm512_mul_ps(s, _mm512_set1_ps(kScale)));
        const __m512i contour = _mm512_and_epi32(n, _mm512_set1_epi32(kContourMask));
        const __mmask16 white = _mm512_cmplt_epi32_mask(contour, _mm512_set1_epi32(kWhiteContours));
        return _mm512_mask_blend_epi32(white, _mm512_set1_epi32(static_cast<int>(ZEB_PIXEL_BLACK)),
                                       _mm512_set1_epi32(static_cast<int>(ZEB_PIXEL_WHITE)));
    }
    VORNIX_AVX512 void store_pixels(zeb_u32 *out, F s) { _mm512_storeu_si512(out, pixels(s)); }
    // The first count (below 16) of them; the other lanes' memory is not touched.
    VORNIX_AVX512 void store_pixels_part(zeb_u32 *out, F s, zeb_u32 count) {
        const auto lanes = static_cast<__mmask16>((1u << count) - 1u);
        _mm512_mask_storeu_epi32(out, lanes, pixels(s));
    }
};

#undef VORNIX_AVX512

}  // namespace

__attribute__((target("avx512f"))) void field_kernel_avx512(const FieldJob &job) { field_tiles<Avx512>(job); }

}  // namespace vornix::render
