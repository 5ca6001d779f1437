// vornix-render: loads the vornix plug-in as a host does, draws the contours of the field
// of a point set through its registered functions, and writes the picture as a
// 1-bit PNG of exactly its white and black pixels.
//
// Exit status: 0 done, 1 runtime failure (plug-in, memory, files, the report),
// 2 bad usage or a bad points line. Every failure is reported in one line on
// stderr that begins "vornix-render: ".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/band_pool.h"
#include "common/cli.h"
#include "host/arrays.h"
#include "host/diagnose.h"
#include "host/kit_host.h"
#include "common/message_text.h"
#include "common/render_inputs.h"
#include "common/render_options.h"
#include "common/render_output.h"
#include "common/png_pieces.h"
#include "common/point_sets.h"
#include "common/render_request.h"
#include "common/progress_line.h"
#include "common/render_report.h"
#include "runs.h"
#include "common/streamed_band.h"
#include "common/version_text.h"
#include "contract/script.h"

namespace vornix::tools::render_tool {
namespace {

using vornix::common::help_text;
using vornix::common::kDefaultRepeat;
using vornix::common::kit_strip_targets;
using vornix::common::load_plugin;
using vornix::common::Options;
using vornix::common::Output;
using vornix::common::parse_arguments;
using vornix::common::plugin_path;
using vornix::common::PointSource;
using vornix::common::ProgressLine;
using vornix::common::RuntimeError;
using vornix::common::StreamedRuns;
using vornix::common::UsageError;
using vornix::common::write_report;
using vornix::common::writes_picture;

constexpr char kProgram[] = "vornix-render";

double seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// What the runs took and made, for the report.
struct Finished {
    std::vector<double> times;  // seconds of each run
    double encode_seconds;
    std::uint64_t bytes;  // of PNG
};

// The whole kernel: one call draws the whole picture into a destination of its own, on this
// thread, and its pieces are compressed on the processors once it is drawn.
Finished draw_whole_picture(vornix::host::Host &host, const char *function, vornix::host::FloatArray *points,
                            const vornix::common::RenderRequest &request, const vornix::common::Settings &settings,
                            zeb_u32 runs, ProgressLine &progress, Output *output) {
    auto image = vornix::host::new_pixel_array(host, request.width, request.height, vornix::common::kUndrawn);
    if (!image) throw RuntimeError{"out of memory"};
    vornix::common::PictureCompression compression({image->pixels, request.width, request.height}, settings);
    if (!compression.status().ok()) throw RuntimeError{"cannot encode the picture: " + compression.status().message};
    // The workers compress; more of them than pieces would only wait.
    const zeb_u32 workers = std::max(1u, std::min(request.threads_wanted(), compression.piece_count()));
    // The workers start before the first image's clock and serve every run.
    std::optional<vornix::common::BandPool> pool;
    vornix::common::start_drawing_threads(pool, workers, vornix::common::Placement::bound);
    // The destination is fresh: its pages come in now, on this thread, which draws (pages that
    // the workers brought in drew at half the speed here), not inside the first image's time.
    vornix::common::touch_pages(image->pixels, std::size_t{request.width} * request.height);

    const Drawing drawing{&host, function, image.get(), points};
    Finished finished{draw_runs(drawing, runs, progress), 0, 0};
    const auto encode_start = std::chrono::steady_clock::now();
    compression.compress_rest(*pool);
    // Packing the pieces is the drawn check: it reads every pixel and names the first of neither
    // colour in the words of undrawn_text, before the target is touched, and a pass of its own
    // would read the whole picture again.
    if (const vornix::common::WriteStatus packed = compression.compressed();
        packed.failure == vornix::common::Failure::bad_pixel) {
        const std::string reason = vornix::host::diagnose_render(host, image.get(), points);
        throw RuntimeError{"the plug-in did not draw the image: " + (reason.empty() ? packed.message : reason)};
    }
    finished.bytes = output != nullptr ? output->write(compression) : compressed_size(compression);
    finished.encode_seconds = seconds_between(encode_start, std::chrono::steady_clock::now());
    return finished;
}

// The band kernel: the picture streamed strip by strip on threads workers, never whole.
Finished draw_streamed(vornix::host::Host &host, const vornix::host::Registration &registration,
                       vornix::host::FloatArray *points, zeb_u64 pairs, const vornix::common::RenderRequest &request,
                       const vornix::common::Settings &settings, zeb_u32 runs, ProgressLine &progress, Output *output) {
    const zeb_u32 threads = request.drawing_threads();
    std::optional<vornix::common::BandPool> pool;
    vornix::common::start_drawing_threads(pool, threads, vornix::common::Placement::free);
    const auto pieces = static_cast<std::uint32_t>(vornix::common::piece_count(request.width, request.height));
    const vornix::common::BandStreamJob job{
        registration.function, points, request.width, request.height, settings, 0, pieces, threads};
    vornix::common::BandStream stream(*pool, job, kit_strip_targets(host));
    const StreamedRuns streamed = stream_runs(stream, {&host, points, pairs, settings}, runs, progress, output);
    return {streamed.times, streamed.encode_seconds, streamed.bytes};
}

int run(const Options &options, std::chrono::steady_clock::time_point started) {
    const PointSource source = load_points(options);
    const zeb_u64 pairs = source.values.size() / 2;

    const std::string library = plugin_path(options);
    vornix::host::Host host;
    vornix::host::Plugin plugin(library);
    const vornix::common::RenderRequest &request = options.request;
    const char *function = request.function();
    const vornix::host::Registration *registration = &load_plugin(host, plugin, library, function);

    auto points = vornix::host::new_float_array(host, source.values);
    if (!points) throw RuntimeError{"out of memory"};
    vornix::common::Settings settings;
    settings.level = options.compression_level;
    zeb_u32 runs = 1;
    if (options.bench) runs = options.repeat != 0 ? options.repeat : kDefaultRepeat;

    std::optional<Output> output;
    if (writes_picture(options)) output.emplace(options.output);

    ProgressLine progress;
    const zeb_u32 threads = request.drawing_threads();
    const Finished finished = request.band() ? draw_streamed(host, *registration, points.get(), pairs, request,
                                                             settings, runs, progress, output ? &*output : nullptr)
                                             : draw_whole_picture(host, function, points.get(), request, settings, runs,
                                                                  progress, output ? &*output : nullptr);
    plugin.exit();

    if (options.quiet) return 0;
    // With the picture on standard output, the report goes to standard error.
    FILE *report = output && output->report_to_stderr() ? stderr : stdout;
    write_report(report, {request.width, request.height, pairs, source.name, request.band(), function, threads,
                          options.bench, finished.times, finished.encode_seconds, finished.bytes,
                          seconds_between(started, std::chrono::steady_clock::now()),
                          output ? std::optional(output->shown()) : std::nullopt});
    // A report on standard output is checked as it is closed; one on standard
    // error is checked here, and has nowhere left to say that it failed.
    if (report == stderr && (std::fflush(stderr) != 0 || std::ferror(stderr) != 0)) return vornix::common::kExitRuntime;
    return 0;
}

int main_guarded(int argc, char **argv, std::chrono::steady_clock::time_point started) {
    try {
        const Options options = parse_arguments(argc, argv);
        if (options.help) {
            std::fputs(help_text().c_str(), stdout);
            return 0;
        }
        if (options.version) {
            std::fputs(vornix::common::version_text(kProgram, VORNIX_VERSION).c_str(), stdout);
            return 0;
        }
        return run(options, started);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, vornix::common::escaped(e.message).c_str());
        return vornix::common::kExitUsage;
    } catch (const RuntimeError &e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, vornix::common::escaped(e.message).c_str());
        return vornix::common::kExitRuntime;
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%s: out of memory\n", kProgram);
        return vornix::common::kExitRuntime;
    }
}

}  // namespace
}  // namespace vornix::tools::render_tool

int main(int argc, char **argv) {
    const auto started = std::chrono::steady_clock::now();
    vornix::common::open_standard_output();
    return vornix::common::close_standard_output(vornix::tools::render_tool::kProgram,
                                                 vornix::tools::render_tool::main_guarded(argc, argv, started));
}
