// A host program built only from the installed package: it loads the installed
// plug-in into the kit's host, draws known pictures through the two registered
// script functions, and exits 1 on the first pixel that differs.
#include <cstdio>
#include <string>
#include <vector>

#include <vornix/host/arrays.h>
#include <vornix/host/kit_host.h>
#include <vornix/contract/interface.h>

#ifndef VORNIX_PLUGIN_FILE
#error "VORNIX_PLUGIN_FILE must name the plug-in to load"
#endif

namespace {

using vornix::host::Host;
using vornix::host::PixelArray;

// One test case: the input floats, the image size, how to call the plug-in, and the expected
// pixels. draw_and_check indexes rows without a bounds check, so it needs at least height strings
// of at least width characters.
struct Picture {
    const char *what;
    // Two floats per point: the six in kThreePoints make three points.
    std::vector<zeb_f32> points;
    zeb_u32 width;
    zeb_u32 height;
    zeb_u32 band_rows;              // 0: one "vornix_render" call; else "vornix_render_threaded" per band
    std::vector<std::string> rows;  // '.' white, '#' black; from expected_pictures.py
};

// Must stay above kPictures, which copies it while being initialised; within one file that happens
// in order of definition.
const std::vector<zeb_f32> kThreePoints = {0.25f, 0.25f, 0.75f, 0.5f, 0.375f, 0.875f};

// The two 24x12 pictures share points and size but expect different pixels, so the rows of one
// cannot serve for the other.
const Picture kPictures[] = {
    {"whole 2x2, one point at the origin", {0.0f, 0.0f}, 2, 2, 0, {"..", ".#"}},
    {"band 4x1, one point at the origin", {0.0f, 0.0f}, 4, 1, 1, {"...#"}},
    {"whole 24x12, three points",
     kThreePoints,
     24,
     12,
     0,
     {
         ".#...##.##...########.##",
         "###.#.#..##.....##..####",
         "#.#.#..##..###..#.#.#.##",
         "#.##.##..##..##.###.##.#",
         "#..##.#.##....#.#.#...##",
         "#..##.#.###.###.#..####.",
         ".###.#.#......##.##.....",
         "..##.#.#......##.##...##",
         "###.###.#######.#.##..##",
         ".##..#..##...##.###.#..#",
         ".#..#.#..######.##.#.##.",
         ".#.#.#..##......##..###.",
     }},
    {"band 24x12 in strips of 4 rows, three points",
     kThreePoints,
     24,
     12,
     4,
     {
         "##.##.##..##.#.#...#.#..",
         "...####.##.##....##.#.#.",
         "#.##.#.#.##.....##......",
         "##.#.##.#..###.###.#.##.",
         ".#.##..#.##..##.###..#.#",
         "##..###.##...###.#####.#",
         "#.####.#.####..###.....#",
         "#...##.#.####..##....###",
         "#.##..#.##...###.#..###.",
         "..##.#.#.#####..#.#.###.",
         "###.#.#.##......##...###",
         "..##.##.#..###...##....#",
     }},
};

// Fills the image before drawing, so a pixel that no call writes is reported with this value.
constexpr zeb_u32 kUnwritten = 0x12345678u;

// The cell only borrows the object; the caller's owner must outlive the call.
_zebargcell object_cell(ZEB_Object *object) {
    _zebargcell cell{};
    cell.o = object;
    return cell;
}

// The cell's integer is signed; the values passed here are at most 8, so the cast keeps them.
_zebargcell int_cell(zeb_u32 value) {
    _zebargcell cell{};
    cell.i = static_cast<zeb_s32>(value);
    return cell;
}

// Draws one picture and compares every pixel; prints the first difference.
bool draw_and_check(Host &host, const Picture &picture) {
    auto image = vornix::host::new_pixel_array(host, picture.width, picture.height, kUnwritten);
    auto points = vornix::host::new_float_array(host, picture.points);
    if (!image || !points) {
        std::fprintf(stderr, "%s: the host made no arrays\n", picture.what);
        return false;
    }
    bool called = true;
    // Zero needs its own branch: as a step in the loop below it would never advance first.
    if (picture.band_rows == 0) {
        called = host.call(ZEB_FUNCTION_RENDER, {object_cell(image.get()), object_cell(points.get())});
    } else {
        // Height 12 with band_rows 4 gives calls at first = 0, 4 and 8. The row count is not
        // clipped, so band_rows must divide height, or the last call would ask for rows past the
        // image.
        for (zeb_u32 first = 0; first < picture.height && called; first += picture.band_rows)
            called = host.call(ZEB_FUNCTION_RENDER_THREADED, {object_cell(image.get()), object_cell(points.get()),
                                                              int_cell(first), int_cell(picture.band_rows)});
    }
    if (!called) {
        std::fprintf(stderr, "%s: the script function is not registered\n", picture.what);
        return false;
    }
    const std::vector<zeb_u32> pixels = image->contents();
    for (zeb_u32 row = 0; row < picture.height; ++row) {
        for (zeb_u32 column = 0; column < picture.width; ++column) {
            // Any character other than '#' counts as white, so a mistyped one goes unnoticed here.
            const zeb_u32 want = picture.rows[row][column] == '#' ? ZEB_PIXEL_BLACK : ZEB_PIXEL_WHITE;
            // Pixels lie row after row: the '#' of the 2x2 picture, at row 1 and column 1, is
            // index 1 * 2 + 1 = 3.
            const zeb_u32 got = pixels[static_cast<std::size_t>(row) * picture.width + column];
            if (got != want) {
                std::fprintf(stderr, "%s: pixel (%u, %u) is 0x%08X, expected 0x%08X\n", picture.what, column, row, got,
                             want);
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string path = argc > 1 ? argv[1] : VORNIX_PLUGIN_FILE;
    // Declared before host, so host is destroyed first and the plug-in object outlives it.
    vornix::host::Plugin plugin(path);
    if (!plugin.loaded()) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), plugin.error().c_str());
        return 1;
    }
    int failures = 0;
    Host host;
    // Has to come before any drawing, because host.call finds the script functions by the names
    // registered here.
    if (!plugin.init(host)) {
        std::fprintf(stderr, "%s has no ZEB_Init\n", path.c_str());
        return 1;
    }
    // A failed picture does not end the run; the others are still drawn, each printing at most one
    // message.
    for (const Picture &picture : kPictures) {
        if (draw_and_check(host, picture))
            std::printf("ok: %s\n", picture.what);
        else
            ++failures;
    }
    plugin.exit();
    return failures == 0 ? 0 : 1;
}
