// The steps of the reflection wrappers that need no template.
#include <bit>

#include "support.h"

namespace vornix::wrappers {

// Turns one 32-bit item into a typed value, chosen by the type code at the same index, so both
// lists need an entry i.
void constant_value(ZEB_Value &e, zeb_s32 i, const zeb_u32 *types, _zebmemptr items) {
    const zeb_u32 type = types[i];
    const zeb_u32 item = static_cast<const zeb_u32 *>(items)[i];
    if (type == ZEB_TYPE_INT) {
        e.initInt(std::bit_cast<zeb_s32>(item));
    } else if (type == ZEB_TYPE_FLOAT) {
        // Reinterprets the bits: 0x3F800000 becomes 1.0, where a numeric conversion would give
        // 1065353216.
        e.initFloat(std::bit_cast<zeb_f32>(item));
    } else {
        // Any other type code still sets the element, to a null object it does not own.
        e.initObject(nullptr, 0);
        zeb_host->printf(
            "[---] zeb_object_zebConstantGetValues(): constant %i has ZEB_TYPE_OBJECT(%i) "
            "(not supported).\n",
            i, static_cast<int>(type));
    }
}

}  // namespace vornix::wrappers
