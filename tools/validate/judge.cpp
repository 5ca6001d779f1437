/*
 * Turns a group's report into a verdict by walking its observed values and the expected list side
 * by side. conclude is the entry: it decides whether the report can be compared at all, hands it
 * to judge, and sets the status from the counts judge leaves in the GroupOutcome. judge picks one
 * expected list and stops at the first break in structure, but goes on past a wrong value. The
 * text helpers serve mismatch_text, which words a wrong value that came without a detail of its
 * own.
 */
#include "judge.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace vornix::tools::validate {
namespace {

// The parent's own findings come before what the child reported, so that they are
// among the failures kept.
void fail_first(GroupOutcome &outcome, std::size_t &shown, const std::string &check, const std::string &detail) {
    // Counted before the limit is looked at, so failed stays exact when the detail is dropped.
    ++outcome.failed;
    if (shown == kKeptFailures) return;
    // shown is both the number of parent findings kept and the next insertion index, so they stay
    // in order ahead of the child's. With 20 child failures kept, the first finding goes in at
    // index 0 and the child's 20th drops off.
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
    // The first form stands when none matches the first observation in both check and value, so
    // the mismatch is then reported against that form.
    const std::vector<Observation> *list = &expected->front();
    if (!observed.empty())
        for (const auto &form : *expected)
            if (!form.empty() && form.front().check == observed.front().check &&
                form.front().value == observed.front().value)
                list = &form;
    // Runs to the longer of the two, so that both a report that ends early and one with surplus
    // values are noticed.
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
        // When both sides say absent, neither branch is taken and the reasons are compared below
        // like any other value.
        if (absent_observed && !absent_expected) {
            fail_first(outcome, shown, "the part this group checks is there",
                       "the group reports it absent: " + observed[i].value);
            return;
        }
        // The list must be the longer one here, so (*list)[i] exists. Past this test observed[i]
        // exists too.
        if (i == observed.size()) {
            fail_first(outcome, shown, "the report holds every value the group observes",
                       "it ends after " + std::to_string(i) + " of " + std::to_string(list->size()) +
                           "; the next is \"" + (*list)[i].check + "\"");
            return;
        }
        const Observed &o = observed[i];
        // The size test comes first because it guards the index. A wrong name ends the comparison,
        // since the later pairs would no longer line up.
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
        // No return here: the names still agree, so the following values can be judged and one
        // report can yield several mismatches.
        fail_first(outcome, shown, o.check, o.detail.empty() ? mismatch_text(o.value, (*list)[i].value) : o.detail);
    }
}

// Lists longer than this many items are shown around their first difference, with
// this many items on each side of it.
constexpr std::size_t kLongList = 8;
constexpr std::size_t kAroundDifference = 2;

// The separator of a value that is a list: the one of ", " and "; " it holds more
// often, or "" for a value that is no list.
std::string_view list_separator(std::string_view a, std::string_view b) {
    const auto count = [&](std::string_view separator) {
        std::size_t n = 0;
        for (std::string_view text : {a, b})
            for (std::size_t at = text.find(separator); at != std::string_view::npos;
                 at = text.find(separator, at + separator.size()))
                ++n;
        return n;
    };
    // Counted over both texts so that they are split alike. "a, b; c" against "a, b; d; e" has two
    // ", " and three "; ", so "a, b" stays one item; a tie goes to ", ".
    const std::size_t commas = count(", "), semicolons = count("; ");
    if (commas == 0 && semicolons == 0) return "";
    return semicolons > commas ? "; " : ", ";
}

// Gives at least one item, the whole text when the separator does not occur. The separator must
// not be empty, or from would never advance. The items are views into text and must not outlive
// it.
std::vector<std::string_view> list_items(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> items;
    for (std::size_t from = 0;;) {
        const std::size_t at = text.find(separator, from);
        items.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return items;
        from = at + separator.size();
    }
}

// Items [from, from + 2 * kAroundDifference] of a list, "..." where it goes on.
std::string list_window(const std::vector<std::string_view> &items, std::size_t from, std::string_view separator) {
    if (from >= items.size()) return "nothing after item " + std::to_string(items.size() - 1);
    // At most five items: from 5 in a list of 12 shows items 5 to 9, then "...".
    const std::size_t to = std::min(items.size(), from + 2 * kAroundDifference + 1);
    std::string text = "from item " + std::to_string(from) + ": " + (from > 0 ? "... " : "");
    for (std::size_t i = from; i < to; ++i) text += std::string(i > from ? separator : "") + std::string(items[i]);
    return text + (to < items.size() ? std::string(separator) + "..." : "");
}

}  // namespace

std::string mismatch_text(std::string_view observed, std::string_view expected) {
    const std::string_view separator = list_separator(observed, expected);
    if (!separator.empty()) {
        const auto seen = list_items(observed, separator), wanted = list_items(expected, separator);
        if (std::max(seen.size(), wanted.size()) > kLongList) {
            // Stops at the end of the shorter list when it is a prefix of the other; first is then
            // the index of the first extra item.
            std::size_t first = 0;
            while (first < seen.size() && first < wanted.size() && seen[first] == wanted[first]) ++first;
            // The test keeps the unsigned subtraction from wrapping. A difference at item 7 starts
            // both windows at 5, one at item 1 starts them at 0; sharing the start keeps the two
            // lines comparable.
            const std::size_t from = first > kAroundDifference ? first - kAroundDifference : 0;
            return "first difference at item " + std::to_string(first) + " (observed " + std::to_string(seen.size()) +
                   " items, expected " + std::to_string(wanted.size()) + ")\nobserved " +
                   list_window(seen, from, separator) + "\nexpected " + list_window(wanted, from, separator);
        }
    }
    return "observed " + std::string(observed) + "\nexpected " + std::string(expected);
}

// Appends in order of arrival, unlike fail_first, so once the list is full a later failure is only
// counted.
void add_failure(GroupOutcome &outcome, const std::string &check, const std::string &detail) {
    ++outcome.failed;
    if (outcome.failures.size() < kKeptFailures) outcome.failures.push_back({check, detail});
}

void conclude(GroupOutcome &outcome, const std::vector<Observed> &observed, const Expectations *expected) {
    // Taken before judge runs, while failed holds only what was reported earlier; the status below
    // looks at failed again, so a mismatch outweighs the absence.
    const bool absent = outcome.abnormal.empty() && outcome.failed == 0 && !outcome.absent_reason.empty();
    if (outcome.abnormal.empty() && expected != nullptr) {
        // A judged group's passes are the values the parent matched: pass records are
        // the child's word, which plug-in code can write too.
        outcome.passed = 0;
        std::vector<Observed> all = observed;
        // The absence goes last, as an ordinary value, so judge can match it and its reason
        // against the expected list.
        if (!outcome.absent_reason.empty()) all.push_back({kAbsentCheck, outcome.absent_reason, ""});
        judge(outcome, all, expected);
    } else if (outcome.abnormal.empty() && !absent) {
        // expected is null here, so judge does no more than reject observed values.
        judge(outcome, observed, expected);
    }
    if (!outcome.abnormal.empty() || outcome.failed != 0)
        outcome.status = GroupOutcome::Status::Fail;
    else if (absent)
        outcome.status = GroupOutcome::Status::Absent;
}

GroupOutcome run_here(const std::vector<Observation> &expected, const std::function<void(Checks &)> &body) {
    CollectedChecks checks;
    body(checks);
    // Always one form, even when expected is empty; the pointer passed on is never null, so passes
    // reported by body are replaced by the matched values.
    const Expectations forms{expected};
    conclude(checks.outcome, checks.observed, &forms);
    // A member of a local is not moved implicitly on return, so without std::move the failures and
    // strings would be copied.
    return std::move(checks.outcome);
}

}  // namespace vornix::tools::validate
