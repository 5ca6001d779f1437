/*
 * Sends a PNG to a file or to standard output, in one go through write(), or in pieces through
 * begin(), add() and end(). For a file, start() comes before the first byte and commit() after the
 * last, and a failure throws before commit() is reached. Pieces for a file written in place are
 * held in memory until end(), so that the target is not started on while pieces may still fail.
 * SignalWatch publishes the temporary file's name to a signal handler that removes it.
 */
#include "common/render_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "common/cli.h"
#include "common/ending_signals.h"
#include "common/render_options.h"

namespace vornix::common {

using vornix::common::RuntimeError;
using vornix::common::UsageError;

namespace {

// A temporary file must not outlive the run. Its folder's descriptor and its
// name there are published here, with the signals below blocked, for the
// handler to remove it; the handler then dies of the same signal with the
// default action.
volatile int g_temporary_folder = -1;
// Points at the caller's string and does not copy it, so that string must live until track()
// publishes another name or null.
const char *volatile g_temporary = nullptr;

// Keeps to unlinkat and raise, which POSIX allows in a signal handler; anything that allocates or
// locks could hang here. With no name published it only passes the signal on.
extern "C" void remove_temporary_and_die(int signal) {
    if (const char *name = g_temporary) unlinkat(g_temporary_folder, name, 0);
    raise(signal);  // the handler was reset (SA_RESETHAND): delivered on return
}

void install_cleanup_handlers() { vornix::common::handle_ending_signals(remove_temporary_and_die, SA_RESETHAND); }

}  // namespace

// Pairs with release(), which puts back the mask saved here, so signals that were blocked before
// stay blocked. The pairs must not nest: a second hold() would save the blocked mask over the
// first.
void SignalWatch::hold() {
    const sigset_t set = vornix::common::ending_signal_set();
    sigprocmask(SIG_BLOCK, &set, &saved_);
}

void SignalWatch::release() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

// A null name withdraws the file from the handler, which stays installed.
void SignalWatch::track(int folder, const char *temporary) {
    if (!removes_) return;
    if (temporary != nullptr) install_cleanup_handlers();
    g_temporary = temporary;
    g_temporary_folder = folder;
}

Output::Output(const std::string &name, bool removed_on_signal) : shown_(name), watch_(removed_on_signal) {
    if (name == kStandardStream) {
        shown_ = "standard output";
        if (isatty(STDOUT_FILENO) == 1)
            throw UsageError{
                "will not write a PNG to a terminal; redirect standard output (-o - > out.png) or "
                "give -o a file name"};
        // file_ stays empty for standard output, and the other methods take that as the sign to
        // skip start() and commit(). The report moves to standard error so that it does not mix
        // with the PNG.
        fd_ = STDOUT_FILENO;
        report_to_stderr_ = true;
        return;
    }
    try {
        file_.emplace(name, &watch_);
    } catch (const vornix::common::OutputError &e) {
        throw RuntimeError{e.what()};
    }
    fd_ = file_->fd();
    // Asked of the descriptor, since a file name can lead to a terminal too, as /dev/tty does.
    if (isatty(fd_) == 1) throw UsageError{"will not write a PNG to the terminal " + shown_ + "; give -o a file name"};
    report_to_stderr_ = file_->is_standard_output();
}

namespace {

// A picture that failed to compress is refused before the target is touched.
void check_compressed(const vornix::common::PictureCompression &compression) {
    const vornix::common::WriteStatus compressed = compression.compressed();
    if (!compressed.ok()) throw RuntimeError{"cannot encode the picture: " + compressed.message};
}

int count_bytes(void *context, const unsigned char *, std::size_t size) {
    *static_cast<std::uint64_t *>(context) += size;
    return 0;
}

}  // namespace

// Runs the same write() as a real output, but into a sink that only adds up the sizes, so the
// result is the number of bytes a file would get.
std::uint64_t compressed_size(const vornix::common::PictureCompression &compression) {
    check_compressed(compression);
    std::uint64_t bytes = 0;
    const vornix::common::WriteStatus status = compression.write(count_bytes, &bytes);
    if (!status.ok()) throw RuntimeError{"cannot encode the picture: " + status.message};
    return bytes;
}

std::uint64_t Output::write(const vornix::common::PictureCompression &compression) {
    try {
        check_compressed(compression);
        if (file_) file_->start();
        vornix::common::DescriptorSink sink{fd_};
        const vornix::common::WriteStatus status = compression.write(vornix::common::DescriptorSink::write, &sink);
        if (!status.ok())
            throw RuntimeError{file_ ? file_->write_failure(status.message)
                                     : "cannot write the picture to standard output: " + status.message};
        if (file_) file_->commit();
        return sink.bytes;
    } catch (const vornix::common::OutputError &e) {
        throw RuntimeError{e.what()};
    }
}

// The arguments are kept because end() needs them when the start is put off for a file written in
// place.
void Output::begin(zeb_u32 width, zeb_u32 height, const vornix::common::Settings &settings) {
    width_ = width;
    height_ = height;
    settings_ = settings;
    if (file_ && file_->writes_in_place()) return;
    start_writing(width, height, settings);
}

void Output::start_writing(zeb_u32 width, zeb_u32 height, const vornix::common::Settings &settings) {
    try {
        if (file_) file_->start();
    } catch (const vornix::common::OutputError &e) {
        throw RuntimeError{e.what()};
    }
    sink_ = {fd_};
    joiner_.emplace(width, height, vornix::common::DescriptorSink::write, &sink_, settings);
}

// Without a joiner_ the piece is only stored. Running out of memory there is returned as an
// encoder failure, so that refusal() does not blame the target for it.
vornix::common::WriteStatus Output::add(const vornix::common::Piece &piece) {
    if (!joiner_) {
        try {
            held_.push_back(piece);
        } catch (const std::bad_alloc &) {
            return {vornix::common::Failure::encoder, "out of memory", 0};
        }
        return {};
    }
    return joiner_->add(piece);
}

vornix::common::RuntimeError Output::refusal(const vornix::common::WriteStatus &status) const {
    if (status.failure != vornix::common::Failure::sink)
        return RuntimeError{"cannot encode the picture: " + status.message};
    return RuntimeError{file_ ? file_->write_failure(status.message)
                              : "cannot write the picture to standard output: " + status.message};
}

std::uint64_t Output::end() {
    // The writing was put off by begin(): start now and add the held pieces in the order they
    // came.
    if (!joiner_) {
        start_writing(width_, height_, settings_);
        for (const vornix::common::Piece &piece : held_)
            if (const vornix::common::WriteStatus status = joiner_->add(piece); !status.ok()) throw refusal(status);
        held_.clear();
    }
    // finish() has to succeed before commit(), or an incomplete PNG would take the target's place.
    // The byte count is read after both.
    if (const vornix::common::WriteStatus status = joiner_->finish(); !status.ok()) throw refusal(status);
    try {
        if (file_) file_->commit();
    } catch (const vornix::common::OutputError &e) {
        throw RuntimeError{e.what()};
    }
    return sink_.bytes;
}

}  // namespace vornix::common
