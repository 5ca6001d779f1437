/*
 * Turns the report of one group into a verdict by walking the observed and the expected values
 * side by side. Control enters through conclude, which decides whether the values are compared at
 * all, adds a reported absence as a last value and sets the status from the failure count once the
 * comparison is done. run_here supplies both sides itself by running the same body twice. All
 * steps share one GroupOutcome, whose failure list is capped while its failure count is not.
 */
#include "judge.h"

#include <algorithm>

namespace vornix::tools::validate {
namespace {

// The parent's own findings come before what the child reported, so that they are
// among the failures kept.
void fail_first(GroupOutcome &outcome, std::size_t &shown, const std::string &check, const std::string &detail) {
    // shown is both the number of own findings so far and the next insertion index, so they stay
    // in the order found. With 20 child failures already kept, the first finding goes to index 0
    // and the child's twentieth drops off, while failed still rises to 21.
    ++outcome.failed;
    if (shown == kKeptFailures) return;
    outcome.failures.insert(outcome.failures.begin() + static_cast<std::ptrdiff_t>(shown++), {check, detail});
    if (outcome.failures.size() > kKeptFailures) outcome.failures.pop_back();
}

// Compares what the group observed with what was worked out without the plug-in.
void judge(GroupOutcome &outcome, const std::vector<Observed> &observed, const Expectations *expected) {
    std::size_t shown = 0;
    if (expected == nullptr || expected->empty()) {
        if (!observed.empty())
            fail_first(outcome, shown, "the report holds only the records this group sends",
                       "an observed value \"" + observed.front().check + "\" in a group that observes none");
        return;
    }
    // The first form stands when no form starts with the observed first value, so the mismatch is
    // then reported against that form.
    const std::vector<Observation> *list = &expected->front();
    if (!observed.empty())
        for (const auto &form : *expected)
            if (!form.empty() && form.front().check == observed.front().check &&
                form.front().value == observed.front().value)
                list = &form;
    // Running to the longer length catches both a short and a long report: with 3 expected and 2
    // observed, i = 2 reports "ends after 2 of 3".
    for (std::size_t i = 0; i < std::max(list->size(), observed.size()); ++i) {
        // Where one side says the part is absent and the other does not, say so.
        const bool absent_expected = i < list->size() && (*list)[i].check == kAbsentCheck;
        const bool absent_observed = i < observed.size() && observed[i].check == kAbsentCheck;
        if (absent_expected && !absent_observed) {
            fail_first(outcome, shown, kAbsentCheck,
                       "the validator finds it absent without loading the plug-in: " + (*list)[i].value +
                           "; the report " +
                           (i == observed.size() ? std::string("ends without saying so")
                                                 : "goes on with \"" + observed[i].check + "\""));
            return;
        }
        if (absent_observed && !absent_expected) {
            fail_first(outcome, shown, "the part this group checks is there",
                       "the group reports it absent: " + observed[i].value);
            return;
        }
        if (i == observed.size()) {
            fail_first(outcome, shown, "the report holds every value the group observes",
                       "it ends after " + std::to_string(i) + " of " + std::to_string(list->size()) +
                           "; the next is \"" + (*list)[i].check + "\"");
            return;
        }
        // Here i is within observed, but may equal list->size(), so that is tested before the list
        // is indexed. A wrong name ends the walk, since later pairs would no longer line up; a
        // wrong value alone does not.
        const Observed &o = observed[i];
        if (i == list->size() || o.check != (*list)[i].check) {
            fail_first(outcome, shown, "the report holds the observed values in their order",
                       "value " + std::to_string(i + 1) + " is \"" + o.check + "\", expected " +
                           (i == list->size() ? std::string("none") : "\"" + (*list)[i].check + "\""));
            return;
        }
        if (o.value == (*list)[i].value) {
            ++outcome.passed;
            continue;
        }
        fail_first(outcome, shown, o.check,
                   o.detail.empty() ? "observed " + o.value + ", expected " + (*list)[i].value : o.detail);
    }
}

}  // namespace

void add_failure(GroupOutcome &outcome, const std::string &check, const std::string &detail) {
    ++outcome.failed;
    if (outcome.failures.size() < kKeptFailures) outcome.failures.push_back({check, detail});
}

void conclude(GroupOutcome &outcome, const std::vector<Observed> &observed, const Expectations *expected) {
    // Taken before judge runs, which can raise failed; the status below therefore tests failures
    // first.
    const bool absent = outcome.abnormal.empty() && outcome.failed == 0 && !outcome.absent_reason.empty();
    if (outcome.abnormal.empty() && expected != nullptr) {
        // A judged group's passes are the values the parent matched: pass records are
        // the child's word, which plug-in code can write too.
        outcome.passed = 0;
        std::vector<Observed> all = observed;
        if (!outcome.absent_reason.empty()) all.push_back({kAbsentCheck, outcome.absent_reason, ""});
        judge(outcome, all, expected);
    } else if (outcome.abnormal.empty() && !absent) {
        judge(outcome, observed, expected);
    }
    if (!outcome.abnormal.empty() || outcome.failed != 0)
        outcome.status = GroupOutcome::Status::Fail;
    else if (absent)
        outcome.status = GroupOutcome::Status::Absent;
}

GroupOutcome run_here(const std::function<void(Checks &)> &body) {
    ExpectedChecks expected;
    body(expected);
    CollectedChecks checks;
    body(checks);
    // The values of the first run become the single form, so body must observe the same checks in
    // the same order on both runs.
    const Expectations forms{std::move(expected.observations)};
    conclude(checks.outcome, checks.observed, &forms);
    return std::move(checks.outcome);
}

}  // namespace vornix::tools::validate
