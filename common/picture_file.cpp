/*
 * Turns a bitmap into a PNG, in a target file or in a string, through the same compression steps.
 * The pieces are compressed on the runner first and joined into a sink afterwards, so the file is
 * opened early but emptied only once they have all succeeded. Failures arrive as a WriteStatus and
 * leave as exceptions, a bad pixel as a different type from the rest.
 */
#include "picture_file.h"

#include <stdexcept>

#include "output_file.h"
#include "png_pieces.h"

namespace vornix::common {

void write_picture(const std::string &path, const Bitmap &bitmap, int level, TaskRunner &runner) {
    OutputFile file(path);
    Settings settings;
    settings.level = level;
    PictureCompression compression(bitmap, settings);
    compression.compress_rest(runner);
    // A bad pixel is known now, before a file written in place is emptied.
    WriteStatus status = compression.compressed();
    if (status.ok()) {
        file.start();
        DescriptorSink sink{file.fd()};
        status = compression.write(DescriptorSink::write, &sink);
    }
    // Both throws come before commit(), so a temporary file is removed by file's destructor and
    // the old target stays.
    if (status.failure == Failure::bad_pixel) throw std::invalid_argument(status.message);
    if (!status.ok()) throw std::runtime_error(file.write_failure(status.message));
    file.commit();
}

std::string picture_bytes(const Bitmap &bitmap, int level, TaskRunner &runner) {
    Settings settings;
    settings.level = level;
    PictureCompression compression(bitmap, settings);
    compression.compress_rest(runner);
    std::string bytes;
    const WriteStatus status = compression.write(
        [](void *context, const unsigned char *data, std::size_t size) {
            static_cast<std::string *>(context)->append(reinterpret_cast<const char *>(data), size);
            return 0;
        },
        &bytes);
    if (status.failure == Failure::bad_pixel) throw std::invalid_argument(status.message);
    if (!status.ok()) throw std::runtime_error("cannot encode the picture: " + status.message);
    return bytes;
}

}  // namespace vornix::common
