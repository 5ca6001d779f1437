// How a group's report is judged: what it observed is compared, in order, with the
// values worked out without the plug-in, and the outcome says PASS, FAIL or ABSENT.
// The validator judges the report of each group's child (runner.h); tests judge a
// group, or rows of a table, run in their own process (run_here) by the same rules.
#ifndef VORNIX_TOOLS_VALIDATE_JUDGE_H
#define VORNIX_TOOLS_VALIDATE_JUDGE_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "checks.h"

namespace vornix::tools::validate {

struct Failure {
    std::string check;
    std::string detail;
};

// Failures kept in detail per group; the rest are only counted.
constexpr std::size_t kKeptFailures = 20;

struct GroupOutcome {
    enum class Status { Pass, Fail, Absent };
    Status status = Status::Pass;
    std::uint64_t passed = 0;
    std::uint64_t failed = 0;       // failed checks, not counting an abnormal end
    std::vector<Failure> failures;  // the first kKeptFailures
    std::string absent_reason;
    std::string last_step;  // what the group was doing last
    // How the child ended when it did not finish by itself: "" when it did.
    std::string abnormal;
    int signal = 0;  // the signal that ended it, or 0
    bool timed_out = false;
    bool memory_stopped = false;  // it ended, or failed, at its memory limit
    double seconds = 0;           // wall time of the child
    std::string output;           // what the child wrote to its standard output and error, cut
};

// One value a group observes: the check, and the value as text.
struct Observation {
    std::string check;
    std::string value;
};
// The values a judged group must observe, as the parent works them out. A group whose
// values depend on which parts the plug-in has gives one list per form; its first
// observation (which parts it found) picks the list.
using Expectations = std::vector<std::vector<Observation>>;

// A value as the group reported it, with what differs when it is not the expected one.
struct Observed {
    std::string check, value, detail;
};

// A judged group that finds its part absent ends its values with this one, the
// reason its value: in the values the parent works out where the plug-in's file
// shows the part is absent, and on the plug-in where the group says so. So a group that says its part
// is absent where the part is there fails, and so does a report that passes a part
// that is not there.
inline constexpr const char *kAbsentCheck = "the part this group checks is absent";

// What differs between an observed value and the expected one, for the report:
// "observed ..." and "expected ..." on lines of their own. A long list (items
// separated by ", " or "; ") shows its first difference, by its index, with the
// few items around it in each list, not the whole list.
std::string mismatch_text(std::string_view observed, std::string_view expected);

// A failure found by the judge or the runner, counted and kept among the first.
void add_failure(GroupOutcome &outcome, const std::string &check, const std::string &detail);

// Ends the judging of a report: when it came to its end (outcome.abnormal is ""),
// the observed values, and for a judged group the absence it reported, are compared
// with expected (null for a group that is not judged), and the status is set. A
// failure, an abnormal end or a mismatch is FAIL; a group that said its part is
// absent and failed nothing is ABSENT.
void conclude(GroupOutcome &outcome, const std::vector<Observed> &observed, const Expectations *expected);

// What a group reports, kept in this process.
class CollectedChecks : public Checks {
public:
    GroupOutcome outcome;
    std::vector<Observed> observed;
    void step(std::string_view what) override { outcome.last_step = what; }
    void absent(std::string_view why) override { outcome.absent_reason = why; }
    void passed() override { ++outcome.passed; }
    void failed(std::string_view check, std::string_view detail) override {
        add_failure(outcome, std::string(check), std::string(detail));
    }
    void observe(std::string_view check, std::string_view value, std::string_view detail) override {
        observed.push_back({std::string(check), std::string(value), std::string(detail)});
    }
};

// Runs body on the code under test in this process and judges what it reports against
// expected, the values worked out beforehand from the rows it observes, as a child's
// report is judged. For code that is trusted not to attack the process (tests).
GroupOutcome run_here(const std::vector<Observation> &expected, const std::function<void(Checks &)> &body);

}  // namespace vornix::tools::validate

#endif
