#include "picture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vornix_python {
namespace {

[[noreturn]] void fail(const std::string &path, const std::string &reason) {
    throw std::runtime_error("cannot write " + path + ": " + reason);
}

// Writes the PNG to fd; on failure closes it, removes temporary (when given) and throws.
void write_to(int fd, const std::string &path, const vornix_png::Bitmap &bitmap, const std::string &temporary) {
    const vornix_png::WriteStatus status = vornix_png::write_png_to_fd(bitmap, fd);
    const int closed = close(fd);
    const int close_error = errno;
    if (!status.ok() || closed != 0) {
        if (!temporary.empty()) unlink(temporary.c_str());
        if (status.failure == vornix_png::Failure::bad_pixel) throw std::invalid_argument(status.message);
        fail(path, !status.ok() ? status.message : std::strerror(close_error));
    }
}

}  // namespace

void write_picture(const std::string &path, const vornix_png::Bitmap &bitmap) {
    struct stat target {};
    const bool exists = stat(path.c_str(), &target) == 0;
    if (!exists && errno != ENOENT) fail(path, std::strerror(errno));
    if (exists && S_ISDIR(target.st_mode)) fail(path, std::strerror(EISDIR));
    if (exists && !S_ISREG(target.st_mode)) {
        const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) fail(path, std::strerror(errno));
        write_to(fd, path, bitmap, "");
        return;
    }
    std::string final_name = path;
    if (exists) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) == nullptr) fail(path, std::strerror(errno));
        final_name = resolved;
    }
    const std::size_t slash = final_name.find_last_of('/');
    std::string temporary = final_name.substr(0, slash == std::string::npos ? 0 : slash + 1) + "." +
                            final_name.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) fail(path, std::strerror(errno));
    // The replaced file's mode, or the one a new file gets; mkostemp made it private.
    mode_t mode = target.st_mode & 0777;
    if (!exists) {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) {
        const int error = errno;
        close(fd);
        unlink(temporary.c_str());
        fail(path, std::strerror(error));
    }
    write_to(fd, path, bitmap, temporary);
    if (rename(temporary.c_str(), final_name.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        fail(path, std::strerror(error));
    }
}

}  // namespace vornix_python
