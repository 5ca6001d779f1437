// The stand-in host: a complete ZEB_Host for tests, tools and plug-in authors.
// It makes and deletes objects of its own classes, keeps the compatibility map,
// records registrations, deletions and printed text, loads plug-ins with dlopen
// and calls their registered script functions by name.
//
// Threads: object creation, deletion and printing take an internal lock, so
// plug-in code may call them from several threads. The records are for reading
// after the calls are done.
#ifndef VORNIX_HOST_HOST_H
#define VORNIX_HOST_HOST_H

#include <functional>
#include <map>
#include <mutex>
#include <initializer_list>
#include <string>
#include <vector>

#include "host_base.h"

namespace vornix::host {

// One zebRegisterFunction call, copied out of the plug-in's static descriptions.
struct Registration {
    ZEB_ScriptFunction function;
    std::string name;
    zeb_u32 return_type;
    std::string return_class;
    std::vector<zeb_u32> argument_types;
    std::vector<std::string> argument_classes;
    zeb_u32 last;
    // What was wrong with the call itself (a null array where arguments are
    // declared), or "": such a registration is kept, with what could be read.
    std::string malformed = {};
};

class StandInHost : public HostBase {
public:
    // Makes a new object of one host class; the host owns what it makes until it
    // hands it out, and deletes it with the virtual destructor.
    using Factory = std::function<ZEB_Object *()>;

    // Builds the host with all its classes and makes it the interface's zeb_host
    // for the object code compiled into this kit.
    StandInHost();
    ~StandInHost() override;

    // Adds (or replaces) a class; it is usable as itself.
    void addClass(zeb_u32 class_id, Factory make);
    void setCompatible(zeb_u32 a, zeb_u32 b, bool compatible = true);

    // Failure injection: the n-th creation from now on (1 = the next) yields null;
    // 0 turns it off. refuseClass makes every creation of that class yield null.
    void refuseCreation(zeb_u64 n);
    void refuseClass(zeb_u32 class_id, bool refuse = true);
    // The n-th zebArrayAlloc of a host integer, string or value array from now on
    // (1 = the next) returns 0; 0 turns it off.
    void refuseAllocation(zeb_u64 n);
    // Called by those arrays for every zebArrayAlloc: records it, and false when it
    // is to be refused.
    bool admitAllocation(ZEB_Object *array, zeb_u32 count, zeb_u32 a, zeb_u32 b, zeb_u32 c);

    // ---- What the plug-in did ----
    std::vector<Registration> registrations;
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
    void clearRecords();

    // Calls a registered script function with its argument cells. False when the
    // name is unknown or the cell count differs from the registered count.
    bool call(const std::string &name, std::vector<_zebargcell> cells);
    const Registration *find(const std::string &name) const;

    // ---- ZEB_Host ----
    ZEB_Object *zebNewObjectByID(zeb_u32 class_id) override;
    void zebDeleteObject(ZEB_Object *object) override;
    void zebRegisterFunction(ZEB_ScriptFunction function, const char *name, zeb_u32 return_type,
                             const char *return_class, zeb_u32 argument_count, const zeb_u32 *argument_types,
                             const char **argument_classes, zeb_u32 last) override;
    ZEB_Object *zebNewPooledObjectByID(zeb_u32 class_id, zeb_u32 pool_priority) override;
    void zebPrint(const char *text) override;

private:
    ZEB_Object *make(zeb_u32 class_id);
    std::map<zeb_u32, Factory> classes_;
    std::map<zeb_u32, bool> refused_classes_;
    zeb_u64 refuse_at_ = 0;
    zeb_u64 refuse_allocation_at_ = 0;
    zeb_u32 pool_serial_ = 0;
    std::recursive_mutex lock_;
};

// A plug-in loaded with dlopen, found by the plain names of its entries.
class Plugin {
public:
    explicit Plugin(const std::string &path);
    ~Plugin();
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    bool loaded() const { return handle_ != nullptr; }
    const std::string &error() const { return error_; }
    void *symbol(const char *name) const;
    // Calls ZEB_Init with the host; false when the entry is missing.
    bool init(ZEB_Host &host);
    // Calls ZEB_Exit; false when the entry is missing.
    bool exit();

private:
    void *handle_ = nullptr;
    std::string error_;
};

// The first of candidates, each relative to folder (which ends in '/'), that this process may
// read, or "" when there is none: where a program or a module finds the plug-in it ships with.
std::string first_readable(const std::string &folder, std::initializer_list<const char *> candidates);

// The plug-in that sits next to the running program (in its folder, its parent or ../lib/),
// else at `also` relative to the program's folder when given, or "" when there is none.
std::string default_plugin_path(const char *also = nullptr);

// A plug-in named on a command line, as dlopen is to take it: a name without a slash is the
// file in the current folder, never one the loader looks up on its search path.
std::string named_plugin_path(const std::string &name);

}  // namespace vornix::host

// Deprecated: the kit's namespace before 0.3, kept as an alias for one release.
namespace vornix_host = vornix::host;

#endif
