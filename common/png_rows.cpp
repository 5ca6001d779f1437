// Rows of white and black pixels packed into the 1-bit grey bytes that the writer compresses.
#include "png_rows.h"

#include <array>
#include <cstdio>

#include "png_writer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vornix::common {
namespace {

using rows::kPixelsPerByte;

// Byte b with its bits in the opposite order.
constexpr std::array<unsigned char, 256> kReversedBits = [] {
    std::array<unsigned char, 256> table{};
    for (unsigned b = 0; b < table.size(); ++b)
        for (unsigned bit = 0; bit < kPixelsPerByte; ++bit)
            if ((b >> bit) & 1u) table[b] = static_cast<unsigned char>(table[b] | 1u << (kPixelsPerByte - 1 - bit));
    return table;
}();

}  // namespace

std::uint32_t rows::pack_row(const std::uint32_t *row, std::uint32_t width, unsigned char *out) {
    std::uint32_t x = 0;
#if defined(__SSE2__)
    const __m128i white = _mm_set1_epi32(static_cast<int>(ZEB_PIXEL_WHITE));
    const __m128i black = _mm_set1_epi32(static_cast<int>(ZEB_PIXEL_BLACK));
    constexpr int kAllFour = 0xF;
    for (; x + kPixelsPerByte <= width; x += kPixelsPerByte) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x + 4));
        const __m128i low_white = _mm_cmpeq_epi32(low, white);
        const __m128i high_white = _mm_cmpeq_epi32(high, white);
        const int valid_low = _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(low_white, _mm_cmpeq_epi32(low, black))));
        const int valid_high =
            _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(high_white, _mm_cmpeq_epi32(high, black))));
        if (valid_low != kAllFour || valid_high != kAllFour) break;  // the scalar loop finds the pixel
        // Bit k of the mask is pixel x + k; PNG wants pixel x in the top bit.
        const unsigned mask = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(low_white))) |
                              static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(high_white))) << 4;
        out[x / kPixelsPerByte] = kReversedBits[mask];
    }
#endif
    for (; x < width; ++x) {
        const std::uint32_t pixel = row[x];
        if (pixel != ZEB_PIXEL_WHITE && pixel != ZEB_PIXEL_BLACK) return x;
        const unsigned bit = kPixelsPerByte - 1 - x % kPixelsPerByte;
        unsigned char &byte = out[x / kPixelsPerByte];
        if (bit == kPixelsPerByte - 1) byte = 0;
        if (pixel == ZEB_PIXEL_WHITE) byte = static_cast<unsigned char>(byte | 1u << bit);
    }
    return width;
}

void rows::bad_pixel_message(std::uint32_t x, std::uint32_t y, std::uint32_t pixel, char *out) {
    std::snprintf(out, kBadPixelMessageSize,
                  "pixel (%u, %u) is 0x%08X, neither white (0xFFFFFFFF) nor black (0xFF000000)", x, y, pixel);
}

}  // namespace vornix::common
