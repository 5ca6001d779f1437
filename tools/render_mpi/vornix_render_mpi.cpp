// vornix-render-mpi: vornix-render's band kernel on the ranks of an MPI job. Every rank loads
// the plug-in and makes a contiguous share of the picture's pieces (ranks.h); rank 0 reads the
// points and sends them to the others, receives the pieces in order and writes the file, which
// is then the one vornix-render --kernel band writes with the same options.
//
// Exit status as vornix-render's: 0 done, 1 a runtime failure on any rank (a signal too),
// 2 bad usage or a bad points line. Rank 0 alone reports a failure, in one line on stderr that
// begins "vornix-render-mpi: ", and names the rank it happened on.
//
// Threads: only each rank's main thread calls MPI. The stream's thread draws (on the band pool's
// workers) and hands the pieces over through a PieceQueue.
#include <fcntl.h>
#include <mpi.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/band_pool.h"
#include "common/band_stream.h"
#include "common/cli.h"
#include "common/ending_signals.h"
#include "common/message_text.h"
#include "common/png_pieces.h"
#include "common/render_request.h"
#include "common/version_text.h"
#include "contract/script.h"
#include "host/arrays.h"
#include "host/kit_host.h"
#include "ranks.h"
#include "common/render_inputs.h"
#include "common/render_options.h"
#include "common/render_output.h"
#include "common/progress_line.h"
#include "common/render_report.h"
#include "common/streamed_band.h"

namespace vornix::tools::render_mpi {
namespace {

using common::Options;
using vornix::common::Piece;
using vornix::common::RuntimeError;
using vornix::common::UsageError;
using vornix::common::WriteStatus;

constexpr char kProgram[] = "vornix-render-mpi";
// Compressed bytes of the pieces a rank holds for rank 0 beyond the stream's own (queued, or
// being sent), but always one piece: rank 0 joins the shares one rank after the other, so a
// later rank runs ahead of it by this much at most. A piece is at most about kPieceBytes, so
// even pieces that do not compress leave room for 512 of them; most pictures' shares fit whole.
constexpr std::size_t kBytesHeld = std::size_t{64} << 20;
// How long the main thread waits, for a piece or a message, before it looks at MPI (for a
// failure, to move its sends on) and for a signal again.
constexpr std::chrono::microseconds kLookAgain{200};

// The first ending signal this rank received; the main thread acts on it.
volatile sig_atomic_t g_signal = 0;

extern "C" void note_signal(int signal) {
    if (g_signal == 0) g_signal = signal;
}

void install_signal_notes() { vornix::common::handle_ending_signals(note_signal, SA_RESTART); }

// Once a rank has nothing left to say, the signal with which MPI ends the job ends it at once.
void die_of_ending_signals() { vornix::common::handle_ending_signals(SIG_DFL, 0); }

std::string signal_cause(int signal) {
    const char *name = sigabbrev_np(signal);
    return std::string("stopped by ") + (name != nullptr ? std::string("SIG") + name : std::to_string(signal));
}

// A section of vornix-render's --help, from the line heading to the one before until.
std::string tool_help_section(const std::string &heading, const std::string &until) {
    const std::string &text = common::help_text();
    const std::size_t from = text.find("\n" + heading + "\n");
    const std::size_t to = text.find("\n" + until + "\n", from);
    return text.substr(from + 1, to - from);
}

const std::string &help_text() {
    static const std::string text =
        "Usage: mpirun [MPIRUN OPTION]... vornix-render-mpi [OPTION]...\n"
        "Draw the contours of the field that a set of points induces over the unit\n"
        "square with the band kernel, shared among the ranks of an MPI job, and write\n"
        "them as a PNG: the file that vornix-render --kernel=band writes with the same\n"
        "options, byte for byte.\n"
        "\n"
        "Rank 0 reads the points (or makes the random ones), finds the plug-in and\n"
        "opens the output; every rank loads the plug-in from that path and draws a\n"
        "contiguous share of the picture's strips on --threads threads of its own.\n"
        "Rank 0 receives the compressed pieces in order, a bounded number at a time,\n"
        "and writes them as vornix-render does. The progress line and the report come\n"
        "from rank 0; the report adds the number of ranks, and its threads are each\n"
        "rank's.\n"
        "\n"
        "The options are vornix-render's, but --kernel takes only band, which is the\n"
        "default here (whole is one call of \"" ZEB_FUNCTION_RENDER
        "\", which cannot be\n"
        "shared), --threads counts the threads of each rank (default: the processors\n"
        "that rank may run on), the picture goes to a file (not -o -), and --bench and\n"
        "--repeat are vornix-render's alone.\n"
        "\n" +
        tool_help_section("Options:", "The points file:") + tool_help_section("The points file:", "Progress:") +
        "Exit status:\n"
        "  0  the picture was written.\n"
        "  1  a runtime failure on any rank, or a signal (SIGINT and SIGTERM to mpirun\n"
        "     reach every rank): every rank stops, and the old file is kept.\n"
        "  2  bad usage, or a bad points line (reported as FILE:LINE: reason).\n"
        "  Rank 0 reports every failure in one line on standard error, beginning with\n"
        "  \"vornix-render-mpi: \" and naming the rank and its host after it:\n"
        "  \"rank 2 (node7): reason\". mpirun -q keeps mpirun's own notices out.\n"
        "\n"
        "Examples:\n"
        "  Draw 512 random points into a 16384x16384 field.png on 4 ranks of 2 threads:\n"
        "    mpirun -n 4 vornix-render-mpi --size=16384x16384 --random=512 --threads=2 \\\n"
        "      -o field.png\n";
    return text;
}

// Pieces handed from the stream's thread (the sink) to the main thread, which sends or joins
// them. A piece is held from push until the main thread releases it; push waits while the
// pieces held would pass kBytesHeld with it.
class PieceQueue {
public:
    // On the stream's thread: false once closed.
    bool push(const Piece &piece) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return closed_ || held_ == 0 || held_ + piece.bytes.size() <= kBytesHeld; });
        if (closed_) return false;
        pieces_.push_back(piece);
        held_ += piece.bytes.size();
        changed_.notify_all();
        return true;
    }
    // On the main thread: the next piece, or nothing after waiting up to wait.
    std::optional<Piece> pop(std::chrono::microseconds wait) {
        std::unique_lock guard(lock_);
        if (!changed_.wait_for(guard, wait, [&] { return !pieces_.empty(); })) return std::nullopt;
        Piece piece = std::move(pieces_.front());
        pieces_.pop_front();
        return piece;
    }
    // A popped piece of bytes compressed bytes is sent or joined: no longer held.
    void release(std::size_t bytes) {
        std::lock_guard guard(lock_);
        held_ -= bytes;
        changed_.notify_all();
    }
    void close() {
        std::lock_guard guard(lock_);
        closed_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Piece> pieces_;  // guarded by lock_, as the rest
    std::size_t held_ = 0;      // compressed bytes
    bool closed_ = false;
};

// This rank's part of the run: its share drawn on a thread of its own, whose pieces come out
// of the queue in order.
class RankDrawing {
public:
    RankDrawing(vornix::host::Host &host, const vornix::host::Registration &registration, ZEB_Object *points,
                zeb_u64 pairs, const Options &options, Share share, zeb_u32 threads)
        : share_(share), context_{&host, points, pairs, {}} {
        context_.settings.level = options.compression_level;
        if (share.empty()) return;
        const vornix::common::RenderRequest &request = options.request;
        vornix::common::BandStreamJob job{};
        job.function = registration.function;
        job.points = points;
        job.width = request.width;
        job.height = request.height;
        job.settings = context_.settings;
        job.first_piece = share.first;
        job.end_piece = share.end;
        const vornix::common::StripSpan span =
            vornix::common::strips_of_pieces(request.width, request.height, share.first, share.end);
        job.threads = std::max<zeb_u32>(1, std::min(threads, span.end - span.first));
        // Free, as vornix-render's band threads are: the pieces go out in order, and a thread
        // bound to a busy processor would hold the rest back.
        vornix::common::start_drawing_threads(pool_, job.threads, vornix::common::Placement::free);
        stream_.emplace(*pool_, job, common::kit_strip_targets(host));
    }

    // Starts drawing.
    void start() {
        if (share_.empty()) return;
        thread_ = std::thread([this] {
            status_ = stream_->run([this](const Piece &piece) {
                if (queue_.push(piece)) return WriteStatus{};
                return WriteStatus{vornix::common::Failure::sink, "stopped", 0};
            });
            finished_.store(true, std::memory_order_release);
        });
    }

    // The next piece of the share, or nothing for now. A failed stream throws RuntimeError.
    std::optional<Piece> next() {
        const bool finished = finished_.load(std::memory_order_acquire);
        std::optional<Piece> piece = queue_.pop(finished ? std::chrono::microseconds{0} : kLookAgain);
        if (!piece && finished && !status_.ok()) throw common::failure_of(*stream_, status_, context_, nullptr);
        return piece;
    }
    void release(std::size_t bytes) { queue_.release(bytes); }

    // After the last piece: the stream's thread is done.
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    // The rank stops with the stream's thread perhaps inside the plug-in: the process ends
    // without waiting for it.
    void abandon() {
        queue_.close();
        if (thread_.joinable()) thread_.detach();
    }

    Share share() const { return share_; }

private:
    Share share_;
    common::StreamContext context_;
    std::optional<vornix::common::BandPool> pool_;
    std::optional<vornix::common::BandStream> stream_;
    PieceQueue queue_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    vornix::common::StreamStatus status_;  // written by the stream's thread before finished_
};

// The line of a failure on rank.
std::string rank_line(int rank, const std::string &cause) {
    return "rank " + std::to_string(rank) + " (" + processor_name() + "): " + cause;
}

// Rank 0, on a failure while the ranks draw: removes the temporary file, says why and ends
// every rank. The stream's thread may be inside the plug-in, so nothing is unwound.
[[noreturn]] void stop_all(std::optional<common::Output> &output, RankDrawing &drawing, const std::string &line) {
    drawing.abandon();
    output.reset();
    std::fprintf(stderr, "%s: %s\n", kProgram, vornix::common::escaped(line).c_str());
    std::fflush(stderr);
    MPI_Abort(MPI_COMM_WORLD, vornix::common::kExitRuntime);
    std::_Exit(vornix::common::kExitRuntime);
}

// Another rank, on a failure while the ranks draw: tells rank 0, which ends the job.
[[noreturn]] void report_to_rank_0(RankDrawing &drawing, int rank, const std::string &cause) {
    drawing.abandon();
    const std::string line = rank_line(rank, cause);
    MPI_Send(line.data(), static_cast<int>(line.size()), MPI_CHAR, 0, kFailureTag, MPI_COMM_WORLD);
    die_of_ending_signals();
    for (;;) {
        const timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
}

// Rank 0's failure line of any rank that sent one, else empty.
std::optional<std::string> failure_from_a_rank() {
    int found = 0;
    MPI_Status status;
    MPI_Iprobe(MPI_ANY_SOURCE, kFailureTag, MPI_COMM_WORLD, &found, &status);
    if (found == 0) return std::nullopt;
    const std::vector<unsigned char> text = receive(status, kFailureTag);
    return std::string(text.begin(), text.end());
}

// Between two looks at MPI with nothing else to do. (MPI's own blocking calls spin, which
// costs the processors that other ranks on a crowded machine draw on.)
void look_again() {
    const timespec pause{0, static_cast<long>(std::chrono::nanoseconds(kLookAgain).count())};
    nanosleep(&pause, nullptr);
}

// A rank but 0: sends its pieces to rank 0 in order, kBytesHeld of them in flight at most.
void send_share(RankDrawing &drawing, int rank) {
    struct Sending {
        MPI_Request request;
        std::vector<unsigned char> message;
        std::size_t bytes;  // the piece's, as the queue holds them
    };
    std::deque<Sending> sending;
    std::uint32_t left = drawing.share().end - drawing.share().first;
    try {
        while (left > 0 || !sending.empty()) {
            if (g_signal != 0) report_to_rank_0(drawing, rank, signal_cause(g_signal));
            // Sends complete in order; each frees its piece's place in the queue.
            while (!sending.empty()) {
                int done = 0;
                MPI_Test(&sending.front().request, &done, MPI_STATUS_IGNORE);
                if (done == 0) break;
                drawing.release(sending.front().bytes);
                sending.pop_front();
            }
            if (left == 0) {
                look_again();
                continue;
            }
            std::optional<Piece> piece = drawing.next();
            if (!piece) continue;
            sending.push_back({MPI_REQUEST_NULL, pack(*piece), piece->bytes.size()});
            Sending &s = sending.back();
            // Synchronous: a send completes only once rank 0 takes the piece, so that a small piece
            // is held here, and counted, rather than in rank 0's queue of messages not yet asked for.
            MPI_Issend(s.message.data(), static_cast<int>(s.message.size()), MPI_BYTE, 0, kPieceTag, MPI_COMM_WORLD,
                       &s.request);
            --left;
        }
    } catch (const RuntimeError &e) {
        report_to_rank_0(drawing, rank, e.message);
    } catch (const std::bad_alloc &) {
        report_to_rank_0(drawing, rank, "out of memory");
    }
    drawing.join();
}

// Joined rows, for the progress line, which its ticker's thread reads.
struct Joined {
    std::atomic<std::uint64_t> bytes{0};  // of the row stream
};

// What rank 0 wrote: the PNG's bytes, and the seconds its end took after the last piece.
struct Written {
    std::uint64_t bytes;
    double end_seconds;
};

// Rank 0: joins every rank's share, its own first, into the output.
Written join_shares(RankDrawing &drawing, std::optional<common::Output> &output, const Options &options, int ranks,
                    Joined &joined) {
    const vornix::common::RenderRequest &request = options.request;
    const std::uint32_t pieces = static_cast<std::uint32_t>(vornix::common::piece_count(request.width, request.height));
    vornix::common::Settings settings;
    settings.level = options.compression_level;
    try {
        output->begin(request.width, request.height, settings);
        auto add = [&](const Piece &piece) {
            if (const WriteStatus status = output->add(piece); !status.ok()) throw output->refusal(status);
            joined.bytes.store(piece.end, std::memory_order_relaxed);
        };
        for (int r = 0; r < ranks; ++r) {
            const Share share = share_of(pieces, static_cast<std::uint32_t>(ranks), static_cast<std::uint32_t>(r));
            for (std::uint32_t p = share.first; p < share.end;) {
                if (g_signal != 0) stop_all(output, drawing, rank_line(0, signal_cause(g_signal)));
                if (std::optional<std::string> line = failure_from_a_rank()) stop_all(output, drawing, *line);
                if (r == 0) {
                    std::optional<Piece> piece = drawing.next();
                    if (!piece) continue;
                    add(*piece);
                    drawing.release(piece->bytes.size());
                } else {
                    int found = 0;
                    MPI_Status status;
                    MPI_Iprobe(r, kPieceTag, MPI_COMM_WORLD, &found, &status);
                    if (found == 0) {
                        look_again();
                        continue;
                    }
                    add(unpack(receive(status, kPieceTag)));
                }
                ++p;
            }
            if (r == 0) drawing.join();
        }
        const auto last_piece = std::chrono::steady_clock::now();
        const std::uint64_t bytes = output->end();
        return {bytes, std::chrono::duration<double>(std::chrono::steady_clock::now() - last_piece).count()};
    } catch (const RuntimeError &e) {
        stop_all(output, drawing, rank_line(0, e.message));
    } catch (const std::bad_alloc &) {
        stop_all(output, drawing, rank_line(0, "out of memory"));
    }
}

double seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The plug-in file this rank opened, which its Plugin loads: what it loads is the file whose
// identity it compared with rank 0's, whatever the path names by then.
class PluginFile {
public:
    explicit PluginFile(const std::string &path) : file_(path) {
        if (!file_.opened()) throw RuntimeError{"cannot load the plug-in: " + file_.error()};
        const struct stat &st = file_.status();
        identity_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u +
                         static_cast<std::uint64_t>(st.st_mtim.tv_nsec),
                     0};
        identity_.crc = contents_crc();
    }

    const FileIdentity &identity() const { return identity_; }
    const vornix::host::PluginFile &file() const { return file_; }

private:
    std::uint64_t contents_crc() const {
        std::vector<unsigned char> block(std::size_t{1} << 20);
        uLong crc = crc32(0, nullptr, 0);
        for (off_t at = 0;;) {
            const ssize_t got = pread(file_.descriptor(), block.data(), block.size(), at);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw RuntimeError{"cannot load the plug-in: " + file_.path() + ": " + std::strerror(errno)};
            if (got == 0) return crc;
            crc = crc32(crc, block.data(), static_cast<uInt>(got));
            at += got;
        }
    }

    vornix::host::PluginFile file_;
    FileIdentity identity_;
};

// Rank 0's part of the setup: the points, the plug-in's path and file, and the output.
struct Inputs {
    common::PointSource points;
    std::string library;
    std::optional<PluginFile> plugin;
    std::optional<common::Output> output;
};

// started: when the program started; mpi_started: when MPI had.
int run(const Options &options, int rank, int ranks, std::chrono::steady_clock::time_point started,
        std::chrono::steady_clock::time_point mpi_started) {
    const vornix::common::RenderRequest &request = options.request;
    Inputs inputs;
    Setup setup;
    if (rank == 0) {
        try {
            inputs.library = common::plugin_path(options);
            inputs.plugin.emplace(inputs.library);
            inputs.points = common::load_points(options);
            if (options.output == common::kStandardStream)
                throw UsageError{"the picture goes to a file: mpirun passes standard output on as text"};
            inputs.output.emplace(options.output, false);
            setup.points = inputs.points.values;
            setup.library = inputs.library;
            setup.plugin = inputs.plugin->identity();
            setup.host = processor_name();
        } catch (const UsageError &e) {
            std::fprintf(stderr, "%s: %s\n", kProgram, vornix::common::escaped(rank_line(0, e.message)).c_str());
            setup.status = vornix::common::kExitUsage;
        } catch (const RuntimeError &e) {
            std::fprintf(stderr, "%s: %s\n", kProgram, vornix::common::escaped(rank_line(0, e.message)).c_str());
            setup.status = vornix::common::kExitRuntime;
        }
    }
    broadcast_setup(setup, rank);
    if (setup.status != 0) return setup.status;
    const zeb_u64 pairs = setup.points.size() / 2;

    // Every rank loads the plug-in file that rank 0 opened, found at the path rank 0 resolved (a
    // file swapped in at that path since fails the run), and makes what it draws with.
    const std::uint32_t pieces = static_cast<std::uint32_t>(vornix::common::piece_count(request.width, request.height));
    const Share share = share_of(pieces, static_cast<std::uint32_t>(ranks), static_cast<std::uint32_t>(rank));
    const zeb_u32 threads = request.threads_wanted();
    vornix::host::Host host;
    std::optional<PluginFile> file;
    std::optional<vornix::host::Plugin> plugin;
    vornix::host::Owned<vornix::host::FloatArray> points;
    std::optional<RankDrawing> drawing;
    std::string cause;
    try {
        const PluginFile *opened = rank == 0 ? &*inputs.plugin : &file.emplace(setup.library);
        if (rank != 0) {
            if (!opened->identity().same_file(setup.plugin, processor_name() == setup.host))
                throw RuntimeError{"cannot load the plug-in: " + setup.library +
                                   " is no longer the file rank 0 opened"};
        }
        plugin.emplace(opened->file());
        if (!plugin->loaded()) throw RuntimeError{"cannot load the plug-in: " + plugin->error()};
        const vornix::host::Registration &registration =
            common::load_plugin(host, *plugin, setup.library, ZEB_FUNCTION_RENDER_THREADED);
        points = vornix::host::new_float_array(host, setup.points);
        if (!points) throw RuntimeError{"out of memory"};
        drawing.emplace(host, registration, points.get(), pairs, options, share, threads);
        if (g_signal != 0) throw RuntimeError{signal_cause(g_signal)};
    } catch (const RuntimeError &e) {
        cause = rank_line(rank, e.message);
    } catch (const std::bad_alloc &) {
        cause = rank_line(rank, "out of memory");
    }
    const Verdict verdict = agree(cause.empty(), cause, rank, ranks);
    if (!verdict.ok) {
        if (rank == 0) std::fprintf(stderr, "%s: %s\n", kProgram, vornix::common::escaped(verdict.cause).c_str());
        return vornix::common::kExitRuntime;
    }

    const auto draw_start = std::chrono::steady_clock::now();
    drawing->start();
    if (rank != 0) {
        send_share(*drawing, rank);
        plugin->exit();
        return 0;
    }

    Joined joined;
    common::ProgressLine progress;
    std::optional<common::Ticker> ticker;
    if (progress.enabled()) {
        const std::uint64_t stride = vornix::common::row_stream_stride(request.width);
        const zeb_u32 strips = vornix::common::strip_count(request.height);
        const double per_row = static_cast<double>(request.width) * static_cast<double>(pairs);
        ticker.emplace([&, stride, strips, per_row](double seconds) {
            const double rows = static_cast<double>(joined.bytes.load(std::memory_order_relaxed) / stride);
            const zeb_u32 strips_done = static_cast<zeb_u32>(rows / vornix::common::kStripRows);
            progress.show(strips_done, strips, rows * per_row, request.height * per_row, seconds);
        });
    }
    const Written written = join_shares(*drawing, inputs.output, options, ranks, joined);
    const auto draw_end = std::chrono::steady_clock::now();
    if (ticker) {
        ticker->stop();
        progress.clear();
    }
    plugin->exit();
    if (options.quiet) return 0;
    common::Report report{request.width,
                          request.height,
                          pairs,
                          inputs.points.name,
                          true,
                          ZEB_FUNCTION_RENDER_THREADED,
                          threads,
                          false,
                          {seconds_between(draw_start, draw_end) - written.end_seconds},
                          written.end_seconds,
                          written.bytes,
                          seconds_between(started, std::chrono::steady_clock::now()),
                          inputs.output->shown(),
                          common::Report::Ranks{static_cast<zeb_u32>(ranks), seconds_between(started, mpi_started)}};
    write_report(stdout, report);
    return 0;
}

int main_guarded(int argc, char **argv, int rank, int ranks, std::chrono::steady_clock::time_point started,
                 std::chrono::steady_clock::time_point mpi_started) {
    try {
        const Options options = common::parse_arguments(argc, argv, vornix::common::Kernel::band);
        if (options.help || options.version) {
            if (rank == 0)
                std::fputs(
                    options.help ? help_text().c_str() : vornix::common::version_text(kProgram, VORNIX_VERSION).c_str(),
                    stdout);
            return 0;
        }
        if (!options.request.band())
            throw UsageError{
                "--kernel whole cannot be shared among ranks: it draws the picture in one call of "
                "\"" ZEB_FUNCTION_RENDER "\" (use vornix-render)"};
        if (options.bench) throw UsageError{"--bench is vornix-render's (the report's wall line times a run here)"};
        return run(options, rank, ranks, started, mpi_started);
    } catch (const UsageError &e) {
        // Every rank reads the same command line; rank 0 says what is wrong with it.
        if (rank == 0) std::fprintf(stderr, "%s: %s\n", kProgram, vornix::common::escaped(e.message).c_str());
        return vornix::common::kExitUsage;
    }
}

}  // namespace
}  // namespace vornix::tools::render_mpi

int main(int argc, char **argv) {
    const auto started = std::chrono::steady_clock::now();
    vornix::common::open_standard_output();
    int provided = 0;
    if (MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
        std::fprintf(stderr, "%s: cannot start MPI\n", vornix::tools::render_mpi::kProgram);
        return vornix::common::kExitRuntime;
    }
    const auto mpi_started = std::chrono::steady_clock::now();
    vornix::tools::render_mpi::install_signal_notes();
    int rank = 0, ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    int status = vornix::tools::render_mpi::main_guarded(argc, argv, rank, ranks, started, mpi_started);
    vornix::tools::render_mpi::die_of_ending_signals();
    if (rank == 0) status = vornix::common::close_standard_output(vornix::tools::render_mpi::kProgram, status);
    // Every rank ends the job together, and mpirun exits with rank 0's status. (MPI_Abort would
    // end it sooner, but this OpenMPI's mpirun at times crashes as it ends an aborted job: it is
    // kept for ranks that may be stuck inside the plug-in.)
    MPI_Finalize();
    return rank == 0 ? status : 0;
}
