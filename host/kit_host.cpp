#include "kit_host.h"

#include "../plugin/entry.h"
#include "classes.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace vornix::host {

Host::Host() {
    zeb_host = this;
    add_value_classes(*this);
    add_array_classes(*this);
    add_container_classes(*this);
}

Host::~Host() {
    if (zeb_host == this) zeb_host = nullptr;
}

void Host::add_class(zeb_u32 class_id, Factory make) {
    std::lock_guard guard(lock_);
    classes_[class_id] = std::move(make);
    if (class_id < 256) class_compat_map[class_id][class_id] = 1;
}

void Host::set_compatible(zeb_u32 a, zeb_u32 b, bool compatible) {
    if (a < 256 && b < 256) class_compat_map[a][b] = compatible ? 1 : 0;
}

ZEB_Object *Host::make(zeb_u32 class_id) {
    auto found = classes_.find(class_id);
    if (found == classes_.end()) return nullptr;
    ZEB_Object *object = found->second();
    if (object == nullptr) return nullptr;
    object->class_id = class_id;
    account_.open(object);
    return object;
}

ZEB_Object *Host::zebNewObjectByID(zeb_u32 class_id) {
    std::lock_guard guard(lock_);
    return make(class_id);
}

ZEB_Object *Host::zebNewPooledObjectByID(zeb_u32 class_id, zeb_u32 pool_priority) {
    std::lock_guard guard(lock_);
    ZEB_Object *object = make(class_id);
    if (object == nullptr) return nullptr;
    // Pooled objects carry a non-zero first handle half; the second is the priority.
    if (++pool_serial_ == 0) pool_serial_ = 1;
    object->pool_handle[0] = pool_serial_;
    object->pool_handle[1] = pool_priority;
    return object;
}

void Host::zebDeleteObject(ZEB_Object *object) {
    // The destructor clears the first handle half, so the block goes back to the heap.
    if (account_.close(object)) delete object;
}

void Host::zebRegisterFunction(ZEB_ScriptFunction function, const char *name, zeb_u32 return_type,
                               const char *return_class, zeb_u32 argument_count, const zeb_u32 *argument_types,
                               const char **argument_classes, zeb_u32 last) {
    Registration r{function,
                   name != nullptr ? name : "",
                   return_type,
                   return_class != nullptr ? return_class : "",
                   {},
                   {},
                   last,
                   {},
                   argument_count,
                   name != nullptr};
    if (argument_count != 0 && argument_types == nullptr) r.malformed = "null argument types";
    if (argument_count != 0 && argument_classes == nullptr)
        r.malformed += std::string(r.malformed.empty() ? "" : ", ") + "null argument classes";
    // Types that cannot be read are not recorded, so the call is refused by its count.
    if (argument_types != nullptr)
        for (zeb_u32 i = 0; i < argument_count; ++i) {
            r.argument_types.push_back(argument_types[i]);
            const char *c = argument_classes != nullptr ? argument_classes[i] : nullptr;
            r.argument_classes.push_back(c != nullptr ? c : "");
        }
    std::lock_guard guard(lock_);
    registrations.push_back(std::move(r));
}

std::vector<Registration> Host::take_registrations() {
    std::lock_guard guard(lock_);
    return std::exchange(registrations, {});
}

void Host::zebPrint(const char *) {}

const Registration *Host::find(const std::string &name) const {
    // The latest registration of a name wins, as a second ZEB_Init replaces the first.
    for (auto it = registrations.rbegin(); it != registrations.rend(); ++it)
        if (it->name == name) return &*it;
    return nullptr;
}

bool Host::call(const std::string &name, std::vector<_zebargcell> cells) {
    const Registration *r = find(name);
    if (r == nullptr || r->function == nullptr || cells.size() != r->argument_types.size()) return false;
    r->function(cells.data());
    return true;
}

namespace {

// The loader knows an object by every name it was loaded under and hands that object back to a
// later dlopen of such a name before it opens anything, for as long as the object stays loaded
// (one with unique symbols stays for ever). A descriptor's number is reused once it is closed,
// so the kit keeps one descriptor open for each plug-in file it loaded (the process's life
// long): the name it loads a file under always names that file.
std::mutex kept_lock;  // kept, and each load through a kept descriptor
std::map<std::pair<dev_t, ino_t>, int> kept;

// Loads the regular file open at fd (st is its status), whose path is path.
void *load_descriptor(int fd, const struct stat &st, const std::string &path, std::string &error) {
    std::lock_guard guard(kept_lock);
    auto [at, added] = kept.try_emplace({st.st_dev, st.st_ino}, -1);
    if (added) {
        at->second = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (at->second < 0) {
            error = path + ": cannot open shared object file: " + std::strerror(errno);
            kept.erase(at);
            return nullptr;
        }
    }
    const std::string shown = "/proc/self/fd/" + std::to_string(at->second);
    void *handle = dlopen(shown.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *e = dlerror();
        error = e != nullptr ? e : "cannot load " + path;
        // The loader's message names the file by the caller's path, not by the descriptor's.
        for (std::size_t from; (from = error.find(shown)) != std::string::npos;)
            error.replace(from, shown.size(), path);
        // Nothing was loaded under the name: the descriptor need not be kept.
        if (added) {
            close(at->second);
            kept.erase(at);
        }
    }
    return handle;
}

}  // namespace

PluginFile::PluginFile(const std::string &path) : path_(path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error_ = path + ": cannot open shared object file: " + std::strerror(errno);
        return;
    }
    if (fstat(fd, &status_) != 0 || !S_ISREG(status_.st_mode)) {
        close(fd);
        error_ = path + ": not a regular file";
        return;
    }
    fd_ = fd;
}

PluginFile::~PluginFile() {
    if (fd_ >= 0) close(fd_);
}

Plugin::Plugin(const std::string &path) {
    if (path.find('/') != std::string::npos) {
        const PluginFile file(path);
        load(file);
        return;
    }
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char *e = dlerror();
        error_ = e != nullptr ? e : "cannot load " + path;
    }
}

Plugin::Plugin(const PluginFile &file) { load(file); }

void Plugin::load(const PluginFile &file) {
    if (!file.opened())
        error_ = file.error();
    else
        handle_ = load_descriptor(file.descriptor(), file.status(), file.path(), error_);
}

Plugin::~Plugin() {
    if (handle_ != nullptr) dlclose(handle_);
}

void *Plugin::symbol(const char *name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

bool Plugin::init(ZEB_Host &host) {
    auto entry = reinterpret_cast<ZEB_InitFunction>(symbol("ZEB_Init"));
    if (entry == nullptr) return false;
    entry(&host);
    return true;
}

bool Plugin::exit() {
    auto entry = reinterpret_cast<ZEB_ExitFunction>(symbol("ZEB_Exit"));
    if (entry == nullptr) return false;
    entry();
    return true;
}

std::string default_plugin_path(const char *also) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    self[n] = 0;
    std::string dir(self);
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
    return name.find('/') == std::string::npos ? "./" + name : name;
}

}  // namespace vornix::host
