// The check groups of the validator, in the order they run, and what each needs.
// Every group runs in its own child process (runner.h) with a fresh stand-in host
// and its own load of the plug-in.
#ifndef VORNIX_TOOLS_VALIDATE_GROUPS_H
#define VORNIX_TOOLS_VALIDATE_GROUPS_H

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "checks.h"
#include "elf_symbols.h"
#include "host/host.h"
#include "host/tracking_host.h"

namespace vornix_validate {

struct Context {
    std::string plugin;          // the path as given
    const SymbolTable *symbols;  // its dynamic symbols
    std::uint32_t cases;         // random cases per function
    std::uint64_t seed;          // seed of the random cases
};

struct Group {
    const char *name;     // as --groups and --require spell it
    const char *summary;  // one line for --help and --list-groups
    void (*run)(const Context &context, Checks &checks);
};

// Every group, in the order they run.
std::span<const Group> all_groups();

// The plug-in loaded into a fresh stand-in host and initialised. Reports a failure
// and gives null when it cannot be loaded or has no entry.
struct Session {
    vornix_host::TrackingHost host;  // keeps account of every object it hands out
    vornix_host::Plugin plugin;
    explicit Session(const std::string &path) : plugin(path) {}
    // A symbol of the plug-in by its stored name, or null.
    template <typename T>
    T *symbol(const char *name) const {
        return reinterpret_cast<T *>(plugin.symbol(name));
    }
};
std::unique_ptr<Session> open_session(const Context &context, Checks &checks);

// The groups, each in its own source.
void check_exports(const Context &context, Checks &checks);
void check_registration(const Context &context, Checks &checks);
void check_renderers(const Context &context, Checks &checks);
void check_bands(const Context &context, Checks &checks);
void check_table(const Context &context, Checks &checks);
void check_lifecycle(const Context &context, Checks &checks);
void check_forwarding(const Context &context, Checks &checks);
void check_hostile(const Context &context, Checks &checks);
void check_reflection(const Context &context, Checks &checks);
void check_host_refusals(const Context &context, Checks &checks);

// The script functions of this interface, as registered.
inline constexpr const char *kWholeFunction = "vornix_render";
inline constexpr const char *kBandFunction = "vornix_render_threaded";

}  // namespace vornix_validate

#endif
