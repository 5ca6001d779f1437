// The check groups of the validator, in the order they run, and what each needs.
// Every group runs in its own child process (runner.h) with a fresh recording host
// and its own load of the plug-in.
#ifndef VORNIX_TOOLS_VALIDATE_GROUPS_H
#define VORNIX_TOOLS_VALIDATE_GROUPS_H

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "checks.h"
#include "elf_symbols.h"
#include "host/kit_host.h"
#include "host/recording_host.h"
#include "runner.h"

namespace vornix::tools::validate {

// Which of the drawing functions of this interface a plug-in registers. A plug-in
// of its own may register neither; one that registers the band function registers
// the whole-image function too.
enum class DrawingForm { Both, WholeOnly, Neither };
inline constexpr DrawingForm kDrawingForms[] = {DrawingForm::Both, DrawingForm::WholeOnly, DrawingForm::Neither};

struct Context {
    std::string plugin;          // the path as given
    const SymbolTable *symbols;  // its dynamic symbols
    std::uint32_t cases;         // random cases per function
    std::uint64_t seed;          // seed of the random cases
    // While expectations are worked out: the drawing functions the plug-in is taken
    // to register. A group that runs on the plug-in asks the plug-in instead.
    DrawingForm drawing = DrawingForm::Both;
};

struct Group {
    const char *name;     // as --groups and --require spell it
    const char *summary;  // one line for --help and --list-groups
    // Observes the plug-in, in the child.
    void (*run)(const Context &context, Checks &checks);
    // The values run must observe, which the parent judges: worked out from tables
    // alone, without loading the plug-in.
    std::vector<Observation> (*expected)(const Context &context);
};

// Every group, in the order they run.
std::span<const Group> all_groups();

// The values a group must observe, worked out without the plug-in: one list
// for each set of drawing functions a plug-in may register.
Expectations expectations(const Group &group, const Context &context);

// The plug-in loaded into a fresh recording host and initialised. Reports a failure
// and gives null when it cannot be loaded or has no entry.
//
// A plug-in must leave its host as it found it: the host's table pointer and its
// compatibility map are checked after ZEB_Init, and the table pointer again when the
// session ends (the map then too, unless the group changed it on purpose).
struct Session {
    vornix::host::StrictRecordingHost host;  // keeps account of every object it hands out
    vornix::host::Plugin plugin;
    Checks *checks = nullptr;            // where the checks at the end go
    bool map_changed_here = false;       // the group itself changed the compatibility map
    const void *table_before = nullptr;  // the host's table pointer before ZEB_Init
    std::vector<zeb_u8> map_before;      // its compatibility map then
    explicit Session(const std::string &path) : plugin(path) {}
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    // Checks that the host is as it was before ZEB_Init.
    void expect_host_intact(Checks &to, const char *when);
    // A symbol of the plug-in by its stored name, or null.
    template <typename T>
    T *symbol(const char *name) const {
        return reinterpret_cast<T *>(plugin.symbol(name));
    }
};
std::unique_ptr<Session> open_session(const Context &context, Checks &checks);

// The groups, each in its own source.
void check_exports(const Context &context, Checks &checks);
std::vector<Observation> expected_exports(const Context &context);
void check_registration(const Context &context, Checks &checks);
std::vector<Observation> expected_registration(const Context &context);
void check_renderers(const Context &context, Checks &checks);
void check_bands(const Context &context, Checks &checks);
std::vector<Observation> expected_renderers(const Context &context);
std::vector<Observation> expected_bands(const Context &context);
void check_table(const Context &context, Checks &checks);
std::vector<Observation> expected_table(const Context &context);
void check_lifecycle(const Context &context, Checks &checks);
std::vector<Observation> expected_lifecycle(const Context &context);
void check_forwarding(const Context &context, Checks &checks);
std::vector<Observation> expected_forwarding(const Context &context);
void check_hostile(const Context &context, Checks &checks);
std::vector<Observation> expected_hostile(const Context &context);
void check_reflection(const Context &context, Checks &checks);
std::vector<Observation> expected_reflection(const Context &context);
void check_host_refusals(const Context &context, Checks &checks);
std::vector<Observation> expected_host_refusals(const Context &context);

// The drawing functions found: on the plug-in, whether whole and band are there;
// where the parent works out the values, the form assumed. One registering the band function alone is
// none of the forms (each group that sees it fails).
struct DrawingFound {
    bool whole = false, band = false;
};
DrawingFound drawing_assumed(const Context &context);
// As the first value of a group that depends on them: "both", "vornix_render",
// "neither" or "vornix_render_threaded" (the band function alone).
std::string drawing_text(DrawingFound found);
// Why a drawing group is absent when neither function is registered.
std::string neither_drawing_function();

}  // namespace vornix::tools::validate

#endif
