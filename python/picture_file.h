// Writes a picture of white and black pixels as the tool's PNG.
#ifndef VORNIX_PYTHON_PICTURE_FILE_H
#define VORNIX_PYTHON_PICTURE_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace vornix_python {

// white: width * height bytes row after row, non-zero for a white pixel. Throws
// std::runtime_error with the reason when the file cannot be written.
void write_picture(const std::string &path, const std::vector<std::uint8_t> &white, std::uint32_t width,
                   std::uint32_t height);

}  // namespace vornix_python

#endif
