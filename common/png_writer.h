// What the PNG writer (png_pieces.h) takes and reports: two-colour pictures, whose 32-bit
// white and black pixels become a 1-bit grey PNG (white 1, black 0), the compression
// settings, the status of a write and the sinks that take the encoded bytes.
//
// Failures come back as a WriteStatus; nothing here exits the process, prints or
// throws, so a host module may link it as well as a command-line tool.
#ifndef VORNIX_COMMON_PNG_WRITER_H
#define VORNIX_COMMON_PNG_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "contract/script.h"

namespace vornix::common {

// width x height pixels, row after row without gaps, each ZEB_PIXEL_WHITE or ZEB_PIXEL_BLACK. The
// writer only reads them; they stay the caller's.
struct Bitmap {
    const std::uint32_t *pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// zlib's strategies, by zlib's own numbers.
enum class Strategy : int { standard = 0, filtered = 1, huffman_only = 2, rle = 3, fixed = 4 };

// PNG row filters, by libpng's mask bits; combine them to let libpng pick per row. The writer
// in pieces takes filter_none only; the others are for the libpng reference of the tests and
// benchmarks, which measured them.
enum Filters : int {
    filter_none = 0x08,
    filter_sub = 0x10,
    filter_up = 0x20,
    filter_average = 0x40,
    filter_paeth = 0x80,
    filter_all = 0xF8
};

// How the rows are compressed. The defaults were chosen by measuring time and
// size over levels 1 to 9, three strategies and six filter choices on three
// contour pictures (bench/png_bench.cpp --sweep): the fastest setting whose files
// are no larger than an 8-bit encoding's, with the smallest files of those.
// Levels below 6 make larger files; row filters make them larger still.
// The levels the tool and the Python module offer: from the fastest to the smallest files.
// The writers also take 0 (stored, no compression).
constexpr int kFastestLevel = 1;
constexpr int kSmallestLevel = 9;
constexpr int kDefaultLevel = 6;  // as small as an 8-bit encoding's files, at the least cost

struct Settings {
    int level = kDefaultLevel;  // zlib level, 0 to 9
    Strategy strategy = Strategy::standard;
    int filters = filter_none;
};

// What stopped a write.
enum class Failure { none, no_pixels, bad_pixel, sink, encoder };

// What happened. Failure::none (and an empty message) means the whole PNG
// reached the sink.
struct WriteStatus {
    Failure failure = Failure::none;
    std::string message;   // the encoder's reason, the bad pixel, or the sink's error text
    int error_number = 0;  // the errno value a sink reported (Failure::sink), else 0
    bool ok() const { return failure == Failure::none; }
};

// Takes the next size encoded bytes. Returns 0 when they were all taken, or an
// errno value (non-zero) that stops the write.
using SinkFunction = int (*)(void *context, const unsigned char *bytes, std::size_t size);

// A sink onto an open descriptor that counts the bytes it has written; short
// writes and EINTR are taken care of. Pass DescriptorSink::write with its address.
struct DescriptorSink {
    int fd = -1;
    std::uint64_t bytes = 0;
    static int write(void *context, const unsigned char *data, std::size_t size);
};

}  // namespace vornix::common

#endif
