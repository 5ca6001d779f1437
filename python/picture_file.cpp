#include "picture_file.h"

#include <stdexcept>

#include "common/output_file.h"

namespace vornix_python {

void write_picture(const std::string &path, const vornix_png::Bitmap &bitmap) {
    vornix_tool::OutputFile file(path);
    file.start();
    const vornix_png::WriteStatus status = vornix_png::write_png_to_fd(bitmap, file.fd());
    if (status.failure == vornix_png::Failure::bad_pixel) throw std::invalid_argument(status.message);
    if (!status.ok()) throw std::runtime_error(file.write_failure(status.message));
    file.commit();
}

}  // namespace vornix_python
