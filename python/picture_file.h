// Writes a picture as the tool's PNG file, with the tool's writer.
#ifndef VORNIX_PYTHON_PICTURE_FILE_H
#define VORNIX_PYTHON_PICTURE_FILE_H

#include <string>

#include "common/png_writer.h"

namespace vornix::python {

// Opens path as the tool opens its -o target (vornix::common::OutputFile says
// which targets are replaced whole, which written in place, which refused). Throws
// std::invalid_argument when a pixel is neither white nor black,
// std::runtime_error with the reason when the file cannot be written. Needs no
// GIL.
void write_picture(const std::string &path, const vornix::common::Bitmap &bitmap);

}  // namespace vornix::python

#endif
