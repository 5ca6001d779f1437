// The kit's host keeps account of every object it hands out (account.h, Host);
// this header keeps the old name of the host that did so, for one release.
#ifndef VORNIX_HOST_TRACKING_HOST_H
#define VORNIX_HOST_TRACKING_HOST_H

#include "host.h"

namespace vornix::host {
using TrackingHost [[deprecated("use vornix::host::Host")]] = Host;
}  // namespace vornix::host

#endif
