// Number conversions shared by values and the object defaults. Internal: not part
// of the interface header.
#ifndef VORNIX_OBJECTS_CONVERT_H
#define VORNIX_OBJECTS_CONVERT_H

#include <cstdint>

#include "../contract/types.h"

namespace vornix::objects {

// A float truncated toward zero. NaN and values outside the s32 range give
// INT32_MIN; the range test comes first so the cast itself is always defined.
inline zeb_s32 truncate_to_s32(zeb_f32 f) {
    if (f >= -2147483648.0f && f < 2147483648.0f) return static_cast<zeb_s32>(f);
    return INT32_MIN;
}

// The low 32 bits of a 64-bit integer, read as s32 (two's complement wrap).
inline zeb_s32 low_s32(zeb_s64 v) { return static_cast<zeb_s32>(static_cast<zeb_u32>(static_cast<zeb_u64>(v))); }

}  // namespace vornix::objects

#endif
