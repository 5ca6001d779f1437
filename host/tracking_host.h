// A stand-in host that keeps account of every object it hands out, for tests and
// fuzz targets that must prove ownership right: each object made is handed back
// through zebDeleteObject exactly once, and nothing else is ever handed back.
//
// Threads: the account has its own lock, so objects may be made and handed back on
// several threads at once.
#ifndef VORNIX_HOST_TRACKING_HOST_H
#define VORNIX_HOST_TRACKING_HOST_H

#include <cstddef>
#include <mutex>
#include <set>

#include "host.h"

namespace vornix::host {

class TrackingHost : public StandInHost {
public:
    // Objects handed out and not yet handed back.
    std::size_t outstanding() const;
    bool isOutstanding(const ZEB_Object *object) const;
    // Handed back without being outstanding: a double release, or an object the host never made.
    std::size_t badReleases() const;
    // Forgets the account (the records of the base class stay).
    void resetAccount();

    ZEB_Object *zebNewObjectByID(zeb_u32 class_id) override;
    ZEB_Object *zebNewPooledObjectByID(zeb_u32 class_id, zeb_u32 pool_priority) override;
    // A bad release is counted and the object is left alone, so the caller survives to report it.
    void zebDeleteObject(ZEB_Object *object) override;

private:
    ZEB_Object *note(ZEB_Object *object);
    mutable std::mutex account_lock_;
    std::set<const ZEB_Object *> outstanding_;
    std::size_t bad_releases_ = 0;
};

}  // namespace vornix::host

// Deprecated: the kit's namespace before 0.3, kept as an alias for one release.
namespace vornix_host = vornix::host;

#endif
