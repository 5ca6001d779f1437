/*
 * Turns what a check group reports into text records on a pipe, each written straight to the
 * descriptor. Passes are only counted; every other kind of record sends the pending count first,
 * so the records keep the order of the checks. escape_field keeps a tab or newline inside a field
 * from looking like a separator, and unescape_field reverses it.
 */
#include "checks.h"

#include <unistd.h>

#include <cerrno>

namespace vornix::tools::validate {
namespace {

// Passes are sent at the latest after this many, so that counts survive a crash.
constexpr std::uint64_t kPassBatch = 4096;

// write may take only part of the text, so the loop goes on from the first byte not yet taken.
void write_all(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the parent is gone; nothing is left to tell
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string escape_field(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
    return out;
}

std::string unescape_field(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has no partner and is kept, so the ++i below stays in
        // range.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        // An escaped backslash comes back as c itself. Pairs are consumed left to right, so two
        // backslashes and a t give one backslash and a t, not a tab.
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    }
    return out;
}

// Sends the last partial batch, so the descriptor must still be open here.
PipeChecks::~PipeChecks() { flush_passes(); }

void PipeChecks::send(char kind, std::string_view first, std::string_view second, std::string_view third) {
    std::string line(1, kind);
    // A field is written when it or a later one has text, which keeps positions fixed: an empty
    // second field before a third leaves two tabs in a row. Trailing empty fields are dropped.
    if (!first.empty() || !second.empty() || !third.empty()) line += '\t' + escape_field(first);
    if (!second.empty() || !third.empty()) line += '\t' + escape_field(second);
    if (!third.empty()) line += '\t' + escape_field(third);
    line += '\n';
    write_all(fd_, line);
}

void PipeChecks::flush_passes() {
    if (unsent_passes_ == 0) return;
    send(kRecordPasses, std::to_string(unsent_passes_));
    unsent_passes_ = 0;
}

void PipeChecks::step(std::string_view what) {
    flush_passes();
    send(kRecordStep, what);
}

void PipeChecks::absent(std::string_view why) {
    flush_passes();
    send(kRecordAbsent, why);
}

void PipeChecks::passed() {
    // After 5000 passes in a row, 4096 have been sent and 904 wait for the next record of another
    // kind.
    if (++unsent_passes_ == kPassBatch) flush_passes();
}

void PipeChecks::failed(std::string_view check, std::string_view detail) {
    flush_passes();
    send(kRecordFailure, check, detail);
}

void PipeChecks::observe(std::string_view check, std::string_view value, std::string_view detail) {
    flush_passes();
    send(kRecordObserved, check, value, detail);
}

void PipeChecks::done() {
    flush_passes();
    send(kRecordDone, {});
}

}  // namespace vornix::tools::validate
