// Entry points that the host finds by their plain names after loading the plug-in.
#ifndef VORNIX_PLUGIN_ENTRY_H
#define VORNIX_PLUGIN_ENTRY_H

#include "../contract/host.h"

extern "C" {

// The host interface handed to the last ZEB_Init (null before it, or when that call passed
// null). Written only by ZEB_Init, before any script call; afterwards only read (from any thread).
ZEB_EXPORT extern ZEB_Host *zeb_host;

// Stores the host and registers "vornix_render" and "vornix_render_threaded".
ZEB_EXPORT void ZEB_Init(ZEB_Host *host);
// Called before unloading; does nothing.
ZEB_EXPORT void ZEB_Exit(void);

// Script call wrappers: unpack the argument cells and call the renderers.
ZEB_EXPORT void __APIC__vornix_render(_zebargcell *arguments);
ZEB_EXPORT void __APIC__vornix_render_threaded(_zebargcell *arguments);
}

#endif
