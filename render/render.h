// The two drawing functions of the point field. Internal to the plug-in and its tests: not
// installed; a host reaches them through the functions the plug-in registers.
#ifndef VORNIX_RENDER_RENDER_H
#define VORNIX_RENDER_RENDER_H

#include "../contract/types.h"

extern "C" {

// Draws the whole image of destination (32-bit pixels) from the (x, y) pairs of
// points (a float array). Refuses silently, before writing, what it cannot use.
ZEB_EXPORT void vornix_render(ZEB_Object *destination, ZEB_Object *points);

// Draws rows [first_row, first_row + row_count) with the band kernel constants.
// Calls on disjoint row ranges of one destination may run on several threads at once.
ZEB_EXPORT void vornix_render_threaded(ZEB_Object *destination, ZEB_Object *points, zeb_u32 first_row,
                                       zeb_u32 row_count);
}

#endif
