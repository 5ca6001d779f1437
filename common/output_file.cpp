// Opening an output target.
//
// Threat model. The program may run as root, with its target in a folder that
// users it cannot trust may write: a sticky, world-writable folder such as
// /tmp, or a folder that one of them owns. Such a user may, at any moment of
// the run, create, remove or rename their own entries there: swap a symbolic
// link to any file in and out of the target's name, put a hard link, a file or
// a FIFO there, or rename a folder of theirs on the path. What the program must
// never do because of that is write, create, truncate or replace a file that
// the name did not lead to when it was first looked at, nor follow a link in a
// way that the kernel itself would refuse to a root process.
//
// How it holds:
// - The name is walked one part at a time, each part opened with O_PATH |
//   O_NOFOLLOW from the descriptor of the folder before it, and every later
//   step works on the last folder's descriptor (fstatat, openat, renameat,
//   unlinkat), so a renamed or swapped folder name changes nothing.
// - The kernel never follows a link for the walk: a link is read from its own
//   descriptor (so the text is that of the entry whose owner was checked), and
//   the parts of its text are walked in turn, at most kMaxSymbolicLinks links
//   in all. A link in a sticky world-writable folder is followed only when its
//   owner is the user or the folder's owner, as the system's protected-symlinks
//   rule does, whatever that rule's setting: anyone else may have planted it.
//   This holds for every part, the folders on the way and those in a link's
//   text as much as the last part. Only /proc's own links, which no user
//   makes, are left to the system.
// - An existing file is opened with O_NOFOLLOW, so a link swapped in after the
//   look is refused (ELOOP) rather than followed, and what was opened must be
//   the entry looked at (device, inode, type): a FIFO swapped for a hard link
//   of another file between the look and the open would otherwise have that
//   file emptied and written. When they differ, the whole name is looked at
//   again, at most kLookAttempts times, then refused.
// - A new name is made with O_EXCL (the temporary file) and put in place with
//   RENAME_NOREPLACE, so a name that appears meanwhile is never overwritten; a
//   replaced file is renamed over only while its name still holds the file
//   first seen. A rename only swaps names in a folder, never writes a file.
// - A file with several links in a sticky world-writable folder is replaced,
//   not written in place: anyone may have linked another file there.
// - The temporary file is removed through the folder's descriptor, by the
//   destructor and by the program's signal handler (TemporaryWatch).
// What is left to the user, as with a shell's >: a folder that another user
// owns, or that everyone may write without the sticky bit, is in their hands,
// and a link of theirs there is followed, as the kernel follows it.
#include "output_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace vornix::common {
namespace {

constexpr int kMaxSymbolicLinks = 40;      // as the system's own limit on a path
constexpr int kLookAttempts = 3;           // looks at a name whose entry keeps changing
constexpr int kTemporaryAttempts = 100;    // names tried before giving up
constexpr std::size_t kRandomLetters = 6;  // of the temporary name's suffix

std::string system_reason(int error) { return std::strerror(error); }

bool same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The same file, and still of the type it was looked at as.
bool same_entry(const struct stat &opened, const struct stat &seen) {
    return same_file(opened, seen) && (opened.st_mode & S_IFMT) == (seen.st_mode & S_IFMT);
}

bool is_standard_output(const struct stat &target) {
    struct stat out {};
    return fstat(STDOUT_FILENO, &out) == 0 && same_file(out, target);
}

// A folder that anyone may write but only an entry's owner may remove from.
bool sticky_and_shared(const struct stat &folder) {
    return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// Pushes the parts of path onto parts, whose last element is walked first, so
// that they are walked before what was there.
void push_parts(std::vector<std::string> &parts, const std::string &path) {
    std::vector<std::string> mine;
    for (std::size_t begin = 0; begin < path.size();) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        if (end > begin) mine.push_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    parts.insert(parts.end(), std::make_move_iterator(mine.rbegin()), std::make_move_iterator(mine.rend()));
}

// A descriptor this scope closes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The descriptor number that entry names in this process's own descriptor
// folder (/proc/self/fd, which /dev/fd and /dev/stdout lead to); -1 when the
// folder is another one or the name no number.
int own_descriptor(int folder, const std::string &base) {
    struct statfs filesystem {};
    if (fstatfs(folder, &filesystem) != 0 || filesystem.f_type != PROC_SUPER_MAGIC) return -1;
    if (base.empty() || base.size() > 9 || base.find_first_not_of("0123456789") != std::string::npos) return -1;
    struct stat seen {
    }, own{};
    if (fstat(folder, &seen) != 0) return -1;
    for (const char *mine : {"/proc/self/fd", "/proc/thread-self/fd"})
        if (stat(mine, &own) == 0 && same_file(own, seen)) return std::atoi(base.c_str());
    return -1;
}

// Reads into target the text of link, an O_PATH descriptor of a link seen as
// seen; 0, or the error.
int read_link(int link, const struct stat &seen, std::string &target) {
    target.assign(static_cast<std::size_t>(seen.st_size > 0 ? seen.st_size : 255) + 1, '\0');
    ssize_t n;
    while ((n = readlinkat(link, "", target.data(), target.size())) >= static_cast<ssize_t>(target.size()))
        target.resize(target.size() * 2);
    if (n < 0) return errno;
    target.resize(static_cast<std::size_t>(n));
    return target.empty() ? ENOENT : 0;
}

bool on_proc(int folder) {
    struct statfs filesystem {};
    return fstatfs(folder, &filesystem) == 0 && filesystem.f_type == PROC_SUPER_MAGIC;
}

// Runs the watch's hold() and release() around a scope; no watch, no window.
class Held {
public:
    explicit Held(TemporaryWatch *watch) : watch_(watch) {
        if (watch_ != nullptr) watch_->hold();
    }
    ~Held() {
        if (watch_ != nullptr) watch_->release();
    }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

    void track(int folder, const char *temporary) const {
        if (watch_ != nullptr) watch_->track(folder, temporary);
    }

private:
    TemporaryWatch *watch_;
};

}  // namespace

OutputFile::OutputFile(const std::string &name, TemporaryWatch *watch) : name_(name), watch_(watch) {
    try {
        resolve();
    } catch (...) {
        // No destructor runs for an object whose constructor throws.
        remove_temporary();
        if (fd_ >= 0) close(fd_);
        if (folder_ >= 0) close(folder_);
        throw;
    }
}

// Looks at name once, part by part and link by link, and opens what it leads
// to. The file opened is checked against the entry looked at; when another has
// taken its place in between, the whole name is looked at again, a few times.
void OutputFile::resolve() {
    for (int attempt = 0; attempt < kLookAttempts; ++attempt) {
        if (look()) return;
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        close(folder_);
        folder_ = -1;
        truncate_ = in_place_file_ = standard_output_ = false;
    }
    throw OutputError{replaced("while it was opened")};
}

// Walks name from the current or the root folder. Every part is opened with
// O_PATH | O_NOFOLLOW, so a link is never followed by the system: it is read
// from the descriptor of the very entry whose owner was checked, and its parts
// take its place in the walk. False when the file opened is not the entry seen.
bool OutputFile::look() {
    std::vector<std::string> parts;  // still to walk, the last one first
    push_parts(parts, name_);
    // "folder/" names a folder, which is never a target.
    bool folder_named = name_.empty() || name_.back() == '/';
    Descriptor folder(open(!name_.empty() && name_.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) fail(errno);
    for (int links = 0;;) {
        if (parts.empty()) fail(folder_named ? EISDIR : ENOENT);
        const std::string part = std::move(parts.back());
        parts.pop_back();
        const bool last = parts.empty() && !folder_named;
        if (last) {
            if (const int number = own_descriptor(folder.get(), part); number >= 0) {
                base_ = part;
                folder_ = folder.release();
                open_descriptor(number);
                return true;
            }
        }
        // A folder on the way is asked for as one, so that an automount point
        // mounts; a link or a file is then opened as what it is.
        constexpr int kLook = O_PATH | O_NOFOLLOW | O_CLOEXEC;
        Descriptor entry(last ? -1 : openat(folder.get(), part.c_str(), kLook | O_DIRECTORY));
        if (entry.get() < 0 && (last || errno == ENOTDIR)) entry.reset(openat(folder.get(), part.c_str(), kLook));
        struct stat seen {};
        if (entry.get() < 0) {
            if (errno != ENOENT || !last) fail(errno);
        } else if (fstat(entry.get(), &seen) != 0) {
            fail(errno);
        }
        if (S_ISLNK(seen.st_mode)) {
            if (links == kMaxSymbolicLinks) fail(ELOOP);
            ++links;
            // A descriptor, folder or root link of a process names no path
            // that leads where it does: only the kernel reaches what it names.
            if (on_proc(folder.get())) {
                if (last) {
                    base_ = part;
                    folder_ = folder.release();
                    return open_in_place(seen, true);
                }
                folder.reset(openat(folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (folder.get() < 0) fail(errno);
                continue;
            }
            struct stat holder {};
            if (fstat(folder.get(), &holder) != 0) fail(errno);
            if (sticky_and_shared(holder) && seen.st_uid != geteuid() && seen.st_uid != holder.st_uid) fail(EACCES);
            std::string target;
            if (const int error = read_link(entry.get(), seen, target); error != 0) fail(error);
            if (target.back() == '/' && parts.empty()) folder_named = true;
            push_parts(parts, target);
            if (target.front() == '/') {
                folder.reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (folder.get() < 0) fail(errno);
            }
            continue;
        }
        if (!last) {
            if (!S_ISDIR(seen.st_mode)) fail(ENOTDIR);
            folder.reset(entry.release());
            continue;
        }
        base_ = part;
        folder_ = folder.release();
        if (entry.get() < 0) {
            create_temporary(nullptr);
            commit_ = Commit::create;
            return true;
        }
        return open_found(seen);
    }
}

OutputFile::~OutputFile() {
    remove_temporary();
    if (fd_ >= 0) close(fd_);
    if (folder_ >= 0) close(folder_);
}

void OutputFile::remove_temporary() {
    if (temporary_.empty()) return;
    const Held held(watch_);
    unlinkat(folder_, temporary_.c_str(), 0);
    temporary_.clear();
    held.track(-1, nullptr);
}

// An entry that is no link: replaced through a temporary file where it may be,
// else written in place; refused when the user may not write it at all. False
// when what the name now opens is not entry.
bool OutputFile::open_found(const struct stat &entry) {
    if (S_ISDIR(entry.st_mode)) fail(EISDIR);
    if (!S_ISREG(entry.st_mode)) return open_in_place(entry, false);
    // As a shell's > refuses it: the write access that the file's mode, the
    // file system and the user's rights allow. O_NOFOLLOW: a link swapped in
    // since the look is refused, not followed.
    Descriptor probe(openat(folder_, base_.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (probe.get() < 0) fail(errno);
    struct stat file {
    }, holder{};
    if (fstat(probe.get(), &file) != 0 || fstat(folder_, &holder) != 0) fail(errno);
    if (!same_entry(file, entry)) return false;
    const bool shared = sticky_and_shared(holder);
    const uid_t user = geteuid();
    // A rename needs a folder the user may write and, in a sticky folder, the
    // ownership of the file or the folder (root may do both).
    const bool may_rename =
        faccessat(folder_, ".", W_OK | X_OK, AT_EACCESS) == 0 &&
        ((holder.st_mode & S_ISVTX) == 0 || user == 0 || file.st_uid == user || holder.st_uid == user);
    // Writing in place keeps the other links, as cp does; in a shared sticky
    // folder a link may have been put there by anyone, so it is replaced instead.
    const bool in_place = !may_rename || (file.st_nlink > 1 && !shared);
    if (in_place) {
        fd_ = probe.release();
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        truncate_ = true;
        in_place_file_ = true;
        standard_output_ = vornix::common::is_standard_output(file);
        return true;
    }
    replaced_device_ = file.st_dev;
    replaced_inode_ = file.st_ino;
    create_temporary(&file);
    commit_ = Commit::replace;
    standard_output_ = vornix::common::is_standard_output(file);
    return true;
}

// /dev/stdout, /dev/fd/N and /proc/self/fd/N are the descriptor itself, as
// -o - is standard output: written where it stands, appending if it appends.
void OutputFile::open_descriptor(int number) {
    fd_ = fcntl(number, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) fail(errno);
    struct stat opened {};
    if (fstat(fd_, &opened) != 0) fail(errno);
    in_place_file_ = S_ISREG(opened.st_mode);
    standard_output_ = vornix::common::is_standard_output(opened);
}

// Devices, FIFOs and the like are written where they are, never replaced.
// A FIFO's open waits for a reader, as a shell's redirection does. follow:
// entry is a descriptor link of another process, which only the kernel opens.
// False when the name no longer leads to entry: a FIFO swapped for a file
// with another link must not have that file emptied and written.
bool OutputFile::open_in_place(const struct stat &entry, bool follow) {
    fd_ = openat(folder_, base_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd_ < 0 && errno == ENXIO && S_ISSOCK(entry.st_mode) && vornix::common::is_standard_output(entry))
        fd_ = dup(STDOUT_FILENO);  // a socket cannot be opened by name, only inherited
    if (fd_ < 0) fail(errno);
    struct stat opened {};
    if (fstat(fd_, &opened) != 0) fail(errno);
    if (!follow && !same_entry(opened, entry)) return false;
    if (S_ISDIR(opened.st_mode)) fail(EISDIR);
    truncate_ = in_place_file_ = S_ISREG(opened.st_mode);
    standard_output_ = vornix::common::is_standard_output(opened);
    return true;
}

void OutputFile::start() {
    if (truncate_ && ftruncate(fd_, 0) != 0) fail(errno);
}

void OutputFile::commit() {
    if (temporary_.empty()) return;
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) fail(errno);
    const Held held(watch_);
    if (commit_ == Commit::replace) {
        struct stat now {};
        if (fstatat(folder_, base_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) fail(errno);
        if (now.st_dev != replaced_device_ || now.st_ino != replaced_inode_)
            throw OutputError{replaced("during the run")};
        if (renameat(folder_, temporary_.c_str(), folder_, base_.c_str()) != 0) fail(errno);
    } else if (renameat2(folder_, temporary_.c_str(), folder_, base_.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) fail(errno);
        // A file system without the flag: a hard link cannot replace a name either.
        if (linkat(folder_, temporary_.c_str(), folder_, base_.c_str(), 0) != 0) fail(errno);
        unlinkat(folder_, temporary_.c_str(), 0);
    }
    temporary_.clear();
    held.track(-1, nullptr);
}

std::string OutputFile::write_failure(const std::string &reason) const {
    return "cannot write " + name_ + ": " + reason + (in_place_file_ ? "; the file is now incomplete" : "");
}

void OutputFile::fail(int error) const { throw OutputError{"cannot write " + name_ + ": " + system_reason(error)}; }

std::string OutputFile::replaced(const char *when) const {
    return "cannot write " + name_ + ": it was replaced by another file " + when;
}

// A new file in folder_, named after base_ so that a user sees whose it is and
// short enough for the folder's limit, with the mode (and, where allowed, the
// owner, else the group) of the file it replaces, or the mode a shell gives a
// new file.
void OutputFile::create_temporary(const struct stat *replaced) {
    struct statfs filesystem {};
    std::size_t limit = 255;
    if (fstatfs(folder_, &filesystem) == 0 && filesystem.f_namelen > 0)
        limit = static_cast<std::size_t>(filesystem.f_namelen);
    const std::string suffix_template = "." + std::string(kRandomLetters, 'X');
    std::string stem = "." + base_;
    if (stem.size() + suffix_template.size() > limit) {
        stem.resize(limit - suffix_template.size());
        // Cut at a character's start, so that the name stays readable text.
        while (stem.size() > 1 && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) stem.pop_back();
        if (stem.size() > 1 && (static_cast<unsigned char>(stem.back()) & 0x80) != 0) stem.pop_back();
    }
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    int error = EEXIST;
    {
        const Held held(watch_);
        for (int attempt = 0; attempt < kTemporaryAttempts && fd_ < 0 && error == EEXIST; ++attempt) {
            unsigned char random[kRandomLetters];
            if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
                error = errno;
                break;
            }
            std::string name = stem + ".";
            for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
            fd_ = openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ >= 0) {
                temporary_ = name;
                held.track(folder_, temporary_.c_str());
            }
            error = errno;
        }
    }
    if (fd_ < 0) fail(error);
    mode_t mode;
    if (replaced != nullptr) {
        mode = replaced->st_mode & 0777;
        // Best effort, as cp -p: root keeps the owner; a member of the file's
        // group keeps at least the group.
        if (fchown(fd_, replaced->st_uid, replaced->st_gid) != 0 &&
            fchown(fd_, static_cast<uid_t>(-1), replaced->st_gid) != 0) {
        }
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd_, mode) != 0) {
        const int failure = errno;
        throw OutputError{"cannot write " + name_ +
                          ": cannot set its temporary file's mode: " + system_reason(failure)};
    }
}

}  // namespace vornix::common
