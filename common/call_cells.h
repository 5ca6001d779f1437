// Argument cells of a script call, for the tools and tests that call the plug-in's
// registered functions: an object pointer fills all 8 bytes; an integer fills the
// low half, and `high` the half that the plug-in must not read.
#ifndef VORNIX_COMMON_CALL_CELLS_H
#define VORNIX_COMMON_CALL_CELLS_H

#include "contract/interface.h"

namespace vornix::common {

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
