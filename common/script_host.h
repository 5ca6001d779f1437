// Internal: the host of the script modules (Python's and Lua's vornix): the kit's host, whose
// float and pixel arrays can borrow storage that a script lends, and the plug-ins it loads.
//
// Threads: hosts, plug-ins and their records are made and dropped by one thread at a time, the
// script's (with Python's GIL held, or on the thread that owns the Lua state). Plug-in functions
// may run on other threads and reach the host from any of them; the kit's host takes its own
// locks for that, and keeps no record of calls.
#ifndef VORNIX_COMMON_SCRIPT_HOST_H
#define VORNIX_COMMON_SCRIPT_HOST_H

#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/arrays.h"
#include "host/kit_host.h"
#include "render_request.h"

namespace vornix::common {

// An array of the kit's that may instead borrow storage it does not own (kStorage,
// its storage pointer). Borrowed storage is never freed or reallocated here;
// whoever lent it keeps it alive for as long as this record exists.
template <class Array, auto kStorage>
class Borrowing : public Array {
public:
    ~Borrowing() override {
        if (borrowing_) this->*kStorage = nullptr;  // the lender's, not ours to free
    }
    bool borrowing() const { return borrowing_; }
    // Refused while borrowing: the storage is not the array's to replace.
    zeb_s32 zebArrayAlloc(zeb_u32 count, zeb_u32 a, zeb_u32 b, zeb_u32 c) override {
        return borrowing_ ? 0 : Array::zebArrayAlloc(count, a, b, c);
    }

protected:
    // Lets go of owned storage and points at lent; the caller sets the counts.
    void lend(std::remove_reference_t<decltype(std::declval<Array &>().*kStorage)> storage) {
        Array::zebArrayAlloc(0, 0, 0, 0);
        this->*kStorage = storage;
        borrowing_ = true;
    }

private:
    bool borrowing_ = false;
};

// Class 20 as these hosts make it: the kit's float array, which may borrow its floats.
class BufferFloatArray : public Borrowing<vornix::host::FloatArray, &vornix::host::FloatArray::values> {
public:
    void borrow(zeb_f32 *floats, zeb_u32 count);
};

// The kit's pixel array as these hosts make it, which may borrow its pixels: rows of
// width pixels without gaps.
class BufferPixelArray : public Borrowing<vornix::host::PixelArray, &vornix::host::PixelArray::pixels> {
public:
    void borrow(zeb_u32 *pixels, zeb_u32 width, zeb_u32 height);
};

// What a plug-in registered since the last look: the functions in their order,
// and the first registration this host could not copy ("" when none).
struct Registrations {
    std::vector<vornix::host::Registration> functions;
    std::string fault;
};

class ModuleHost : public vornix::host::Host {
public:
    ModuleHost();

    // The registrations since the last call that this module can call: those the
    // kit's host copied whole, and why the first other one cannot be called.
    Registrations take_functions();
};
using HostRef = std::shared_ptr<ModuleHost>;

// The host that script calls without naming one make their arrays and load
// the bundled plug-in in. Made on first use; it lives as long as the process.
const HostRef &default_host();

// One host a loaded plug-in file was pointed at, and the one it was pointed at
// next. A call through the plug-in holds the epoch current when it began; each
// epoch holds the next, so every host the plug-in may reach during the call
// (the one it began with and any that a load installs meanwhile) stays alive
// until the call returns. Made and dropped on the script's thread.
struct HostEpoch {
    explicit HostEpoch(HostRef h) : host(std::move(h)) {}
    ~HostEpoch();
    HostEpoch(const HostEpoch &) = delete;
    HostEpoch &operator=(const HostEpoch &) = delete;
    HostRef host;
    std::shared_ptr<HostEpoch> next;
};
// Held by a caller for as long as a call through a plug-in runs.
using CallHold = std::shared_ptr<const HostEpoch>;

// A plug-in file loaded for a host, with the functions it registered then.
//
// A process holds one copy of a file however often it is opened, and that copy
// talks to the host that called ZEB_Init last. That host is kept alive until
// the last LoadedPlugin of the file is gone or another host loads it, and any
// host is kept while a call that may reach it runs (HostEpoch), so a plug-in
// never reaches a host that was destroyed.
class LoadedPlugin {
public:
    // Throws std::runtime_error (the loader's reason) when the file will not load,
    // has no ZEB_Init or exports it (or ZEB_Exit) as anything but a function, or
    // registers a function this host cannot copy.
    LoadedPlugin(HostRef host, std::string path);
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin &) = delete;
    LoadedPlugin &operator=(const LoadedPlugin &) = delete;

    const HostRef &host() const { return host_; }
    // The host the plug-in consults now: the last one to load this file.
    const ModuleHost &consulted_host() const;
    const std::string &path() const { return path_; }
    const std::vector<vornix::host::Registration> &functions() const { return functions_; }
    // What a call through the plug-in holds until it returns; taken on the script's thread.
    CallHold hold() const;

private:
    void close();

    HostRef host_;
    std::string path_;
    std::unique_ptr<vornix::host::Plugin> plugin_;
    void *identity_ = nullptr;  // the file's ZEB_Init: the same for every opening of one file
    std::vector<vornix::host::Registration> functions_;
};

// The plug-in that comes with the module this code is linked into: the first of candidates,
// each relative to the module's own folder, that can be read; "" when there is none.
std::string bundled_plugin_path(std::initializer_list<const char *> candidates);

// The registration of name in plugin, the latest when it registered the name twice (as a second
// ZEB_Init replaces the first); nullptr when it registered none.
const vornix::host::Registration *find_registration(const LoadedPlugin &plugin, const std::string &name);
// What is said when plugin registered no function name.
std::string unregistered_text(const LoadedPlugin &plugin, const std::string &name);

// Why the call of a drawing function with cells draws nothing, in the kit's
// words; "" when it draws, or when function is not one of the two.
std::string refusal(const LoadedPlugin &plugin, const vornix::host::Registration &function,
                    const std::vector<_zebargcell> &cells);
// Why a call of function with cells left pixel undrawn: the kit's reason, or the pixel where the
// kit sees none.
std::string drew_nothing_reason(const LoadedPlugin &plugin, const vornix::host::Registration &function,
                                const std::vector<_zebargcell> &cells, const UndrawnPixel &pixel);
// A call of function with `given` arguments where it takes `takes`.
std::string argument_count_text(const std::string &function, std::size_t takes, std::size_t given);
// A registered function whose result type this host cannot receive.
std::string result_type_text(const vornix::host::Registration &function);
// The message of a drawing call that drew nothing: "FUNCTION drew nothing: REASON".
std::string drew_nothing_text(const std::string &function, const std::string &reason);

}  // namespace vornix::common

#endif
