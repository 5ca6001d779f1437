// vornix-validate: loads a plug-in of the vornix interface the way a host does and
// checks it from outside, group by group, each group in a child process with a time
// limit. Prints one line per group, then the first failures of each failed group.
//
// Exit status: 0 every group that ran passed, 1 a group failed, 2 bad usage or an
// input that is not a plug-in (one line on stderr).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/message_text.h"
#include "common/output_file.h"
#include "common/version_text.h"
#include "groups.h"
#include "options.h"
#include "probe.h"
#include "report.h"
#include "runner.h"
#include "sandbox.h"

namespace vornix::tools::validate {
namespace {

using vornix::common::kExitUsage;
using vornix::common::UsageError;

constexpr const char *kProgram = "vornix-validate";
// The report's second line under --no-sandbox.
constexpr const char *kUnsandboxed =
    "no sandbox (--no-sandbox): the plug-in's system calls are not filtered, so it may signal the validator "
    "and any process of its user";
constexpr int kExitPass = 0;
constexpr int kExitFail = vornix::common::kExitRuntime;  // a group failed, or a report cannot be written

// A results file (--json, --junit), opened before any group runs, so that one that
// cannot be written is refused at once; it is put in place once it is complete.
// Null, after the message, when it cannot be opened.
std::unique_ptr<vornix::common::OutputFile> open_results(const std::string &path) {
    try {
        return std::make_unique<vornix::common::OutputFile>(path);
    } catch (const vornix::common::OutputError &e) {
        const std::string why = e.what();
        if (why.find(path) == std::string::npos)
            std::fprintf(stderr, "vornix-validate: %s: %s\n", path.c_str(), why.c_str());
        else
            std::fprintf(stderr, "vornix-validate: %s\n", why.c_str());
        return nullptr;
    }
}

// Writes a results file through write and puts it in place; false, after the
// message, when it cannot be written.
template <typename Write>
bool commit_results(vornix::common::OutputFile &file, const std::string &path, Write &&write) {
    std::FILE *out = fdopen(dup(file.fd()), "w");
    bool written = out != nullptr;
    if (written) {
        write(out);
        written = std::fflush(out) == 0 && !std::ferror(out);
        written = std::fclose(out) == 0 && written;
    }
    try {
        if (!written) throw vornix::common::OutputError(path + ": cannot be written: " + std::strerror(errno));
        file.commit();
    } catch (const vornix::common::OutputError &e) {
        std::fprintf(stderr, "vornix-validate: %s\n", e.what());
        return false;
    }
    return true;
}

int run(const Options &options) {
    vornix::tools::validate::contain_groups({options.sandbox, options.memory_limit});
    if (options.sandbox)
        if (const std::string why = vornix::tools::validate::sandbox_unavailable(); !why.empty()) {
            std::fprintf(stderr,
                         "vornix-validate: the sandbox cannot be installed (%s); the plug-in is not run without it "
                         "(--no-sandbox runs it anyway)\n",
                         why.c_str());
            return kExitFail;
        }
    vornix::tools::validate::SymbolTable symbols;
    std::string init_failure;
    if (std::string why = probe(options.plugin, options.timeout, symbols, init_failure); !why.empty()) {
        std::fprintf(stderr, "vornix-validate: %s: %s\n", options.plugin.c_str(), why.c_str());
        return kExitUsage;
    }
    std::unique_ptr<vornix::common::OutputFile> json_file, junit_file;
    if (!options.json.empty() && options.json != "-" && !(json_file = open_results(options.json))) return kExitFail;
    if (!options.junit.empty() && !(junit_file = open_results(options.junit))) return kExitFail;
    std::FILE *report = options.json == "-" ? stderr : stdout;
    vornix::tools::validate::Context context{options.plugin, &symbols, options.cases, options.seed};

    std::fprintf(report, "vornix-validate %s: %s (cases %u, seed %llu)\n", VORNIX_VERSION, options.plugin.c_str(),
                 options.cases, static_cast<unsigned long long>(options.seed));
    if (!options.sandbox) std::fprintf(report, "%s\n", kUnsandboxed);
    if (!init_failure.empty()) std::fprintf(report, "%s: no group is run\n", init_failure.c_str());
    std::vector<Ran> ran;
    for (const auto &group : vornix::tools::validate::all_groups()) {
        if (!options.only.empty() && options.only.count(group.name) == 0) continue;
        Ran r{&group, {}, false};
        if (const auto exclusion = options.excluded.find(group.name); exclusion != options.excluded.end()) {
            r.excluded = &exclusion->second;
        } else if (!init_failure.empty()) {
            r.outcome.status = GroupOutcome::Status::Fail;
            r.outcome.abnormal = "not run: " + init_failure;
        } else {
            const auto expected = expectations(group, context);
            r.outcome = vornix::tools::validate::run_isolated(
                [&](vornix::tools::validate::PipeChecks &checks) { group.run(context, checks); }, options.timeout,
                &expected);
        }
        r.required_absent = r.outcome.status == GroupOutcome::Status::Absent && options.required.count(group.name) &&
                            r.excluded == nullptr;
        std::fprintf(report, "%-13s %-6s %s\n", group.name, status_word(r), vornix::common::escaped(counts(r)).c_str());
        std::fflush(report);
        ran.push_back(std::move(r));
    }
    vornix::tools::validate::raise_pending_stop();

    bool all_passed = true;
    for (const Ran &r : ran) all_passed = all_passed && !failed(r);
    if (!write_report(report, ran, all_passed)) {
        std::fprintf(stderr, "vornix-validate: the report cannot be written: %s\n", std::strerror(errno));
        return kExitFail;
    }

    if (options.json == "-") {
        write_json(stdout, options, ran, all_passed);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "vornix-validate: the JSON report cannot be written: %s\n", std::strerror(errno));
            return kExitFail;
        }
    } else if (json_file && !commit_results(*json_file, options.json,
                                            [&](std::FILE *out) { write_json(out, options, ran, all_passed); })) {
        return kExitFail;
    }
    if (junit_file &&
        !commit_results(*junit_file, options.junit, [&](std::FILE *out) { write_junit(out, options, ran); }))
        return kExitFail;
    return all_passed ? kExitPass : kExitFail;
}

}  // namespace
}  // namespace vornix::tools::validate

int main(int argc, char **argv) {
    using namespace vornix::tools::validate;
    Options options;
    try {
        options = parse_arguments(argc, argv);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "vornix-validate: %s\n", e.message.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(help_text().c_str(), stdout);
        return vornix::common::close_standard_output(kProgram, kExitPass);
    }
    if (options.version) {
        std::fputs(vornix::common::version_text("vornix-validate", VORNIX_VERSION).c_str(), stdout);
        return vornix::common::close_standard_output(kProgram, kExitPass);
    }
    if (options.list) {
        for (const auto &g : vornix::tools::validate::all_groups()) std::printf("%-13s %s\n", g.name, g.summary);
        return vornix::common::close_standard_output(kProgram, kExitPass);
    }
    return vornix::common::close_standard_output(kProgram, run(options));
}
