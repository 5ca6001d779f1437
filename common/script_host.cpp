/*
 * Loads plug-in files, runs their ZEB_Init against a host, and keeps what they register for the
 * script modules to look up and call. A per-file table, shared by the LoadedPlugin objects, counts
 * the openings and names the host that the file consults now. Loading the file again appends a new
 * epoch to a chain, so a call that holds an older epoch keeps the later hosts alive too. The last
 * close runs the plug-in's exit, unloads the file and drops its table entry.
 */
#include "script_host.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <utility>

#include "contract/script.h"
#include "host/diagnose.h"

namespace vornix::common {

void BufferFloatArray::borrow(zeb_f32 *floats, zeb_u32 count) {
    lend(floats);
    // With allocated equal to used, the array shows no spare room past the lent floats.
    allocated = used = count;
}

void BufferPixelArray::borrow(zeb_u32 *lent, zeb_u32 row_width, zeb_u32 rows) {
    lend(lent);
    width = row_width;
    height = rows;
}

ModuleHost::ModuleHost() {
    add_class(ZEB_CLASS_FLOAT_ARRAY, [] { return static_cast<ZEB_Object *>(new BufferFloatArray); });
    add_class(vornix::host::kPixelArrayClass, [] { return static_cast<ZEB_Object *>(new BufferPixelArray); });
}

Registrations ModuleHost::take_functions() {
    // Usable registrations are collected even after a faulty one, but only the first fault is
    // kept. The name is tested first because the other messages quote it. A function that declares
    // no arguments may leave its type array out.
    Registrations taken;
    for (vornix::host::Registration &r : take_registrations()) {
        std::string fault;
        const std::string counted = std::to_string(r.declared_arguments) + " arguments but a null ";
        if (!r.named)
            fault = "a function with a null name";
        else if (r.function == nullptr)
            fault = "function \"" + r.name + "\" with a null function pointer";
        else if (r.declared_arguments != 0 && r.argument_types.size() != r.declared_arguments)
            fault = "function \"" + r.name + "\" with " + counted + "argument-type array";
        else if (!r.malformed.empty())
            fault = "function \"" + r.name + "\" with " + counted + "argument-class array";
        if (fault.empty())
            taken.functions.push_back(std::move(r));
        else if (taken.fault.empty())
            taken.fault = "it registered " + fault;
    }
    return taken;
}

const HostRef &default_host() {
    // Never destroyed: plug-ins and arrays may still refer to it while the process exits.
    static const HostRef *host = new HostRef(std::make_shared<ModuleHost>());
    return *host;
}

HostEpoch::~HostEpoch() {
    // Unlinks the chain one epoch at a time: a long chain must not recurse.
    while (next && next.use_count() == 1) next = std::exchange(next->next, nullptr);
}

namespace {

// Per plug-in file (keyed by its ZEB_Init): the epoch of the host it consults
// and how many LoadedPlugins hold the file open. Used on the script's thread.
struct Installed {
    std::shared_ptr<HostEpoch> current;
    int openings = 0;
};
std::map<void *, Installed> &installed_hosts() {
    static auto *files = new std::map<void *, Installed>;
    return *files;
}

// Why the entry named `name` at address cannot be called: "" when it is a
// function. Calling data or an absent symbol would end the process.
std::string entry_fault(const char *name, void *address) {
    Dl_info info;
    void *entry = nullptr;
    // dladdr1 can find the file but no symbol there, which leaves entry null, so both results are
    // tested.
    if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr)
        return std::string(name) + " is not a symbol of a loaded file";
    const unsigned type = ELF64_ST_TYPE(static_cast<const ElfW(Sym) *>(entry)->st_info);
    if (type != STT_FUNC && type != STT_GNU_IFUNC) return std::string(name) + " is exported as data, not a function";
    return "";
}

}  // namespace

LoadedPlugin::LoadedPlugin(HostRef host, std::string path) : host_(std::move(host)), path_(std::move(path)) {
    plugin_ = std::make_unique<vornix::host::Plugin>(path_);
    if (!plugin_->loaded()) throw std::runtime_error("cannot load " + path_ + ": " + plugin_->error());
    void *init = plugin_->symbol("ZEB_Init");
    if (init == nullptr) throw std::runtime_error(path_ + " is not a plug-in of this interface (it has no ZEB_Init)");
    for (const char *entry : {"ZEB_Init", "ZEB_Exit"}) {
        void *address = entry == std::string("ZEB_Init") ? init : plugin_->symbol(entry);
        // Only ZEB_Exit can be null here, and a plug-in may do without it.
        if (address == nullptr) continue;
        const std::string fault = entry_fault(entry, address);
        if (!fault.empty()) throw std::runtime_error(path_ + " is not a plug-in of this interface: " + fault);
    }
    host_->take_functions();  // only what this ZEB_Init registers
    plugin_->init(*host_);
    // The plug-in reaches host_ from now on. The epoch it left stays while a
    // call that began with it runs.
    identity_ = init;
    Installed &installed = installed_hosts()[identity_];
    ++installed.openings;
    auto epoch = std::make_shared<HostEpoch>(host_);
    // The old epoch is linked to the new one before it stops being current, so whoever holds the
    // old one also keeps the host that the plug-in has just moved to.
    if (installed.current) installed.current->next = epoch;
    installed.current = std::move(epoch);
    Registrations registered = host_->take_functions();
    if (!registered.fault.empty()) {
        // The destructor does not run when a constructor throws, so the opening counted above must
        // be given back here.
        close();
        throw std::runtime_error(path_ + " is not a usable plug-in: " + registered.fault);
    }
    functions_ = std::move(registered.functions);
}

LoadedPlugin::~LoadedPlugin() { close(); }

void LoadedPlugin::close() {
    // identity_ is null once closed, which makes a second close() harmless.
    if (identity_ == nullptr) return;
    auto found = installed_hosts().find(identity_);
    identity_ = nullptr;
    // With two openings, the first close stops here at 1: the other holder still needs the plug-in
    // initialised.
    if (--found->second.openings > 0) return;
    plugin_->exit();
    plugin_.reset();                 // unloads the file
    installed_hosts().erase(found);  // and only then lets its host go
}

// This can differ from host_: when one file is loaded with host A and then with B, both
// LoadedPlugin objects get B here. After close() the lookup throws std::out_of_range.
const ModuleHost &LoadedPlugin::consulted_host() const { return *installed_hosts().at(identity_).current->host; }

// Take the hold before the call starts and keep it until the call returns, since another load may
// change the current epoch in between.
CallHold LoadedPlugin::hold() const { return installed_hosts().at(identity_).current; }

std::string bundled_plugin_path(std::initializer_list<const char *> candidates) {
    Dl_info self;
    if (dladdr(reinterpret_cast<void *>(&bundled_plugin_path), &self) == 0 || self.dli_fname == nullptr) return "";
    std::string dir(self.dli_fname);
    // Keeps the slash: "/a/b/lib.so" becomes "/a/b/". Without any slash, npos + 1 wraps to 0 and
    // dir becomes empty.
    dir.erase(dir.find_last_of('/') + 1);
    return host::first_readable(dir, candidates);
}

const vornix::host::Registration *find_registration(const LoadedPlugin &plugin, const std::string &name) {
    // Searched from the back, so the last registration of a repeated name wins. The pointer refers
    // into plugin's own list and must not outlive it.
    for (auto it = plugin.functions().rbegin(); it != plugin.functions().rend(); ++it)
        if (it->name == name) return &*it;
    return nullptr;
}

std::string unregistered_text(const LoadedPlugin &plugin, const std::string &name) {
    return plugin.path() + " registered no function \"" + name + "\"";
}

// Cells are read as objects or integers only when both the name and the exact argument types
// match, so cells must hold as many entries as the function takes. An empty result means that no
// reason was found.
std::string refusal(const LoadedPlugin &plugin, const vornix::host::Registration &f,
                    const std::vector<_zebargcell> &cells) {
    const std::vector<zeb_u32> whole{ZEB_TYPE_OBJECT, ZEB_TYPE_OBJECT};
    const std::vector<zeb_u32> band{ZEB_TYPE_OBJECT, ZEB_TYPE_OBJECT, ZEB_TYPE_INT, ZEB_TYPE_INT};
    if (f.name == ZEB_FUNCTION_RENDER && f.argument_types == whole)
        return vornix::host::diagnose_render(plugin.consulted_host(), cells[0].o, cells[1].o);
    if (f.name == ZEB_FUNCTION_RENDER_THREADED && f.argument_types == band)
        return vornix::host::diagnose_render_threaded(plugin.consulted_host(), cells[0].o, cells[1].o,
                                                      static_cast<zeb_u32>(cells[2].raw),
                                                      static_cast<zeb_u32>(cells[3].raw));
    return "";
}

std::string drew_nothing_reason(const LoadedPlugin &plugin, const vornix::host::Registration &function,
                                const std::vector<_zebargcell> &cells, const UndrawnPixel &pixel) {
    // The reason is worked out after the call from the same cells, so they must still be valid;
    // failing that, the pixel itself is described.
    const std::string reason = refusal(plugin, function, cells);
    return reason.empty() ? undrawn_text(pixel) : reason;
}

std::string argument_count_text(const std::string &function, std::size_t takes, std::size_t given) {
    return function + " takes " + std::to_string(takes) + " arguments (" + std::to_string(given) + " given)";
}

std::string result_type_text(const vornix::host::Registration &function) {
    return function.name + " returns type code " + std::to_string(function.return_type) +
           ", which this host cannot receive";
}

std::string drew_nothing_text(const std::string &function, const std::string &reason) {
    return function + " drew nothing: " + reason;
}

}  // namespace vornix::common
