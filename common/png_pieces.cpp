/*
 * Compresses a picture's row stream in separate spans and joins the results into one PNG. A span
 * is packed from pixels together with the bytes before it, deflated raw with those bytes as
 * dictionary, and kept with its own Adler-32. The joiner then checks that the spans follow each
 * other, wraps them in the zlib header and trailer and passes the chunks through a buffer to the
 * sink. PictureCompression runs this for a whole picture, counting for each piece the rows still
 * to be drawn, so that drawing threads and a runner can share the work.
 */
#include "png_pieces.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <span>

#include "png_rows.h"

namespace vornix::common {
namespace {

using rows::kPixelsPerByte;

constexpr int kWindowBits = 15;  // deflate's window, kDictionaryBytes
static_assert(kDictionaryBytes == std::uint64_t{1} << kWindowBits);
// The strategy is cast straight to zlib's int in the PieceCompressor constructor, so the
// enumerators must keep zlib's values.
static_assert(static_cast<int>(Strategy::standard) == Z_DEFAULT_STRATEGY);
static_assert(static_cast<int>(Strategy::filtered) == Z_FILTERED);
static_assert(static_cast<int>(Strategy::huffman_only) == Z_HUFFMAN_ONLY);
static_assert(static_cast<int>(Strategy::rle) == Z_RLE);
static_assert(static_cast<int>(Strategy::fixed) == Z_FIXED);
constexpr int kMemoryLevel = 8;                               // zlib's default, as libpng uses it
constexpr std::size_t kOutputBuffer = std::size_t{64} << 10;  // bytes gathered before each sink call
// The most data one IDAT chunk carries here; the format allows 2^31 - 1.
constexpr std::size_t kChunkLimit = std::size_t{1} << 30;
constexpr std::size_t kFlushMargin = 64;  // a sync flush's empty block, beyond deflateBound
// The longest span one piece takes: zlib counts a call's bytes in 32 bits.
constexpr std::uint64_t kSpanLimit = std::uint64_t{1} << 30;

constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr unsigned char kBitDepth = 1;
constexpr unsigned char kColourGrey = 0;
constexpr unsigned char kRenderingPerceptual = 0;  // the sRGB chunk's intent, as write_png gives it

WriteStatus encoder_failure(const char *message) { return {Failure::encoder, message, 0}; }

// Shared by single spans and whole pictures. The row filter must be refused because pack_stream
// writes 0 as each row's filter byte, whatever the settings ask for.
WriteStatus refusal(const Bitmap &bitmap, const Settings &settings) {
    if (bitmap.pixels == nullptr || bitmap.width == 0 || bitmap.height == 0)
        return {Failure::no_pixels, "a PNG needs at least one pixel", 0};
    if (settings.filters != filter_none) return encoder_failure("pieces are written without a row filter");
    return {};
}

// Packs bytes [from, to) of bitmap's row stream into out. Returns false with status set at the
// first pixel that is neither colour.
bool pack_stream(const Bitmap &bitmap, std::uint64_t from, std::uint64_t to, unsigned char *out, WriteStatus &status) {
    // Needs from < to <= the stream's size and to - from bytes of room at out. A span may start
    // inside a row: with 1000 pixels a row the stride is 126, so from = 130 gives y = 1 and column
    // = 4, whose first pixel is (4 - 1) * 8 = 24.
    const std::uint64_t stride = row_stream_stride(bitmap.width);
    auto y = static_cast<std::uint32_t>(from / stride);
    std::uint64_t column = from % stride;  // 0 is the filter byte, c the packed byte c - 1
    while (from < to) {
        // The end of this row's part of the span, as a column: the row's end, or earlier when the
        // span stops inside the row.
        const std::uint64_t stop = std::min(stride, column + (to - from));
        from += stop - column;
        if (column == 0) {
            *out++ = 0;  // no filter
            column = 1;
        }
        if (stop > column) {
            const std::uint64_t first_pixel = (column - 1) * kPixelsPerByte;
            // The row's last byte may hold fewer than eight pixels. For a width of 10 the second
            // packed byte starts at pixel 8, and min(10 - 8, 8) leaves 2, so nothing is read from
            // the next row.
            const auto pixels = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(bitmap.width - first_pixel, (stop - column) * kPixelsPerByte));
            const std::uint32_t *row = bitmap.pixels + std::size_t{y} * bitmap.width + first_pixel;
            const std::uint32_t bad = rows::pack_row(row, pixels, out);
            if (bad != pixels) {
                // bad counts from where this part of the row starts, so first_pixel is added to
                // name the column in the picture.
                const auto x = static_cast<std::uint32_t>(first_pixel + bad);
                char message[rows::kBadPixelMessageSize];
                rows::bad_pixel_message(x, y, row[bad], message);
                status = {Failure::bad_pixel, message, 0};
                return false;
            }
            out += stop - column;
        }
        // Only the first row can start part way in; each later one starts at its filter byte.
        column = 0;
        ++y;
    }
    return true;
}

// Raw deflate of input, after dictionary, ended as a piece ends. False when zlib fails.
// Raw deflate of input, after dictionary, ended as a piece ends, with stream made or reset for
// the piece's settings. False when zlib fails.
bool deflate_piece(z_stream &stream, std::span<const unsigned char> dictionary, std::span<const unsigned char> input,
                   bool last, std::vector<unsigned char> &out) {
    // The dictionary has to be set after the reset and before any input is deflated. The matches
    // may then reach back into the bytes before the piece, which the reader of the joined stream
    // has already decoded.
    bool ok = dictionary.empty() ||
              deflateSetDictionary(&stream, dictionary.data(), static_cast<uInt>(dictionary.size())) == Z_OK;
    out.resize(deflateBound(&stream, static_cast<uLong>(input.size())) + kFlushMargin);
    stream.next_in = const_cast<unsigned char *>(input.data());  // zlib's interface is not const
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    // A sync flush ends the piece on a byte boundary without marking a final block, so the next
    // piece's bytes can follow directly. Only the last piece may carry the final block, since a
    // reader stops there.
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    // One call does it: the output has room for all of it (deflateBound).
    const int result = ok ? deflate(&stream, flush) : Z_STREAM_ERROR;
    // Finishing must report the stream's end. A sync flush has no such result, so it counts as
    // complete when all the input is taken and output room is left; a full buffer could mean that
    // part of the flush is still pending.
    ok = last ? result == Z_STREAM_END : result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0;
    out.resize(out.size() - stream.avail_out);
    return ok;
}

// The zlib stream's two header bytes, as deflate writes them for these settings.
std::array<unsigned char, 2> zlib_header(const Settings &settings) {
    // The level flags follow zlib's own choice, where the strategies from huffman_only upwards
    // count as the fastest level. The comparison relies on the enumerators' order, which the
    // assertions above fix.
    int level_flags = 3;
    if (settings.strategy >= Strategy::huffman_only || settings.level < 2)
        level_flags = 0;
    else if (settings.level < 6)
        level_flags = 1;
    else if (settings.level == 6)
        level_flags = 2;
    constexpr unsigned kCheck = 31;
    // The first byte names deflate and the window, the second the level, and the low five bits
    // make the pair a multiple of 31. For level 6 and the standard strategy, 0x7880 is 30848,
    // which leaves 3, so 28 is added and the bytes are 0x78 0x9C.
    unsigned header = (Z_DEFLATED + ((kWindowBits - 8) << 4)) << 8 | static_cast<unsigned>(level_flags) << 6;
    header += kCheck - header % kCheck;
    return {static_cast<unsigned char>(header >> 8), static_cast<unsigned char>(header)};
}

// The first row whose pixels a piece that starts at begin reads: that of its dictionary.
std::uint64_t first_read_row(std::uint64_t begin, std::uint64_t stride) {
    // A begin within the first 32 KiB gives row 0. With a stride of 126, the piece at 131072 has
    // its dictionary from 98304, which lies in row 780.
    return (begin > kDictionaryBytes ? begin - kDictionaryBytes : 0) / stride;
}

// Why piece cannot follow bytes [0, covered) of a row stream of total bytes; null when it can.
const char *misplaced(const Piece &piece, std::uint64_t covered, std::uint64_t total) {
    // The last flag must agree with the position as well: a piece finished too early would end the
    // zlib stream before the picture does, and one that is flushed at the very end would leave it
    // open.
    if (piece.begin != covered || piece.end <= piece.begin || piece.last != (piece.end == total))
        return "the pieces do not cover the picture's rows";
    return nullptr;
}

}  // namespace

std::uint64_t row_stream_stride(std::uint32_t width) {
    // Rounds up to whole bytes, so a width of 10 takes 1 + 17 / 8 = 3 bytes. The width is widened
    // first, because adding 7 to one near 2^32 would wrap in 32 bits.
    return 1 + (std::uint64_t{width} + kPixelsPerByte - 1) / kPixelsPerByte;
}

std::uint64_t row_stream_size(std::uint32_t width, std::uint32_t height) { return row_stream_stride(width) * height; }

std::uint64_t piece_count(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t total = row_stream_size(width, height);
    // A remainder makes one shorter piece at the end: 300000 bytes are two full pieces and a third
    // of 37856.
    return total / kPieceBytes + (total % kPieceBytes != 0 ? 1 : 0);
}

Piece compress_span(const Bitmap &bitmap, std::uint64_t begin, std::uint64_t end, const Settings &settings,
                    std::uint64_t dictionary) {
    Piece piece;
    piece.begin = begin;
    piece.end = end;
    piece.status = refusal(bitmap, settings);
    if (!piece.status.ok()) return piece;
    const std::uint64_t total = row_stream_size(bitmap.width, bitmap.height);
    // Checked before anything is allocated. It also rejects an empty span, and the size limit
    // keeps the later casts to zlib's 32-bit counts exact.
    if (!(begin < end && end <= total) || end - begin > kSpanLimit) {
        piece.status = encoder_failure("the span is not a part of the picture's rows");
        return piece;
    }
    piece.last = end == total;
    try {
        // The dictionary is cut to the bytes that exist before begin, so the subtraction cannot go
        // below 0; the first piece has none.
        const std::uint64_t from = begin - std::min({dictionary, kDictionaryBytes, begin});
        std::vector<unsigned char> stream(end - from);
        // The dictionary's pixels are checked too, so a bad pixel shortly before a piece fails
        // that piece as well as the one it belongs to.
        if (!pack_stream(bitmap, from, end, stream.data(), piece.status)) return piece;
        // Each call makes its own compressor, so calls on different threads share no zlib state.
        PieceCompressor(settings).compress(stream, begin, total, begin - from, piece);
        // The buffer was sized for the worst case, and cutting it to the compressed length does
        // not give back its capacity.
        piece.bytes.shrink_to_fit();  // the picture's pieces are kept until they are joined
    } catch (const std::bad_alloc &) {
        piece.bytes.clear();
        piece.status = encoder_failure("out of memory");
    }
    return piece;
}

bool pack_rows(const Bitmap &bitmap, std::uint32_t first, std::uint32_t end, unsigned char *out) {
    const std::uint64_t stride = row_stream_stride(bitmap.width);
    WriteStatus status;
    // The status with the bad pixel's place is dropped here; callers learn only that there was
    // one.
    return pack_stream(bitmap, first * stride, end * stride, out, status);
}

// The zlib state of a PieceCompressor: the stream's address must not change, zlib keeps it.
struct PieceCompressor::State {
    z_stream stream{};
    bool made = false;  // by deflateInit2, and so to be ended
};

PieceCompressor::PieceCompressor(const Settings &settings) : state_(std::make_unique<State>()) {
    // Negative window bits ask zlib for raw deflate, without a header or checksum of its own,
    // since the joiner writes one pair for the whole stream. A failure here is kept in made and
    // reported by compress.
    state_->made = deflateInit2(&state_->stream, settings.level, Z_DEFLATED, -kWindowBits, kMemoryLevel,
                                static_cast<int>(settings.strategy)) == Z_OK;
}

PieceCompressor::~PieceCompressor() {
    if (state_->made) deflateEnd(&state_->stream);
}

void PieceCompressor::compress(std::span<const unsigned char> stream, std::uint64_t begin, std::uint64_t total,
                               std::uint64_t dictionary, Piece &piece) {
    piece.begin = begin;
    // dictionary must not exceed stream.size(), or this subtraction wraps. With begin = 131072, a
    // dictionary of 32768 and a stream of 163840 bytes, the piece ends at 262144.
    piece.end = begin + (stream.size() - dictionary);
    piece.last = piece.end == total;
    piece.status = {};
    const auto input = stream.subspan(dictionary);
    try {
        // A reset state compresses as a new one does (zlib's deflateReset).
        if (!state_->made || deflateReset(&state_->stream) != Z_OK ||
            !deflate_piece(state_->stream, stream.first(dictionary), input, piece.last, piece.bytes)) {
            piece.bytes.clear();
            piece.status = encoder_failure("zlib failed");
            return;
        }
    } catch (const std::bad_alloc &) {
        piece.bytes.clear();
        piece.status = encoder_failure("out of memory");
        return;
    }
    // Covers the piece's own bytes and not its dictionary, which the piece before has already
    // counted. It starts from 1, as adler32_combine expects of both its operands.
    piece.adler = static_cast<std::uint32_t>(adler32_z(1, input.data(), input.size()));
}

Piece compress_rows(const Bitmap &bitmap, std::uint32_t first, std::uint32_t end, const Settings &settings,
                    std::uint64_t dictionary) {
    const std::uint64_t stride = row_stream_stride(bitmap.width);
    return compress_span(bitmap, first * stride, end * stride, settings, dictionary);
}

// Gathers bytes for the sink, as write_png does.
class PieceJoiner::Emitter {
public:
    Emitter(SinkFunction sink, void *context) : sink_(sink), context_(context), buffer_(kOutputBuffer) {}

    void put(const unsigned char *bytes, std::size_t size) {
        // Once the sink has failed, the remaining bytes are dropped without a word; callers find
        // the failure in status(). Into an empty buffer, 100000 bytes cause one sink call of 65536
        // and leave 34464 waiting.
        while (size > 0 && status_.ok()) {
            const std::size_t part = std::min(size, buffer_.size() - filled_);
            std::memcpy(buffer_.data() + filled_, bytes, part);
            filled_ += part;
            bytes += part;
            size -= part;
            if (filled_ == buffer_.size()) drain();
        }
    }
    void put32(std::uint32_t value) {
        // PNG stores its integers with the highest byte first, as does zlib's trailer.
        const unsigned char bytes[] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                       static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
        put(bytes, sizeof bytes);
    }

    // A chunk of the given type whose data are the parts one after the other, cut into chunks
    // of at most kChunkLimit bytes.
    void chunks(const char *type, std::initializer_list<std::span<const unsigned char>> parts) {
        std::size_t left = 0;
        for (const auto &part : parts) left += part.size();
        auto part = parts.begin();
        std::size_t offset = 0;  // into *part
        // The body runs at least once, so that a chunk without data, such as IEND, is still
        // written. Data of 2^30 + 5 bytes becomes one chunk of 2^30 bytes and one of 5.
        do {
            const std::size_t size = std::min(left, kChunkLimit);
            left -= size;
            put32(static_cast<std::uint32_t>(size));
            const auto *type_bytes = reinterpret_cast<const unsigned char *>(type);
            put(type_bytes, 4);
            // The checksum covers the type and the data but not the length, so it starts after
            // put32.
            uLong crc = crc32(0, type_bytes, 4);
            for (std::size_t need = size; need > 0;) {
                // Steps over used-up and empty parts, such as the header's place in a piece that
                // is not the first. It stays within the list because need > 0 means that some part
                // still has bytes.
                while (offset == part->size()) {
                    ++part;
                    offset = 0;
                }
                const std::size_t take = std::min(need, part->size() - offset);
                put(part->data() + offset, take);
                crc = crc32_z(crc, part->data() + offset, take);
                offset += take;
                need -= take;
            }
            put32(static_cast<std::uint32_t>(crc));
        } while (left > 0);
    }

    // The sink's failure, once it failed.
    const WriteStatus &status() const { return status_; }
    WriteStatus finish() {
        drain();
        return status_;
    }

private:
    void drain() {
        if (filled_ == 0 || !status_.ok()) return;
        const int error = sink_(context_, buffer_.data(), filled_);
        // Emptied on failure too; the status then stops put and drain, so the sink is not called
        // again.
        filled_ = 0;
        if (error != 0) status_ = {Failure::sink, std::strerror(error), error};
    }

    SinkFunction sink_;
    void *context_;
    std::vector<unsigned char> buffer_;
    std::size_t filled_ = 0;
    WriteStatus status_;
};

PieceJoiner::PieceJoiner(std::uint32_t width, std::uint32_t height, SinkFunction sink, void *context,
                         const Settings &settings)
    : total_(row_stream_size(width, height)), settings_(settings) {
    if (width == 0 || height == 0) {
        status_ = {Failure::no_pixels, "a PNG needs at least one pixel", 0};
        return;
    }
    out_ = std::make_unique<Emitter>(sink, context);
    // The signature and the two chunks below come to 8 + 25 + 13 = 46 bytes. They fit in the
    // buffer, so the sink is not called before pieces are added.
    out_->put(kSignature.data(), kSignature.size());
    const unsigned char header_data[] = {
        static_cast<unsigned char>(width >> 24),
        static_cast<unsigned char>(width >> 16),
        static_cast<unsigned char>(width >> 8),
        static_cast<unsigned char>(width),
        static_cast<unsigned char>(height >> 24),
        static_cast<unsigned char>(height >> 16),
        static_cast<unsigned char>(height >> 8),
        static_cast<unsigned char>(height),
        kBitDepth,
        kColourGrey,
        0,  // compression: deflate
        0,  // filter method: the five filters
        0,  // no interlace
    };
    out_->chunks("IHDR", {header_data});
    const unsigned char intent[] = {kRenderingPerceptual};
    out_->chunks("sRGB", {intent});
}

// Defined here because destroying out_ needs the complete Emitter, which the header only declares.
PieceJoiner::~PieceJoiner() = default;

WriteStatus PieceJoiner::add(const Piece &piece) {
    if (!status_.ok()) return status_;
    if (!piece.status.ok()) return status_ = piece.status;
    if (const char *why = misplaced(piece, covered_, total_)) return status_ = encoder_failure(why);
    // Must be read before covered_ moves on, or the zlib header would be left out.
    const bool first = covered_ == 0;
    covered_ = piece.end;
    // Combining needs only the length of the newer piece, not its bytes. The initial 1 is the
    // checksum of no bytes, so after the first piece adler_ equals that piece's own.
    adler_ = adler32_combine(adler_, piece.adler, static_cast<z_off_t>(piece.end - piece.begin));
    const std::array<unsigned char, 2> header = zlib_header(settings_);
    const std::array<unsigned char, 4> trailer = {
        static_cast<unsigned char>(adler_ >> 24), static_cast<unsigned char>(adler_ >> 16),
        static_cast<unsigned char>(adler_ >> 8), static_cast<unsigned char>(adler_)};
    // The header goes before the first piece's data and the trailer after the last one's, in the
    // same chunk; a picture of one piece gets both.
    out_->chunks("IDAT",
                 {first ? std::span<const unsigned char>(header) : std::span<const unsigned char>(), piece.bytes,
                  piece.last ? std::span<const unsigned char>(trailer) : std::span<const unsigned char>()});
    return status_ = out_->status();
}

WriteStatus PieceJoiner::finish() {
    if (!status_.ok()) return status_;
    // Without this check, a file that ends early would still receive its IEND chunk.
    if (covered_ != total_) return status_ = encoder_failure("the pieces do not cover the picture's rows");
    out_->chunks("IEND", {});
    return status_ = out_->finish();
}

WriteStatus join_pieces(std::uint32_t width, std::uint32_t height, const std::vector<Piece> &pieces, SinkFunction sink,
                        void *context, const Settings &settings) {
    if (width == 0 || height == 0) return {Failure::no_pixels, "a PNG needs at least one pixel", 0};
    // Every piece is checked before the first byte goes out, so that a failure writes nothing.
    for (const Piece &piece : pieces)
        if (!piece.status.ok()) return piece.status;
    const std::uint64_t total = row_stream_size(width, height);
    std::uint64_t covered = 0;
    for (const Piece &piece : pieces) {
        if (misplaced(piece, covered, total) != nullptr) break;
        covered = piece.end;
    }
    if (pieces.empty() || covered != total) return encoder_failure("the pieces do not cover the picture's rows");
    PieceJoiner joiner(width, height, sink, context, settings);
    for (const Piece &piece : pieces)
        if (const WriteStatus status = joiner.add(piece); !status.ok()) return status;
    return joiner.finish();
}

PictureCompression::PictureCompression(const Bitmap &bitmap, const Settings &settings)
    : bitmap_(bitmap), settings_(settings), status_(refusal(bitmap, settings)) {
    if (!status_.ok()) return;
    const std::uint64_t total = row_stream_size(bitmap.width, bitmap.height);
    // The full name is needed because the member piece_count() hides the free function here.
    const std::uint64_t count = vornix::common::piece_count(bitmap.width, bitmap.height);
    // Pieces are numbered in 32 bits by piece_count() and compress, so a larger count would be cut
    // short.
    if (count > std::numeric_limits<std::uint32_t>::max()) {
        status_ = encoder_failure("the picture is too large");
        return;
    }
    const std::uint64_t stride = row_stream_stride(bitmap.width);
    pieces_.resize(count);
    rows_left_ = std::make_unique<std::atomic<std::uint32_t>[]>(count);
    for (std::uint64_t p = 0; p < count; ++p) {
        Piece &piece = pieces_[p];
        piece.begin = p * kPieceBytes;
        piece.end = std::min(total, piece.begin + kPieceBytes);
        piece.last = piece.end == total;
        // Each piece starts as failed, so a write before compress_rest reports this instead of
        // joining empty pieces.
        piece.status = encoder_failure("the piece was not compressed");
        // Counts whole rows, even those the piece reads only in part. With a stride of 126, piece
        // 1 spans bytes 131072 to 262144 and reads rows 780 to 2080, so it waits for 1301 rows.
        // Relaxed stores are enough while no other thread has the object.
        const std::uint64_t first_row = first_read_row(piece.begin, stride);
        const std::uint64_t last_row = (piece.end - 1) / stride;
        rows_left_[p].store(static_cast<std::uint32_t>(last_row - first_row + 1), std::memory_order_relaxed);
    }
}

void PictureCompression::compress(std::uint32_t piece) {
    Piece &target = pieces_[piece];
    // compress_span takes the bounds by value, so replacing the whole piece, status included, is
    // fine. Different pieces may be compressed at once, as each call writes only its own element.
    target = compress_span(bitmap_, target.begin, target.end, settings_);
}

void PictureCompression::rows_drawn(std::uint32_t first, std::uint32_t count) {
    // Rows beyond the picture are ignored and the count is cut to fit, so the subtraction below
    // cannot wrap.
    if (!status_.ok() || first >= bitmap_.height) return;
    count = std::min(count, bitmap_.height - first);
    if (count == 0) return;
    const std::uint64_t stride = row_stream_stride(bitmap_.width);
    const std::uint64_t end_row = std::uint64_t{first} + count;  // rows [first, end_row)
    // The pieces these rows are in, and those whose dictionary they are in.
    const std::uint64_t first_piece = first * stride / kPieceBytes;
    // A row also belongs to the next piece when its last byte lies within 32 KiB of that piece's
    // start. If the rows end at byte 100000, (99999 + 32768) / 131072 = 1, so piece 1 is counted
    // down along with piece 0. The minimum is for the final rows, which have no piece after them.
    const std::uint64_t last_piece =
        std::min<std::uint64_t>((end_row * stride - 1 + kDictionaryBytes) / kPieceBytes, piece_count() - 1);
    for (std::uint64_t p = first_piece; p <= last_piece; ++p) {
        const std::uint64_t piece_first = first_read_row(pieces_[p].begin, stride);
        const std::uint64_t piece_end = (pieces_[p].end - 1) / stride + 1;
        // Counts the overlap of the drawn rows with those the piece reads, the same range the
        // constructor counted. A row reported twice would be subtracted twice, and the piece could
        // be compressed before its other rows are drawn.
        const auto rows =
            static_cast<std::uint32_t>(std::min(end_row, piece_end) - std::max<std::uint64_t>(first, piece_first));
        // The last caller of a piece compresses it; acq_rel hands it the others' rows.
        if (rows_left_[p].fetch_sub(rows, std::memory_order_acq_rel) == rows) compress(static_cast<std::uint32_t>(p));
    }
}

void PictureCompression::compress_rest(vornix::common::TaskRunner &runner) {
    if (!status_.ok()) return;
    std::vector<std::uint32_t> rest;
    // A count of 0 means that rows_drawn compressed the piece; any other is taken as ready now,
    // even if its rows were not reported. The counts stay as they are, so a second call would
    // compress the same pieces again.
    for (std::uint32_t p = 0; p < piece_count(); ++p)
        if (rows_left_[p].load(std::memory_order_acquire) != 0) rest.push_back(p);
    // The tasks use rest by reference, so the runner must have finished them all when each()
    // returns.
    runner.each(static_cast<std::uint32_t>(rest.size()), [&](std::uint32_t i) { compress(rest[i]); });
}

WriteStatus PictureCompression::compressed() const {
    if (!status_.ok()) return status_;
    // Stream order makes a bad pixel's report independent of thread timing: pieces before the one
    // that holds the picture's first bad pixel do not read it, while the piece after may meet it
    // in its dictionary.
    for (const Piece &piece : pieces_)
        if (!piece.status.ok()) return piece.status;
    return {};
}

WriteStatus PictureCompression::write(SinkFunction sink, void *context) const {
    if (!status_.ok()) return status_;
    return join_pieces(bitmap_.width, bitmap_.height, pieces_, sink, context, settings_);
}

WriteStatus write_png_in_pieces(const Bitmap &bitmap, SinkFunction sink, void *context,
                                vornix::common::TaskRunner &runner, const Settings &settings) {
    PictureCompression compression(bitmap, settings);
    compression.compress_rest(runner);
    return compression.write(sink, context);
}

int DescriptorSink::write(void *context, const unsigned char *data, std::size_t size) {
    auto &self = *static_cast<DescriptorSink *>(context);
    while (size > 0) {
        // The system may take fewer bytes than offered, so the loop goes on with the rest, and a
        // call interrupted by a signal before writing is repeated. self.bytes counts what was
        // accepted, also when a later call fails.
        const ssize_t n = ::write(self.fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        data += n;
        size -= static_cast<std::size_t>(n);
        self.bytes += static_cast<std::uint64_t>(n);
    }
    return 0;
}

}  // namespace vornix::common
