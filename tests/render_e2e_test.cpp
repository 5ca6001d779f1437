// Both drawing functions called as a host calls them: the plug-in is loaded with
// dlopen, initialised with ZEB_Init, and reached by name with argument cells.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <thread>

#include "host/diagnose.h"
#include "render_support.h"
#include "validate/worked_examples.h"

using namespace render_test;
using vornix::host::FloatArray;
using vornix::host::kPixelArrayClass;
using vornix::host::Owned;
using vornix::host::PixelArray;
using vornix::host::TestArray;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Adds nothing to PluginTest. It gives the tests here their own suite name and the fixture type
// that the Spoil functions below receive.
class RenderTest : public PluginTest {};

using vornix::tools::validate::WorkedExample;

// ---- The worked examples ----

TEST_F(RenderTest, ReferenceReproducesTheWorkedExamples) {
    // The test's own reference must agree with the defined numbers before it
    // is trusted to judge the plug-in.
    for (const WorkedExample &e : vornix::tools::validate::worked_examples()) {
        SCOPED_TRACE(e.what);
        // The two drawing functions are judged with different constant sets, so a band example
        // checked with kWholeConstants would be held to the wrong numbers.
        const Constants &k = e.band ? kBandConstants : kWholeConstants;
        const float xs = 1.0f / e.width, ys = 1.0f / e.height;
        // The walk covers the full height from row 0 and does not look at e.first or e.count. A
        // band example therefore fits here when its strip is the whole image; a row left out of
        // the strip would have no drawn pixel to compare with.
        float y = 0.0f;
        std::size_t at = 0;
        // y grows by repeated float addition, as x does below. Computing row * ys instead could
        // round differently in the last bits, and the comparisons in this loop are exact.
        for (zeb_u32 row = 0; row < e.height; ++row, y = y + ys) {
            float x = 0.0f;
            for (zeb_u32 column = 0; column < e.width; ++column, x = x + xs, ++at) {
                const float s = field_sum(k, e.points, x, y);
                // Sums and contours are optional in an example, but pixels are not. An example
                // that gives sums must give scaled as well, because both are read at the same
                // row-major index.
                if (!e.sums.empty()) {
                    EXPECT_EQ(s, e.sums[at]);
                    EXPECT_EQ(s * 155.0f, e.scaled[at]);
                }
                if (!e.contours.empty()) {
                    EXPECT_EQ(contour_of(s), e.contours[at]);
                }
                EXPECT_EQ(pixel_of(s), e.pixels[at]);
            }
        }
    }
}

// Compares the whole image, not just the strip, so pixels outside a band example's rows have to
// match e.pixels too.
TEST_F(RenderTest, PluginDrawsTheWorkedExamples) {
    for (const WorkedExample &e : vornix::tools::validate::worked_examples()) {
        SCOPED_TRACE(e.what);
        auto destination = image(e.width, e.height);
        auto points = floats(e.points);
        if (e.band)
            render_rows(destination.get(), points.get(), static_cast<zeb_s32>(e.first), static_cast<zeb_s32>(e.count));
        else
            render(destination.get(), points.get());
        EXPECT_EQ(destination->contents(), e.pixels);
    }
}

// The two kinds of case sit on either side of a rounding rule. Truncation turns -0.155 into 0,
// while rounding down would turn it into -1, the same as the first kind, and the white pixel would
// come out black.
TEST_F(RenderTest, ScaledSumsJustBelowZeroTruncateTowardZero) {
    // Two points seen from pixel (0, 0) of a 1x1 image, chosen so that the scaled
    // sum is exactly -1.0 (contour 31, black) or -0.155 (truncates to 0, white).
    struct Case {
        const char *name;
        bool band;
        std::vector<float> points;
        float scaled;
        zeb_u32 expected;
    };
    // The coordinates are hexadecimal floats, which give exact bits. Moving one by a single last
    // bit could shift the scaled sum off the value named beside it. Each function needs its own
    // points because the constants differ.
    const Case cases[] = {
        {"whole -1.0", false, {0x1.981c04p-5f, 0.0f, 0x1.082ba4p+0f, 0.0f}, -1.0f, ZEB_PIXEL_BLACK},
        {"whole -0.155", false, {0x1.e56fcep-6f, 0.0f, 0x1.08104p+0f, 0.0f}, -0.155f, ZEB_PIXEL_WHITE},
        {"band -1.0", true, {0x1.e690bap-6f, 0.0f, 0x1.d251ccp-1f, 0.0f}, -1.0f, ZEB_PIXEL_BLACK},
        {"band -0.155", true, {0x1.e6d732p-6f, 0.0f, 0x1.d221bcp-1f, 0.0f}, -0.155f, ZEB_PIXEL_WHITE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Constants &k = c.band ? kBandConstants : kWholeConstants;
        // Checks the case itself before the plug-in. If the points no longer gave the stated
        // scaled sum, the pixel below would prove nothing about truncation, so the test stops
        // here. Pixel (0, 0) is evaluated at x = 0, y = 0, hence the two zeros.
        ASSERT_EQ(field_sum(k, c.points, 0.0f, 0.0f) * 155.0f, c.scaled);
        auto destination = image(1, 1);
        auto points = floats(c.points);
        if (c.band)
            render_rows(destination.get(), points.get(), 0, 1);
        else
            render(destination.get(), points.get());
        EXPECT_EQ(destination->contents(), std::vector<zeb_u32>{c.expected});
    }
}

TEST_F(RenderTest, ANaNCoordinateMakesEveryPixelWhite) {
    // The two finite points also appear in both lists below, so the control picture differs from
    // the others by the NaN pair alone.
    const std::vector<float> plain{0.3f, 0.4f, 0.7f, 0.2f};
    // Here the NaN is the x of the middle pair; in the next list it is the y of the last pair.
    // Together they cover both coordinates and two positions in the list.
    const std::vector<float> with_nan_x{0.3f, 0.4f, kNaN, 0.5f, 0.7f, 0.2f};
    const std::vector<float> with_nan_y{0.3f, 0.4f, 0.7f, 0.2f, 0.5f, kNaN};
    for (bool band : {false, true}) {
        SCOPED_TRACE(band ? "band" : "whole");
        auto control = image(16, 16);
        auto control_points = floats(plain);
        band ? render_rows(control.get(), control_points.get(), 0, 16) : render(control.get(), control_points.get());
        // Without the NaN the picture has black pixels, so all-white below is the NaN's doing.
        EXPECT_NE(std::count(control->pixels, control->pixels + 256, ZEB_PIXEL_BLACK), 0);
        // A NaN in one term makes the whole sum NaN, whatever the other points add, so all 16 * 16
        // = 256 pixels are expected to be white.
        for (const auto *values : {&with_nan_x, &with_nan_y}) {
            auto destination = image(16, 16);
            auto points = floats(*values);
            band ? render_rows(destination.get(), points.get(), 0, 16) : render(destination.get(), points.get());
            EXPECT_EQ(destination->contents(), std::vector<zeb_u32>(256, ZEB_PIXEL_WHITE));
        }
    }
}

TEST_F(RenderTest, BandRowsStartAtFirstRowTimesTheRowStep) {
    // Height 3, rows 1 and 2: evaluated at y = 1 * (1/3) = 0.33333334, then that plus 1/3.
    const float ys = 1.0f / 3.0f;
    // Pins the float product that the loop below starts from. The literal 0.33333334f and 1 *
    // (1/3) must be the same float, or the expected rows would be computed at another y.
    ASSERT_EQ(1.0f * ys, 0.33333334f);
    const std::vector<float> values{0.1f, 0.8f, 0.9f, 0.3f, 0.45f, 0.5f};
    auto destination = image(7, 3);
    auto points = floats(values);
    render_rows(destination.get(), points.get(), 1, 2);
    // Row 0 is outside the strip, so entries 0 to 6 keep kUnwritten and the final comparison also
    // shows that the call wrote nothing above its first row. Row 1 starts at entry 1 * 7 = 7.
    std::vector<zeb_u32> expected(21, kUnwritten);
    float y = 0.33333334f;
    for (int row = 1; row < 3; ++row, y = y + ys) {
        float x = 0.0f;
        for (int column = 0; column < 7; ++column, x = x + 1.0f / 7.0f)
            expected[row * 7 + column] = pixel_of(field_sum(kBandConstants, values, x, y));
    }
    EXPECT_EQ(destination->contents(), expected);
}

// ---- Refusals ----

// A valid call that each refusal case spoils in one way. Every destination's
// storage is filled with kUnwritten, so any write shows.
struct Call {
    // Width and height differ, so the limit of 4 quoted in the row messages can't be confused with
    // the width.
    static constexpr zeb_u32 kWidth = 5, kHeight = 4;
    // These two own the ordinary arrays. The raw pointers destination and source further down own
    // nothing and must point at something that lives as long as this object.
    Owned<PixelArray> pixels;
    Owned<FloatArray> points;
    TestArray odd{kPixelArrayClass};  // a destination with set answers
    TestArray odd_source{0};          // points with set answers
    // One 64-bit word per pixel, 20 * 8 = 160 bytes, so the storage is large enough for element
    // sizes of 2, 4 and 8 alike. The parentheses matter: in braces the two values would be taken
    // as a list of two words.
    std::vector<zeb_u64> backing = std::vector<zeb_u64>(kWidth * kHeight, 0x5EED5EED5EED5EEDull);
    std::vector<float> point_values{0.2f, 0.3f, 0.6f, 0.7f};
    // What is actually passed to the plug-in and to the diagnosis. A spoiling step may point these
    // at odd or odd_source inside this same object, so a Call has to be spoiled and used in place;
    // a copy would still point into the original.
    ZEB_Object *destination = nullptr;
    ZEB_Object *source = nullptr;
    // Signed, as the band function's arguments are, so that a case can pass -1. The default strip
    // is the whole image, rows 0 to 3.
    zeb_s32 first = 0;
    zeb_s32 count = kHeight;

    // Looks at both possible destinations, the ordinary image and the backing of odd, so it needs
    // no knowledge of which one the case selected. The one not selected stays as it was filled.
    bool untouched() const {
        for (zeb_u64 word : backing)
            if (word != 0x5EED5EED5EED5EEDull) return false;
        for (zeb_u32 pixel : pixels->contents())
            if (pixel != kUnwritten) return false;
        return true;
    }

    // Makes odd a destination of the call's shape with the given element size.
    void odd_destination(zeb_u32 element_size, bool storage) {
        odd.width = kWidth;
        odd.height = kHeight;
        odd.elements = odd.max_elements = kWidth * kHeight;
        odd.element_size = element_size;
        // With storage false the array reports a null pointer while its shape stays valid, so the
        // storage check is the one that is reached.
        odd.storage = storage ? backing.data() : nullptr;
        destination = &odd;
    }

    // Makes odd_source the points, of class class_id, with count floats and the given storage.
    void odd_points(zeb_u32 class_id, zeb_u32 floats, bool storage) {
        odd_source.class_id = class_id;
        // The array is a single row whose element count is the number of floats. The count must
        // not exceed 4 when storage is given, because point_values holds four.
        odd_source.elements = odd_source.max_elements = odd_source.width = floats;
        odd_source.height = 1;
        odd_source.storage = storage ? point_values.data() : nullptr;
        source = &odd_source;
    }
};

// Every refusal leaves the destination as it was, and the host kit's diagnosis,
// asked with the same arguments, names the check that refuses (and nothing for
// an accepted call). Cases that spoil two things show the order of the checks.
TEST_F(RenderTest, RefusedCallsLeaveTheDestinationUntouchedAndTheDiagnosisNamesTheCheck) {
    using Spoil = std::function<void(RenderTest &, Call &)>;
    struct Case {
        const char *name;
        bool band_only;
        // Takes the fixture as well as the call, since some cases create new points or change the
        // host's class compatibility map.
        Spoil spoil;
        std::string diagnosis;  // "" for an accepted call
    };
    // Changes just the tag. The array stays owned by c.pixels and its contents remain readable, so
    // untouched() can still inspect them after the call.
    const Spoil destroy = [](RenderTest &, Call &c) { c.pixels->validation_tag = ZEB_TAG_DESTROYED; };
    // This local name hides the fixture's own floats function, which is why the fixture's is
    // reached as t.floats here and this->floats in the loop below.
    const auto floats = [](std::vector<float> values) {
        return [values](RenderTest &t, Call &c) {
            c.points = t.floats(values);
            // Must follow the assignment above: source still pointed at the array that c.points
            // held before it was replaced.
            c.source = c.points.get();
        };
    };
    // Applies first, then second, to the same call, so the second step sees and may override what
    // the first one set.
    const auto both = [](Spoil first, Spoil second) {
        return [first, second](RenderTest &t, Call &c) { first(t, c), second(t, c); };
    };
    // These four messages are shared by single-fault cases and by the two-fault cases at the end
    // of the table, which expect the same words when the earlier check wins.
    const std::string not_usable = "points: class 19 is not usable as class 20 (class_compat_map[19][20] is 0)";
    const std::string one_float = "points: fewer than one (x, y) pair (zebArrayGetNumElements is 1)";
    const std::string two_bytes = "destination: elements are not 4 bytes (zebArrayGetElementByteSize is 2)";
    const std::string no_pixels = "destination: no storage (zebArrayGetPointer is null)";
    // Controls expect an empty diagnosis and a changed destination. Without them, a plug-in that
    // refused everything would pass. The control for odd as a destination shows that the array
    // kind alone is not what gets the neighbouring cases refused.
    const Case cases[] = {
        {"valid call (control)", false, [](RenderTest &, Call &) {}, ""},
        {"destination null", false, [](RenderTest &, Call &c) { c.destination = nullptr; },
         "destination: null pointer"},
        {"destination destroyed", false, destroy, "destination: not live (validation tag 0xD34DBEEF, not 0x900DF00D)"},
        {"destination elements 2 bytes", false, [](RenderTest &, Call &c) { c.odd_destination(2, true); }, two_bytes},
        {"destination elements 8 bytes", false, [](RenderTest &, Call &c) { c.odd_destination(8, true); },
         "destination: elements are not 4 bytes (zebArrayGetElementByteSize is 8)"},
        {"destination storage null", false, [](RenderTest &, Call &c) { c.odd_destination(4, false); }, no_pixels},
        {"destination of the set-answer class (control)", false,
         [](RenderTest &, Call &c) { c.odd_destination(4, true); }, ""},
        {"points null", false, [](RenderTest &, Call &c) { c.source = nullptr; }, "points: null pointer"},
        {"points a pixel array", false, [](RenderTest &, Call &c) { c.source = c.pixels.get(); },
         "points: class 25 is not usable as class 20 (class_compat_map[25][20] is 0)"},
        {"points of the integer array class", false,
         [](RenderTest &, Call &c) { c.odd_points(ZEB_CLASS_INT_ARRAY, 4, true); }, not_usable},
        {"points class id 300", false, [](RenderTest &, Call &c) { c.odd_points(300, 4, true); },
         "points: class 300 is not usable as class 20 (class ids of 256 or more are usable as none)"},
        {"points class id 276 (20 + 256)", false, [](RenderTest &, Call &c) { c.odd_points(276, 4, true); },
         "points: class 276 is not usable as class 20 (class ids of 256 or more are usable as none)"},
        {"points with no floats", false, floats({}),
         "points: fewer than one (x, y) pair (zebArrayGetNumElements is 0)"},
        {"points with one float", false, floats({0.5f}), one_float},
        {"points storage null", false, [](RenderTest &, Call &c) { c.odd_points(ZEB_CLASS_FLOAT_ARRAY, 4, false); },
         "points: no storage (zebArrayGetPointer is null)"},
        {"points of a class made usable as 20 (control)", false,
         [](RenderTest &t, Call &c) {
             // This changes the fixture's host and stays in force for the cases after it. Class 26
             // is used by no other case in the table, so the order of the cases does not matter
             // here.
             t.host.set_compatible(26, ZEB_CLASS_FLOAT_ARRAY);
             c.odd_points(26, 4, true);
         },
         ""},
        {"points with three floats (control)", false, floats({0.5f, 0.5f, 0.25f}), ""},
        {"first row -1, count 2", true, [](RenderTest &, Call &c) { c.first = -1, c.count = 2; },
         "rows: first row 4294967295 + row count 2 = 4294967297 exceeds the height 4"},
        {"first row 1, count -1 (sum wraps in 32 bits)", true, [](RenderTest &, Call &c) { c.first = 1, c.count = -1; },
         "rows: first row 1 + row count 4294967295 = 4294967296 exceeds the height 4"},
        {"rows past the last", true, [](RenderTest &, Call &c) { c.first = 2, c.count = 3; },
         "rows: first row 2 + row count 3 = 5 exceeds the height 4"},
        {"rows up to the last (control)", true, [](RenderTest &, Call &c) { c.first = 2, c.count = 2; }, ""},
        // Two faults: the earlier check is the one named.
        {"destination destroyed, points null", false, both(destroy, [](RenderTest &, Call &c) { c.source = nullptr; }),
         "destination: not live (validation tag 0xD34DBEEF, not 0x900DF00D)"},
        {"points null, destination elements 2 bytes", false,
         [](RenderTest &, Call &c) { c.odd_destination(2, true), c.source = nullptr; }, "points: null pointer"},
        {"points of class 19 with no floats", false,
         [](RenderTest &, Call &c) { c.odd_points(ZEB_CLASS_INT_ARRAY, 0, true); }, not_usable},
        {"points with one float, destination elements 2 bytes", false,
         both(floats({0.5f}), [](RenderTest &, Call &c) { c.odd_destination(2, true); }), one_float},
        {"destination elements 2 bytes, storage null", false,
         [](RenderTest &, Call &c) { c.odd_destination(2, false); }, two_bytes},
        {"destination storage null, points storage null", false,
         [](RenderTest &, Call &c) { c.odd_destination(4, false), c.odd_points(ZEB_CLASS_FLOAT_ARRAY, 4, false); },
         no_pixels},
        {"destination elements 2 bytes, rows past the last", true,
         [](RenderTest &, Call &c) { c.odd_destination(2, true), c.first = 2, c.count = 3; }, two_bytes},
    };
    for (const Case &test : cases) {
        for (bool band : {false, true}) {
            // The whole-image function takes no row arguments, so a case that spoils only the rows
            // would be an accepted call there.
            if (test.band_only && !band) continue;
            SCOPED_TRACE(testing::Message() << test.name << (band ? ", band" : ", whole"));
            // A fresh Call for each function, so what one pass spoiled or drew does not carry over
            // into the next.
            Call c;
            c.pixels = image(Call::kWidth, Call::kHeight);
            c.points = this->floats(c.point_values);
            c.destination = c.pixels.get();
            c.source = c.points.get();
            test.spoil(*this, c);
            // Asked before the draw, with the same pointers. The rows are passed as unsigned: -1
            // becomes 4294967295, and the message for -1 and 2 shows the sum 4294967297, which
            // needs more than 32 bits. For 1 and -1 the sum is 4294967296, which would wrap to 0
            // in 32 bits and look acceptable.
            const std::string diagnosis =
                band ? vornix::host::diagnose_render_threaded(
                           host, c.destination, c.source, static_cast<zeb_u32>(c.first), static_cast<zeb_u32>(c.count))
                     : vornix::host::diagnose_render(host, c.destination, c.source);
            if (band)
                render_rows(c.destination, c.source, c.first, c.count);
            else
                render(c.destination, c.source);
            // Checks both directions: a refused call must have changed nothing, and an accepted
            // one must have changed something.
            EXPECT_EQ(c.untouched(), !test.diagnosis.empty());
            EXPECT_EQ(diagnosis, test.diagnosis);
        }
    }
}

TEST_F(RenderTest, RowStripsAtTheEdgesOfTheImage) {
    const std::vector<float> values{0.25f, 0.75f, 0.8f, 0.1f};
    auto points = floats(values);
    struct Case {
        zeb_s32 first, count;
    };
    // Equal to the height with count 0 is accepted and writes nothing; a strip that
    // ends at the height writes the last rows.
    for (Case c : {Case{6, 0}, Case{3, 0}, Case{0, 0}, Case{4, 2}, Case{5, 1}, Case{0, 6}}) {
        SCOPED_TRACE(testing::Message() << "rows " << c.first << " +" << c.count);
        auto destination = image(9, 6);
        render_rows(destination.get(), points.get(), c.first, c.count);
        // 9 * 6 = 54 pixels. For the strip {4, 2} the reference fills entries 36 to 53 and the
        // first four rows stay kUnwritten; for a count of 0 the whole vector stays so.
        std::vector<zeb_u32> expected(54, kUnwritten);
        reference_rows(kBandConstants, values, 9, 6, c.first, c.count, expected);
        EXPECT_EQ(destination->contents(), expected);
    }
}

TEST_F(RenderTest, EmptyImagesAndATrailingOddFloat) {
    auto points = floats({0.25f, 0.75f, 0.8f, 0.1f});
    for (auto [width, height] : {std::pair{0u, 5u}, std::pair{5u, 0u}, std::pair{0u, 0u}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        // Eight words are provided although the images hold no pixels. The storage pointer is then
        // not null, so the call is not refused for that, and a stray write would show.
        std::vector<zeb_u32> backing(8, kUnwritten);
        TestArray destination(kPixelArrayClass);
        destination.width = width;
        destination.height = height;
        destination.storage = backing.data();
        render(&destination, points.get());
        // The strip spans the full height, so for 0x5 it has five rows of no pixels and for 5x0 no
        // rows at all.
        render_rows(&destination, points.get(), 0, static_cast<zeb_s32>(height));
        EXPECT_EQ(backing, std::vector<zeb_u32>(8, kUnwritten));
    }
    // Three floats are one pair; the third is ignored.
    auto one_pair = floats({0.3f, 0.6f});
    auto three = floats({0.3f, 0.6f, 0.9f});
    for (bool band : {false, true}) {
        auto a = image(12, 10), b = image(12, 10);
        band ? render_rows(a.get(), one_pair.get(), 0, 10) : render(a.get(), one_pair.get());
        band ? render_rows(b.get(), three.get(), 0, 10) : render(b.get(), three.get());
        // Equal pictures alone would also result if both calls were refused. Finding none of the
        // 12 * 10 = 120 pixels unwritten shows that the first call really drew, and the comparison
        // below extends this to the second.
        EXPECT_EQ(std::count(a->pixels, a->pixels + 120, kUnwritten), 0);
        EXPECT_EQ(a->contents(), b->contents());
    }
}

// ---- Against the reference ----

// A coordinate: mostly in the unit square, some outside it, and (in some cases)
// a few that are NaN or infinite.
float random_coordinate(std::mt19937 &rng, bool non_finite) {
    std::uniform_int_distribution<int> kind(0, 99);
    int k = kind(rng);
    if (non_finite && k < 2) {
        const float odd[] = {kNaN, kInf, -kInf};
        return odd[std::uniform_int_distribution<int>(0, 2)(rng)];
    }
    if (k < 15) return std::uniform_real_distribution<float>(-3.0f, 4.0f)(rng);
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
}

TEST_F(RenderTest, BothFunctionsMatchThePlainLoopOnRandomInput) {
    // A fixed seed makes the rounds repeat from run to run, so a failing round can be run again.
    // All draws share this generator: adding or removing one changes the input of everything after
    // it.
    std::mt19937 rng(20261222);
    for (int round = 0; round < 160; ++round) {
        const zeb_u32 width = std::uniform_int_distribution<zeb_u32>(0, 64)(rng);
        const zeb_u32 height = std::uniform_int_distribution<zeb_u32>(0, 64)(rng);
        // With 0 pairs the list has 0 or 1 floats, too few for a point, so such a round exercises
        // the refusal instead of drawing.
        const int pairs = std::uniform_int_distribution<int>(0, 200)(rng);
        // The special cases run on cycles of 4, 5 and 7 rounds, which share no factor, so they
        // also meet. Round 35 has non-finite values, a trailing odd float and a lengthened strip
        // at once.
        const bool non_finite = round % 4 == 3;
        std::vector<float> values(2 * pairs + (round % 5 == 0 ? 1 : 0));
        for (float &v : values) v = random_coordinate(rng, non_finite);
        // Mostly strips inside the image, sometimes past its end.
        zeb_u32 first = std::uniform_int_distribution<zeb_u32>(0, height)(rng);
        zeb_u32 count = std::uniform_int_distribution<zeb_u32>(0, height - first)(rng);
        // Adds 1 to 4 rows, which may or may not pass the end. With height 10, first 2 and count
        // 5, adding 3 still fits and adding 4 does not.
        if (round % 7 == 0) count += 1 + std::uniform_int_distribution<zeb_u32>(0, 3)(rng);
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << width << "x" << height << ", " << values.size()
                                        << " floats, rows " << first << " +" << count);

        auto points = floats(values);
        // The destination's storage has a guard after the image that must survive.
        const std::size_t size = std::size_t{width} * height;
        for (bool band : {false, true}) {
            // The 16 extra words are the guard. They also keep the storage pointer from being null
            // when the image is empty.
            std::vector<zeb_u32> backing(size + 16, kUnwritten);
            TestArray destination(kPixelArrayClass);
            destination.width = width;
            destination.height = height;
            // The array reports the image's size without the guard, so a write into the guard is a
            // write past the array.
            destination.elements = destination.max_elements = static_cast<zeb_u32>(size);
            destination.storage = backing.data();
            std::vector<zeb_u32> expected(size + 16, kUnwritten);
            if (band) {
                render_rows(&destination, points.get(), static_cast<zeb_s32>(first), static_cast<zeb_s32>(count));
                // Added in 64 bits so that the sum can't wrap. When the strip runs past the end,
                // expected keeps kUnwritten everywhere: the call must be refused whole, not cut
                // off at the last row.
                if (zeb_u64{first} + count <= height)
                    reference_rows(kBandConstants, values, width, height, first, count, expected);
            } else {
                render(&destination, points.get());
                reference_rows(kWholeConstants, values, width, height, 0, height, expected);
            }
            // Compares image and guard together and stops at the first round that differs.
            ASSERT_EQ(backing, expected) << (band ? "band" : "whole");
        }
    }
}

// ---- Strips drawn on several threads ----

std::vector<float> random_points(unsigned seed, int pairs) {
    std::mt19937 rng(seed);
    std::vector<float> values(2 * pairs);
    for (float &v : values) v = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
    return values;
}

TEST_F(RenderTest, ThreadsDrawingDisjointStripsEqualDrawingThemInTurn) {
    const zeb_u32 width = 160, height = 157;
    const std::vector<float> values = random_points(7, 40);
    auto points = floats(values);
    // One split into strips of uneven heights.
    std::vector<std::pair<zeb_u32, zeb_u32>> strips;
    // The step runs 3, 7, 11, 15, 19, 6 and so on, and min cuts the last strip: it starts at row
    // 151 with a step of 8, but 157 - 151 = 6 rows are left. The strips therefore cover each row
    // once, with no overlap.
    for (zeb_u32 first = 0, step = 3; first < height; first += step, step = step % 17 + 4)
        strips.emplace_back(first, std::min(step, height - first));

    // The turn-by-turn picture uses the same strips as the threads do. A single band over the full
    // height would not do as the measure, because each strip computes its starting y afresh.
    auto in_turn = image(width, height);
    for (auto [first, count] : strips)
        render_rows(in_turn.get(), points.get(), static_cast<zeb_s32>(first), static_cast<zeb_s32>(count));
    std::vector<zeb_u32> expected(std::size_t{width} * height, kUnwritten);
    for (auto [first, count] : strips) reference_rows(kBandConstants, values, width, height, first, count, expected);
    // The picture drawn in turn must match the reference before the threaded ones are measured
    // against it.
    ASSERT_EQ(in_turn->contents(), expected);

    for (int threads : {2, 5, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        auto together = image(width, height);
        // Shared by the workers as the index of the next strip to draw. fetch_add hands each index
        // to one thread, so no two threads write the same rows, whatever order they run in.
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                // A worker stops when the index it gets is past the last strip. The threads share
                // the destination and the points, and differ in the rows they pass.
                for (std::size_t b; (b = next.fetch_add(1)) < strips.size();)
                    host.call("vornix_render_threaded", {object_cell(together.get()), object_cell(points.get()),
                                                         integer_cell(static_cast<zeb_s32>(strips[b].first)),
                                                         integer_cell(static_cast<zeb_s32>(strips[b].second))});
            });
        // Joining comes before reading the picture: it makes the workers' writes visible here, and
        // the lambdas hold references to locals that must outlive them.
        for (auto &w : workers) w.join();
        EXPECT_EQ(together->contents(), in_turn->contents());
    }
}

TEST_F(RenderTest, TwoSplitsOfAHeightThatIsNotAPowerOfTwoDifferInAFewPixels) {
    // A strip starts at first_row * (1/height) while one drawn from row 0 reaches
    // that row by adding 1/height again and again. The two y values differ in the
    // last bits, so the pictures differ where a pixel sits on a contour edge. This is
    // the defined behaviour.
    const zeb_u32 width = 256, height = 61, split = 30;
    const float ys = 1.0f / height;
    float accumulated = 0.0f;
    for (zeb_u32 row = 0; row < split; ++row) accumulated = accumulated + ys;
    // The condition the test rests on. Were the two y values equal for row 30, both pictures would
    // be drawn from the same numbers and could not differ.
    ASSERT_NE(accumulated, static_cast<float>(split) * ys);

    // The check below for at least one differing pixel depends on these points, since some pixel
    // must lie close enough to a contour edge. Another seed or number of pairs may not give one.
    const std::vector<float> values = random_points(61, 150);
    auto points = floats(values);
    auto one_band = image(width, height), two_strips = image(width, height);
    render_rows(one_band.get(), points.get(), 0, height);
    render_rows(two_strips.get(), points.get(), 0, split);
    // The second strip starts at y = 30 * (1/61), whereas the single band above reaches row 30
    // after thirty additions.
    render_rows(two_strips.get(), points.get(), split, height - split);

    std::vector<zeb_u32> expected_one(std::size_t{width} * height, kUnwritten), expected_two = expected_one;
    reference_rows(kBandConstants, values, width, height, 0, height, expected_one);
    reference_rows(kBandConstants, values, width, height, 0, split, expected_two);
    reference_rows(kBandConstants, values, width, height, split, height - split, expected_two);
    EXPECT_EQ(one_band->contents(), expected_one);
    EXPECT_EQ(two_strips->contents(), expected_two);

    std::size_t differing = 0, differing_early = 0;
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        if (one_band->pixels[i] == two_strips->pixels[i]) continue;
        ++differing;
        // Counts differences in rows 0 to 29, that is, entries below 30 * 256 = 7680. Both
        // drawings start those rows at y = 0 and add the same steps, so this must stay 0.
        if (i < std::size_t{split} * width) ++differing_early;
    }
    EXPECT_EQ(differing_early, 0u);
    EXPECT_GT(differing, 0u);
    // 256 * 61 / 100 is 156 in whole numbers, so at most 155 pixels may differ. More would mean
    // that something other than last-bit rounding separates the pictures.
    EXPECT_LT(differing, std::size_t{width} * height / 100);
}

}  // namespace
