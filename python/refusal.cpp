/*
 * Runs checks one after another and returns the reason of the first that fails, or an empty string
 * when all pass. The order matters: the destination's null and liveness checks come before any
 * call on it, and the points' class is checked before their length is read as a count of floats.
 * The threaded form repeats the plain checks first, so it can then ask the destination for its
 * height.
 */
#include "refusal.h"

namespace vornix_python {

// The drawing functions' checks, in their order.
std::string diagnose_render(const ZEB_Host &host, ZEB_Object *destination, ZEB_Object *points) {
    if (destination == nullptr) return "the destination is null";
    if (!zeb_is_live(destination)) return "the destination is not a live object";
    if (points == nullptr) return "the points are null";
    if (!host.isCompatible(points->class_id, ZEB_CLASS_FLOAT_ARRAY))
        return "the points (class " + std::to_string(points->class_id) + ") are not usable as a float array (class 20)";
    const zeb_u32 floats = points->zebArrayGetNumElements();
    // An odd count passes: 3 floats are not fewer than 2.
    if (floats < 2) return "the points hold " + std::to_string(floats) + " floats, fewer than one (x, y) pair";
    const zeb_u32 size = destination->zebArrayGetElementByteSize();
    if (size != 4) return "the destination's elements are " + std::to_string(size) + " bytes, not 4";
    if (destination->zebArrayGetPointer() == nullptr) return "the destination has no storage";
    if (points->zebArrayGetPointer() == nullptr) return "the points have no storage";
    return "";
}

std::string diagnose_render_threaded(const ZEB_Host &host, ZEB_Object *destination, ZEB_Object *points,
                                     zeb_u32 first_row, zeb_u32 row_count) {
    std::string reason = diagnose_render(host, destination, points);
    if (!reason.empty()) return reason;
    const zeb_u32 height = destination->zebArrayGetHeight();
    // Summed in 64 bits so it cannot wrap: first_row 4294967295 with row_count 2 gives 4294967297,
    // not 1. The end is exclusive, so rows 6 to 10 fit a height of 10.
    if (zeb_u64{first_row} + row_count > height)
        return "rows " + std::to_string(first_row) + " to " + std::to_string(zeb_u64{first_row} + row_count) +
               " pass the destination's height " + std::to_string(height);
    return "";
}

}  // namespace vornix_python
