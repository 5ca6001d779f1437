/*
 * Turns the finished results of a run into a plain text report, a JSON object and a JUnit XML
 * document. All three writers read the same list of Ran records, change nothing in it, and print
 * to a stream the caller opened and still has to close. Text from a group takes one of two paths:
 * JSON gets it with JSON escapes only, while the report and the XML first pass it through the
 * common escaping, with XML markup replaced after that. The word and the explanation for a group
 * come from helpers that look at exclusion and required absence before the outcome's own status.
 */
#include "report.h"

#include <cstdint>
#include <sstream>

#include "common/message_text.h"

namespace vornix::tools::validate {

namespace {

// Returns text as a JSON string with its quotes. The loop variable is unsigned so that bytes from
// 0x80 up compare as large and are copied unchanged; as negative chars they would pass the control
// character test. The result is therefore valid UTF-8 only if text was.
std::string json_string(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// Appends text's lines to lines, each escaped as text from outside and indented.
void add_lines(std::vector<std::string> &lines, const std::string &text, const char *indent) {
    // Empty text adds no line and a final newline adds no blank one, but a blank line in the
    // middle is kept as the bare indent.
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(indent + vornix::common::escaped(line));
}

// A failed group's first failures, each check with its detail below it, then what
// the group printed: the lines of its section of the report, and of its JUnit failure.
std::vector<std::string> failure_lines(const Ran &r) {
    std::vector<std::string> lines;
    for (const auto &f : r.outcome.failures) {
        add_lines(lines, f.check, "- ");
        add_lines(lines, f.detail, "    ");
    }
    if (!r.outcome.output.empty()) {
        lines.push_back("the group printed:");
        add_lines(lines, r.outcome.output, "    ");
    }
    return lines;
}

// Text already escaped as outside text (so no control character is left, which XML
// 1.0 cannot hold), for XML character data and attribute values.
std::string xml_markup(const std::string &text) {
    // Each input character is replaced once, so the ampersand of an inserted entity is not
    // replaced again.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}
// For raw text only. Lines from failure_lines are escaped already and take xml_markup alone.
std::string xml_text(const std::string &text) { return xml_markup(vornix::common::escaped(text)); }

}  // namespace

// The order decides: a required group that is absent must be caught before the switch, which would
// call it ABSENT. The strings returned are literals, so nobody frees them.
const char *status_word(const Ran &r) {
    if (r.excluded != nullptr) return "EXCLUDED";
    if (r.required_absent) return "FAIL";
    switch (r.outcome.status) {
    case GroupOutcome::Status::Pass: return "PASS";
    case GroupOutcome::Status::Fail: return "FAIL";
    case GroupOutcome::Status::Absent: return "ABSENT";
    }
    return "?";
}

bool failed(const Ran &r) { return r.required_absent || r.outcome.status == GroupOutcome::Status::Fail; }

std::string counts(const Ran &r) {
    const auto &o = r.outcome;
    // Checks that reported a result; with 7 passed and 2 failed, the text below becomes "2 of 9
    // checks failed".
    const std::uint64_t total = o.passed + o.failed;
    if (r.excluded != nullptr) return *r.excluded;
    if (r.required_absent) return "absent but required: " + o.absent_reason;
    if (o.status == GroupOutcome::Status::Absent) return o.absent_reason;
    // Searching backwards from position 0 makes this a prefix test. Such a reason stands alone, as
    // "0 checks passed" before it would mislead.
    if (total == 0 && o.abnormal.rfind("not run", 0) == 0) return o.abnormal;
    std::string text;
    const char *checks = total == 1 ? " check" : " checks";
    if (o.failed == 0)
        text = std::to_string(total) + checks + " passed";
    else
        text = std::to_string(o.failed) + " of " + std::to_string(total) + checks + " failed";
    // A group can end badly with no failed check, so the reason follows the counts, as in "3
    // checks passed; ended early".
    if (!o.abnormal.empty()) text += "; " + o.abnormal;
    return text;
}

void write_json(std::FILE *out, const Options &options, const std::vector<Ran> &ran, bool all_passed) {
    // The casts match %llu whichever integer type the 64-bit fields are. The overall verdict is
    // the caller's, not recomputed from the groups.
    std::fprintf(out,
                 "{\n  \"plugin\": %s,\n  \"cases\": %u,\n  \"seed\": %llu,\n  \"sandbox\": %s,\n  \"memory_limit\": "
                 "%llu,\n  \"passed\": %s,\n  \"groups\": [",
                 json_string(options.plugin).c_str(), options.cases, static_cast<unsigned long long>(options.seed),
                 options.sandbox ? "true" : "false", static_cast<unsigned long long>(options.memory_limit),
                 all_passed ? "true" : "false");
    for (std::size_t i = 0; i < ran.size(); ++i) {
        const Ran &r = ran[i];
        const auto &o = r.outcome;
        // The comma goes before each element but the first. Every field piece up to "failures"
        // ends in a comma, and that array is written for each group, so optional fields can be
        // left out without breaking the syntax.
        std::fprintf(out, "%s\n    {\"name\": %s, \"status\": \"%s\", \"passed\": %llu, \"failed\": %llu,",
                     i ? "," : "", json_string(r.group->name).c_str(), status_word(r),
                     static_cast<unsigned long long>(o.passed), static_cast<unsigned long long>(o.failed));
        std::fprintf(out, " \"seconds\": %.3f, \"required\": %s,", o.seconds,
                     options.required.count(r.group->name) ? "true" : "false");
        if (!o.absent_reason.empty()) std::fprintf(out, " \"absent\": %s,", json_string(o.absent_reason).c_str());
        if (r.excluded != nullptr) std::fprintf(out, " \"excluded\": %s,", json_string(*r.excluded).c_str());
        // The signal and timeout keys appear only beside an abnormal end; signal 0 there means
        // that no signal was recorded.
        if (!o.abnormal.empty()) {
            std::fprintf(out, " \"abnormal\": %s, \"signal\": %d, \"timed_out\": %s,", json_string(o.abnormal).c_str(),
                         o.signal, o.timed_out ? "true" : "false");
            if (o.signal != 0)
                std::fprintf(out, " \"signal_name\": %s,",
                             json_string(vornix::tools::validate::signal_name(o.signal)).c_str());
        }
        if (!o.last_step.empty()) std::fprintf(out, " \"last_step\": %s,", json_string(o.last_step).c_str());
        if (!o.output.empty()) std::fprintf(out, " \"output\": %s,", json_string(o.output).c_str());
        std::fprintf(out, " \"failures\": [");
        for (std::size_t f = 0; f < o.failures.size(); ++f)
            std::fprintf(out, "%s{\"check\": %s, \"detail\": %s}", f ? ", " : "",
                         json_string(o.failures[f].check).c_str(), json_string(o.failures[f].detail).c_str());
        std::fprintf(out, "]}");
    }
    std::fprintf(out, "\n  ]\n}\n");
}

// Writes the report; false when it cannot be written (a full device, a closed pipe).
bool write_report(std::FILE *report, const std::vector<Ran> &ran, bool all_passed) {
    for (const Ran &r : ran) {
        if (!failed(r)) continue;
        const auto &o = r.outcome;
        // With neither failures nor output there is nothing to list, and counts already gives the
        // reason.
        if (o.failures.empty() && o.output.empty()) continue;
        // The first number is how many failures were kept, the second how many occurred; a group
        // with output alone can show 0 of 0.
        std::fprintf(report, "\n%s: first failures (%zu of %llu)\n", r.group->name, o.failures.size(),
                     static_cast<unsigned long long>(o.failed));
        for (const std::string &line : failure_lines(r)) std::fprintf(report, "  %s\n", line.c_str());
    }
    std::fprintf(report, "\n%s\n", all_passed ? "result: PASS" : "result: FAIL");
    // Flushing brings out errors still hidden by buffering, and the stream's error flag keeps
    // those of earlier writes.
    return std::fflush(report) == 0 && !std::ferror(report);
}

// JUnit XML, as CI services read it: one testsuite (the plug-in), one testcase per
// group. A FAIL is a failure holding the group's first failures; ABSENT and
// EXCLUDED are skipped, with why.
void write_junit(std::FILE *out, const Options &options, const std::vector<Ran> &ran) {
    // The totals need their own pass, since they are attributes of elements opened before the
    // first testcase.
    std::size_t failures = 0, skipped = 0;
    double seconds = 0;
    for (const Ran &r : ran) {
        failures += failed(r) ? 1 : 0;
        // A required group that is absent already counted as a failure, so it must not count as
        // skipped too.
        skipped += !failed(r) && r.outcome.status == GroupOutcome::Status::Absent ? 1 : 0;
        skipped += r.excluded != nullptr ? 1 : 0;
        seconds += r.outcome.seconds;
    }
    const std::string suite = xml_text(options.plugin);
    std::fprintf(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    std::fprintf(out,
                 "<testsuites name=\"vornix-validate\" tests=\"%zu\" failures=\"%zu\" skipped=\"%zu\" time=\"%.3f\">\n",
                 ran.size(), failures, skipped, seconds);
    // With a single suite, its numbers equal those of the enclosing element. Crashes and timeouts
    // count as failures, hence the fixed zero errors.
    std::fprintf(
        out, "  <testsuite name=\"%s\" tests=\"%zu\" failures=\"%zu\" errors=\"0\" skipped=\"%zu\" time=\"%.3f\">\n",
        suite.c_str(), ran.size(), failures, skipped, seconds);
    std::fprintf(out, "    <properties>\n      <property name=\"cases\" value=\"%u\"/>\n", options.cases);
    std::fprintf(out, "      <property name=\"seed\" value=\"%llu\"/>\n    </properties>\n",
                 static_cast<unsigned long long>(options.seed));
    for (const Ran &r : ran) {
        // The start tag stays open here; each branch below ends it, with a child element or as an
        // empty element.
        std::fprintf(out, "    <testcase name=\"%s\" classname=\"vornix-validate\" time=\"%.3f\"", r.group->name,
                     r.outcome.seconds);
        const std::string why = xml_text(counts(r));
        if (failed(r)) {
            std::fprintf(out, ">\n      <failure message=\"%s\" type=\"FAIL\">", why.c_str());
            // Using xml_text here would escape the lines a second time.
            for (const std::string &line : failure_lines(r)) std::fprintf(out, "%s\n", xml_markup(line).c_str());
            std::fprintf(out, "</failure>\n    </testcase>\n");
        } else if (r.excluded != nullptr || r.outcome.status == GroupOutcome::Status::Absent) {
            std::fprintf(out, ">\n      <skipped message=\"%s: %s\"/>\n    </testcase>\n", status_word(r), why.c_str());
        } else {
            std::fprintf(out, "/>\n");
        }
    }
    std::fprintf(out, "  </testsuite>\n</testsuites>\n");
}
}  // namespace vornix::tools::validate
