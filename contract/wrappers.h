// The plain-function wrappers: zeb_object_<name>(object, ...) for every row of
// contract/wrapper_list.inc, each the same as the member ZEB_Object::_<name>(...).
// The object itself is never tested: callers pass a live object.
#ifndef VORNIX_CONTRACT_WRAPPERS_H
#define VORNIX_CONTRACT_WRAPPERS_H

#include "object.h"

// The object first, then the row's own arguments.
#define ZEB_OBJECT_FIRST(...) (ZEB_Object * self __VA_OPT__(, ) __VA_ARGS__)

extern "C" {
#define ZEB_WRAPPER(qualifier, name, result, takes, passes) ZEB_EXPORT result zeb_object_##name ZEB_OBJECT_FIRST takes;
#include "wrapper_list.inc"
}

#endif
