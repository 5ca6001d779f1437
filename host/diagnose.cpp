#include "diagnose.h"

#include <cstdio>

namespace vornix_host {
namespace {

constexpr zeb_u32 kPixelBytes = sizeof(zeb_u32);  // the renderer's destination elements are 32-bit pixels

std::string hex(zeb_u32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The checks that both functions share; fills height for the band check.
std::string shared_checks(const ZEB_Host &host, ZEB_Object *destination, ZEB_Object *points, zeb_u32 &height) {
    if (destination == nullptr) return "destination: null pointer";
    if (!zeb_is_live(destination))
        return "destination: not live (validation tag " + hex(zeb_validation_tag(destination)) + ", not " +
               hex(ZEB_TAG_ALIVE) + ")";
    if (points == nullptr) return "points: null pointer";
    const zeb_u32 id = points->class_id;
    if (!host.isCompatible(id, ZEB_CLASS_FLOAT_ARRAY)) {
        const std::string wanted = std::to_string(ZEB_CLASS_FLOAT_ARRAY);
        const std::string why = id >= ZEB_CLASS_LIMIT
                                    ? "class ids of " + std::to_string(ZEB_CLASS_LIMIT) + " or more are usable as none"
                                    : "class_compat_map[" + std::to_string(id) + "][" + wanted + "] is 0";
        return "points: class " + std::to_string(id) + " is not usable as class " + wanted + " (" + why + ")";
    }
    const zeb_u32 floats = points->zebArrayGetNumElements();
    if (floats / 2 < 1)
        return "points: fewer than one (x, y) pair (zebArrayGetNumElements is " + std::to_string(floats) + ")";
    const zeb_u32 element_bytes = destination->zebArrayGetElementByteSize();
    if (element_bytes != kPixelBytes)
        return "destination: elements are not " + std::to_string(kPixelBytes) +
               " bytes (zebArrayGetElementByteSize is " + std::to_string(element_bytes) + ")";
    if (destination->zebArrayGetPointer() == nullptr) return "destination: no storage (zebArrayGetPointer is null)";
    if (points->zebArrayGetPointer() == nullptr) return "points: no storage (zebArrayGetPointer is null)";
    destination->zebArrayGetWidth();
    height = destination->zebArrayGetHeight();
    return "";
}

}  // namespace

std::string diagnose_render(const ZEB_Host &host, ZEB_Object *destination, ZEB_Object *points) {
    zeb_u32 height = 0;
    return shared_checks(host, destination, points, height);
}

std::string diagnose_render_threaded(const ZEB_Host &host, ZEB_Object *destination, ZEB_Object *points,
                                     zeb_u32 first_row, zeb_u32 row_count) {
    zeb_u32 height = 0;
    std::string reason = shared_checks(host, destination, points, height);
    if (!reason.empty()) return reason;
    const zeb_u64 end = static_cast<zeb_u64>(first_row) + row_count;  // no wrap-around
    if (end > height)
        return "rows: first row " + std::to_string(first_row) + " + row count " + std::to_string(row_count) + " = " +
               std::to_string(end) + " exceeds the height " + std::to_string(height);
    return "";
}

}  // namespace vornix_host
