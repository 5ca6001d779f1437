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
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/arrays.h"
#include "host/host.h"

namespace {

const char kUsage[] =
    "usage: vornix-render [--size WxH] [--points FILE | --random N] [--seed S]\n"
    "                     [--kernel whole|band] [--threads T] [-o OUT.png] [--library PATH]\n"
    "\n"
    "Draws the banded point field of the vornix plug-in and writes it as a PNG.\n"
    "\n"
    "  --size WxH         image size in pixels (default 512x512)\n"
    "  --points FILE      points, one \"x y\" pair per line (spaces, tabs or a comma\n"
    "                     between); blank lines and lines starting with # are skipped\n"
    "  --random N         N random points in the unit square instead\n"
    "  --seed S           seed of --random (default 1)\n"
    "  --kernel whole     draw the whole image with \"vornix_render\" (default)\n"
    "  --kernel band      draw bands of 16 rows with \"vornix_render_threaded\"\n"
    "  --threads T        threads that share the bands (default: one per processor)\n"
    "  -o OUT.png         output file (default vornix.png)\n"
    "  --library PATH     the plug-in to load (default: libvornix.so next to this program)\n"
    "  --help             show this text\n"
    "\n"
    "Without --points or --random a built-in point set is drawn.\n";

// Rows per band of --kernel band. Fixed, so that the picture does not depend on
// the number of threads (a band's first row starts at first_row * (1/height)).
constexpr zeb_u32 kBandRows = 16;

constexpr zeb_u32 kMaxSide = 65536;
constexpr zeb_u64 kMaxPixels = zeb_u64{1} << 28;
constexpr zeb_u64 kMaxPoints = 100'000'000;
constexpr zeb_u32 kMaxThreads = 1024;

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
    bool help = false;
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

// Writes the picture to a temporary file beside path, then renames it over path,
// so that a failure never leaves a partial picture behind.
void write_png(const std::string &path, const vornix_host::PixelArray &image) {
    std::vector<png_byte> gray(std::size_t{image.width} * image.height);
    for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = image.pixels[i] == 0xFFFFFFFFu ? 255 : 0;

    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) throw RuntimeError{"cannot write " + path + ": " + std::strerror(errno)};
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);  // mkstemp makes the file private; give it the usual mode
    FILE *file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        unlink(temporary.c_str());
        throw RuntimeError{"cannot write " + path + ": " + std::strerror(error)};
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_GRAY;
    const bool written = png_image_write_to_stdio(&png, file, 0, gray.data(), 0, nullptr) != 0;
    std::string reason = written ? "" : png.message;
    png_image_free(&png);
    if (written && std::fflush(file) != 0) reason = std::strerror(errno);
    if (std::fclose(file) != 0 && reason.empty()) reason = std::strerror(errno);
    if (!written || !reason.empty()) {
        unlink(temporary.c_str());
        throw RuntimeError{"cannot write " + path + ": " + reason};
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        throw RuntimeError{"cannot write " + path + ": " + std::strerror(error)};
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

    const std::string library = options.library.empty() ? vornix_host::default_plugin_path() : options.library;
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
    const auto start = std::chrono::steady_clock::now();
    if (!options.band) {
        host.call(function, {object_cell(image.get()), object_cell(points.get())});
    } else {
        threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
        const zeb_u32 bands = (options.height + kBandRows - 1) / kBandRows;
        // Threads take the next band from a shared counter until none is left.
        std::atomic<zeb_u32> next{0};
        auto work = [&] {
            for (zeb_u32 band; (band = next.fetch_add(1)) < bands;) {
                const zeb_u32 first = band * kBandRows;
                const zeb_u32 rows = std::min(kBandRows, options.height - first);
                host.call(function, {object_cell(image.get()), object_cell(points.get()), integer_cell(first),
                                     integer_cell(rows)});
            }
        };
        std::vector<std::thread> workers;
        for (zeb_u32 t = 1; t < threads; ++t) workers.emplace_back(work);
        work();
        for (auto &worker : workers) worker.join();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // The image starts as 0, which is neither colour: any 0 left means a refused call.
    zeb_u32 *end = image->pixels + std::size_t{options.width} * options.height;
    if (std::find(image->pixels, end, 0u) != end) throw RuntimeError{"the plug-in did not draw the image"};

    write_png(options.output, *image);
    plugin.exit();

    const double evaluations = static_cast<double>(options.width) * options.height * static_cast<double>(pairs);
    std::printf("size     %ux%u\n", options.width, options.height);
    std::printf("points   %llu (%s)\n", static_cast<unsigned long long>(pairs), source.c_str());
    std::printf("kernel   %s (\"%s\")\n", options.band ? "band" : "whole", function);
    std::printf("threads  %u\n", threads);
    std::printf("time     %.6f s\n", seconds);
    std::printf("rate     %.4g pixel-point evaluations per second\n", seconds > 0 ? evaluations / seconds : 0.0);
    std::printf("wrote    %s\n", options.output.c_str());
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        const Options options = parse_arguments(argc, argv);
        if (options.help) {
            std::fputs(kUsage, stdout);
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
