// Every field kernel variant against the scalar reference, pixel for pixel, and the kernel table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "render/kernel.h"
#include "render/testing.h"
#include "validate/worked_examples.h"

namespace vornix::render {
// Test names and messages show a variant by its name.
void PrintTo(const FieldKernelVariant &v, std::ostream *os) { *os << v.name; }
}  // namespace vornix::render

namespace {

using vornix::render::FieldJob;
using vornix::render::FieldKernelVariant;

struct Constants {
    const char *name;
    zeb_f32 a;
    zeb_f32 b;
    bool band;  // starts at first_row * ys, as the band renderer does
};
const Constants kWhole{"whole", vornix::render::kWholeConstants.a, vornix::render::kWholeConstants.b, false};
const Constants kBand{"band", vornix::render::kBandConstants.a, vornix::render::kBandConstants.b, true};

constexpr zeb_u32 kSentinel = 0x5A5A5A5Au;  // neither pixel value
constexpr zeb_u32 kGuard = 64;              // sentinel pixels before and after the image

// One drawing: an image of width x height, of which the job draws rows [first_row, first_row + rows).
struct Case {
    const Constants *k;
    zeb_u32 width;
    zeb_u32 height;
    zeb_u32 first_row;
    zeb_u32 rows;
    std::vector<zeb_f32> points;
    std::string what;
};

// The job of a case, placed as the renderers place theirs; nothing divides by a zero size.
FieldJob job_of(const Case &c, zeb_u32 *image) {
    FieldJob job{};
    job.a = c.k->a;
    job.b = c.k->b;
    job.points = c.points.data();
    job.pairs = c.points.size() / 2;
    job.width = c.width;
    job.rows = c.rows;
    job.out = image;
    vornix::render::field_job_place(job, c.height == 0 ? 1 : c.height, c.first_row);
    if (c.width == 0) job.xs = std::numeric_limits<zeb_f32>::quiet_NaN();
    return job;
}

// The whole image between guards, sentinel wherever the kernel did not write.
std::vector<zeb_u32> draw(vornix::render::VariantFunction kernel, const Case &c) {
    std::vector<zeb_u32> buffer(kGuard + static_cast<size_t>(c.width) * c.height + kGuard, kSentinel);
    kernel(job_of(c, buffer.data() + kGuard));
    return buffer;
}

// Column and row coordinates exactly as the reference accumulates them.
zeb_f32 column_x(zeb_u32 column, zeb_f32 xs) {
    zeb_f32 x = 0.0f;
    for (zeb_u32 i = 0; i < column; ++i) x = x + xs;
    return x;
}

class Generator {
public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    zeb_u32 below(zeb_u32 n) { return std::uniform_int_distribution<zeb_u32>(0, n - 1)(rng_); }
    zeb_f32 uniform(zeb_f32 lo, zeb_f32 hi) { return std::uniform_real_distribution<zeb_f32>(lo, hi)(rng_); }
    template <class T, size_t N>
    T pick(const T (&values)[N]) {
        return values[below(N)];
    }

    // pairs points in one of several mixes; the case's sizes fix where its pixels lie.
    std::vector<zeb_f32> points(zeb_u32 pairs, const Case &c, std::string &what) {
        static const char *const kMixes[] = {"unit square", "far and on pixels", "special values", "near pixels"};
        const zeb_u32 mix = below(4);
        what += std::string(" mix=") + kMixes[mix];
        const zeb_f32 xs = 1.0f / static_cast<zeb_f32>(c.width == 0 ? 1 : c.width);
        const zeb_f32 ys = 1.0f / static_cast<zeb_f32>(c.height == 0 ? 1 : c.height);
        std::vector<zeb_f32> p;
        for (zeb_u32 k = 0; k < pairs; ++k) {
            // On a pixel: the exact x and y of some pixel, so d is 0 there.
            const zeb_f32 px = column_x(below(c.width + 1), xs);
            const zeb_f32 py = column_x(c.first_row + below(c.rows + 1), ys);
            zeb_f32 x = uniform(0.0f, 1.0f), y = uniform(0.0f, 1.0f);
            switch (mix) {
            case 1:  // outside the unit square, far enough that sums pass 2^31 / 155, or on a pixel
                if (below(3) == 0) {
                    x = px;
                    y = py;
                } else {
                    x = uniform(-12.0f, 13.0f);
                    y = uniform(-12.0f, 13.0f);
                }
                break;
            case 2:  // now and then a NaN, an infinity, a subnormal or a huge coordinate
                for (zeb_f32 *v : {&x, &y}) {
                    if (below(40) == 0) {
                        static const zeb_f32 kSpecial[] = {std::numeric_limits<zeb_f32>::quiet_NaN(),
                                                           std::numeric_limits<zeb_f32>::infinity(),
                                                           -std::numeric_limits<zeb_f32>::infinity(),
                                                           std::numeric_limits<zeb_f32>::denorm_min(),
                                                           -1.0e-39f,
                                                           1.0e19f,
                                                           -3.0e38f,
                                                           -0.0f};
                        *v = pick(kSpecial);
                    }
                }
                break;
            case 3:  // a hair off a pixel: dx^2 and dy^2 subnormal or zero
                x = px + pick({1.0e-20f, -3.0e-21f, 1.0e-22f, 1.0e-45f, 0.0f});
                y = py + pick({-2.0e-20f, 7.0e-21f, 0.0f, 1.0e-38f});
                break;
            default: break;
            }
            p.push_back(x);
            p.push_back(y);
        }
        return p;
    }

private:
    std::mt19937 rng_;
};

// Sizes where a kernel variant's blocking changes: chunks of pairs, rows of tiles, vectors, tiles.
const zeb_u32 kPairsEdges[] = {0, 1, 2, 63, 64, 65, 127, 128, 129, 300};
const zeb_u32 kRowsEdges[] = {0, 1, 2, 3, 31, 32, 33, 40, 63, 64, 65};

Case make_case(Generator &g, const Constants &k, zeb_u32 width, zeb_u32 rows, zeb_u32 pairs) {
    Case c{&k, width, rows, 0, rows, {}, {}};
    if (k.band) {
        c.first_row = g.below(50);
        c.height = c.first_row + rows + g.below(5);
    }
    c.what = std::string(k.name) + " width=" + std::to_string(width) + " height=" + std::to_string(c.height) +
             " first_row=" + std::to_string(c.first_row) + " rows=" + std::to_string(rows) +
             " pairs=" + std::to_string(pairs);
    c.points = g.points(pairs, c, c.what);
    return c;
}

// Runs the variant and the reference on the case; reports the first pixel that differs.
void expect_same(const FieldKernelVariant &v, const Case &c) {
    const auto want = draw(vornix::render::field_kernel_scalar, c);
    const auto got = draw(v.function, c);
    for (size_t i = 0; i < want.size(); ++i) {
        if (got[i] != want[i]) {
            const long long pixel = static_cast<long long>(i) - kGuard;
            ADD_FAILURE() << v.name << " differs at pixel " << pixel << " (row "
                          << (c.width ? pixel / static_cast<long long>(c.width) : 0) << "): got " << std::hex << got[i]
                          << " want " << want[i] << "; " << c.what;
            return;
        }
    }
    // The reference itself writes exactly its rows.
    const size_t begin = kGuard + static_cast<size_t>(c.first_row) * c.width;
    const size_t end = begin + static_cast<size_t>(c.rows) * c.width;
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(want[i] == kSentinel, i < begin || i >= end) << "pixel " << i << "; " << c.what;
    }
}

std::vector<FieldKernelVariant> fast_variants() {
    std::vector<FieldKernelVariant> out;
    for (const auto &v : vornix::render::field_kernel_variants()) {
        if (v.function != vornix::render::field_kernel_scalar) out.push_back(v);
    }
    return out;
}

class KernelVariant : public testing::TestWithParam<FieldKernelVariant> {
protected:
    void SetUp() override {
        if (!GetParam().supported())
            GTEST_SKIP() << GetParam().name << " needs " << GetParam().feature << ", which this machine lacks";
    }
};

TEST_P(KernelVariant, MatchesReferenceOnNarrowImages) {
    Generator g(1234);
    for (const Constants *k : {&kWhole, &kBand}) {
        for (zeb_u32 width = 1; width <= 70; ++width) {
            for (int n = 0; n < 3; ++n) {
                const zeb_u32 rows = n == 0 ? g.pick(kRowsEdges) : g.below(70);
                const zeb_u32 pairs = n == 1 ? g.pick(kPairsEdges) : g.below(301);
                expect_same(GetParam(), make_case(g, *k, width, rows, pairs));
                if (HasFailure()) return;
            }
        }
    }
}

TEST_P(KernelVariant, MatchesReferenceOnWideImages) {
    Generator g(5678);
    for (const Constants *k : {&kWhole, &kBand}) {
        for (zeb_u32 width = 2040; width <= 2056; ++width) {
            expect_same(GetParam(), make_case(g, *k, width, 1 + g.below(3), g.pick(kPairsEdges) % 130));
            if (HasFailure()) return;
        }
    }
}

TEST_P(KernelVariant, EmptyJobsWriteNothing) {
    Generator g(42);
    for (const Constants *k : {&kWhole, &kBand}) {
        for (const auto &[width, rows] : {std::pair<zeb_u32, zeb_u32>{0, 5}, {7, 0}, {0, 0}, {100, 0}}) {
            expect_same(GetParam(), make_case(g, *k, width, rows, 3));
        }
    }
}

// The vector kernels turn sums into pixels with a 32-bit conversion. Every pixel of a job with
// steps of 0, B = 0 and the one point (1, 0) has d = 1, so its sum is exactly A: each A below
// checks that rule against field_pixel, the defined 64-bit rule, across vector lanes and tails.
TEST_P(KernelVariant, PixelRuleMatchesAtRangeEdges) {
    const zeb_f32 kTargets[] = {0.0f,
                                -0.155f,
                                -1.0f,
                                14.5f,
                                15.0f,
                                -17.0f,
                                31.0f,
                                32.0f,
                                2147483648.0f,
                                -2147483648.0f,
                                4294967296.0f,
                                -4294967296.0f,
                                1.0e12f,
                                9223372036854775808.0f,
                                -9223372036854775808.0f,
                                1.8446744e19f,
                                -1.8446744e19f,
                                std::numeric_limits<zeb_f32>::max()};
    std::vector<zeb_f32> sums;
    for (const zeb_f32 v : kTargets) {
        zeb_f32 s = v / vornix::render::kScale;
        for (int i = 0; i < 4; ++i) s = std::nextafter(s, -std::numeric_limits<zeb_f32>::infinity());
        for (int i = 0; i < 9; ++i, s = std::nextafter(s, std::numeric_limits<zeb_f32>::infinity())) sums.push_back(s);
    }
    for (const zeb_f32 s : {std::numeric_limits<zeb_f32>::infinity(), -std::numeric_limits<zeb_f32>::infinity(),
                            std::numeric_limits<zeb_f32>::quiet_NaN(), -std::numeric_limits<zeb_f32>::quiet_NaN(),
                            std::numeric_limits<zeb_f32>::denorm_min(), std::numeric_limits<zeb_f32>::max()}) {
        sums.push_back(s);
    }
    const zeb_f32 point[] = {1.0f, 0.0f};
    bool saw_black = false, saw_white_beyond_int32 = false;
    for (const zeb_f32 s : sums) {
        const zeb_u32 want = vornix::render::field_pixel(s);
        saw_black |= want == ZEB_PIXEL_BLACK;
        saw_white_beyond_int32 |= want == ZEB_PIXEL_WHITE && std::fabs(s * vornix::render::kScale) >= 2147483648.0f;
        for (const zeb_u32 width : {1u, 3u, 37u}) {
            std::vector<zeb_u32> image(width * 3, kSentinel);
            FieldJob job{s, 0.0f, point, 1, width, 3, 0.0f, 0.0f, 0.0f, image.data()};
            GetParam().function(job);
            for (size_t i = 0; i < image.size(); ++i) {
                ASSERT_EQ(image[i], want) << GetParam().name << " sum " << s << " (scaled "
                                          << s * vornix::render::kScale << ") width " << width << " pixel " << i;
            }
        }
    }
    // The table reaches both colours, and white beyond the 32-bit range.
    EXPECT_TRUE(saw_black);
    EXPECT_TRUE(saw_white_beyond_int32);
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelVariant, testing::ValuesIn(fast_variants()),
                         [](const testing::TestParamInfo<FieldKernelVariant> &info) { return info.param.name; });

// The defined pixel rule on known sums: the worked examples' and the edges of the rule.
TEST(FieldPixel, BandsOfKnownSums) {
    const struct {
        zeb_f32 sum;
        zeb_u32 pixel;
    } kCases[] = {
        {0.0f, ZEB_PIXEL_WHITE},
        {-1.0f / 155.0f, ZEB_PIXEL_BLACK},   // scaled -1: band 31
        {-0.001f, ZEB_PIXEL_WHITE},          // scaled -0.155 truncates to 0
        {-17.0f / 155.0f, ZEB_PIXEL_BLACK},  // scaled -17: band 15
        {std::numeric_limits<zeb_f32>::quiet_NaN(), ZEB_PIXEL_WHITE},
        {std::numeric_limits<zeb_f32>::infinity(), ZEB_PIXEL_WHITE},
    };
    for (const auto &c : kCases) EXPECT_EQ(vornix::render::field_pixel(c.sum), c.pixel) << c.sum;
    // The sums of the worked examples.
    for (const auto &e : vornix::tools::validate::worked_examples())
        for (std::size_t i = 0; i < e.sums.size(); ++i)
            EXPECT_EQ(vornix::render::field_pixel(e.sums[i]), e.pixels[i]) << e.what << " pixel " << i;
}

TEST(KernelTable, ReferenceFirstAndNamesDistinct) {
    const auto variants = vornix::render::field_kernel_variants();
    ASSERT_GE(variants.size(), 3u);
    EXPECT_STREQ(variants[0].name, "scalar");
    EXPECT_EQ(variants[0].function, vornix::render::field_kernel_scalar);
    EXPECT_TRUE(variants[0].supported());
    for (size_t i = 0; i < variants.size(); ++i) {
        for (size_t j = i + 1; j < variants.size(); ++j) EXPECT_STRNE(variants[i].name, variants[j].name);
    }
}

// The table's own feature tests against the compiler's run-time detection, which also
// consults the operating system's register saving.
TEST(KernelTable, SupportMatchesCompilerDetection) {
    for (const auto &v : vornix::render::field_kernel_variants()) {
        if (std::strcmp(v.name, "sse2") == 0) {
            EXPECT_EQ(v.supported(), __builtin_cpu_supports("sse2") != 0);
        } else if (std::strcmp(v.name, "avx2") == 0) {
            EXPECT_EQ(v.supported(), __builtin_cpu_supports("avx2") != 0);
        } else if (std::strcmp(v.name, "avx512") == 0) {
            EXPECT_EQ(v.supported(), __builtin_cpu_supports("avx512f") != 0);
        } else {
            EXPECT_STREQ(v.name, "scalar") << "a variant without a detection check here";
        }
    }
}

TEST(KernelTable, ChoosesMostPreferredAndForcesForTests) {
    const vornix::render::VariantFunction automatic = vornix::render::chosen_variant();
    vornix::render::VariantFunction best = nullptr;
    for (const auto &v : vornix::render::field_kernel_variants()) {
        if (v.supported()) best = v.function;
    }
    EXPECT_EQ(automatic, best);
    for (const auto &v : vornix::render::field_kernel_variants()) {
        EXPECT_EQ(vornix::render::testing::force_variant(v.name), v.supported()) << v.name;
        EXPECT_EQ(vornix::render::chosen_variant(), v.supported() ? v.function : vornix::render::field_kernel_scalar)
            << v.name;
        vornix::render::testing::force_variant("scalar");
    }
    EXPECT_FALSE(vornix::render::testing::force_variant("no such kernel"));
    EXPECT_EQ(vornix::render::chosen_variant(), vornix::render::field_kernel_scalar);
    EXPECT_TRUE(vornix::render::testing::force_variant(nullptr));
    EXPECT_EQ(vornix::render::chosen_variant(), automatic);
}

}  // namespace
