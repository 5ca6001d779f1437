// What a check group reports: every check that passed or failed, the first failures
// in detail, the step it is at (so a crash can be placed), or that the part it checks
// is absent. The validator runs each group in a child process that reports through a
// pipe (PipeChecks); tests may collect the same reports in process.
#ifndef VORNIX_TOOLS_VALIDATE_CHECKS_H
#define VORNIX_TOOLS_VALIDATE_CHECKS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace vornix::tools::validate {

class Checks {
public:
    virtual ~Checks() = default;

    // One check: ok or not, its name and, for a failure, what was expected and found.
    // Returns ok. The detail callable runs only on failure.
    template <typename Detail>
    bool expect(bool ok, std::string_view check, Detail &&detail) {
        if (ok) {
            passed();
        } else {
            failed(check, detail());
        }
        return ok;
    }
    bool expect(bool ok, std::string_view check) {
        return expect(ok, check, [] { return std::string(); });
    }

    // What the group does now; reported when the group crashes or hangs.
    virtual void step(std::string_view what) = 0;
    // The part this group checks is not in the plug-in; the group stops.
    virtual void absent(std::string_view why) = 0;

    virtual void passed() = 0;
    virtual void failed(std::string_view check, std::string_view detail) = 0;

    // A value the plug-in produced, for the parent process to judge: it compares each
    // one, in order, with the value it worked out itself without the plug-in. detail
    // says what differs, for the report when the parent finds a mismatch.
    virtual void observe(std::string_view check, std::string_view value, std::string_view detail) = 0;

    // One value for the parent to judge: observes what actual() gives, with detail()
    // when it is not `expected` (the value the parent works out for the check), and
    // returns whether it is. detail runs only then.
    template <typename Actual, typename Detail>
    bool compare(std::string_view check, const std::string &expected, Actual &&actual, Detail &&detail) {
        const std::string value = actual();
        const bool same = value == expected;
        observe(check, value, same ? std::string() : std::string(detail()));
        return same;
    }
    template <typename Actual>
    bool compare(std::string_view check, const std::string &expected, Actual &&actual) {
        return compare(check, expected, actual, [] { return std::string(); });
    }
};

// Reports to a pipe, one line per record, so that what a crashed group said before
// it crashed is kept. Passes are counted and sent in batches. Whatever this sends,
// plug-in code in the same process could send too: the parent trusts a failure, but
// a pass only where it checked the observed value itself.
class PipeChecks : public Checks {
public:
    explicit PipeChecks(int fd) : fd_(fd) {}
    ~PipeChecks() override;

    void step(std::string_view what) override;
    void absent(std::string_view why) override;
    void passed() override;
    void failed(std::string_view check, std::string_view detail) override;
    void observe(std::string_view check, std::string_view value, std::string_view detail) override;
    // The group ended by itself.
    void done();

private:
    void flush_passes();
    void send(char kind, std::string_view first, std::string_view second = {}, std::string_view third = {});
    int fd_;
    std::uint64_t unsent_passes_ = 0;
};

// The record kinds of the pipe, and their text form: a kind letter, then fields
// separated by tabs, in which backslash, tab and newline are escaped.
enum RecordKind : char {
    kRecordStep = 'S',
    kRecordPasses = 'P',
    kRecordFailure = 'F',
    kRecordAbsent = 'A',
    kRecordDone = 'E',
    kRecordObserved = 'O',
    // An allocation failed: the child is at its memory limit. Written by the
    // allocation functions themselves, so it has no fields.
    kRecordMemory = 'M',
};
std::string escape_field(std::string_view text);
std::string unescape_field(std::string_view text);

}  // namespace vornix::tools::validate

#endif
