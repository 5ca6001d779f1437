// The scalar reference of the two drawing functions, written from their definition
// alone: every pair in order, every single-precision operation rounded on its own.
// The validator compares a plug-in's pixels with these bit for bit, so this file is
// compiled with -ffp-contract=off and shares no code with any plug-in.
#ifndef VORNIX_TOOLS_VALIDATE_REFERENCE_H
#define VORNIX_TOOLS_VALIDATE_REFERENCE_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "contract/script.h"

namespace vornix::tools::validate {

constexpr float kScale = 155.0f;        // 0x431B0000
constexpr int kContourMask = 31;        // 32 contours
constexpr int kFirstBlackContour = 15;  // contours 0 to 14 are white

struct Kernel {
    float a;
    float b;
};
inline const Kernel kWholeKernel{std::bit_cast<float>(0x40BEDB8Bu), std::bit_cast<float>(0x40B367F8u)};
inline const Kernel kBandKernel{std::bit_cast<float>(0x411D40B6u), std::bit_cast<float>(0x413DC06Fu)};

// The field sum at (x, y) over the pairs of points (a trailing odd float is ignored).
inline float reference_sum(const Kernel &k, const std::vector<float> &points, float x, float y) {
    float s = 0.0f;
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        const float dx = x - points[i];
        const float dy = y - points[i + 1];
        const float d = dy * dy + dx * dx;
        const float t = d * d;
        const float u = k.a - d * k.b;
        s = s + u * t;
    }
    return s;
}

// Contour 0 to 31 of a sum: the low five bits of trunc(s * 155) as a signed 64-bit
// integer; not-a-number and values outside [-2^63, 2^63) count as -2^63.
inline int reference_contour(float s) {
    const float v = s * kScale;
    std::int64_t n = INT64_MIN;
    if (v >= -0x1p63f && v < 0x1p63f) n = static_cast<std::int64_t>(v);
    return static_cast<int>(static_cast<std::uint64_t>(n) & kContourMask);
}

inline std::uint32_t reference_pixel(float s) {
    return reference_contour(s) < kFirstBlackContour ? ZEB_PIXEL_WHITE : ZEB_PIXEL_BLACK;
}

// Draws rows [first, first + count) of a width x height image into image, which holds
// the whole image (width * height pixels): the first row at first x (1/height), each
// later row 1/height further. The whole-image function is first 0, count height.
inline void reference_rows(const Kernel &k, const std::vector<float> &points, std::uint32_t width, std::uint32_t height,
                           std::uint32_t first, std::uint32_t count, std::vector<std::uint32_t> &image) {
    if (width == 0 || height == 0 || points.size() < 2) return;
    const float xs = 1.0f / static_cast<float>(width);
    const float ys = 1.0f / static_cast<float>(height);
    float y = static_cast<float>(first) * ys;
    std::size_t at = std::size_t{first} * width;
    for (std::uint32_t row = 0; row < count; ++row) {
        float x = 0.0f;
        for (std::uint32_t column = 0; column < width; ++column) {
            image[at++] = reference_pixel(reference_sum(k, points, x, y));
            x = x + xs;
        }
        y = y + ys;
    }
}

}  // namespace vornix::tools::validate

#endif
