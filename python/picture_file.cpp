#include "picture_file.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

namespace vornix_python {

void write_picture(const std::string &path, const std::vector<std::uint8_t> &white, std::uint32_t width,
                   std::uint32_t height) {
    std::vector<png_byte> gray(white.size());
    for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = white[i] != 0 ? 255 : 0;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = width;
    png.height = height;
    png.format = PNG_FORMAT_GRAY;
    const bool written = png_image_write_to_file(&png, path.c_str(), 0, gray.data(), 0, nullptr) != 0;
    const std::string reason = written ? "" : png.message;
    png_image_free(&png);
    if (!written) throw std::runtime_error("cannot write " + path + ": " + reason);
}

}  // namespace vornix_python
