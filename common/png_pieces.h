// The PNG writer in pieces: the rows of a picture compressed piece by piece, on any number of
// threads or machines, and the pieces joined in order into one PNG.
//
// The rows are the writer's 1-bit grey rows without a row filter, each a filter byte (0) and
// its packed pixels; all of them, row after row, are the picture's row stream. A piece is
// bytes [begin, end) of that stream as raw deflate data: primed with the kDictionaryBytes
// (32 KiB) of the stream before begin as its dictionary (so that it compresses almost as well
// as one stream would) or with fewer of them, ended with a sync flush, or finished when it ends the stream. Pieces in
// order, behind a zlib header and before the Adler-32 of the whole stream (combined from the pieces' own), are one
// valid zlib stream. A piece's bytes depend on the picture, its span and the settings only.
//
// The parallel writer cuts the stream at fixed offsets, every kPieceBytes, so that its files
// do not depend on the number of threads; a cut may fall inside a row.
//
// As in png_writer.h, failures come back as a WriteStatus; nothing here exits, prints or throws
// (but for std::bad_alloc).
#ifndef VORNIX_COMMON_PNG_PIECES_H
#define VORNIX_COMMON_PNG_PIECES_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "png_writer.h"
#include "task_runner.h"

namespace vornix::common {

// Bytes of the row stream per piece of the parallel writer, chosen with bench/png_bench --sweep
// (PieceSize/...): pieces of 128 KiB make files 0.1% to 0.25% larger than one stream's, at the
// same speed on one thread; larger ones save under 0.2% but leave processors idle (a 2 MiB
// picture has 16 pieces of 128 KiB), smaller ones cost more than 0.5%.
constexpr std::uint64_t kPieceBytes = std::uint64_t{128} << 10;

// Bytes of the row stream before a piece that prime it as its dictionary: deflate's whole
// window, the farthest back its matches reach. A piece made apart needs the rows that hold them.
constexpr std::uint64_t kDictionaryBytes = std::uint64_t{32} << 10;

// Bytes of one row in the row stream: the filter byte and the packed pixels.
std::uint64_t row_stream_stride(std::uint32_t width);
// Bytes of the row stream of a width x height picture.
std::uint64_t row_stream_size(std::uint32_t width, std::uint32_t height);

// Pieces of the parallel writer for a width x height picture: the row stream in kPieceBytes.
std::uint64_t piece_count(std::uint32_t width, std::uint32_t height);

// Bytes [begin, end) of a picture's row stream, compressed.
struct Piece {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool last = false;                 // finishes the stream: end is the stream's size
    std::uint32_t adler = 1;           // Adler-32 of the uncompressed bytes
    std::vector<unsigned char> bytes;  // raw deflate data
    WriteStatus status;                // why there are no bytes, when not ok()
};

// Compresses bytes [begin, end) of bitmap's row stream (begin < end <= its size, at most
// 1 GiB), primed with the `dictionary` bytes of the stream before begin (all there are when
// fewer, at most kDictionaryBytes); the settings' filters must be filter_none. A smaller
// dictionary makes the piece a little larger, and it needs fewer rows drawn: the pixels it
// reads are those of the span and of its dictionary. A pixel that is neither colour fails the
// piece with Failure::bad_pixel, naming the first such pixel it read.
Piece compress_span(const Bitmap &bitmap, std::uint64_t begin, std::uint64_t end, const Settings &settings = {},
                    std::uint64_t dictionary = kDictionaryBytes);

// Packs rows [first, end) of bitmap into out, their bytes of the row stream ((end - first) x
// row_stream_stride(width)); false at the first pixel that is neither colour.
bool pack_rows(const Bitmap &bitmap, std::uint32_t first, std::uint32_t end, unsigned char *out);

// Compresses pieces from their packed row-stream bytes, one after another, with one zlib state
// for all of them, reset between them, rather than one made and freed for each. One thread at
// a time.
class PieceCompressor {
public:
    // A state that zlib cannot make fails every piece with Failure::encoder. Throws std::bad_alloc.
    explicit PieceCompressor(const Settings &settings);
    ~PieceCompressor();
    PieceCompressor(const PieceCompressor &) = delete;
    PieceCompressor &operator=(const PieceCompressor &) = delete;

    // Compresses into piece bytes [begin, begin + stream.size() - dictionary) of a row stream
    // of total bytes: stream holds them after the `dictionary` bytes (at most kDictionaryBytes)
    // that prime them, so the piece is compress_span's for the same span and dictionary, with
    // the settings given when made (whose filters are not read). piece.bytes is reused.
    void compress(std::span<const unsigned char> stream, std::uint64_t begin, std::uint64_t total,
                  std::uint64_t dictionary, Piece &piece);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Compresses rows [first, end) of bitmap (first < end <= height): compress_span on their bytes.
Piece compress_rows(const Bitmap &bitmap, std::uint32_t first, std::uint32_t end, const Settings &settings = {},
                    std::uint64_t dictionary = kDictionaryBytes);

// Writes the PNG of a width x height picture whose row stream the pieces cover, in order and
// without a gap, into sink: the first failed piece's status, in stream order, else the
// sink's. Nothing reaches the sink when a piece failed or the pieces do not cover the stream.
// The settings must be the pieces' (their level goes into the zlib header). As write_png, the
// sink sees pieces of at least 64 KiB except the last.
WriteStatus join_pieces(std::uint32_t width, std::uint32_t height, const std::vector<Piece> &pieces, SinkFunction sink,
                        void *context, const Settings &settings = {});

// Joins pieces into the PNG of a width x height picture as they come, each after the one
// before it in the stream: the same bytes as join_pieces's for the same pieces, but no more
// than one piece need be held at a time. What came before a failure has reached the sink, so
// a writer that must leave nothing behind on failure writes to a temporary file. The sink
// must outlive the joiner; as for join_pieces, the settings must be the pieces'.
class PieceJoiner {
public:
    // Failure::no_pixels (through add and finish) for a side of 0.
    PieceJoiner(std::uint32_t width, std::uint32_t height, SinkFunction sink, void *context,
                const Settings &settings = {});
    ~PieceJoiner();
    PieceJoiner(const PieceJoiner &) = delete;
    PieceJoiner &operator=(const PieceJoiner &) = delete;

    // Adds the piece that follows those added: its own status when it failed, an encoder
    // failure when it does not begin where the last one ended, else the sink's. After a
    // failure every call returns it and writes nothing more.
    WriteStatus add(const Piece &piece);
    // After the last piece: ends the file and hands the sink what is left; an encoder failure
    // when the pieces added do not cover the picture's rows.
    WriteStatus finish();

private:
    class Emitter;

    std::uint64_t total_;        // bytes of the picture's row stream
    std::uint64_t covered_ = 0;  // of those, the pieces' added so far
    unsigned long adler_ = 1;    // Adler-32 of those bytes, combined from the pieces'
    Settings settings_;
    WriteStatus status_;
    std::unique_ptr<Emitter> out_;  // null for a picture without pixels
};

// One picture compressed in the parallel writer's pieces (kPieceBytes of the row stream
// each). Pieces can be compressed as rows are drawn: rows_drawn compresses, on its caller's
// thread, every piece whose rows are then all drawn, with the rows of its dictionary (the
// kDictionaryBytes before it); compress_rest compresses the others on a runner. The bitmap's
// pixels must stay in place until write.
class PictureCompression {
public:
    // Refuses (through status()) a bitmap without pixels and settings with a row filter.
    PictureCompression(const Bitmap &bitmap, const Settings &settings = {});

    // Failure::none while the picture can be compressed.
    const WriteStatus &status() const { return status_; }
    std::uint32_t piece_count() const { return static_cast<std::uint32_t>(pieces_.size()); }

    // Rows [first, first + count) are drawn and will not change. Any thread may call it, at
    // the same time as others, once for each row. Wants one acquire-release pair per piece, so
    // that the piece sees the pixels every caller drew.
    void rows_drawn(std::uint32_t first, std::uint32_t count);

    // Compresses, on runner, each piece that rows_drawn did not; call it after the last
    // rows_drawn has returned.
    void compress_rest(vornix::common::TaskRunner &runner);

    // After compress_rest: Failure::none when every piece is compressed, else the first failed
    // piece's status in stream order (a bad pixel, for one). A writer asks before it touches
    // its target, since write then fails with this status and writes nothing.
    WriteStatus compressed() const;

    // Joins the pieces into sink, after compress_rest.
    WriteStatus write(SinkFunction sink, void *context) const;

private:
    void compress(std::uint32_t piece);

    Bitmap bitmap_;
    Settings settings_;
    WriteStatus status_;
    std::vector<Piece> pieces_;
    // Rows that each piece reads (its own and its dictionary's) not yet drawn; a row that
    // several pieces read counts in each.
    std::unique_ptr<std::atomic<std::uint32_t>[]> rows_left_;
};

// Encodes bitmap in kPieceBytes pieces, compressed on runner, into sink: the same bytes
// whatever the runner. The settings' filters must be filter_none.
WriteStatus write_png_in_pieces(const Bitmap &bitmap, SinkFunction sink, void *context,
                                vornix::common::TaskRunner &runner, const Settings &settings = {});

}  // namespace vornix::common

#endif
