// Check groups of the validator, and rows of its tables, judged in process as the
// validator judges a group's report: the values they observe are worked out first,
// without the code under test, then the code runs and each failed check or value
// that differs is a test failure with its detail.
#ifndef VORNIX_TESTS_GTEST_CHECKS_H
#define VORNIX_TESTS_GTEST_CHECKS_H

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "validate/judge.h"

inline void expect_passed(const vornix::tools::validate::GroupOutcome &outcome) {
    using vornix::tools::validate::GroupOutcome;
    for (const auto &f : outcome.failures) ADD_FAILURE() << f.check << "\n" << f.detail;
    EXPECT_EQ(outcome.failed, outcome.failures.size()) << "failures beyond those shown, last at " << outcome.last_step;
    EXPECT_EQ(outcome.absent_reason, "");
    EXPECT_TRUE(outcome.status == GroupOutcome::Status::Pass);
}

// Judged against the values worked out beforehand from the rows the body observes.
inline void expect_judged_pass(const std::vector<vornix::tools::validate::Observation> &expected,
                               const std::function<void(vornix::tools::validate::Checks &)> &body) {
    expect_passed(vornix::tools::validate::run_here(expected, body));
}

#endif
