// A host's starting point: a ZEB_Host in which every operation that the plug-in
// never calls already has a body (one that does nothing), so that a host writes
// only the five that the plug-in does call:
//
//    4  zebNewObjectByID        a new object of a class, owned by the caller
//    5  zebDeleteObject         destroys an object that the host made
//    7  zebRegisterFunction     records a script function of the plug-in
//   10  zebNewPooledObjectByID  as 4, possibly served from a pool
//   18  zebPrint                prints a finished text
//
// Those five stay pure here, so a host that leaves one out does not compile.
// The constructor of ZEB_Host clears class_compat_map: a host sets every entry
// it needs itself, [20][20] among them for its float arrays to be usable as points.
#ifndef VORNIX_HOST_HOST_BASE_H
#define VORNIX_HOST_HOST_BASE_H

#include "../contract/interface.h"

namespace vornix::host {

class HostBase : public ZEB_Host {
public:
// Positions 1 to 19 one by one (leaving out 4, 5, 7, 10 and 18), then 20 to 139 ten at a
// time; with the destructor, 135 entries.
// clang-format off
#define VORNIX_HOST_BASE_ENTRY(p) void zebHostEntry##p() override {}
#define VORNIX_HOST_BASE_TENS(t)                                                    \
    VORNIX_HOST_BASE_ENTRY(t##0) VORNIX_HOST_BASE_ENTRY(t##1) VORNIX_HOST_BASE_ENTRY(t##2) \
    VORNIX_HOST_BASE_ENTRY(t##3) VORNIX_HOST_BASE_ENTRY(t##4) VORNIX_HOST_BASE_ENTRY(t##5) \
    VORNIX_HOST_BASE_ENTRY(t##6) VORNIX_HOST_BASE_ENTRY(t##7) VORNIX_HOST_BASE_ENTRY(t##8) \
    VORNIX_HOST_BASE_ENTRY(t##9)
    VORNIX_HOST_BASE_ENTRY(1) VORNIX_HOST_BASE_ENTRY(2) VORNIX_HOST_BASE_ENTRY(3)
    VORNIX_HOST_BASE_ENTRY(6)
    VORNIX_HOST_BASE_ENTRY(8) VORNIX_HOST_BASE_ENTRY(9)
    VORNIX_HOST_BASE_ENTRY(11) VORNIX_HOST_BASE_ENTRY(12) VORNIX_HOST_BASE_ENTRY(13) VORNIX_HOST_BASE_ENTRY(14)
    VORNIX_HOST_BASE_ENTRY(15) VORNIX_HOST_BASE_ENTRY(16) VORNIX_HOST_BASE_ENTRY(17)
    VORNIX_HOST_BASE_ENTRY(19)
    VORNIX_HOST_BASE_TENS(2) VORNIX_HOST_BASE_TENS(3) VORNIX_HOST_BASE_TENS(4) VORNIX_HOST_BASE_TENS(5)
    VORNIX_HOST_BASE_TENS(6) VORNIX_HOST_BASE_TENS(7) VORNIX_HOST_BASE_TENS(8) VORNIX_HOST_BASE_TENS(9)
    VORNIX_HOST_BASE_TENS(10) VORNIX_HOST_BASE_TENS(11) VORNIX_HOST_BASE_TENS(12) VORNIX_HOST_BASE_TENS(13)
#undef VORNIX_HOST_BASE_TENS
#undef VORNIX_HOST_BASE_ENTRY
    // clang-format on
};

}  // namespace vornix::host

#endif
