// Check groups of the validator reported to GoogleTest: each failed check is a test
// failure with its detail, so that tests can run the validator's tables in process.
#ifndef VORNIX_TESTS_GTEST_CHECKS_H
#define VORNIX_TESTS_GTEST_CHECKS_H

#include <gtest/gtest.h>

#include <string>

#include "validate/checks.h"

class GTestChecks : public vornix_validate::Checks {
public:
    void step(std::string_view what) override { step_ = what; }
    void absent(std::string_view why) override { ADD_FAILURE() << "absent: " << why; }
    void passed() override {}
    void failed(std::string_view check, std::string_view detail) override {
        ADD_FAILURE() << check << " (at " << step_ << ")\n" << detail;
    }

private:
    std::string step_;
};

#endif
