// The account a host keeps of its objects: each one it hands out, until it is
// handed back through zebDeleteObject. A host asks the account before it
// destroys what it is handed, so a double release, or an object it never made,
// is counted and left alone instead of freed a second time.
//
// Threads: every member takes the account's own lock, so objects may be handed
// out and back on several threads at once.
#ifndef VORNIX_HOST_ACCOUNT_H
#define VORNIX_HOST_ACCOUNT_H

#include <cstddef>
#include <mutex>
#include <unordered_set>

#include "../contract/interface.h"

namespace vornix::host {

class ObjectAccount {
public:
    // An object handed out; null is ignored.
    void open(const ZEB_Object *object);
    // An object handed back: true when it was outstanding, and is no more; false
    // (a bad release) when it was not.
    bool close(const ZEB_Object *object);

    // Objects handed out and not yet handed back.
    std::size_t outstanding() const;
    bool is_outstanding(const ZEB_Object *object) const;
    // Handed back without being outstanding: a double release, or an object never handed out.
    std::size_t bad_releases() const;
    // Forgets every outstanding object and the bad releases.
    void reset();

private:
    mutable std::mutex lock_;
    std::unordered_set<const ZEB_Object *> outstanding_;  // guarded by lock_
    std::size_t bad_releases_ = 0;                        // guarded by lock_
};

}  // namespace vornix::host

#endif
