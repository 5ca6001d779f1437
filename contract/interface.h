// The object interface shared by host and plug-in: include this one header. It holds
// the contract alone; the plug-in's own entry points are not part of it.
#ifndef VORNIX_CONTRACT_INTERFACE_H
#define VORNIX_CONTRACT_INTERFACE_H

#include "types.h"
#include "object.h"
#include "zeb_string.h"
#include "value.h"
#include "nodes.h"
#include "event.h"
#include "stream.h"
#include "boxed.h"
#include "iterator.h"
#include "host_arrays.h"
#include "wrappers.h"
#include "host.h"
#include "zeb_host.h"
#include "script.h"

#endif
