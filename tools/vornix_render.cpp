// vornix-render: loads the vornix plug-in as a host does, draws the banded field
// of a point set through its registered functions, and writes the picture as a
// 1-bit PNG of exactly its white and black pixels.
//
// Exit status: 0 done, 1 runtime failure (plug-in, memory, files, the report),
// 2 bad usage or a bad points line. Every failure is reported in one line on
// stderr that begins "vornix-render: ".
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "band_render.h"
#include "host/arrays.h"
#include "host/diagnose.h"
#include "host/host.h"
#include "message_text.h"
#include "output_file.h"
#include "png_writer.h"
#include "point_sets.h"
#include "points_file.h"
#include "version_text.h"

namespace {

constexpr char kProgram[] = "vornix-render";

// The text of --help, in the layout help2man reads. Every option the parser
// accepts is listed with its default; the tests hold the two together.
const char kHelp[] =
    "Usage: vornix-render [OPTION]...\n"
    "Draw the contour bands of the field that a set of points induces over the\n"
    "unit square, through the vornix plug-in, and write them as a PNG.\n"
    "\n"
    "The plug-in is loaded as a scripting host loads it, and draws through the\n"
    "script functions it registers. The PNG is 1-bit grey: exactly the white (1)\n"
    "and black (0) pixels. Then the program reports the size, the points, the\n"
    "kernel, the threads, the drawing time and rate, the encoding time and size,\n"
    "and the wall time of the run.\n"
    "\n"
    "Long options may be abbreviated as long as they stay unambiguous, and take\n"
    "their value as --opt=VALUE or --opt VALUE; -oFILE is -o FILE; -- ends the\n"
    "options.\n"
    "\n"
    "Options:\n"
    "  --size=WxH\n"
    "        Image size in pixels; each side 1 to 65536, at most 268435456 pixels.\n"
    "        Default: 512x512.\n"
    "  --points=FILE\n"
    "        Read the points from FILE (see \"The points file\" below); - reads them\n"
    "        from standard input.\n"
    "        Default: a built-in set of four points.\n"
    "  --random=N\n"
    "        Draw N points (1 to 100000000) uniform in the unit square instead.\n"
    "        Default: off (the built-in points).\n"
    "  --seed=S\n"
    "        Seed of --random, 0 to 18446744073709551615; the same seed gives the\n"
    "        same points on every machine.\n"
    "        Default: 1.\n"
    "  --kernel=whole|band\n"
    "        whole: one call of \"vornix_render\" draws the whole image.\n"
    "        band: bands of 16 rows, each drawn by \"vornix_render_threaded\", shared\n"
    "        by --threads threads. Its kernel constants differ, so the picture\n"
    "        differs from whole's.\n"
    "        Default: whole.\n"
    "  --threads=T\n"
    "        Threads (1 to 1024) that take the bands of --kernel band in turn; the\n"
    "        picture does not depend on T. Only with --kernel band.\n"
    "        Default: the number of processors this process may run on.\n"
    "  -o, --output=FILE\n"
    "        Where the PNG goes. A regular file or a new name is written under a\n"
    "        temporary name in the same folder and then renamed, so a failed run\n"
    "        leaves no partial file; an existing file keeps its permission bits.\n"
    "        A file that a rename cannot replace (one with other hard links, one in\n"
    "        a folder you may not write) but that you may write is written in\n"
    "        place; one you may not write is refused. A symbolic link is followed,\n"
    "        unless another user may have planted it in a sticky folder such as\n"
    "        /tmp. /dev/stdout and /dev/fd/N are the open descriptor, written where\n"
    "        it stands; anything else (a device, a FIFO) is written in place.\n"
    "        With -o - the PNG goes to standard output (never to a terminal) and\n"
    "        the report to standard error.\n"
    "        Default: vornix.png.\n"
    "  --library=PATH\n"
    "        The plug-in to load; a name without a slash is a file in the current\n"
    "        folder.\n"
    "        Default: libvornix.so beside this program, in its parent folder (a\n"
    "        build tree) or in the library folder of its prefix (an install).\n"
    "  --bench\n"
    "        Draw the picture --repeat times, report each run's rate and the\n"
    "        median, and write the picture (every run must draw the same one).\n"
    "        Default: off (one run).\n"
    "  --repeat=R\n"
    "        Runs of --bench, 1 to 1000.\n"
    "        Default: 5.\n"
    "  -h, --help\n"
    "        Show this text and exit.\n"
    "  --version\n"
    "        Show the version and exit.\n"
    "\n"
    "The points file:\n"
    "  One point per line: x and y, separated by blanks (spaces or tabs) or by one\n"
    "  comma with optional blanks around it. Blanks around the pair, a carriage\n"
    "  return before the line end, blank lines, and lines whose first non-blank\n"
    "  character is # are skipped; nothing may follow the pair. A UTF-8\n"
    "  byte-order mark at the start of the file is skipped. A line may be at\n"
    "  most 4096 bytes long.\n"
    "\n"
    "  A number is decimal: one optional sign, digits with an optional point (.5\n"
    "  and 5. are numbers) and an optional exponent (2.5e-3); no hexadecimal, inf\n"
    "  or nan. It is rounded to single precision. A value too large for that\n"
    "  (beyond about 3.4e38) is refused; a value too small to represent (such as\n"
    "  1e-50) is read as 0. At most 100000000 points, and at least one.\n"
    "\n"
    "  x grows to the right and y downwards from the top-left corner: (0, 0) is\n"
    "  the top-left corner of the picture and (1, 1) its bottom-right corner;\n"
    "  pixel (column i, row j) of a WxH picture is the point (i/W, j/H).\n"
    "\n"
    "  Points outside the unit square are neither refused nor clipped: they take\n"
    "  part like the others. A point's term grows with its distance, so a point\n"
    "  a few units away fills the picture with ever finer bands, and one more\n"
    "  than about ten units away turns every pixel white.\n"
    "\n"
    "  The band kernel (--kernel band) uses other constants than whole, and so\n"
    "  draws a different picture from the same points.\n"
    "\n"
    "Progress:\n"
    "  On a terminal, standard error shows how far a render has come once it has\n"
    "  run for about a second: for --kernel whole the time elapsed, for --kernel\n"
    "  band the bands done out of all bands, the rate and the time left. The line\n"
    "  is cleared when the render ends.\n"
    "\n"
    "Exit status:\n"
    "  0  the picture was written.\n"
    "  1  a runtime failure: the plug-in will not load, a file cannot be read or\n"
    "     written, memory ran out, or the report cannot be written.\n"
    "  2  bad usage (including -o - onto a terminal), or a bad points line\n"
    "     (reported as FILE:LINE: reason).\n"
    "  Every failure is reported in one line on standard error, beginning with\n"
    "  \"vornix-render: \". Control characters and bytes that are not UTF-8 in\n"
    "  names and values from outside are shown escaped (\\n, \\033, \\xNN).\n"
    "\n"
    "Examples:\n"
    "  Draw 40 random points, seed 7, into a 1024x768 field.png:\n"
    "    vornix-render --size=1024x768 --random=40 --seed=7 -o field.png\n"
    "\n"
    "  Time nine band renders of the default picture on 8 threads:\n"
    "    vornix-render --kernel=band --threads=8 --bench --repeat=9\n"
    "\n"
    "  Read two points from a pipe and send the picture down another:\n"
    "    printf '0.2 0.3\\n0.7 0.6\\n' | vornix-render --points=- -o - | gzip > f.gz\n";

constexpr zeb_u32 kMaxSide = 65536;
constexpr zeb_u64 kMaxPixels = zeb_u64{1} << 28;
constexpr zeb_u32 kMaxThreads = 1024;
constexpr zeb_u32 kDefaultRepeat = 5;
constexpr zeb_u32 kMaxRepeat = 1000;
constexpr char kStandardStream[] = "-";
constexpr std::size_t kStandardOutputBuffer = std::size_t{64} << 10;
constexpr char kStandardInputName[] = "standard input";

// Bad usage or bad input: exit 2.
struct UsageError {
    std::string message;
};
// Something failed while running: exit 1.
struct RuntimeError {
    std::string message;
};
// The picture still holds a pixel that is neither white nor black: a drawing
// call was refused. run() asks the host kit why.
struct UndrawnPixel {
    std::string message;
};

struct Options {
    zeb_u32 width = 512;
    zeb_u32 height = 512;
    std::string points_file;
    zeb_u64 random_points = 0;  // 0: not random
    zeb_u64 seed = vornix_points::kDefaultSeed;
    bool seed_given = false;
    bool band = false;
    zeb_u32 threads = 0;  // 0: not given
    std::string output = "vornix.png";
    std::string library;
    bool bench = false;
    zeb_u32 repeat = 0;  // 0: not given
    bool help = false;
    bool version = false;
};

bool parse_unsigned(const std::string &text, zeb_u64 &value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

zeb_u64 parse_count(const std::string &option, const std::string &text, zeb_u64 low, zeb_u64 high) {
    zeb_u64 value = 0;
    if (!parse_unsigned(text, value) || value < low || value > high)
        throw UsageError{option + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                         ", not \"" + text + "\""};
    return value;
}

void parse_size(const std::string &text, Options &options) {
    const std::size_t x = text.find_first_of("xX");
    zeb_u64 width = 0, height = 0;
    if (x == std::string::npos || !parse_unsigned(text.substr(0, x), width) ||
        !parse_unsigned(text.substr(x + 1), height))
        throw UsageError{"--size needs WxH, for example 512x512, not \"" + text + "\""};
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        throw UsageError{"--size: width and height must be from 1 to " + std::to_string(kMaxSide) + ", not \"" + text +
                         "\""};
    if (width * height > kMaxPixels)
        throw UsageError{"--size: " + text + " has more than " + std::to_string(kMaxPixels) + " pixels"};
    options.width = static_cast<zeb_u32>(width);
    options.height = static_cast<zeb_u32>(height);
}

// The options getopt_long knows. Short options have their letter as code; the
// long-only ones count up from kFirstLongOnly.
enum OptionCode : int {
    kFirstLongOnly = 256,
    kSize = kFirstLongOnly,
    kPoints,
    kRandom,
    kSeed,
    kKernel,
    kThreads,
    kLibrary,
    kBench,
    kRepeat,
    kVersion,
    kOutput = 'o',
    kHelpCode = 'h',
};
// ':' first: a missing value is reported apart from an unknown option.
constexpr char kShortOptions[] = ":o:h";
const option kLongOptions[] = {
    {"size", required_argument, nullptr, kSize},
    {"points", required_argument, nullptr, kPoints},
    {"random", required_argument, nullptr, kRandom},
    {"seed", required_argument, nullptr, kSeed},
    {"kernel", required_argument, nullptr, kKernel},
    {"threads", required_argument, nullptr, kThreads},
    {"output", required_argument, nullptr, kOutput},
    {"library", required_argument, nullptr, kLibrary},
    {"bench", no_argument, nullptr, kBench},
    {"repeat", required_argument, nullptr, kRepeat},
    {"help", no_argument, nullptr, kHelpCode},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The name of the option at code, as the user reads it in messages.
std::string option_name(int code) {
    if (code == kOutput) return "-o";
    for (const option *o = kLongOptions; o->name != nullptr; ++o)
        if (o->val == code) return std::string("--") + o->name;
    return "?";
}

// getopt_long stays silent (opterr = 0); this says what was wrong with argument.
[[noreturn]] void refuse_option(const std::string &argument, int short_code, bool missing_value) {
    if (argument.rfind("--", 0) != 0) {
        const std::string letter(1, static_cast<char>(short_code));
        if (missing_value) throw UsageError{"-" + letter + " needs a value"};
        throw UsageError{"unknown option \"-" + letter + "\" (see --help)"};
    }
    const std::string name = argument.substr(2, argument.find('=') - 2);
    std::vector<const option *> matches;
    for (const option *o = kLongOptions; o->name != nullptr; ++o)
        if (std::string_view(o->name).substr(0, name.size()) == name) matches.push_back(o);
    if (matches.empty()) throw UsageError{"unknown option \"" + argument + "\" (see --help)"};
    if (matches.size() > 1 && std::none_of(matches.begin(), matches.end(), [&](auto o) { return o->name == name; })) {
        std::string candidates;
        for (const option *o : matches) candidates += std::string(candidates.empty() ? "" : ", ") + "--" + o->name;
        throw UsageError{"option \"--" + name + "\" is ambiguous: " + candidates};
    }
    const option &match = *matches.front();
    if (match.has_arg == no_argument) throw UsageError{std::string("--") + match.name + " takes no value"};
    throw UsageError{std::string("--") + match.name + " needs a value"};
}

Options parse_arguments(int argc, char **argv) {
    Options options;
    opterr = 0;
    for (;;) {
        const int code = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
        if (code == -1) break;
        if (code == '?' || code == ':') refuse_option(argv[optind - 1], optopt, code == ':');
        const std::string value = optarg != nullptr ? optarg : "";
        const std::string name = option_name(code);
        switch (code) {
        case kHelpCode: options.help = true; return options;
        case kVersion: options.version = true; return options;
        case kSize: parse_size(value, options); break;
        case kPoints:
            options.points_file = value;
            if (value.empty()) throw UsageError{"--points needs a file name (or - for standard input)"};
            break;
        case kRandom: options.random_points = parse_count(name, value, 1, vornix_tool::kMaxPoints); break;
        case kSeed:
            options.seed = parse_count(name, value, 0, UINT64_MAX);
            options.seed_given = true;
            break;
        case kKernel:
            if (value != "whole" && value != "band")
                throw UsageError{"--kernel must be whole or band, not \"" + value + "\""};
            options.band = value == "band";
            break;
        case kThreads: options.threads = static_cast<zeb_u32>(parse_count(name, value, 1, kMaxThreads)); break;
        case kOutput:
            options.output = value;
            if (value.empty()) throw UsageError{"-o needs a file name (or - for standard output)"};
            break;
        case kLibrary:
            options.library = value;
            if (value.empty()) throw UsageError{"--library needs a path"};
            break;
        case kBench: options.bench = true; break;
        case kRepeat: options.repeat = static_cast<zeb_u32>(parse_count(name, value, 1, kMaxRepeat)); break;
        }
    }
    if (optind < argc) throw UsageError{"unexpected argument \"" + std::string(argv[optind]) + "\" (see --help)"};
    if (!options.points_file.empty() && options.random_points != 0)
        throw UsageError{"--points and --random cannot be used together"};
    if (options.seed_given && options.random_points == 0) throw UsageError{"--seed needs --random"};
    if (options.threads != 0 && !options.band)
        throw UsageError{"--threads needs --kernel band; add --kernel band to draw in bands of " +
                         std::to_string(vornix_tool::kBandRows) +
                         " rows on T threads (a different picture from whole's)"};
    if (options.repeat != 0 && !options.bench) throw UsageError{"--repeat needs --bench"};
    return options;
}

// ---------------------------------------------------------------------------
// Where the picture goes.
//
// A temporary file must not outlive the run. Its folder's descriptor and its
// name there are published here, with the signals below blocked, for the
// handler to remove it; the handler then dies of the same signal with the
// default action.
volatile int g_temporary_folder = -1;
const char *volatile g_temporary = nullptr;
// Every signal whose default action ends the process, but those of a fault in
// the program itself (SIGSEGV and the like), whose core should show the fault
// as it happened. The real-time signals are added in cleanup_signal_set.
constexpr int kCleanupSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,   SIGALRM,
                                   SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGSTKFLT, SIGPWR};

extern "C" void remove_temporary_and_die(int signal) {
    if (const char *name = g_temporary) unlinkat(g_temporary_folder, name, 0);
    raise(signal);  // the handler was reset (SA_RESETHAND): delivered on return
}

sigset_t cleanup_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals) sigaddset(&set, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
    return set;
}

void install_cleanup_handlers() {
    const sigset_t set = cleanup_signal_set();
    for (int s = 1; s < NSIG; ++s) {
        if (sigismember(&set, s) != 1) continue;
        struct sigaction current {};
        sigaction(s, nullptr, &current);
        if (current.sa_handler == SIG_IGN) continue;  // nohup and the like keep their choice
        struct sigaction action {};
        action.sa_handler = remove_temporary_and_die;
        action.sa_flags = SA_RESETHAND;
        sigfillset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

// Publishes the temporary file to the handler above, with the signals blocked
// while the file is created, renamed or removed.
class SignalWatch final : public vornix_tool::TemporaryWatch {
public:
    void hold() override {
        const sigset_t set = cleanup_signal_set();
        sigprocmask(SIG_BLOCK, &set, &saved_);
    }
    void release() override { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    void track(int folder, const char *temporary) override {
        if (temporary != nullptr) install_cleanup_handlers();
        g_temporary = temporary;
        g_temporary_folder = folder;
    }

private:
    sigset_t saved_;
};

// The output of one run: opened before the drawing (so that a refused target
// costs no render), written once, then committed.
class Output {
public:
    explicit Output(const std::string &name) : shown_(name) {
        if (name == kStandardStream) {
            shown_ = "standard output";
            if (isatty(STDOUT_FILENO) == 1)
                throw UsageError{
                    "will not write a PNG to a terminal; redirect standard output (-o - > out.png) or "
                    "give -o a file name"};
            fd_ = STDOUT_FILENO;
            report_to_stderr_ = true;
            return;
        }
        try {
            file_.emplace(name, &watch_);
        } catch (const vornix_tool::OutputError &e) {
            throw RuntimeError{e.what()};
        }
        fd_ = file_->fd();
        if (isatty(fd_) == 1)
            throw UsageError{"will not write a PNG to the terminal " + shown_ + "; give -o a file name"};
        report_to_stderr_ = file_->is_standard_output();
    }

    // The name in the report and in messages.
    const std::string &shown() const { return shown_; }
    // The PNG goes to the stream the report would use, so the report moves.
    bool report_to_stderr() const { return report_to_stderr_; }

    // Writes the PNG and puts it in place. Returns its size in bytes.
    std::uint64_t write(const vornix_png::Bitmap &bitmap) {
        try {
            if (file_) file_->start();
            vornix_png::DescriptorSink sink{fd_};
            const vornix_png::WriteStatus status =
                vornix_png::write_png(bitmap, vornix_png::DescriptorSink::write, &sink);
            // Drawing leaves every pixel white or black; 0 is what the array started as.
            if (status.failure == vornix_png::Failure::bad_pixel) throw UndrawnPixel{status.message};
            if (!status.ok())
                throw RuntimeError{file_ ? file_->write_failure(status.message)
                                         : "cannot write the picture to standard output: " + status.message};
            if (file_) file_->commit();
            return sink.bytes;
        } catch (const vornix_tool::OutputError &e) {
            throw RuntimeError{e.what()};
        }
    }

private:
    std::string shown_;
    SignalWatch watch_;                            // declared before file_: it outlives it
    std::optional<vornix_tool::OutputFile> file_;  // empty for -o -, whose descriptor is not this object's
    int fd_ = -1;
    bool report_to_stderr_ = false;
};

class ProgressLine {
public:
    static constexpr std::chrono::milliseconds kDelay{1000};
    static constexpr std::chrono::milliseconds kInterval{250};

    ProgressLine() : enabled_(isatty(STDERR_FILENO) == 1) {}

    bool enabled() const { return enabled_; }

    void show(zeb_u32 bands_done, zeb_u32 bands, double evaluations_done, double evaluations, double seconds) {
        const double rate = seconds > 0 ? evaluations_done / seconds : 0.0;
        char left[32] = "?";
        if (rate > 0) std::snprintf(left, sizeof left, "%.1f s", (evaluations - evaluations_done) / rate);
        std::fprintf(stderr, "\r\033[Kbands %u/%u  %.3g pixel-point evaluations per second  %s left", bands_done, bands,
                     rate, left);
        std::fflush(stderr);
        shown_ = true;
    }

    void show_elapsed(double seconds) {
        std::fprintf(stderr, "\r\033[Kdrawing  %.1f s elapsed", seconds);
        std::fflush(stderr);
        shown_ = true;
    }

    void clear() {
        if (shown_) std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

private:
    bool enabled_;
    bool shown_ = false;
};

// Draws the image in bands on the pool's workers; this thread meanwhile keeps the progress line.
void draw_bands(vornix_tool::BandPool &pool, ZEB_ScriptFunction function, vornix_host::PixelArray &image,
                vornix_host::FloatArray &points, zeb_u64 pairs, ProgressLine &progress) {
    const vornix_tool::BandJob job{function, &image, &points, image.height};
    const double per_row = static_cast<double>(image.width) * static_cast<double>(pairs);
    const vornix_tool::BandProgress shown{
        ProgressLine::kDelay, ProgressLine::kInterval, [&](zeb_u32 bands_done, zeb_u32 bands, double seconds) {
            // Only the last band can be short; the count is for the progress line alone.
            const double rows_done = std::min<double>(zeb_u64{bands_done} * vornix_tool::kBandRows, image.height);
            progress.show(bands_done, bands, rows_done * per_row, image.height * per_row, seconds);
        }};
    pool.draw(job, progress.enabled() ? &shown : nullptr);
    progress.clear();
}

// Draws the whole image in one call on this thread. On a terminal a second
// thread shows the time elapsed once the call has run for ProgressLine::kDelay.
void draw_whole(vornix_host::StandInHost &host, const char *function, vornix_host::PixelArray &image,
                vornix_host::FloatArray &points, ProgressLine &progress) {
    const std::initializer_list<_zebargcell> cells{vornix_tool::object_cell(&image), vornix_tool::object_cell(&points)};
    if (!progress.enabled()) {
        host.call(function, cells);
        return;
    }
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;  // guarded by lock
    const auto start = std::chrono::steady_clock::now();
    std::thread ticker([&] {
        std::unique_lock guard(lock);
        auto wake = start + ProgressLine::kDelay;
        while (!changed.wait_until(guard, wake, [&] { return done; })) {
            progress.show_elapsed(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            wake = std::chrono::steady_clock::now() + ProgressLine::kInterval;
        }
    });
    auto stop = [&] {
        {
            std::lock_guard guard(lock);
            done = true;
        }
        changed.notify_one();
        ticker.join();
        progress.clear();
    };
    try {
        host.call(function, cells);
    } catch (...) {
        stop();
        throw;
    }
    stop();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The library of --library (a bare name is a file in the current folder, not
// one the loader searches for), or the plug-in where a build tree or an
// installed prefix puts it relative to this program.
std::string plugin_path(const Options &options) {
    if (!options.library.empty())
        return options.library.find('/') == std::string::npos ? "./" + options.library : options.library;
#ifdef VORNIX_PLUGIN_FROM_BINDIR
    return vornix_host::default_plugin_path(VORNIX_PLUGIN_FROM_BINDIR);  // also the installed prefix's
#else
    return vornix_host::default_plugin_path();
#endif
}

double seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

int run(const Options &options, std::chrono::steady_clock::time_point started) {
    std::vector<float> values;
    std::string source;
    if (!options.points_file.empty()) {
        source = options.points_file == kStandardStream ? kStandardInputName : options.points_file;
        try {
            values = vornix_tool::read_points_file(options.points_file, source);
        } catch (const vornix_tool::PointsInputError &e) {
            throw UsageError{e.message};
        } catch (const vornix_tool::PointsReadError &e) {
            throw RuntimeError{e.message};
        }
    } else if (options.random_points != 0) {
        values = vornix_points::random_points(options.random_points, options.seed);
        source = "random, seed " + std::to_string(options.seed);
    } else {
        values = vornix_points::kBuiltIn;
        source = "built-in";
    }
    const zeb_u64 pairs = values.size() / 2;

    const std::string library = plugin_path(options);
    if (library.empty()) throw RuntimeError{"cannot find libvornix.so next to this program (use --library PATH)"};

    vornix_host::StandInHost host;
    vornix_host::Plugin plugin(library);
    if (!plugin.loaded()) throw RuntimeError{"cannot load the plug-in: " + plugin.error()};
    if (!plugin.init(host)) throw RuntimeError{library + " is not a vornix plug-in (it has no ZEB_Init)"};
    const char *function = options.band ? "vornix_render_threaded" : "vornix_render";
    const vornix_host::Registration *registration = host.find(function);
    if (registration == nullptr) throw RuntimeError{library + " did not register \"" + function + "\""};

    auto image = vornix_host::new_pixel_array(host, options.width, options.height, 0);
    auto points = vornix_host::new_float_array(host, values);
    if (!image || !points) throw RuntimeError{"out of memory"};

    zeb_u32 threads = 1;
    if (options.band) {
        threads = options.threads != 0 ? options.threads : std::min(kMaxThreads, vornix_tool::processors_available());
        // More workers than bands would only wait: an image ends when every worker has seen it.
        threads = std::min(threads, vornix_tool::band_count(options.height));
    }
    zeb_u32 runs = 1;
    if (options.bench) runs = options.repeat != 0 ? options.repeat : kDefaultRepeat;

    Output output(options.output);
    const std::size_t pixel_count = std::size_t{options.width} * options.height;

    // The workers start before the first image's clock and serve every run.
    std::optional<vornix_tool::BandPool> pool;
    if (options.band) {
        try {
            pool.emplace(threads);
        } catch (const std::system_error &e) {
            throw RuntimeError{std::string("cannot start the drawing threads: ") + e.what()};
        }
        // The destination is fresh: its pages come in now, not inside the first image's time.
        pool->touch(image->pixels, pixel_count);
    }

    zeb_u32 *const end = image->pixels + pixel_count;
    const double evaluations = static_cast<double>(options.width) * options.height * static_cast<double>(pairs);
    ProgressLine progress;
    std::vector<double> times;
    std::vector<zeb_u32> first_picture;
    for (zeb_u32 r = 0; r < runs; ++r) {
        // The image starts as 0, which is neither colour: any 0 left means a refused
        // call. The writer checks every pixel of the last picture.
        if (r > 0) std::fill(image->pixels, end, 0u);
        const auto start = std::chrono::steady_clock::now();
        if (!options.band)
            draw_whole(host, function, *image, *points, progress);
        else
            draw_bands(*pool, registration->function, *image, *points, pairs, progress);
        times.push_back(seconds_between(start, std::chrono::steady_clock::now()));
        if (r == 0 && runs > 1)
            first_picture.assign(image->pixels, end);
        else if (r > 0 && !std::equal(first_picture.begin(), first_picture.end(), image->pixels))
            throw RuntimeError{"the plug-in drew a different picture in run " + std::to_string(r + 1)};
    }

    const auto encode_start = std::chrono::steady_clock::now();
    std::uint64_t bytes = 0;
    try {
        bytes = output.write({image->pixels, options.width, options.height});
    } catch (const UndrawnPixel &undrawn) {
        const std::string reason =
            options.band ? vornix_host::diagnose_render_threaded(host, image.get(), points.get(), 0,
                                                                 std::min(vornix_tool::kBandRows, options.height))
                         : vornix_host::diagnose_render(host, image.get(), points.get());
        throw RuntimeError{"the plug-in did not draw the image: " + (reason.empty() ? undrawn.message : reason)};
    }
    const auto encode_end = std::chrono::steady_clock::now();
    plugin.exit();

    // With the picture on standard output, the report goes to standard error.
    FILE *report = output.report_to_stderr() ? stderr : stdout;
    auto rate_of = [&](double seconds) { return seconds > 0 ? evaluations / seconds : 0.0; };
    std::fprintf(report, "size     %ux%u\n", options.width, options.height);
    std::fprintf(report, "points   %llu (%s)\n", static_cast<unsigned long long>(pairs),
                 vornix_tool::escaped(source).c_str());
    std::fprintf(report, "kernel   %s (\"%s\")\n", options.band ? "band" : "whole", function);
    std::fprintf(report, "threads  %u\n", threads);
    if (!options.bench) {
        std::fprintf(report, "draw     %.6f s\n", times[0]);
        std::fprintf(report, "rate     %.4g pixel-point evaluations per second\n", rate_of(times[0]));
    } else {
        std::vector<double> rates;
        std::fprintf(report, "runs     %u:", runs);
        for (double t : times) {
            rates.push_back(rate_of(t));
            std::fprintf(report, " %.4g", rates.back());
        }
        std::fprintf(report, " pixel-point evaluations per second\n");
        std::fprintf(report, "draw     %.6f s (median)\n", median(times));
        std::fprintf(report, "rate     %.4g pixel-point evaluations per second (median of %u runs)\n", median(rates),
                     runs);
    }
    std::fprintf(report, "encode   %.6f s (%llu bytes of PNG)\n", seconds_between(encode_start, encode_end),
                 static_cast<unsigned long long>(bytes));
    std::fprintf(report, "wall     %.6f s\n", seconds_between(started, std::chrono::steady_clock::now()));
    std::fprintf(report, "wrote    %s\n", vornix_tool::escaped(output.shown()).c_str());
    // A report on standard output is checked as it is closed; one on standard
    // error is checked here, and has nowhere left to say that it failed.
    if (report == stderr && (std::fflush(stderr) != 0 || std::ferror(stderr) != 0)) return 1;
    return 0;
}

// As GNU tools do: a report, --help or --version that cannot be written whole
// (a full disk, a closed pipe) is a failure.
// A run that failed has said why already: one line is enough.
int close_standard_output(int status) {
    const bool failed = std::ferror(stdout) != 0;
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    int error = errno;
    const bool closed = std::fclose(stdout) == 0;
    if (error == 0) error = errno;
    if (status != 0 || (flushed && closed && !failed)) return status;
    std::fprintf(stderr, "%s: write error on standard output%s%s\n", kProgram, error != 0 ? ": " : "",
                 error != 0 ? std::strerror(error) : "");
    return 1;
}

int main_guarded(int argc, char **argv, std::chrono::steady_clock::time_point started) {
    try {
        const Options options = parse_arguments(argc, argv);
        if (options.help) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (options.version) {
            std::fputs(vornix_tool::version_text(kProgram, VORNIX_VERSION).c_str(), stdout);
            return 0;
        }
        return run(options, started);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, vornix_tool::escaped(e.message).c_str());
        return 2;
    } catch (const RuntimeError &e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, vornix_tool::escaped(e.message).c_str());
        return 1;
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%s: out of memory\n", kProgram);
        return 1;
    }
}

}  // namespace

int main(int argc, char **argv) {
    const auto started = std::chrono::steady_clock::now();
    // A reader that goes away is a write error to report, not a signal to die of.
    std::signal(SIGPIPE, SIG_IGN);
    // Everything this program prints fits: it all goes out at the final flush,
    // whose failure then carries its reason.
    static char buffer[kStandardOutputBuffer];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    return close_standard_output(main_guarded(argc, argv, started));
}
