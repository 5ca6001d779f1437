#include "band_stream.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <span>

#include "call_cells.h"

namespace vornix::common {
namespace {

// Piece slots per drawing thread: one it draws into, one being compressed or waiting for the
// sink, and two more so that the strips of the next pieces can go on while the sink writes.
constexpr std::size_t kSlotsPerThread = 2;
constexpr std::size_t kSpareSlots = 2;
// Room for a piece's compressed bytes: deflate's worst case for kPieceBytes, with margin, so
// that a slot's buffer is made once.
constexpr std::size_t kCompressedRoom = kPieceBytes + kPieceBytes / 64 + 1024;

// A strip's bytes, with the dictionaries they reach into, span fewer than 30 pieces.
static_assert(kStripRows * (1 + kMaxSide / 8) + kDictionaryBytes < 30 * kPieceBytes);

// A slot's room for a piece's row-stream bytes with its dictionary.
constexpr std::size_t kSlotStreamBytes = kPieceBytes + kDictionaryBytes;

constexpr zeb_u32 kNoStrip = std::numeric_limits<zeb_u32>::max();

// Bytes [from, end) of the row stream that piece p reads: its dictionary's, then its own.
struct PieceBytes {
    std::uint64_t from, begin, end;
};
PieceBytes piece_bytes(std::uint64_t piece, std::uint64_t total) {
    const std::uint64_t begin = piece * kPieceBytes;
    return {begin - std::min(begin, kDictionaryBytes), begin, std::min(total, begin + kPieceBytes)};
}

}  // namespace

StripSpan strips_of_pieces(zeb_u32 width, zeb_u32 height, std::uint32_t first_piece, std::uint32_t end_piece) {
    const std::uint64_t stride = row_stream_stride(width);
    const std::uint64_t total = row_stream_size(width, height);
    const std::uint64_t from = piece_bytes(first_piece, total).from;
    const std::uint64_t end = piece_bytes(end_piece - 1, total).end;
    return {static_cast<zeb_u32>(from / stride / kStripRows),
            static_cast<zeb_u32>((end - 1) / stride / kStripRows + 1)};
}

// One piece's bytes while it is made: slot k holds relative piece q when q % slots == k.
struct BandStream::Slot {
    PieceBytes bytes{};
    unsigned char *room = nullptr;       // kSlotStreamBytes of the stream's slot_streams_
    std::span<unsigned char> stream;     // row stream bytes [bytes.from, bytes.end), in room
    std::atomic<std::uint64_t> left{0};  // of those, not yet packed in by a strip
    Piece piece;
    bool ready = false;  // compressed; guarded by Shared::lock
};

// What the drawing threads and the thread of run share during one run.
struct BandStream::Shared {
    std::mutex lock;
    std::condition_variable changed;  // a piece compressed, one handed over, or a failure
    // Guarded by lock: the next strip to take (of the span), the pieces whose bytes are all
    // packed but that are not compressed yet, the pieces handed to the sink, and whether the
    // run stops.
    zeb_u32 next_strip = 0;
    zeb_u32 drawing = 0;  // strips taken whose pieces are not queued yet
    std::vector<std::uint32_t> completed;
    std::uint32_t handed = 0;
    bool stopped = false;
    // The first failure; guarded by lock. For undrawn strips, the lowest one.
    StreamStatus failure;
    zeb_u32 failed_strip = kNoStrip;
    std::uint64_t total = 0;   // bytes of the picture's row stream
    std::uint32_t pieces = 0;  // of the range
};

BandStream::BandStream(BandPool &pool, const BandStreamJob &job, const StripTargetMaker &make)
    : pool_(pool), job_(job), span_(strips_of_pieces(job.width, job.height, job.first_piece, job.end_piece)) {
    const std::size_t strip_stream = kStripRows * row_stream_stride(job.width);
    for (zeb_u32 t = 0; t < job.threads; ++t) {
        targets_.push_back(make(job.width, job.height));
        packed_.emplace_back(strip_stream);
    }
    compressors_.resize(job.threads);
    const std::size_t pieces = job.end_piece - job.first_piece;
    const std::size_t slots = std::min(pieces, kSlotsPerThread * job.threads + kSpareSlots);
    // One block, left unwritten: every byte of a piece is packed in by a strip before it is
    // read, so the slots' pages are first touched by the workers that pack, at once, and go
    // back to the system in one piece.
    slot_streams_.reset(new unsigned char[slots * kSlotStreamBytes]);
    for (std::size_t k = 0; k < slots; ++k) {
        auto slot = std::make_unique<Slot>();
        slot->room = slot_streams_.get() + k * kSlotStreamBytes;
        slot->piece.bytes.reserve(kCompressedRoom);
        slots_.push_back(std::move(slot));
    }
}

BandStream::~BandStream() = default;

std::size_t BandStream::pieces_in_flight() const { return slots_.size(); }

// The pieces of the range, relative to it, whose bytes (their own or their dictionary's) the
// strip at index of the span holds.
BandStream::Feeds BandStream::feeds(zeb_u32 index) const {
    const std::uint64_t stride = row_stream_stride(job_.width);
    const Strip strip = strip_of(0, job_.height, span_.first + index);
    const std::uint64_t begin = strip.first * stride;
    const std::uint64_t end = (std::uint64_t{strip.first} + strip.rows) * stride;
    const std::uint64_t first_piece = std::max<std::uint64_t>(begin / kPieceBytes, job_.first_piece);
    const std::uint64_t last_piece =
        std::min<std::uint64_t>({(end - 1 + kDictionaryBytes) / kPieceBytes, piece_count(job_.width, job_.height) - 1,
                                 std::uint64_t{job_.end_piece} - 1});
    return {strip, begin, end, static_cast<std::uint32_t>(first_piece - job_.first_piece),
            static_cast<std::uint32_t>(last_piece - job_.first_piece)};
}

void BandStream::draw_lane(zeb_u32 lane, Shared &shared) {
    StripTarget &target = *targets_[lane];
    unsigned char *const packed = packed_[lane].data();
    const std::uint32_t slots = static_cast<std::uint32_t>(slots_.size());
    _zebargcell cells[] = {object_cell(target.object()), object_cell(job_.points), integer_cell(0), integer_cell(0)};
    for (;;) {
        // A lane draws the next strip as soon as every piece it feeds has a slot, and else
        // compresses the lowest piece completed: the strips, which are cheap, run ahead, so
        // that the compression, which is not, is shared out to the end. Strips are taken in
        // order and a strip taken is always drawn and looked at, so that the strip named for
        // an undrawn pixel is the range's first whatever the threads.
        std::optional<Feeds> strip;
        std::uint32_t piece = 0;
        {
            std::unique_lock guard(shared.lock);
            for (;;) {
                if (shared.stopped) return;
                if (shared.next_strip < strips()) {
                    const Feeds next = feeds(shared.next_strip);
                    if (next.high < shared.handed + slots) {
                        strip = next;
                        ++shared.next_strip;
                        ++shared.drawing;
                        break;
                    }
                }
                if (!shared.completed.empty()) {
                    const auto lowest = std::min_element(shared.completed.begin(), shared.completed.end());
                    piece = *lowest;
                    shared.completed.erase(lowest);
                    break;
                }
                // Once no strip is left, a lane waits while others draw: theirs may complete pieces.
                if (shared.next_strip == strips() && shared.drawing == 0) return;
                shared.changed.wait(guard);
            }
        }
        if (!strip) {
            Slot &slot = *slots_[piece % slots];
            // A lane's zlib state is made when it first compresses: a small picture's lanes
            // mostly never do.
            std::unique_ptr<PieceCompressor> &compressor = compressors_[lane];
            try {
                if (!compressor) compressor = std::make_unique<PieceCompressor>(job_.settings);
            } catch (const std::bad_alloc &) {
            }
            if (compressor) {
                compressor->compress(slot.stream, slot.bytes.begin, shared.total, slot.bytes.begin - slot.bytes.from,
                                     slot.piece);
            } else {
                slot.piece.bytes.clear();
                slot.piece.status = {Failure::encoder, "out of memory", 0};
            }
            std::lock_guard guard(shared.lock);
            slot.ready = true;
            shared.changed.notify_all();
            continue;
        }
        const Strip rows = strip->strip;
        zeb_u32 *const pixels = target.place(rows.first);
        make_undrawn(pixels, job_.width, rows.first, rows.rows);
        cells[2] = integer_cell(rows.first);
        cells[3] = integer_cell(rows.rows);
        job_.function(cells);
        strips_done_.fetch_add(1, std::memory_order_relaxed);
        if (!pack_rows({pixels, job_.width, job_.height}, rows.first, rows.first + rows.rows, packed)) {
            const auto undrawn = first_undrawn(pixels, job_.width, rows.first, rows.first + rows.rows);
            std::lock_guard guard(shared.lock);
            if (undrawn && rows.first / kStripRows < shared.failed_strip) {
                shared.failed_strip = rows.first / kStripRows;
                shared.failure.cause = StreamStatus::Cause::undrawn;
                shared.failure.status = {Failure::bad_pixel, undrawn_text(*undrawn), 0};
                shared.failure.strip = rows;
                shared.failure.pixel = undrawn;
            }
            shared.stopped = true;
            --shared.drawing;
            shared.changed.notify_all();
            continue;  // a lane that took a strip below this one still draws and looks at it
        }
        std::array<std::uint32_t, 30> done_pieces{};  // fewer than 30: see the static_assert
        std::size_t done = 0;
        for (std::uint32_t q = strip->low; q <= strip->high; ++q) {
            Slot &slot = *slots_[q % slots];
            const std::uint64_t from = std::max(strip->begin, slot.bytes.from);
            const std::uint64_t to = std::min(strip->end, slot.bytes.end);
            if (from >= to) continue;
            std::memcpy(slot.stream.data() + (from - slot.bytes.from), packed + (from - strip->begin), to - from);
            // The strip that packs a piece's last bytes queues it; acq_rel hands the others' to
            // the lane that compresses it, through the lock.
            if (slot.left.fetch_sub(to - from, std::memory_order_acq_rel) == to - from) done_pieces[done++] = q;
        }
        std::lock_guard guard(shared.lock);
        shared.completed.insert(shared.completed.end(), done_pieces.begin(), done_pieces.begin() + done);
        --shared.drawing;
        shared.changed.notify_all();
    }
}

void BandStream::deliver(Shared &shared, const PieceSink &sink) {
    const std::uint32_t slots = static_cast<std::uint32_t>(slots_.size());
    for (std::uint32_t q = 0; q < shared.pieces; ++q) {
        Slot &slot = *slots_[q % slots];
        {
            std::unique_lock guard(shared.lock);
            shared.changed.wait(guard, [&] { return slot.ready || shared.stopped; });
            if (!slot.ready) return;
        }
        StreamStatus failure;
        if (!slot.piece.status.ok()) {
            failure.cause = StreamStatus::Cause::piece;
            failure.status = slot.piece.status;
        } else {
            WriteStatus status;
            try {
                status = sink(slot.piece);
            } catch (const std::bad_alloc &) {  // the workers must be stopped, not left behind
                status = {Failure::encoder, "out of memory", 0};
            }
            if (!status.ok()) {
                failure.cause = StreamStatus::Cause::sink;
                failure.status = std::move(status);
            }
        }
        if (!failure.ok()) {
            std::lock_guard guard(shared.lock);
            if (shared.failure.ok()) shared.failure = std::move(failure);
            shared.stopped = true;
            shared.changed.notify_all();
            return;
        }
        // The slot takes the piece `slots` further on; no strip writes into it until handed
        // counts this one, under the lock.
        if (q + slots < shared.pieces) {
            slot.bytes = piece_bytes(job_.first_piece + q + slots, shared.total);
            slot.stream = {slot.room, slot.bytes.end - slot.bytes.from};
            slot.left.store(slot.bytes.end - slot.bytes.from, std::memory_order_relaxed);
        }
        std::lock_guard guard(shared.lock);
        slot.ready = false;
        shared.handed = q + 1;
        shared.changed.notify_all();
    }
}

StreamStatus BandStream::run(const PieceSink &sink) {
    Shared shared;
    shared.total = row_stream_size(job_.width, job_.height);
    shared.pieces = job_.end_piece - job_.first_piece;
    shared.completed.reserve(slots_.size());  // the pieces in flight, at most
    for (std::uint32_t k = 0; k < slots_.size(); ++k) {
        Slot &slot = *slots_[k];
        slot.bytes = piece_bytes(job_.first_piece + k, shared.total);
        slot.stream = {slot.room, slot.bytes.end - slot.bytes.from};
        slot.left.store(slot.bytes.end - slot.bytes.from, std::memory_order_relaxed);
        slot.ready = false;
    }
    strips_done_.store(0, std::memory_order_relaxed);
    pool_.each_while(
        job_.threads, [&](std::uint32_t lane) { draw_lane(lane, shared); }, [&] { deliver(shared, sink); });
    return shared.failure;
}

}  // namespace vornix::common
