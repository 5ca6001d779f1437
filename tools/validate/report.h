// vornix-validate's results: the report, one line per group and then the first
// failures of each failed group, and the same results as JSON and as JUnit XML.
#ifndef VORNIX_TOOLS_VALIDATE_REPORT_H
#define VORNIX_TOOLS_VALIDATE_REPORT_H

#include <cstdio>
#include <string>
#include <vector>

#include "groups.h"
#include "options.h"
#include "runner.h"

namespace vornix::tools::validate {

// A group as the run saw it: run, absent, or left out by --exclude.
struct Ran {
    const vornix::tools::validate::Group *group;
    GroupOutcome outcome;
    bool required_absent;                   // absent although --require names it
    const std::string *excluded = nullptr;  // not run: the reason --exclude gave
};

// The group's word in the report: PASS, FAIL, ABSENT or EXCLUDED.
const char *status_word(const Ran &r);
// Whether the group counts as failed, an absent one that --require names too.
bool failed(const Ran &r);
// The rest of the group's line: its counts, or why it did not run.
std::string counts(const Ran &r);

// Writes the results as JSON. Its write errors are the caller's to check.
void write_json(std::FILE *out, const Options &options, const std::vector<Ran> &ran, bool all_passed);
// Writes the report's end: the failed groups' first failures and the result line;
// false when it cannot be written (a full device, a closed pipe).
bool write_report(std::FILE *report, const std::vector<Ran> &ran, bool all_passed);
// Writes the results as JUnit XML. Its write errors are the caller's to check.
void write_junit(std::FILE *out, const Options &options, const std::vector<Ran> &ran);

}  // namespace vornix::tools::validate

#endif
