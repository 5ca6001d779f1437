// vornix-render-mpi run as a user runs it, under mpirun on this machine: its file against
// vornix-render's, and a failure on one rank (a plug-in it cannot use, bad points, a signal to
// mpirun) stopping every rank with one line from rank 0, the old file kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "test_process.h"

namespace {

namespace fs = std::filesystem;
using test_process::Child;
using test_process::Outcome;

// mpirun as root (tests and CI run as root), with more ranks than processors, and without
// mpirun's own notices, so that standard error holds what the ranks write.
const std::vector<std::string> kRootEnvironment = {"OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1"};
constexpr std::chrono::seconds kRunLimit{120};  // then the run's process group is killed

std::vector<std::string> mpirun_arguments(int ranks, const std::vector<std::string> &arguments) {
    std::vector<std::string> all = {"-q", "--oversubscribe", "-n", std::to_string(ranks), VORNIX_MPI_TOOL_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The lines of the tool's own on standard error (mpirun may add notices of its own).
std::vector<std::string> tool_lines(const std::string &err) {
    std::vector<std::string> lines;
    for (const std::string &line : lines_of(err))
        if (line.rfind("vornix-render-mpi: ", 0) == 0) lines.push_back(line);
    return lines;
}

class RenderMpiTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vornix-mpi-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    Outcome mpirun(int ranks, const std::vector<std::string> &arguments, std::vector<std::string> environment = {}) {
        Child child;
        child.program = VORNIX_MPIRUN;
        child.arguments = mpirun_arguments(ranks, arguments);
        child.cwd = dir;
        environment.insert(environment.end(), kRootEnvironment.begin(), kRootEnvironment.end());
        child.environment = environment;
        child.timeout = kRunLimit;
        return test_process::run(child);
    }

    Outcome tool(const std::vector<std::string> &arguments) {
        Child child;
        child.program = VORNIX_TOOL_PATH;
        child.arguments = arguments;
        child.cwd = dir;
        child.timeout = kRunLimit;
        return test_process::run(child);
    }

    // A file the failed run must keep, and that nothing else is left beside it.
    void write_old_file() { std::ofstream(dir / "out.png", std::ios::binary) << "old picture"; }
    void expect_old_file_alone(const std::vector<std::string> &others = {}) {
        EXPECT_EQ(read_file(dir / "out.png"), "old picture");
        for (const auto &entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name == "out.png") continue;
            EXPECT_NE(std::find(others.begin(), others.end(), name), others.end()) << "left behind: " << name;
        }
    }

    fs::path dir;
};

// Same options, same bytes: the ranks' shares of pieces joined by rank 0 are the tool's file.
// The sizes cut the row stream into one to sixteen pieces of 128 KiB, in shares of every
// length, one rank alone, and more ranks than pieces or than strips.
struct SameBytesCase {
    const char *name;
    int ranks;
    std::vector<std::string> options;
};

TEST_F(RenderMpiTest, WritesTheBytesOfTheToolsBandKernel) {
    const std::vector<SameBytesCase> cases = {
        {"one rank, four pieces", 1, {"--size=2000x2000", "--threads=2"}},
        {"two ranks, sixteen pieces", 2, {"--size=4096x4096"}},
        {"three ranks, five pieces of a short last row", 3, {"--size=3001x1500", "--random=40", "--seed=9"}},
        {"four ranks, five pieces", 4, {"--size=2048x2048", "--threads=1", "--compression-level=1"}},
        {"four ranks, one piece", 4, {"--size=700x300", "--random=5", "--compression-level=9"}},
        {"five ranks, two strips", 5, {"--size=64x20"}},
    };
    for (const SameBytesCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--quiet", "--library", VORNIX_PLUGIN_PATH});
        std::vector<std::string> tool_options = options;
        tool_options.insert(tool_options.end(), {"--kernel=band", "-o", "tool.png"});
        options.insert(options.end(), {"-o", "ranks.png"});
        const Outcome ranks = mpirun(c.ranks, options);
        ASSERT_EQ(ranks.status, 0) << ranks.err;
        EXPECT_EQ(ranks.err, "");
        const Outcome alone = tool(tool_options);
        ASSERT_EQ(alone.status, 0) << alone.err;
        const std::string expected = read_file(dir / "tool.png");
        ASSERT_GT(expected.size(), 8u);
        EXPECT_TRUE(read_file(dir / "ranks.png") == expected);
    }
}

// The report comes from rank 0 alone and counts the ranks.
TEST_F(RenderMpiTest, RankZeroReportsWithTheRankCount) {
    const Outcome run = mpirun(3, {"--size=300x200", "-o", "out.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = lines_of(run.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "size     300x200"), 1) << run.out;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &line) {
                                return std::regex_match(line, std::regex("ranks    3 \\(MPI started in [0-9.]+ s\\)"));
                            }),
              1)
        << run.out;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "kernel   band (\"vornix_render_threaded\")"), 1) << run.out;
}

// A failure before anything is drawn: every rank stops, rank 0 says why in one line that
// names the rank, and the old file stays.
struct FailureCase {
    const char *name;
    int ranks;
    std::vector<std::string> options;
    std::vector<std::string> environment;
    int status;
    std::string line;  // a regular expression for the one line
};

TEST_F(RenderMpiTest, AFailureOnOneRankStopsEveryRank) {
    const std::string refusing = VORNIX_RANK_PLUGIN_REGISTERS_NOTHING;
    const std::vector<FailureCase> cases = {
        {"rank 2 finds no band function",
         4,
         {"--library", refusing},
         {"VORNIX_TEST_RANK=2"},
         1,
         "rank 2 \\(.+\\): " + refusing + " did not register \"vornix_render_threaded\""},
        {"rank 0 finds no band function",
         2,
         {"--library", refusing},
         {"VORNIX_TEST_RANK=0"},
         1,
         "rank 0 \\(.+\\): .* did not register \"vornix_render_threaded\""},
        {"no plug-in at the path",
         3,
         {"--library", "missing.so"},
         {},
         1,
         "rank 0 \\(.+\\): cannot load the plug-in: .*"},
        {"a bad points line", 4, {"--points", "points.txt"}, {}, 2, "rank 0 \\(.+\\): points.txt:2: .*"},
        {"no points file", 2, {"--points", "none.txt"}, {}, 1, "rank 0 \\(.+\\): .*none.txt.*"},
    };
    std::ofstream(dir / "points.txt") << "0.25 0.5\n0.5 nonsense\n";
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        write_old_file();
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--size=256x256", "-o", "out.png"});
        const Outcome run = mpirun(c.ranks, options, c.environment);
        EXPECT_EQ(run.status, c.status) << run.err;
        const std::vector<std::string> lines = tool_lines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_TRUE(std::regex_match(lines[0], std::regex("vornix-render-mpi: " + c.line))) << lines[0];
        expect_old_file_alone({"points.txt"});
    }
}

// The plug-in's path names another file by the time the other ranks open it (renamed over it
// once rank 0 has opened it, while rank 0 waits for its points on a FIFO): they refuse to load
// it rather than draw with a plug-in rank 0 never saw.
TEST_F(RenderMpiTest, ARankLoadsOnlyThePluginFileRankZeroOpened) {
    write_old_file();
    fs::create_directory(dir / "lib");
    fs::copy_file(VORNIX_PLUGIN_PATH, dir / "lib" / "libvornix.so");
    fs::copy_file(VORNIX_PLUGIN_PATH, dir / "lib" / "swapped.so");
    ASSERT_EQ(mkfifo((dir / "points").c_str(), 0600), 0);
    Child child;
    child.program = "/bin/sh";
    const std::vector<std::string> command =
        mpirun_arguments(3, {"--points", "points", "--library", "lib/libvornix.so", "-o", "out.png"});
    child.arguments = {"-c", "exec \"$0\" \"$@\" 2>err.txt", VORNIX_MPIRUN};
    child.arguments.insert(child.arguments.end(), command.begin(), command.end());
    child.cwd = dir;
    child.environment = kRootEnvironment;
    const pid_t mpirun = test_process::start(child);
    // The FIFO opens for writing once rank 0 opens it for reading, after the plug-in.
    int writer = -1;
    for (const auto limit = std::chrono::steady_clock::now() + kRunLimit;
         writer < 0 && std::chrono::steady_clock::now() < limit;) {
        writer = open((dir / "points").c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0) {
            ASSERT_EQ(errno, ENXIO);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_GE(writer, 0) << "rank 0 never read its points";
    fs::rename(dir / "lib" / "swapped.so", dir / "lib" / "libvornix.so");
    ASSERT_EQ(write(writer, "0.5 0.5\n", 8), 8);
    close(writer);
    const Outcome run = test_process::wait_for(mpirun, kRunLimit);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 1);
    const std::string err = read_file(dir / "err.txt");
    const std::vector<std::string> lines = tool_lines(err);
    ASSERT_EQ(lines.size(), 1u) << err;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("vornix-render-mpi: rank [12] \\(.+\\): cannot load the plug-in: "
                                                      "lib/libvornix.so is no longer the file rank 0 opened")))
        << lines[0];
    expect_old_file_alone({"lib", "points", "err.txt"});
}

// Options that cannot be shared among ranks are refused by rank 0 alone, before anything starts.
TEST_F(RenderMpiTest, RefusesWhatRanksCannotShare) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--kernel=whole"}, "--kernel whole cannot be shared among ranks"},
        {{"--bench"}, "--bench is vornix-render's"},
        {{"-o", "-"}, "the picture goes to a file"},
    };
    for (const auto &[options, message] : cases) {
        SCOPED_TRACE(message);
        const Outcome run = mpirun(3, options);
        EXPECT_EQ(run.status, 2) << run.err;
        const std::vector<std::string> lines = tool_lines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_NE(lines[0].find(message), std::string::npos) << lines[0];
        EXPECT_FALSE(fs::exists(dir / "vornix.png"));
    }
}

// SIGTERM or SIGINT to mpirun while rank 2 is inside a drawing call: every rank stops, rank 0
// removes its temporary file and says so in one line, and the old file stays.
TEST_F(RenderMpiTest, ASignalToMpirunStopsEveryRank) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        write_old_file();
        const fs::path fifo = dir / "drawing";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Open first, so that the plug-in's open for writing does not wait; its byte says that
        // it is inside the band function, which it then never leaves.
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        Child child;
        child.program = "/bin/sh";
        std::vector<std::string> command = mpirun_arguments(
            4, {"--size=2048x2048", "--threads=1", "--library", VORNIX_RANK_PLUGIN_WAITS, "-o", "out.png"});
        child.arguments = {"-c", "exec \"$0\" \"$@\" 2>err.txt", VORNIX_MPIRUN};
        child.arguments.insert(child.arguments.end(), command.begin(), command.end());
        child.cwd = dir;
        child.environment = kRootEnvironment;
        child.environment.insert(child.environment.end(), {"VORNIX_TEST_RANK=2", "VORNIX_TEST_FIFO=" + fifo.string()});
        const pid_t mpirun = test_process::start(child);
        pollfd drawing{reader, POLLIN, 0};
        const int ready = poll(&drawing, 1, static_cast<int>(std::chrono::milliseconds(kRunLimit).count()));
        EXPECT_EQ(ready, 1) << "rank 2 never drew";
        kill(mpirun, signal);
        const Outcome run = test_process::wait_for(mpirun, kRunLimit);
        close(reader);
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.status, 1);
        const std::string err = read_file(dir / "err.txt");
        const std::vector<std::string> lines = tool_lines(err);
        ASSERT_EQ(lines.size(), 1u) << err;
        EXPECT_TRUE(
            std::regex_match(lines[0], std::regex("vornix-render-mpi: rank [0-9] \\(.+\\): stopped by SIG(TERM|INT)")))
            << lines[0];
        expect_old_file_alone({"drawing", "err.txt"});
        fs::remove(fifo);
    }
}

}  // namespace
