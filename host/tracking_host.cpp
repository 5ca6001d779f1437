/*
 * Creation passes each new object through note, which enters it in a locked set, and release must
 * find it there before the base host destroys it. A release that finds no entry only raises the
 * bad release count. The queries take the same lock.
 */
#include "tracking_host.h"

namespace vornix::host {

std::size_t TrackingHost::outstanding() const {
    std::lock_guard guard(account_lock_);
    return outstanding_.size();
}

bool TrackingHost::isOutstanding(const ZEB_Object *object) const {
    std::lock_guard guard(account_lock_);
    return outstanding_.count(object) != 0;
}

std::size_t TrackingHost::badReleases() const {
    std::lock_guard guard(account_lock_);
    return bad_releases_;
}

void TrackingHost::resetAccount() {
    std::lock_guard guard(account_lock_);
    outstanding_.clear();
    bad_releases_ = 0;
}

ZEB_Object *TrackingHost::note(ZEB_Object *object) {
    if (object != nullptr) {
        std::lock_guard guard(account_lock_);
        outstanding_.insert(object);
    }
    return object;
}

ZEB_Object *TrackingHost::zebNewObjectByID(zeb_u32 class_id) { return note(StandInHost::zebNewObjectByID(class_id)); }

ZEB_Object *TrackingHost::zebNewPooledObjectByID(zeb_u32 class_id, zeb_u32 pool_priority) {
    return note(StandInHost::zebNewPooledObjectByID(class_id, pool_priority));
}

void TrackingHost::zebDeleteObject(ZEB_Object *object) {
    {
        std::lock_guard guard(account_lock_);
        // Erasing before destruction means that of two threads releasing one object only one goes
        // on. The lock is dropped before the delete, so a destructor may release further objects
        // here.
        if (outstanding_.erase(object) == 0) {
            ++bad_releases_;
            return;
        }
    }
    StandInHost::zebDeleteObject(object);
}

}  // namespace vornix::host
