// What every plug-in of this interface exports, and what a host looks up after
// dlopen: the entries ZEB_Init and ZEB_Exit, found by these plain names, and the
// types a host casts their dlsym results to.
//
// A plug-in defines both entries in its own code. ZEB_Init keeps the host (the
// object interface reads it through zeb_host) and registers each script function
// with ZEB_Host::zebRegisterFunction. The descriptions it passes (name, type codes,
// class names) are read by the host during the call and again whenever it looks
// the function up, so they must stay valid while the plug-in is loaded: static
// arrays. ZEB_Exit runs before the host unloads the plug-in.
//
// Call wrappers. The function registered for a script function <name> is the
// plug-in's exported __APIC__<name>: a plain (extern "C") function that takes the
// call's argument cells, one _zebargcell per declared argument in order, and
// returns nothing. ZEB_CALL_WRAPPER(name) declares it.
#ifndef VORNIX_PLUGIN_ENTRY_H
#define VORNIX_PLUGIN_ENTRY_H

#include "../contract/zeb_host.h"

extern "C" {

// Called once by the host after loading, with its interface; a second call
// replaces the host and registers the same functions again. A null host
// registers nothing.
ZEB_EXPORT void ZEB_Init(ZEB_Host *host);
// Called by the host before it unloads the plug-in.
ZEB_EXPORT void ZEB_Exit(void);

// What a host casts dlsym(library, "ZEB_Init") and dlsym(library, "ZEB_Exit") to.
typedef void (*ZEB_InitFunction)(ZEB_Host *host);
typedef void (*ZEB_ExitFunction)(void);
}

// The prefix of every call wrapper's exported name.
#define ZEB_CALL_WRAPPER_PREFIX "__APIC__"
// Declares (or, followed by a body, defines) the call wrapper of script function name.
#define ZEB_CALL_WRAPPER(name) extern "C" ZEB_EXPORT void __APIC__##name(_zebargcell *arguments)

#endif
