// A band picture streamed: drawn strip by strip into reused strip buffers and compressed in the
// parallel writer's pieces (png_pieces.h) as the strips come, so that the picture is never
// whole in memory. A stream makes a contiguous range of the picture's pieces, in order; the
// whole range is the whole picture, and any range made alone gives the same pieces, byte for
// byte, as the whole run does (each piece is primed with the kDictionaryBytes of the row
// stream before it, so a range also draws the strips that hold its first piece's dictionary).
//
// Threads: run() is called on one thread, the caller's, which is the only one that calls the
// sink; the pool's workers draw, pack and compress. strips_done() may be read on any thread.
//
// Memory, made by the constructor and reused by every run: per drawing thread one strip
// target (kStripRows rows of 32-bit pixels backed), one packed strip (kStripRows rows of the
// row stream) and, once it first compresses, one zlib state; and pieces_in_flight() piece
// slots, each the piece's row-stream bytes with its dictionary (at most kPieceBytes +
// kDictionaryBytes) and its compressed bytes. A strip is drawn only once every piece it feeds
// has a slot, so nothing else grows with the picture.
#ifndef VORNIX_COMMON_BAND_STREAM_H
#define VORNIX_COMMON_BAND_STREAM_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "band_pool.h"
#include "contract/interface.h"
#include "png_pieces.h"
#include "render_request.h"

namespace vornix::common {

// Where one drawing thread draws its strips: a destination that reports the whole picture's
// width and height to the band function (which writes at its storage + first row x width and
// takes its y from first row / height), of which only one strip's rows at a time are backed by
// memory, so that a write outside them faults rather than landing in other memory. The kit
// makes one (host/row_window.h). Used by one thread at a time; owned by the stream.
class StripTarget {
public:
    virtual ~StripTarget() = default;
    // The object handed to the band function as its destination.
    virtual ZEB_Object *object() = 0;
    // Backs rows [first, first + kStripRows) (fewer at the picture's end) and returns the
    // picture's pixel 0 as the destination now reports it: row y of those rows is at
    // pixels + y x width. The rows keep what the buffer last held.
    virtual zeb_u32 *place(zeb_u32 first) = 0;
};

// Makes one strip target of a width x height picture; throws std::bad_alloc when it cannot.
using StripTargetMaker = std::function<std::unique_ptr<StripTarget>(zeb_u32 width, zeb_u32 height)>;

// What a stream draws and how it compresses.
struct BandStreamJob {
    ZEB_ScriptFunction function;  // the registered band function: destination, points, first row, rows
    ZEB_Object *points;           // only read, by the workers during run; stays the caller's
    zeb_u32 width;
    zeb_u32 height;
    Settings settings;  // of the pieces; filters must be filter_none
    // Pieces [first_piece, end_piece) of the picture's piece_count(width, height); at least one.
    std::uint32_t first_piece;
    std::uint32_t end_piece;
    // Threads that draw and compress, 1 to the pool's threads.
    zeb_u32 threads;
};

// Strips [first, end) of a picture that pieces [first_piece, end_piece) read: those of the
// pieces' rows and of the first piece's dictionary.
struct StripSpan {
    zeb_u32 first;
    zeb_u32 end;
};
StripSpan strips_of_pieces(zeb_u32 width, zeb_u32 height, std::uint32_t first_piece, std::uint32_t end_piece);

// How a run ended. On a failure the pieces before it may have reached the sink.
struct StreamStatus {
    enum class Cause {
        none,     // every piece of the range reached the sink
        undrawn,  // the plug-in left a pixel of strip `strip` neither white nor black
        piece,    // a piece could not be compressed (`status` says why)
        sink,     // the sink refused a piece (its `status`)
    };
    Cause cause = Cause::none;
    WriteStatus status;
    // For undrawn: the strip's rows, and its first pixel of neither colour (picture
    // coordinates). The strip is the first of the range that was left undrawn.
    Strip strip{0, 0};
    std::optional<UndrawnPixel> pixel;
    bool ok() const { return cause == Cause::none; }
};

// Takes the next piece of the range, on run's thread; a status that is not ok() stops the run
// and is returned as the sink's. The piece is the stream's: the sink copies what it keeps. It
// throws nothing but std::bad_alloc, which stops the run as an encoder failure.
using PieceSink = std::function<WriteStatus(const Piece &piece)>;

class BandStream {
public:
    // Makes job.threads strip targets with make, and the buffers; throws std::bad_alloc (or
    // what make throws). The pool must outlive the stream, and give it no other task during run.
    BandStream(BandPool &pool, const BandStreamJob &job, const StripTargetMaker &make);
    ~BandStream();
    BandStream(const BandStream &) = delete;
    BandStream &operator=(const BandStream &) = delete;

    // Draws the range's strips on the pool's workers and hands the range's pieces to sink in
    // order, each once it is compressed; returns when the last has been handed over, or at the
    // first failure, once every worker has stopped. May be called again (each run draws anew).
    StreamStatus run(const PieceSink &sink);

    const BandStreamJob &job() const { return job_; }
    // Strips that a run draws, and those of the run going on done so far (any thread).
    zeb_u32 strips() const { return span_.end - span_.first; }
    zeb_u32 strips_done() const { return strips_done_.load(std::memory_order_relaxed); }
    // Pieces that may be held at once: drawn into, compressed, or waiting for the sink.
    std::size_t pieces_in_flight() const;
    // A drawing thread's target, for a caller that asks why a strip was refused (placed at
    // that strip, it is the destination the band function was given). Not during run.
    StripTarget &target(zeb_u32 thread) { return *targets_[thread]; }

private:
    struct Slot;
    struct Shared;
    // A strip of the span: its rows, its bytes of the row stream, and the pieces they feed.
    struct Feeds {
        Strip strip;
        std::uint64_t begin, end;
        std::uint32_t low, high;
    };

    Feeds feeds(zeb_u32 index) const;
    void draw_lane(zeb_u32 lane, Shared &shared);
    void deliver(Shared &shared, const PieceSink &sink);

    BandPool &pool_;
    BandStreamJob job_;
    StripSpan span_;
    std::vector<std::unique_ptr<StripTarget>> targets_;
    std::vector<std::vector<unsigned char>> packed_;             // per drawing thread: its strip's row stream
    std::vector<std::unique_ptr<PieceCompressor>> compressors_;  // per drawing thread, made by it
    std::vector<std::unique_ptr<Slot>> slots_;                   // piece first_piece + k is in slot k % size
    std::unique_ptr<unsigned char[]> slot_streams_;              // the slots' row-stream bytes
    std::atomic<zeb_u32> strips_done_{0};
};

}  // namespace vornix::common

#endif
