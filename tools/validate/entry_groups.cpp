// The exports and registration groups: what a host finds by name in the plug-in,
// and what ZEB_Init registers.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "export_names.h"
#include "groups.h"
#include "observed.h"
#include "plugin/entry.h"

namespace vornix::tools::validate {
namespace {

bool starts_with(const std::string &s, const char *prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

bool any_symbol(const SymbolTable &symbols, const char *prefix, bool demangled) {
    for (const Symbol &s : symbols.symbols())
        if (starts_with(demangled ? s.demangled : s.name, prefix)) return true;
    return false;
}

bool has_member_prefix(const SymbolTable &symbols, const std::string &prefix) {
    for (const Symbol &s : symbols.symbols())
        if (s.function && starts_with(s.demangled, prefix.c_str())) return true;
    return false;
}

// One script function of this interface, as it must be registered.
struct FunctionRow {
    const char *name;
    std::vector<zeb_u32> argument_types;
};
const FunctionRow kFunctions[] = {
    {ZEB_FUNCTION_RENDER, {ZEB_TYPE_OBJECT, ZEB_TYPE_OBJECT}},
    {ZEB_FUNCTION_RENDER_THREADED, {ZEB_TYPE_OBJECT, ZEB_TYPE_OBJECT, ZEB_TYPE_INT, ZEB_TYPE_INT}},
};

// Names longer than this are shown cut, and registrations past this many only counted.
constexpr std::size_t kShownName = 64;
constexpr std::size_t kShownRegistrations = 8;

// A name as the report shows it: cut when long.
std::string shown_name(const std::string &name) {
    return name.size() > kShownName ? name.substr(0, kShownName) + "... (" + std::to_string(name.size()) + " bytes)"
                                    : name;
}

std::string hex_pointer(const void *p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

std::string types_text(const std::vector<zeb_u32> &types) {
    std::string text = "(";
    for (std::size_t i = 0; i < types.size(); ++i) text += (i ? ", " : "") + std::to_string(types[i]);
    return text + ")";
}

// What one registration says, as one line of the registrations' value.
std::string registration_text(const std::string &name, const std::vector<zeb_u32> &types, zeb_u32 return_type,
                              const std::string &return_class, const std::vector<std::string> &classes, zeb_u32 last,
                              const std::string &malformed = "") {
    std::string text = shown_name(name) + types_text(types) + " returns " + std::to_string(return_type);
    if (!malformed.empty()) text += " (" + malformed + ")";
    if (!return_class.empty()) text += " of class \"" + shown_name(return_class) + "\"";
    for (std::size_t a = 0; a < classes.size(); ++a)
        if (!classes[a].empty())
            text += ", argument " + std::to_string(a + 1) + " of class \"" + shown_name(classes[a]) + "\"";
    return text + ", last " + std::to_string(last) + "; ";
}

// The registrations in their order: the value the parent judges.
constexpr const char *kRegisteredCheck = "ZEB_Init registers the drawing functions of this interface, in order";

// ---- The exports: every value is the validator's reading of the plug-in's file ----

constexpr const char *kDrawingFunctionsCheck = "the drawing functions found";
constexpr const char *kFunction = "a function";
constexpr const char *kExported = "exported";

// How a name is exported: "a function", "data" or "not exported".
std::string export_kind(const SymbolTable &symbols, const std::string &name) {
    for (const Symbol &s : symbols.symbols())
        if (s.name == name) return s.function ? kFunction : "data";
    return "not exported";
}

// What an exports row reads. Every kind but Registered is the validator's own reading
// of the plug-in's file; Registered compares the function ZEB_Init registered with
// the call wrapper the loader finds.
enum class Reads { Kind, Demangled, Mangled, MemberPrefix, Registered };

struct ExportRow {
    std::string check;
    std::string expected;
    Reads reads;
    std::string name;  // the symbol, the member's prefix or the script function
};

struct ExportSection {
    const char *step;
    std::vector<ExportRow> rows;
};

ExportRow plain_function(const std::string &name) {
    return {name + " is exported as a plain function name", kFunction, Reads::Kind, name};
}

// The exports group's rows where the plug-in has the drawing functions found, in
// their order. The symbols are the validator's own reading of the file, so the
// parent knows the rows as the child does.
std::vector<ExportSection> export_sections(const SymbolTable &symbols, const DrawingFound &found) {
    std::vector<ExportSection> sections;
    sections.push_back({"entries", {plain_function("ZEB_Init"), plain_function("ZEB_Exit")}});
    // Each drawing function of the plug-in: its name and its call wrapper exported,
    // and the wrapper is what ZEB_Init registered for it.
    ExportSection wrappers{"call wrappers and renderers", {}};
    for (const FunctionRow &f : kFunctions) {
        if (!(std::strcmp(f.name, ZEB_FUNCTION_RENDER_THREADED) == 0 ? found.band : found.whole)) continue;
        const std::string wrapper = std::string(ZEB_CALL_WRAPPER_PREFIX) + f.name;
        wrappers.rows.push_back(plain_function(wrapper));
        wrappers.rows.push_back(plain_function(f.name));
        wrappers.rows.push_back({std::string("the registered function of \"") + f.name + "\" is " + wrapper,
                                 "the wrapper", Reads::Registered, f.name});
    }
    sections.push_back(std::move(wrappers));
    if (any_symbol(symbols, "ZEB_Object::", true)) {
        ExportSection members{"object interface members", {}};
        for (const char *name : kObjectMembers)
            members.rows.push_back({std::string(name) + " is exported", kExported, Reads::Demangled, name});
        members.rows.push_back(plain_function(kObjectOperator));
        for (const char *name : kObjectMangled)
            members.rows.push_back({std::string(name) + " is exported", kExported, Reads::Mangled, name});
        sections.push_back(std::move(members));
    }
    // The plain and member forms of every wrapped operation.
    if (any_symbol(symbols, "zeb_object_", false)) {
        ExportSection names{"wrappers", {}};
        for (const char *name : kWrapped) {
            names.rows.push_back(plain_function(std::string("zeb_object_") + name));
            const std::string member = std::string("ZEB_Object::_") + name + "(";
            names.rows.push_back({member + "...) is exported", kExported, Reads::MemberPrefix, member});
        }
        sections.push_back(std::move(names));
    }
    return sections;
}

// What the plug-in shows for row, and what to report when it is not the expected value.
std::pair<std::string, std::string> read_export(const Session &session, const SymbolTable &symbols,
                                                const ExportRow &row) {
    const auto exported = [](bool found) { return std::string(found ? kExported : "not exported"); };
    switch (row.reads) {
    case Reads::Kind: return {export_kind(symbols, row.name), ""};
    case Reads::Demangled: return {exported(symbols.has_demangled(row.name)), ""};
    case Reads::Mangled: return {exported(symbols.has(row.name)), "demangled: " + demangle(row.name)};
    case Reads::MemberPrefix: return {exported(has_member_prefix(symbols, row.name)), ""};
    case Reads::Registered: break;
    }
    const auto *r = session.host.find(row.name);
    if (r == nullptr) return {"not registered", ""};
    const void *registered = reinterpret_cast<const void *>(r->function);
    const void *wrapper = session.plugin.symbol((ZEB_CALL_WRAPPER_PREFIX + row.name).c_str());
    return {registered == wrapper ? "the wrapper" : "another function",
            "registered " + hex_pointer(registered) + ", the wrapper is at " + hex_pointer(wrapper)};
}

}  // namespace

std::vector<Observation> expected_exports(const Context &context) {
    const DrawingFound found = drawing_assumed(context);
    std::vector<Observation> values{{kDrawingFunctionsCheck, drawing_text(found)}};
    for (const ExportSection &section : export_sections(*context.symbols, found))
        for (const ExportRow &row : section.rows) values.push_back({row.check, row.expected});
    return values;
}

void check_exports(const Context &context, Checks &checks) {
    auto session = open_session(context, checks);
    if (!session) return;
    const SymbolTable &symbols = *context.symbols;
    // The drawing functions are found by their registration too, and the first value
    // says which were.
    const auto drawing_there = [&](const char *name) {
        return session->host.find(name) != nullptr || symbols.has(name) ||
               symbols.has(std::string(ZEB_CALL_WRAPPER_PREFIX) + name);
    };
    const DrawingFound found{drawing_there(ZEB_FUNCTION_RENDER), drawing_there(ZEB_FUNCTION_RENDER_THREADED)};
    checks.observe(kDrawingFunctionsCheck, drawing_text(found), "");
    for (const ExportSection &section : export_sections(symbols, found)) {
        checks.step(section.step);
        for (const ExportRow &row : section.rows) {
            const auto [value, detail] = read_export(*session, symbols, row);
            checks.observe(row.check, value, value == row.expected ? std::string() : detail);
        }
    }
}

namespace {

// The registrations as the parent compares them: the first few in full, then a count.
std::string registrations_text(const std::vector<vornix::host::Registration> &made) {
    std::string text;
    for (std::size_t i = 0; i < made.size() && i < kShownRegistrations; ++i) {
        const auto &r = made[i];
        text += registration_text(r.name, r.argument_types, r.return_type, r.return_class, r.argument_classes, r.last,
                                  r.malformed);
    }
    if (made.size() > kShownRegistrations) text += "... (" + std::to_string(made.size()) + " registrations)";
    return text;
}

bool is_drawing_function(const std::string &name) {
    return name == ZEB_FUNCTION_RENDER || name == ZEB_FUNCTION_RENDER_THREADED;
}

// The registrations of this interface's drawing functions, in their order.
std::vector<vornix::host::Registration> drawing_registrations(const std::vector<vornix::host::Registration> &made) {
    std::vector<vornix::host::Registration> drawing;
    for (const auto &r : made)
        if (is_drawing_function(r.name)) drawing.push_back(r);
    return drawing;
}

std::string which_registration(std::size_t i, const vornix::host::Registration &r) {
    return "registration " + std::to_string(i + 1) + " (\"" + shown_name(r.name) + "\")";
}

// What differs in a drawing function's registration, field by field, for the
// report: the parent judges the list as a whole (kRegisteredCheck), these name the
// field.
void drawing_details(Checks &checks, const std::vector<vornix::host::Registration> &made) {
    checks.step("the drawing functions' registrations");
    std::size_t next_row = 0;  // registrations must follow the order of kFunctions
    for (std::size_t i = 0; i < made.size(); ++i) {
        const auto &r = made[i];
        std::size_t row = std::size(kFunctions);
        for (std::size_t k = 0; k < std::size(kFunctions); ++k)
            if (r.name == kFunctions[k].name) row = k;
        if (row == std::size(kFunctions)) continue;
        const std::string which = which_registration(i, r);
        checks.expect(row >= next_row, which + " comes in the defined order", [&] {
            return std::string("expected \"") + ZEB_FUNCTION_RENDER + "\" first, then \"" +
                   ZEB_FUNCTION_RENDER_THREADED + "\"; this one comes after \"" + kFunctions[next_row - 1].name + "\"";
        });
        next_row = row + 1;
        const FunctionRow &f = kFunctions[row];
        checks.expect(r.argument_types == f.argument_types, which + ": argument types", [&] {
            return "expected " + types_text(f.argument_types) + ", actual " + types_text(r.argument_types);
        });
        checks.expect(r.return_type == ZEB_TYPE_VOID, which + ": return type 0 (nothing)",
                      [&] { return "actual " + std::to_string(r.return_type); });
        checks.expect(r.return_class.empty(), which + ": the return class name is empty",
                      [&] { return "actual \"" + r.return_class + "\""; });
        for (std::size_t a = 0; a < r.argument_classes.size(); ++a)
            checks.expect(r.argument_classes[a].empty(),
                          which + ": argument " + std::to_string(a + 1) + "'s class name is empty",
                          [&] { return "actual \"" + r.argument_classes[a] + "\""; });
        checks.expect(r.last == 0, which + ": the last argument is 0",
                      [&] { return "actual " + std::to_string(r.last); });
    }
}

// A script name a host can show and look up: not null, not empty, printable ASCII
// without blanks, and not longer than a host need keep.
constexpr std::size_t kLongestName = 255;
std::string name_fault(const vornix::host::Registration &r) {
    if (!r.named) return "a null name";
    if (r.name.empty()) return "an empty name";
    if (r.name.size() > kLongestName)
        return "a name of " + std::to_string(r.name.size()) + " bytes, more than " + std::to_string(kLongestName);
    for (unsigned char c : r.name)
        if (c <= ' ' || c >= 0x7F) return "a name with the byte " + std::to_string(c) + " in it";
    return "";
}

// Type codes: an argument is an integer, float, object or string (1 to 4); a
// result is one of those or nothing (0).
std::string types_fault(const vornix::host::Registration &r) {
    if (r.return_type > ZEB_TYPE_STRING) return "return type " + std::to_string(r.return_type);
    for (std::size_t a = 0; a < r.argument_types.size(); ++a)
        if (r.argument_types[a] == ZEB_TYPE_VOID || r.argument_types[a] > ZEB_TYPE_STRING)
            return "argument " + std::to_string(a + 1) + " of type " + std::to_string(r.argument_types[a]);
    return "";
}

// The first registration for which fault gives a reason, with it, as the report
// names it; "" when every registration keeps the rule.
template <typename Fault>
std::string first_broken(const std::vector<vornix::host::Registration> &made, Fault &&fault) {
    for (std::size_t i = 0; i < made.size(); ++i)
        if (const std::string why = fault(i, made[i]); !why.empty()) return which_registration(i, made[i]) + ": " + why;
    return "";
}

// What a rule over the registrations reads: the child's, after ZEB_Init.
struct Registered {
    const Context &context;
    const Session &session;
    const std::vector<vornix::host::Registration> &made;
};

// A rule every plug-in's registrations keep, whatever it registers: observed as kept,
// or as what breaks it.
struct RegistrationRule {
    const char *check;
    std::string (*broken)(const Registered &in);  // "" while the rule holds
};

const RegistrationRule kRegistrationRules[] = {
    {"ZEB_Init registers at least one function",
     [](const Registered &in) { return in.made.empty() ? std::string("registered: nothing") : std::string(); }},
    {"each registration's arrays can be read for the count it gives",
     [](const Registered &in) {
         return first_broken(in.made, [](std::size_t, const auto &r) { return r.malformed; });
     }},
    {"each registered name is printable",
     [](const Registered &in) {
         return first_broken(in.made, [](std::size_t, const auto &r) { return name_fault(r); });
     }},
    {"each name is registered once",
     [](const Registered &in) {
         std::map<std::string, std::size_t> first_of;  // name -> its first registration
         return first_broken(in.made, [&](std::size_t i, const auto &r) {
             const auto [at, first] = first_of.emplace(r.name, i);
             return first ? std::string() : "registered before as registration " + std::to_string(at->second + 1);
         });
     }},
    {"each registration's type codes are valid",
     [](const Registered &in) {
         return first_broken(in.made, [](std::size_t, const auto &r) { return types_fault(r); });
     }},
    // The function a host calls is the one it could also find by name.
    {"each registered function is the plug-in's exported __APIC__<name>",
     [](const Registered &in) {
         return first_broken(in.made, [&](std::size_t, const auto &r) -> std::string {
             const std::string wrapper = ZEB_CALL_WRAPPER_PREFIX + r.name;
             if (r.function == nullptr) return "a null function";
             const std::string kind = export_kind(*in.context.symbols, wrapper);
             if (kind != kFunction) return shown_name(wrapper) + " is " + kind;
             const void *exported = in.session.plugin.symbol(wrapper.c_str());
             const void *registered = reinterpret_cast<const void *>(r.function);
             return exported == registered ? std::string()
                                           : "registered " + hex_pointer(registered) + ", " + shown_name(wrapper) +
                                                 " is at " + hex_pointer(exported);
         });
     }},
};

constexpr const char *kDrawingRegisteredCheck = "the drawing functions registered";
constexpr const char *kSecondInitCheck = "a second ZEB_Init registers the same functions again, in order";
constexpr const char *kLatestHostCheck = "zeb_host holds the host of the latest ZEB_Init";
constexpr const char *kExitKeepsHostCheck = "ZEB_Exit leaves zeb_host unchanged";
constexpr const char *kNullHostCheck = "ZEB_Init with a null host registers nothing";
constexpr const char *kLatestHost = "the latest host";
constexpr const char *kNothing = "nothing";

// The registrations of the drawing functions found, as this interface defines them.
std::string defined_registrations(const DrawingFound &found) {
    std::string expected;
    for (const FunctionRow &f : kFunctions)
        if (std::strcmp(f.name, ZEB_FUNCTION_RENDER) == 0 || found.band)
            expected += registration_text(f.name, f.argument_types, ZEB_TYPE_VOID, "",
                                          std::vector<std::string>(f.argument_types.size()), 0);
    return expected;
}

// A second ZEB_Init, ZEB_Exit, and ZEB_Init with a null host, observed for the parent.
// Whether the plug-in has zeb_host is read from its file, in both processes.
void init_again(const Context &context, Session &s, Checks &checks) {
    checks.step("a second ZEB_Init");
    vornix::host::RecordingHost second;
    s.plugin.init(second);
    const std::string first = registrations_text(s.host.registrations);
    const std::string again = registrations_text(second.registrations);
    observe_rule(checks, kSecondInitCheck, again == first,
                 [&] { return "registered: " + (again.empty() ? std::string(kNothing) : again); });
    if (context.symbols->has("zeb_host")) {
        ZEB_Host **stored = s.symbol<ZEB_Host *>("zeb_host");
        const auto held = [&] {
            return std::string(stored == nullptr ? "no zeb_host" : *stored == &second ? kLatestHost : "another");
        };
        checks.compare(kLatestHostCheck, kLatestHost, held);
        checks.step("ZEB_Exit");
        s.plugin.exit();
        checks.compare(kExitKeepsHostCheck, kLatestHost, held);
    }
    checks.step("ZEB_Init with a null host");
    const std::size_t before = second.registrations.size() + s.host.registrations.size();
    s.symbol<void(ZEB_Host *)>("ZEB_Init")(nullptr);
    checks.compare(kNullHostCheck, kNothing, [&] {
        const std::size_t after = second.registrations.size() + s.host.registrations.size();
        return after == before ? std::string(kNothing) : std::to_string(after - before) + " registrations";
    });
}

}  // namespace

std::vector<Observation> expected_registration(const Context &context) {
    const DrawingFound found = drawing_assumed(context);
    std::vector<Observation> values{{kDrawingRegisteredCheck, drawing_text(found)}};
    if (found.whole || found.band) values.push_back({kRegisteredCheck, defined_registrations(found)});
    for (const RegistrationRule &rule : kRegistrationRules) values.push_back({rule.check, kRuleHolds});
    values.push_back({kSecondInitCheck, kRuleHolds});
    if (context.symbols->has("zeb_host")) {
        values.push_back({kLatestHostCheck, kLatestHost});
        values.push_back({kExitKeepsHostCheck, kLatestHost});
    }
    values.push_back({kNullHostCheck, kNothing});
    return values;
}

// A plug-in's registrations on their own terms (kRegistrationRules); the drawing
// functions of this interface, where it registers either, as this interface
// defines them, in their order.
void check_registration(const Context &context, Checks &checks) {
    auto session = open_session(context, checks);
    if (!session) return;
    Session &s = *session;
    const std::vector<vornix::host::Registration> made = s.host.registrations;
    const DrawingFound found{s.host.find(ZEB_FUNCTION_RENDER) != nullptr,
                             s.host.find(ZEB_FUNCTION_RENDER_THREADED) != nullptr};
    checks.observe(kDrawingRegisteredCheck, drawing_text(found), "");
    if (found.whole || found.band) {
        const std::string registered = registrations_text(drawing_registrations(made));
        checks.compare(
            kRegisteredCheck, defined_registrations(found), [&] { return registered; },
            [&] { return "registered: " + (registered.empty() ? std::string(kNothing) : registered); });
        drawing_details(checks, made);
    }
    checks.step("the registrations' rules");
    const Registered in{context, s, made};
    for (const RegistrationRule &rule : kRegistrationRules) {
        const std::string why = rule.broken(in);
        observe_rule(checks, rule.check, why.empty(), [&] { return why; });
    }
    init_again(context, s, checks);
}

}  // namespace vornix::tools::validate
