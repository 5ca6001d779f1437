// Field kernels: the inner loops of both renderers, one variant per instruction set.
// Internal to the renderer: not installed.
#ifndef VORNIX_RENDER_KERNEL_H
#define VORNIX_RENDER_KERNEL_H

#include <bit>
#include <span>

#include "../contract/types.h"
#include "../contract/script.h"

namespace vornix::render {

constexpr zeb_f32 kScale = 155.0f;
constexpr zeb_s32 kContourMask = 31;    // 32 contours: the low five bits of the scaled sum
constexpr zeb_s32 kWhiteContours = 15;  // contours 0 to 14 are white, 15 to 31 black

// The kernel constants of one drawing function, given by their bit patterns.
struct FieldConstants {
    zeb_f32 a;  // kernel constant A
    zeb_f32 b;  // kernel constant B
};
inline constexpr FieldConstants kWholeConstants{std::bit_cast<zeb_f32>(0x40BEDB8Bu),
                                                std::bit_cast<zeb_f32>(0x40B367F8u)};  // vornix_render
inline constexpr FieldConstants kBandConstants{std::bit_cast<zeb_f32>(0x411D40B6u),
                                               std::bit_cast<zeb_f32>(0x413DC06Fu)};  // vornix_render_threaded

// One call's work: rows of width pixels starting at y0, written to out row after row.
// A kernel writes exactly rows * width pixels from out on and nothing else; the order in
// which it writes them is its own. Zero width or rows write nothing; zero pairs gives sums of 0.
struct FieldJob {
    zeb_f32 a;              // kernel constant A
    zeb_f32 b;              // kernel constant B
    const zeb_f32 *points;  // x0, y0, x1, y1, ...
    zeb_u64 pairs;          // number of (x, y) pairs
    zeb_u32 width;          // pixels per row
    zeb_u32 rows;           // rows to draw
    zeb_f32 xs;             // step of x along a row (1 / width)
    zeb_f32 ys;             // step of y from row to row (1 / height)
    zeb_f32 y0;             // y of the first row drawn
    zeb_u32 *out;           // first pixel of the first row drawn
};

// One kernel variant: draws job with the kernel whose constants job carries.
using VariantFunction = void (*)(const FieldJob &job);

// Places job on rows [first_row, first_row + job.rows) of an image of job.width x height pixels,
// both non-zero, whose first pixel job.out points at: the steps, the first row's y, its first pixel.
inline void field_job_place(FieldJob &job, zeb_u32 height, zeb_u32 first_row) {
    job.xs = 1.0f / static_cast<zeb_f32>(job.width);
    job.ys = 1.0f / static_cast<zeb_f32>(height);
    job.y0 = static_cast<zeb_f32>(first_row) * job.ys;
    job.out += static_cast<zeb_u64>(first_row) * job.width;
}

// The reference: one pixel at a time, exactly the defined order and rounding.
void field_kernel_scalar(const FieldJob &job);
// The same pixels, several at a time; each must only run where its variant entry says it can.
void field_kernel_sse2(const FieldJob &job);
void field_kernel_avx2(const FieldJob &job);
void field_kernel_avx512(const FieldJob &job);

// A kernel variant built into the library and whether this processor and operating system can run it.
struct FieldKernelVariant {
    const char *name;     // "scalar", "sse2", "avx2", "avx512"
    const char *feature;  // what the processor and operating system must offer, for messages
    VariantFunction function;
    bool (*supported)();
};

// Every variant built in: the reference first, then by increasing preference.
std::span<const FieldKernelVariant> field_kernel_variants();

// The kernel variant for this processor: the most preferred supported one, chosen once, on the
// first call from any thread (the test build may force another: testing.h).
VariantFunction chosen_variant();

// Pixel value of a field sum: contour = low five bits of trunc(s * 155); 0..14 white.
inline zeb_u32 field_pixel(zeb_f32 s) {
    const zeb_f32 v = s * kScale;
    // Out of range and NaN give -2^63, whose low five bits are 0.
    const zeb_s64 n =
        (v >= -9223372036854775808.0f && v < 9223372036854775808.0f) ? static_cast<zeb_s64>(v) : INT64_MIN;
    return (n & kContourMask) < kWhiteContours ? ZEB_PIXEL_WHITE : ZEB_PIXEL_BLACK;
}

}  // namespace vornix::render

#endif
