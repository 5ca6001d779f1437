// Internal to the kit: not installed.
// The recording hosts, for tests and the validator: the kit's Host, which also
// records what the plug-in did (registrations, deletions with their classes,
// printed texts, objects made, array allocations) and fails on request (the
// n-th creation, every creation of a class, the n-th array allocation). These
// are the kit's test seams, and this is the one header that holds them: the
// installed kit has none (its arrays are recorded here by subclasses of them).
//
// RecordingHost also destroys what it is handed back and never handed out (a
// stray, still counted as a bad release), for tests that hand the library
// objects they made themselves. StrictRecordingHost holds every release to the
// account as Host does: a stray is counted and left alone, so a test or the
// validator survives a double release to report it.
#ifndef VORNIX_HOST_RECORDING_HOST_H
#define VORNIX_HOST_RECORDING_HOST_H

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "arrays.h"
#include "kit_host.h"

namespace vornix::host {

class RecordingHost : public Host {
public:
    RecordingHost() { record_arrays(); }

    // A kit integer, string or value array (IntArray, StringArray, ValueArray) whose
    // zebArrayAlloc is recorded by the host that made it and refused when the host says
    // so: a refused call returns 0 and leaves the array empty, its old elements let go,
    // as a failed one does. This host makes its arrays of these classes; a test host that
    // gives a class its own array derives it from this one to keep the records.
    template <class Array>
    class RecordedArray : public Array {
    public:
        explicit RecordedArray(RecordingHost &host) : host_(&host) {}
        zeb_s32 zebArrayAlloc(zeb_u32 count, zeb_u32 a, zeb_u32 b, zeb_u32 c) override {
            if (host_->admit_allocation(this, count, a, b, c)) return Array::zebArrayAlloc(count, a, b, c);
            Array::zebArrayAlloc(0, 0, 0, 0);  // lets go of the old elements
            return 0;
        }

    private:
        RecordingHost *host_;
    };

    // ---- Failures on request ----
    // The n-th creation from now on (1 = the next) yields null; 0 turns it off.
    void refuse_creation(zeb_u64 n) {
        std::lock_guard guard(records_lock_);
        refuse_at_ = n;
    }
    // Every creation of that class yields null while refused.
    void refuse_class(zeb_u32 class_id, bool refuse = true) {
        std::lock_guard guard(records_lock_);
        refused_classes_[class_id] = refuse;
    }
    // The n-th zebArrayAlloc of a host integer, string or value array from now on
    // (1 = the next) returns 0; 0 turns it off.
    void refuse_allocation(zeb_u64 n) {
        std::lock_guard guard(records_lock_);
        refuse_allocation_at_ = n;
    }

    // ---- What the plug-in did (registrations: Host::registrations) ----
    std::vector<ZEB_Object *> deleted;     // every object handed to zebDeleteObject, in order
    std::vector<zeb_u32> deleted_classes;  // their class ids, read before deletion
    std::vector<std::string> printed;      // every text given to zebPrint
    zeb_u64 created = 0;                   // objects handed out, pooled or not
    struct Allocation {
        ZEB_Object *array;
        zeb_u32 count, a, b, c;  // the zebArrayAlloc arguments
        bool admitted;           // false when refused on request
    };
    std::vector<Allocation> allocations;  // zebArrayAlloc on integer, string and value arrays

    // Forgets the records, registrations among them (the account stays).
    void clear_records() {
        take_registrations();
        std::lock_guard guard(records_lock_);
        deleted.clear();
        deleted_classes.clear();
        printed.clear();
        allocations.clear();
        created = 0;
    }
    // Forgets the account (the records stay).
    void reset_account() { account_.reset(); }

    // ---- ZEB_Host ----
    ZEB_Object *zebNewObjectByID(zeb_u32 class_id) override {
        return counted(refused(class_id) ? nullptr : Host::zebNewObjectByID(class_id));
    }
    ZEB_Object *zebNewPooledObjectByID(zeb_u32 class_id, zeb_u32 pool_priority) override {
        return counted(refused(class_id) ? nullptr : Host::zebNewPooledObjectByID(class_id, pool_priority));
    }
    // As Host, and records what it takes. A stray is destroyed and recorded too
    // unless strays are kept; a kept one is not read, as it may be gone already.
    void zebDeleteObject(ZEB_Object *object) override {
        const bool accounted = account_.close(object);
        if (!accounted && !strays_destroyed_) return;
        {
            std::lock_guard guard(records_lock_);
            deleted.push_back(object);
            deleted_classes.push_back(object != nullptr ? object->class_id : 0);
        }
        delete object;
    }
    void zebPrint(const char *text) override {
        std::lock_guard guard(records_lock_);
        printed.emplace_back(text != nullptr ? text : "");
    }

protected:
    // A host that leaves strays alone (StrictRecordingHost).
    struct KeepStrays {};
    explicit RecordingHost(KeepStrays) : strays_destroyed_(false) { record_arrays(); }

private:
    void record_arrays() {
        add_class(ZEB_CLASS_INT_ARRAY,
                  [this] { return static_cast<ZEB_Object *>(new RecordedArray<IntArray>(*this)); });
        add_class(ZEB_CLASS_STRING_ARRAY,
                  [this] { return static_cast<ZEB_Object *>(new RecordedArray<StringArray>(*this)); });
        add_class(ZEB_CLASS_VALUE_ARRAY,
                  [this] { return static_cast<ZEB_Object *>(new RecordedArray<ValueArray>(*this)); });
    }
    // Records the allocation; false when it is to be refused.
    bool admit_allocation(ZEB_Object *array, zeb_u32 count, zeb_u32 a, zeb_u32 b, zeb_u32 c) {
        std::lock_guard guard(records_lock_);
        const bool admitted = !(refuse_allocation_at_ != 0 && --refuse_allocation_at_ == 0);
        allocations.push_back({array, count, a, b, c, admitted});
        return admitted;
    }

    // Whether this creation is refused on request; every creation counts towards refuse_creation's n.
    bool refused(zeb_u32 class_id) {
        std::lock_guard guard(records_lock_);
        if (refuse_at_ != 0 && --refuse_at_ == 0) return true;
        auto found = refused_classes_.find(class_id);
        return found != refused_classes_.end() && found->second;
    }
    ZEB_Object *counted(ZEB_Object *object) {
        if (object != nullptr) {
            std::lock_guard guard(records_lock_);
            ++created;
        }
        return object;
    }

    const bool strays_destroyed_ = true;
    std::mutex records_lock_;  // the records and the refusals
    std::map<zeb_u32, bool> refused_classes_;
    zeb_u64 refuse_at_ = 0;
    zeb_u64 refuse_allocation_at_ = 0;
};

class StrictRecordingHost : public RecordingHost {
public:
    StrictRecordingHost() : RecordingHost(KeepStrays{}) {}
};

}  // namespace vornix::host

#endif
