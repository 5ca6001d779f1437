/*
 * Plays the host to a plug-in loaded from a shared library and records what the plug-in asks of
 * it. Plugin loads the library and passes the host to its ZEB_Init entry; registrations that
 * arrive through zebRegisterFunction are stored, and call later finds one by name and runs it on a
 * set of argument cells. Objects come from the factories stored by addClass, and the refuse
 * methods make chosen requests fail. lock_ guards the factories, the countdowns and every write to
 * the records.
 */
#include "host.h"

#include "classes.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace vornix::host {

StandInHost::StandInHost() {
    zeb_host = this;
    add_value_classes(*this);
    add_array_classes(*this);
    add_container_classes(*this);
}

StandInHost::~StandInHost() {
    // A host built later has taken zeb_host over, so an older one clears it only while it still
    // points here.
    if (zeb_host == this) zeb_host = nullptr;
}

void StandInHost::addClass(zeb_u32 class_id, Factory make) {
    std::lock_guard guard(lock_);
    classes_[class_id] = std::move(make);
    // Each class is usable as itself from the start. The map covers ids below 256; a higher id
    // still gets its factory but no entry.
    if (class_id < 256) class_compat_map[class_id][class_id] = 1;
}

// Sets one direction only: a usable as b says nothing of b usable as a, which needs a second call.
void StandInHost::setCompatible(zeb_u32 a, zeb_u32 b, bool compatible) {
    if (a < 256 && b < 256) class_compat_map[a][b] = compatible ? 1 : 0;
}

// Refuses the n-th creation from now, once: with n = 3, two requests bring the countdown to 1 and
// the third reaches 0 and fails. 0 turns it off, and it stays at 0 after firing.
void StandInHost::refuseCreation(zeb_u64 n) {
    std::lock_guard guard(lock_);
    refuse_at_ = n;
}

void StandInHost::refuseClass(zeb_u32 class_id, bool refuse) {
    std::lock_guard guard(lock_);
    refused_classes_[class_id] = refuse;
}

void StandInHost::refuseAllocation(zeb_u64 n) {
    std::lock_guard guard(lock_);
    refuse_allocation_at_ = n;
}

bool StandInHost::admitAllocation(ZEB_Object *array, zeb_u32 count, zeb_u32 a, zeb_u32 b, zeb_u32 c) {
    std::lock_guard guard(lock_);
    // The same one-shot countdown as for creations. The request is recorded either way, with
    // admitted telling the two outcomes apart.
    const bool admitted = !(refuse_allocation_at_ != 0 && --refuse_allocation_at_ == 0);
    allocations.push_back({array, count, a, b, c, admitted});
    return admitted;
}

// Empties only the records; factories, refusals still pending and the compatibility map stay as
// set.
void StandInHost::clearRecords() {
    std::lock_guard guard(lock_);
    registrations.clear();
    deleted.clear();
    deleted_classes.clear();
    printed.clear();
    allocations.clear();
    created = 0;
}

// Callers must hold lock_, and the factory runs under it. The countdown comes first, so requests
// for refused or unknown classes use it up too, while created counts only objects really made.
ZEB_Object *StandInHost::make(zeb_u32 class_id) {
    if (refuse_at_ != 0 && --refuse_at_ == 0) return nullptr;
    auto refused = refused_classes_.find(class_id);
    if (refused != refused_classes_.end() && refused->second) return nullptr;
    auto found = classes_.find(class_id);
    if (found == classes_.end()) return nullptr;
    ZEB_Object *object = found->second();
    if (object == nullptr) return nullptr;
    object->class_id = class_id;
    ++created;
    return object;
}

ZEB_Object *StandInHost::zebNewObjectByID(zeb_u32 class_id) {
    std::lock_guard guard(lock_);
    return make(class_id);
}

ZEB_Object *StandInHost::zebNewPooledObjectByID(zeb_u32 class_id, zeb_u32 pool_priority) {
    std::lock_guard guard(lock_);
    ZEB_Object *object = make(class_id);
    if (object == nullptr) return nullptr;
    // Pooled objects carry a non-zero first handle half; the second is the priority.
    if (++pool_serial_ == 0) pool_serial_ = 1;
    object->pool_handle[0] = pool_serial_;
    object->pool_handle[1] = pool_priority;
    return object;
}

void StandInHost::zebDeleteObject(ZEB_Object *object) {
    {
        // The lock ends with this block, before the delete: a dying value array hands its owned
        // payloads back through this method, which takes lock_ again. The class id is also read
        // here, while the object still exists.
        std::lock_guard guard(lock_);
        deleted.push_back(object);
        deleted_classes.push_back(object != nullptr ? object->class_id : 0);
    }
    // The destructor clears the first handle half, so the block goes back to the heap.
    delete object;
}

void StandInHost::zebRegisterFunction(ZEB_ScriptFunction function, const char *name, zeb_u32 return_type,
                                      const char *return_class, zeb_u32 argument_count, const zeb_u32 *argument_types,
                                      const char **argument_classes, zeb_u32 last) {
    Registration r{
        function, name != nullptr ? name : "", return_type, return_class != nullptr ? return_class : "", {}, {}, last,
        {}};
    if (argument_count != 0 && argument_types == nullptr) r.malformed = "null argument types";
    // Both faults are kept in one text: a count of 2 with two null arrays gives "null argument
    // types, null argument classes".
    if (argument_count != 0 && argument_classes == nullptr)
        r.malformed += std::string(r.malformed.empty() ? "" : ", ") + "null argument classes";
    // Types that cannot be read are not recorded, so the call is refused by its count.
    if (argument_types != nullptr)
        for (zeb_u32 i = 0; i < argument_count; ++i) {
            r.argument_types.push_back(argument_types[i]);
            const char *c = argument_classes != nullptr ? argument_classes[i] : nullptr;
            r.argument_classes.push_back(c != nullptr ? c : "");
        }
    // The record is built before the lock is taken, so lock_ is held only for the push.
    std::lock_guard guard(lock_);
    registrations.push_back(std::move(r));
}

void StandInHost::zebPrint(const char *text) {
    std::lock_guard guard(lock_);
    printed.emplace_back(text != nullptr ? text : "");
}

// The result points into registrations, so it must not be used after clearRecords.
const Registration *StandInHost::find(const std::string &name) const {
    // The latest registration of a name wins, as a second ZEB_Init replaces the first.
    for (auto it = registrations.rbegin(); it != registrations.rend(); ++it)
        if (it->name == name) return &*it;
    return nullptr;
}

// cells is taken by value, so changes the function makes to the cells themselves do not reach the
// caller's vector.
bool StandInHost::call(const std::string &name, std::vector<_zebargcell> cells) {
    const Registration *r = find(name);
    if (r == nullptr || r->function == nullptr || cells.size() != r->argument_types.size()) return false;
    r->function(cells.data());
    return true;
}

Plugin::Plugin(const std::string &path) {
    // RTLD_NOW resolves undefined functions at load, so a missing one fails here and not in a
    // later call; RTLD_LOCAL keeps the library's symbols from serving other libraries.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char *e = dlerror();
        error_ = e != nullptr ? e : "cannot load " + path;
    }
}

// Does not run ZEB_Exit; a caller who wants it calls exit first. Pointers from symbol must not be
// used afterwards.
Plugin::~Plugin() {
    if (handle_ != nullptr) dlclose(handle_);
}

void *Plugin::symbol(const char *name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

bool Plugin::init(ZEB_Host &host) {
    auto entry = reinterpret_cast<void (*)(ZEB_Host *)>(symbol("ZEB_Init"));
    if (entry == nullptr) return false;
    entry(&host);
    return true;
}

bool Plugin::exit() {
    auto entry = reinterpret_cast<void (*)()>(symbol("ZEB_Exit"));
    if (entry == nullptr) return false;
    entry();
    return true;
}

std::string default_plugin_path(const char *also) {
    char self[PATH_MAX];
    // readlink adds no terminating zero, so one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    self[n] = 0;
    std::string dir(self);
    // Keeps the trailing slash, since first_readable simply joins the strings: /opt/app/bin/tool
    // gives /opt/app/bin/, and the second candidate becomes /opt/app/bin/../libvornix.so.
    dir.erase(dir.find_last_of('/') + 1);
    std::string path = first_readable(dir, {"libvornix.so", "../libvornix.so", "../lib/libvornix.so"});
    if (path.empty() && also != nullptr) path = first_readable(dir, {also});
    return path;
}

std::string first_readable(const std::string &folder, std::initializer_list<const char *> candidates) {
    for (const char *candidate : candidates) {
        std::string path = folder + candidate;
        if (access(path.c_str(), R_OK) == 0) return path;
    }
    return "";
}

std::string named_plugin_path(const std::string &name) {
    // dlopen looks up a name without a slash in the system's library paths, so "demo.so" becomes
    // "./demo.so" to mean the current folder.
    return name.find('/') == std::string::npos ? "./" + name : name;
}

}  // namespace vornix::host
