// Where vornix-render's picture goes, as cp and shells treat output names: new
// and existing regular files (through a temporary file and a rename), symbolic
// links, FIFOs and devices (written in place), refused targets, and runs killed
// by a signal, which leave no temporary file behind.
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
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

ino_t inode_of(const fs::path &path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

// The tool's files may grow to bytes, and a write past that fails with EFBIG
// (SIGXFSZ is ignored) instead of ending the process.
Child file_size_limit(rlim_t bytes) { return {.limits = {{RLIMIT_FSIZE, bytes}}, .ignored_signals = {SIGXFSZ}}; }

// No core file beside the picture from a run a signal ends.
const std::pair<int, rlim_t> kNoCore{RLIMIT_CORE, 0};

// The account that root's runs hand their files to, or tries them as.
struct Account {
    uid_t uid;
    gid_t gid;
};

std::optional<Account> nobody() {
    const passwd *entry = getpwnam("nobody");
    if (entry == nullptr) return std::nullopt;
    return Account{entry->pw_uid, entry->pw_gid};
}

// A child's step that drops root's rights for account's, with groups as its
// supplementary groups.
std::function<void()> become(Account account, std::vector<gid_t> groups = {}) {
    return [account, groups] {
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0)
            _exit(124);
    };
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

// Root's runs beside another, untrusted user (nobody), or runs as that user
// among root's files. The test folder is opened to everyone for it.
class ToolOutputAsTwoUsersTest : public ToolOutputTest {
public:
    void SetUp() override {
        ToolOutputTest::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as two users";
        const std::optional<Account> account = nobody();
        if (!account) GTEST_SKIP() << "no user nobody to act as the other user";
        other = *account;
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    }

    // A folder with this mode and owner in dir.
    fs::path folder(const std::string &name, mode_t mode, uid_t owner) {
        const fs::path path = dir / name;
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
        EXPECT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    // A file with this text, mode and owner.
    void file(const fs::path &path, const std::string &text, mode_t mode, uid_t owner, gid_t group) {
        std::ofstream(path, std::ios::binary) << text;
        EXPECT_EQ(chown(path.c_str(), owner, group), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
    }

    // The tool as the other user; skips when that user may not run it.
    Outcome run_as_other(const std::vector<std::string> &arguments, std::vector<gid_t> groups = {}) {
        const Outcome r = run_tool(dir, arguments, {.in_child = become(other, std::move(groups))});
        if (r.status == 127 || r.status == 124) ADD_FAILURE() << "cannot run the tool as nobody: " << r.status;
        return r;
    }

    Account other{};
};

TEST_F(ToolOutputTest, ANewFileGetsTheModeAShellWouldGiveIt) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        fs::remove(dir / "new.png");
        const Outcome r = run_tool(dir, small_run_to("new.png"), {.in_child = [mask] { umask(mask); }});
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
    const Outcome r = run_tool(dir, small_run_to("locked.png"), {.in_child = as_user});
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

// Whatever stops a run before its temporary file exists, the message names the
// target as given, as a shell names it, and nothing is left behind.
TEST_F(ToolOutputTest, ARefusedTargetIsNamedAsGiven) {
    fs::create_directory(dir / "folder");
    fs::create_symlink("loop", dir / "loop");
    fs::create_symlink("nowhere", dir / "dangling");
    fs::create_symlink("p.txt", dir / "file-link");
    const std::string long_part(256, 'n');  // past every usual file system's limit on a name
    struct Case {
        std::string output;
        const char *reason;
    };
    const Case cases[] = {
        {"/nonexistent/dir/a.png", "No such file or directory"},
        {"missing/a.png", "No such file or directory"},
        {"folder/missing/a.png", "No such file or directory"},
        {"dangling/a.png", "No such file or directory"},
        {"p.txt/a.png", "Not a directory"},
        {"file-link/a.png", "Not a directory"},
        {"folder/", "Is a directory"},
        {"folder/.", "Is a directory"},
        {"loop/a.png", "Too many levels of symbolic links"},
        {"loop", "Too many levels of symbolic links"},
        {long_part + "/a.png", "File name too long"},
        {"folder/" + long_part, "File name too long"},
    };
    const std::vector<std::string> before = outputs();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        const Outcome r = run_tool(dir, small_run_to(c.output));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vornix-render: cannot write " + c.output + ": " + c.reason + "\n");
        EXPECT_EQ(r.out, "");  // refused before the drawing: no report
        EXPECT_EQ(outputs(), before);
        EXPECT_EQ(file_names(dir / "folder"), std::vector<std::string>{});
    }
}

// A render that stays in its drawing until it is killed: the blocking plug-in draws it, says so
// through one FIFO and waits on another that this side holds open and never writes. Its temporary
// file appears before the drawing starts. The band kernel writes its pieces as they come.
class HeldDrawing {
public:
    HeldDrawing() {
        std::string pattern = (fs::temp_directory_path() / "vornix-held-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        folder = pattern;
        // Opened for reading and writing, neither open waits for the plug-in's end.
        if (mkfifo((folder / "started").c_str(), 0600) != 0 || mkfifo((folder / "release").c_str(), 0600) != 0) return;
        started_fd = open((folder / "started").c_str(), O_RDWR | O_CLOEXEC);
        release_fd = open((folder / "release").c_str(), O_RDWR | O_CLOEXEC);
    }
    ~HeldDrawing() {
        if (started_fd >= 0) close(started_fd);
        if (release_fd >= 0) close(release_fd);
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }
    HeldDrawing(const HeldDrawing &) = delete;
    HeldDrawing &operator=(const HeldDrawing &) = delete;

    std::vector<std::string> environment() const {
        return {"VORNIX_BLOCK_STARTED=" + (folder / "started").string(),
                "VORNIX_BLOCK_RELEASE=" + (folder / "release").string()};
    }
    // The tool's run with the blocking plug-in, writing output in its folder.
    static std::vector<std::string> run(const std::string &output, bool band) {
        std::vector<std::string> arguments{
            "--library", VORNIX_BLOCKING_PLUGIN_PATH, "--size", "64x64", "--random", "10", "-o", output};
        if (band) arguments.insert(arguments.end(), {"--kernel", "band", "--threads", "2"});
        return arguments;
    }
    // True once the plug-in's drawing has begun; the bound is only there for a tool that never
    // gets there.
    bool drawing() const {
        if (started_fd < 0 || release_fd < 0) return false;
        pollfd ready{started_fd, POLLIN, 0};
        if (poll(&ready, 1, 120000) != 1) return false;
        char byte = 0;
        return read(started_fd, &byte, 1) == 1;
    }

private:
    fs::path folder;
    int started_fd = -1, release_fd = -1;
};

bool has_temporary(const fs::path &dir, const std::string &name) {
    for (const auto &entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("." + name + ".", 0) == 0) return true;
    return false;
}

TEST_F(ToolOutputTest, ARunStoppedByASignalLeavesNoTemporaryFile) {
    for (const bool band : {false, true})
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF}) {
            SCOPED_TRACE(strsignal(signal));
            SCOPED_TRACE(band ? "band" : "whole");
            write("out.png", "earlier");
            const HeldDrawing held;
            const pid_t pid = start_tool(dir, HeldDrawing::run("out.png", band),
                                         {.environment = held.environment(), .limits = {kNoCore}});  // SIGQUIT's core
            const bool drawing = held.drawing();
            const bool appeared = drawing && has_temporary(dir, "out.png");
            kill(pid, signal);
            const Outcome r = wait_for(pid);
            ASSERT_TRUE(drawing) << r.err;
            ASSERT_TRUE(appeared);
            EXPECT_EQ(r.signal, signal);  // it dies of the signal, as the caller asked
            EXPECT_EQ(slurp(dir / "out.png"), "earlier");
            EXPECT_EQ(outputs(), std::vector<std::string>{"out.png"});
        }
}

TEST_F(ToolOutputTest, ARunOverTheFileSizeLimitLeavesNoTemporaryFile) {
    constexpr rlim_t kLimit = 4096;  // bytes; the picture's PNG is far larger
    for (const char *kernel : {"whole", "band"}) {
        SCOPED_TRACE(kernel);
        write("out.png", "earlier");
        const Outcome r = run_tool(dir, {"--size", "1024x1024", "--random", "300", "-o", "out.png", "--kernel", kernel},
                                   {.limits = {{RLIMIT_FSIZE, kLimit}, kNoCore}});
        EXPECT_EQ(r.signal, SIGXFSZ) << r.status << " " << r.err;
        EXPECT_EQ(slurp(dir / "out.png"), "earlier");
        EXPECT_EQ(outputs(), std::vector<std::string>{"out.png"});
    }
}

// The band kernel writes its pieces while it draws: a write that fails midway (past the limit,
// with the signal ignored) ends the run with the reason, and the temporary file goes.
TEST_F(ToolOutputTest, AWriteThatFailsMidwayKeepsTheEarlierFile) {
    write("out.png", "earlier");
    constexpr rlim_t kLimit = 70000;  // bytes: past the first 64 KiB written, short of the PNG
    const Outcome r = run_tool(dir, {"--size", "2048x2048", "--random", "300", "--kernel", "band", "-o", "out.png"},
                               {.limits = {{RLIMIT_FSIZE, kLimit}, kNoCore}, .ignored_signals = {SIGXFSZ}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vornix-render: cannot write out.png: File too large\n");
    EXPECT_EQ(slurp(dir / "out.png"), "earlier");
    EXPECT_EQ(outputs(), std::vector<std::string>{"out.png"});
}

}  // namespace

namespace {

// The attack on a root run in a sticky folder: another user swaps a link at
// the output's name in and out as fast as they can, pointing at a file of
// root's and at a new name in a folder only root may write. Whatever each run
// sees, neither may be written.
TEST_F(ToolOutputAsTwoUsersTest, ALinkSwappedInAStickyFolderNeverLeadsARootRunElsewhere) {
    const fs::path shared = folder("shared", 01777, 0);
    const fs::path kept = folder("kept", 0755, 0);
    file(kept / "victim", "root's own", 0644, 0, 0);
    const fs::path name = shared / "out.png";
    const std::string targets[] = {(kept / "victim").string(), (kept / "created").string()};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    const pid_t attacker = fork();
    if (attacker == 0) {
        become(other)();
        for (unsigned i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
            symlink(targets[i % 2].c_str(), name.c_str());
            unlink(name.c_str());
        }
        _exit(0);
    }
    ASSERT_GT(attacker, 0);
    int runs = 0, written = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const Outcome r = run_tool(dir, {"--size", "8x8", "--points", "p.txt", "-o", "shared/out.png"});
        ++runs;
        struct stat status {};
        if (r.status == 0) {
            ++written;
            // Root's own file now holds the name; it goes, so that the race goes on.
            ASSERT_EQ(lstat(name.c_str(), &status), 0);
            EXPECT_TRUE(S_ISREG(status.st_mode));
            EXPECT_EQ(status.st_uid, 0u);
            unlink(name.c_str());
        } else {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_TRUE(contains(r.err, "vornix-render: cannot write shared/out.png: ")) << r.err;
        }
    }
    EXPECT_EQ(wait_for(attacker).status, 0);
    EXPECT_GT(runs, 0);
    RecordProperty("runs", runs);
    RecordProperty("written", written);
    EXPECT_EQ(slurp(kept / "victim"), "root's own");
    EXPECT_EQ(file_names(kept), std::vector<std::string>{"victim"});
    for (const std::string &left : file_names(shared)) EXPECT_EQ(left.rfind(".out.png.", 0), std::string::npos) << left;
}

// The system's rule for links in sticky folders that everyone may write: one is
// followed when the user or the folder's owner made it, else refused.
TEST_F(ToolOutputAsTwoUsersTest, ALinkInAStickyFolderIsFollowedOnlyWhenItsOwnerMayBeTrusted) {
    struct Case {
        const char *folder;
        mode_t mode;
        bool folder_of_other;  // else root's
        bool link_of_other;
        bool followed;
    };
    const Case cases[] = {
        {"sticky", 01777, false, true, false},      // planted by another user
        {"sticky-own", 01777, false, false, true},  // root's own link
        {"theirs", 01777, true, true, true},        // the folder's owner's
        {"open", 0777, false, true, true},          // no sticky bit: the kernel follows it too
    };
    const fs::path kept = folder("kept", 0755, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        file(kept / "target.png", "earlier", 0644, 0, 0);
        const fs::path holder = folder(c.folder, c.mode, c.folder_of_other ? other.uid : 0);
        const fs::path link = holder / "out.png";
        ASSERT_EQ(symlink((kept / "target.png").c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), c.link_of_other ? other.uid : 0, static_cast<gid_t>(-1)), 0);
        const Outcome r = run_tool(dir, small_run_to(std::string(c.folder) + "/out.png"));
        if (c.followed) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(read_png(kept / "target.png") == expected());
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "vornix-render: cannot write " + std::string(c.folder) + "/out.png: Permission denied\n");
            EXPECT_EQ(slurp(kept / "target.png"), "earlier");
        }
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(file_names(holder), std::vector<std::string>{"out.png"});
    }
}

// Root may write anywhere, so the user's own refusals before the temporary
// file exists are tried as nobody: they name the target too.
TEST_F(ToolOutputAsTwoUsersTest, AFolderTheUserMayNotWriteOrEnterNamesTheTarget) {
    folder("closed", 0755, 0);
    folder("private", 0700, 0);
    for (const char *output : {"closed/a.png", "private/a.png", "private/sub/a.png"}) {
        SCOPED_TRACE(output);
        const Outcome r = run_as_other(small_run_to(output));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vornix-render: cannot write " + std::string(output) + ": Permission denied\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(file_names(dir / "closed"), std::vector<std::string>{});
    EXPECT_EQ(file_names(dir / "private"), std::vector<std::string>{});
}

// A kernel setting under /proc/sys/fs, for the record of a test's run; -1 when
// it cannot be read.
int kernel_protection(const char *name) {
    std::ifstream setting(std::string("/proc/sys/fs/") + name);
    int value = -1;
    setting >> value;
    return value;
}

// The owner rule holds for every part of the name, not only the last: a link
// planted by another user in a sticky folder that everyone may write is refused
// wherever the walk meets it, in the name as given or in a link's text. The
// tool never lets the kernel follow a link, so these refusals are its own
// whatever fs.protected_symlinks says (recorded with the run); the folders that
// are not sticky are ones the kernel never protects, whose links are followed.
TEST_F(ToolOutputAsTwoUsersTest, ALinkAnywhereOnTheWayIsFollowedOnlyWhenItsOwnerMayBeTrusted) {
    RecordProperty("protected_symlinks", kernel_protection("protected_symlinks"));
    struct Holder {
        const char *name;
        mode_t mode;
        bool folder_of_other;  // else root's
        bool link_of_other;
        bool followed;
    };
    const Holder holders[] = {
        {"sticky, another's link", 01777, false, true, false},
        {"sticky, root's link", 01777, false, false, true},
        {"sticky folder of the link's owner", 01777, true, true, true},
        {"open to all without the sticky bit", 0777, false, true, true},
        {"folder of the link's owner", 0755, true, true, true},
    };
    // Where the link of the holder is: its name, what it points at in kept, the
    // folder the run starts in, the output name, and a link of root's in case
    // (name, text) that leads to the holder's link.
    struct Position {
        const char *name;
        const char *link;
        bool to_folder;  // else to the file
        const char *cwd;
        const char *output;
        const char *via;
    };
    const Position positions[] = {
        {"first part", "sub", true, "case/holder", "sub/out.png", nullptr},
        {"middle part", "sub", true, ".", "case/holder/sub/out.png", nullptr},
        {"last part", "out.png", false, ".", "case/holder/out.png", nullptr},
        {"middle of a link's text", "sub", true, ".", "case/via", "holder/sub/out.png"},
        {"end of a link's text", "out.png", false, ".", "case/via", "holder/out.png"},
    };
    const std::string points = (dir / "p.txt").string();
    for (const Holder &h : holders) {
        for (const Position &p : positions) {
            SCOPED_TRACE(testing::Message() << h.name << ", " << p.name);
            fs::remove_all(dir / "case");
            folder("case", 0755, 0);
            const fs::path kept = folder("case/kept", 0755, 0);
            file(kept / "out.png", "earlier", 0644, 0, 0);
            const fs::path holder = folder("case/holder", h.mode, h.folder_of_other ? other.uid : 0);
            const fs::path link = holder / p.link;
            ASSERT_EQ(symlink((p.to_folder ? kept : kept / "out.png").c_str(), link.c_str()), 0);
            ASSERT_EQ(lchown(link.c_str(), h.link_of_other ? other.uid : 0, static_cast<gid_t>(-1)), 0);
            if (p.via != nullptr) {
                ASSERT_EQ(symlink(p.via, (dir / "case/via").c_str()), 0);
            }
            const Outcome r = run_tool(dir / p.cwd, {"--size", "33x20", "--points", points, "-o", p.output});
            if (h.followed) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_TRUE(read_png(kept / "out.png") == expected());
            } else {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, "vornix-render: cannot write " + std::string(p.output) + ": Permission denied\n");
                EXPECT_EQ(slurp(kept / "out.png"), "earlier");
            }
            EXPECT_EQ(file_names(kept), std::vector<std::string>{"out.png"});
            EXPECT_EQ(file_names(holder), std::vector<std::string>{p.link});
        }
    }
}

// An attack on a folder on the way: another user swaps, at a middle
// part of the name, a link to a folder of root's for a folder of their own and
// back, while root writes through it. A run may write into the attacker's
// folder, which is in their hands, but never into root's.
TEST_F(ToolOutputAsTwoUsersTest, AFolderLinkSwappedInOnTheWayNeverLeadsARootRunElsewhere) {
    RecordProperty("protected_symlinks", kernel_protection("protected_symlinks"));
    const fs::path shared = folder("shared", 01777, 0);
    const fs::path kept = folder("kept", 0755, 0);
    file(kept / "out.png", "root's own", 0644, 0, 0);
    const fs::path real = shared / "real", sub = shared / "sub";
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    const pid_t attacker = fork();
    if (attacker == 0) {
        become(other)();
        if (mkdir(real.c_str(), 0755) != 0 || ::write(ready[1], "r", 1) != 1) _exit(1);
        for (;;) {
            rename(real.c_str(), sub.c_str());
            rename(sub.c_str(), real.c_str());
            symlink(kept.c_str(), sub.c_str());
            unlink(sub.c_str());
        }
    }
    ASSERT_GT(attacker, 0);
    close(ready[1]);
    char c = 0;
    const bool started = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    constexpr int kRuns = 300;
    int written = 0;
    for (int run = 0; started && run < kRuns; ++run) {
        const Outcome r =
            run_tool(dir, {"--size", "8x8", "-o", "shared/sub/out.png"}, {.timeout = std::chrono::seconds(60)});
        if (r.status == 0) {
            ++written;
        } else {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_TRUE(contains(r.err, "vornix-render: cannot write shared/sub/out.png: ")) << r.err;
        }
    }
    kill(attacker, SIGKILL);
    EXPECT_EQ(wait_for(attacker).signal, SIGKILL);
    ASSERT_TRUE(started) << "the attacker did not start";
    RecordProperty("written", written);
    EXPECT_EQ(slurp(kept / "out.png"), "root's own");
    EXPECT_EQ(file_names(kept), std::vector<std::string>{"out.png"});
}

// The attack on a FIFO: another user makes a FIFO at the name and then renames
// a hard link of their own file over it, over and over (tests/attackers/
// fifo_swap.c), while root writes to the name. A run that looked at a FIFO and
// opened a regular file must look again, and in a sticky folder that file,
// with its second link, is replaced, never written in place. The attacker
// links a file of its own, so fs.protected_hardlinks (recorded) changes
// nothing.
TEST_F(ToolOutputAsTwoUsersTest, AFifoSwappedForAHardLinkNeverHasThatFileWritten) {
    RecordProperty("protected_hardlinks", kernel_protection("protected_hardlinks"));
    const fs::path setpriv = "/usr/bin/setpriv";
    if (!fs::exists(setpriv)) GTEST_SKIP() << "no " << setpriv << " to run the attacker as nobody";
    const fs::path shared = folder("shared", 01777, 0);
    const fs::path own = shared / "mine", name = shared / "out.png";
    file(own, "nobody's own", 0644, other.uid, other.gid);
    // A copy that nobody may run wherever the build tree is.
    fs::copy_file(VORNIX_FIFO_SWAP_PATH, dir / "fifo_swap");
    ASSERT_EQ(chmod((dir / "fifo_swap").c_str(), 0755), 0);
    int to_attacker[2], from_attacker[2];
    ASSERT_EQ(pipe2(to_attacker, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(from_attacker, O_CLOEXEC), 0);
    const int in = to_attacker[0], out = from_attacker[1];
    const pid_t attacker = test_process::start(
        {.program = setpriv,
         .arguments = {"--reuid=" + std::to_string(other.uid), "--regid=" + std::to_string(other.gid), "--clear-groups",
                       (dir / "fifo_swap").string(), name.string(), own.string(), (shared / ".spare").string()},
         .in_child = [in, out] {
             if (dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(124);
         }});
    close(to_attacker[0]);
    close(from_attacker[1]);
    const int tell = to_attacker[1], hear = from_attacker[0];
    char c = 0;
    ASSERT_EQ(read(hear, &c, 1), 1) << "the attacker did not start";
    ASSERT_EQ(c, 'r');
    constexpr int kRuns = 1000;
    int written = 0, swapped_each_look = 0;
    for (int run = 0; run < kRuns; ++run) {
        const Outcome r =
            run_tool(dir, {"--size", "8x8", "-o", "shared/out.png"}, {.timeout = std::chrono::seconds(60)});
        if (r.status == 0) {
            ++written;
        } else {
            ASSERT_EQ(r.status, 1) << r.err;
            EXPECT_TRUE(contains(r.err, "vornix-render: cannot write shared/out.png: ")) << r.err;
            swapped_each_look += contains(r.err, "while it was opened");
        }
        // Root's own file at the name goes, so that the race goes on.
        struct stat status {};
        if (lstat(name.c_str(), &status) == 0 && status.st_uid == 0) {
            ASSERT_EQ(unlink(name.c_str()), 0);
        }
        ASSERT_EQ(::write(tell, "n", 1), 1);
        ASSERT_EQ(read(hear, &c, 1), 1) << "the attacker stopped";
        ASSERT_EQ(c, 'a');
        ASSERT_EQ(slurp(own), "nobody's own") << "after run " << run;
    }
    close(tell);
    std::string swaps;
    for (ssize_t n; (n = read(hear, &c, 1)) == 1;) swaps += c;
    close(hear);
    EXPECT_EQ(wait_for(attacker).status, 0);
    RecordProperty("written", written);
    RecordProperty("swapped_each_look", swapped_each_look);
    RecordProperty("swaps", swaps);
    EXPECT_NE(swaps, "0\n");
}

// Where a rename cannot put the picture in place but the file itself may be
// written, it is written in place, as a shell's > writes it.
TEST_F(ToolOutputAsTwoUsersTest, AFileTheUserMayWriteButNotReplaceIsWrittenInPlace) {
    struct Case {
        const char *folder;
        mode_t folder_mode;
        bool users_file;  // else root's
        mode_t file_mode;
    };
    const Case cases[] = {
        {"closed", 0755, true, 0644},    // the user's file in a folder only root may write
        {"sticky", 01777, false, 0666},  // root's world-writable file in a sticky folder
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path holder = folder(c.folder, c.folder_mode, 0);
        const fs::path target = holder / "out.png";
        file(target, "earlier", c.file_mode, c.users_file ? other.uid : 0, 0);
        const ino_t before = inode_of(target);
        const Outcome r = run_as_other(small_run_to(std::string(c.folder) + "/out.png"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(inode_of(target), before);
        EXPECT_EQ(mode_of(target) & 07777, c.file_mode);
        EXPECT_TRUE(read_png(target) == expected());
        EXPECT_EQ(file_names(holder), std::vector<std::string>{"out.png"});
    }
}

// Replacing another owner's file gives it the user's own; its group stays when
// the user is in it, as cp -p keeps it.
TEST_F(ToolOutputAsTwoUsersTest, AReplacedFileOfAnotherOwnerKeepsItsGroup) {
    constexpr gid_t kSharedGroup = 4242;  // a group that only this run's user is put in
    const fs::path holder = folder("theirs", 0755, other.uid);
    file(holder / "out.png", "earlier", 0664, 0, kSharedGroup);
    const Outcome r = run_as_other(small_run_to("theirs/out.png"), {kSharedGroup});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat status {};
    ASSERT_EQ(stat((holder / "out.png").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, other.uid);
    EXPECT_EQ(status.st_gid, kSharedGroup);
    EXPECT_EQ(status.st_mode & 0777, 0664u);
    EXPECT_TRUE(read_png(holder / "out.png") == expected());
}

// A file with a second name is written in place, so that both names show the
// picture; in a sticky folder anyone may write, the link is not trusted and
// the name is replaced instead.
TEST_F(ToolOutputAsTwoUsersTest, AFileWithAnotherLinkIsWrittenInPlaceOutsideStickyFolders) {
    for (const bool sticky : {false, true}) {
        SCOPED_TRACE(sticky ? "sticky" : "plain");
        const fs::path holder = folder(sticky ? "sticky" : "plain", sticky ? 01777 : 0755, 0);
        file(holder / "out.png", "earlier", 0644, 0, 0);
        fs::create_hard_link(holder / "out.png", holder / "other-name.png");
        const Outcome r = run_tool(dir, small_run_to(holder.filename().string() + "/out.png"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(read_png(holder / "out.png") == expected());
        if (sticky) {
            EXPECT_EQ(slurp(holder / "other-name.png"), "earlier");
            EXPECT_NE(inode_of(holder / "out.png"), inode_of(holder / "other-name.png"));
        } else {
            EXPECT_TRUE(read_png(holder / "other-name.png") == expected());
            EXPECT_EQ(inode_of(holder / "out.png"), inode_of(holder / "other-name.png"));
        }
        EXPECT_EQ(file_names(holder), (std::vector<std::string>{"other-name.png", "out.png"}));
    }
}

// The pieces are compressed on the workers; a write that fails in the middle of
// them is reported once, in one line, and the file that was to be replaced stays.
TEST_F(ToolOutputTest, AFailedWriteOfThePiecesIsReportedOnceAndLeavesNoPartialFile) {
    constexpr rlim_t kLimit = 4096;  // bytes; the picture's PNG is several pieces, far larger
    for (const char *kernel : {"whole", "band"}) {
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(testing::Message() << kernel << (existing ? ", replacing a file" : ", a new name"));
            fs::remove(dir / "out.png");
            if (existing) write("out.png", "earlier");
            const Outcome r =
                run_tool(dir, {"--size", "2000x1200", "--random", "300", "--kernel", kernel, "-o", "out.png"},
                         file_size_limit(kLimit));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "vornix-render: cannot write out.png: File too large\n");
            EXPECT_EQ(r.out, "");
            if (existing) {
                EXPECT_EQ(slurp(dir / "out.png"), "earlier");
            }
            EXPECT_EQ(outputs(), existing ? std::vector<std::string>{"out.png"} : std::vector<std::string>{});
        }
    }
}

// Writing in place gives up the whole-or-nothing of a rename: a failure says
// that the file is now incomplete.
TEST_F(ToolOutputTest, AFailedWriteInPlaceSaysTheFileIsIncomplete) {
    write("out.png", "earlier");
    fs::create_hard_link(dir / "out.png", dir / "second.png");
    constexpr rlim_t kLimit = 4096;  // bytes; the picture's PNG is far larger
    const Outcome r =
        run_tool(dir, {"--size", "1024x1024", "--random", "300", "-o", "out.png"}, file_size_limit(kLimit));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vornix-render: cannot write out.png: File too large; the file is now incomplete\n");
    EXPECT_EQ(fs::file_size(dir / "second.png"), kLimit);
}

// The temporary name is longer than the target's; it still fits the folder's limit.
TEST_F(ToolOutputTest, NamesUpToTheFolderLimitAreWritten) {
    for (const std::size_t length : {std::size_t{247}, std::size_t{248}, std::size_t{255}}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".png";
        write(name, "earlier");
        const Outcome r = run_tool(dir, small_run_to(name));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(read_png(dir / name) == expected());
        EXPECT_EQ(outputs(), std::vector<std::string>{name});
        fs::remove(dir / name);
    }
}

// A name for an open descriptor is that descriptor, as -o - is: standard
// output redirected to a log in append mode gets the picture after the log.
TEST_F(ToolOutputTest, ADescriptorNameWritesToTheOpenDescriptorAndAppendsWhereItAppends) {
    for (const char *name : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
        SCOPED_TRACE(name);
        write("log.txt", "earlier lines\n");
        const Outcome r = run_tool(dir, small_run_to(name), {.out = Sink::append, .out_file = dir / "log.txt"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.err, std::string("\nwrote    ") + name + "\n")) << r.err;
        const std::string text = slurp(dir / "log.txt");
        ASSERT_EQ(text.rfind("earlier lines\n", 0), 0u) << "the log was lost";
        EXPECT_TRUE(decode_png(text.substr(std::strlen("earlier lines\n"))) == expected());
        EXPECT_EQ(outputs(), std::vector<std::string>{"log.txt"});
    }
    const Outcome closed = run_tool(dir, small_run_to("/dev/fd/9"));
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err, "vornix-render: cannot write /dev/fd/9: Bad file descriptor\n");
}

// The temporary file is removed through its folder, wherever that folder has
// been renamed to meanwhile.
TEST_F(ToolOutputTest, ATemporaryFileInARenamedFolderIsRemovedOnASignal) {
    fs::create_directory(dir / "work");
    const HeldDrawing held;
    const pid_t pid = start_tool(dir, HeldDrawing::run("work/out.png", false), {.environment = held.environment()});
    const bool drawing = held.drawing();
    const bool appeared = drawing && has_temporary(dir / "work", "out.png");
    fs::rename(dir / "work", dir / "moved");
    kill(pid, SIGTERM);
    const Outcome r = wait_for(pid);
    ASSERT_TRUE(drawing) << r.err;
    ASSERT_TRUE(appeared);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(file_names(dir / "moved"), std::vector<std::string>{});
}

}  // namespace
