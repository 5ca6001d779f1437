/*
 * Keeps a set of object addresses under one lock and compares them without ever dereferencing
 * them, so close and is_outstanding also work for an object that is already destroyed.
 */
#include "account.h"

namespace vornix::host {

void ObjectAccount::open(const ZEB_Object *object) {
    if (object == nullptr) return;
    std::lock_guard guard(lock_);
    outstanding_.insert(object);
}

bool ObjectAccount::close(const ZEB_Object *object) {
    std::lock_guard guard(lock_);
    // erase returns the number removed, 0 or 1; null, which open never inserts, therefore counts
    // as a bad release.
    if (outstanding_.erase(object) != 0) return true;
    ++bad_releases_;
    return false;
}

std::size_t ObjectAccount::outstanding() const {
    std::lock_guard guard(lock_);
    return outstanding_.size();
}

bool ObjectAccount::is_outstanding(const ZEB_Object *object) const {
    std::lock_guard guard(lock_);
    return outstanding_.count(object) != 0;
}

std::size_t ObjectAccount::bad_releases() const {
    std::lock_guard guard(lock_);
    return bad_releases_;
}

void ObjectAccount::reset() {
    std::lock_guard guard(lock_);
    outstanding_.clear();
    bad_releases_ = 0;
}

}  // namespace vornix::host
