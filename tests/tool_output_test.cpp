// Where vornix-render's picture goes, as cp and shells treat output names: new
// and existing regular files (through a temporary file and a rename), symbolic
// links, FIFOs and devices (written in place), refused targets, and runs killed
// by a signal, which leave no temporary file behind.
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <thread>

#include "tool_process.h"

using namespace render_test;
using namespace tool_test;
namespace fs = std::filesystem;

namespace {

const std::vector<float> kPoints{0.2f, 0.3f, 0.7f, 0.25f, 0.4f, 0.8f};
const char kPointsText[] = "0.2 0.3\n0.7 0.25\n0.4 0.8\n";
const std::vector<std::string> kSmallRun{"--size", "33x20", "--points", "p.txt"};

std::vector<std::string> small_run_to(const std::string &output) {
    std::vector<std::string> arguments = kSmallRun;
    arguments.insert(arguments.end(), {"-o", output});
    return arguments;
}

mode_t mode_of(const fs::path &path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

class ToolOutputTest : public ToolDirectoryTest {
public:
    void SetUp() override {
        ToolDirectoryTest::SetUp();
        write("p.txt", kPointsText);
    }

    Picture expected() { return drawn(kPoints, 33, 20); }

    // The names in dir besides p.txt; a temporary file left behind shows here.
    std::vector<std::string> outputs() {
        auto names = file_names(dir);
        names.erase(std::remove(names.begin(), names.end(), "p.txt"), names.end());
        return names;
    }
};

TEST_F(ToolOutputTest, ANewFileGetsTheModeAShellWouldGiveIt) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        fs::remove(dir / "new.png");
        const Outcome r = run_tool(dir, small_run_to("new.png"), {Sink::pipe, [mask] { umask(mask); }});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "\nwrote    new.png\n")) << r.out;
        EXPECT_EQ(mode_of(dir / "new.png") & 0777, 0666 & ~mask);
        EXPECT_TRUE(read_png(dir / "new.png") == expected());
        EXPECT_EQ(outputs(), std::vector<std::string>{"new.png"});
    }
}

TEST_F(ToolOutputTest, AnExistingFileIsReplacedAndKeepsItsMode) {
    write("old.png", "earlier contents");
    fs::permissions(dir / "old.png", fs::perms::owner_read | fs::perms::owner_write);
    const Outcome r = run_tool(dir, small_run_to("old.png"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_of(dir / "old.png") & 07777, 0600u);
    EXPECT_TRUE(read_png(dir / "old.png") == expected());
    EXPECT_EQ(outputs(), std::vector<std::string>{"old.png"});
}

// Root may write any file, so a root run checks the refusal as nobody.
TEST_F(ToolOutputTest, AFileTheUserMayNotWriteIsRefusedBeforeAnythingIsDrawn) {
    write("locked.png", "keep me");
    fs::permissions(dir / "locked.png", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::function<void()> as_user;
    if (geteuid() == 0) {
        const passwd *nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        ASSERT_EQ(chown(dir.c_str(), uid, gid), 0);
        ASSERT_EQ(chown((dir / "locked.png").c_str(), uid, gid), 0);
        as_user = [uid, gid] {
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(124);
        };
    }
    const Outcome r = run_tool(dir, small_run_to("locked.png"), {Sink::pipe, as_user});
    if (r.status == 127) GTEST_SKIP() << "nobody may not run " << VORNIX_TOOL_PATH;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vornix-render: cannot write locked.png: Permission denied\n");
    EXPECT_EQ(r.out, "");  // refused before the drawing: no report
    EXPECT_EQ(slurp(dir / "locked.png"), "keep me");
    EXPECT_EQ(outputs(), std::vector<std::string>{"locked.png"});
}

TEST_F(ToolOutputTest, ASymbolicLinkIsFollowedAndTheFileItNamesIsWritten) {
    fs::create_directory(dir / "pictures");
    write("pictures/target.png", "earlier");
    fs::permissions(dir / "pictures/target.png", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("pictures/target.png", dir / "link.png");  // relative to the link's folder
    fs::create_symlink(dir / "link.png", dir / "link-to-link.png");
    fs::create_symlink("pictures/new.png", dir / "dangling.png");
    struct Case {
        const char *output;
        const char *written;
    };
    for (const Case &c : {Case{"link.png", "pictures/target.png"}, Case{"link-to-link.png", "pictures/target.png"},
                          Case{"dangling.png", "pictures/new.png"}}) {
        SCOPED_TRACE(c.output);
        fs::resize_file(dir / "pictures/target.png", 0);
        const Outcome r = run_tool(dir, small_run_to(c.output));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(dir / c.output));
        EXPECT_TRUE(read_png(dir / c.written) == expected());
    }
    EXPECT_EQ(mode_of(dir / "pictures/target.png") & 0777, 0600u);
    EXPECT_EQ(file_names(dir / "pictures"), (std::vector<std::string>{"new.png", "target.png"}));
    EXPECT_EQ(outputs(), (std::vector<std::string>{"dangling.png", "link-to-link.png", "link.png", "pictures"}));
}

TEST_F(ToolOutputTest, AFifoIsWrittenInPlaceForTheReaderOnTheOtherEnd) {
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    std::string received;
    std::thread reader([&] { received = slurp(dir / "pipe"); });
    const Outcome r = run_tool(dir, small_run_to("pipe"));
    reader.join();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "\nwrote    pipe\n")) << r.out;
    EXPECT_TRUE(decode_png(received) == expected());
    EXPECT_TRUE(S_ISFIFO(mode_of(dir / "pipe")));
    EXPECT_EQ(outputs(), std::vector<std::string>{"pipe"});
}

TEST_F(ToolOutputTest, ACharacterDeviceIsWrittenInPlaceNeverReplaced) {
    // Copies of /dev/null and /dev/full, so that a fault cannot replace the real ones.
    if (mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "mknod: " << std::strerror(errno) << " (needs root)";
    const Outcome to_null = run_tool(dir, small_run_to("null"));
    EXPECT_EQ(to_null.status, 0) << to_null.err;
    EXPECT_TRUE(contains(to_null.out, "\nwrote    null\n")) << to_null.out;
    const Outcome to_full = run_tool(dir, small_run_to("full"));
    EXPECT_EQ(to_full.status, 1);
    EXPECT_EQ(to_full.err, "vornix-render: cannot write full: No space left on device\n");
    for (const char *device : {"null", "full"}) EXPECT_TRUE(S_ISCHR(mode_of(dir / device))) << device;
    EXPECT_EQ(outputs(), (std::vector<std::string>{"full", "null"}));
}

TEST_F(ToolOutputTest, DevStdoutIsTheOpenStandardOutputAndTheReportMovesAside) {
    const Outcome r = run_tool(dir, small_run_to("/dev/stdout"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(decode_png(r.out) == expected());
    EXPECT_TRUE(contains(r.err, "\nwrote    /dev/stdout\n")) << r.err;
    EXPECT_EQ(outputs(), std::vector<std::string>{});
}

TEST_F(ToolOutputTest, AFolderIsRefused) {
    fs::create_directory(dir / "folder");
    const Outcome r = run_tool(dir, small_run_to("folder"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vornix-render: cannot write folder: Is a directory\n");
    EXPECT_EQ(outputs(), std::vector<std::string>{"folder"});
}

// A render long enough to be stopped in the middle; its temporary file appears
// before the drawing starts.
const std::vector<std::string> kLongRun{"--size", "1024x1024", "--random", "100000", "-o", "out.png"};

bool temporary_appeared(const fs::path &dir, std::chrono::seconds patience) {
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < give_up) {
        for (const auto &entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().rfind(".out.png.", 0) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST_F(ToolOutputTest, ARunStoppedByASignalLeavesNoTemporaryFile) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        write("out.png", "earlier");
        const pid_t pid = start_tool(dir, kLongRun);
        const bool appeared = temporary_appeared(dir, std::chrono::seconds(20));
        kill(pid, signal);
        Outcome r;
        wait_for(pid, r);
        ASSERT_TRUE(appeared);
        EXPECT_EQ(r.signal, signal);  // it dies of the signal, as the caller asked
        EXPECT_EQ(slurp(dir / "out.png"), "earlier");
        EXPECT_EQ(outputs(), std::vector<std::string>{"out.png"});
    }
}

TEST_F(ToolOutputTest, ARunOverTheFileSizeLimitLeavesNoTemporaryFile) {
    write("out.png", "earlier");
    constexpr rlim_t kLimit = 4096;  // bytes; the picture's PNG is far larger
    const Outcome r = run_tool(dir, {"--size", "1024x1024", "--random", "300", "-o", "out.png"},
                               {Sink::pipe, [] {
                                    const rlimit limit{kLimit, kLimit};
                                    const rlimit no_core{0, 0};  // no core file beside the picture
                                    if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || setrlimit(RLIMIT_CORE, &no_core) != 0)
                                        _exit(124);
                                }});
    EXPECT_EQ(r.signal, SIGXFSZ) << r.status << " " << r.err;
    EXPECT_EQ(slurp(dir / "out.png"), "earlier");
    EXPECT_EQ(outputs(), std::vector<std::string>{"out.png"});
}

}  // namespace
