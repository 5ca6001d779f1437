// vornix-render's --version, -o -, --bench, manual page and progress line, each
// run as a user runs it: through real pipes and a pseudo-terminal.
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tool_process.h"

using namespace render_test;
using namespace tool_test;
namespace fs = std::filesystem;

namespace {

// Each test works in a fresh directory of its own.
using ToolOptionsTest = ToolDirectoryTest;

const std::vector<float> kPoints{0.2f, 0.3f, 0.7f, 0.25f, 0.4f, 0.8f};
const char kPointsText[] = "0.2 0.3\n0.7 0.25\n0.4 0.8\n";

TEST_F(ToolOptionsTest, VersionPrintsTheProjectVersionAndDoesNothingElse) {
    for (const auto &arguments :
         {std::vector<std::string>{"--version"}, {"--version", "--size", "1x1"}, {"-V"}, {"-qV"}}) {
        SCOPED_TRACE(joined(arguments));
        const Outcome r = run_tool(dir, arguments);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string("vornix-render ") + VORNIX_VERSION +
                             "\n"
                             "Copyright (C) 2026 the vornix authors.\n"
                             "License MIT: <https://opensource.org/licenses/MIT>.\n"
                             "This is free software: you are free to change and redistribute it.\n"
                             "There is NO WARRANTY, to the extent permitted by law.\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(file_names(dir), std::vector<std::string>{});
    }
}

TEST_F(ToolOptionsTest, DashOutputPipesThePngAndMovesTheReportToStandardError) {
    std::ofstream(dir / "p.txt") << kPointsText;
    struct Case {
        std::vector<std::string> arguments;
        bool band;
    };
    const Case cases[] = {
        {{"--size", "37x21", "--points", "p.txt", "-o", "-"}, false},
        {{"--size", "37x40", "--points", "p.txt", "--kernel", "band", "--threads", "3", "--output", "-"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const Outcome r = run_tool(dir, c.arguments);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
        const Picture picture = decode_png(r.out);
        EXPECT_EQ(picture.width, 37u);
        EXPECT_TRUE(picture == drawn(kPoints, 37, picture.height, c.band ? 16u : 0u));
        EXPECT_TRUE(contains(r.err, "points   3 (p.txt)\n")) << r.err;
        EXPECT_TRUE(contains(r.err, "\nwrote    standard output\n")) << r.err;
        // Nothing is left behind: no file named "-", no temporary file.
        EXPECT_EQ(file_names(dir), std::vector<std::string>{"p.txt"});
    }
}

TEST_F(ToolOptionsTest, AFailedWriteToStandardOutputExitsOneWithOneLine) {
    for (Sink sink : {Sink::closed, Sink::readerless_pipe}) {
        SCOPED_TRACE(sink == Sink::closed ? "closed" : "no reader");
        const Outcome r = run_tool(dir, {"--size", "16x16", "-o", "-"}, {.out = sink});
        EXPECT_EQ(r.status, 1);  // not killed by SIGPIPE
        EXPECT_EQ(r.err.rfind("vornix-render: cannot write the picture to standard output: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(file_names(dir), std::vector<std::string>{});
    }
}

// The rates of a --bench report: each run's, and the median line's.
struct BenchReport {
    std::vector<double> runs;
    double median = -1;
    int median_of = -1;
};

// The text between begin and end on the line that starts with begin, or nothing.
std::optional<std::string> line_part(const std::string &out, const std::string &begin, const std::string &end) {
    const std::size_t at = out.find("\n" + begin);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t from = at + 1 + begin.size();
    const std::size_t line_end = out.find('\n', from);
    const std::size_t to = out.find(end, from);
    if (to == std::string::npos || line_end == std::string::npos || to + end.size() != line_end) return std::nullopt;
    return out.substr(from, to - from);
}

BenchReport parse_bench(const std::string &out) {
    BenchReport report;
    // "runs     N: R1 R2 ... pixel-point evaluations per second"
    if (auto runs = line_part(out, "runs     ", " pixel-point evaluations per second")) {
        std::istringstream words(*runs);
        std::size_t count = 0;
        char colon = 0;
        if (words >> count >> colon && colon == ':') {
            for (double rate; words >> rate;) report.runs.push_back(rate);
            EXPECT_TRUE(words.eof()) << *runs;
            EXPECT_EQ(count, report.runs.size());
        }
    }
    // "rate     R pixel-point evaluations per second (median of N runs)"
    if (auto rate = line_part(out, "rate     ", " runs)")) {
        const std::string middle = " pixel-point evaluations per second (median of ";
        const std::size_t at = rate->find(middle);
        if (at != std::string::npos) {
            report.median = std::stod(rate->substr(0, at));
            report.median_of = std::stoi(rate->substr(at + middle.size()));
        }
    }
    return report;
}

TEST_F(ToolOptionsTest, BenchRepeatsTheRenderAndReportsTheMedianRate) {
    std::ofstream(dir / "p.txt") << kPointsText;
    struct Case {
        std::vector<std::string> arguments;
        int runs;
        bool band;
    };
    const Case cases[] = {
        {{"--bench"}, 5, false},  // the default count
        {{"--bench", "--repeat", "1"}, 1, false},
        {{"--bench", "--repeat", "4"}, 4, false},
        {{"--bench", "--repeat", "3", "--kernel", "band", "--threads", "2"}, 3, true},
    };
    for (const Case &c : cases) {
        std::vector<std::string> arguments{"--size", "48x40", "--points", "p.txt", "-o", "b.png"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(joined(arguments));
        const Outcome r = run_tool(dir, arguments);
        ASSERT_EQ(r.status, 0) << r.err;
        const BenchReport report = parse_bench(r.out);
        ASSERT_EQ(report.runs.size(), static_cast<std::size_t>(c.runs)) << r.out;
        EXPECT_EQ(report.median_of, c.runs) << r.out;
        for (double rate : report.runs) EXPECT_GT(rate, 0.0);
        std::vector<double> sorted = report.runs;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        const double expected = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
        // The printed rates keep four digits, so an even count's mean is compared loosely.
        EXPECT_NEAR(report.median, expected, expected * 1e-3) << r.out;
        EXPECT_TRUE(contains(r.out, " s (median)\n")) << r.out;
        EXPECT_TRUE(read_png(dir / "b.png") == drawn(kPoints, 48, 40, c.band ? 16u : 0u));
    }
}

// --bench measures: without -o it draws, encodes and reports, and leaves every file as it was.
TEST_F(ToolOptionsTest, BenchWritesThePictureOnlyToAGivenOutput) {
    std::ofstream(dir / "p.txt") << kPointsText;
    std::ofstream(dir / "vornix.png") << "an earlier picture";
    for (const char *kernel : {"whole", "band"}) {
        SCOPED_TRACE(kernel);
        const Outcome r =
            run_tool(dir, {"--size", "48x40", "--points", "p.txt", "--bench", "--repeat", "2", "--kernel", kernel});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(parse_bench(r.out).runs.size(), 2u) << r.out;
        EXPECT_TRUE(contains(r.out, "\nwrote    nothing (--bench without -o)\n")) << r.out;
        EXPECT_TRUE(contains(r.out, " bytes of PNG)\n")) << r.out;
        EXPECT_EQ(slurp(dir / "vornix.png"), "an earlier picture");
        EXPECT_EQ(file_names(dir), (std::vector<std::string>{"p.txt", "vornix.png"}));
    }
    const Outcome written = run_tool(dir, {"--size", "48x40", "--points", "p.txt", "--bench", "-o", "vornix.png"});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_TRUE(contains(written.out, "\nwrote    vornix.png\n")) << written.out;
    EXPECT_TRUE(read_png(dir / "vornix.png") == drawn(kPoints, 48, 40));
}

// -q, --quiet: nothing on success, on either stream; a failure still says why.
TEST_F(ToolOptionsTest, QuietRunsPrintNothingButTheirFailures) {
    std::ofstream(dir / "p.txt") << kPointsText;
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err;  // how it begins
    };
    const Case cases[] = {
        {{"-q"}, 0, ""},
        {{"--quiet", "--kernel", "band"}, 0, ""},
        {{"--qu", "--bench", "--repeat", "2"}, 0, ""},
        {{"-q", "--size", "0x5"}, 2, "vornix-render: --size"},
        {{"-q", "--points", "missing.txt"}, 1, "vornix-render: cannot read missing.txt: "},
        {{"-q", "--quiet=yes"}, 2, "vornix-render: --quiet takes no value\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> arguments{"--size", "48x40", "--points", "p.txt", "-o", "q.png"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(joined(arguments));
        fs::remove(dir / "q.png");
        const Outcome r = run_tool(dir, arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(read_png(dir / "q.png") ==
                        drawn(kPoints, 48, 40, contains(joined(arguments), "band") ? 16 : 0));
        } else {
            EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_FALSE(fs::exists(dir / "q.png"));
        }
    }
    // With the picture on standard output, standard error stays empty too.
    const Outcome piped = run_tool(dir, {"--size", "48x40", "--points", "p.txt", "-q", "-o", "-"});
    ASSERT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_TRUE(decode_png(piped.out) == drawn(kPoints, 48, 40));
}

TEST_F(ToolOptionsTest, BadBenchUsageExitsTwo) {
    const std::vector<std::string> cases[] = {
        {"--repeat", "3"},
        {"--bench", "--repeat", "0"},
        {"--bench", "--repeat", "1001"},
        {"--bench", "--repeat", "x"},
        {"--bench", "--repeat"},
    };
    for (const auto &arguments : cases) {
        SCOPED_TRACE(joined(arguments));
        const Outcome r = run_tool(dir, arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("vornix-render: --repeat", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(file_names(dir), std::vector<std::string>{});
    }
}

// The entries of the Options section of --help, keyed by their heading line.
std::vector<std::pair<std::string, std::string>> option_entries(const std::string &help) {
    std::vector<std::pair<std::string, std::string>> entries;
    const std::string section = "\nOptions:\n";
    const std::size_t begin = help.find(section);
    if (begin == std::string::npos) return entries;
    std::istringstream lines(help.substr(begin + section.size()));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] != ' ') break;  // the next section
        if (line.rfind("  -", 0) == 0)
            entries.emplace_back(line.substr(2), "");
        else if (!entries.empty())
            entries.back().second += line + "\n";
    }
    return entries;
}

// The option names of an entry's heading ("-o, --output=FILE" gives -o and --output).
std::vector<std::string> heading_words(const std::string &heading) {
    std::vector<std::string> words;
    std::istringstream in(heading);
    for (std::string word; in >> word;) {
        if (word.back() == ',') word.pop_back();
        word = word.substr(0, word.find('='));
        if (!word.empty()) words.push_back(word);
    }
    return words;
}

TEST_F(ToolOptionsTest, HelpListsEveryOptionWithItsDefault) {
    const Outcome r = run_tool(dir, {"--help"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(file_names(dir), std::vector<std::string>{});
    std::size_t at = 0;
    EXPECT_EQ(r.out.rfind("Usage: vornix-render [OPTION]...\n", 0), 0u) << r.out;
    for (const char *section :
         {"\nOptions:\n", "\nThe points file:\n", "\nProgress:\n", "\nExit status:\n", "\nExamples:\n"}) {
        const std::size_t found = r.out.find(section, at);
        EXPECT_NE(found, std::string::npos) << section << " missing or out of order";
        if (found != std::string::npos) at = found;
    }
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;

    // Every option the tool takes has an entry; all but the two that exit at once name a default.
    const auto entries = option_entries(r.out);
    const char *accepted[] = {
        "--size", "--points", "--random",  "--seed",   "--kernel", "--threads", "--compression-level",
        "-o",     "--output", "--library", "--bench",  "--repeat", "-q",        "--quiet",
        "-h",     "--help",   "-V",        "--version"};
    for (const char *option : accepted) {
        SCOPED_TRACE(option);
        auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto &e) {
            const auto names = heading_words(e.first);
            return std::find(names.begin(), names.end(), option) != names.end();
        });
        ASSERT_NE(entry, entries.end());
        const bool exits_at_once = std::string(option) == "-h" || std::string(option) == "-V" ||
                                   contains(option, "help") || contains(option, "version");
        EXPECT_EQ(contains(entry->second, "Default: "), !exits_at_once) << entry->second;
    }
    // And every entry names options the tool takes (none it would call unknown).
    for (const auto &[heading, text] : entries) {
        for (const std::string &word : heading_words(heading)) {
            if (word[0] != '-' || word == "-") continue;
            SCOPED_TRACE(word);
            EXPECT_NE(std::find_if(std::begin(accepted), std::end(accepted), [&](const char *a) { return word == a; }),
                      std::end(accepted));
            const Outcome probe = run_tool(dir, {word}, {.out = Sink::null_device});
            EXPECT_FALSE(contains(probe.err, "unknown option")) << probe.err;
        }
    }
}

// The points file, the progress line and the exit status are sections of the
// page of their own, not parts of OPTIONS, and the page points further.
TEST_F(ToolOptionsTest, TheManualPageHasItsSectionsInTheUsualOrder) {
    if (std::string(VORNIX_RENDER_MAN_PATH).empty()) GTEST_SKIP() << "built without help2man";
    std::stringstream page(slurp(VORNIX_RENDER_MAN_PATH));
    std::vector<std::string> sections;
    std::string line;
    while (std::getline(page, line)) {
        if (line.rfind(".SH ", 0) == 0) sections.push_back(line.substr(4));
        EXPECT_NE(line.rfind(".SS ", 0), 0u) << line;
    }
    EXPECT_EQ(sections,
              (std::vector<std::string>{"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "\"THE POINTS FILE\"",
                                        "\"PROGRESS\"", "\"EXIT STATUS\"", "EXAMPLES", "COPYRIGHT", "\"SEE ALSO\""}));
    EXPECT_TRUE(contains(slurp(VORNIX_RENDER_MAN_PATH), ".BR vornix-validate (1)"));
}

TEST_F(ToolOptionsTest, TheDefaultsInTheManualAreTheDefaultsOfARun) {
    const Outcome help = run_tool(dir, {"--help"});
    const auto entries = option_entries(help.out);
    auto default_of = [&](const std::string &option) {
        for (const auto &[heading, text] : entries) {
            const auto names = heading_words(heading);
            if (std::find(names.begin(), names.end(), option) == names.end()) continue;
            const std::size_t at = text.find("Default: ");
            if (at == std::string::npos) return std::string();
            // The first word after "Default: ", without the full stop or comma after it.
            std::string word = text.substr(at + 9, text.find_first_of(" \n", at + 9) - at - 9);
            if (!word.empty() && (word.back() == '.' || word.back() == ',')) word.pop_back();
            return word;
        }
        return std::string();
    };
    const Outcome r = run_tool(dir, {"--bench"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::pair<const char *, std::string> shown[] = {
        {"--size", "size     " + default_of("--size") + "\n"},
        {"--kernel", "kernel   " + default_of("--kernel") + " "},
        {"--repeat", "runs     " + default_of("--repeat") + ":"},
    };
    for (const auto &[option, line] : shown) EXPECT_TRUE(contains(r.out, line)) << option << ": " << line << r.out;
    // --bench writes nothing by default; a plain run writes the default output.
    const Outcome plain = run_tool(dir, {});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(contains(plain.out, "wrote    " + default_of("--output") + "\n")) << plain.out;
}

// The number of points for which a single-thread 512x512 band render takes about
// seconds, from the tool's own measured rate.
long pairs_lasting(const fs::path &dir, double seconds) {
    const Outcome probe = run_tool(dir, {"--size", "256x256", "--random", "256", "--kernel", "band", "--threads", "1",
                                         "--bench", "--repeat", "3", "-o", "probe.png"});
    EXPECT_EQ(probe.status, 0) << probe.err;
    const double rate = parse_bench(probe.out).median;
    EXPECT_GT(rate, 0.0) << probe.out;
    return static_cast<long>(std::clamp(seconds * rate / (512.0 * 512.0), 1.0, 1e6));
}

// A single-thread 512x512 render of pairs random points.
std::vector<std::string> long_render(const char *kernel, long pairs) {
    std::vector<std::string> arguments{"--size",   "512x512", "--random", std::to_string(pairs),
                                       "--kernel", kernel,    "-o",       "long.png"};
    if (std::string(kernel) == "band") arguments.insert(arguments.end(), {"--threads", "1"});
    return arguments;
}

std::vector<std::string> band_render(long pairs) { return long_render("band", pairs); }

// Standard error (and input) on a pseudo-terminal, standard output into report.
Child report_in(const fs::path &report) { return {.out = Sink::file, .err = Sink::terminal, .out_file = report}; }

// Runs a render of about 4 s on a terminal and returns what the terminal got
// between its line rewrites ("\r\e[K"), after checking that the first rewrite
// comes first and the last one clears the line: nothing else reaches it.
std::vector<std::string> terminal_updates(const fs::path &dir, const char *kernel) {
    long pairs = pairs_lasting(dir, 4.0);
    Outcome r;
    double took = 0;
    // On a busy machine the probe can misjudge the rate: a render that came out
    // too short to show progress is run again, longer.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto start = std::chrono::steady_clock::now();
        r = run_tool(dir, long_render(kernel, pairs), report_in(dir / "out.txt"));
        took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.status, 0) << r.err;
        if (took > 1.5 || pairs >= 1000000) break;
        pairs = std::min(1000000L, static_cast<long>(pairs * std::clamp(4.0 / std::max(took, 0.05), 2.0, 50.0)));
    }
    EXPECT_GT(took, 1.5) << "the render was too short to show progress";
    EXPECT_TRUE(contains(slurp(dir / "out.txt"), "\nwrote    long.png\n"));

    const std::string rewrite = "\r\x1b[K";
    std::vector<std::string> pieces;
    for (std::size_t at = 0;;) {
        const std::size_t next = r.terminal.find(rewrite, at);
        pieces.push_back(r.terminal.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) break;
        at = next + rewrite.size();
    }
    EXPECT_GE(pieces.size(), 3u) << r.terminal;
    if (pieces.size() < 3) return {};
    EXPECT_EQ(pieces.front(), "") << r.terminal;
    EXPECT_EQ(pieces.back(), "") << "the line is not cleared at the end: " << r.terminal;
    return {pieces.begin() + 1, pieces.end() - 1};
}

// One progress update: "strips D/T  R pixel-point evaluations per second  L s left".
struct Update {
    int done = -1;
    int strips = -1;
    double rate = -1;
    double left = -1;
};

std::optional<Update> parse_update(const std::string &text) {
    Update u;
    int used = -1;
    if (std::sscanf(text.c_str(), "strips %d/%d  %lf pixel-point evaluations per second  %lf s left%n", &u.done,
                    &u.strips, &u.rate, &u.left, &used) != 4 ||
        used != static_cast<int>(text.size()) || text.rfind("strips ", 0) != 0)
        return std::nullopt;
    return u;
}

TEST_F(ToolOptionsTest, ALongBandRenderShowsProgressOnATerminal) {
    const auto updates = terminal_updates(dir, "band");
    ASSERT_FALSE(updates.empty());
    std::vector<int> done;
    for (const std::string &text : updates) {
        const auto update = parse_update(text);
        ASSERT_TRUE(update.has_value()) << "not a progress update: " << text;
        done.push_back(update->done);
        EXPECT_EQ(update->strips, 32);
        EXPECT_GT(update->rate, 0.0) << text;
        EXPECT_GE(update->left, 0.0) << text;
    }
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_LT(done.back(), 32);
}

// A whole-image render is one call: all it can show is the time elapsed.
TEST_F(ToolOptionsTest, ALongWholeRenderShowsTheTimeElapsedOnATerminal) {
    const auto updates = terminal_updates(dir, "whole");
    ASSERT_FALSE(updates.empty());
    std::vector<double> elapsed;
    for (const std::string &text : updates) {
        double seconds = -1;
        int used = -1;
        ASSERT_EQ(std::sscanf(text.c_str(), "drawing  %lf s elapsed%n", &seconds, &used), 1) << text;
        EXPECT_EQ(used, static_cast<int>(text.size())) << text;
        elapsed.push_back(seconds);
    }
    EXPECT_GE(elapsed.front(), 0.95);  // not before the first second
    EXPECT_TRUE(std::is_sorted(elapsed.begin(), elapsed.end()));
}

TEST_F(ToolOptionsTest, NoProgressOffATerminalOrForAShortRender) {
    // Short renders on a terminal: done before the line would appear.
    for (const char *kernel : {"whole", "band"}) {
        const Outcome brief =
            run_tool(dir, {"--size", "64x64", "--kernel", kernel, "-o", "brief.png"}, report_in(dir / "out.txt"));
        EXPECT_EQ(brief.status, 0);
        EXPECT_EQ(brief.terminal, "") << kernel;
    }
    // A long one with standard error on a pipe.
    const Outcome piped = run_tool(dir, band_render(pairs_lasting(dir, 1.8)));
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_TRUE(contains(piped.out, "\nwrote    long.png\n")) << piped.out;
}

TEST_F(ToolOptionsTest, EveryGnuFormOfAnOptionMeansTheSame) {
    std::ofstream(dir / "p.txt") << kPointsText;
    struct Case {
        std::vector<std::string> arguments;
        const char *written;
    };
    const Case cases[] = {
        {{"--size", "37x21", "--points", "p.txt", "--output", "a.png"}, "a.png"},
        {{"--size=37x21", "--points=p.txt", "--output=a.png"}, "a.png"},
        {{"--si=37x21", "--po", "p.txt", "--out=a.png"}, "a.png"},  // unambiguous abbreviations
        {{"-oa.png", "--size", "37x21", "--points", "p.txt"}, "a.png"},
        {{"--size", "37x21", "--points", "p.txt", "-o", "a.png", "--"}, "a.png"},
        {{"--size", "37x21", "--points", "p.txt", "-o", "-dash.png"}, "-dash.png"},  // a value may begin with -
    };
    const Picture expected = drawn(kPoints, 37, 21);
    for (const Case &c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        fs::remove(dir / c.written);
        const Outcome r = run_tool(dir, c.arguments);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, std::string("\nwrote    ") + c.written + "\n")) << r.out;
        EXPECT_TRUE(read_png(dir / c.written) == expected);
    }
}

TEST_F(ToolOptionsTest, AMisusedOptionIsNamedInOneLine) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;  // how stderr begins
    };
    const Case cases[] = {
        {{"--r", "3"}, "vornix-render: option \"--r\" is ambiguous: --random, --repeat\n"},
        {{"--bench=2"}, "vornix-render: --bench takes no value\n"},
        {{"--si"}, "vornix-render: --size needs a value\n"},
        {{"--size=8x8", "-o"}, "vornix-render: -o needs a value\n"},
        {{"-x"}, "vornix-render: unknown option \"-x\" (see --help)\n"},
        {{"--", "--size=8x8"}, "vornix-render: unexpected argument \"--size=8x8\" (see --help)\n"},
        {{"--threads=2"}, "vornix-render: --threads needs --kernel band; add --kernel band to draw in strips"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const Outcome r = run_tool(dir, c.arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(file_names(dir), std::vector<std::string>{});
    }
}

TEST_F(ToolOptionsTest, PointsDashReadsStandardInput) {
    std::ofstream(dir / "p.txt") << kPointsText;
    std::ofstream(dir / "bad.txt") << "0.1 0.2\n0.3 x\n";
    const Outcome good = run_tool(dir, {"--size", "37x21", "--points", "-", "-o", "a.png"}, {.input = dir / "p.txt"});
    ASSERT_EQ(good.status, 0) << good.err;
    EXPECT_TRUE(contains(good.out, "points   3 (standard input)\n")) << good.out;
    EXPECT_TRUE(read_png(dir / "a.png") == drawn(kPoints, 37, 21));

    const Outcome bad = run_tool(dir, {"--points=-", "-o", "b.png"}, {.input = dir / "bad.txt"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "vornix-render: standard input:2: y \"x\" is not a number\n");
    EXPECT_FALSE(fs::exists(dir / "b.png"));
}

// Standard input that cannot be read (here a folder) is a failure, not the end of the points.
TEST_F(ToolOptionsTest, AStandardInputThatCannotBeReadIsAFailure) {
    const Outcome r = run_tool(dir, {"--points", "-", "-o", "a.png"}, {.input = "/"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vornix-render: cannot read standard input: Is a directory\n");
    EXPECT_EQ(file_names(dir), std::vector<std::string>{});
}

// With the picture on standard output the report goes to standard error, and a
// report that cannot be written there fails the run as it does on standard output.
TEST_F(ToolOptionsTest, AReportThatCannotBeWrittenToStandardErrorExitsOne) {
    const Outcome r = run_tool(dir, {"--size", "9x9", "-o", "-"}, {.err = Sink::full_device});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(decode_png(r.out).width, 9u);  // the picture itself went out whole
}

// Names from outside are shown escaped, so that none can break the report into
// forged lines or send a terminal commands; printable UTF-8 stays as it is.
TEST_F(ToolOptionsTest, TheReportShowsNamesEscapedOnOneLineEach) {
    std::ofstream(dir / "p\nts\x1b[2J\u00e9.txt") << kPointsText;
    const Outcome r = run_tool(dir, {"--size", "8x8", "--points", "p\nts\x1b[2J\u00e9.txt", "-o", "a\npng\xff"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "\npoints   3 (p\\nts\\033[2J\u00e9.txt)\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "\nwrote    a\\npng\\xff\n")) << r.out;
    EXPECT_TRUE(read_png(dir / "a\npng\xff") == drawn(kPoints, 8, 8));
}

TEST_F(ToolOptionsTest, ABareLibraryNameIsTheFileInTheCurrentFolder) {
    std::ofstream(dir / "p.txt") << kPointsText;
    fs::create_symlink(VORNIX_PLUGIN_PATH, dir / "libvornix.so");
    const Outcome r = run_tool(dir, {"--library", "libvornix.so", "--size", "8x8", "--points", "p.txt", "-o", "a.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_png(dir / "a.png") == drawn(kPoints, 8, 8));
}

TEST_F(ToolOptionsTest, DashOutputOntoATerminalIsRefusedWithAHint) {
    const Outcome r = run_tool(dir, {"--size", "8x8", "-o", "-"}, {.out = Sink::terminal, .err = Sink::terminal});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.terminal.rfind("vornix-render: will not write a PNG to a terminal; redirect standard output", 0), 0u)
        << r.terminal;
    EXPECT_FALSE(contains(r.terminal, "\x89PNG")) << r.terminal;  // no picture on the terminal
    EXPECT_EQ(file_names(dir), std::vector<std::string>{});
}

TEST_F(ToolOptionsTest, AFullStandardOutputIsAWriteErrorForEveryText) {
    const std::vector<std::string> cases[] = {{"--help"}, {"--version"}, {"--size", "8x8", "-o", "a.png"}};
    for (const auto &arguments : cases) {
        SCOPED_TRACE(joined(arguments));
        const Outcome r = run_tool(dir, arguments, {.out = Sink::full_device});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vornix-render: write error on standard output: No space left on device\n");
    }
}

TEST_F(ToolOptionsTest, TheDefaultThreadCountIsTheProcessorsThisProcessMayRunOn) {
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    cpu_set_t first;  // the first processor this test may use
    CPU_ZERO(&first);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &mine)) continue;
        CPU_SET(cpu, &first);
        break;
    }
    // A strip for each processor at least, so that every thread has one to draw.
    const std::string size = "40x" + std::to_string(16 * CPU_COUNT(&mine));
    auto threads_with = [&](const cpu_set_t &allowed) {
        const Outcome r = run_tool(dir, {"--size", size, "--kernel", "band", "-o", "a.png"}, {.in_child = [allowed] {
                                       if (sched_setaffinity(0, sizeof allowed, &allowed) != 0) _exit(124);
                                   }});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    EXPECT_TRUE(contains(threads_with(first), "\nthreads  1\n"));
    EXPECT_TRUE(contains(threads_with(mine), "\nthreads  " + std::to_string(CPU_COUNT(&mine)) + "\n"));
}

}  // namespace
