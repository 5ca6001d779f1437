// The reference PNG writer: the same pictures encoded by libpng's streaming interface, row by
// row straight from the pixels. No product uses it; tests and benchmarks hold the writer in
// pieces to it (same pixels, comparable sizes) and sweep libpng's settings with it.
#include "reference/libpng_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/png_rows.h"

namespace png_reference {
namespace {

using namespace vornix::common;
namespace rows = vornix::common::rows;

// The settings' filter bits go to png_set_filter unchanged, so they must have libpng's own values;
// a difference stops the build here.
static_assert(filter_none == PNG_FILTER_NONE && filter_sub == PNG_FILTER_SUB && filter_up == PNG_FILTER_UP &&
              filter_average == PNG_FILTER_AVG && filter_paeth == PNG_FILTER_PAETH && filter_all == PNG_ALL_FILTERS);

constexpr std::size_t kOutputBuffer = std::size_t{64} << 10;  // bytes gathered before each sink call
constexpr std::size_t kZlibBuffer = std::size_t{128} << 10;   // libpng's IDAT size
using rows::kPixelsPerByte;

// Everything libpng's callbacks reach. Only trivially destructible members:
// libpng's errors leave encode() by longjmp.
struct Encoder {
    SinkFunction sink;
    void *context;
    unsigned char *buffer;  // kOutputBuffer bytes
    // Stays below kOutputBuffer between calls of on_write, which drains a full buffer at once.
    std::size_t filled;
    int error_number;
    Failure failure;
    char message[256];
};

// Must not return to libpng, so it jumps back to encode(). The first failure wins: after a failed
// drain the message passed in is encoder->message itself, and the test keeps the sink's failure
// and avoids copying that buffer onto itself.
[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    auto *encoder = static_cast<Encoder *>(png_get_error_ptr(png));
    if (encoder->failure == Failure::none) {
        encoder->failure = Failure::encoder;
        std::snprintf(encoder->message, sizeof encoder->message, "%s", message);
    }
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Empties the buffer into the sink, which returns 0 or an errno value. The count is reset before
// the result is looked at, so a refused piece is not offered twice.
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

// Cuts libpng's output at the buffer's end: with 65,000 bytes waiting, a call with 1,000 copies
// 536, drains 65,536 and keeps the other 464.
void on_write(png_structp png, png_bytep data, png_size_t size) {
    auto &encoder = *static_cast<Encoder *>(png_get_io_ptr(png));
    while (size > 0) {
        const std::size_t piece = std::min(size, kOutputBuffer - encoder.filled);
        std::memcpy(encoder.buffer + encoder.filled, data, piece);
        encoder.filled += piece;
        data += piece;
        size -= piece;
        if (encoder.filled == kOutputBuffer && !drain(encoder)) png_error(png, encoder.message);
    }
}

// Bytes wait for a full buffer or the last drain. Without a function here libpng would use its
// default flush, which takes the io pointer for a FILE.
void on_flush(png_structp) {}

// Runs libpng over all rows. Holds no object with a destructor: on_error leaves
// it by longjmp. Returns false with encoder.message set on failure.
bool encode(png_structp png, png_infop info, Encoder &encoder, const Bitmap &bitmap, const Settings &settings,
            unsigned char *row) {
    // A libpng error below comes back here with 1. The locals changed after this point are not
    // read on that path, so they need not be volatile.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_write_fn(png, &encoder, on_write, on_flush);
    png_set_compression_buffer_size(png, kZlibBuffer);
    png_set_compression_level(png, settings.level);
    png_set_compression_strategy(png, static_cast<int>(settings.strategy));
    png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.filters);
    png_set_IHDR(png, info, bitmap.width, bitmap.height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // Writes the header chunks, so the image's format and the sRGB intent have to be set before
    // it.
    png_write_info(png, info);
    const std::uint32_t *pixels = bitmap.pixels;
    for (std::uint32_t y = 0; y < bitmap.height; ++y, pixels += bitmap.width) {
        // The row's width means that all its pixels could be packed; a smaller number is the
        // column of one that could not.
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
    // What is left after the last full buffer goes out here; without this a small picture would
    // never reach the sink.
    return drain(encoder);
}

int write_to_file(void *context, const unsigned char *bytes, std::size_t size) {
    auto *file = static_cast<std::FILE *>(context);
    if (std::fwrite(bytes, 1, size, file) == size) return 0;
    // A short fwrite need not set errno, and 0 would pass for success, so EIO stands in.
    return errno != 0 ? errno : EIO;
}

}  // namespace

WriteStatus write_png(const Bitmap &bitmap, SinkFunction sink, void *context, const Settings &settings) {
    if (bitmap.pixels == nullptr || bitmap.width == 0 || bitmap.height == 0)
        return {Failure::no_pixels, "a PNG needs at least one pixel", 0};
    // The vectors live here and not in encode(), so that a longjmp skips no destructor.
    std::vector<unsigned char> buffer(kOutputBuffer);
    // Rounded up: at eight pixels to the byte, a width of 9 takes 2 bytes. Widening first keeps
    // the sum from wrapping at 32 bits.
    std::vector<unsigned char> row((std::size_t{bitmap.width} + kPixelsPerByte - 1) / kPixelsPerByte);
    Encoder encoder{sink, context, buffer.data(), 0, 0, Failure::none, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &encoder, on_error, on_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Kept apart because png_destroy_write_struct sets both pointers to null before the message is
    // chosen.
    const bool made = info != nullptr;
    const bool written = made && encode(png, info, encoder, bitmap, settings, row.data());
    png_destroy_write_struct(&png, &info);
    if (written) return {};
    if (encoder.failure == Failure::none) return {Failure::encoder, made ? "libpng failed" : "out of memory", 0};
    return {encoder.failure, encoder.message, encoder.error_number};
}

WriteStatus write_png(const Bitmap &bitmap, std::FILE *file, const Settings &settings) {
    // Cleared so that write_to_file does not report an error left over from earlier.
    errno = 0;
    WriteStatus status = write_png(bitmap, write_to_file, file, settings);
    // The stream may still hold bytes that fwrite accepted, so a full disk can show up only at
    // this flush.
    if (status.ok() && std::fflush(file) != 0) status = {Failure::sink, std::strerror(errno), errno};
    return status;
}

WriteStatus write_png_to_fd(const Bitmap &bitmap, int fd, const Settings &settings) {
    DescriptorSink sink{fd};
    return write_png(bitmap, DescriptorSink::write, &sink, settings);
}

}  // namespace png_reference
