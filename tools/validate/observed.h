// What the groups that reach the plug-in's exported members by name share: they
// decide what they check from the plug-in's symbol table, which the parent reads too,
// so that the rows it works out are those the child observes; and rules observed as
// kept or broken where no single value is fixed (Checks::compare observes values).
#ifndef VORNIX_TOOLS_VALIDATE_OBSERVED_H
#define VORNIX_TOOLS_VALIDATE_OBSERVED_H

#include <string>
#include <string_view>
#include <vector>

#include "groups.h"
#include "value_rows.h"

namespace vornix::tools::validate {

// A rule that a correct plug-in keeps where the rules fix no single value (the result
// of a call that the host refused something may hold an object or none, say): its row
// expects kRuleHolds, and it is observed as that or as what the plug-in gave instead,
// from facts(), run only then.
inline constexpr const char *kRuleHolds = "holds";
template <typename Facts>
std::string rule_value(bool holds, Facts &&facts) {
    return holds ? std::string(kRuleHolds) : "broken: " + facts();
}
template <typename Facts>
void observe_rule(Checks &checks, std::string_view check, bool holds, Facts &&facts) {
    const std::string value = rule_value(holds, facts);
    checks.observe(check, value, holds ? std::string() : value);
}
template <typename Facts>
void see_rule(RowObserver &seen, bool holds, Facts &&facts) {
    const std::string value = rule_value(holds, facts);
    seen.value(value, value);
}

// An exported name the group reaches: named by the plug-in's symbol table and, in the
// child, found by the loader (session is null where the parent works out the rows).
inline bool exported(const Context &context, const Session *session, const std::string &name) {
    if (!context.symbols->has(name)) return false;
    return session == nullptr || session->plugin.symbol(name.c_str()) != nullptr;
}

// An exported function or variable of the plug-in: whether it has it and, in the
// child, where it is (null in the parent, which loads nothing of the plug-in).
template <typename T>
struct Exported {
    T *entry = nullptr;
    bool present = false;
    explicit operator bool() const { return present; }
};
template <typename T>
Exported<T> find_exported(const Context &context, const Session *session, const char *name) {
    Exported<T> found;
    found.present = exported(context, session, name);
    if (found.present && session != nullptr) found.entry = session->symbol<T>(name);
    return found;
}

}  // namespace vornix::tools::validate

#endif
