/*
 * Sorts a file into no plug-in, a plug-in that fails to start, or one that starts. The parent
 * checks the file and reads its symbols without loading it; a child then loads it and calls
 * ZEB_Init, leaving behind steps and failures. From that outcome the parent fills either the
 * returned reason or init_failure.
 */
#include "probe.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "host/kit_host.h"
#include "host/recording_host.h"
#include "runner.h"
#include "sandbox.h"

namespace vornix::tools::validate {

namespace {

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

}  // namespace

// init_failure is written only on a failure, so the caller passes it in empty.
std::string probe(const std::string &path, double timeout, vornix::tools::validate::SymbolTable &symbols,
                  std::string &init_failure) {
    constexpr const char *kLoadCheck = "load", *kEntryCheck = "entry", *kLoadStep = "loading", *kInitStep = "ZEB_Init";
    struct stat info;
    // stat follows symbolic links, so a link to a regular file is accepted, while a directory or a
    // pipe is turned away before anything reads it.
    if (stat(path.c_str(), &info) != 0) return std::string("cannot open: ") + std::strerror(errno);
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    std::string error;
    if (!symbols.read(path, error)) return error;
    bool init_is_data = false;
    // dlsym finds data as readily as code, and calling data would crash, so the kind is taken from
    // the symbol table.
    for (const auto &s : symbols.symbols()) init_is_data = init_is_data || (s.name == "ZEB_Init" && !s.function);
    auto outcome = vornix::tools::validate::run_isolated(
        [&](vornix::tools::validate::PipeChecks &checks) {
            // Each step is recorded before its work begins, so that last_step tells where a child
            // that died or hung had got to.
            checks.step(kLoadStep);
            // RTLD_NOW resolves function references at once, so an undefined one fails here with a
            // message, not later in the middle of a call.
            void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                const char *e = dlerror();
                checks.failed(kLoadCheck, std::string("cannot be loaded: ") + (e != nullptr ? e : "dlopen failed"));
                return;
            }
            if (dlsym(handle, "ZEB_Init") == nullptr) {
                checks.failed(kEntryCheck, "not a plug-in: no ZEB_Init");
                return;
            }
            if (init_is_data) return;
            checks.step(kInitStep);
            vornix::host::RecordingHost host;
            vornix::host::Plugin plugin(path);
            plugin.init(host);
        },
        timeout);
    // The pointer leads into outcome.failures and holds only while outcome is unchanged.
    const auto failure = [&](const char *check) -> const vornix::tools::validate::Failure * {
        for (const auto &f : outcome.failures)
            if (f.check == check) return &f;
        return nullptr;
    };
    const std::string who = outcome.last_step == kInitStep ? "ZEB_Init" : "loading it";
    // The order matters: specific causes come before general ones, which would also match. A
    // "load" or "entry" failure rejects the file only if it is the first and the last step is
    // still loading; with ZEB_Init begun, the same record gives init_failure the text 'ZEB_Init
    // failed "load"'.
    if (const auto *denied = failure(vornix::tools::validate::kSandboxCheck))
        init_failure = who + " " + denied->detail;
    else if (const auto *malformed = failure(vornix::tools::validate::kWellFormedCheck))
        init_failure = who + " wrote a malformed report (" + malformed->detail + ")";
    else if (outcome.memory_stopped)
        init_failure = who + " " + outcome.abnormal;
    else if (outcome.signal == SIGSYS)  // a denied call with SIGSYS blocked: no record came
        init_failure = who + " ended by SIGSYS, as a call the sandbox denies ends";
    else if (!outcome.failures.empty() && outcome.last_step == kLoadStep &&
             (outcome.failures.front().check == kLoadCheck || outcome.failures.front().check == kEntryCheck))
        return outcome.failures.front().detail;
    else if (!outcome.failures.empty())
        init_failure = who + " failed \"" + outcome.failures.front().check + "\"";
    else if (outcome.last_step != kInitStep && !outcome.abnormal.empty())
        return "loading it " + outcome.abnormal;
    else if (init_is_data)
        init_failure = "ZEB_Init is exported as data, not as a function";
    else if (outcome.timed_out)
        init_failure = "ZEB_Init did not return within " + seconds_text(timeout);
    else if (outcome.signal != 0)
        init_failure = "ZEB_Init crashed with " + vornix::tools::validate::signal_name(outcome.signal);
    else if (!outcome.abnormal.empty())
        init_failure = "ZEB_Init " + outcome.abnormal;
    // Reached after every init_failure branch too, so "" means only that the file is a plug-in;
    // the caller must also look at init_failure.
    return "";
}
}  // namespace vornix::tools::validate
