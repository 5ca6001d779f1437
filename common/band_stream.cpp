#include "band_stream.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>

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
    std::vector<unsigned char> stream;   // row stream bytes [bytes.from, bytes.end)
    std::atomic<std::uint64_t> left{0};  // of those, not yet packed in by a strip
    Piece piece;
    bool ready = false;  // compressed; guarded by Shared::lock
};

// What the drawing threads and the thread of run share during one run.
struct BandStream::Shared {
    std::mutex lock;
    std::condition_variable changed;  // a piece compressed, one handed over, or a failure
    std::atomic<zeb_u32> next_strip{0};
    std::atomic<bool> stopped{false};
    std::uint32_t handed = 0;  // pieces handed to the sink; guarded by lock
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
    const std::size_t pieces = job.end_piece - job.first_piece;
    const std::size_t slots = std::min(pieces, kSlotsPerThread * job.threads + kSpareSlots);
    for (std::size_t k = 0; k < slots; ++k) {
        auto slot = std::make_unique<Slot>();
        slot->stream.reserve(kPieceBytes + kDictionaryBytes);
        slot->piece.bytes.reserve(kCompressedRoom);
        slots_.push_back(std::move(slot));
    }
}

BandStream::~BandStream() = default;

std::size_t BandStream::pieces_in_flight() const { return slots_.size(); }

void BandStream::draw_lane(zeb_u32 lane, Shared &shared) {
    StripTarget &target = *targets_[lane];
    unsigned char *const packed = packed_[lane].data();
    const std::uint64_t stride = row_stream_stride(job_.width);
    const std::uint64_t count = piece_count(job_.width, job_.height);
    const std::uint32_t slots = static_cast<std::uint32_t>(slots_.size());
    _zebargcell cells[] = {object_cell(target.object()), object_cell(job_.points), integer_cell(0), integer_cell(0)};
    for (;;) {
        if (shared.stopped.load(std::memory_order_relaxed)) return;
        const zeb_u32 index = shared.next_strip.fetch_add(1, std::memory_order_relaxed);
        if (index >= strips()) return;
        const Strip strip = strip_of(0, job_.height, span_.first + index);
        const std::uint64_t strip_begin = strip.first * stride;
        const std::uint64_t strip_end = (std::uint64_t{strip.first} + strip.rows) * stride;
        // The pieces of the range whose bytes the strip holds, relative to the range.
        const std::uint64_t first_piece = std::max<std::uint64_t>(strip_begin / kPieceBytes, job_.first_piece);
        const std::uint64_t last_piece = std::min<std::uint64_t>(
            {(strip_end - 1 + kDictionaryBytes) / kPieceBytes, count - 1, std::uint64_t{job_.end_piece} - 1});
        const auto low = static_cast<std::uint32_t>(first_piece - job_.first_piece);
        const auto high = static_cast<std::uint32_t>(last_piece - job_.first_piece);
        {
            // Drawn only once every piece it feeds has a slot. A strip below a failed one is
            // still drawn, so that the failure named is the range's first whatever the threads;
            // the strips below it have their slots, as the failed one had.
            std::unique_lock guard(shared.lock);
            const auto go_on = [&] {
                return !shared.stopped.load(std::memory_order_relaxed) ||
                       (shared.failure.cause == StreamStatus::Cause::undrawn &&
                        span_.first + index < shared.failed_strip);
            };
            shared.changed.wait(guard, [&] { return high < shared.handed + slots || !go_on(); });
            if (!go_on()) return;
        }
        zeb_u32 *const pixels = target.place(strip.first);
        make_undrawn(pixels, job_.width, strip.first, strip.rows);
        cells[2] = integer_cell(strip.first);
        cells[3] = integer_cell(strip.rows);
        job_.function(cells);
        strips_done_.fetch_add(1, std::memory_order_relaxed);
        if (!pack_rows({pixels, job_.width, job_.height}, strip.first, strip.first + strip.rows, packed)) {
            const auto undrawn = first_undrawn(pixels, job_.width, strip.first, strip.first + strip.rows);
            std::lock_guard guard(shared.lock);
            if (undrawn && strip.first / kStripRows < shared.failed_strip) {
                shared.failed_strip = strip.first / kStripRows;
                shared.failure.cause = StreamStatus::Cause::undrawn;
                shared.failure.status = {Failure::bad_pixel, undrawn_text(*undrawn), 0};
                shared.failure.strip = strip;
                shared.failure.pixel = undrawn;
            }
            shared.stopped.store(true, std::memory_order_relaxed);
            shared.changed.notify_all();
            return;
        }
        for (std::uint32_t q = low; q <= high; ++q) {
            Slot &slot = *slots_[q % slots];
            const std::uint64_t from = std::max(strip_begin, slot.bytes.from);
            const std::uint64_t to = std::min(strip_end, slot.bytes.end);
            if (from >= to) continue;
            std::memcpy(slot.stream.data() + (from - slot.bytes.from), packed + (from - strip_begin), to - from);
            // The strip that packs a piece's last bytes compresses it; acq_rel hands it the others'.
            if (slot.left.fetch_sub(to - from, std::memory_order_acq_rel) != to - from) continue;
            compress_packed(slot.stream, slot.bytes.begin, shared.total, slot.bytes.begin - slot.bytes.from,
                            job_.settings, slot.piece, false);
            std::lock_guard guard(shared.lock);
            slot.ready = true;
            shared.changed.notify_all();
        }
    }
}

void BandStream::deliver(Shared &shared, const PieceSink &sink) {
    const std::uint32_t slots = static_cast<std::uint32_t>(slots_.size());
    for (std::uint32_t q = 0; q < shared.pieces; ++q) {
        Slot &slot = *slots_[q % slots];
        {
            std::unique_lock guard(shared.lock);
            shared.changed.wait(guard, [&] { return slot.ready || shared.stopped.load(std::memory_order_relaxed); });
            if (!slot.ready) return;
        }
        StreamStatus failure;
        if (!slot.piece.status.ok()) {
            failure.cause = StreamStatus::Cause::piece;
            failure.status = slot.piece.status;
        } else if (WriteStatus status = sink(slot.piece); !status.ok()) {
            failure.cause = StreamStatus::Cause::sink;
            failure.status = std::move(status);
        }
        if (!failure.ok()) {
            std::lock_guard guard(shared.lock);
            if (shared.failure.ok()) shared.failure = std::move(failure);
            shared.stopped.store(true, std::memory_order_relaxed);
            shared.changed.notify_all();
            return;
        }
        // The slot takes the piece `slots` further on; no strip writes into it until handed
        // counts this one, under the lock.
        if (q + slots < shared.pieces) {
            slot.bytes = piece_bytes(job_.first_piece + q + slots, shared.total);
            slot.stream.resize(slot.bytes.end - slot.bytes.from);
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
    for (std::uint32_t k = 0; k < slots_.size(); ++k) {
        Slot &slot = *slots_[k];
        slot.bytes = piece_bytes(job_.first_piece + k, shared.total);
        slot.stream.resize(slot.bytes.end - slot.bytes.from);
        slot.left.store(slot.bytes.end - slot.bytes.from, std::memory_order_relaxed);
        slot.ready = false;
    }
    strips_done_.store(0, std::memory_order_relaxed);
    pool_.each_while(
        job_.threads, [&](std::uint32_t lane) { draw_lane(lane, shared); }, [&] { deliver(shared, sink); });
    return shared.failure;
}

}  // namespace vornix::common
