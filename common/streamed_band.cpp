/*
 * Renders a picture as a stream of compressed pieces, once or several times, and turns failures
 * into messages for the user. stream_runs drives it: its sink passes the first run's pieces to the
 * output, or to a joiner that only counts bytes, and checks later runs against digests kept from
 * the first. The output is completed only after the last run has passed. failure_of words a failed
 * run, drawing the strip again through the stream's own target when the plug-in left a pixel
 * undrawn.
 */
#include "common/streamed_band.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <system_error>

#include "common/cli.h"
#include "host/diagnose.h"

namespace vornix::common {
namespace {

using vornix::common::Piece;
using vornix::common::RuntimeError;
using vornix::common::WriteStatus;

// What a later run's piece must match: the pieces are a function of the pixels, so the same
// pieces are the same picture (but for a collision of the CRC-32 with the sizes and the Adler-32).
struct PieceDigest {
    std::uint64_t begin;
    std::size_t size;
    std::uint32_t adler;
    std::uint32_t crc;
    bool operator==(const PieceDigest &) const = default;
};

PieceDigest digest(const Piece &piece) {
    // The Adler-32 comes with the piece; only the CRC-32 is computed here. crc32_z takes a size_t
    // length, so a large piece is not cut to zlib's uInt.
    return {piece.begin, piece.bytes.size(), piece.adler,
            static_cast<std::uint32_t>(crc32_z(0, piece.bytes.data(), piece.bytes.size()))};
}

int count_bytes(void *context, const unsigned char *, std::size_t size) {
    *static_cast<std::uint64_t *>(context) += size;
    return 0;
}

}  // namespace

RuntimeError failure_of(vornix::common::BandStream &stream, const vornix::common::StreamStatus &status,
                        const StreamContext &context, Output *output) {
    using Cause = vornix::common::StreamStatus::Cause;
    if (status.cause == Cause::undrawn) {
        // Borrows the stream's first target, so the run must be over; place moves it to the failed
        // strip before the diagnosis draws there.
        vornix::common::StripTarget &target = stream.target(0);
        target.place(status.strip.first);
        const std::string reason = vornix::host::diagnose_render_threaded(
            *context.host, target.object(), context.points, status.strip.first, status.strip.rows);
        return RuntimeError{"the plug-in did not draw the image: " +
                            (reason.empty() ? vornix::common::undrawn_text(*status.pixel) : reason)};
    }
    // Without an output, a sink failure is the counting joiner's and gets the encoder message
    // below.
    if (status.cause == Cause::sink && output != nullptr) return output->refusal(status.status);
    return RuntimeError{"cannot encode the picture: " + status.status.message};
}

// A picture lower than one strip gets a window of its own height.
KitStripTarget::KitStripTarget(vornix::host::Host &host, zeb_u32 width, zeb_u32 height)
    : window_(host, width, height, std::min(height, vornix::common::kStripRows)) {}

void start_drawing_threads(std::optional<BandPool> &pool, zeb_u32 threads, Placement placement) {
    try {
        // If emplace throws, pool is left empty.
        pool.emplace(threads, placement);
    } catch (const std::system_error &e) {
        throw RuntimeError{std::string("cannot start the drawing threads: ") + e.what()};
    }
}

vornix::common::StripTargetMaker kit_strip_targets(vornix::host::Host &host) {
    return [&host](zeb_u32 width, zeb_u32 height) -> std::unique_ptr<vornix::common::StripTarget> {
        return std::make_unique<KitStripTarget>(host, width, height);
    };
}

StreamedRuns stream_runs(vornix::common::BandStream &stream, const StreamContext &context, zeb_u32 runs,
                         ProgressLine &progress, Output *output) {
    const vornix::common::BandStreamJob &job = stream.job();
    StreamedRuns result{{}, 0, 0};
    // Declared before counter, which keeps its address.
    std::uint64_t counted = 0;  // the PNG's bytes, when it goes nowhere
    std::optional<vornix::common::PieceJoiner> counter;
    if (output != nullptr)
        output->begin(job.width, job.height, context.settings);
    else
        counter.emplace(job.width, job.height, count_bytes, &counted, context.settings);
    // Stays empty for a single run, which then skips the digests.
    std::vector<PieceDigest> first_run;
    if (runs > 1) first_run.reserve(job.end_piece - job.first_piece);
    const double per_row = static_cast<double>(job.width) * static_cast<double>(context.pairs);
    for (zeb_u32 r = 0; r < runs; ++r) {
        std::size_t piece = 0;
        bool different = false;
        const vornix::common::PieceSink sink = [&](const Piece &p) -> WriteStatus {
            if (r == 0) {
                if (runs > 1) first_run.push_back(digest(p));
                return output != nullptr ? output->add(p) : counter->add(p);
            }
            // Pieces are compared by position, so each run must deliver them in the same order.
            if (digest(p) == first_run[piece++]) return {};
            different = true;
            return {vornix::common::Failure::encoder, "a different picture", 0};
        };
        const auto start = std::chrono::steady_clock::now();
        vornix::common::StreamStatus status;
        if (!progress.enabled()) {
            status = stream.run(sink);
        } else {
            const zeb_u32 strips = stream.strips();
            Ticker ticker([&](double seconds) {
                // Were a strip 64 rows, a picture of 100 would have two; both done give 128, cut
                // to 100, so the line ends at the full amount.
                const zeb_u32 done = stream.strips_done();
                // Only the last strip can be short; the count is for the progress line alone.
                const double rows = std::min<double>(zeb_u64{done} * vornix::common::kStripRows, job.height);
                progress.show(done, strips, rows * per_row, job.height * per_row, seconds);
            });
            status = stream.run(sink);
            // Stopped before clear, or a late tick could draw the line again.
            ticker.stop();
            progress.clear();
        }
        result.times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Tested before status, which the mismatch also made fail: failure_of would report it as a
        // sink or encoding error. With r counted from 0, the second run is named run 2.
        if (different) throw RuntimeError{"the plug-in drew a different picture in run " + std::to_string(r + 1)};
        if (!status.ok()) throw failure_of(stream, status, context, output);
    }
    const auto encode_start = std::chrono::steady_clock::now();
    if (output != nullptr) {
        result.bytes = output->end();
    } else {
        if (const WriteStatus status = counter->finish(); !status.ok())
            throw RuntimeError{"cannot encode the picture: " + status.message};
        // Read after finish, so that bytes written while finishing are counted too.
        result.bytes = counted;
    }
    result.encode_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - encode_start).count();
    return result;
}

}  // namespace vornix::common
