// The render request that the tool, the Python module, the chunks and the validator share:
// its rules in both spellings, the threads that draw, the strips and the drawn check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "common/band_pool.h"
#include "common/png_writer.h"
#include "common/render_request.h"

namespace {

using vornix::common::Kernel;
using vornix::common::kKeywordSpelling;
using vornix::common::kOptionSpelling;
using vornix::common::RenderRequest;

TEST(RenderRequest, KernelNames) {
    struct Case {
        const char *name;
        bool accepted;
        Kernel kernel;
    };
    // Names match exactly: "Band" fails on its case and "band " on its trailing blank, so input is
    // neither folded nor trimmed. The kernel in a refused row is only a filler, since the check
    // below then expects the starting value.
    for (const Case &c : std::vector<Case>{{"whole", true, Kernel::whole},
                                           {"band", true, Kernel::band},
                                           {"Band", false, Kernel::whole},
                                           {"band ", false, Kernel::whole},
                                           {"", false, Kernel::whole}}) {
        SCOPED_TRACE(c.name);
        RenderRequest request;
        request.kernel = Kernel::band;  // a refused name leaves the kernel as it was
        // choose_kernel reports through its return value: an empty string means the name was
        // accepted and stored in the request, other text is the message for the user.
        const std::string refused = choose_kernel(request, c.name, kOptionSpelling);
        EXPECT_EQ(refused.empty(), c.accepted) << refused;
        EXPECT_EQ(request.kernel, c.accepted ? c.kernel : Kernel::band);
    }
    RenderRequest request;
    // The spelling changes only the wording. The option form writes --kernel and bare values, the
    // keyword form writes kernel and quoted values, and both quote the refused name.
    EXPECT_EQ(choose_kernel(request, "x", kOptionSpelling), "--kernel must be whole or band, not \"x\"");
    EXPECT_EQ(choose_kernel(request, "x", kKeywordSpelling), "kernel must be \"whole\" or \"band\", not \"x\"");
}

// An empty answer means no objection. Only the whole kernel combined with a true second argument
// is refused; whole with false passes, so a request that leaves threads alone is not rejected.
TEST(RenderRequest, ThreadsNeedTheBandKernel) {
    EXPECT_EQ(threads_refusal(Kernel::band, true, kOptionSpelling), "");
    EXPECT_EQ(threads_refusal(Kernel::whole, false, kOptionSpelling), "");
    EXPECT_EQ(threads_refusal(Kernel::whole, true, kOptionSpelling),
              "--threads needs --kernel band; add --kernel band to draw in strips of 16 rows on T threads (a "
              "different picture from whole's)");
    EXPECT_EQ(threads_refusal(Kernel::whole, true, kKeywordSpelling),
              "threads needs kernel=\"band\"; add kernel=\"band\" to draw in strips of 16 rows on that many threads (a "
              "different picture from whole's)");
}

TEST(RenderRequest, DrawingThreadsAndFunction) {
    struct Case {
        Kernel kernel;
        zeb_u32 threads, height, drawing;
        const char *function;
    };
    // The thread count is capped by the number of strips. With 17 rows there is a strip of 16 and
    // one of 1, so 8 threads become 2; 16 rows are a single strip, so a count of 0 gives 1 there.
    // The whole kernel draws on 1 thread.
    for (const Case &c : std::vector<Case>{{Kernel::whole, 0, 512, 1, "vornix_render"},
                                           {Kernel::band, 3, 512, 3, "vornix_render_threaded"},
                                           {Kernel::band, 8, 17, 2, "vornix_render_threaded"},  // two strips
                                           {Kernel::band, 0, 16, 1, "vornix_render_threaded"}}) {
        RenderRequest request;
        request.kernel = c.kernel;
        request.threads = c.threads;
        request.height = c.height;
        EXPECT_EQ(request.drawing_threads(), c.drawing) << c.threads << " threads, " << c.height << " rows";
        EXPECT_STREQ(request.function(), c.function);
    }
    const RenderRequest defaults;
    EXPECT_EQ(defaults.width, 512u);
    EXPECT_EQ(defaults.height, 512u);
    EXPECT_EQ(defaults.kernel, Kernel::whole);
}

TEST(RenderRequest, StripsOfRows) {
    // Rows [16, 53): two whole strips and a short last one.
    EXPECT_EQ(vornix::common::strip_count(53 - 16), 3u);
    // Strip i begins at 16 + 16 * i, counted in rows of the picture and not from the start of the
    // range. The last one is cut at the end row: 53 - 48 leaves 5 rows.
    const zeb_u32 expected[][2] = {{16, 16}, {32, 16}, {48, 5}};
    for (zeb_u32 i = 0; i < 3; ++i) {
        const auto strip = vornix::common::strip_of(16, 53, i);
        EXPECT_EQ(strip.first, expected[i][0]);
        EXPECT_EQ(strip.rows, expected[i][1]);
    }
}

// A picture 5 wide and 37 high (strips of 16, 16 and 5 rows), drawn but for the pixels given.
struct Undrawn {
    // Also the source of the test's name, so two cases must still differ once their punctuation
    // and blanks have become underscores.
    const char *what;
    std::vector<std::pair<zeb_u32, zeb_u32>> pixels;  // (column, row) of each undrawn one
    zeb_u32 value;                                    // what they hold
    bool nothing_drawn;                               // every pixel holds value
    bool found;
    zeb_u32 column, row;  // of the first, when found
};

class UndrawnPictures : public ::testing::TestWithParam<Undrawn> {};

// Runs one picture through three orders of work and expects the same pixel from each, so the
// answer must not depend on which strip is finished first.
TEST_P(UndrawnPictures, FindTheFirstUndrawnPixelOnAnyThreads) {
    constexpr zeb_u32 kWidth = 5, kHeight = 37;
    const Undrawn &c = GetParam();
    std::vector<zeb_u32> pixels(std::size_t{kWidth} * kHeight);
    // Mixes both colours so that white and black alike have to count as drawn.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 3 == 0 ? ZEB_PIXEL_WHITE : ZEB_PIXEL_BLACK;
    if (c.nothing_drawn) std::fill(pixels.begin(), pixels.end(), c.value);
    for (const auto &[x, y] : c.pixels) pixels[std::size_t{y} * kWidth + x] = c.value;

    // A failed ASSERT returns from this lambda only, so the other ways of looking are still tried.
    auto expect = [&](const std::optional<vornix::common::UndrawnPixel> &got, const char *how) {
        SCOPED_TRACE(how);
        ASSERT_EQ(got.has_value(), c.found);
        if (!got) return;
        EXPECT_EQ(got->column, c.column);
        EXPECT_EQ(got->row, c.row);
        EXPECT_EQ(got->value, c.value);
    };
    vornix::common::SerialRunner here;
    expect(vornix::common::first_undrawn(pixels.data(), kWidth, kHeight, here), "in turn");
    vornix::common::BandPool pool(4);
    expect(vornix::common::first_undrawn(pixels.data(), kWidth, kHeight, pool), "on 4 threads");
    // Strips looked at last first, as workers may finish them.
    vornix::common::DrawnCheck reversed(pixels.data(), kWidth, kHeight);
    // The decrement sits in the condition because i is unsigned: the body sees 2, 1, 0 and the
    // loop ends before a wrapped value is used.
    for (zeb_u32 i = vornix::common::strip_count(kHeight); i-- > 0;) {
        const auto strip = vornix::common::strip_of(0, kHeight, i);
        // A later look may have to replace an earlier find. With pixels undrawn at (3, 33) and (2,
        // 5), the strip at row 32 reports first, yet (2, 5) must win.
        reversed.look(strip.first, strip.rows);
    }
    expect(reversed.first(), "last strip first");
}

// First means lowest row, then lowest column: of (3, 33), (2, 5) and (4, 5) it is (2, 5). The
// value 0xFFFFFFFE differs from white in its lowest bit alone, so the comparison has to cover the
// full pixel.
INSTANTIATE_TEST_SUITE_P(
    Pictures, UndrawnPictures,
    ::testing::Values(Undrawn{"drawn", {}, 0, false, false, 0, 0},
                      Undrawn{"refused: nothing drawn", {}, vornix::common::kUndrawn, true, true, 0, 0},
                      Undrawn{"the last pixel of the short strip", {{4, 36}}, 0, false, true, 4, 36},
                      Undrawn{"in the last and the first strip", {{3, 33}, {2, 5}, {4, 5}}, 0, false, true, 2, 5},
                      Undrawn{"the first pixel drawn, the next row not", {{0, 1}, {1, 1}}, 0, false, true, 0, 1},
                      Undrawn{"a value next to white", {{1, 20}}, 0xFFFFFFFEu, false, true, 1, 20}),
    [](const auto &info) {
        std::string name = info.param.what;
        // GoogleTest accepts only letters, digits and underscores in these names, so "refused:
        // nothing drawn" becomes "refused__nothing_drawn". The cast matters because isalnum is
        // undefined for negative char values.
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

TEST(DrawnCheck, LooksOnlyAtTheRowsAsked) {
    std::vector<zeb_u32> pixels(3 * 4, ZEB_PIXEL_WHITE);
    pixels[2 * 3 + 1] = vornix::common::kUndrawn;  // row 2
    // This overload takes a first row and an end row that is not included. Rows [0, 2) and [3, 4)
    // lie on either side of the undrawn pixel in row 2, and [2, 3) holds just that row.
    EXPECT_FALSE(vornix::common::first_undrawn(pixels.data(), 3, 0, 2));
    EXPECT_FALSE(vornix::common::first_undrawn(pixels.data(), 3, 3, 4));
    EXPECT_TRUE(vornix::common::first_undrawn(pixels.data(), 3, 2, 3));
}

// Rows wider than the blocks that are looked at together: an undrawn pixel at either end of a
// block, in the part of a row after the last whole block, and in an earlier row than another.
TEST(DrawnCheck, FindsThePixelInWideRows) {
    constexpr zeb_u32 kWidth = 150, kHeight = 3;  // two blocks of 64 and 22 pixels more
    struct Case {
        std::vector<std::pair<zeb_u32, zeb_u32>> undrawn;  // (column, row)
        zeb_u32 column, row;                               // the first of them
    };
    // Columns 63 and 64 meet at a block border, 127 ends the second block and 149 ends the row.
    // The last two cases list their pixels out of order: row 1 beats row 2 despite the higher
    // column there, and column 100 in a block beats 130 in the remainder.
    const Case cases[] = {
        {{{63, 2}}, 63, 2},   {{{64, 1}}, 64, 1},         {{{127, 0}}, 127, 0},
        {{{149, 1}}, 149, 1}, {{{140, 2}, {0, 1}}, 0, 1}, {{{130, 0}, {5, 1}, {100, 0}}, 100, 0},
    };
    for (const Case &c : cases) {
        std::vector<zeb_u32> pixels(std::size_t{kWidth} * kHeight, ZEB_PIXEL_BLACK);
        for (const auto &[x, y] : c.undrawn) pixels[std::size_t{y} * kWidth + x] = vornix::common::kUndrawn;
        const auto got = vornix::common::first_undrawn(pixels.data(), kWidth, 0, kHeight);
        // Stops the test here, because the lines below dereference the optional.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->column, c.column);
        EXPECT_EQ(got->row, c.row);
    }
    const std::vector<zeb_u32> drawn(std::size_t{kWidth} * kHeight, ZEB_PIXEL_WHITE);
    EXPECT_FALSE(vornix::common::first_undrawn(drawn.data(), kWidth, 0, kHeight));
}

TEST(DrawnCheck, SaysWhichPixelAndWhy) {
    // The fields are column, row and value, in that order, and the value is padded to eight hex
    // digits.
    EXPECT_EQ(vornix::common::undrawn_text({7, 9, 0}),
              "pixel (7, 9) is 0x00000000, neither white (0xFFFFFFFF) nor black (0xFF000000)");
}

}  // namespace
