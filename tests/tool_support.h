// Test support for the command-line tool: its pictures as grey pixels, files read whole, and
// what the plug-in itself draws for the same points, to compare the tool's output with.
#ifndef VORNIX_TESTS_TOOL_SUPPORT_H
#define VORNIX_TESTS_TOOL_SUPPORT_H

#include <png.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render_support.h"
#include "test_text.h"

namespace tool_test {

namespace fs = std::filesystem;

struct Picture {
    zeb_u32 width = 0;
    zeb_u32 height = 0;
    std::vector<zeb_u8> gray;  // 255 white, 0 black
    bool operator==(const Picture &) const = default;
};

using test_text::slurp;

// Decodes a PNG held in memory; an empty picture (with a failure) when it is not one.
inline Picture decode_png(const std::string &bytes) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    Picture picture;
    if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) {
        ADD_FAILURE() << "not a PNG: " << png.message;
        return picture;
    }
    png.format = PNG_FORMAT_GRAY;
    picture.width = png.width;
    picture.height = png.height;
    picture.gray.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, picture.gray.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << "cannot decode: " << png.message;
        picture = Picture{};
    }
    return picture;
}

inline Picture read_png(const fs::path &path) {
    SCOPED_TRACE(path.string());
    return decode_png(slurp(path));
}

inline bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

inline std::vector<std::string> file_names(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A fixture with the plug-in loaded, drawing pictures to compare the tool's with.
class ToolPictures : public render_test::PluginTest {
public:
    // What the plug-in draws for these points: the whole image, or strips of band_rows rows.
    Picture drawn(const std::vector<float> &values, zeb_u32 width, zeb_u32 height, zeb_u32 band_rows = 0) {
        auto destination = image(width, height);
        auto points = floats(values);
        if (band_rows == 0) {
            render(destination.get(), points.get());
        } else {
            for (zeb_u32 first = 0; first < height; first += band_rows)
                render_rows(destination.get(), points.get(), static_cast<zeb_s32>(first),
                            static_cast<zeb_s32>(std::min(band_rows, height - first)));
        }
        Picture picture{width, height, {}};
        for (zeb_u32 p : destination->contents()) {
            EXPECT_TRUE(p == ZEB_PIXEL_WHITE || p == ZEB_PIXEL_BLACK);
            picture.gray.push_back(p == ZEB_PIXEL_WHITE ? 255 : 0);
        }
        return picture;
    }
};

}  // namespace tool_test

#endif
