/*
 * Turns the command line into an Options value in two passes and builds the --help text. The
 * getopt_long loop converts and range-checks each value on its own; rules between options are
 * tested only after the loop, so the order in which options are typed does not matter to them. Bad
 * input leaves as a thrown UsageError, so a caller never receives a half-filled Options. Group
 * names are checked against all_groups(), the same table that fills the list in the help.
 */
#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "common/cli.h"
#include "groups.h"
#include "host/kit_host.h"
#include "sandbox.h"

namespace vornix::tools::validate {

namespace {

using vornix::common::parse_count;
using vornix::common::UsageError;

// The manual page (help2man turns it into vornix-validate.1); every option the
// parser accepts is listed here with its default.
const char kHelp[] =
    "Usage: vornix-validate [OPTION]... PLUGIN.so\n"
    "Check a plug-in of the vornix interface from outside, as a host sees it.\n"
    "\n"
    "The plug-in is loaded with dlopen into a recording host and checked in groups.\n"
    "Each group runs in a child process of its own with a time limit, so a crash,\n"
    "an abort or a hang is that group's failure and the next group still runs.\n"
    "A group whose part the plug-in does not have is reported as ABSENT; a plug-in\n"
    "of its own that registers neither drawing function has no renderers or bands.\n"
    "Before the plug-in is loaded, each child gives up its capabilities and\n"
    "enters a system-call filter: the plug-in cannot trace the validator, reach\n"
    "its memory or descriptors, or signal outside its own process group.\n"
    "What the plug-in prints is captured and shown with a failed group; every\n"
    "process it starts is killed when its group ends.\n"
    "\n"
    "Options:\n"
    "  -c, --cases N          random cases per drawing function, 0 to 1000000\n"
    "                         (default 1000)\n"
    "  -s, --seed S           seed of the random cases (default 1); the same seed\n"
    "                         gives the same cases everywhere\n"
    "  -g, --groups LIST      run only these groups (comma-separated; default all)\n"
    "  -r, --require LIST     these groups must be present: ABSENT counts as a\n"
    "                         failure (comma-separated, or \"all\": every group\n"
    "                         that runs; default none)\n"
    "  -t, --timeout SECONDS  time limit of each group, 0.1 to 3600 (default 60)\n"
    "  -m, --memory-limit SIZE\n"
    "                         what each group's process may allocate, 128M to 1024G\n"
    "                         (K, M, G: powers of 1024; default 4G); a group that\n"
    "                         needs more fails\n"
    "  -j, --json FILE        also write the results as JSON to FILE (\"-\": standard\n"
    "                         output, and the report goes to standard error)\n"
    "      --junit FILE       also write the results as JUnit XML to FILE: one\n"
    "                         testsuite for the plug-in, one testcase per group\n"
    "      --exclude GROUP[:REASON]\n"
    "                         do not run GROUP; it is shown as EXCLUDED, with\n"
    "                         REASON, and does not count (repeatable)\n"
    "      --no-sandbox       run the plug-in without its system-call filter, where\n"
    "                         that cannot be installed (the report says so)\n"
    "  -l, --list-groups      list the groups and exit\n"
    "  -h, --help             display this help and exit\n"
    "  -V, --version          output version information and exit\n"
    "\n"
    "Groups, in the order they run:\n"
    "@GROUPS@"
    "\n"
    "Output: one line per group (PASS, FAIL, ABSENT or EXCLUDED, with counts), then\n"
    "the first failures of each failed group: the check, and its arguments, and the\n"
    "observed and expected values on lines of their own (a long list around its\n"
    "first difference). Text from the plug-in is shown escaped (\\n, \\033, \\xNN).\n"
    "\n"
    "Exit status:\n"
    "  0  every group that ran passed (absent ones count as passed unless required)\n"
    "  1  a group failed; ZEB_Init hangs, crashes or is no function, or loading\n"
    "     the plug-in or ZEB_Init makes a call the sandbox denies or writes a\n"
    "     malformed report (no group runs); the sandbox cannot be installed\n"
    "     (nothing runs); or the report or FILE of --json cannot be written\n"
    "  2  bad usage, or PLUGIN is missing, not a shared object or has no ZEB_Init\n"
    "\n"
    "Examples:\n"
    "  vornix-validate build/libvornix.so\n"
    "\n"
    "  vornix-validate --cases 20000 --seed 7 --json report.json my_plugin.so\n"
    "\n"
    "  vornix-validate --groups renderers,bands --require all my_plugin.so\n"
    "\n"
    "  vornix-validate --junit results.xml --exclude bands:\"no band function yet\" my_plugin.so\n";

// Splits a comma-separated list into a set, so repeated names collapse into one. The option name
// is used only in the error messages.
std::set<std::string> parse_groups(const char *option, const std::string &text, bool allow_all) {
    std::set<std::string> names;
    std::stringstream in(text);
    std::string name;
    while (std::getline(in, name, ',')) {
        // Empty pieces are dropped: "bands,,renderers" gives two names, while "," gives none and
        // ends in the error after the loop.
        if (name.empty()) continue;
        // Without allow_all, "all" is looked up like any other name. With it, the word may stand
        // among others, as in "all,bands", which gives the full set.
        if (allow_all && name == "all") {
            for (const auto &g : vornix::tools::validate::all_groups()) names.insert(g.name);
            continue;
        }
        bool known = false;
        for (const auto &g : vornix::tools::validate::all_groups()) known = known || name == g.name;
        if (!known) throw UsageError{std::string(option) + ": no group \"" + name + "\" (see --list-groups)"};
        names.insert(name);
    }
    // An empty Options::only means every group, so an empty list must be refused here or it would
    // run everything.
    if (names.empty()) throw UsageError{std::string(option) + " needs at least one group"};
    return names;
}

// Both values lie above the range of a char, so neither can collide with the letter of a short
// option in the switch.
constexpr int kJunitOption = 256, kExcludeOption = 257;  // long options only

// --exclude GROUP[:REASON]: the group, and the reason shown (a default without one).
void parse_exclusion(const char *text, std::map<std::string, std::string> &excluded) {
    const std::string value = text;
    // Only the first colon separates: "bands:later: no code" gives the group "bands" and the
    // reason "later: no code". Without a colon, find gives npos and substr takes the whole text as
    // the group.
    const std::size_t colon = value.find(':');
    const std::string name = value.substr(0, colon);
    const std::string reason = colon == std::string::npos ? "" : value.substr(colon + 1);
    if (name.empty()) throw UsageError{"--exclude needs a group (see --list-groups)"};
    for (const auto &g : vornix::tools::validate::all_groups())
        if (name == g.name) {
            // "bands:" gets the default reason, just as "bands" does. Excluding a group again
            // replaces its earlier reason, since the map holds one per group.
            excluded[name] = reason.empty() ? "excluded by --exclude" : reason;
            return;
        }
    throw UsageError{"--exclude: no group \"" + name + "\" (see --list-groups)"};
}

// A size in bytes: digits, then K, M or G (powers of 1024), or none.
std::uint64_t parse_size(const char *option, const std::string &text, std::uint64_t low, std::uint64_t high) {
    std::string digits = text;
    unsigned shift = 0;
    if (!digits.empty()) {
        const char unit = digits.back();
        shift = unit == 'K' || unit == 'k' ? 10 : unit == 'M' || unit == 'm' ? 20 : unit == 'G' || unit == 'g' ? 30 : 0;
        // Only a recognised unit is removed. Any other last character stays in digits, where
        // parse_unsigned has to judge it.
        if (shift != 0) digits.pop_back();
    }
    std::uint64_t value = 0;
    // The upper bound is shifted down instead of the value up, so the later shift cannot overflow.
    // With high at 1024G and unit G the limit is 2^40 >> 30 = 1024, so 1024G passes and 1025G
    // fails before it is shifted. The lower bound is compared in bytes: 127M is below 128 << 20
    // and is refused.
    if (!vornix::common::parse_unsigned(digits, value) || value > (high >> shift) || (value << shift) < low)
        throw UsageError{std::string(option) + " needs a size from " + vornix::tools::validate::size_text(low) +
                         " to " + vornix::tools::validate::size_text(high) + " (K, M or G), not \"" + text + "\""};
    return value << shift;
}

}  // namespace

// Works through getopt's process-wide optind, which is not reset here, so it expects to be called
// once per process.
Options parse_arguments(int argc, char **argv) {
    // Each last field is what getopt_long returns for that long name. --no-sandbox returns 'N',
    // which is missing from the short option string, so it has no short form. The all-null entry
    // ends the table.
    static const option kOptions[] = {
        {"junit", required_argument, nullptr, kJunitOption},
        {"exclude", required_argument, nullptr, kExcludeOption},
        {"cases", required_argument, nullptr, 'c'},
        {"seed", required_argument, nullptr, 's'},
        {"groups", required_argument, nullptr, 'g'},
        {"require", required_argument, nullptr, 'r'},
        {"timeout", required_argument, nullptr, 't'},
        {"json", required_argument, nullptr, 'j'},
        {"memory-limit", required_argument, nullptr, 'm'},
        {"no-sandbox", no_argument, nullptr, 'N'},
        {"list-groups", no_argument, nullptr, 'l'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    Options options;
    opterr = 0;  // our own one-line messages
    int c;
    // The leading colon makes getopt_long return ':' for a missing value instead of '?', which
    // lets the two mistakes have different messages.
    while ((c = getopt_long(argc, argv, ":c:s:g:r:t:j:m:lhV", kOptions, nullptr)) != -1) {
        switch (c) {
        // The upper bound passed here, 1000000, fits in 32 bits, so the cast cuts nothing off a
        // value within the range.
        case 'c': options.cases = static_cast<std::uint32_t>(parse_count("--cases", optarg, 0, kMaxCases)); break;
        case 's': options.seed = parse_count("--seed", optarg, 0, UINT64_MAX); break;
        // A second --groups replaces the first list, unlike --exclude, which adds to its map.
        case 'g': options.only = parse_groups("--groups", optarg, false); break;
        case 'r':
            options.required = parse_groups("--require", optarg, true);
            // Set only when the whole value is "all". It switches off the comparisons with
            // --groups and --exclude below, since the full list of names would contradict any
            // narrower run.
            options.require_all = std::string(optarg) == "all";
            break;
        case 't': {
            char *end = nullptr;
            // strtod sets errno on a range error but does not clear it on success, so an old value
            // would look like a failure.
            errno = 0;
            options.timeout = std::strtod(optarg, &end);
            // The negated comparison also refuses "nan", which strtod accepts and for which every
            // ordered comparison is false. "5s" is refused by *end, text without a number by end
            // == optarg, and "inf" by the upper limit.
            if (end == optarg || *end != 0 || errno != 0 || !(options.timeout >= kMinTimeout) ||
                options.timeout > kMaxTimeout)
                throw UsageError{std::string("--timeout needs seconds from 0.1 to 3600, not \"") + optarg + "\""};
            break;
        }
        case 'j':
            // An empty json string stands for no JSON output, so an empty name would otherwise be
            // ignored without a word.
            if (*optarg == 0) throw UsageError{"--json needs a file name"};
            options.json = optarg;
            break;
        case kJunitOption:
            // Only --json gives "-" the meaning of standard output, so it is refused here along
            // with the empty name.
            if (*optarg == 0 || std::string(optarg) == "-") throw UsageError{"--junit needs a file name"};
            options.junit = optarg;
            break;
        case kExcludeOption: parse_exclusion(optarg, options.excluded); break;
        case 'm': options.memory_limit = parse_size("--memory-limit", optarg, kMinMemoryLimit, kMaxMemoryLimit); break;
        case 'N': options.sandbox = false; break;
        case 'l': options.list = true; break;
        case 'h': options.help = true; break;
        case 'V': options.version = true; break;
        // getopt_long has already stepped past the option, so the element before optind is the one
        // that lacks its value.
        case ':': throw UsageError{std::string("option ") + argv[optind - 1] + " needs a value"};
        default:
            // For an unknown short option optopt holds its letter. For an unknown long one it is
            // 0, and the text comes from the element just read.
            throw UsageError{std::string("unknown option \"") +
                             (optopt != 0 ? std::string("-") + char(optopt) : std::string(argv[optind - 1])) +
                             "\" (see --help)"};
        }
    }
    // Leaves before the checks between options and before the plug-in is demanded, so "--help"
    // works alone. The values have been through the loop by now, so a bad one such as "--timeout x
    // --help" still throws.
    if (options.help || options.version || options.list) return options;
    // With no --groups every group is selected and nothing can be left out. "--groups bands
    // --require renderers" is refused, because renderers could never be present.
    if (!options.only.empty() && !options.require_all)
        for (const std::string &name : options.required)
            if (options.only.count(name) == 0)
                throw UsageError{"--require names \"" + name + "\", which --groups leaves out"};
    if (!options.require_all)
        for (const auto &[name, reason] : options.excluded)
            if (options.required.count(name) != 0)
                throw UsageError{"--require names \"" + name + "\", which --exclude leaves out"};
    // Both are empty when neither option is given, so the first test keeps that case from counting
    // as a clash.
    if (!options.json.empty() && options.json == options.junit)
        throw UsageError{"--json and --junit name the same file"};
    // GNU getopt_long normally moves the other arguments behind the options, so the plug-in may be
    // typed before or after them and optind points at the first such argument.
    if (optind == argc) throw UsageError{"no plug-in given (see --help)"};
    if (argc - optind > 1) throw UsageError{std::string("unexpected argument \"") + argv[optind + 1] + "\""};
    options.plugin = vornix::host::named_plugin_path(argv[optind]);
    return options;
}

std::string help_text() {
    std::string groups;
    for (const auto &g : vornix::tools::validate::all_groups()) {
        char line[256];
        // snprintf cuts a line at 255 characters and would lose its newline. With a name of up to
        // 14 characters, a summary may have at most 237.
        std::snprintf(line, sizeof line, "  %-14s %s\n", g.name, g.summary);
        groups += line;
    }
    std::string text = kHelp;
    // The 8 is the length of the placeholder. It must stay in kHelp, or find gives npos and
    // replace throws. It has no newline of its own there because each group line brings one.
    text.replace(text.find("@GROUPS@"), 8, groups);
    return text;
}

}  // namespace vornix::tools::validate
