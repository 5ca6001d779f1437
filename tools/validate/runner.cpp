#include "runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

namespace vornix_validate {
namespace {

using Clock = std::chrono::steady_clock;

// Child exit status when the group body threw.
constexpr int kExitThrew = 3;

void apply_record(GroupOutcome &outcome, const std::string &line, bool &done) {
    if (line.empty()) return;
    std::vector<std::string> fields;
    std::size_t start = 2;
    if (line.size() > 1) {
        for (;;) {
            std::size_t tab = line.find('\t', start);
            fields.push_back(unescape_field(line.substr(start, tab == std::string::npos ? tab : tab - start)));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
    }
    auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
    switch (line[0]) {
    case kRecordStep: outcome.last_step = field(0); break;
    case kRecordPasses: outcome.passed += std::strtoull(field(0).c_str(), nullptr, 10); break;
    case kRecordFailure:
        ++outcome.failed;
        if (outcome.failures.size() < kKeptFailures) outcome.failures.push_back({field(0), field(1)});
        break;
    case kRecordAbsent: outcome.absent_reason = field(0); break;
    case kRecordDone: done = true; break;
    default: break;
    }
}

std::string format_seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

}  // namespace

std::string signal_name(int signal) {
    const char *abbrev = sigabbrev_np(signal);
    return abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
}

GroupOutcome run_isolated(const std::function<void(PipeChecks &)> &body, double timeout_seconds) {
    GroupOutcome outcome;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        outcome.status = GroupOutcome::Status::Fail;
        outcome.abnormal = std::string("cannot make a pipe: ") + std::strerror(errno);
        return outcome;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const auto started = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        outcome.status = GroupOutcome::Status::Fail;
        outcome.abnormal = std::string("cannot start a process: ") + std::strerror(errno);
        return outcome;
    }
    if (child == 0) {
        close(fds[0]);
        // A crash on purpose is the group's result, not a core file.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // A fault ends the child with its signal, also where a sanitizer would turn it
        // into a report and an exit status: the signal is what the group reports.
        for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(fault, SIG_DFL);
        int status = 0;
        {
            PipeChecks checks(fds[1]);
            try {
                body(checks);
                checks.done();
            } catch (const std::exception &e) {
                checks.failed("the group ran to its end", std::string("exception: ") + e.what());
                status = kExitThrew;
            }
        }
        std::fflush(stdout);
        // No exit handlers: whatever the plug-in left behind is not this process's to tidy.
        _exit(status);
    }
    close(fds[1]);

    const auto deadline = started + std::chrono::duration<double>(timeout_seconds);
    std::string pending;
    bool done = false;
    bool eof = false;
    while (!eof) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            outcome.timed_out = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[65536];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            eof = true;
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            apply_record(outcome, pending.substr(0, newline), done);
            pending.erase(0, newline + 1);
        }
    }
    close(fds[0]);
    if (outcome.timed_out) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();

    const std::string during = outcome.last_step.empty() ? "" : " during \"" + outcome.last_step + "\"";
    if (outcome.timed_out) {
        outcome.abnormal = "did not finish within " + format_seconds(timeout_seconds) + during;
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
        outcome.abnormal = "crashed: " + signal_name(outcome.signal) + " (" + strsignal(outcome.signal) + ")" + during;
    } else if (!done || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == kExitThrew))
            outcome.abnormal =
                "ended early with exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + during;
    }
    if (!outcome.abnormal.empty() || outcome.failed != 0)
        outcome.status = GroupOutcome::Status::Fail;
    else if (!outcome.absent_reason.empty())
        outcome.status = GroupOutcome::Status::Absent;
    return outcome;
}

}  // namespace vornix_validate
