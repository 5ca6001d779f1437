// Where vornix-render's picture goes: a file put in place whole (and removed
// again if a signal ends the run), or standard output.
#ifndef VORNIX_COMMON_RENDER_OUTPUT_H
#define VORNIX_COMMON_RENDER_OUTPUT_H

#include <cstdint>
#include <optional>
#include <signal.h>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/output_file.h"
#include "common/png_pieces.h"
#include "contract/types.h"

namespace vornix::common {

// Publishes the temporary file to the signal handler that removes it, with the
// signals blocked while the file is created, renamed or removed.
class SignalWatch final : public vornix::common::TemporaryWatch {
public:
    // removes: the handler of an ending signal removes the temporary file and ends the
    // process; else the program's own handler only notes the signal, and the program removes
    // the file as it stops (vornix-render-mpi, whose ranks stop together).
    explicit SignalWatch(bool removes = true) : removes_(removes) {}
    void hold() override;
    void release() override;
    void track(int folder, const char *temporary) override;

private:
    bool removes_;
    sigset_t saved_;
};

// The output of one run: opened before the drawing (so that a refused target
// costs no render), written once, then committed. A target that is refused
// throws vornix::common::UsageError (a terminal) or vornix::common::RuntimeError.
class Output {
public:
    // removed_on_signal: as SignalWatch's removes.
    explicit Output(const std::string &name, bool removed_on_signal = true);

    // The name in the report and in messages.
    const std::string &shown() const { return shown_; }
    // The PNG goes to the stream the report would use, so the report moves.
    bool report_to_stderr() const { return report_to_stderr_; }

    // Writes the compressed picture and puts it in place. Returns its size in
    // bytes. Throws vornix::common::RuntimeError when the picture cannot be
    // written, and before the target is touched when it could not be compressed.
    std::uint64_t write(const vornix::common::PictureCompression &compression);

    // The picture written as its pieces come: begin, add each piece in stream order, then end,
    // which puts the file in place and returns its size in bytes. A regular file written in
    // place is written only at end, its pieces held until then, so that a run that fails
    // keeps its old contents. add does not throw (it is a stream's sink): it returns a failed
    // write's status, which refusal() turns into the error to throw. begin and end throw
    // vornix::common::RuntimeError.
    void begin(zeb_u32 width, zeb_u32 height, const vornix::common::Settings &settings);
    vornix::common::WriteStatus add(const vornix::common::Piece &piece);
    std::uint64_t end();
    vornix::common::RuntimeError refusal(const vornix::common::WriteStatus &status) const;

private:
    void start_writing(zeb_u32 width, zeb_u32 height, const vornix::common::Settings &settings);

    std::optional<vornix::common::PieceJoiner> joiner_;  // of begin, once writing
    vornix::common::DescriptorSink sink_;
    std::vector<vornix::common::Piece> held_;  // for a file written in place, until end
    zeb_u32 width_ = 0, height_ = 0;
    vornix::common::Settings settings_;
    std::string shown_;
    SignalWatch watch_;                               // declared before file_: it outlives it
    std::optional<vornix::common::OutputFile> file_;  // empty for -o -, whose descriptor is not this object's
    int fd_ = -1;
    bool report_to_stderr_ = false;
};

// The size in bytes of the PNG of a compressed picture, which is written nowhere. Throws
// as Output::write does.
std::uint64_t compressed_size(const vornix::common::PictureCompression &compression);

}  // namespace vornix::common

#endif
