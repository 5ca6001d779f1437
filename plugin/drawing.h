// Internal to the plug-in and its tests: not installed. The call wrappers of the
// plug-in's two drawing functions, which ZEB_Init registers.
#ifndef VORNIX_PLUGIN_DRAWING_H
#define VORNIX_PLUGIN_DRAWING_H

#include "entry.h"

// Unpack the argument cells and call the renderers.
ZEB_CALL_WRAPPER(vornix_render);
ZEB_CALL_WRAPPER(vornix_render_threaded);

#endif
