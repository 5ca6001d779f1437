// The worked examples of the two drawing functions, held once beside the reference:
// small images whose sums, contours and pixels the definition gives. The validator
// draws each through a plug-in and holds its reference to them; the tests hold the
// reference, the kernel variants' pixel rule and the loaded plug-in to them.
#ifndef VORNIX_TOOLS_VALIDATE_WORKED_EXAMPLES_H
#define VORNIX_TOOLS_VALIDATE_WORKED_EXAMPLES_H

#include <cstdint>
#include <limits>
#include <vector>

#include "reference.h"

namespace vornix::tools::validate {

struct WorkedExample {
    const char *what;
    bool band;  // the band function, on rows [first, first + count)
    std::uint32_t width, height, first, count;
    std::vector<float> points;
    std::vector<float> sums;            // per pixel in storage order; empty where none is given
    std::vector<float> scaled;          // the sums times 155
    std::vector<int> contours;          // per pixel; empty where none is given
    std::vector<std::uint32_t> pixels;  // the whole destination afterwards
};

inline const std::vector<WorkedExample> &worked_examples() {
    constexpr std::uint32_t W = ZEB_PIXEL_WHITE, B = ZEB_PIXEL_BLACK;
    static const std::vector<WorkedExample> list = {
        {"2x2, one point (0, 0): contours 0, 12, 12, 26",
         false,
         2,
         2,
         0,
         2,
         {0, 0},
         {0.0f, 0.28516808f, 0.28516808f, 0.79026973f},
         {0.0f, 44.201054f, 44.201054f, 122.491806f},
         {0, 12, 12, 26},
         {W, W, W, B}},
        {"2x2 rows 0 and 1, one point (0, 0): contours 0, 2, 2, 23",
         true,
         2,
         2,
         0,
         2,
         {0, 0},
         {0.0f, 0.42896426f, 0.42896426f, 0.97463953f},
         {0.0f, 66.489456f, 66.489456f, 151.06912f},
         {0, 2, 2, 23},
         {W, W, W, B}},
        {"4x1, one point (0, 0): contours 0, 3, 12, 9", false, 4, 1, 0, 1, {0, 0}, {}, {}, {0, 3, 12, 9}, {W, W, W, W}},
        {"4x1 row 0, one point (0, 0): contours 0, 5, 2, 26",
         true,
         4,
         1,
         0,
         1,
         {0, 0},
         {},
         {},
         {0, 5, 2, 26},
         {W, W, W, B}},
        {"2x2, three floats: the third is ignored", false, 2, 2, 0, 2, {0, 0, 0.75f}, {}, {}, {}, {W, W, W, B}},
        {"3x2, a point with a coordinate that is not a number: all white",
         false,
         3,
         2,
         0,
         2,
         {0.5f, std::numeric_limits<float>::quiet_NaN(), 0.1f, 0.9f},
         {},
         {},
         {},
         {W, W, W, W, W, W}},
    };
    return list;
}

}  // namespace vornix::tools::validate

#endif
