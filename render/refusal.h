// The refusal rules of both drawing functions, held once: the renderer instantiates
// them silently, the kit's diagnosis with a message for each refusal. Internal to
// the library and the kit: not installed.
//
// The rules run in a fixed order and stop at the first that refuses. The objects are
// asked only the questions listed here, in this order, and a destroyed destination is
// asked nothing, so the diagnosis asks exactly what the renderer asks.
#ifndef VORNIX_RENDER_REFUSAL_H
#define VORNIX_RENDER_REFUSAL_H

#include "../contract/object.h"
#include "../contract/host.h"

namespace vornix::render {

constexpr zeb_u32 kPixelBytes = sizeof(zeb_u32);  // a destination's elements are 32-bit pixels

// Why a drawing call draws nothing, one code per rule, in the rules' order.
enum class Refusal {
    destination_null,        // the destination is a null pointer
    destination_not_live,    // its validation tag is not ZEB_TAG_ALIVE
    points_null,             // the points are a null pointer
    no_host,                 // no host interface to ask for the class map
    points_class,            // the points' class is not usable as a float array
    no_pair,                 // fewer than one (x, y) pair
    pixel_size,              // the destination's elements are not kPixelBytes long
    destination_no_storage,  // the destination's element pointer is null
    points_no_storage,       // the points' element pointer is null
    rows_past_height,        // a band call's rows end below the image
};

// The rows a band call asks for; the whole-image call has none.
struct RowRange {
    zeb_u32 first;
    zeb_u32 count;
};

// What the rules read, as far as they got: the renderer draws from it, a message quotes it.
struct DrawingCall {
    zeb_u32 tag = 0;                    // the destination's validation tag
    zeb_u32 points_class = 0;           // the points' class_id
    zeb_u32 floats = 0;                 // the points' zebArrayGetNumElements
    zeb_u32 element_bytes = 0;          // the destination's zebArrayGetElementByteSize
    void *pixels = nullptr;             // the destination's zebArrayGetPointer
    const void *coordinates = nullptr;  // the points' zebArrayGetPointer
    zeb_u32 width = 0;                  // the destination's zebArrayGetWidth
    zeb_u32 height = 0;                 // the destination's zebArrayGetHeight
    zeb_u64 pairs() const { return floats / 2; }
    zeb_u64 rows_end(const RowRange &rows) const { return zeb_u64{rows.first} + rows.count; }  // no wrap-around
};

// Runs the rules on one call. On the first refusal returns refuse(code, call), which
// gives false; true when the call is accepted, with every field of call read. rows is
// null for the whole-image call.
template <typename Refuse>
bool check_drawing_call(const ZEB_Host *host, ZEB_Object *destination, ZEB_Object *points, const RowRange *rows,
                        DrawingCall &call, Refuse &&refuse) {
    if (destination == nullptr) return refuse(Refusal::destination_null, call);
    call.tag = zeb_validation_tag(destination);
    if (call.tag != ZEB_TAG_ALIVE) return refuse(Refusal::destination_not_live, call);
    if (points == nullptr) return refuse(Refusal::points_null, call);
    if (host == nullptr) return refuse(Refusal::no_host, call);
    call.points_class = points->class_id;
    if (!host->isCompatible(call.points_class, ZEB_CLASS_FLOAT_ARRAY)) return refuse(Refusal::points_class, call);
    call.floats = points->zebArrayGetNumElements();
    if (call.pairs() < 1) return refuse(Refusal::no_pair, call);
    call.element_bytes = destination->zebArrayGetElementByteSize();
    if (call.element_bytes != kPixelBytes) return refuse(Refusal::pixel_size, call);
    call.pixels = destination->zebArrayGetPointer();
    if (call.pixels == nullptr) return refuse(Refusal::destination_no_storage, call);
    call.coordinates = points->zebArrayGetPointer();
    if (call.coordinates == nullptr) return refuse(Refusal::points_no_storage, call);
    call.width = destination->zebArrayGetWidth();
    call.height = destination->zebArrayGetHeight();
    if (rows != nullptr && call.rows_end(*rows) > call.height) return refuse(Refusal::rows_past_height, call);
    return true;
}

}  // namespace vornix::render

#endif
