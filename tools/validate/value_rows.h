// The values a judged group observes, as rows: each row's check and what a sound
// plug-in gives there. A group works its rows out from tables alone, so the parent
// has them without loading the plug-in; the child observes the plug-in against the
// same rows, one by one, in their order.
#ifndef VORNIX_TOOLS_VALIDATE_VALUE_ROWS_H
#define VORNIX_TOOLS_VALIDATE_VALUE_ROWS_H

#include <string>
#include <vector>

#include "checks.h"
#include "judge.h"

namespace vornix::tools::validate {

// One value a group observes: its check and what a sound plug-in gives.
using ValueRow = Observation;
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
    // Whether the value is the row's, as value() observes it.
    bool same(const std::string &value, const std::string &detail = {}) {
        const bool same = value == expected();
        this->value(value, detail);
        return same;
    }
    // Passes over rows whose values cannot be observed (what they look into is not
    // there): the values after them keep their rows, and the report lacks these.
    void skip(std::size_t rows) { next_ += rows; }
    // The value the next row expects.
    const std::string &expected() const { return rows_.at(next_).value; }

private:
    Checks &checks_;
    const ValueRows &rows_;
    std::size_t next_ = 0;
};

// Adds rows to a list of values.
inline void add_rows(ValueRows &values, const ValueRows &rows) {
    values.insert(values.end(), rows.begin(), rows.end());
}

}  // namespace vornix::tools::validate

#endif
