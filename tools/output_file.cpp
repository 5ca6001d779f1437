#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vornix_tool {
namespace {

constexpr int kMaxSymbolicLinks = 40;  // as the kernel's own limit on a path

std::string system_reason(int error) { return std::strerror(error); }

// The folder part of path ("." for a bare name).
std::string folder_of(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The name a chain of symbolic links from name ends at; name itself when it is
// not a link. The end need not exist: a dangling link names a new file.
std::string follow_links(const std::string &name) {
    std::string path = name;
    for (int hops = 0; hops <= kMaxSymbolicLinks; ++hops) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::string target(static_cast<std::size_t>(std::max<off_t>(status.st_size, 255)) + 1, '\0');
        ssize_t n;
        while ((n = readlink(path.c_str(), target.data(), target.size())) >= static_cast<ssize_t>(target.size()))
            target.resize(target.size() * 2);
        if (n < 0) throw OutputError{"cannot write " + name + ": " + system_reason(errno)};
        target.resize(static_cast<std::size_t>(n));
        path = target.front() == '/' || path.find('/') == std::string::npos ? target : folder_of(path) + "/" + target;
    }
    throw OutputError{"cannot write " + name + ": " + system_reason(ELOOP)};
}

bool same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool is_standard_output(const struct stat &target) {
    struct stat out {};
    return fstat(STDOUT_FILENO, &out) == 0 && same_file(out, target);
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

    void track(const char *temporary) const {
        if (watch_ != nullptr) watch_->track(temporary);
    }

private:
    TemporaryWatch *watch_;
};

}  // namespace

OutputFile::OutputFile(const std::string &name, TemporaryWatch *watch) : name_(name), watch_(watch) {
    struct stat target {};
    const bool exists = stat(name.c_str(), &target) == 0;
    if (exists && S_ISDIR(target.st_mode)) fail(EISDIR);
    if (exists && !S_ISREG(target.st_mode)) {
        open_in_place(target);
        return;
    }
    if (!exists && errno != ENOENT) fail(errno);
    final_ = follow_links(name);
    struct stat resolved {};
    const bool found = stat(final_.c_str(), &resolved) == 0;
    // The link chain ends elsewhere than the file the name opens (a /proc
    // link to a deleted or renamed file): only writing in place reaches it.
    if (exists && (!found || !same_file(resolved, target))) {
        final_.clear();
        open_in_place(target);
        return;
    }
    if (exists) refuse_unwritable();
    create_temporary(exists ? &target : nullptr);
    standard_output_ = exists && vornix_tool::is_standard_output(target);
}

OutputFile::~OutputFile() {
    remove_temporary();
    if (fd_ >= 0) close(fd_);
}

void OutputFile::remove_temporary() {
    if (temporary_.empty()) return;
    const Held held(watch_);
    unlink(temporary_.c_str());
    temporary_.clear();
    held.track(nullptr);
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
    if (rename(temporary_.c_str(), final_.c_str()) != 0) fail(errno);
    temporary_.clear();
    held.track(nullptr);
}

void OutputFile::fail(int error) const { throw OutputError{"cannot write " + name_ + ": " + system_reason(error)}; }

// Devices, FIFOs and the like are written where they are, never replaced.
// A FIFO's open waits for a reader, as a shell's redirection does.
void OutputFile::open_in_place(const struct stat &target) {
    fd_ = open(name_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0 && errno == ENXIO && S_ISSOCK(target.st_mode) && vornix_tool::is_standard_output(target))
        fd_ = dup(STDOUT_FILENO);  // a socket cannot be opened by name, only inherited
    if (fd_ < 0) fail(errno);
    struct stat opened {};
    truncate_ = fstat(fd_, &opened) == 0 && S_ISREG(opened.st_mode);
    standard_output_ = vornix_tool::is_standard_output(opened);
}

// As a shell's > refuses it: the write access that the file's mode, the
// file system and the user's rights allow.
void OutputFile::refuse_unwritable() {
    const int probe = open(final_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) fail(errno);
    close(probe);
}

// A new file beside final_, with the mode (and, where allowed, the owner) of
// the file it replaces, or the mode a shell gives a new file.
void OutputFile::create_temporary(const struct stat *replaced) {
    const std::string folder = folder_of(final_);
    const std::size_t slash = final_.find_last_of('/');
    const std::string base = slash == std::string::npos ? final_ : final_.substr(slash + 1);
    std::string name = (slash == std::string::npos ? "" : final_.substr(0, slash + 1)) + "." + base + ".XXXXXX";
    {
        const Held held(watch_);
        fd_ = mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0) throw OutputError{"cannot create a temporary file in " + folder + ": " + system_reason(errno)};
        temporary_ = name;
        held.track(temporary_.c_str());
    }
    mode_t mode;
    if (replaced != nullptr) {
        mode = replaced->st_mode & 0777;
        // Best effort, as cp -p: only root or the owner's group change succeed.
        if (fchown(fd_, replaced->st_uid, replaced->st_gid) != 0) {
        }
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd_, mode) != 0) {
        const int error = errno;
        // The constructor throws, so no destructor will clean up.
        remove_temporary();
        close(fd_);
        fd_ = -1;
        throw OutputError{"cannot set the mode of a temporary file in " + folder + ": " + system_reason(error)};
    }
}

}  // namespace vornix_tool
