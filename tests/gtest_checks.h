// Check groups of the validator reported to GoogleTest: each failed check is a test
// failure with its detail, so that tests can run the validator's tables in process.
#ifndef VORNIX_TESTS_GTEST_CHECKS_H
#define VORNIX_TESTS_GTEST_CHECKS_H

#include <gtest/gtest.h>

#include <string>

#include "validate/checks.h"

class GTestChecks : public vornix::validate::Checks {
public:
    void step(std::string_view what) override { step_ = what; }
    void absent(std::string_view why) override { ADD_FAILURE() << "absent: " << why; }
    void passed() override {}
    void failed(std::string_view check, std::string_view detail) override {
        ADD_FAILURE() << check << " (at " << step_ << ")\n" << detail;
    }
    // Observed values are judged by the validator's parent process, which a test in
    // process does not have: the tables run here observe none.
    void observe(std::string_view check, std::string_view, std::string_view) override {
        ADD_FAILURE() << "observed without a judge: " << check;
    }

private:
    std::string step_;
};

#endif
