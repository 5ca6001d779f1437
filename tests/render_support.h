// Test support for drawing through the loaded plug-in: a plain reference of the
// field arithmetic, and a fixture that loads the plug-in into a stand-in host.
#ifndef VORNIX_TESTS_RENDER_SUPPORT_H
#define VORNIX_TESTS_RENDER_SUPPORT_H

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "host/arrays.h"
#include "host/host.h"

namespace render_test {

constexpr zeb_u32 kWhite = 0xFFFFFFFFu;
constexpr zeb_u32 kBlack = 0xFF000000u;
constexpr zeb_u32 kUnwritten = 0x5EED5EEDu;  // what destinations hold before a call

struct Constants {
    float a;
    float b;
};
inline const Constants kWholeConstants{std::bit_cast<float>(0x40BEDB8Bu), std::bit_cast<float>(0x40B367F8u)};
inline const Constants kBandConstants{std::bit_cast<float>(0x411D40B6u), std::bit_cast<float>(0x413DC06Fu)};

// The field sum at (x, y): every pair in order, every operation rounded to float.
inline float field_sum(const Constants &k, const std::vector<float> &points, float x, float y) {
    float s = 0.0f;
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        float dx = x - points[i];
        float dy = y - points[i + 1];
        float d = dy * dy + dx * dx;
        float t = d * d;
        float u = k.a - d * k.b;
        s = s + u * t;
    }
    return s;
}

// Band 0..31 of a field sum.
inline int band_of(float s) {
    float v = s * 155.0f;
    std::int64_t n = INT64_MIN;
    if (v >= -0x1p63f && v < 0x1p63f) n = static_cast<std::int64_t>(v);
    return static_cast<int>(static_cast<std::uint64_t>(n) & 31u);
}

inline zeb_u32 pixel_of(float s) { return band_of(s) < 15 ? kWhite : kBlack; }

// Draws rows [first, first + count) of a width x height image into image
// (width * height pixels) as the band function or (first 0, count height, whole
// constants) the whole-image function does.
inline void reference_rows(const Constants &k, const std::vector<float> &points, zeb_u32 width, zeb_u32 height,
                           zeb_u32 first, zeb_u32 count, std::vector<zeb_u32> &image) {
    if (width == 0 || height == 0 || points.size() < 2) return;
    float xs = 1.0f / static_cast<float>(width);
    float ys = 1.0f / static_cast<float>(height);
    float y = static_cast<float>(first) * ys;
    std::size_t at = std::size_t{first} * width;
    for (zeb_u32 row = 0; row < count; ++row) {
        float x = 0.0f;
        for (zeb_u32 column = 0; column < width; ++column) {
            image[at++] = pixel_of(field_sum(k, points, x, y));
            x = x + xs;
        }
        y = y + ys;
    }
}

inline std::vector<zeb_u32> reference_whole(const std::vector<float> &points, zeb_u32 width, zeb_u32 height) {
    std::vector<zeb_u32> image(std::size_t{width} * height, kUnwritten);
    reference_rows(kWholeConstants, points, width, height, 0, height, image);
    return image;
}

inline _zebargcell object_cell(ZEB_Object *object) {
    _zebargcell cell;
    cell.raw = 0;
    cell.o = object;
    return cell;
}

// An integer cell whose high half holds noise, which nobody may read.
inline _zebargcell integer_cell(zeb_s32 value) {
    _zebargcell cell;
    cell.raw = 0xA5A5A5A500000000ull | static_cast<zeb_u32>(value);
    return cell;
}

// Loads the plug-in into a fresh stand-in host and calls its functions by name.
class PluginTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(plugin.loaded()) << plugin.error();
        ASSERT_TRUE(plugin.init(host));
    }

    void render(ZEB_Object *destination, ZEB_Object *points) {
        ASSERT_TRUE(host.call("vornix_render", {object_cell(destination), object_cell(points)}));
    }

    void render_rows(ZEB_Object *destination, ZEB_Object *points, zeb_s32 first, zeb_s32 count) {
        ASSERT_TRUE(host.call("vornix_render_threaded", {object_cell(destination), object_cell(points),
                                                         integer_cell(first), integer_cell(count)}));
    }

    vornix_host::Owned<vornix_host::PixelArray> image(zeb_u32 width, zeb_u32 height) {
        auto array = vornix_host::new_pixel_array(host, width, height, kUnwritten);
        EXPECT_TRUE(array);
        return array;
    }

    vornix_host::Owned<vornix_host::FloatArray> floats(const std::vector<float> &values) {
        auto array = vornix_host::new_float_array(host, values);
        EXPECT_TRUE(array);
        return array;
    }

    vornix_host::StandInHost host;
    vornix_host::Plugin plugin{VORNIX_PLUGIN_PATH};
};

}  // namespace render_test

#endif
