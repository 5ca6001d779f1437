// Internal to the PNG writer: packing rows of white and black pixels into the 1-bit grey
// bytes that both the one-stream writer and the pieces compress.
#ifndef VORNIX_COMMON_PNG_ROWS_H
#define VORNIX_COMMON_PNG_ROWS_H

#include <cstddef>
#include <cstdint>

namespace vornix::common::rows {

constexpr std::uint32_t kPixelsPerByte = 8;

// Packs width pixels, the first into the top bit of out[0], white 1. Returns the column of the
// first pixel that is neither white nor black, or width when there is none.
std::uint32_t pack_row(const std::uint32_t *row, std::uint32_t width, unsigned char *out);

// Longest message of bad_pixel_message, with its terminating zero.
constexpr std::size_t kBadPixelMessageSize = 96;

// Writes into out (kBadPixelMessageSize bytes) what a write reports for pixel (x, y) of value
// pixel, which is neither colour. Makes no object with a destructor: the one-stream writer
// calls it where libpng may leave by longjmp.
void bad_pixel_message(std::uint32_t x, std::uint32_t y, std::uint32_t pixel, char *out);

}  // namespace vornix::common::rows

#endif
