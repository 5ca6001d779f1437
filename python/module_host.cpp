#include "module_host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <utility>

namespace vornix_python {

BufferFloatArray::~BufferFloatArray() {
    if (borrowing_) values = nullptr;  // the lender's, not ours to free
}

void BufferFloatArray::borrow(zeb_f32 *floats, zeb_u32 count) {
    FloatArray::zebArrayAlloc(0, 0, 0, 0);  // lets go of owned floats
    values = floats;
    allocated = used = count;
    borrowing_ = true;
}

zeb_s32 BufferFloatArray::zebArrayAlloc(zeb_u32 count, zeb_u32 a, zeb_u32 b, zeb_u32 c) {
    if (borrowing_) return 0;
    return FloatArray::zebArrayAlloc(count, a, b, c);
}

ModuleHost::ModuleHost() {
    addClass(ZEB_CLASS_FLOAT_ARRAY, [] { return static_cast<ZEB_Object *>(new BufferFloatArray); });
}

std::vector<vornix_host::Registration> ModuleHost::takeRegistrations() {
    std::lock_guard guard(registrations_lock_);
    return std::exchange(new_registrations_, {});
}

void ModuleHost::zebDeleteObject(ZEB_Object *object) {
    TrackingHost::zebDeleteObject(object);
    std::lock_guard guard(registrations_lock_);  // a registration being copied stays
    clearRecords();
}

void ModuleHost::zebRegisterFunction(ZEB_ScriptFunction function, const char *name, zeb_u32 return_type,
                                     const char *return_class, zeb_u32 argument_count, const zeb_u32 *argument_types,
                                     const char **argument_classes, zeb_u32 last) {
    std::lock_guard guard(registrations_lock_);
    TrackingHost::zebRegisterFunction(function, name, return_type, return_class, argument_count, argument_types,
                                      argument_classes, last);
    new_registrations_.push_back(registrations.back());
}

const HostRef &default_host() {
    // Never destroyed: plug-ins and arrays may still refer to it while the process exits.
    static const HostRef *host = new HostRef(std::make_shared<ModuleHost>());
    return *host;
}

namespace {

// Per plug-in file (keyed by its ZEB_Init): the host it consults and how many
// LoadedPlugins hold the file open. Used with the GIL held.
struct Installed {
    HostRef host;
    int openings = 0;
};
std::map<void *, Installed> &installed_hosts() {
    static auto *files = new std::map<void *, Installed>;
    return *files;
}

}  // namespace

LoadedPlugin::LoadedPlugin(HostRef host, std::string path) : host_(std::move(host)), path_(std::move(path)) {
    plugin_ = std::make_unique<vornix_host::Plugin>(path_);
    if (!plugin_->loaded()) throw std::runtime_error("cannot load " + path_ + ": " + plugin_->error());
    identity_ = plugin_->symbol("ZEB_Init");
    if (identity_ == nullptr)
        throw std::runtime_error(path_ + " is not a plug-in of this interface (it has no ZEB_Init)");
    Installed &installed = installed_hosts()[identity_];
    ++installed.openings;
    installed.host = host_;
    host_->takeRegistrations();  // only what this ZEB_Init registers
    plugin_->init(*host_);
    functions_ = host_->takeRegistrations();
}

LoadedPlugin::~LoadedPlugin() {
    if (identity_ == nullptr) return;
    auto found = installed_hosts().find(identity_);
    if (--found->second.openings > 0) return;
    plugin_->exit();
    plugin_.reset();                 // unloads the file
    installed_hosts().erase(found);  // and only then lets its host go
}

const ModuleHost &LoadedPlugin::consulted_host() const { return *installed_hosts().at(identity_).host; }

std::string bundled_plugin_path() {
    Dl_info self;
    if (dladdr(reinterpret_cast<void *>(&bundled_plugin_path), &self) == 0 || self.dli_fname == nullptr) return "";
    std::string dir(self.dli_fname);
    dir.erase(dir.find_last_of('/') + 1);
    for (const std::string candidate :
         {"../" VORNIX_PLUGIN_NAME, VORNIX_PLUGIN_FROM_MODULE_DIR "/" VORNIX_PLUGIN_NAME}) {
        const std::string path = dir + candidate;
        if (access(path.c_str(), R_OK) == 0) return path;
    }
    return "";
}

}  // namespace vornix_python
