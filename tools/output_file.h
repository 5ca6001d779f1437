// The file a picture is written to, opened as cp and a shell's > open a target.
#ifndef VORNIX_TOOLS_OUTPUT_FILE_H
#define VORNIX_TOOLS_OUTPUT_FILE_H

#include <sys/stat.h>

#include <stdexcept>
#include <string>

namespace vornix_tool {

// A target that cannot be opened, written or put in place; what() is the
// message for the user.
struct OutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Lets a program's signal handler remove the temporary file. Each step that
// creates, renames or removes it runs between hold() and release(), and track()
// is called inside that window with the temporary's name once it exists and
// with nullptr once it is gone.
class TemporaryWatch {
public:
    virtual void hold() = 0;
    virtual void release() = 0;
    virtual void track(const char *temporary) = 0;

protected:
    ~TemporaryWatch() = default;
};

// A regular file or a new name is written under a temporary name in the same
// folder and renamed over it by commit(), keeping the mode (and, where allowed,
// the owner) of the file it replaces; a file the user may not write is refused.
// Symbolic links are followed. Anything else (a FIFO, a device) is written in
// place. Until commit() succeeds, the destructor removes the temporary file.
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

    // Empties a regular file written in place; call it just before writing.
    void start();
    // Puts the written file in place.
    void commit();

private:
    void open_in_place(const struct stat &target);
    void refuse_unwritable();
    void create_temporary(const struct stat *replaced);
    void remove_temporary();
    [[noreturn]] void fail(int error) const;

    std::string name_;
    std::string final_;      // the name the temporary file is renamed to; empty when written in place
    std::string temporary_;  // non-empty while the temporary file exists
    TemporaryWatch *watch_;
    int fd_ = -1;
    bool truncate_ = false;  // a regular file written in place
    bool standard_output_ = false;
};

}  // namespace vornix_tool

#endif
