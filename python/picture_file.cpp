#include "picture_file.h"

#include <stdexcept>

#include "common/output_file.h"

namespace vornix::python {

void write_picture(const std::string &path, const vornix::common::Bitmap &bitmap) {
    vornix::common::OutputFile file(path);
    file.start();
    const vornix::common::WriteStatus status = vornix::common::write_png_to_fd(bitmap, file.fd());
    if (status.failure == vornix::common::Failure::bad_pixel) throw std::invalid_argument(status.message);
    if (!status.ok()) throw std::runtime_error(file.write_failure(status.message));
    file.commit();
}

}  // namespace vornix::python
