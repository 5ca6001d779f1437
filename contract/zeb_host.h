// The host interface the plug-in was handed: the one global that the library's
// object code, wrappers and renderers share with the plug-in's entry.
#ifndef VORNIX_CONTRACT_ZEB_HOST_H
#define VORNIX_CONTRACT_ZEB_HOST_H

#include "host.h"

extern "C" {

// The host interface handed to the last ZEB_Init (null before it, or when that call passed
// null). Written only by ZEB_Init, before any script call; afterwards only read (from any thread).
ZEB_EXPORT extern ZEB_Host *zeb_host;
}

#endif
