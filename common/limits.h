// The limits that vornix-render and the Python module both hold to. The tool's
// options, the module's arguments and both help texts are built from them.
#ifndef VORNIX_COMMON_LIMITS_H
#define VORNIX_COMMON_LIMITS_H

#include "contract/types.h"

namespace vornix::common {

// Threads that share the strips of one band render.
constexpr zeb_u32 kMaxThreads = 1024;
// Each side of a picture, in pixels.
constexpr zeb_u32 kMaxSide = 65536;
// Pixels of a picture that the whole kernel draws: its one call of "vornix_render" needs a
// destination of the whole picture (4 bytes a pixel) in memory at once. The band kernel
// streams its strips, so any kMaxSide x kMaxSide picture.
constexpr zeb_u64 kMaxWholePixels = zeb_u64{1} << 28;
// Rows of one call of the band function: a strip. Fixed, so that the picture does not
// depend on the number of threads (a strip's first row starts at first_row * (1/height)).
constexpr zeb_u32 kStripRows = 16;

}  // namespace vornix::common

#endif
