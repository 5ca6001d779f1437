/*
 * Turns a two-colour bitmap into a 1-bit grey PNG and hands the encoded bytes to a sink. The sink
 * form of write_png owns the buffers and libpng's structs, and the stdio and descriptor forms wrap
 * it. Inside encode() each row is packed, compressed by libpng, gathered by on_write and passed on
 * by drain() in pieces of up to kOutputBuffer bytes. Callbacks record a failure in the shared
 * Encoder before jumping back to encode(), and write_png then builds the status from it.
 */
#include "png_writer.h"

#include "png_rows.h"

#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vornix::common {
namespace {

// encode() passes a Strategy to zlib and a filter mask to libpng as plain numbers, so the enums
// must keep the libraries' values.
static_assert(static_cast<int>(Strategy::standard) == Z_DEFAULT_STRATEGY);
static_assert(static_cast<int>(Strategy::filtered) == Z_FILTERED);
static_assert(static_cast<int>(Strategy::huffman_only) == Z_HUFFMAN_ONLY);
static_assert(static_cast<int>(Strategy::rle) == Z_RLE);
static_assert(static_cast<int>(Strategy::fixed) == Z_FIXED);
static_assert(filter_none == PNG_FILTER_NONE && filter_sub == PNG_FILTER_SUB && filter_up == PNG_FILTER_UP &&
              filter_average == PNG_FILTER_AVG && filter_paeth == PNG_FILTER_PAETH && filter_all == PNG_ALL_FILTERS);

constexpr std::size_t kOutputBuffer = std::size_t{64} << 10;  // bytes gathered before each sink call
constexpr std::size_t kZlibBuffer = std::size_t{128} << 10;   // libpng's IDAT size
using rows::kPixelsPerByte;

// Byte b with its bits in the opposite order.
constexpr std::array<unsigned char, 256> kReversedBits = [] {
    std::array<unsigned char, 256> table{};
    for (unsigned b = 0; b < table.size(); ++b)
        for (unsigned bit = 0; bit < kPixelsPerByte; ++bit)
            if ((b >> bit) & 1u) table[b] = static_cast<unsigned char>(table[b] | 1u << (kPixelsPerByte - 1 - bit));
    return table;
}();

// Everything libpng's callbacks reach. Only trivially destructible members:
// libpng's errors leave encode() by longjmp.
struct Encoder {
    SinkFunction sink;
    void *context;
    unsigned char *buffer;  // kOutputBuffer bytes
    std::size_t filled;
    int error_number;
    Failure failure;
    char message[256];
};

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    auto *encoder = static_cast<Encoder *>(png_get_error_ptr(png));
    // The first failure wins: when on_write raises an error after a failed sink call, the sink's
    // failure and text are already stored and must stay.
    if (encoder->failure == Failure::none) {
        encoder->failure = Failure::encoder;
        std::snprintf(encoder->message, sizeof encoder->message, "%s", message);
    }
    png_longjmp(png, 1);
}

// Discards warnings; with a null handler libpng would print them to stderr.
void on_warning(png_structp, png_const_charp) {}

// Hands the gathered bytes to the sink and empties the buffer whether or not the sink took them,
// so a failed piece is not offered again. An empty buffer makes no sink call.
bool drain(Encoder &encoder) {
    if (encoder.filled == 0) return true;
    const int error = encoder.sink(encoder.context, encoder.buffer, encoder.filled);
    encoder.filled = 0;
    if (error == 0) return true;
    encoder.error_number = error;
    encoder.failure = Failure::sink;
    std::snprintf(encoder.message, sizeof encoder.message, "%s", std::strerror(error));
    return false;
}

void on_write(png_structp png, png_bytep data, png_size_t size) {
    auto &encoder = *static_cast<Encoder *>(png_get_io_ptr(png));
    while (size > 0) {
        // A full buffer is drained at once, so there is room here on each pass and piece is never
        // 0. With 65000 bytes filled and 1000 arriving, 536 go in, the buffer drains, and the
        // other 464 start the next one.
        const std::size_t piece = std::min(size, kOutputBuffer - encoder.filled);
        std::memcpy(encoder.buffer + encoder.filled, data, piece);
        encoder.filled += piece;
        data += piece;
        size -= piece;
        if (encoder.filled == kOutputBuffer && !drain(encoder)) png_error(png, encoder.message);
    }
}

// Must exist although it does nothing: given a null flush function, libpng falls back to one that
// treats the io pointer as a FILE, and here that pointer is an Encoder.
void on_flush(png_structp) {}

// Runs libpng over all rows. Holds no object with a destructor: on_error leaves
// it by longjmp. Returns false with encoder.message set on failure.
bool encode(png_structp png, png_infop info, Encoder &encoder, const Bitmap &bitmap, const Settings &settings,
            unsigned char *row) {
    // An error in any libpng call below lands here a second time, so this must come before them
    // all.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_write_fn(png, &encoder, on_write, on_flush);
    png_set_compression_buffer_size(png, kZlibBuffer);
    png_set_compression_level(png, settings.level);
    png_set_compression_strategy(png, static_cast<int>(settings.strategy));
    png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.filters);
    png_set_IHDR(png, info, bitmap.width, bitmap.height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    const std::uint32_t *pixels = bitmap.pixels;
    for (std::uint32_t y = 0; y < bitmap.height; ++y, pixels += bitmap.width) {
        // Rows are checked as they are packed, so the sink may already hold the start of a PNG
        // when a bad pixel stops the write.
        const std::uint32_t bad = rows::pack_row(pixels, bitmap.width, row);
        if (bad != bitmap.width) {
            encoder.failure = Failure::bad_pixel;
            static_assert(sizeof encoder.message >= rows::kBadPixelMessageSize);
            rows::bad_pixel_message(bad, y, pixels[bad], encoder.message);
            return false;
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    // Sends the tail that did not fill the buffer; without it the end of the PNG would be lost.
    return drain(encoder);
}

int write_to_file(void *context, const unsigned char *bytes, std::size_t size) {
    auto *file = static_cast<std::FILE *>(context);
    if (std::fwrite(bytes, 1, size, file) == size) return 0;
    // drain() reads 0 as success, so a short write that left errno at 0 still needs a non-zero
    // code.
    return errno != 0 ? errno : EIO;
}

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
        // x stays at the start of this group, a multiple of 8, so the scalar loop begins on a
        // fresh output byte.
        if (valid_low != kAllFour || valid_high != kAllFour) break;  // the scalar loop finds the pixel
        // Bit k of the mask is pixel x + k; PNG wants pixel x in the top bit.
        const unsigned mask = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(low_white))) |
                              static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(high_white))) << 4;
        // If only the first of the eight pixels is white, mask is 0x01 and the byte becomes 0x80.
        out[x / kPixelsPerByte] = kReversedBits[mask];
    }
#endif
    for (; x < width; ++x) {
        const std::uint32_t pixel = row[x];
        if (pixel != ZEB_PIXEL_WHITE && pixel != ZEB_PIXEL_BLACK) return x;
        const unsigned bit = kPixelsPerByte - 1 - x % kPixelsPerByte;
        unsigned char &byte = out[x / kPixelsPerByte];
        // The first pixel of a byte clears what the previous row left there, which also keeps the
        // unused low bits of a last partial byte 0. With width 10 and both last pixels white, that
        // byte is 0xC0.
        if (bit == kPixelsPerByte - 1) byte = 0;
        if (pixel == ZEB_PIXEL_WHITE) byte = static_cast<unsigned char>(byte | 1u << bit);
    }
    return width;
}

void rows::bad_pixel_message(std::uint32_t x, std::uint32_t y, std::uint32_t pixel, char *out) {
    std::snprintf(out, kBadPixelMessageSize,
                  "pixel (%u, %u) is 0x%08X, neither white (0xFFFFFFFF) nor black (0xFF000000)", x, y, pixel);
}

int DescriptorSink::write(void *context, const unsigned char *data, std::size_t size) {
    auto &self = *static_cast<DescriptorSink *>(context);
    while (size > 0) {
        const ssize_t n = ::write(self.fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        data += n;
        size -= static_cast<std::size_t>(n);
        // Counted per accepted part, so after an error bytes still tells how much reached the
        // descriptor.
        self.bytes += static_cast<std::uint64_t>(n);
    }
    return 0;
}

WriteStatus write_png(const Bitmap &bitmap, SinkFunction sink, void *context, const Settings &settings) {
    if (bitmap.pixels == nullptr || bitmap.width == 0 || bitmap.height == 0)
        return {Failure::no_pixels, "a PNG needs at least one pixel", 0};
    // Both buffers live here and not in encode(), where a longjmp would skip their destructors.
    std::vector<unsigned char> buffer(kOutputBuffer);
    // Rounded up to whole bytes, so width 10 takes 2; widening to size_t first keeps the addition
    // from wrapping near the 32-bit limit.
    std::vector<unsigned char> row((std::size_t{bitmap.width} + kPixelsPerByte - 1) / kPixelsPerByte);
    Encoder encoder{sink, context, buffer.data(), 0, 0, Failure::none, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &encoder, on_error, on_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool made = info != nullptr;
    const bool written = made && encode(png, info, encoder, bitmap, settings, row.data());
    // Runs on success and failure alike. The message survives it because it was copied into
    // encoder.
    png_destroy_write_struct(&png, &info);
    if (written) return {};
    if (encoder.failure == Failure::none) return {Failure::encoder, made ? "libpng failed" : "out of memory", 0};
    return {encoder.failure, encoder.message, encoder.error_number};
}

WriteStatus write_png(const Bitmap &bitmap, std::FILE *file, const Settings &settings) {
    // Keeps an errno left by earlier code from being reported as the cause of a short fwrite.
    errno = 0;
    WriteStatus status = write_png(bitmap, write_to_file, file, settings);
    // fwrite may leave bytes in stdio's buffer, so an error such as a full disk can first show
    // here. The file stays open for the caller.
    if (status.ok() && std::fflush(file) != 0) status = {Failure::sink, std::strerror(errno), errno};
    return status;
}

WriteStatus write_png_to_fd(const Bitmap &bitmap, int fd, const Settings &settings) {
    // Lives just for this call, so its byte count is dropped; a caller who wants the count passes
    // its own DescriptorSink to write_png. The descriptor is not closed.
    DescriptorSink sink{fd};
    return write_png(bitmap, DescriptorSink::write, &sink, settings);
}

}  // namespace vornix::common
