// Entry points that the host finds by their plain names after loading the plug-in.
// Internal to the plug-in and its tests: not installed; a host finds them with dlsym.
#ifndef VORNIX_PLUGIN_ENTRY_H
#define VORNIX_PLUGIN_ENTRY_H

#include "../contract/zeb_host.h"

extern "C" {

// Stores the host and registers "vornix_render" and "vornix_render_threaded".
ZEB_EXPORT void ZEB_Init(ZEB_Host *host);
// Called before unloading; does nothing.
ZEB_EXPORT void ZEB_Exit(void);

// Script call wrappers: unpack the argument cells and call the renderers.
ZEB_EXPORT void __APIC__vornix_render(_zebargcell *arguments);
ZEB_EXPORT void __APIC__vornix_render_threaded(_zebargcell *arguments);
}

#endif
