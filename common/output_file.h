// The file a picture is written to, opened as cp and a shell's > open a target,
// and safe for a program run by root in a folder that others may write.
#ifndef VORNIX_COMMON_OUTPUT_FILE_H
#define VORNIX_COMMON_OUTPUT_FILE_H

#include <sys/stat.h>

#include <stdexcept>
#include <string>

namespace vornix::common {

// A target that cannot be opened, written or put in place; what() is the
// message for the user.
struct OutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Lets a program's signal handler remove the temporary file. Each step that
// creates, renames or removes it runs between hold() and release(), and track()
// is called inside that window with the temporary's folder descriptor and its
// name there once it exists, and with (-1, nullptr) once it is gone.
class TemporaryWatch {
public:
    virtual void hold() = 0;
    virtual void release() = 0;
    virtual void track(int folder, const char *temporary) = 0;

protected:
    ~TemporaryWatch() = default;
};

// Where the picture goes is decided when the target is opened, before anything
// is drawn (output_file.cpp says why each case is safe):
// - a new name, or a regular file that may be replaced, is written under a
//   temporary name in its folder and renamed into place by commit(), keeping
//   the replaced file's mode and owner (or at least its group);
// - a regular file that cannot be replaced so (more than one link, a folder the
//   user may not write, a sticky folder) but may be written is emptied by
//   start() and written in place; a file the user may not write is refused;
// - an open descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written
//   where it stands, appending if it appends;
// - anything else (a FIFO, a device) is written in place.
// Symbolic links are followed, anywhere in the name, except one that another
// user may have planted in a sticky folder that everyone may write. Until
// commit() succeeds, the destructor removes the temporary file.
class OutputFile {
public:
    // Opens name; throws OutputError. watch, when given, must outlive this object.
    explicit OutputFile(const std::string &name, TemporaryWatch *watch = nullptr);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // The descriptor to write to; this object closes it.
    int fd() const { return fd_; }
    // The target is the file this process's standard output goes to.
    bool is_standard_output() const { return standard_output_; }
    // The picture goes into an existing regular file itself, so a failed
    // write leaves that file incomplete.
    bool writes_in_place() const { return in_place_file_; }

    // Empties a regular file written in place; call it just before writing.
    void start();
    // Puts the written file in place.
    void commit();
    // The message for a write that failed for reason.
    std::string write_failure(const std::string &reason) const;

private:
    enum class Commit { none, replace, create };

    void resolve();
    bool look();
    bool open_found(const struct stat &entry);
    void open_descriptor(int number);
    bool open_in_place(const struct stat &entry, bool follow);
    void create_temporary(const struct stat *replaced);
    void remove_temporary();
    [[noreturn]] void fail(int error) const;
    std::string replaced(const char *when) const;

    std::string name_;
    int folder_ = -1;        // the folder the target's entry is in, once resolved
    std::string base_;       // the entry's name in folder_
    std::string temporary_;  // the temporary file's name in folder_ while it exists
    TemporaryWatch *watch_;
    int fd_ = -1;
    Commit commit_ = Commit::none;
    dev_t replaced_device_ = 0;  // the file commit() replaces
    ino_t replaced_inode_ = 0;
    bool truncate_ = false;       // an existing regular file written in place from its start
    bool in_place_file_ = false;  // a regular file written in place, truncated or not
    bool standard_output_ = false;
};

}  // namespace vornix::common

#endif
