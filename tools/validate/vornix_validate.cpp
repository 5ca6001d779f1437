// vornix-validate: loads a plug-in of the vornix interface the way a host does and
// checks it from outside, group by group, each group in a child process with a time
// limit. Prints one line per group, then the first failures of each failed group.
//
// Exit status: 0 every group that ran passed, 1 a group failed, 2 bad usage or an
// input that is not a plug-in (one line on stderr).
#include <dlfcn.h>
#include <getopt.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/message_text.h"
#include "common/output_file.h"
#include "host/recording_host.h"
#include "groups.h"
#include "runner.h"
#include "sandbox.h"
#include "common/version_text.h"

namespace {

using vornix::tools::validate::GroupOutcome;

constexpr std::uint32_t kDefaultCases = 1000;
constexpr std::uint32_t kMaxCases = 1000000;
constexpr double kDefaultTimeout = 60;
constexpr double kMinTimeout = 0.1;
constexpr double kMaxTimeout = 3600;
constexpr std::uint64_t kDefaultMemoryLimit = std::uint64_t{4} << 30;
// Below this the groups fail on a sound plug-in: the stacks of the threads of `bands`,
// and under the sanitizers their own allocations, need it.
constexpr std::uint64_t kMinMemoryLimit = std::uint64_t{128} << 20;
constexpr std::uint64_t kMaxMemoryLimit = std::uint64_t{1} << 40;
constexpr const char *kProgram = "vornix-validate";
// The report's second line under --no-sandbox.
constexpr const char *kUnsandboxed =
    "no sandbox (--no-sandbox): the plug-in's system calls are not filtered, so it may signal the validator "
    "and any process of its user";
constexpr int kExitPass = 0;
constexpr int kExitFail = vornix::common::kExitRuntime;  // a group failed, or a report cannot be written
using vornix::common::kExitUsage;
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

struct Options {
    std::string plugin;
    std::uint32_t cases = kDefaultCases;
    std::uint64_t seed = 1;
    std::set<std::string> only;      // empty: all groups
    std::set<std::string> required;  // groups whose absence fails
    bool require_all = false;        // --require all: every group that runs
    double timeout = kDefaultTimeout;
    std::string json;                             // "" none, "-" standard output
    std::string junit;                            // "" none
    std::map<std::string, std::string> excluded;  // group -> the reason it is not run
    std::uint64_t memory_limit = kDefaultMemoryLimit;
    bool sandbox = true;
    bool help = false, version = false, list = false;
};

std::set<std::string> parse_groups(const char *option, const std::string &text, bool allow_all) {
    std::set<std::string> names;
    std::stringstream in(text);
    std::string name;
    while (std::getline(in, name, ',')) {
        if (name.empty()) continue;
        if (allow_all && name == "all") {
            for (const auto &g : vornix::tools::validate::all_groups()) names.insert(g.name);
            continue;
        }
        bool known = false;
        for (const auto &g : vornix::tools::validate::all_groups()) known = known || name == g.name;
        if (!known) throw UsageError{std::string(option) + ": no group \"" + name + "\" (see --list-groups)"};
        names.insert(name);
    }
    if (names.empty()) throw UsageError{std::string(option) + " needs at least one group"};
    return names;
}

constexpr int kJunitOption = 256, kExcludeOption = 257;  // long options only

// --exclude GROUP[:REASON]: the group, and the reason shown (a default without one).
void parse_exclusion(const char *text, std::map<std::string, std::string> &excluded) {
    const std::string value = text;
    const std::size_t colon = value.find(':');
    const std::string name = value.substr(0, colon);
    const std::string reason = colon == std::string::npos ? "" : value.substr(colon + 1);
    if (name.empty()) throw UsageError{"--exclude needs a group (see --list-groups)"};
    for (const auto &g : vornix::tools::validate::all_groups())
        if (name == g.name) {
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
        if (shift != 0) digits.pop_back();
    }
    std::uint64_t value = 0;
    if (!vornix::common::parse_unsigned(digits, value) || value > (high >> shift) || (value << shift) < low)
        throw UsageError{std::string(option) + " needs a size from " + vornix::tools::validate::size_text(low) +
                         " to " + vornix::tools::validate::size_text(high) + " (K, M or G), not \"" + text + "\""};
    return value << shift;
}

Options parse(int argc, char **argv) {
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
    while ((c = getopt_long(argc, argv, ":c:s:g:r:t:j:m:lhV", kOptions, nullptr)) != -1) {
        switch (c) {
        case 'c': options.cases = static_cast<std::uint32_t>(parse_count("--cases", optarg, 0, kMaxCases)); break;
        case 's': options.seed = parse_count("--seed", optarg, 0, UINT64_MAX); break;
        case 'g': options.only = parse_groups("--groups", optarg, false); break;
        case 'r':
            options.required = parse_groups("--require", optarg, true);
            options.require_all = std::string(optarg) == "all";
            break;
        case 't': {
            char *end = nullptr;
            errno = 0;
            options.timeout = std::strtod(optarg, &end);
            if (end == optarg || *end != 0 || errno != 0 || !(options.timeout >= kMinTimeout) ||
                options.timeout > kMaxTimeout)
                throw UsageError{std::string("--timeout needs seconds from 0.1 to 3600, not \"") + optarg + "\""};
            break;
        }
        case 'j':
            if (*optarg == 0) throw UsageError{"--json needs a file name"};
            options.json = optarg;
            break;
        case kJunitOption:
            if (*optarg == 0 || std::string(optarg) == "-") throw UsageError{"--junit needs a file name"};
            options.junit = optarg;
            break;
        case kExcludeOption: parse_exclusion(optarg, options.excluded); break;
        case 'm': options.memory_limit = parse_size("--memory-limit", optarg, kMinMemoryLimit, kMaxMemoryLimit); break;
        case 'N': options.sandbox = false; break;
        case 'l': options.list = true; break;
        case 'h': options.help = true; break;
        case 'V': options.version = true; break;
        case ':': throw UsageError{std::string("option ") + argv[optind - 1] + " needs a value"};
        default:
            throw UsageError{std::string("unknown option \"") +
                             (optopt != 0 ? std::string("-") + char(optopt) : std::string(argv[optind - 1])) +
                             "\" (see --help)"};
        }
    }
    if (options.help || options.version || options.list) return options;
    if (!options.only.empty() && !options.require_all)
        for (const std::string &name : options.required)
            if (options.only.count(name) == 0)
                throw UsageError{"--require names \"" + name + "\", which --groups leaves out"};
    if (!options.require_all)
        for (const auto &[name, reason] : options.excluded)
            if (options.required.count(name) != 0)
                throw UsageError{"--require names \"" + name + "\", which --exclude leaves out"};
    if (!options.json.empty() && options.json == options.junit)
        throw UsageError{"--json and --junit name the same file"};
    if (optind == argc) throw UsageError{"no plug-in given (see --help)"};
    if (argc - optind > 1) throw UsageError{std::string("unexpected argument \"") + argv[optind + 1] + "\""};
    options.plugin = vornix::host::named_plugin_path(argv[optind]);
    return options;
}

std::string help_text() {
    std::string groups;
    for (const auto &g : vornix::tools::validate::all_groups()) {
        char line[256];
        std::snprintf(line, sizeof line, "  %-14s %s\n", g.name, g.summary);
        groups += line;
    }
    std::string text = kHelp;
    text.replace(text.find("@GROUPS@"), 8, groups);
    return text;
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

// Whether path is a plug-in: an ELF shared object whose load gives ZEB_Init. The
// load happens in a child process, so a plug-in whose loading crashes cannot take
// the validator with it. Gives "" or the reason.
//
// The same child then calls ZEB_Init once: init_failure is "" when it returns, or
// how it did not (a hang, a crash, a call the sandbox denies, a report it wrote),
// which every group would meet again. Once the plug-in's code has run, what is in
// the report may be its own: anything but the child's own two verdicts on the file
// is the plug-in's failure, not a sign that the file is no plug-in.
std::string probe(const std::string &path, double timeout, vornix::tools::validate::SymbolTable &symbols,
                  std::string &init_failure) {
    constexpr const char *kLoadCheck = "load", *kEntryCheck = "entry", *kLoadStep = "loading", *kInitStep = "ZEB_Init";
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return std::string("cannot open: ") + std::strerror(errno);
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    std::string error;
    if (!symbols.read(path, error)) return error;
    bool init_is_data = false;
    for (const auto &s : symbols.symbols()) init_is_data = init_is_data || (s.name == "ZEB_Init" && !s.function);
    auto outcome = vornix::tools::validate::run_isolated(
        [&](vornix::tools::validate::PipeChecks &checks) {
            checks.step(kLoadStep);
            void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                const char *e = dlerror();
                checks.failed(kLoadCheck, std::string("cannot be loaded: ") + (e != nullptr ? e : "dlopen failed"));
                return;
            }
            if (dlsym(handle, "ZEB_Init") == nullptr) {
                checks.failed(kEntryCheck, "not a plug-in: no ZEB_Init");
                return;
            }
            if (init_is_data) return;
            checks.step(kInitStep);
            vornix::host::RecordingHost host;
            vornix::host::Plugin plugin(path);
            plugin.init(host);
        },
        timeout);
    const auto failure = [&](const char *check) -> const vornix::tools::validate::Failure * {
        for (const auto &f : outcome.failures)
            if (f.check == check) return &f;
        return nullptr;
    };
    const std::string who = outcome.last_step == kInitStep ? "ZEB_Init" : "loading it";
    if (const auto *denied = failure(vornix::tools::validate::kSandboxCheck))
        init_failure = who + " " + denied->detail;
    else if (const auto *malformed = failure(vornix::tools::validate::kWellFormedCheck))
        init_failure = who + " wrote a malformed report (" + malformed->detail + ")";
    else if (outcome.memory_stopped)
        init_failure = who + " " + outcome.abnormal;
    else if (outcome.signal == SIGSYS)  // a denied call with SIGSYS blocked: no record came
        init_failure = who + " ended by SIGSYS, as a call the sandbox denies ends";
    else if (!outcome.failures.empty() && outcome.last_step == kLoadStep &&
             (outcome.failures.front().check == kLoadCheck || outcome.failures.front().check == kEntryCheck))
        return outcome.failures.front().detail;
    else if (!outcome.failures.empty())
        init_failure = who + " failed \"" + outcome.failures.front().check + "\"";
    else if (outcome.last_step != kInitStep && !outcome.abnormal.empty())
        return "loading it " + outcome.abnormal;
    else if (init_is_data)
        init_failure = "ZEB_Init is exported as data, not as a function";
    else if (outcome.timed_out)
        init_failure = "ZEB_Init did not return within " + seconds_text(timeout);
    else if (outcome.signal != 0)
        init_failure = "ZEB_Init crashed with " + vornix::tools::validate::signal_name(outcome.signal);
    else if (!outcome.abnormal.empty())
        init_failure = "ZEB_Init " + outcome.abnormal;
    return "";
}

std::string json_string(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

struct Ran {
    const vornix::tools::validate::Group *group;
    GroupOutcome outcome;
    bool required_absent;                   // absent although --require names it
    const std::string *excluded = nullptr;  // not run: the reason --exclude gave
};

const char *status_word(const Ran &r) {
    if (r.excluded != nullptr) return "EXCLUDED";
    if (r.required_absent) return "FAIL";
    switch (r.outcome.status) {
    case GroupOutcome::Status::Pass: return "PASS";
    case GroupOutcome::Status::Fail: return "FAIL";
    case GroupOutcome::Status::Absent: return "ABSENT";
    }
    return "?";
}

bool failed(const Ran &r) { return r.required_absent || r.outcome.status == GroupOutcome::Status::Fail; }

std::string counts(const Ran &r) {
    const auto &o = r.outcome;
    const std::uint64_t total = o.passed + o.failed;
    if (r.excluded != nullptr) return *r.excluded;
    if (r.required_absent) return "absent but required: " + o.absent_reason;
    if (o.status == GroupOutcome::Status::Absent) return o.absent_reason;
    if (total == 0 && o.abnormal.rfind("not run", 0) == 0) return o.abnormal;
    std::string text;
    const char *checks = total == 1 ? " check" : " checks";
    if (o.failed == 0)
        text = std::to_string(total) + checks + " passed";
    else
        text = std::to_string(o.failed) + " of " + std::to_string(total) + checks + " failed";
    if (!o.abnormal.empty()) text += "; " + o.abnormal;
    return text;
}

void write_json(std::FILE *out, const Options &options, const std::vector<Ran> &ran, bool all_passed) {
    std::fprintf(out,
                 "{\n  \"plugin\": %s,\n  \"cases\": %u,\n  \"seed\": %llu,\n  \"sandbox\": %s,\n  \"memory_limit\": "
                 "%llu,\n  \"passed\": %s,\n  \"groups\": [",
                 json_string(options.plugin).c_str(), options.cases, static_cast<unsigned long long>(options.seed),
                 options.sandbox ? "true" : "false", static_cast<unsigned long long>(options.memory_limit),
                 all_passed ? "true" : "false");
    for (std::size_t i = 0; i < ran.size(); ++i) {
        const Ran &r = ran[i];
        const auto &o = r.outcome;
        std::fprintf(out, "%s\n    {\"name\": %s, \"status\": \"%s\", \"passed\": %llu, \"failed\": %llu,",
                     i ? "," : "", json_string(r.group->name).c_str(), status_word(r),
                     static_cast<unsigned long long>(o.passed), static_cast<unsigned long long>(o.failed));
        std::fprintf(out, " \"seconds\": %.3f, \"required\": %s,", o.seconds,
                     options.required.count(r.group->name) ? "true" : "false");
        if (!o.absent_reason.empty()) std::fprintf(out, " \"absent\": %s,", json_string(o.absent_reason).c_str());
        if (r.excluded != nullptr) std::fprintf(out, " \"excluded\": %s,", json_string(*r.excluded).c_str());
        if (!o.abnormal.empty()) {
            std::fprintf(out, " \"abnormal\": %s, \"signal\": %d, \"timed_out\": %s,", json_string(o.abnormal).c_str(),
                         o.signal, o.timed_out ? "true" : "false");
            if (o.signal != 0)
                std::fprintf(out, " \"signal_name\": %s,",
                             json_string(vornix::tools::validate::signal_name(o.signal)).c_str());
        }
        if (!o.last_step.empty()) std::fprintf(out, " \"last_step\": %s,", json_string(o.last_step).c_str());
        if (!o.output.empty()) std::fprintf(out, " \"output\": %s,", json_string(o.output).c_str());
        std::fprintf(out, " \"failures\": [");
        for (std::size_t f = 0; f < o.failures.size(); ++f)
            std::fprintf(out, "%s{\"check\": %s, \"detail\": %s}", f ? ", " : "",
                         json_string(o.failures[f].check).c_str(), json_string(o.failures[f].detail).c_str());
        std::fprintf(out, "]}");
    }
    std::fprintf(out, "\n  ]\n}\n");
}

// The values a judged group must observe, worked out here without the plug-in: one
// list for each set of drawing functions a plug-in may register.
vornix::tools::validate::Expectations expectations(const vornix::tools::validate::Group &group,
                                                   const vornix::tools::validate::Context &context) {
    vornix::tools::validate::Expectations forms;
    for (const auto drawing : vornix::tools::validate::kDrawingForms) {
        vornix::tools::validate::ExpectedChecks expected;
        vornix::tools::validate::Context assumed = context;
        assumed.drawing = drawing;
        group.run(assumed, expected);
        forms.push_back(std::move(expected.observations));
    }
    return forms;
}

// Appends text's lines to lines, each escaped as text from outside and indented.
void add_lines(std::vector<std::string> &lines, const std::string &text, const char *indent) {
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(indent + vornix::common::escaped(line));
}

// A failed group's first failures, each check with its detail below it, then what
// the group printed: the lines of its section of the report, and of its JUnit failure.
std::vector<std::string> failure_lines(const Ran &r) {
    std::vector<std::string> lines;
    for (const auto &f : r.outcome.failures) {
        add_lines(lines, f.check, "- ");
        add_lines(lines, f.detail, "    ");
    }
    if (!r.outcome.output.empty()) {
        lines.push_back("the group printed:");
        add_lines(lines, r.outcome.output, "    ");
    }
    return lines;
}

// Writes the report; false when it cannot be written (a full device, a closed pipe).
bool write_report(std::FILE *report, const std::vector<Ran> &ran, bool all_passed) {
    for (const Ran &r : ran) {
        if (!failed(r)) continue;
        const auto &o = r.outcome;
        if (o.failures.empty() && o.output.empty()) continue;
        std::fprintf(report, "\n%s: first failures (%zu of %llu)\n", r.group->name, o.failures.size(),
                     static_cast<unsigned long long>(o.failed));
        for (const std::string &line : failure_lines(r)) std::fprintf(report, "  %s\n", line.c_str());
    }
    std::fprintf(report, "\n%s\n", all_passed ? "result: PASS" : "result: FAIL");
    return std::fflush(report) == 0 && !std::ferror(report);
}

// Text already escaped as outside text (so no control character is left, which XML
// 1.0 cannot hold), for XML character data and attribute values.
std::string xml_markup(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}
std::string xml_text(const std::string &text) { return xml_markup(vornix::common::escaped(text)); }

// JUnit XML, as CI services read it: one testsuite (the plug-in), one testcase per
// group. A FAIL is a failure holding the group's first failures; ABSENT and
// EXCLUDED are skipped, with why.
void write_junit(std::FILE *out, const Options &options, const std::vector<Ran> &ran) {
    std::size_t failures = 0, skipped = 0;
    double seconds = 0;
    for (const Ran &r : ran) {
        failures += failed(r) ? 1 : 0;
        skipped += !failed(r) && r.outcome.status == GroupOutcome::Status::Absent ? 1 : 0;
        skipped += r.excluded != nullptr ? 1 : 0;
        seconds += r.outcome.seconds;
    }
    const std::string suite = xml_text(options.plugin);
    std::fprintf(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    std::fprintf(out,
                 "<testsuites name=\"vornix-validate\" tests=\"%zu\" failures=\"%zu\" skipped=\"%zu\" time=\"%.3f\">\n",
                 ran.size(), failures, skipped, seconds);
    std::fprintf(
        out, "  <testsuite name=\"%s\" tests=\"%zu\" failures=\"%zu\" errors=\"0\" skipped=\"%zu\" time=\"%.3f\">\n",
        suite.c_str(), ran.size(), failures, skipped, seconds);
    std::fprintf(out, "    <properties>\n      <property name=\"cases\" value=\"%u\"/>\n", options.cases);
    std::fprintf(out, "      <property name=\"seed\" value=\"%llu\"/>\n    </properties>\n",
                 static_cast<unsigned long long>(options.seed));
    for (const Ran &r : ran) {
        std::fprintf(out, "    <testcase name=\"%s\" classname=\"vornix-validate\" time=\"%.3f\"", r.group->name,
                     r.outcome.seconds);
        const std::string why = xml_text(counts(r));
        if (failed(r)) {
            std::fprintf(out, ">\n      <failure message=\"%s\" type=\"FAIL\">", why.c_str());
            for (const std::string &line : failure_lines(r)) std::fprintf(out, "%s\n", xml_markup(line).c_str());
            std::fprintf(out, "</failure>\n    </testcase>\n");
        } else if (r.excluded != nullptr || r.outcome.status == GroupOutcome::Status::Absent) {
            std::fprintf(out, ">\n      <skipped message=\"%s: %s\"/>\n    </testcase>\n", status_word(r), why.c_str());
        } else {
            std::fprintf(out, "/>\n");
        }
    }
    std::fprintf(out, "  </testsuite>\n</testsuites>\n");
}

// A results file (--json, --junit), opened before any group runs, so that one that
// cannot be written is refused at once; it is put in place once it is complete.
// Null, after the message, when it cannot be opened.
std::unique_ptr<vornix::common::OutputFile> open_results(const std::string &path) {
    try {
        return std::make_unique<vornix::common::OutputFile>(path);
    } catch (const vornix::common::OutputError &e) {
        const std::string why = e.what();
        if (why.find(path) == std::string::npos)
            std::fprintf(stderr, "vornix-validate: %s: %s\n", path.c_str(), why.c_str());
        else
            std::fprintf(stderr, "vornix-validate: %s\n", why.c_str());
        return nullptr;
    }
}

// Writes a results file through write and puts it in place; false, after the
// message, when it cannot be written.
template <typename Write>
bool commit_results(vornix::common::OutputFile &file, const std::string &path, Write &&write) {
    std::FILE *out = fdopen(dup(file.fd()), "w");
    bool written = out != nullptr;
    if (written) {
        write(out);
        written = std::fflush(out) == 0 && !std::ferror(out);
        written = std::fclose(out) == 0 && written;
    }
    try {
        if (!written) throw vornix::common::OutputError(path + ": cannot be written: " + std::strerror(errno));
        file.commit();
    } catch (const vornix::common::OutputError &e) {
        std::fprintf(stderr, "vornix-validate: %s\n", e.what());
        return false;
    }
    return true;
}

int run(const Options &options) {
    vornix::tools::validate::contain_groups({options.sandbox, options.memory_limit});
    if (options.sandbox)
        if (const std::string why = vornix::tools::validate::sandbox_unavailable(); !why.empty()) {
            std::fprintf(stderr,
                         "vornix-validate: the sandbox cannot be installed (%s); the plug-in is not run without it "
                         "(--no-sandbox runs it anyway)\n",
                         why.c_str());
            return kExitFail;
        }
    vornix::tools::validate::SymbolTable symbols;
    std::string init_failure;
    if (std::string why = probe(options.plugin, options.timeout, symbols, init_failure); !why.empty()) {
        std::fprintf(stderr, "vornix-validate: %s: %s\n", options.plugin.c_str(), why.c_str());
        return kExitUsage;
    }
    std::unique_ptr<vornix::common::OutputFile> json_file, junit_file;
    if (!options.json.empty() && options.json != "-" && !(json_file = open_results(options.json))) return kExitFail;
    if (!options.junit.empty() && !(junit_file = open_results(options.junit))) return kExitFail;
    std::FILE *report = options.json == "-" ? stderr : stdout;
    vornix::tools::validate::Context context{options.plugin, &symbols, options.cases, options.seed};

    std::fprintf(report, "vornix-validate %s: %s (cases %u, seed %llu)\n", VORNIX_VERSION, options.plugin.c_str(),
                 options.cases, static_cast<unsigned long long>(options.seed));
    if (!options.sandbox) std::fprintf(report, "%s\n", kUnsandboxed);
    if (!init_failure.empty()) std::fprintf(report, "%s: no group is run\n", init_failure.c_str());
    std::vector<Ran> ran;
    for (const auto &group : vornix::tools::validate::all_groups()) {
        if (!options.only.empty() && options.only.count(group.name) == 0) continue;
        Ran r{&group, {}, false};
        if (const auto exclusion = options.excluded.find(group.name); exclusion != options.excluded.end()) {
            r.excluded = &exclusion->second;
        } else if (!init_failure.empty()) {
            r.outcome.status = GroupOutcome::Status::Fail;
            r.outcome.abnormal = "not run: " + init_failure;
        } else {
            const auto expected = group.judged ? expectations(group, context) : vornix::tools::validate::Expectations{};
            r.outcome = vornix::tools::validate::run_isolated(
                [&](vornix::tools::validate::PipeChecks &checks) { group.run(context, checks); }, options.timeout,
                group.judged ? &expected : nullptr);
        }
        r.required_absent = r.outcome.status == GroupOutcome::Status::Absent && options.required.count(group.name) &&
                            r.excluded == nullptr;
        std::fprintf(report, "%-13s %-6s %s\n", group.name, status_word(r), vornix::common::escaped(counts(r)).c_str());
        std::fflush(report);
        ran.push_back(std::move(r));
    }
    vornix::tools::validate::raise_pending_stop();

    bool all_passed = true;
    for (const Ran &r : ran) all_passed = all_passed && !failed(r);
    if (!write_report(report, ran, all_passed)) {
        std::fprintf(stderr, "vornix-validate: the report cannot be written: %s\n", std::strerror(errno));
        return kExitFail;
    }

    if (options.json == "-") {
        write_json(stdout, options, ran, all_passed);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "vornix-validate: the JSON report cannot be written: %s\n", std::strerror(errno));
            return kExitFail;
        }
    } else if (json_file && !commit_results(*json_file, options.json,
                                            [&](std::FILE *out) { write_json(out, options, ran, all_passed); })) {
        return kExitFail;
    }
    if (junit_file &&
        !commit_results(*junit_file, options.junit, [&](std::FILE *out) { write_junit(out, options, ran); }))
        return kExitFail;
    return all_passed ? kExitPass : kExitFail;
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "vornix-validate: %s\n", e.message.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(help_text().c_str(), stdout);
        return vornix::common::close_standard_output(kProgram, kExitPass);
    }
    if (options.version) {
        std::fputs(vornix::common::version_text("vornix-validate", VORNIX_VERSION).c_str(), stdout);
        return vornix::common::close_standard_output(kProgram, kExitPass);
    }
    if (options.list) {
        for (const auto &g : vornix::tools::validate::all_groups()) std::printf("%-13s %s\n", g.name, g.summary);
        return vornix::common::close_standard_output(kProgram, kExitPass);
    }
    return vornix::common::close_standard_output(kProgram, run(options));
}
