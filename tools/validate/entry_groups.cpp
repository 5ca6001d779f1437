// The exports and registration groups: what a host finds by name in the plug-in,
// and what ZEB_Init registers.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "export_names.h"
#include "groups.h"

namespace vornix::validate {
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

bool is_function(const SymbolTable &symbols, const std::string &name) {
    for (const Symbol &s : symbols.symbols())
        if (s.name == name) return s.function;
    return false;
}

// One script function of this interface, as it must be registered.
struct FunctionRow {
    const char *name;
    std::vector<zeb_u32> argument_types;
};
const FunctionRow kFunctions[] = {
    {kWholeFunction, {ZEB_TYPE_OBJECT, ZEB_TYPE_OBJECT}},
    {kBandFunction, {ZEB_TYPE_OBJECT, ZEB_TYPE_OBJECT, ZEB_TYPE_INT, ZEB_TYPE_INT}},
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
constexpr const char *kRegisteredCheck = "ZEB_Init registers the functions of this interface, in order";

}  // namespace

void check_exports(const Context &context, Checks &checks) {
    const SymbolTable &symbols = *context.symbols;
    auto session = open_session(context, checks);
    if (!session) return;

    checks.step("entries");
    for (const char *entry : {"ZEB_Init", "ZEB_Exit"})
        checks.expect(is_function(symbols, entry), std::string(entry) + " is exported as a plain function name");

    checks.step("call wrappers and renderers");
    for (const FunctionRow &f : kFunctions) {
        const std::string wrapper = std::string("__APIC__") + f.name;
        const auto *registered = session->host.find(f.name);
        if (registered == nullptr && !symbols.has(f.name) && !symbols.has(wrapper)) continue;  // not this part
        checks.expect(is_function(symbols, wrapper), wrapper + " is exported as a plain function name");
        checks.expect(is_function(symbols, f.name), std::string(f.name) + " is exported as a plain function name");
        if (registered != nullptr)
            checks.expect(reinterpret_cast<void *>(registered->function) == session->plugin.symbol(wrapper.c_str()),
                          std::string("the registered function of \"") + f.name + "\" is " + wrapper, [&] {
                              return "registered " + hex_pointer(reinterpret_cast<const void *>(registered->function)) +
                                     ", the wrapper is at " + hex_pointer(session->plugin.symbol(wrapper.c_str()));
                          });
    }

    checks.step("object interface members");
    if (any_symbol(symbols, "ZEB_Object::", true)) {
        for (const char *name : kObjectMembers)
            checks.expect(symbols.has_demangled(name), std::string(name) + " is exported");
        checks.expect(is_function(symbols, kObjectOperator),
                      std::string(kObjectOperator) + " is exported as a plain function name");
        for (const char *name : kObjectMangled)
            checks.expect(symbols.has(name), std::string(name) + " is exported",
                          [&] { return "demangled: " + demangle(name); });
    }

    checks.step("wrappers");
    if (any_symbol(symbols, "zeb_object_", false)) {
        for (const char *name : kWrapped) {
            const std::string plain = std::string("zeb_object_") + name;
            checks.expect(is_function(symbols, plain), plain + " is exported as a plain function name");
            const std::string member = std::string("ZEB_Object::_") + name + "(";
            checks.expect(has_member_prefix(symbols, member), member + "...) is exported");
        }
    }
}

void check_registration(const Context &context, Checks &checks) {
    auto session = open_session(context, checks);
    if (checks.expecting()) {
        std::string expected;
        for (const FunctionRow &f : kFunctions)
            if (f.name == kWholeFunction || context.band_function)
                expected += registration_text(f.name, f.argument_types, ZEB_TYPE_VOID, "",
                                              std::vector<std::string>(f.argument_types.size()), 0);
        checks.observe(kRegisteredCheck, expected, "");
        return;
    }
    if (!session) return;
    const auto &made = session->host.registrations;
    std::string registered;
    for (std::size_t i = 0; i < made.size() && i < kShownRegistrations; ++i) {
        const auto &r = made[i];
        registered += registration_text(r.name, r.argument_types, r.return_type, r.return_class, r.argument_classes,
                                        r.last, r.malformed);
    }
    if (made.size() > kShownRegistrations) registered += "... (" + std::to_string(made.size()) + " registrations)";
    checks.observe(kRegisteredCheck, registered, "registered: " + (registered.empty() ? "nothing" : registered));
    // Every plug-in of this interface registers its drawing functions.
    if (made.empty()) return;
    checks.step("names and order");
    std::size_t next_row = 0;  // registrations must follow the order of kFunctions
    for (std::size_t i = 0; i < made.size(); ++i) {
        const auto &r = made[i];
        const std::string which = "registration " + std::to_string(i + 1) + " (\"" + shown_name(r.name) + "\")";
        checks.expect(r.malformed.empty(), which + ": its arrays can be read", [&] { return r.malformed; });
        std::size_t row = std::size(kFunctions);
        for (std::size_t k = 0; k < std::size(kFunctions); ++k)
            if (r.name == kFunctions[k].name) row = k;
        if (!checks.expect(row < std::size(kFunctions), which + " is a function of this interface", [&] {
                return std::string("expected \"") + kWholeFunction + "\" or \"" + kBandFunction + "\"";
            }))
            continue;
        checks.expect(row >= next_row, which + " comes in the defined order", [&] {
            return std::string("expected \"") + kWholeFunction + "\" first, then \"" + kBandFunction +
                   "\"; this one comes after \"" + kFunctions[next_row - 1].name + "\"";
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
        checks.expect(r.function != nullptr, which + ": the function pointer is not null");
    }
    std::map<std::string, std::size_t> first_of;  // name -> its first registration
    for (std::size_t i = 0; i < made.size(); ++i) {
        const auto [at, first] = first_of.emplace(made[i].name, i);
        checks.expect(first, "\"" + shown_name(made[i].name) + "\" is registered once", [&, at = at] {
            return "registrations " + std::to_string(at->second + 1) + " and " + std::to_string(i + 1);
        });
    }

    checks.step("a second ZEB_Init");
    const std::size_t first_count = made.size();
    vornix::host::StandInHost second;
    session->plugin.init(second);
    checks.expect(
        second.registrations.size() == first_count, "a second ZEB_Init registers the same functions again", [&] {
            return "first " + std::to_string(first_count) + ", second " + std::to_string(second.registrations.size());
        });
    for (std::size_t i = 0; i < std::min(first_count, second.registrations.size()); ++i)
        checks.expect(second.registrations[i].name == made[i].name, "a second ZEB_Init keeps the order");
    if (auto **stored = session->symbol<ZEB_Host *>("zeb_host")) {
        checks.expect(*stored == &second, "zeb_host holds the host of the latest ZEB_Init");
        checks.step("ZEB_Exit");
        session->plugin.exit();
        checks.expect(*stored == &second, "ZEB_Exit leaves zeb_host unchanged");
    }
    checks.step("ZEB_Init with a null host");
    auto init = session->symbol<void(ZEB_Host *)>("ZEB_Init");
    init(nullptr);
    checks.expect(second.registrations.size() == first_count && made.size() == first_count,
                  "ZEB_Init with a null host registers nothing");
}

}  // namespace vornix::validate
