// The renderers and bands groups: both drawing functions, called through their
// registered script functions as a host calls them, compared bit for bit with the
// scalar reference of reference.h, on destinations whose every word outside the
// expected pixels (guard words around the storage included) must stay as it was.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/call_cells.h"
#include "common/limits.h"
#include "common/render_request.h"
#include "groups.h"
#include "host/arrays.h"
#include "host/diagnose.h"
#include "reference.h"
#include "worked_examples.h"

namespace vornix::tools::validate {
namespace {

using vornix::common::kStripRows;
using vornix::common::Strip;
using vornix::common::strip_of;
using vornix::host::TestArray;

constexpr zeb_u32 kFill = 0x5EED5EEDu;   // what a destination holds before a call
constexpr zeb_u32 kGuard = 0xC0FFEE11u;  // the words around its storage
constexpr std::size_t kGuardWords = 16;
constexpr zeb_u32 kHighNoise = 0xA5A5A5A5u;  // the unread high half of integer cells

// Sizes and counts of the random cases, kept small so that the default run is quick.
constexpr zeb_u32 kMaxRandomSide = 48;
constexpr zeb_u32 kMaxRandomPairs = 24;
constexpr zeb_u32 kDenseCases = 4;
constexpr zeb_u32 kDenseSide = 128;
constexpr zeb_u32 kDensePairs = 256;
constexpr std::uint64_t kDenseStream = 0xDE45Eull;
constexpr zeb_u32 kDeepWidth = 64;
constexpr zeb_u32 kDeepHeight = 4099;  // a prime: 1/height is inexact
constexpr zeb_u32 kDeepRows = 4;
constexpr std::uint64_t kDeepStream = 0xDEE9ull;
constexpr unsigned kBandThreads = 4;

// A 32-bit pixel destination whose storage the validator owns, with guard words on
// both sides so that a write outside it is seen.
struct Canvas {
    std::vector<zeb_u32> words;
    TestArray array{vornix::host::kPixelArrayClass};
    Canvas(zeb_u32 width, zeb_u32 height, zeb_u32 fill = kFill) {
        const std::size_t count = std::size_t{width} * height;
        words.assign(count + 2 * kGuardWords, kGuard);
        std::fill(words.begin() + kGuardWords, words.end() - kGuardWords, fill);
        array.width = width;
        array.height = height;
        array.elements = array.max_elements = static_cast<zeb_u32>(count);
        array.element_type = ZEB_TYPE_INT;
        array.element_size = 4;
        array.stride = width * 4;
        array.storage = words.data() + kGuardWords;
    }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;
    std::vector<zeb_u32> pixels() const { return {words.begin() + kGuardWords, words.end() - kGuardWords}; }
    bool guards_intact() const {
        for (std::size_t i = 0; i < kGuardWords; ++i)
            if (words[i] != kGuard || words[words.size() - 1 - i] != kGuard) return false;
        return true;
    }
};

// Points as a float array of any class, with the validator's own storage.
struct Points {
    std::vector<float> values;
    TestArray array;
    explicit Points(std::vector<float> v, zeb_u32 class_id = ZEB_CLASS_FLOAT_ARRAY)
        : values(std::move(v)), array(class_id) {
        array.elements = array.max_elements = array.width = static_cast<zeb_u32>(values.size());
        array.height = values.empty() ? 0 : 1;
        array.element_type = ZEB_TYPE_FLOAT;
        array.element_size = 4;
        array.stride = 4;
        array.storage = values.empty() ? nullptr : values.data();
    }
};

using vornix::common::object_cell;

_zebargcell integer_cell(zeb_u32 value) { return vornix::common::integer_cell(value, kHighNoise); }

std::string hex(zeb_u32 v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

std::string float_text(float v) {
    char text[48];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

std::string points_text(const std::vector<float> &points) {
    constexpr std::size_t kShown = 16;
    std::string text = std::to_string(points.size()) + " floats (";
    for (std::size_t i = 0; i < points.size() && i < kShown; ++i) text += (i ? " " : "") + float_text(points[i]);
    return text + (points.size() > kShown ? " ...)" : ")");
}

// Calls the registered function; false (a failed check) when it is not registered
// or takes another number of cells.
bool draw_whole(Session &s, Checks &checks, ZEB_Object *destination, ZEB_Object *points) {
    return checks.expect(s.host.call(ZEB_FUNCTION_RENDER, {object_cell(destination), object_cell(points)}),
                         std::string("\"") + ZEB_FUNCTION_RENDER + "\" takes two cells");
}

bool draw_band(Session &s, Checks &checks, ZEB_Object *destination, ZEB_Object *points, zeb_u32 first, zeb_u32 count) {
    return checks.expect(s.host.call(ZEB_FUNCTION_RENDER_THREADED, {object_cell(destination), object_cell(points),
                                                                    integer_cell(first), integer_cell(count)}),
                         std::string("\"") + ZEB_FUNCTION_RENDER_THREADED + "\" takes four cells");
}

// A digest of a destination's pixels and whether its guards held: what the parent
// compares. FNV-1a over the words, in order.
std::string pixels_value(const std::vector<zeb_u32> &pixels, bool guards) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (zeb_u32 word : pixels)
        for (int b = 0; b < 4; ++b) h = (h ^ ((word >> (8 * b)) & 0xFFu)) * 0x100000001B3ull;
    char text[64];
    std::snprintf(text, sizeof text, "%zu pixels %016llx%s", pixels.size(), static_cast<unsigned long long>(h),
                  guards ? "" : ", guards written");
    return text;
}

// The canvas holds expected exactly and its guards are intact: observed as a digest
// for the parent to judge, with the detail of the first difference.
void expect_pixels(Checks &checks, const std::string &check, const std::string &what, const Canvas &canvas,
                   const std::vector<zeb_u32> &expected) {
    const auto actual = canvas.pixels();
    std::size_t first = actual.size(), differing = 0;
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i]) {
            if (first == actual.size()) first = i;
            ++differing;
        }
    const bool guards = canvas.guards_intact();
    auto detail = [&] {
        std::string text = what;
        const zeb_u32 width = canvas.array.width;
        if (differing != 0) {
            text += "\npixel " + std::to_string(first) + " (column " + std::to_string(first % width) + ", row " +
                    std::to_string(first / width) + "): expected " + hex(expected[first]) + ", actual " +
                    hex(actual[first]) + "; " + std::to_string(differing) + " of " + std::to_string(actual.size()) +
                    " pixels differ";
            if (expected[first] == kFill) text += " (the pixel is outside the rows drawn and must stay unwritten)";
        }
        if (!guards) text += "\nwords outside the destination's storage were written";
        return text;
    };
    checks.observe(check, pixels_value(actual, guards), differing == 0 && guards ? std::string() : detail());
}

std::vector<zeb_u32> expected_whole(const std::vector<float> &points, zeb_u32 width, zeb_u32 height) {
    std::vector<zeb_u32> image(std::size_t{width} * height, kFill);
    reference_rows(kWholeKernel, points, width, height, 0, height, image);
    return image;
}

std::vector<zeb_u32> expected_band(const std::vector<float> &points, zeb_u32 width, zeb_u32 height, zeb_u32 first,
                                   zeb_u32 count) {
    std::vector<zeb_u32> image(std::size_t{width} * height, kFill);
    reference_rows(kBandKernel, points, width, height, first, count, image);
    return image;
}

std::string size_text(zeb_u32 width, zeb_u32 height) { return std::to_string(width) + "x" + std::to_string(height); }

// ---- Random cases: the same seed gives the same cases on every machine ----

// mt19937_64 is fully specified; the distributions of <random> are not, so
// numbers are mapped by hand.
class CaseRandom {
public:
    CaseRandom(std::uint64_t seed, std::uint64_t stream) : engine_(seed ^ (stream * 0x9E3779B97F4A7C15ull)) {}
    zeb_u32 below(zeb_u32 n) { return n == 0 ? 0 : static_cast<zeb_u32>(engine_() % n); }
    bool chance(zeb_u32 percent) { return below(100) < percent; }
    float unit() { return static_cast<float>(engine_() >> 40) * 0x1p-24f; }  // [0, 1)
    // A coordinate: mostly in the unit square, sometimes one of the awkward ones.
    float coordinate(zeb_u32 side) {
        static const float awkward[] = {
            0.0f,
            -0.0f,
            1.0f,
            0.5f,
            -0.25f,
            1.75f,
            std::numeric_limits<float>::quiet_NaN(),
            std::numeric_limits<float>::infinity(),
            -std::numeric_limits<float>::infinity(),
            std::numeric_limits<float>::denorm_min(),
            1e-30f,
            3e38f,
            -3e38f,
            1e19f,
            0x1p-1f + 0x1p-24f,
        };
        if (!chance(12)) return unit();
        if (chance(40) && side != 0) return static_cast<float>(below(side)) / static_cast<float>(side);  // on a pixel
        return awkward[below(std::size(awkward))];
    }
    zeb_u32 side() { return chance(3) ? 0 : 1 + below(kMaxRandomSide); }

private:
    std::mt19937_64 engine_;
};

struct RandomCase {
    zeb_u32 width, height;
    std::vector<float> points;
};

RandomCase random_case(std::uint64_t seed, std::uint64_t index) {
    CaseRandom r(seed, index);
    RandomCase c;
    c.width = r.side();
    c.height = r.side();
    const zeb_u32 pairs = 1 + r.below(kMaxRandomPairs);
    const zeb_u32 floats = 2 * pairs + (r.chance(25) ? 1 : 0);
    for (zeb_u32 i = 0; i < floats; ++i) c.points.push_back(r.coordinate(i % 2 == 0 ? c.width : c.height));
    return c;
}

std::string case_text(const Context &context, std::uint64_t index, const RandomCase &c) {
    return "random case " + std::to_string(index) + " of seed " + std::to_string(context.seed) + ": " +
           size_text(c.width, c.height) + ", points " + points_text(c.points);
}

// ---- Refusals: each must leave a pre-filled destination as it was ----

struct Refusal {
    const char *what;
    // Builds the arguments; the canvas and points stay alive through the call.
    std::function<void(Canvas &canvas, Points &points, ZEB_Object *&destination, ZEB_Object *&source)> arrange;
};

std::vector<Refusal> refusals() {
    using D = ZEB_Object *&;
    return {
        {"null destination", [](Canvas &, Points &, D d, D) { d = nullptr; }},
        {"destroyed destination (tag 0xD34DBEEF)",
         [](Canvas &c, Points &, D, D) { c.array.validation_tag = ZEB_TAG_DESTROYED; }},
        {"destination with tag 0", [](Canvas &c, Points &, D, D) { c.array.validation_tag = 0; }},
        {"null points", [](Canvas &, Points &, D, D p) { p = nullptr; }},
        {"points of class 19, not usable as class 20",
         [](Canvas &, Points &p, D, D) { p.array.class_id = ZEB_CLASS_INT_ARRAY; }},
        {"points of class 256", [](Canvas &, Points &p, D, D) { p.array.class_id = 256; }},
        {"points of class 300", [](Canvas &, Points &p, D, D) { p.array.class_id = 300; }},
        {"points with 0 elements", [](Canvas &, Points &p, D, D) { p.array.elements = 0; }},
        {"points with 1 element", [](Canvas &, Points &p, D, D) { p.array.elements = 1; }},
        {"destination with 2-byte elements", [](Canvas &c, Points &, D, D) { c.array.element_size = 2; }},
        {"destination with 8-byte elements", [](Canvas &c, Points &, D, D) { c.array.element_size = 8; }},
        {"destination with 0-byte elements", [](Canvas &c, Points &, D, D) { c.array.element_size = 0; }},
        {"destination without storage", [](Canvas &c, Points &, D, D) { c.array.storage = nullptr; }},
        {"points without storage", [](Canvas &, Points &p, D, D) { p.array.storage = nullptr; }},
    };
}

constexpr zeb_u32 kRefusalWidth = 7, kRefusalHeight = 5;
const std::vector<float> kRefusalPoints = {0.25f, 0.5f, 0.75f, 0.125f};

// The points of the band rules and of the strips drawn at once.
const std::vector<float> &band_points() {
    static const std::vector<float> points = {0.1f, 0.2f, 0.8f, 0.35f, 0.45f, 0.9f, 0.6f, 0.6f, 0.3f};
    return points;
}

// Why a drawing group that draws with `function` has no part in a plug-in that
// registers the functions found, or "": one that registers neither has no part for
// the drawing groups; one that registers the other alone lacks this one.
std::string absence(const DrawingFound &found, const char *function) {
    if (!found.whole && !found.band) return neither_drawing_function();
    if (std::strcmp(function, ZEB_FUNCTION_RENDER) == 0 ? found.whole : found.band) return "";
    return std::string("\"") + function + "\" is not registered";
}

// The first value a drawing group observes: which of the two functions it found,
// which picks the values the parent expects after it.
constexpr const char *kFunctionsCheck = "the registered drawing functions";

// ---- The drawings: plain rows, which both the expectations and the run on the plug-in read ----

enum class Call {
    Whole,         // the registered whole function
    Band,          // the registered band function, on rows [first, first + count)
    WholeAndBand,  // both, one after the other, on one destination
    Exported,      // the exported plain renderer, called directly
    Strips,        // the band function on each strip in turn, cut as the tool cuts an image
    StripsAtOnce,  // the same strips from several threads at once
};

// What a drawing must leave in its destination.
enum class Leaves {
    Fill,       // nothing written: every pixel as it was pre-filled
    Reference,  // the reference's rows of the call
    Given,      // the pixels a worked example gives
};

// Changes the arguments before the call; the canvas and points stay alive through it.
using Arrange = std::function<void(Canvas &canvas, Points &points, ZEB_Object *&destination, ZEB_Object *&source)>;

struct Drawn {
    std::string step;   // what the group does, for the report of a crash or a hang
    std::string check;  // the observed value's name
    std::string what;   // the detail of a difference
    zeb_u32 width, height;
    std::vector<float> points;
    Call call;
    zeb_u32 first = 0, count = 0;  // the band function's rows
    Leaves leaves = Leaves::Reference;
    Arrange arrange{};             // empty: the arguments as built
    bool refusing = false;         // the detail ends with the refusing check the kit finds
    std::vector<zeb_u32> given{};  // Leaves::Given
    std::string reproduced{};      // a worked example: the check that the reference gives `given`
};

// Takes the drawings one at a time, as they are made: with a million random cases
// they would not all fit in a group's memory limit.
using Each = std::function<void(const Drawn &d)>;

// The reference's pixels for the call of d, on a destination pre-filled with kFill.
std::vector<zeb_u32> reference_pixels(const Drawn &d) {
    switch (d.call) {
    case Call::Band: return expected_band(d.points, d.width, d.height, d.first, d.count);
    case Call::Strips:
    case Call::StripsAtOnce: {
        std::vector<zeb_u32> image(std::size_t{d.width} * d.height, kFill);
        for (zeb_u32 i = 0; i < vornix::common::strip_count(d.height); ++i) {
            const Strip strip = strip_of(0, d.height, i);
            reference_rows(kBandKernel, d.points, d.width, d.height, strip.first, strip.rows, image);
        }
        return image;
    }
    case Call::Whole:
    case Call::WholeAndBand:
    case Call::Exported: break;
    }
    return expected_whole(d.points, d.width, d.height);
}

std::vector<zeb_u32> expected_pixels(const Drawn &d) {
    switch (d.leaves) {
    case Leaves::Fill: return std::vector<zeb_u32>(std::size_t{d.width} * d.height, kFill);
    case Leaves::Given: return d.given;
    case Leaves::Reference: break;
    }
    return reference_pixels(d);
}

// The worked examples, which the reference must reproduce too, or the comparisons
// with it mean nothing.
void examples_worked(const Each &out, bool band) {
    for (const WorkedExample &e : worked_examples()) {
        if (e.band && !band) continue;
        Drawn d{std::string("worked example: ") + e.what,
                std::string("worked example: ") + (e.band ? ZEB_FUNCTION_RENDER_THREADED : ZEB_FUNCTION_RENDER) + ", " +
                    e.what,
                "points " + points_text(e.points),
                e.width,
                e.height,
                e.points,
                e.band ? Call::Band : Call::Whole};
        d.first = e.first;
        d.count = e.count;
        d.leaves = Leaves::Given;
        d.given = e.pixels;
        d.reproduced = std::string("the validator's reference reproduces: ") + e.what;
        out(d);
    }
}

// Images of no pixels are written nothing.
void empty_images(const Each &out, bool band) {
    for (zeb_u32 side : {0u, 1u}) {
        const zeb_u32 width = side == 0 ? 0 : 5, height = side == 0 ? 5 : 0;
        Drawn d{"empty image",
                "an image of " + size_text(width, height) + " writes nothing",
                "",
                width,
                height,
                kRefusalPoints,
                band ? Call::WholeAndBand : Call::Whole};
        d.count = height;
        d.leaves = Leaves::Fill;
        out(d);
    }
}

// Random cases against the reference, by both functions.
void random_cases(const Each &out, const Context &context, bool band) {
    for (std::uint64_t i = 0; i < context.cases; ++i) {
        const RandomCase c = random_case(context.seed, i);
        const std::string what = case_text(context, i, c);
        out({std::string(ZEB_FUNCTION_RENDER) + ", " + what, std::string(ZEB_FUNCTION_RENDER) + " equals the reference",
             what, c.width, c.height, c.points, Call::Whole});
        if (!band) continue;
        Drawn d{std::string(ZEB_FUNCTION_RENDER_THREADED) + " over all rows, " + what,
                std::string(ZEB_FUNCTION_RENDER_THREADED) + " over all rows equals the reference",
                what,
                c.width,
                c.height,
                c.points,
                Call::Band};
        d.count = c.height;
        out(d);
    }
}

// Dense fields: many points and pixels, where a change in the order or rounding of
// the operations shows as flipped contours.
void dense_fields(const Each &out, const Context &context, bool band) {
    for (zeb_u32 k = 0; k < kDenseCases; ++k) {
        CaseRandom r(context.seed ^ kDenseStream, k);
        std::vector<float> points;
        for (zeb_u32 i = 0; i < 2 * kDensePairs; ++i) points.push_back(r.unit());
        const std::string what = "dense case " + std::to_string(k) + " of seed " + std::to_string(context.seed) + ": " +
                                 size_text(kDenseSide, kDenseSide) + ", " + points_text(points);
        for (bool band_function : {false, true}) {
            if (band_function && !band) continue;
            const char *function = band_function ? ZEB_FUNCTION_RENDER_THREADED : ZEB_FUNCTION_RENDER;
            Drawn d{std::string(function) + ", " + what,
                    std::string(function) + " equals the reference on a dense field",
                    what,
                    kDenseSide,
                    kDenseSide,
                    points,
                    band_function ? Call::Band : Call::Whole};
            d.count = kDenseSide;
            out(d);
        }
    }
}

// What the rules do not test: the destination's class and the points' tag.
void unchecked_fields(const Each &out) {
    for (int k = 0; k < 2; ++k) {
        const char *what = k == 0 ? "a destination of class 300 is drawn" : "points with tag 0xD34DBEEF are drawn";
        Drawn d{what,           what,       "points " + points_text(kRefusalPoints), kRefusalWidth, kRefusalHeight,
                kRefusalPoints, Call::Whole};
        if (k == 0)
            d.arrange = [](Canvas &c, Points &, ZEB_Object *&, ZEB_Object *&) { c.array.class_id = 300; };
        else
            d.arrange = [](Canvas &, Points &p, ZEB_Object *&, ZEB_Object *&) {
                p.array.validation_tag = ZEB_TAG_DESTROYED;
            };
        out(d);
    }
}

// Each refusal rule, by the functions the plug-in has: each must leave a pre-filled
// destination as it was.
void refusal_rows(const Each &out, bool band) {
    for (const Refusal &r : refusals()) {
        if (!band) {
            Drawn d{std::string("refusal: ") + r.what,
                    std::string(ZEB_FUNCTION_RENDER) + " refuses " + r.what,
                    "the refusing check: ",
                    kRefusalWidth,
                    kRefusalHeight,
                    kRefusalPoints,
                    Call::Whole};
            d.leaves = Leaves::Fill;
            d.arrange = r.arrange;
            d.refusing = true;
            out(d);
            continue;
        }
        for (bool band_function : {false, true}) {
            const std::string function = band_function ? ZEB_FUNCTION_RENDER_THREADED : ZEB_FUNCTION_RENDER;
            Drawn d{std::string("refusal: ") + r.what + " (" + function + ")",
                    function + " refuses " + r.what,
                    "destination " + size_text(kRefusalWidth, kRefusalHeight) + " pre-filled with " + hex(kFill) +
                        ", points " + points_text(kRefusalPoints) + "\nthe refusing check: ",
                    kRefusalWidth,
                    kRefusalHeight,
                    kRefusalPoints,
                    band_function ? Call::Band : Call::Whole};
            d.count = kRefusalHeight;
            d.leaves = Leaves::Fill;
            d.arrange = r.arrange;
            d.refusing = true;
            out(d);
        }
    }
}

// The exported plain renderer is the one the call wrapper reaches.
void exported_renderer(const Each &out, const Context &context) {
    if (!context.symbols->has(ZEB_FUNCTION_RENDER)) return;
    out({"the exported renderer",
         std::string("the exported ") + ZEB_FUNCTION_RENDER + " draws as the registered function", "", kRefusalWidth,
         kRefusalHeight, kRefusalPoints, Call::Exported});
}

// Row arguments: refused ones leave everything, accepted ones draw exactly their rows.
void band_rules(const Each &out) {
    struct Rows {
        const char *what;
        zeb_u32 height, first, count;
        bool refused;
    };
    const Rows rows[] = {
        {"first row + row count one past the height", 5, 4, 2, true},
        {"first row 4294967295 (-1), row count 2", 5, 4294967295u, 2, true},
        {"first row 2, row count 4294967295 (-1)", 5, 2, 4294967295u, true},
        {"first row 4294967295 and row count 4294967295", 5, 4294967295u, 4294967295u, true},
        {"first row past the height, row count 0", 5, 6, 0, true},
        {"first row equal to the height, row count 0", 5, 5, 0, false},
        {"row count 0 at row 0", 5, 0, 0, false},
        {"the last rows: first row + row count equal to the height", 7, 4, 3, false},
        {"height 3, first row 1: evaluated at 1 x (1/3)", 3, 1, 2, false},
        {"one middle row", 9, 4, 1, false},
    };
    constexpr zeb_u32 kWidth = 6;
    for (const Rows &r : rows) {
        Drawn d{std::string("band rule: ") + r.what,
                std::string(r.refused ? "refused: " : "drawn: ") + r.what,
                size_text(kWidth, r.height) + ", first row " + std::to_string(r.first) + ", row count " +
                    std::to_string(r.count) + ", points " + points_text(band_points()) +
                    (r.refused ? "\nthe refusing check: " : ""),
                kWidth,
                r.height,
                band_points(),
                Call::Band};
        d.first = r.first;
        d.count = r.count;
        d.leaves = r.refused ? Leaves::Fill : Leaves::Reference;
        d.refusing = r.refused;
        out(d);
    }
}

// Deep strips of a tall image: the first row of a strip is first row x (1/height), not
// a sum of steps, which drifts further from it the deeper the strip starts.
void deep_strips(const Each &out, const Context &context) {
    CaseRandom r(context.seed ^ kDeepStream, 0);
    std::vector<float> points;
    for (zeb_u32 i = 0; i < 2 * kDensePairs; ++i) points.push_back(r.unit());
    for (zeb_u32 first : {1u, 3u, 100u, 1000u, 2047u, 3001u, 4000u, kDeepHeight - kDeepRows}) {
        const std::string what = "deep strip of " + size_text(kDeepWidth, kDeepHeight) + ", first row " +
                                 std::to_string(first) + ", row count " + std::to_string(kDeepRows) + ", " +
                                 points_text(points) + " of seed " + std::to_string(context.seed);
        Drawn d{what,        "a strip deep in a tall image equals the reference's rows",
                what,        kDeepWidth,
                kDeepHeight, points,
                Call::Band};
        d.first = first;
        d.count = kDeepRows;
        out(d);
    }
}

// Random strips: the first row of a strip is first row x (1/height), not a sum of steps.
void random_strips(const Each &out, const Context &context) {
    const std::uint64_t strips = std::max<std::uint64_t>(context.cases / 4, 1);
    for (std::uint64_t i = 0; i < strips; ++i) {
        CaseRandom r(context.seed ^ 0xBA4D5ull, i);
        RandomCase c = random_case(context.seed ^ 0xBA4D5ull, i);
        c.width = 1 + r.below(kMaxRandomSide);
        c.height = 1 + r.below(4 * kMaxRandomSide);
        const zeb_u32 first = r.below(c.height + 1);
        const zeb_u32 count = r.below(c.height - first + 1);
        const std::string what = "random strip " + std::to_string(i) + " of seed " + std::to_string(context.seed) +
                                 ": " + size_text(c.width, c.height) + ", first row " + std::to_string(first) +
                                 ", row count " + std::to_string(count) + ", points " + points_text(c.points);
        Drawn d{
            what,      "a strip equals the reference's rows and writes nothing else", what, c.width, c.height, c.points,
            Call::Band};
        d.first = first;
        d.count = count;
        out(d);
    }
}

// Disjoint strips of one destination drawn at once from several threads equal the
// same strips drawn in turn, and the reference, so they equal each other.
void strips_at_once(const Each &out) {
    for (zeb_u32 height : {203u, 64u, 17u}) {
        constexpr zeb_u32 kThreadedWidth = 61;
        const std::string what = size_text(kThreadedWidth, height) + " in strips of " + std::to_string(kStripRows) +
                                 " rows, " + std::to_string(kBandThreads) + " threads";
        out({"strips in turn, " + what, "strips drawn in turn equal the reference", what, kThreadedWidth, height,
             band_points(), Call::Strips});
        out({"strips at once, " + what, "strips drawn at once from several threads equal the strips drawn in turn",
             what, kThreadedWidth, height, band_points(), Call::StripsAtOnce});
    }
}

void renderer_drawings(const Context &context, bool band, const Each &out) {
    examples_worked(out, band);
    empty_images(out, band);
    random_cases(out, context, band);
    dense_fields(out, context, band);
    unchecked_fields(out);
    refusal_rows(out, band);
    exported_renderer(out, context);
}

void band_drawings(const Context &context, bool, const Each &out) {
    band_rules(out);
    deep_strips(out, context);
    random_strips(out, context);
    strips_at_once(out);
}

// ---- The run on the plug-in ----

// Makes the drawing d on the plug-in and observes what it left.
void draw(Session &s, Checks &checks, const Drawn &d) {
    checks.step(d.step);
    Canvas canvas(d.width, d.height);
    Points points(d.points);
    ZEB_Object *destination = &canvas.array;
    ZEB_Object *source = &points.array;
    if (d.arrange) d.arrange(canvas, points, destination, source);
    switch (d.call) {
    case Call::Whole: draw_whole(s, checks, destination, source); break;
    case Call::Band: draw_band(s, checks, destination, source, d.first, d.count); break;
    case Call::WholeAndBand:
        draw_whole(s, checks, destination, source);
        draw_band(s, checks, destination, source, d.first, d.count);
        break;
    case Call::Exported:
        if (auto *plain = s.symbol<void(ZEB_Object *, ZEB_Object *)>(ZEB_FUNCTION_RENDER)) plain(destination, source);
        break;
    case Call::Strips:
        for (zeb_u32 i = 0; i < vornix::common::strip_count(d.height); ++i) {
            const Strip strip = strip_of(0, d.height, i);
            draw_band(s, checks, destination, source, strip.first, strip.rows);
        }
        break;
    case Call::StripsAtOnce: {
        const auto *registered = s.host.find(ZEB_FUNCTION_RENDER_THREADED);
        const zeb_u32 strips = vornix::common::strip_count(d.height);
        std::vector<std::thread> threads;
        for (unsigned t = 0; registered != nullptr && t < kBandThreads; ++t)
            threads.emplace_back([&, t] {
                for (zeb_u32 i = t; i < strips; i += kBandThreads) {
                    const Strip strip = strip_of(0, d.height, i);
                    _zebargcell cells[] = {object_cell(destination), object_cell(source), integer_cell(strip.first),
                                           integer_cell(strip.rows)};
                    registered->function(cells);
                }
            });
        for (auto &t : threads) t.join();
        break;
    }
    }
    std::string detail = d.what;
    if (d.refusing)
        detail += d.call == Call::Band
                      ? vornix::host::diagnose_render_threaded(s.host, destination, source, d.first, d.count)
                      : vornix::host::diagnose_render(s.host, destination, source);
    expect_pixels(checks, d.check, detail, canvas, expected_pixels(d));
    if (!d.reproduced.empty()) checks.expect(reference_pixels(d) == d.given, d.reproduced);
}

using Drawings = void (*)(const Context &context, bool band, const Each &each);

// The values a drawing group that draws with `function` must observe where the
// plug-in registers the functions of context.drawing.
std::vector<Observation> expected_drawing(const Context &context, const char *function, Drawings drawings) {
    const DrawingFound found = drawing_assumed(context);
    if (const std::string why = absence(found, function); !why.empty()) return {{kAbsentCheck, why}};
    std::vector<Observation> values{{kFunctionsCheck, drawing_text(found)}};
    drawings(context, found.band, [&](const Drawn &d) {
        values.push_back({d.check, pixels_value(expected_pixels(d), true)});
    });
    return values;
}

void check_drawing(const Context &context, Checks &checks, const char *function, Drawings drawings) {
    auto session = open_session(context, checks);
    if (!session) return;
    const DrawingFound found{session->host.find(ZEB_FUNCTION_RENDER) != nullptr,
                             session->host.find(ZEB_FUNCTION_RENDER_THREADED) != nullptr};
    if (const std::string why = absence(found, function); !why.empty()) {
        checks.absent(why);
        return;
    }
    checks.observe(kFunctionsCheck, drawing_text(found), "");
    drawings(context, found.band, [&](const Drawn &d) { draw(*session, checks, d); });
}

}  // namespace

void check_renderers(const Context &context, Checks &checks) {
    check_drawing(context, checks, ZEB_FUNCTION_RENDER, renderer_drawings);
}
std::vector<Observation> expected_renderers(const Context &context) {
    return expected_drawing(context, ZEB_FUNCTION_RENDER, renderer_drawings);
}

void check_bands(const Context &context, Checks &checks) {
    check_drawing(context, checks, ZEB_FUNCTION_RENDER_THREADED, band_drawings);
}
std::vector<Observation> expected_bands(const Context &context) {
    return expected_drawing(context, ZEB_FUNCTION_RENDER_THREADED, band_drawings);
}

}  // namespace vornix::tools::validate
