// Writes a picture as the tool's PNG file, with the tool's writer.
#ifndef VORNIX_PYTHON_PICTURE_FILE_H
#define VORNIX_PYTHON_PICTURE_FILE_H

#include <string>

#include "png_writer.h"

namespace vornix_python {

// A regular file (or a new one) is written under a temporary name beside it and
// renamed over it when complete, so that a failure leaves no partial picture; a
// link is followed to the file it names; anything else (a FIFO, a device) is
// written in place. Throws std::invalid_argument when a pixel is neither white nor
// black, std::runtime_error with the reason when the file cannot be written. Needs
// no GIL.
void write_picture(const std::string &path, const vornix_png::Bitmap &bitmap);

}  // namespace vornix_python

#endif
