// vornix-render: loads the vornix plug-in as a host does, draws the banded field
// of a point set through its registered functions, and writes the picture as a
// PNG of exactly its white and black pixels.
//
// Exit status: 0 done, 1 runtime failure (plug-in, memory, files), 2 bad usage
// or a bad points line. Every failure is reported in one line on stderr.
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/arrays.h"
#include "host/diagnose.h"
#include "host/host.h"

namespace {

// The manual page of --help. Every option the parser accepts is listed here with
// its default; the tests hold the two together.
const char kHelp[] =
    "NAME\n"
    "    vornix-render - draw the banded point field of the vornix plug-in as a PNG\n"
    "\n"
    "SYNOPSIS\n"
    "    vornix-render [--size WxH] [--points FILE | --random N] [--seed S]\n"
    "                  [--kernel whole|band] [--threads T] [-o OUT.png | -o -]\n"
    "                  [--library PATH] [--bench [--repeat R]]\n"
    "    vornix-render --help | --version\n"
    "\n"
    "DESCRIPTION\n"
    "    Loads the vornix plug-in as a scripting host does and draws, through the\n"
    "    script functions it registers, the contour bands of the field that a set of\n"
    "    points induces over the unit square. The picture is written as a lossless\n"
    "    PNG of exactly its white and black pixels. Then the program reports the\n"
    "    size, points, kernel, threads, time and pixel-point evaluations per second.\n"
    "\n"
    "OPTIONS\n"
    "    --size WxH\n"
    "        Image size in pixels; each side 1 to 65536, at most 268435456 pixels.\n"
    "        Default: 512x512.\n"
    "\n"
    "    --points FILE\n"
    "        Points, one \"x y\" pair per line, separated by spaces, tabs or a comma.\n"
    "        Blank lines and lines that begin with # are skipped.\n"
    "        Default: a built-in set of four points.\n"
    "\n"
    "    --random N\n"
    "        N points (1 to 100000000) uniform in the unit square instead.\n"
    "        Default: off (the built-in points).\n"
    "\n"
    "    --seed S\n"
    "        Seed of --random; the same seed gives the same points everywhere.\n"
    "        Default: 1.\n"
    "\n"
    "    --kernel whole|band\n"
    "        whole: one call of \"vornix_render\" draws the whole image.\n"
    "        band: bands of 16 rows, each drawn by \"vornix_render_threaded\"; its\n"
    "        kernel constants differ, so the picture differs from whole's.\n"
    "        Default: whole.\n"
    "\n"
    "    --threads T\n"
    "        Threads (1 to 1024) that take the bands of --kernel band in turn; the\n"
    "        picture does not depend on T.\n"
    "        Default: one per processor.\n"
    "\n"
    "    -o OUT.png, --output OUT.png\n"
    "        Where the picture goes. It is written under a temporary name and\n"
    "        renamed, so a failed run never leaves a partial file. With -o - the\n"
    "        PNG goes to standard output and the report to standard error.\n"
    "        Default: vornix.png.\n"
    "\n"
    "    --library PATH\n"
    "        The plug-in to load.\n"
    "        Default: libvornix.so beside this program, in its parent directory\n"
    "        (a build tree) or in the library directory of its prefix (an install).\n"
    "\n"
    "    --bench\n"
    "        Draw the picture --repeat times, report each run's rate and the\n"
    "        median, and write the picture (every run must draw the same one).\n"
    "        Default: off (one run).\n"
    "\n"
    "    --repeat R\n"
    "        Runs of --bench, 1 to 1000.\n"
    "        Default: 5.\n"
    "\n"
    "    -h, --help\n"
    "        Show this text and exit.\n"
    "\n"
    "    --version\n"
    "        Show the version and exit.\n"
    "\n"
    "PROGRESS\n"
    "    While a --kernel band render runs longer than about a second and standard\n"
    "    error is a terminal, a line there shows the bands done out of all bands,\n"
    "    the rate in pixel-point evaluations per second and the time left. The\n"
    "    line is cleared when the render ends.\n"
    "\n"
    "EXIT STATUS\n"
    "    0  the picture was written.\n"
    "    1  a runtime failure: the plug-in will not load, a file cannot be read or\n"
    "       written, memory ran out.\n"
    "    2  bad usage, or a bad points line (reported as FILE:LINE: reason).\n"
    "    Every failure is reported in one line on standard error.\n"
    "\n"
    "EXAMPLES\n"
    "    vornix-render --size 1024x768 --random 40 --seed 7 -o field.png\n"
    "    vornix-render --kernel band --threads 8 --bench --repeat 9\n"
    "    vornix-render --points points.txt -o - > field.png\n";

// Rows per band of --kernel band. Fixed, so that the picture does not depend on
// the number of threads (a band's first row starts at first_row * (1/height)).
constexpr zeb_u32 kBandRows = 16;

constexpr zeb_u32 kMaxSide = 65536;
constexpr zeb_u64 kMaxPixels = zeb_u64{1} << 28;
constexpr zeb_u64 kMaxPoints = 100'000'000;
constexpr zeb_u32 kMaxThreads = 1024;
constexpr zeb_u32 kDefaultRepeat = 5;
constexpr zeb_u32 kMaxRepeat = 1000;

// Four points near the corners, a little out of square: the flat middle of the
// field curls into a swirl, ringed by ever finer bands towards the edges.
const float kBuiltInPoints[] = {0.0f, 0.0f, 1.0f, 0.1f, 0.15f, 1.0f, 0.95f, 0.9f};

// Bad usage or bad input: exit 2.
struct UsageError {
    std::string message;
    bool in_file = false;  // the message starts with FILE or FILE:LINE
};
// Something failed while running: exit 1.
struct RuntimeError {
    std::string message;
};

struct Options {
    zeb_u32 width = 512;
    zeb_u32 height = 512;
    std::string points_file;
    zeb_u64 random_points = 0;  // 0: not random
    zeb_u64 seed = 1;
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
        throw UsageError{"--size: width and height must be from 1 to " + std::to_string(kMaxSide)};
    if (width * height > kMaxPixels)
        throw UsageError{"--size: " + text + " has more than " + std::to_string(kMaxPixels) + " pixels"};
    options.width = static_cast<zeb_u32>(width);
    options.height = static_cast<zeb_u32>(height);
}

Options parse_arguments(int argc, char **argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            options.help = true;
            return options;
        }
        if (option == "--version") {
            options.version = true;
            return options;
        }
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError{option + " needs a value"};
            return argv[++i];
        };
        if (option == "--size") {
            parse_size(value(), options);
        } else if (option == "--points") {
            options.points_file = value();
            if (options.points_file.empty()) throw UsageError{"--points needs a file name"};
        } else if (option == "--random") {
            options.random_points = parse_count(option, value(), 1, kMaxPoints);
        } else if (option == "--seed") {
            options.seed = parse_count(option, value(), 0, UINT64_MAX);
            options.seed_given = true;
        } else if (option == "--kernel") {
            const std::string kernel = value();
            if (kernel != "whole" && kernel != "band")
                throw UsageError{"--kernel must be whole or band, not \"" + kernel + "\""};
            options.band = kernel == "band";
        } else if (option == "--threads") {
            options.threads = static_cast<zeb_u32>(parse_count(option, value(), 1, kMaxThreads));
        } else if (option == "-o" || option == "--output") {
            options.output = value();
            if (options.output.empty()) throw UsageError{option + " needs a file name"};
        } else if (option == "--library") {
            options.library = value();
            if (options.library.empty()) throw UsageError{"--library needs a path"};
        } else if (option == "--bench") {
            options.bench = true;
        } else if (option == "--repeat") {
            options.repeat = static_cast<zeb_u32>(parse_count(option, value(), 1, kMaxRepeat));
        } else if (!option.empty() && option[0] == '-') {
            throw UsageError{"unknown option \"" + option + "\" (see --help)"};
        } else {
            throw UsageError{"unexpected argument \"" + option + "\" (see --help)"};
        }
    }
    if (!options.points_file.empty() && options.random_points != 0)
        throw UsageError{"--points and --random cannot be used together"};
    if (options.seed_given && options.random_points == 0) throw UsageError{"--seed needs --random"};
    if (options.threads != 0 && !options.band) throw UsageError{"--threads needs --kernel band"};
    if (options.repeat != 0 && !options.bench) throw UsageError{"--repeat needs --bench"};
    return options;
}

// The text of a line for a message: short, and without control characters.
std::string quoted(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 40)) out += (c >= 32 && c < 127) ? c : '?';
    if (text.size() > 40) out += "...";
    return "\"" + out + "\"";
}

// One coordinate at the front of text; advances text past it.
float parse_coordinate(std::string_view &text, const std::string &where, const char *name) {
    std::size_t length = text.find_first_of(" \t,");
    std::string_view token = text.substr(0, length);
    if (token.empty()) throw UsageError{where + "missing " + name + " (expected \"x y\")", true};
    std::string_view digits = token[0] == '+' ? token.substr(1) : token;
    float value = 0.0f;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range)
        throw UsageError{where + name + " " + quoted(token) + " is out of range", true};
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
        throw UsageError{where + name + " " + quoted(token) + " is not a number", true};
    if (!std::isfinite(value)) throw UsageError{where + name + " " + quoted(token) + " is not a finite number", true};
    text.remove_prefix(token.size());
    return value;
}

void skip_blanks(std::string_view &text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

// Reads "x y" pairs; the separator is blanks, or one comma with optional blanks.
std::vector<float> read_points_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw RuntimeError{"cannot read " + path + ": " + std::strerror(errno)};
    std::vector<float> values;
    std::string line;
    for (zeb_u64 number = 1; std::getline(in, line); ++number) {
        const std::string where = path + ":" + std::to_string(number) + ": ";
        std::string_view text(line);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        skip_blanks(text);
        if (text.empty() || text.front() == '#') continue;
        const float x = parse_coordinate(text, where, "x");
        skip_blanks(text);
        if (!text.empty() && text.front() == ',') {
            text.remove_prefix(1);
            skip_blanks(text);
        }
        const float y = parse_coordinate(text, where, "y");
        skip_blanks(text);
        if (!text.empty()) throw UsageError{where + "unexpected " + quoted(text) + " after the pair", true};
        if (values.size() / 2 >= kMaxPoints)
            throw UsageError{where + "more than " + std::to_string(kMaxPoints) + " points", true};
        values.push_back(x);
        values.push_back(y);
    }
    if (in.bad()) throw RuntimeError{"cannot read " + path + ": " + std::strerror(errno)};
    if (values.empty()) throw UsageError{path + ": no points in the file", true};
    return values;
}

// Points uniform in [0, 1) x [0, 1), the same for the same seed on every machine.
std::vector<float> random_points(zeb_u64 count, zeb_u64 seed) {
    std::mt19937_64 rng(seed);
    std::vector<float> values(2 * count);
    for (float &v : values) v = static_cast<float>(rng() >> 40) * 0x1p-24f;
    return values;
}

// One byte per pixel: 255 white, 0 black.
std::vector<png_byte> gray_pixels(const vornix_host::PixelArray &image) {
    std::vector<png_byte> gray(std::size_t{image.width} * image.height);
    for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = image.pixels[i] == 0xFFFFFFFFu ? 255 : 0;
    return gray;
}

// The picture as PNG bytes, encoded in memory so that a failure writes nothing.
// Throws with `failure` and libpng's reason.
std::vector<png_byte> encode_png(const vornix_host::PixelArray &image, const std::string &failure) {
    const std::vector<png_byte> gray = gray_pixels(image);
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    std::vector<png_byte> bytes;
    bool encoded = png_image_write_get_memory_size(png, size, 0, gray.data(), 0, nullptr) != 0;
    if (encoded) {
        bytes.resize(size);
        encoded = png_image_write_to_memory(&png, bytes.data(), &size, 0, gray.data(), 0, nullptr) != 0;
    }
    const std::string reason = encoded ? "" : png.message;
    png_image_free(&png);
    if (!encoded) throw RuntimeError{failure + reason};
    bytes.resize(size);
    return bytes;
}

// Hands the picture to standard output in one piece.
void write_png_to_stdout(const vornix_host::PixelArray &image) {
    const std::string failure = "cannot write the picture to standard output: ";
    const std::vector<png_byte> bytes = encode_png(image, failure);
    // A reader that goes away is a write error to report, not a signal to die of.
    std::signal(SIGPIPE, SIG_IGN);
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
        throw RuntimeError{failure + std::strerror(errno)};
}

// Writes the picture to a temporary file beside path, then renames it over path,
// so that a failure never leaves a partial picture behind.
void write_png(const std::string &path, const vornix_host::PixelArray &image) {
    const std::string failure = "cannot write " + path + ": ";
    const std::vector<png_byte> bytes = encode_png(image, failure);

    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) throw RuntimeError{failure + std::strerror(errno)};
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);  // mkstemp makes the file private; give it the usual mode
    FILE *file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        unlink(temporary.c_str());
        throw RuntimeError{failure + std::strerror(error)};
    }
    std::string reason;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0)
        reason = std::strerror(errno);
    if (std::fclose(file) != 0 && reason.empty()) reason = std::strerror(errno);
    if (!reason.empty()) {
        unlink(temporary.c_str());
        throw RuntimeError{failure + reason};
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        throw RuntimeError{failure + std::strerror(error)};
    }
}

_zebargcell object_cell(ZEB_Object *object) {
    _zebargcell cell;
    cell.raw = 0;
    cell.o = object;
    return cell;
}

_zebargcell integer_cell(zeb_u32 value) {
    _zebargcell cell;
    cell.raw = value;
    return cell;
}

// Shows, on a terminal's standard error, how far a band render has come. The
// line appears once the render has run for kDelay and is cleared at the end.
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

    void clear() {
        if (shown_) std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

private:
    bool enabled_;
    bool shown_ = false;
};

// Draws the image in bands of kBandRows, taken in turn by threads workers from a
// shared counter; this thread meanwhile keeps the progress line.
void draw_bands(vornix_host::StandInHost &host, const char *function, vornix_host::PixelArray &image,
                vornix_host::FloatArray &points, zeb_u32 threads, zeb_u64 pairs, ProgressLine &progress) {
    const zeb_u32 height = image.height;
    const zeb_u32 bands = (height + kBandRows - 1) / kBandRows;
    std::atomic<zeb_u32> next{0};
    std::mutex lock;
    std::condition_variable changed;
    zeb_u32 bands_done = 0;  // guarded by lock
    zeb_u64 rows_done = 0;   // guarded by lock
    auto work = [&] {
        for (zeb_u32 band; (band = next.fetch_add(1)) < bands;) {
            const zeb_u32 first = band * kBandRows;
            const zeb_u32 rows = std::min(kBandRows, height - first);
            host.call(function, {object_cell(&image), object_cell(&points), integer_cell(first), integer_cell(rows)});
            std::lock_guard guard(lock);
            ++bands_done;
            rows_done += rows;
            if (bands_done == bands) changed.notify_one();
        }
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (zeb_u32 t = 0; t < threads; ++t) workers.emplace_back(work);
    {
        const double per_row = static_cast<double>(image.width) * static_cast<double>(pairs);
        std::unique_lock guard(lock);
        auto wake = start + (progress.enabled() ? ProgressLine::kDelay : std::chrono::hours(24 * 365));
        while (!changed.wait_until(guard, wake, [&] { return bands_done == bands; })) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            progress.show(bands_done, bands, static_cast<double>(rows_done) * per_row, height * per_row, seconds);
            wake = std::chrono::steady_clock::now() + ProgressLine::kInterval;
        }
    }
    for (auto &worker : workers) worker.join();
    progress.clear();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The library of --library, or the plug-in where a build tree or an installed
// prefix puts it relative to this program.
std::string plugin_path(const Options &options) {
    if (!options.library.empty()) return options.library;
    std::string path = vornix_host::default_plugin_path();
#ifdef VORNIX_PLUGIN_FROM_BINDIR
    if (path.empty()) {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            std::string dir(self, static_cast<std::size_t>(n));
            dir.erase(dir.find_last_of('/') + 1);
            const std::string installed = dir + VORNIX_PLUGIN_FROM_BINDIR;
            if (access(installed.c_str(), R_OK) == 0) path = installed;
        }
    }
#endif
    return path;
}

int run(const Options &options) {
    std::vector<float> values;
    std::string source;
    if (!options.points_file.empty()) {
        values = read_points_file(options.points_file);
        source = options.points_file;
    } else if (options.random_points != 0) {
        values = random_points(options.random_points, options.seed);
        source = "random, seed " + std::to_string(options.seed);
    } else {
        values.assign(std::begin(kBuiltInPoints), std::end(kBuiltInPoints));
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
    if (host.find(function) == nullptr) throw RuntimeError{library + " did not register \"" + function + "\""};

    auto image = vornix_host::new_pixel_array(host, options.width, options.height, 0);
    auto points = vornix_host::new_float_array(host, values);
    if (!image || !points) throw RuntimeError{"out of memory"};

    zeb_u32 threads = 1;
    if (options.band)
        threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    zeb_u32 runs = 1;
    if (options.bench) runs = options.repeat != 0 ? options.repeat : kDefaultRepeat;
    const std::size_t pixel_count = std::size_t{options.width} * options.height;
    zeb_u32 *const end = image->pixels + pixel_count;
    const double evaluations = static_cast<double>(options.width) * options.height * static_cast<double>(pairs);
    ProgressLine progress;
    std::vector<double> times;
    std::vector<zeb_u32> first_picture;
    for (zeb_u32 r = 0; r < runs; ++r) {
        // The image starts as 0, which is neither colour: any 0 left means a refused call.
        std::fill(image->pixels, end, 0u);
        const auto start = std::chrono::steady_clock::now();
        if (!options.band)
            host.call(function, {object_cell(image.get()), object_cell(points.get())});
        else
            draw_bands(host, function, *image, *points, threads, pairs, progress);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (std::find(image->pixels, end, 0u) != end) {
            const std::string reason = options.band
                                           ? vornix_host::diagnose_render_threaded(host, image.get(), points.get(), 0,
                                                                                   std::min(kBandRows, options.height))
                                           : vornix_host::diagnose_render(host, image.get(), points.get());
            throw RuntimeError{"the plug-in did not draw the image" + (reason.empty() ? "" : ": " + reason)};
        }
        if (r == 0 && runs > 1)
            first_picture.assign(image->pixels, end);
        else if (r > 0 && !std::equal(first_picture.begin(), first_picture.end(), image->pixels))
            throw RuntimeError{"the plug-in drew a different picture in run " + std::to_string(r + 1)};
    }

    const bool to_stdout = options.output == "-";
    if (to_stdout)
        write_png_to_stdout(*image);
    else
        write_png(options.output, *image);
    plugin.exit();

    // With the picture on standard output, the report goes to standard error.
    FILE *report = to_stdout ? stderr : stdout;
    auto rate_of = [&](double seconds) { return seconds > 0 ? evaluations / seconds : 0.0; };
    std::fprintf(report, "size     %ux%u\n", options.width, options.height);
    std::fprintf(report, "points   %llu (%s)\n", static_cast<unsigned long long>(pairs), source.c_str());
    std::fprintf(report, "kernel   %s (\"%s\")\n", options.band ? "band" : "whole", function);
    std::fprintf(report, "threads  %u\n", threads);
    if (!options.bench) {
        std::fprintf(report, "time     %.6f s\n", times[0]);
        std::fprintf(report, "rate     %.4g pixel-point evaluations per second\n", rate_of(times[0]));
    } else {
        std::vector<double> rates;
        std::fprintf(report, "runs     %u:", runs);
        for (double t : times) {
            rates.push_back(rate_of(t));
            std::fprintf(report, " %.4g", rates.back());
        }
        std::fprintf(report, " pixel-point evaluations per second\n");
        std::fprintf(report, "time     %.6f s (median)\n", median(times));
        std::fprintf(report, "rate     %.4g pixel-point evaluations per second (median of %u runs)\n", median(rates),
                     runs);
    }
    std::fprintf(report, "wrote    %s\n", to_stdout ? "standard output" : options.output.c_str());
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        const Options options = parse_arguments(argc, argv);
        if (options.help) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (options.version) {
            std::printf("vornix-render %s\n", VORNIX_VERSION);
            return 0;
        }
        return run(options);
    } catch (const UsageError &e) {
        // Points-file messages start with FILE:LINE; the others name the program.
        std::fprintf(stderr, "%s%s\n", e.in_file ? "" : "vornix-render: ", e.message.c_str());
        return 2;
    } catch (const RuntimeError &e) {
        std::fprintf(stderr, "vornix-render: %s\n", e.message.c_str());
        return 1;
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "vornix-render: out of memory\n");
        return 1;
    }
}
