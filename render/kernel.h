// Field kernels: the inner loops of both renderers, one variant per instruction set.
#ifndef VORNIX_RENDER_KERNEL_H
#define VORNIX_RENDER_KERNEL_H

#include "../objects/types.h"

namespace vornix {

constexpr zeb_u32 kWhite = 0xFFFFFFFFu;
constexpr zeb_u32 kBlack = 0xFF000000u;
constexpr zeb_f32 kScale = 155.0f;

// One call's work: rows of width pixels starting at y0, written to out in storage order.
struct FieldJob {
    zeb_f32 a;               // kernel constant A
    zeb_f32 b;               // kernel constant B
    const zeb_f32 *points;   // x0, y0, x1, y1, ...
    zeb_u64 pairs;           // number of (x, y) pairs, at least 1
    zeb_u32 width;           // pixels per row, at least 1
    zeb_u32 rows;            // rows to draw, at least 1
    zeb_f32 xs;              // 1 / width
    zeb_f32 ys;              // 1 / height
    zeb_f32 y0;              // y of the first row drawn
    zeb_u32 *out;            // first pixel of the first row drawn
};

using FieldKernel = void (*)(const FieldJob &job);

// The reference: one pixel at a time, exactly the defined order and rounding.
void field_kernel_scalar(const FieldJob &job);

// The kernel chosen for this processor (on first use).
FieldKernel field_kernel();

// Pixel value of a field sum: band = low five bits of trunc(s * 155); 0..14 white.
inline zeb_u32 field_pixel(zeb_f32 s) {
    const zeb_f32 v = s * kScale;
    // Out of range and NaN give -2^63, whose low five bits are 0.
    const zeb_s64 n = (v >= -9223372036854775808.0f && v < 9223372036854775808.0f) ? static_cast<zeb_s64>(v)
                                                                                     : INT64_MIN;
    return (n & 31) < 15 ? kWhite : kBlack;
}

}  // namespace vornix

#endif
