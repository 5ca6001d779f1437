// vornix-render's band kernel: the picture streamed (common/band_stream.h) into strip targets
// of the kit, its pieces joined into the output as they come, once or --repeat times for
// --bench, with the progress line kept meanwhile.
#ifndef VORNIX_COMMON_STREAMED_BAND_H
#define VORNIX_COMMON_STREAMED_BAND_H

#include <cstdint>
#include <optional>
#include <vector>

#include "common/band_stream.h"
#include "common/cli.h"
#include "host/kit_host.h"
#include "host/row_window.h"
#include "common/render_output.h"
#include "common/progress_line.h"

namespace vornix::common {

// The kit's row window of one strip, as a stream's strip target.
class KitStripTarget final : public vornix::common::StripTarget {
public:
    KitStripTarget(vornix::host::Host &host, zeb_u32 width, zeb_u32 height);
    ZEB_Object *object() override { return &window_.array(); }
    zeb_u32 *place(zeb_u32 first) override { return window_.place(first); }

private:
    vornix::host::RowWindow window_;
};

// Starts pool with threads workers placed as placement says; a RuntimeError when one cannot start.
void start_drawing_threads(std::optional<BandPool> &pool, zeb_u32 threads, Placement placement);

// Makes KitStripTargets of host, which must outlive them.
vornix::common::StripTargetMaker kit_strip_targets(vornix::host::Host &host);

// What the runs of a stream took and made.
struct StreamedRuns {
    std::vector<double> times;  // seconds of each run: drawing, compressing, and the first's writing
    double encode_seconds;      // the end of the file and putting it in place, after the runs
    std::uint64_t bytes;        // of PNG
};

// What a stream's failure is reported with.
struct StreamContext {
    vornix::host::Host *host;
    ZEB_Object *points;
    zeb_u64 pairs;  // for the rate on the progress line
    vornix::common::Settings settings;
};

// A run's failure as the user reads it; for a strip the plug-in left undrawn, the kit's
// diagnosis of that strip's call when it has one. Not during the run.
vornix::common::RuntimeError failure_of(vornix::common::BandStream &stream, const vornix::common::StreamStatus &status,
                                        const StreamContext &context, Output *output);

// Runs the stream (of the whole picture) runs times. The first run's pieces go to output,
// when given, else are only counted; every later run must make the same pieces, else a
// vornix::common::RuntimeError, as for any failure (the output is then left unwritten and
// the old file kept).
StreamedRuns stream_runs(vornix::common::BandStream &stream, const StreamContext &context, zeb_u32 runs,
                         ProgressLine &progress, Output *output);

}  // namespace vornix::common

#endif
