// The kit's host for programs: a complete ZEB_Host that makes and deletes objects
// of its classes and keeps account of them, keeps the compatibility map and the
// plug-in's registrations, loads plug-ins with dlopen and calls their registered
// script functions by name. It keeps no record of calls; a test host built on it
// does (recording_host.h).
//
// Threads: object creation, deletion and registration take the host's locks, so
// plug-in code may call them from several threads. The registrations are read
// (find, call) after ZEB_Init has returned, and not while a plug-in registers.
#ifndef VORNIX_HOST_KIT_HOST_H
#define VORNIX_HOST_KIT_HOST_H

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <initializer_list>
#include <string>
#include <vector>

#include "account.h"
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
    zeb_u32 declared_arguments = 0;  // the argument count the call gave
    bool named = true;               // false when the name was null (name is then "")
};

class Host : public HostBase {
public:
    // Makes a new object of one host class; the host owns what it makes until it
    // hands it out, and deletes it with the virtual destructor.
    using Factory = std::function<ZEB_Object *()>;

    // Builds the host with all its classes and makes it the interface's zeb_host
    // for the object code compiled into this kit.
    Host();
    ~Host() override;
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    // Adds (or replaces) a class; it is usable as itself.
    void add_class(zeb_u32 class_id, Factory make);
    void set_compatible(zeb_u32 a, zeb_u32 b, bool compatible = true);

    // ---- The account of the objects handed out ----
    std::size_t outstanding() const { return account_.outstanding(); }
    bool is_outstanding(const ZEB_Object *object) const { return account_.is_outstanding(object); }
    std::size_t bad_releases() const { return account_.bad_releases(); }

    // ---- What the plug-in registered ----
    std::vector<Registration> registrations;  // in their order; written under the host's lock
    // Hands over the registrations made so far and keeps none, so a host that loads
    // plug-ins again and again does not pile them up.
    std::vector<Registration> take_registrations();
    // Calls a registered script function with its argument cells. False when the
    // name is unknown or the cell count differs from the registered count.
    bool call(const std::string &name, std::vector<_zebargcell> cells);
    const Registration *find(const std::string &name) const;

    // ---- ZEB_Host ----
    ZEB_Object *zebNewObjectByID(zeb_u32 class_id) override;
    // Destroys an object this host handed out. Anything else (a second release, an
    // object it never made) is counted as a bad release and left alone, so the
    // caller survives to report it.
    void zebDeleteObject(ZEB_Object *object) override;
    void zebRegisterFunction(ZEB_ScriptFunction function, const char *name, zeb_u32 return_type,
                             const char *return_class, zeb_u32 argument_count, const zeb_u32 *argument_types,
                             const char **argument_classes, zeb_u32 last) override;
    ZEB_Object *zebNewPooledObjectByID(zeb_u32 class_id, zeb_u32 pool_priority) override;
    // Drops the text: a program that shows what the plug-in prints overrides this.
    void zebPrint(const char *text) override;

protected:
    ObjectAccount account_;

private:
    ZEB_Object *make(zeb_u32 class_id);
    std::map<zeb_u32, Factory> classes_;
    zeb_u32 pool_serial_ = 0;
    std::recursive_mutex lock_;  // classes_, pool_serial_, registrations
};

// A plug-in file opened to be loaded: without blocking (a FIFO is refused, not waited on), and
// kept only when it is a regular file. A Plugin made from it loads this very file, whatever the
// path names by then. Owns its descriptor.
class PluginFile {
public:
    explicit PluginFile(const std::string &path);
    ~PluginFile();
    PluginFile(const PluginFile &) = delete;
    PluginFile &operator=(const PluginFile &) = delete;

    bool opened() const { return fd_ >= 0; }
    // Why it is not open, "PATH: not a regular file" or as the loader words a file it cannot open.
    const std::string &error() const { return error_; }
    const std::string &path() const { return path_; }
    int descriptor() const { return fd_; }
    // The file's status when it was opened.
    const struct stat &status() const { return status_; }

private:
    std::string path_;
    std::string error_;
    int fd_ = -1;
    struct stat status_ {};
};

// A plug-in loaded with dlopen, found by the plain names of its entries. A path with a slash is
// loaded as a PluginFile of it; a bare name goes to the loader's search path as dlopen takes it.
// Loader errors name the file by its path.
class Plugin {
public:
    explicit Plugin(const std::string &path);
    // Loads the file opened; its error() when it is not open.
    explicit Plugin(const PluginFile &file);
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
    void load(const PluginFile &file);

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

#endif
