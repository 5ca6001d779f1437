/*
 * Both public functions feed the renderer's own check_drawing_call a callback that turns a refusal
 * into a line of text. Because no rule is repeated here, the explanation cannot drift from what
 * the renderer accepts; only the wording is local. The text is built from the DrawingCall values
 * that the checks read, without asking the objects again.
 */
#include "diagnose.h"

#include <cstdio>

#include "../render/refusal.h"

namespace vornix::host {
namespace {

using vornix::render::DrawingCall;
using vornix::render::Refusal;
using vornix::render::RowRange;

// Always ten characters, such as 0x0000002A for 42, which fit the buffer with their terminator.
std::string hex(zeb_u32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The line that names a refusal, quoting what the rules read.
std::string message(Refusal refusal, const DrawingCall &call, const RowRange *rows) {
    // There is no default case, so a compiler can warn when a new Refusal lacks its line. Without
    // one it would reach the empty string at the end, which callers take to mean the call is
    // accepted.
    switch (refusal) {
    case Refusal::destination_null: return "destination: null pointer";
    case Refusal::destination_not_live:
        return "destination: not live (validation tag " + hex(call.tag) + ", not " + hex(ZEB_TAG_ALIVE) + ")";
    case Refusal::points_null: return "points: null pointer";
    case Refusal::no_host: return "host: none to ask for the class map";
    case Refusal::points_class: {
        const std::string id = std::to_string(call.points_class);
        const std::string wanted = std::to_string(ZEB_CLASS_FLOAT_ARRAY);
        // Ids at or above the limit are explained by the limit itself, since quoting a map entry
        // for them would name one that does not exist.
        const std::string why = call.points_class >= ZEB_CLASS_LIMIT
                                    ? "class ids of " + std::to_string(ZEB_CLASS_LIMIT) + " or more are usable as none"
                                    : "class_compat_map[" + id + "][" + wanted + "] is 0";
        return "points: class " + id + " is not usable as class " + wanted + " (" + why + ")";
    }
    case Refusal::no_pair:
        return "points: fewer than one (x, y) pair (zebArrayGetNumElements is " + std::to_string(call.floats) + ")";
    case Refusal::pixel_size:
        return "destination: elements are not " + std::to_string(vornix::render::kPixelBytes) +
               " bytes (zebArrayGetElementByteSize is " + std::to_string(call.element_bytes) + ")";
    case Refusal::destination_no_storage: return "destination: no storage (zebArrayGetPointer is null)";
    case Refusal::points_no_storage: return "points: no storage (zebArrayGetPointer is null)";
    case Refusal::rows_past_height:
        // The only case that reads rows, so this refusal must not be raised for a call without a
        // range. First row 90 plus 20 rows reads as 110 exceeding a height of 100.
        return "rows: first row " + std::to_string(rows->first) + " + row count " + std::to_string(rows->count) +
               " = " + std::to_string(call.rows_end(*rows)) + " exceeds the height " + std::to_string(call.height);
    }
    return "";
}

std::string diagnose(const ZEB_Host &host, ZEB_Object *destination, ZEB_Object *points, const RowRange *rows) {
    DrawingCall call;
    std::string reason;
    // reason stays empty unless the callback runs. Each run overwrites it, so naming the first
    // failure depends on the checks ending there; the callback returns false after storing its
    // text.
    vornix::render::check_drawing_call(&host, destination, points, rows, call,
                                       [&](Refusal refusal, const DrawingCall &read) {
                                           reason = message(refusal, read, rows);
                                           return false;
                                       });
    return reason;
}

}  // namespace

std::string diagnose_render(const ZEB_Host &host, ZEB_Object *destination, ZEB_Object *points) {
    // Null rows marks a call that has no row range.
    return diagnose(host, destination, points, nullptr);
}

std::string diagnose_render_threaded(const ZEB_Host &host, ZEB_Object *destination, ZEB_Object *points,
                                     zeb_u32 first_row, zeb_u32 row_count) {
    const RowRange rows{first_row, row_count};
    // Passing the address of a local is fine because the text is finished before diagnose returns.
    return diagnose(host, destination, points, &rows);
}

}  // namespace vornix::host
