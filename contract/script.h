// What a script sees of the plug-in: the names of the two functions it registers with
// the host, and the two colours they draw. Hosts, front ends and the validator call
// the functions and read the pixels by these names.
#ifndef VORNIX_CONTRACT_SCRIPT_H
#define VORNIX_CONTRACT_SCRIPT_H

// (destination, points): draws the whole image.
#define ZEB_FUNCTION_RENDER "vornix_render"
// (destination, points, first row, row count): draws a strip of consecutive rows.
#define ZEB_FUNCTION_RENDER_THREADED "vornix_render_threaded"

// Every pixel the functions write is opaque white or opaque black.
#define ZEB_PIXEL_WHITE 0xFFFFFFFFu
#define ZEB_PIXEL_BLACK 0xFF000000u

#endif
