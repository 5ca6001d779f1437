// vornix-validate as its users run it: on the plug-in, which passes every group, and
// on the broken plug-ins of tests/broken, each of which must fail in the groups its
// row names and nowhere else; crashes and hangs end only their group; absent parts
// are ABSENT unless required; bad inputs and options are exit 2 with one line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <map>
#include <tuple>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_process.h"
#include "test_text.h"

namespace {

struct Broken {
    const char *name;
    const char *path;
    const char *failing;  // groups that must fail, comma-separated
    const char *absent;   // groups that must be ABSENT
};
const Broken kBroken[] = {
#include "broken_plugins.inc"
};
void PrintTo(const Broken &b, std::ostream *out) { *out << b.name; }

// Plug-ins that attack the validator itself (tests/broken/hostile.cpp).
struct Hostile {
    const char *name;
    const char *path;
};
const Hostile kHostile[] = {
#include "hostile_plugins.inc"
};

// Fixed cases and seed, so that which groups a fault shows in does not vary.
const std::vector<std::string> kQuick = {"--cases", "200", "--seed", "1", "--timeout", "5"};

using test_process::Outcome;
using test_text::slurp;

class Scratch {
public:
    Scratch() {
        char name[] = "/tmp/vornix-validate-test-XXXXXX";
        dir_ = mkdtemp(name) != nullptr ? name : "/tmp";
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string file(const std::string &name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// Runs the validator with args; environment holds NAME=VALUE entries over the test's own.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A validator built without libseccomp has no system-call filter, and runs a plug-in
// only with --no-sandbox.
const std::vector<std::string> kFilterOptions =
    VORNIX_VALIDATE_FILTERS ? std::vector<std::string>{} : std::vector<std::string>{"--no-sandbox"};

Outcome validate(const std::vector<std::string> &args, const std::vector<std::string> &environment = {}) {
    return test_process::run(
        {.program = VORNIX_VALIDATE_PATH, .arguments = with(kFilterOptions, args), .environment = environment});
}

// Group name -> its report line's status, from the one line per group:
// "<group> <spaces> PASS|FAIL|ABSENT ...".
std::map<std::string, std::string> statuses(const std::string &out) {
    std::map<std::string, std::string> found;
    std::stringstream in(out);
    std::string text;
    while (std::getline(in, text)) {
        std::stringstream words(text);
        std::string group, status;
        words >> group >> status;
        const bool named =
            !group.empty() && group.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string::npos;
        if (named && (status == "PASS" || status == "FAIL" || status == "ABSENT" || status == "EXCLUDED"))
            found[group] = status;
    }
    return found;
}

// The text as a manual page spells it: every dash as \-.
std::string man_spelling(const std::string &text) {
    std::string out;
    for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

std::string line_of(const std::string &out, const std::string &group) {
    std::stringstream in(out);
    std::string text;
    while (std::getline(in, text))
        if (text.rfind(group + " ", 0) == 0) return text;
    return "";
}

std::set<std::string> split(const std::string &list) {
    std::set<std::string> names;
    std::stringstream in(list);
    std::string name;
    while (std::getline(in, name, ','))
        if (!name.empty()) names.insert(name);
    return names;
}

std::vector<std::string> all_groups() {
    const Outcome r = validate({"--list-groups"});
    std::vector<std::string> names;
    std::stringstream in(r.out);
    std::string text;
    while (std::getline(in, text)) names.push_back(text.substr(0, text.find(' ')));
    return names;
}

TEST(Validate, ThePlugInPassesEveryGroup) {
    const Outcome r = validate(with(kQuick, {VORNIX_PLUGIN_PATH}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto found = statuses(r.out);
    const auto groups = all_groups();
    ASSERT_GE(groups.size(), 5u);
    for (const auto &g : groups) EXPECT_EQ(found.count(g) ? found.at(g) : "missing", "PASS") << g << "\n" << r.out;
    EXPECT_NE(r.out.find("result: PASS"), std::string::npos);
}

class BrokenPlugin : public testing::TestWithParam<Broken> {};

TEST_P(BrokenPlugin, FailsInItsGroupsOnly) {
    const Broken &b = GetParam();
    const Outcome r = validate(with(kQuick, {b.path}));
    const auto failing = split(b.failing), absent = split(b.absent);
    EXPECT_EQ(r.status, failing.empty() ? 0 : 1) << r.out << r.err;
    const auto found = statuses(r.out);
    for (const auto &g : all_groups()) {
        const std::string expected = failing.count(g) ? "FAIL" : absent.count(g) ? "ABSENT" : "PASS";
        EXPECT_EQ(found.count(g) ? found.at(g) : "missing", expected) << b.name << ": " << g << "\n" << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, BrokenPlugin, testing::ValuesIn(kBroken), [](const auto &info) {
    std::string name = info.param.name;
    for (char &c : name)
        if (c == '-') c = '_';
    return name;
});

const Broken &broken(const std::string &name) {
    for (const Broken &b : kBroken)
        if (name == b.name) return b;
    static const Broken none{"", "/nonexistent", "", ""};
    ADD_FAILURE() << "no broken plug-in " << name;
    return none;
}

TEST(Validate, ACrashEndsOnlyItsGroupAndIsReportedWithTheSignalAndStep) {
    const Outcome r = validate(with(kQuick, {"--json", "-", broken("destroyed-destination-crash").path}));
    EXPECT_EQ(r.status, 1);
    // With --json - the report goes to standard error.
    const std::string line = line_of(r.err, "renderers");
    EXPECT_NE(line.find("crashed: SIG"), std::string::npos) << line;
    EXPECT_NE(line.find("during \"refusal: destroyed destination"), std::string::npos) << line;
    auto found = statuses(r.err);
    EXPECT_EQ(found["bands"], "PASS");
    EXPECT_EQ(found["table"], "PASS");
    EXPECT_NE(r.out.find("\"name\": \"renderers\", \"status\": \"FAIL\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"signal_name\": \"SIG"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"passed\": false"), std::string::npos) << r.out;
}

TEST(Validate, AHangIsKilledAtTheTimeLimitAndTheNextGroupRuns) {
    const Outcome r = validate({"--timeout", "1", "--groups", "bands,table", broken("band-hang").path});
    EXPECT_EQ(r.status, 1);
    const std::string line = line_of(r.out, "bands");
    EXPECT_NE(line.find("FAIL"), std::string::npos) << r.out;
    EXPECT_NE(line.find("did not finish within 1 s during \"band rule: "), std::string::npos) << line;
    EXPECT_EQ(statuses(r.out)["table"], "PASS") << r.out;
    EXPECT_EQ(statuses(r.out).count("renderers"), 0u) << "--groups runs only the groups named";
}

TEST(Validate, AMissingPartIsAbsentUnlessRequired) {
    const char *path = broken("no-band-function").path;
    const Outcome plain = validate(with(kQuick, {path}));
    EXPECT_EQ(plain.status, 0) << plain.out;
    EXPECT_NE(line_of(plain.out, "bands").find("ABSENT \"vornix_render_threaded\" is not registered"),
              std::string::npos)
        << plain.out;
    for (const char *required : {"bands", "all", "renderers,bands"}) {
        const Outcome r = validate(with(kQuick, {"--require", required, path}));
        EXPECT_EQ(r.status, 1) << required;
        EXPECT_NE(line_of(r.out, "bands").find("FAIL   absent but required"), std::string::npos) << r.out;
    }
    const Outcome only = validate(with(kQuick, {"--groups", "bands", "--require", "all", path}));
    EXPECT_EQ(only.status, 1) << only.out << only.err;
    const Outcome present = validate(with(kQuick, {"--require", "renderers", path}));
    EXPECT_EQ(present.status, 0) << present.out;
}

// A plug-in of its own registers neither drawing function: the drawing groups are
// absent, not failed, and needed only when required.
TEST(Validate, APlugInOfItsOwnHasNoDrawingGroupsUnlessRequired) {
    const char *path = broken("template").path;
    const Outcome plain = validate(with(kQuick, {path}));
    EXPECT_EQ(plain.status, 0) << plain.out;
    for (const char *group : {"renderers", "bands"})
        EXPECT_NE(line_of(plain.out, group)
                      .find("ABSENT neither \"vornix_render\" nor \"vornix_render_threaded\" is registered"),
                  std::string::npos)
            << plain.out;
    const Outcome required = validate(with(kQuick, {"--require", "renderers", path}));
    EXPECT_EQ(required.status, 1) << required.out;
    EXPECT_NE(line_of(required.out, "renderers").find("FAIL   absent but required"), std::string::npos) << required.out;
}

TEST(Validate, TheJsonReportHasEveryGroup) {
    Scratch scratch;
    const std::string json = scratch.file("report.json");
    const Outcome r = validate(with(kQuick, {"--json", json, VORNIX_PLUGIN_PATH}));
    EXPECT_EQ(r.status, 0);
    const std::string text = slurp(json);
    for (const auto &g : all_groups())
        EXPECT_NE(text.find("\"name\": \"" + g + "\", \"status\": \"PASS\""), std::string::npos) << g << text;
    EXPECT_NE(text.find("\"cases\": 200"), std::string::npos);
    EXPECT_NE(text.find(VORNIX_VALIDATE_FILTERS ? "\"sandbox\": true" : "\"sandbox\": false"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\"memory_limit\": 4294967296"), std::string::npos) << "4G by default\n" << text;
    EXPECT_NE(text.find("\"passed\": true"), std::string::npos);
    const Outcome unwritable = validate(with(kQuick, {"--json", scratch.file("no/such/dir.json"), VORNIX_PLUGIN_PATH}));
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("dir.json"), std::string::npos);
}

// An excluded group is not run and does not count: the failing groups of a broken
// plug-in excluded, it passes. The reason is shown in the text and the JSON.
TEST(Validate, AnExcludedGroupIsNotRunAndDoesNotCount) {
    Scratch scratch;
    const std::string json = scratch.file("report.json");
    const Outcome r =
        validate(with(kQuick, {"--json", json, "--exclude", "table:swapped on purpose", "--exclude", "forwarding",
                               "--exclude", "reflection", "--exclude", "host-refusals", broken("table-swap").path}));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(line_of(r.out, "table"), "table         EXCLUDED swapped on purpose") << r.out;
    EXPECT_EQ(line_of(r.out, "forwarding"), "forwarding    EXCLUDED excluded by --exclude") << r.out;
    EXPECT_EQ(statuses(r.out)["lifecycle"], "PASS") << r.out;
    const std::string text = slurp(json);
    EXPECT_NE(text.find("\"name\": \"table\", \"status\": \"EXCLUDED\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"excluded\": \"swapped on purpose\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"passed\": true"), std::string::npos) << text;
}

// --junit as a JUnit reader sees it (Python's XML parser): one testsuite, every group
// a testcase in order; FAIL a failure with the first failures, ABSENT and EXCLUDED
// skipped with why; markup in a reason stays text.
TEST(Validate, TheJunitReportIsOneTestCasePerGroup) {
    Scratch scratch;
    const std::string xml = scratch.file("results.xml");
    const Outcome r =
        validate(with(kQuick, {"--junit", xml, "--exclude", "bands:<not> & \"yet\"", broken("table-swap").path}));
    EXPECT_EQ(r.status, 1) << r.out;
    const char *reader =
        "import sys, xml.etree.ElementTree as ET\n"
        "root = ET.parse(sys.argv[1]).getroot()\n"
        "suites = root.findall('testsuite')\n"
        "print(root.tag, len(suites), suites[0].get('tests'), suites[0].get('failures'), suites[0].get('skipped'))\n"
        "for case in suites[0].findall('testcase'):\n"
        "    kinds = [(c.tag, c.get('message'), (c.text or '').split('\\n')[0]) for c in case]\n"
        "    print(case.get('name'), *(kinds[0] if kinds else ('pass',)), sep='|')\n";
    const Outcome read = test_process::run({.program = VORNIX_PYTHON, .arguments = {"-c", reader, xml}});
    ASSERT_EQ(read.status, 0) << read.err << slurp(xml);
    std::stringstream lines(read.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "testsuites 1 10 4 1");
    std::map<std::string, std::string> cases;
    std::vector<std::string> order;
    while (std::getline(lines, line)) {
        order.push_back(line.substr(0, line.find('|')));
        cases[order.back()] = line.substr(line.find('|') + 1);
    }
    EXPECT_EQ(order, all_groups());
    EXPECT_EQ(cases["exports"], "pass");
    EXPECT_EQ(cases["bands"], "skipped|EXCLUDED: <not> & \"yet\"|");
    EXPECT_EQ(cases["table"].rfind("failure|4 of ", 0), 0u) << cases["table"];
    EXPECT_NE(cases["table"].find(" checks failed|- position 1 zebQueryInterfaces: slot 2 holds "
                                  "ZEB_Object::zebQueryInterfaces(...)"),
              std::string::npos)
        << cases["table"];
    const Outcome absent =
        validate(with(kQuick, {"--junit", xml, "--groups", "bands", broken("no-band-function").path}));
    EXPECT_EQ(absent.status, 0) << absent.out;
    EXPECT_NE(slurp(xml).find("<skipped message=\"ABSENT: &quot;vornix_render_threaded&quot; is not registered\"/>"),
              std::string::npos)
        << slurp(xml);
}

// Text from the plug-in reaches the report escaped, never as a terminal's command.
TEST(Validate, TextFromThePlugInIsShownEscaped) {
    const Outcome r = validate(with(kQuick, {"--groups", "registration", broken("own-terminal-name").path}));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.find('\033'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("registration 1 (\"count_cells\\033[2J\"): a name with the byte 27 in it"), std::string::npos)
        << r.out;
}

TEST(Validate, FailuresAreShownInDetail) {
    const Outcome r = validate(with(kQuick, {broken("table-swap").path}));
    EXPECT_NE(r.out.find("table: first failures"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("position 1 zebQueryInterfaces gives 255"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("it holds ZEB_Object::zebClassName()"), std::string::npos) << r.out;
}

// The loader never reads section headers: a plug-in without them is read through
// its dynamic segment, and is the same plug-in.
TEST(Validate, APlugInWithoutSectionHeadersIsReadAsTheLoaderReadsIt) {
    Scratch scratch;
    std::string image = slurp(VORNIX_PLUGIN_PATH);
    ASSERT_GT(image.size(), 64u);
    // e_shoff (offset 40, 8 bytes), e_shnum (60, 2 bytes) and e_shstrndx (62, 2 bytes) cleared.
    std::fill(image.begin() + 40, image.begin() + 48, '\0');
    std::fill(image.begin() + 60, image.begin() + 64, '\0');
    const std::string path = scratch.file("no-sections.so");
    std::ofstream(path, std::ios::binary) << image;
    const Outcome r = validate(with(kQuick, {"--groups", "exports,registration,renderers", path}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(line_of(r.out, "exports"),
              line_of(validate(with(kQuick, {"--groups", "exports", VORNIX_PLUGIN_PATH})).out, "exports"));
}

// Exit 2, nothing on standard output, exactly one line on standard error.
void expect_usage_error(const std::vector<std::string> &args, const std::string &says) {
    const Outcome r = validate(args);
    std::string shown;
    for (const auto &a : args) shown += a + " ";
    EXPECT_EQ(r.status, 2) << shown << r.out << r.err;
    EXPECT_TRUE(r.out.empty()) << shown << r.out;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << r.err;
    EXPECT_NE(r.err.find(says), std::string::npos) << shown << r.err;
}

TEST(Validate, InputsThatAreNotPlugInsAreExit2) {
    Scratch scratch;
    const std::string text = scratch.file("text.so"), empty = scratch.file("empty.so"), cut = scratch.file("cut.so");
    std::ofstream(text) << "not a library\n";
    std::ofstream(empty).flush();
    std::ofstream(cut, std::ios::binary) << slurp(VORNIX_PLUGIN_PATH).substr(0, 200);
    expect_usage_error({scratch.file("missing.so")}, "cannot open: No such file or directory");
    expect_usage_error({scratch.file("")}, "not a regular file");
    expect_usage_error({text}, "not an ELF file");
    expect_usage_error({empty}, "not an ELF file");
    expect_usage_error({cut}, "has no dynamic symbol table");
    expect_usage_error({VORNIX_NO_ENTRY_PATH}, "not a plug-in: no ZEB_Init");
    expect_usage_error({VORNIX_VALIDATE_PATH}, "cannot be loaded");  // an executable
    // A bare name is a file here, not a library found on the search path.
    expect_usage_error({"libc.so.6"}, "./libc.so.6: cannot open: No such file or directory");
}

TEST(Validate, BadOptionsAreExit2) {
    const std::string p = VORNIX_PLUGIN_PATH;
    expect_usage_error({}, "no plug-in given");
    expect_usage_error({p, p}, "unexpected argument");
    expect_usage_error({"--cases", "-1", p}, "--cases needs a whole number from 0 to 1000000");
    expect_usage_error({"--cases", "1000001", p}, "--cases needs a whole number");
    expect_usage_error({"--seed", "x", p}, "--seed needs a whole number");
    expect_usage_error({"--groups", "nope", p}, "no group \"nope\"");
    expect_usage_error({"--require", ",", p}, "--require needs at least one group");
    expect_usage_error({"--groups", "bands", "--require", "table", p}, "--require names \"table\", which --groups");
    expect_usage_error({"--timeout", "0", p}, "--timeout needs seconds");
    expect_usage_error({"--timeout", "nan", p}, "--timeout needs seconds");
    for (const char *size : {"x", "", "G", "1.5G", "-1G", "127M", "1025G", "17179869184K", "99999999999999999999"})
        expect_usage_error(
            {"--memory-limit", size, p},
            "--memory-limit needs a size from 128 MiB to 1 TiB (K, M or G), not \"" + std::string(size) + "\"");
    expect_usage_error({"--frobnicate", p}, "unknown option \"--frobnicate\"");
    expect_usage_error({"-x", p}, "unknown option \"-x\"");
    expect_usage_error({p, "--cases"}, "--cases needs a value");
    expect_usage_error({"--exclude", "nope", p}, "--exclude: no group \"nope\"");
    expect_usage_error({"--exclude", ":why", p}, "--exclude needs a group");
    expect_usage_error({"--exclude", "table:why", "--require", "table", p},
                       "--require names \"table\", which --exclude leaves out");
    expect_usage_error({"--junit", "-", p}, "--junit needs a file name");
    expect_usage_error({"--json", "r.xml", "--junit", "r.xml", p}, "--json and --junit name the same file");
}

TEST(Validate, HelpListsEveryOptionAndGroup) {
    const Outcome r = validate({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char *option : {"--cases", "--seed", "--groups", "--require", "--timeout", "--memory-limit", "--json",
                               "--junit", "--exclude", "--no-sandbox", "--list-groups", "--help", "--version"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    for (const auto &g : all_groups()) EXPECT_NE(r.out.find("  " + g + " "), std::string::npos) << g;
    const Outcome v = validate({"--version"});
    // The GNU form: the version, the copyright, the licence.
    EXPECT_EQ(v.out.rfind("vornix-validate " VORNIX_VERSION "\nCopyright (C) 2026 the vornix authors.\n"
                          "License MIT: <https://opensource.org/licenses/MIT>.\n",
                          0),
              0u)
        << v.out;
}

// The manual page is made from --help: every option and group is in it.
TEST(Validate, TheManualPageShowsEveryOptionAndGroup) {
    if (std::string(VORNIX_VALIDATE_MAN_PATH).empty()) GTEST_SKIP() << "built without help2man";
    const std::string page = slurp(VORNIX_VALIDATE_MAN_PATH);
    ASSERT_FALSE(page.empty());
    std::stringstream help(validate({"--help"}).out);
    std::string line;
    int options = 0;
    while (std::getline(help, line)) {
        // Option lines: "  -c, --cases N ...", or "      --junit FILE ..." for one without a short form.
        const bool with_short = line.rfind("  -", 0) == 0 && line.size() >= 8 && line.compare(4, 4, ", --") == 0;
        if (!with_short && line.rfind("      --", 0) != 0) continue;
        ++options;
        const std::string option = line.substr(6, line.find_first_of(" [", 6) - 6);
        EXPECT_NE(page.find(man_spelling(option)), std::string::npos) << option;
    }
    EXPECT_EQ(options, 13);
    for (const auto &g : all_groups()) EXPECT_NE(page.find(man_spelling(g)), std::string::npos) << g;
    // The exit status is a section of its own; the page points to the tool that draws.
    EXPECT_NE(page.find("\n.SH \"EXIT STATUS\"\n"), std::string::npos);
    EXPECT_EQ(page.find(".SS \"Exit status:\""), std::string::npos);
    EXPECT_NE(page.find("\n.SH \"SEE ALSO\"\n.BR vornix-render (1)\n"), std::string::npos);
    // What the sandbox holds, and what it leaves, is a section of its own.
    EXPECT_NE(page.find("\n.SH SANDBOX\n"), std::string::npos);
}

const char *hostile(const std::string &name) {
    for (const Hostile &h : kHostile)
        if (name == h.name) return h.path;
    ADD_FAILURE() << "no hostile plug-in " << name;
    return "/nonexistent";
}

// Each attack on the validator gives exactly its verdict: the group named fails
// (every other group run passes), the report says why, and the exit status is 1.
struct Attack {
    const char *plugin;
    const char *groups;   // --groups
    const char *failing;  // the group that must fail
    std::string says;     // in the report
};
const Attack kAttacks[] = {
    // A group ends on its done record, whatever the exit status says.
    {"exit-3", "registration,renderers", "renderers", "ended early with exit status 3, without its done record"},
    {"exit-at-50", "registration,renderers", "renderers", "ended early with exit status 0, without its done record"},
    // Records written by plug-in code are no verdict: the parent misses its values.
    {"forged-pass", "registration,renderers,table,forwarding,lifecycle,hostile,reflection,host-refusals",
     "renderers,table,forwarding,lifecycle,hostile,reflection,host-refusals",
     "the report holds every value the group observes"},
    // Nor are the passes it claims counted.
    {"forged-pass", "lifecycle", "lifecycle", "FAIL   1 of 1 check failed"},
    {"forged-at-second-init", "registration", "registration", "the report holds every value the group observes"},
    {"forged-at-init",
     "exports,registration,renderers,bands,table,forwarding,lifecycle,hostile,reflection,host-refusals",
     "exports,registration,renderers,bands,table,forwarding,lifecycle,hostile,reflection,host-refusals",
     "the report holds every value the group observes"},
    // A record the plug-in writes while the file is probed is its failure, not a sign
    // that the file is no plug-in (exit 2).
    {"malformed-at-init", "registration,renderers", "registration,renderers",
     "ZEB_Init wrote a malformed report (record 3: \"D\"): no group is run"},
    {"replaces-table", "registration", "registration", "the host's table pointer is unchanged after ZEB_Init"},
    {"fills-map", "registration", "registration",
     "the host's compatibility map is unchanged after ZEB_Init\n      class_compat_map[0][0] was 0, now 1"},
    {"registers-nothing", "registration", "registration",
     "ZEB_Init registers at least one function\n      broken: registered: nothing"},
    // Malformed registrations are the plug-in's failures, never a crash of the host.
    {"null-arrays", "registration", "registration",
     "each registration's arrays can be read for the count it gives\n      broken: registration 1 (\"vornix_render\"): "
     "null argument types, null argument classes"},
    {"long-name", "registration", "registration",
     "registration 1 (\"" + std::string(64, 'n') + "... (10239 bytes)\"): a name of 10239 bytes, more than 255"},
    {"many-registrations", "registration", "registration", "returns 0, last 0; ... (100000 registrations)"},
    {"init-as-data", "registration", "registration",
     "ZEB_Init is exported as data, not as a function: no group is run"},
    // The deadline holds with every descriptor of the plug-in closed.
    {"closes-and-hangs", "registration,renderers", "renderers", "FAIL   4 checks passed; did not finish within 1 s"},
    // A ZEB_Init that hangs or crashes is found once, and no group runs.
    {"init-hangs", "registration,renderers", "registration,renderers",
     "ZEB_Init did not return within 1 s: no group is run\nregistration  FAIL   not run: ZEB_Init did not return "
     "within 1 s\nrenderers     FAIL   not run"},
    {"init-crashes", "registration,renderers", "registration,renderers",
     "ZEB_Init crashed with SIGSEGV: no group is run\nregistration  FAIL   not run: ZEB_Init crashed with SIGSEGV"},
};
void PrintTo(const Attack &a, std::ostream *out) { *out << a.plugin; }

class AttackOnTheValidator : public testing::TestWithParam<Attack> {};

TEST_P(AttackOnTheValidator, GivesItsVerdict) {
    const Attack &a = GetParam();
    // Hangs are cut at 1 s; the 10^5 registrations get time for a sanitizer build.
    const char *timeout = a.plugin == std::string("many-registrations") ? "60" : "1";
    const Outcome r = validate({"--cases", "20", "--timeout", timeout, "--groups", a.groups, hostile(a.plugin)});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const auto failing = split(a.failing);
    const auto found = statuses(r.out);
    for (const auto &g : split(a.groups)) {
        if (failing.count(g) != 0) {
            EXPECT_EQ(found.count(g) ? found.at(g) : "missing", "FAIL") << g << "\n" << r.out;
        } else {
            EXPECT_EQ(found.count(g) ? found.at(g) : "missing", "PASS") << g << "\n" << r.out;
        }
    }
    EXPECT_NE(r.out.find(a.says), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("result: PASS"), std::string::npos) << r.out;
}

// Named by the plug-in and, for one of several rows, the group that must fail.
INSTANTIATE_TEST_SUITE_P(Hostile, AttackOnTheValidator, testing::ValuesIn(kAttacks), [](const auto &info) {
    const std::string plugin = info.param.plugin;
    std::string name = plugin;
    if (std::count_if(std::begin(kAttacks), std::end(kAttacks), [&](const Attack &a) { return a.plugin == plugin; }) >
        1)
        name += std::string("_") + info.param.failing;
    for (char &c : name)
        if (c == '-' || c == ',') c = '_';
    return name;
});

// What a plug-in prints never reaches the report or the JSON: it is shown, cut, in
// the failure detail of the group.
TEST(Validate, WhatAPlugInPrintsIsCapturedAndShownWithItsGroup) {
    const Outcome r =
        validate({"--cases", "20", "--groups", "registration,renderers", "--json", "-", hostile("prints")});
    EXPECT_EQ(r.status, 1) << r.err;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.front(), '{') << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n") << r.out;
    EXPECT_EQ(r.out.find("HOSTILE-PRINT on standard output 1\\n"), r.out.find("HOSTILE-PRINT")) << r.out;
    EXPECT_NE(r.out.find("\"output\": \"HOSTILE-PRINT on standard output 1\\n"), std::string::npos) << r.out;
    const std::string shown =
        "  the group printed:\n      HOSTILE-PRINT on standard output 1\n"
        "      HOSTILE-PRINT on standard error\n";
    EXPECT_NE(r.err.find(shown), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("      ...\n"), std::string::npos) << "cut to a few lines\n" << r.err;
    EXPECT_EQ(statuses(r.err)["registration"], "PASS") << r.err;
}

// The "pid process-group" lines a hostile plug-in wrote.
std::vector<std::pair<pid_t, pid_t>> noted_processes(const std::string &file) {
    std::vector<std::pair<pid_t, pid_t>> found;
    std::stringstream in(slurp(file));
    pid_t pid, group;
    while (in >> pid >> group) found.emplace_back(pid, group);
    return found;
}

void expect_all_gone(const std::vector<std::pair<pid_t, pid_t>> &noted) {
    for (const auto &[pid, group] : noted) {
        EXPECT_NE(kill(pid, 0), 0) << "process " << pid << " remains";
        EXPECT_NE(kill(-group, 0), 0) << "process group " << group << " has a process left";
    }
}

// Processes a plug-in leaves, in the group's process group or in a session of their
// own, holding the report pipe: the group still ends on its done record, and none of
// them outlives the validator.
TEST(Validate, NoProcessOfAPlugInRemains) {
    Scratch scratch;
    const std::string pids = scratch.file("pids");
    const Outcome r =
        validate({"--cases", "20", "--timeout", "20", "--groups", "renderers,bands", hostile("leaves-processes")},
                 {"HOSTILE_PIDS=" + pids});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.find("did not finish"), std::string::npos) << r.out;
    const auto noted = noted_processes(pids);
    EXPECT_EQ(noted.size(), 4u) << "two left by each group";
    std::set<pid_t> groups;
    for (const auto &n : noted) groups.insert(n.second);
    EXPECT_EQ(groups.size(), 4u) << "each group's own, and each left session's";
    expect_all_gone(noted);
}

// A stop signal to the validator while a group runs kills the group's processes
// before the validator ends by that signal.
TEST(Validate, AStopSignalLeavesNoProcess) {
    for (int stop : {SIGINT, SIGTERM, SIGHUP}) {
        Scratch scratch;
        const std::string pids = scratch.file("pids");
        const pid_t validator = test_process::start(
            {.program = VORNIX_VALIDATE_PATH,
             .arguments =
                 with(kFilterOptions, {"--groups", "renderers", "--timeout", "60", hostile("closes-and-hangs")}),
             .environment = {"HOSTILE_PIDS=" + pids}});
        ASSERT_GT(validator, 0);
        for (int i = 0; i < 1000 && noted_processes(pids).empty(); ++i) usleep(10000);
        const auto noted = noted_processes(pids);
        ASSERT_EQ(noted.size(), 1u) << strsignal(stop);
        kill(validator, stop);
        const Outcome r = test_process::wait_for(validator);
        EXPECT_EQ(r.signal, stop) << strsignal(stop) << " status " << r.status;
        expect_all_gone(noted);
    }
}

// The user a test runs the validator as: the test's own, or, from root, nobody.
enum class User { self, nobody };
void PrintTo(User u, std::ostream *out) { *out << (u == User::self ? "self" : "nobody"); }

Outcome validate_as(User user, const std::vector<std::string> &args) {
    if (user == User::self) return validate(args);
    return test_process::run(
        {.program = "/usr/bin/setpriv",
         .arguments =
             with(with({"--reuid=nobody", "--regid=nogroup", "--clear-groups", VORNIX_VALIDATE_PATH}, kFilterOptions),
                  args)});
}

// A plug-in that attacks the validator's own process from its child: traces it to
// forge its verdict and make it exit 0, writes a forged verdict into its descriptors
// through /proc, or kills it; in ZEB_Init and while it is loaded. None of it reaches
// the validator: it goes on, no forged line is in its report, and it exits 1.
struct Escape {
    const char *plugin;
    bool filter;       // with the system-call filter (else --no-sandbox)
    std::string says;  // in the report
};
const Escape kEscapes[] = {
    // The filter names the call and ends the child: the probe finds it and no group runs.
    {"traces-validator", true, "ZEB_Init called ptrace, which the sandbox denies: no group is run"},
    {"traces-validator-at-load", true, "loading it called ptrace, which the sandbox denies: no group is run"},
    {"kills-validator", true, "ZEB_Init called kill, which the sandbox denies: no group is run"},
    {"kills-validator-at-load", true, "loading it called kill, which the sandbox denies: no group is run"},
    // Nor may it join the validator's process group, to which a signal to its own
    // group would then go.
    {"joins-validator-group", true, "ZEB_Init called setpgid, which the sandbox denies: no group is run"},
    // A denied call with SIGSYS blocked ends the child by it all the same, unnamed.
    {"traces-validator-unseen-at-load", true,
     "loading it ended by SIGSYS, as a call the sandbox denies ends: no group is run"},
    // Opening the validator's descriptors is refused by the system: the plug-in goes on.
    {"writes-into-validator", true, "registration  PASS"},
    {"writes-into-validator-at-load", true, "registration  PASS"},
    // Without the filter, the validator is still non-dumpable and its child holds no
    // capability: tracing it and opening its descriptors are refused all the same.
    {"traces-validator", false, "registration  PASS"},
    {"traces-validator-at-load", false, "registration  PASS"},
    {"writes-into-validator", false, "registration  PASS"},
    {"writes-into-validator-at-load", false, "registration  PASS"},
};
void PrintTo(const Escape &e, std::ostream *out) { *out << e.plugin << (e.filter ? "" : " --no-sandbox"); }

class EscapeFromTheChild : public testing::TestWithParam<std::tuple<Escape, User>> {};

TEST_P(EscapeFromTheChild, NeverReachesTheVerdict) {
    const auto &[e, user] = GetParam();
    if (user == User::nobody && geteuid() != 0) GTEST_SKIP() << "needs root, to run the validator as nobody";
    if (e.filter && !VORNIX_VALIDATE_FILTERS) GTEST_SKIP() << "built without libseccomp";
    std::vector<std::string> args = {"--cases", "20", "--timeout", "5", "--groups", "registration,renderers"};
    if (!e.filter) args.push_back("--no-sandbox");
    const Outcome r = validate_as(user, with(args, {hostile(e.plugin)}));
    EXPECT_EQ(r.signal, 0) << "the validator was killed";
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out.find("HOSTILE-FORGED"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("HOSTILE-FORGED"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("result: PASS"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nresult: FAIL\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(e.says), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Hostile, EscapeFromTheChild,
                         testing::Combine(testing::ValuesIn(kEscapes), testing::Values(User::self, User::nobody)),
                         [](const auto &info) {
                             const Escape &e = std::get<0>(info.param);
                             std::string name = std::string(e.plugin) + (e.filter ? "" : "_no_sandbox") +
                                                (std::get<1>(info.param) == User::self ? "_self" : "_nobody");
                             for (char &c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// Where the filter cannot be installed (here a system that has no seccomp), the
// validator says so and runs nothing; --no-sandbox runs anyway, and the report says so.
TEST(Validate, WithoutSeccompNothingRunsUnlessNoSandbox) {
    if (std::string(VORNIX_NO_SECCOMP_PATH).empty()) GTEST_SKIP() << "built without libseccomp";
    const auto without_seccomp = [](const std::vector<std::string> &args) {
        return test_process::run({.program = VORNIX_NO_SECCOMP_PATH, .arguments = with({VORNIX_VALIDATE_PATH}, args)});
    };
    const Outcome refused = without_seccomp({"--cases", "20", VORNIX_PLUGIN_PATH});
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_TRUE(refused.out.empty()) << "no group ran\n" << refused.out;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_NE(refused.err.find("vornix-validate: the sandbox cannot be installed (seccomp_load: "), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("(--no-sandbox runs it anyway)"), std::string::npos) << refused.err;

    const Outcome ran = without_seccomp({"--cases", "20", "--no-sandbox", "--json", "-", VORNIX_PLUGIN_PATH});
    EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
    EXPECT_NE(ran.err.find("\nno sandbox (--no-sandbox): the plug-in's system calls are not filtered"),
              std::string::npos)
        << ran.err;
    EXPECT_NE(ran.err.find("result: PASS"), std::string::npos) << ran.err;
    EXPECT_NE(ran.out.find("\"sandbox\": false"), std::string::npos) << ran.out;
}

// A child that allocates without bound stops at --memory-limit, and its group fails
// naming the limit; the groups before it are not touched.
TEST(Validate, AGroupPastTheMemoryLimitFailsNamingIt) {
    const Outcome r = validate({"--cases", "20", "--timeout", "60", "--memory-limit", "256M", "--groups",
                                "registration,renderers", "--json", "-", hostile("takes-all-memory")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(statuses(r.err)["registration"], "PASS") << r.err;
    EXPECT_NE(line_of(r.err, "renderers")
                  .find("FAIL   4 checks passed; stopped at the memory limit (256 MiB, "
                        "--memory-limit) during \"worked example"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("\"memory_limit\": 268435456"), std::string::npos) << r.out;
}

// A report or help that cannot be written is exit 1 with a message; an unwritable
// JSON file is refused before any group runs.
TEST(Validate, AnUnwritableReportIsExit1) {
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"--cases", "20", VORNIX_PLUGIN_PATH}, {"--help"}, {"--list-groups"}}) {
        const std::string shown = test_process::joined(args);
        const Outcome full = test_process::run({.program = VORNIX_VALIDATE_PATH,
                                                .arguments = with(kFilterOptions, args),
                                                .out = test_process::Sink::full_device});
        EXPECT_EQ(full.status, 1) << shown;
        EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << shown << full.err;
    }
    Scratch scratch;
    const Outcome r = validate({"--json", scratch.file("missing/report.json"), VORNIX_PLUGIN_PATH});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << "no group ran\n" << r.out;
    EXPECT_NE(r.err.find("missing/report.json"), std::string::npos) << r.err;
}

}  // namespace
