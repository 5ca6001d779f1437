// The libpng reference writer that the writer in pieces is held to: what decoders read back
// from it, through each kind of sink, and what it reports when a pixel or a sink is wrong.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "reference/libpng_writer.h"
#include "tool_support.h"

using namespace tool_test;

namespace {

using vornix::common::Bitmap;
using vornix::common::Failure;
using vornix::common::WriteStatus;

// A picture with no pattern a row filter or a byte boundary could hide behind.
std::vector<zeb_u32> scattered(zeb_u32 width, zeb_u32 height) {
    std::vector<zeb_u32> pixels(std::size_t{width} * height);
    zeb_u32 state = 0x9E3779B9u;
    for (zeb_u32 &p : pixels) {
        state = state * 1664525u + 1013904223u;
        p = (state >> 28) & 1u ? ZEB_PIXEL_WHITE : ZEB_PIXEL_BLACK;
    }
    return pixels;
}

Picture as_gray(const std::vector<zeb_u32> &pixels, zeb_u32 width, zeb_u32 height) {
    Picture picture{width, height, {}};
    for (zeb_u32 p : pixels) picture.gray.push_back(p == ZEB_PIXEL_WHITE ? 255 : 0);
    return picture;
}

int append(void *context, const unsigned char *bytes, std::size_t size) {
    static_cast<std::string *>(context)->append(reinterpret_cast<const char *>(bytes), size);
    return 0;
}

std::string encoded(const Bitmap &bitmap, const vornix::common::Settings &settings = {}) {
    std::string bytes;
    const WriteStatus status = png_reference::write_png(bitmap, append, &bytes, settings);
    EXPECT_TRUE(status.ok()) << status.message;
    return bytes;
}

TEST(PngWriter, DecodersReadBackExactlyTheWhiteAndBlackPixels) {
    // Widths around the 8 pixels of a byte and the vector steps, and single rows and columns.
    const std::pair<zeb_u32, zeb_u32> sizes[] = {{1, 1}, {7, 3}, {8, 2}, {9, 5}, {16, 4}, {33, 6}, {1, 40}, {300, 1}};
    for (const auto &[width, height] : sizes) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        const auto pixels = scattered(width, height);
        const std::string png = encoded({pixels.data(), width, height});
        ASSERT_GT(png.size(), 26u);
        EXPECT_EQ(png[24], 1) << "bit depth";
        EXPECT_EQ(png[25], 0) << "colour type: grey";
        EXPECT_TRUE(decode_png(png) == as_gray(pixels, width, height));
    }
}

TEST(PngWriter, EverySinkGetsTheSameBytes) {
    const auto pixels = scattered(45, 31);
    const Bitmap bitmap{pixels.data(), 45, 31};
    const std::string expected = encoded(bitmap);

    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(png_reference::write_png(bitmap, file).ok());
    std::rewind(file);
    std::string from_file(expected.size() + 1, '\0');
    from_file.resize(std::fread(from_file.data(), 1, from_file.size(), file));
    std::fclose(file);
    EXPECT_EQ(from_file, expected);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Small enough for the pipe's buffer, so that one thread can write and then read.
    ASSERT_LT(expected.size(), 4096u);
    EXPECT_TRUE(png_reference::write_png_to_fd(bitmap, fds[1]).ok());
    close(fds[1]);
    std::string from_fd;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) from_fd.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    EXPECT_EQ(from_fd, expected);
}

TEST(PngWriter, EveryLevelAndFilterDrawsTheSamePicture) {
    // Diagonal stripes: something for zlib and the row filters to work on.
    std::vector<zeb_u32> pixels;
    for (zeb_u32 y = 0; y < 64; ++y)
        for (zeb_u32 x = 0; x < 64; ++x) pixels.push_back((x / 5 + y / 7) % 2 ? ZEB_PIXEL_WHITE : ZEB_PIXEL_BLACK);
    const Bitmap bitmap{pixels.data(), 64, 64};
    const std::string stored = encoded(bitmap, {0, vornix::common::Strategy::standard, vornix::common::filter_none});
    const std::string best = encoded(bitmap, {9, vornix::common::Strategy::standard, vornix::common::filter_all});
    const std::string rle = encoded(bitmap, {6, vornix::common::Strategy::rle, vornix::common::filter_paeth});
    EXPECT_GT(stored.size(), 64u * 64 / 8);  // level 0 stores the rows as they are
    EXPECT_LT(best.size(), stored.size() / 4);
    for (const std::string *png : {&stored, &best, &rle}) EXPECT_TRUE(decode_png(*png) == as_gray(pixels, 64, 64));
}

TEST(PngWriter, APixelThatIsNeitherColourIsNamed) {
    // One in the vector part of a row, one in its tail, one in the last row.
    const std::pair<zeb_u32, zeb_u32> places[] = {{3, 0}, {17, 1}, {19, 2}};
    for (const auto &[x, y] : places) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        auto pixels = scattered(20, 3);
        pixels[y * 20 + x] = 0x12345678u;
        std::string bytes;
        const WriteStatus status = png_reference::write_png({pixels.data(), 20, 3}, append, &bytes);
        EXPECT_EQ(status.failure, Failure::bad_pixel);
        EXPECT_NE(status.message.find("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is 0x12345678"),
                  std::string::npos)
            << status.message;
    }
}

// Refusals at the last piece (a small picture) and in the middle of the rows.
TEST(PngWriter, ASinkErrorStopsTheWriteWithItsReason) {
    struct Refusal {
        int calls_before = 0;  // pieces taken before the refused one
        int calls = 0;
    };
    auto refuse = [](void *context, const unsigned char *, std::size_t) {
        auto &refusal = *static_cast<Refusal *>(context);
        return refusal.calls++ == refusal.calls_before ? ENOSPC : 0;
    };
    for (const zeb_u32 side : {zeb_u32{64}, zeb_u32{2048}}) {
        SCOPED_TRACE(side);
        const auto pixels = scattered(side, side);
        Refusal refusal{side == 64 ? 0 : 2, 0};
        const WriteStatus status = png_reference::write_png({pixels.data(), side, side}, refuse, &refusal);
        EXPECT_EQ(status.failure, Failure::sink);
        EXPECT_EQ(status.error_number, ENOSPC);
        EXPECT_EQ(status.message, std::strerror(ENOSPC));
        EXPECT_EQ(refusal.calls, refusal.calls_before + 1);  // nothing more after the refusal
    }
}

TEST(PngWriter, APictureWithoutPixelsIsRefused) {
    const zeb_u32 pixel = ZEB_PIXEL_WHITE;
    for (const Bitmap &bitmap : {Bitmap{&pixel, 0, 1}, Bitmap{&pixel, 1, 0}, Bitmap{nullptr, 1, 1}}) {
        std::string bytes;
        EXPECT_EQ(png_reference::write_png(bitmap, append, &bytes).failure, Failure::no_pixels);
        EXPECT_EQ(bytes, "");
    }
}

}  // namespace
