// The chief header of the object interface under the library's own folder: the same
// declarations as <vornix/contract/interface.h>, and a supported name for them.
#ifndef VORNIX_OBJECTS_INTERFACE_H
#define VORNIX_OBJECTS_INTERFACE_H

#include "../contract/interface.h"

#endif
