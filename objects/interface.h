// Deprecated: the chief header is <vornix/contract/interface.h>. This one forwards
// to it for one release, so that hosts written for 0.2 keep compiling.
#ifndef VORNIX_OBJECTS_INTERFACE_H
#define VORNIX_OBJECTS_INTERFACE_H

#include "../contract/interface.h"

#endif
