// Argument cells of a script call, for the tools and tests that call the plug-in's
// registered functions: an object pointer fills all 8 bytes; an integer fills the
// low half, and `high` the half that the plug-in must not read.
#ifndef VORNIX_COMMON_CALL_CELLS_H
#define VORNIX_COMMON_CALL_CELLS_H

#include <cstdint>

#include "contract/interface.h"

namespace vornix::common {

// The range of an integer cell as a script passes it: a signed or unsigned 32-bit integer,
// passed on bit for bit in the low half (-1 arrives as 4294967295).
constexpr long long kLowestInteger = INT32_MIN;
constexpr long long kHighestInteger = UINT32_MAX;

inline _zebargcell object_cell(ZEB_Object *object) {
    _zebargcell cell;
    cell.raw = 0;
    cell.o = object;
    return cell;
}

inline _zebargcell integer_cell(zeb_u32 value, zeb_u32 high = 0) {
    _zebargcell cell;
    cell.raw = (static_cast<zeb_u64>(high) << 32) | value;
    return cell;
}

}  // namespace vornix::common

#endif
