// Writes a picture as the tool's PNG file, with the tool's writer.
#ifndef VORNIX_COMMON_PICTURE_FILE_H
#define VORNIX_COMMON_PICTURE_FILE_H

#include <string>

#include "png_writer.h"
#include "task_runner.h"

namespace vornix::common {

// Opens path as the tool opens its -o target (OutputFile says
// which targets are replaced whole, which written in place, which refused), and
// writes the picture at zlib level `level` with the tool's parallel writer, its
// pieces compressed on runner before the target is touched. Throws
// std::invalid_argument when a pixel is neither white nor black,
// std::runtime_error with the reason when the file cannot be written. Needs no
// GIL.
void write_picture(const std::string &path, const Bitmap &bitmap, int level, TaskRunner &runner);

// The same picture's PNG file, held in memory: the bytes write_picture writes. Throws
// std::invalid_argument for a pixel neither white nor black. Needs no GIL.
std::string picture_bytes(const Bitmap &bitmap, int level, TaskRunner &runner);

}  // namespace vornix::common

#endif
