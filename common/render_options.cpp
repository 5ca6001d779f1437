/*
 * Holds the help text and turns argv into an Options, or throws a UsageError with the message for
 * the user. parse_arguments works in two passes: a getopt_long loop checks each option by itself
 * and stores it, then a row of checks compares the options with each other, so their order on the
 * command line does not matter to those checks. When getopt_long rejects an argument,
 * refuse_option works out the reason again from kLongOptions. That table therefore serves the
 * parser, the option names in messages and the refusals alike.
 */
#include "common/render_options.h"

#include <getopt.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/band_pool.h"
#include "common/cli.h"
#include "contract/script.h"
#include "common/points_file.h"

namespace vornix::common {

using vornix::common::parse_count;
using vornix::common::parse_unsigned;
using vornix::common::UsageError;

// Every option the parser accepts is listed with its default; the tests hold
// the two together.
const std::string &help_text() {
    // Built once, on the first call, and shared by later ones. Limits joined in with
    // std::to_string follow their constants, but some numbers are typed into the text: the 1000
    // and 5 of --repeat have to be changed here by hand when kMaxRepeat or kDefaultRepeat changes.
    // The ZEB_FUNCTION_ names are joined by the compiler to the literals beside them, so they must
    // stay string literals.
    static const std::string text =
        "Usage: vornix-render [OPTION]...\n"
        "Draw the contours of the field that a set of points induces over the unit\n"
        "square, through the vornix plug-in, and write them as a PNG.\n"
        "\n"
        "The plug-in is loaded as a scripting host loads it, and draws through the\n"
        "script functions it registers. The PNG is 1-bit grey: exactly the white (1)\n"
        "and black (0) pixels. Then the program reports the size, the points, the\n"
        "kernel, the threads, the drawing time and rate, the encoding time and size,\n"
        "and the wall time of the run (unless --quiet).\n"
        "\n"
        "The PNG is compressed in pieces on several threads, the same file for any\n"
        "number of them. With --kernel band the picture is never whole in memory:\n"
        "each thread draws one strip at a time into a buffer it reuses, a piece is\n"
        "compressed as soon as the strips under it are drawn, and the pieces are\n"
        "written in order as they come. The drawing time then holds the encoding\n"
        "and the writing, and the encoding time is what is left after it.\n"
        "\n"
        "Long options may be abbreviated as long as they stay unambiguous, and take\n"
        "their value as --opt=VALUE or --opt VALUE; -oFILE is -o FILE; -- ends the\n"
        "options.\n"
        "\n"
        "Options:\n"
        "  --size=WxH\n"
        "        Image size in pixels; each side 1 to " +
        std::to_string(kMaxSide) +
        ". The whole kernel draws at\n"
        "        most " +
        std::to_string(kMaxWholePixels) +
        " pixels: its one call needs the whole picture in memory.\n"
        "        The band kernel streams the picture strip by strip, in memory that\n"
        "        does not grow with its height, so any size up to " +
        std::to_string(kMaxSide) + "x" + std::to_string(kMaxSide) +
        ".\n"
        "        Default: " +
        std::to_string(vornix::common::kDefaultSide) + "x" + std::to_string(vornix::common::kDefaultSide) +
        ".\n"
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
        "        whole: one call of \"" ZEB_FUNCTION_RENDER
        "\" draws the whole image.\n"
        "        band: strips of " +
        std::to_string(kStripRows) +
        " rows, each drawn by \"" ZEB_FUNCTION_RENDER_THREADED
        "\", shared\n"
        "        by --threads threads. Its kernel constants differ, so the picture\n"
        "        differs from whole's.\n"
        "        Default: whole.\n"
        "  --threads=T\n"
        "        Threads (1 to " +
        std::to_string(kMaxThreads) +
        ") that take the strips of --kernel band in turn and\n"
        "        compress the pieces under them; the picture and the file do not\n"
        "        depend on T.\n"
        "        Only with --kernel band (--kernel whole draws on one thread and\n"
        "        compresses on the processors).\n"
        "        Default: the number of processors this process may run on.\n"
        "  --compression-level=L\n"
        "        zlib level of the PNG, " +
        std::to_string(vornix::common::kFastestLevel) + " (fastest, larger files) to " +
        std::to_string(vornix::common::kSmallestLevel) +
        " (smallest files,\n"
        "        slowest); the pixels are the same at every level.\n"
        "        Default: " +
        std::to_string(vornix::common::kDefaultLevel) +
        ".\n"
        "  -o, --output=FILE\n"
        "        Where the PNG goes. A regular file or a new name is written under a\n"
        "        temporary name in the same folder and then renamed, so a failed run\n"
        "        leaves no partial file; an existing file keeps its permission bits.\n"
        "        A file that a rename cannot replace (one with other hard links, one in\n"
        "        a folder you may not write) but that you may write is written in\n"
        "        place; one you may not write is refused. A symbolic link, at the end\n"
        "        or on the way, is followed unless another user may have planted it in\n"
        "        a sticky folder such as /tmp. /dev/stdout and /dev/fd/N are the open\n"
        "        descriptor, written where it stands; anything else (a device, a FIFO)\n"
        "        is written in place.\n"
        "        With -o - the PNG goes to standard output (never to a terminal) and\n"
        "        the report to standard error.\n"
        "        Default: vornix.png, or nothing written with --bench.\n"
        "  --library=PATH\n"
        "        The plug-in to load; a name without a slash is a file in the current\n"
        "        folder.\n"
        "        Default: libvornix.so beside this program, in its parent folder (a\n"
        "        build tree) or in the library folder of its prefix (an install).\n"
        "  --bench\n"
        "        Draw the picture --repeat times and report each run's rate and the\n"
        "        median (every run must draw the same picture). For --kernel whole\n"
        "        the runs time the drawing alone, and the PNG is compressed after the\n"
        "        last; for --kernel band each run draws and compresses, its pieces\n"
        "        must be the first run's, and the first run writes them. The PNG is\n"
        "        written only when -o is given.\n"
        "        Default: off (one run).\n"
        "  --repeat=R\n"
        "        Runs of --bench, 1 to 1000.\n"
        "        Default: 5.\n"
        "  -q, --quiet\n"
        "        Print no report when the picture is written; failures are still\n"
        "        reported on standard error.\n"
        "        Default: off (the report).\n"
        "  -h, --help\n"
        "        Show this text and exit.\n"
        "  -V, --version\n"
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
        "  So a CSV file as spreadsheets and pandas write it is read as it is: a\n"
        "  first line of two names separated by a comma (x,y; each name begins with\n"
        "  a letter or _) is its header and is skipped. Such a line anywhere else is\n"
        "  an error naming its line.\n"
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
        "  a few units away fills the picture with ever finer contours, and one more\n"
        "  than about ten units away turns every pixel white.\n"
        "\n"
        "  The band kernel (--kernel band) uses other constants than whole, and so\n"
        "  draws a different picture from the same points.\n"
        "\n"
        "Progress:\n"
        "  On a terminal, standard error shows how far a render has come once it has\n"
        "  run for about a second: for --kernel whole the time elapsed, for --kernel\n"
        "  band the strips done out of all strips, the rate and the time left. The line\n"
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
    return text;
}

namespace {

// Splits at the first x or X, so "640x480" gives "640" and "480", while "640x480x2" leaves "480x2"
// as the height for parse_unsigned to judge. Nothing is stored in options until both sides have
// passed.
void parse_size(const std::string &text, Options &options) {
    const std::size_t x = text.find_first_of("xX");
    zeb_u64 width = 0, height = 0;
    // The test for a missing x has to come first: x + 1 would wrap to 0 for npos, and the whole
    // text would be read as the height.
    if (x == std::string::npos || !parse_unsigned(text.substr(0, x), width) ||
        !parse_unsigned(text.substr(x + 1), height))
        throw UsageError{"--size needs WxH, for example 512x512, not \"" + text + "\""};
    // The range is checked on the 64-bit values, before the casts below. After a cast to 32 bits a
    // width of 4294967297 would already have become 1 and would pass.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        throw UsageError{"--size: width and height must be from 1 to " + std::to_string(kMaxSide) + ", not \"" + text +
                         "\""};
    // Kept because the limit on the pixel count depends on the kernel, which may be named later on
    // the command line; parse_arguments checks it at the end and quotes this text.
    options.size_text = text;
    options.request.width = static_cast<zeb_u32>(width);
    options.request.height = static_cast<zeb_u32>(height);
}

// The options getopt_long knows. Short options have their letter as code; the
// long-only ones count up from kFirstLongOnly.
enum OptionCode : int {
    // 256 lies above every character code, so a long-only option cannot be taken for a letter. The
    // codes run on from there: kSize is 256, kPoints 257, and so on to kRepeat at 265. A new
    // long-only option belongs before kOutput, since an enumerator without a value after a letter
    // would count on from that letter.
    kFirstLongOnly = 256,
    kSize = kFirstLongOnly,
    kPoints,
    kRandom,
    kSeed,
    kKernel,
    kThreads,
    kCompressionLevel,
    kLibrary,
    kBench,
    kRepeat,
    kOutput = 'o',
    kHelpCode = 'h',
    kQuiet = 'q',
    kVersion = 'V',
};
// ':' first: a missing value is reported apart from an unknown option.
constexpr char kShortOptions[] = ":o:hqV";
// The null third field makes getopt_long return the code in the fourth. An option that also has a
// letter carries that letter as its code, so both spellings reach the same case. The row of zeros
// ends the table for getopt_long and for the loops below, so new rows go above it.
const option kLongOptions[] = {
    {"size", required_argument, nullptr, kSize},
    {"points", required_argument, nullptr, kPoints},
    {"random", required_argument, nullptr, kRandom},
    {"seed", required_argument, nullptr, kSeed},
    {"kernel", required_argument, nullptr, kKernel},
    {"threads", required_argument, nullptr, kThreads},
    {"compression-level", required_argument, nullptr, kCompressionLevel},
    {"output", required_argument, nullptr, kOutput},
    {"library", required_argument, nullptr, kLibrary},
    {"bench", no_argument, nullptr, kBench},
    {"repeat", required_argument, nullptr, kRepeat},
    {"quiet", no_argument, nullptr, kQuiet},
    {"help", no_argument, nullptr, kHelpCode},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The name of the option at code, as the user reads it in messages.
std::string option_name(int code) {
    // Without this the loop would find the table's "--output"; messages name this option by its
    // short form.
    if (code == kOutput) return "-o";
    for (const option *o = kLongOptions; o->name != nullptr; ++o)
        if (o->val == code) return std::string("--") + o->name;
    return "?";
}

// getopt_long stays silent (opterr = 0); this says what was wrong with argument.
[[noreturn]] void refuse_option(const std::string &argument, int short_code, bool missing_value) {
    // A single dash means short options. The letter comes from short_code and not from the
    // argument, because letters can be bundled: in a final "-qo" it is o that lacks its value.
    if (argument.rfind("--", 0) != 0) {
        const std::string letter(1, static_cast<char>(short_code));
        if (missing_value) throw UsageError{"-" + letter + " needs a value"};
        throw UsageError{"unknown option \"-" + letter + "\" (see --help)"};
    }
    // Cuts off the dashes and any value: in "--bench=3" the = is at 7, so 5 characters are taken,
    // "bench". Without an = the length is npos - 2, still far beyond the end, and substr stops at
    // the end of the argument.
    const std::string name = argument.substr(2, argument.find('=') - 2);
    // Collects the options that begin with the given name, because getopt_long accepts
    // abbreviations: "re" finds only repeat, "s" finds both size and seed. A name longer than an
    // option's own cannot match it.
    std::vector<const option *> matches;
    for (const option *o = kLongOptions; o->name != nullptr; ++o)
        if (std::string_view(o->name).substr(0, name.size()) == name) matches.push_back(o);
    if (matches.empty()) throw UsageError{"unknown option \"" + argument + "\" (see --help)"};
    // Several matches count as ambiguous only when none of them is the exact name. "--s" ends
    // here, with the candidates in table order: --size, --seed.
    if (matches.size() > 1 && std::none_of(matches.begin(), matches.end(), [&](auto o) { return o->name == name; })) {
        std::string candidates;
        for (const option *o : matches) candidates += std::string(candidates.empty() ? "" : ", ") + "--" + o->name;
        throw UsageError{"option \"--" + name + "\" is ambiguous: " + candidates};
    }
    const option &match = *matches.front();
    // The name is known by now, so what is left to complain about is its value. An option that
    // takes none was given one, as in "--bench=3"; one that needs a value came without it, as a
    // final "--size" does.
    if (match.has_arg == no_argument) throw UsageError{std::string("--") + match.name + " takes no value"};
    throw UsageError{std::string("--") + match.name + " needs a value"};
}

}  // namespace

// getopt_long keeps its place in the global optind, which is not reset here, so a caller that
// parses a second command line in the same process must reset it first.
Options parse_arguments(int argc, char **argv, vornix::common::Kernel kernel) {
    Options options;
    // Set before the loop so that a --kernel on the command line replaces the caller's default.
    options.request.kernel = kernel;
    opterr = 0;
    for (;;) {
        const int code = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
        if (code == -1) break;
        // refuse_option does not return, so the switch below sees only codes from the option table
        // and needs no default case.
        if (code == '?' || code == ':') refuse_option(argv[optind - 1], optopt, code == ':');
        // optarg is null for an option without a value, and a std::string must not be built from a
        // null pointer.
        const std::string value = optarg != nullptr ? optarg : "";
        const std::string name = option_name(code);
        switch (code) {
        // Returns at once and so skips the checks after the loop: "--seed=3 --help" shows the help
        // although --seed needs --random. An error further left still wins: "--size=abc --help" is
        // refused.
        case kHelpCode: options.help = true; return options;
        case kVersion: options.version = true; return options;
        case kSize: parse_size(value, options); break;
        // An empty points_file means that the option was not given, here and in load_points, so an
        // empty value is refused and does not quietly select other points.
        case kPoints:
            options.points_file = value;
            if (value.empty()) throw UsageError{"--points needs a file name (or - for standard input)"};
            break;
        // The lower limit of 1 keeps 0 free to mean that --random was not given.
        case kRandom: options.random_points = parse_count(name, value, 1, kMaxPoints); break;
        // 0 is a valid seed and the default may be typed out as well, so the value cannot tell
        // whether --seed was given; seed_given records it for the check below.
        case kSeed:
            options.seed = parse_count(name, value, 0, UINT64_MAX);
            options.seed_given = true;
            break;
        // choose_kernel reports through its result: an empty string means the name was accepted,
        // anything else is the message for the user.
        case kKernel:
            if (std::string refused = choose_kernel(options.request, value, vornix::common::kOptionSpelling);
                !refused.empty())
                throw UsageError{refused};
            break;
        // As with --random, 0 is kept for "not given"; the threads check after the loop relies on
        // it.
        case kThreads: options.request.threads = static_cast<zeb_u32>(parse_count(name, value, 1, kMaxThreads)); break;
        case kCompressionLevel:
            options.compression_level = static_cast<int>(
                parse_count(name, value, vornix::common::kFastestLevel, vornix::common::kSmallestLevel));
            break;
        // output starts out with a default name, so output_given is what tells a typed name from
        // it; writes_picture needs that under --bench.
        case kOutput:
            options.output = value;
            options.output_given = true;
            if (value.empty()) throw UsageError{"-o needs a file name (or - for standard output)"};
            break;
        // plugin_path takes an empty library as a request for the default plug-in, so an empty
        // value must not get through.
        case kLibrary:
            options.library = value;
            if (value.empty()) throw UsageError{"--library needs a path"};
            break;
        case kBench: options.bench = true; break;
        case kQuiet: options.quiet = true; break;
        case kRepeat: options.repeat = static_cast<zeb_u32>(parse_count(name, value, 1, kMaxRepeat)); break;
        }
    }
    // GNU getopt_long moves arguments that are not options behind the options while it scans, so
    // optind now stands at the first of them, if there is one. It is refused because the program
    // takes no operands.
    if (optind < argc) throw UsageError{"unexpected argument \"" + std::string(argv[optind]) + "\" (see --help)"};
    // load_points looks at the file first, so without this check the random count would be dropped
    // in silence.
    if (!options.points_file.empty() && options.random_points != 0)
        throw UsageError{"--points and --random cannot be used together"};
    // The seed is used only for random points; alone it would change nothing, and the user would
    // not learn of it.
    if (options.seed_given && options.random_points == 0) throw UsageError{"--seed needs --random"};
    // Has to wait until the loop is done, because --threads may come before the --kernel that
    // allows it: "--threads=4 --kernel=band" is as good as the reverse. The message comes back as
    // a string, empty when there is nothing to refuse.
    if (std::string refused =
            threads_refusal(options.request.kernel, options.request.threads != 0, vornix::common::kOptionSpelling);
        !refused.empty())
        throw UsageError{refused};
    // Also independent of order: 0 means --repeat was not given, which its lower limit of 1
    // guarantees.
    if (options.repeat != 0 && !options.bench) throw UsageError{"--repeat needs --bench"};
    // The width is widened to 64 bits before the product, since 65536 * 65536 in 32 bits would
    // come out as 0 and pass. The limit holds for the whole kernel alone; with the band kernel a
    // size is bounded only by its sides, as checked in parse_size.
    if (!options.request.band() && zeb_u64{options.request.width} * options.request.height > kMaxWholePixels)
        throw UsageError{"--size: " + options.size_text + " has more than " + std::to_string(kMaxWholePixels) +
                         " pixels, the most --kernel whole draws (its one call needs the whole picture in memory); "
                         "--kernel band streams it"};
    return options;
}

}  // namespace vornix::common
