// What the judged groups that reach the plug-in's exported members by name share: they
// decide what they check from the plug-in's symbol table, which the parent reads too,
// so that its run without the plug-in takes the child's path; and rules observed as
// kept or broken where no single value is fixed (Checks::compare observes values).
#ifndef VORNIX_TOOLS_VALIDATE_OBSERVED_H
#define VORNIX_TOOLS_VALIDATE_OBSERVED_H

#include <string>
#include <string_view>
#include <vector>

#include "groups.h"

namespace vornix::tools::validate {

// A rule that a correct plug-in keeps where the rules fix no single value (the result
// of a call that the host refused something may hold an object or none, say): observed
// as "holds", or as what the plug-in gave instead, from facts(), run only then.
inline constexpr const char *kRuleHolds = "holds";
template <typename Facts>
void observe_rule(Checks &checks, std::string_view check, bool holds, Facts &&facts) {
    if (checks.expecting() || holds) {
        checks.observe(check, kRuleHolds, "");
        return;
    }
    const std::string value = "broken: " + facts();
    checks.observe(check, value, value);
}

// One value a group observes: its check and what a sound plug-in gives. The parent
// expects a group's rows; the child observes them.
struct ValueRow {
    std::string check, value;
};
using ValueRows = std::vector<ValueRow>;

// Observes values one by one, in the order of their rows, as they come: what a
// plug-in gave before it crashes is still reported.
class RowObserver {
public:
    RowObserver(Checks &checks, const ValueRows &rows) : checks_(checks), rows_(rows) {}
    // detail: what the report shows when the value is not the row's.
    void value(const std::string &value, const std::string &detail = {}) {
        const ValueRow &row = rows_.at(next_++);
        checks_.observe(row.check, value, value == row.value ? std::string() : detail);
    }
    // The value the next row expects.
    const std::string &expected() const { return rows_.at(next_).value; }

private:
    Checks &checks_;
    const ValueRows &rows_;
    std::size_t next_ = 0;
};

// Adds rows to the parent's list of values.
inline void add_rows(std::vector<Observation> &values, const ValueRows &rows) {
    for (const ValueRow &row : rows) values.push_back({row.check, row.value});
}

// An exported name the group reaches: named by the plug-in's symbol table and, in the
// child, found by the loader.
inline bool exported(const Context &context, const Session *session, const std::string &name) {
    if (!context.symbols->has(name)) return false;
    return session == nullptr || session->plugin.symbol(name.c_str()) != nullptr;
}

// An exported function or variable of the plug-in: whether it has it and, in the
// child, where it is (null while expecting, when nothing of the plug-in is loaded).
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
