/*
 * Encodes a bitmap as PNG, into a file or into a string of bytes. Both paths finish the
 * compression on the caller's runner, then let the compression push its output through a sink
 * callback. A bad pixel surfaces as std::invalid_argument, other reported failures as
 * std::runtime_error.
 */
#include "picture_file.h"

#include <stdexcept>

#include "common/output_file.h"
#include "common/png_pieces.h"

namespace vornix::python {

void write_picture(const std::string &path, const vornix::common::Bitmap &bitmap, int level,
                   vornix::common::TaskRunner &runner) {
    vornix::common::OutputFile file(path);
    vornix::common::Settings settings;
    settings.level = level;
    vornix::common::PictureCompression compression(bitmap, settings);
    compression.compress_rest(runner);
    // A bad pixel is known now, before a file written in place is emptied.
    vornix::common::WriteStatus status = compression.compressed();
    if (status.ok()) {
        file.start();
        vornix::common::DescriptorSink sink{file.fd()};
        status = compression.write(vornix::common::DescriptorSink::write, &sink);
    }
    // The status comes from compressed() if that failed, otherwise from the write.
    if (status.failure == vornix::common::Failure::bad_pixel) throw std::invalid_argument(status.message);
    if (!status.ok()) throw std::runtime_error(file.write_failure(status.message));
    // Reached only after a complete write; every failure above throws first.
    file.commit();
}

std::string picture_bytes(const vornix::common::Bitmap &bitmap, int level, vornix::common::TaskRunner &runner) {
    vornix::common::Settings settings;
    settings.level = level;
    vornix::common::PictureCompression compression(bitmap, settings);
    compression.compress_rest(runner);
    std::string bytes;
    // Needs no earlier compressed() check: on failure the partial bytes are simply dropped with
    // the exception.
    const vornix::common::WriteStatus status = compression.write(
        [](void *context, const unsigned char *data, std::size_t size) {
            static_cast<std::string *>(context)->append(reinterpret_cast<const char *>(data), size);
            return 0;
        },
        &bytes);
    if (status.failure == vornix::common::Failure::bad_pixel) throw std::invalid_argument(status.message);
    if (!status.ok()) throw std::runtime_error("cannot encode the picture: " + status.message);
    return bytes;
}

}  // namespace vornix::python
