// The judge of the validator, as the validator and the tests in process run it: a
// group's report passes only where every value it observed is the one worked out
// without the code under test, in order, and its part is absent only where that
// was worked out too.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "validate/judge.h"

namespace {

using vornix::tools::validate::Checks;
using vornix::tools::validate::GroupOutcome;
using vornix::tools::validate::kAbsentCheck;
using vornix::tools::validate::mismatch_text;
using vornix::tools::validate::Observation;
using vornix::tools::validate::run_here;

// A group's values as the parent works them out, and what the code under test reports.
struct Case {
    // Names the case in the trace when one of its checks fails.
    const char *what;
    // Given to run_here as the list to judge the report against; order counts.
    std::vector<Observation> expected;
    // Stands in for a group: it fills the report through Checks, correctly or with one deliberate
    // fault.
    std::function<void(Checks &)> body;
    GroupOutcome::Status status;
    std::string failure;  // the first failure's check and detail, "" for none
};

// Observes `actual` for a check whose row expects `value`.
void value(Checks &checks, const char *check, const char *value, const char *actual, const char *detail = "") {
    // The observed value and the detail are passed as callables. With an empty detail the failure
    // shows the observed and expected values instead, as in the case that reports 3 for 2.
    checks.compare(
        check, value, [&] { return std::string(actual); }, [&] { return std::string(detail); });
}

// A group of two values, 1 and 2, that the code under test may get wrong.
const std::vector<Observation> kOneTwo = {{"one", "1"}, {"two", "2"}};
// Absence is expected through a single entry under kAbsentCheck; its value is the reason, which
// the judge repeats when the report does not say the part is absent.
const std::vector<Observation> kNoPart = {{kAbsentCheck, "no part"}};

// The failure texts are written as first_failure joins them, check, colon, detail, and must match
// to the letter. Positions in them count from 1.
const Case kCases[] = {
    {"every value as worked out", kOneTwo,
     [](Checks &c) {
         value(c, "one", "1", "1");
         value(c, "two", "2", "2");
     },
     GroupOutcome::Status::Pass, ""},
    {"a value that differs, with the group's detail", kOneTwo,
     [](Checks &c) {
         // The detail given here, "seven", takes the place of the observed and expected values in
         // the failure.
         value(c, "one", "1", "7", "seven");
         value(c, "two", "2", "2");
     },
     GroupOutcome::Status::Fail, "one: seven"},
    {"a value that differs, without a detail", kOneTwo,
     [](Checks &c) {
         value(c, "one", "1", "1");
         value(c, "two", "2", "3");
     },
     GroupOutcome::Status::Fail, "two: observed 3\nexpected 2"},
    {"a report that ends early", kOneTwo, [](Checks &c) { value(c, "one", "1", "1"); }, GroupOutcome::Status::Fail,
     "the report holds every value the group observes: it ends after 1 of 2; the next is \"two\""},
    {"values out of order", kOneTwo,
     [](Checks &c) {
         // Uses observe, which takes no expected value, so the fault can only be found by
         // comparing the report with the list: its value 1 is "two" where "one" belongs.
         c.observe("two", "2", "");
         c.observe("one", "1", "");
     },
     GroupOutcome::Status::Fail,
     "the report holds the observed values in their order: value 1 is \"two\", expected \"one\""},
    {"a value beyond those worked out",
     {{"one", "1"}},
     [](Checks &c) {
         value(c, "one", "1", "1");
         // The first value matches, so the fault is at position 2, where the list has already
         // ended.
         c.observe("three", "3", "");
     },
     GroupOutcome::Status::Fail,
     "the report holds the observed values in their order: value 2 is \"three\", expected none"},
    {"a part absent as worked out", kNoPart, [](Checks &c) { c.absent("no part"); }, GroupOutcome::Status::Absent, ""},
    {"a part said absent that is there",
     {{"one", "1"}},
     [](Checks &c) { c.absent("no part"); },
     GroupOutcome::Status::Fail,
     "the part this group checks is there: the group reports it absent: no part"},
    {"passes for a part that is not there", kNoPart, [](Checks &c) { c.passed(); }, GroupOutcome::Status::Fail,
     "the part this group checks is absent: the validator finds it absent without loading the plug-in: no part; "
     "the report ends without saying so"},
    {"a failure of the group's own",
     {},
     [](Checks &c) { c.expect(false, "its own check", [] { return "why"; }); },
     GroupOutcome::Status::Fail,
     "its own check: why"},
};

// Gives "" when nothing failed, the same mark the table uses. Later failures are not shown, so a
// case pins down only the first.
std::string first_failure(const GroupOutcome &o) {
    return o.failures.empty() ? "" : o.failures.front().check + ": " + o.failures.front().detail;
}

TEST(Judge, APassNeedsEveryValueAsWorkedOutInItsOrder) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        const GroupOutcome o = run_here(c.expected, c.body);
        // The status is streamed as a number along with the first failure, since a bare true or
        // false would not say what the judge decided.
        EXPECT_TRUE(o.status == c.status) << static_cast<int>(o.status) << " " << first_failure(o);
        EXPECT_EQ(first_failure(o), c.failure);
        // An absence that was expected counts as no failure, just like a pass; otherwise the count
        // must agree with the list of failures.
        EXPECT_EQ(o.failed, c.failure.empty() ? 0u : o.failures.size());
    }
}

// "a0, a1, ..., a<n-1>", with item `changed` (if below n) replaced by "X".
std::string items(int n, int changed = -1, const char *separator = ", ") {
    std::string text;
    // The default of -1 matches no index, so nothing is replaced; items(3, 1) gives "a0, X, a2".
    for (int i = 0; i < n; ++i)
        text += (i ? separator : "") + (i == changed ? std::string("X") : "a" + std::to_string(i));
    return text;
}

// A long list is cut to at most five items, starting two before the first difference but never
// below 0: a difference at item 10 shows items 8 to 12, one at item 0 shows 0 to 4. Dots stand
// only on a side where items were left out, so an observed list of 9 ends plainly after a8. Items
// count from 0 here, unlike the positions in a report.
TEST(Judge, AMismatchShowsObservedAndExpectedOnLinesOfTheirOwnAndALongListAroundItsFirstDifference) {
    struct Row {
        const char *what;
        std::string observed, expected, shown;
    };
    // Where the lists differ in length, the first difference is the first item that one of them
    // lacks: 9 items against 14 differ at item 9. In the semicolon row the lists differ at items 0
    // and 9, and only the first is reported.
    const Row rows[] = {
        {"two values", "3", "2", "observed 3\nexpected 2"},
        {"a short list, whole", items(3, 1), items(3), "observed a0, X, a2\nexpected a0, a1, a2"},
        {"a long list, around its difference", items(20, 10), items(20),
         "first difference at item 10 (observed 20 items, expected 20)\n"
         "observed from item 8: ... a8, a9, X, a11, a12, ...\nexpected from item 8: ... a8, a9, a10, a11, a12, ..."},
        {"a difference in the first item", items(12, 0), items(12),
         "first difference at item 0 (observed 12 items, expected 12)\n"
         "observed from item 0: X, a1, a2, a3, a4, ...\nexpected from item 0: a0, a1, a2, a3, a4, ..."},
        {"a list that ends early", items(9), items(14),
         "first difference at item 9 (observed 9 items, expected 14)\n"
         "observed from item 7: ... a7, a8\nexpected from item 7: ... a7, a8, a9, a10, a11, ..."},
        {"a list that ends before the shown items", items(1), items(12),
         "first difference at item 1 (observed 1 items, expected 12)\n"
         "observed from item 0: a0\nexpected from item 0: a0, a1, a2, a3, a4, ..."},
        {"a list of registrations, by its semicolons", items(10, 9, "; "), items(10, 0, "; "),
         "first difference at item 0 (observed 10 items, expected 10)\n"
         "observed from item 0: a0; a1; a2; a3; a4; ...\nexpected from item 0: X; a1; a2; a3; a4; ..."},
    };
    // One loop checks all rows, so the row's label is added to tell which one failed.
    for (const Row &r : rows) EXPECT_EQ(mismatch_text(r.observed, r.expected), r.shown) << r.what;
}

}  // namespace
