#include "common/points_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

namespace vornix::common {
namespace {

constexpr char kStandardInput[] = "-";
constexpr std::size_t kShownToken = 40;  // bytes of a bad token shown in a message
constexpr std::size_t kReadChunk = std::size_t{64} << 10;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The text of a line for a message: short, cut where a character starts.
std::string quoted(std::string_view text) {
    if (text.size() <= kShownToken) return "\"" + std::string(text) + "\"";
    std::size_t cut = kShownToken;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return "\"" + std::string(text.substr(0, cut)) + "...\"";
}

// The float of a decimal token. A value too small for a float is 0; one too
// large is refused.
float parse_coordinate(std::string_view &text, const std::string &where, const char *name) {
    std::size_t length = text.find_first_of(" \t,");
    std::string_view token = text.substr(0, length);
    if (token.empty()) throw PointsInputError{where + "missing " + name + " (expected \"x y\")"};
    // One optional sign: from_chars reads a '-' itself, the '+' is taken here.
    std::string_view digits = token[0] == '+' ? token.substr(1) : token;
    float value = 0.0f;
    const bool second_sign = token[0] == '+' && !digits.empty() && (digits[0] == '-' || digits[0] == '+');
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    const bool whole_token = end == digits.data() + digits.size() && !digits.empty() && !second_sign;
    if (error == std::errc::result_out_of_range && whole_token) {
        // from_chars refuses both ends of the range; strtold (C locale: the
        // program never sets one) tells which end this is.
        const std::string copy(digits);
        const long double wide = std::strtold(copy.c_str(), nullptr);
        if (std::fabs(wide) >= 1) throw PointsInputError{where + name + " " + quoted(token) + " is out of range"};
        value = std::signbit(wide) ? -0.0f : 0.0f;
    } else if (error != std::errc() || !whole_token) {
        throw PointsInputError{where + name + " " + quoted(token) + " is not a number"};
    }
    if (!std::isfinite(value)) throw PointsInputError{where + name + " " + quoted(token) + " is not a finite number"};
    text.remove_prefix(token.size());
    return value;
}

void skip_blanks(std::string_view &text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// Whether the line (blanks around it gone) is a header as spreadsheets and pandas write one:
// two names, each beginning with a letter or _, separated by one comma with optional blanks.
bool is_header(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return false;
    std::string_view first = text.substr(0, comma), second = text.substr(comma + 1);
    while (!first.empty() && (first.back() == ' ' || first.back() == '\t')) first.remove_suffix(1);
    skip_blanks(second);
    const auto name = [](std::string_view field) {
        return !field.empty() && is_name_start(field.front()) && field.find_first_of(" \t,") == std::string_view::npos;
    };
    return name(first) && name(second);
}

// Adds the pair of one line, if it has one; the separator is blanks, or one
// comma with optional blanks. The first line may be a header instead.
void read_line(std::string_view text, const std::string &where, bool first_line, std::vector<float> &values) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    skip_blanks(text);
    if (text.empty() || text.front() == '#') return;
    {
        std::string_view trimmed = text;
        while (trimmed.back() == ' ' || trimmed.back() == '\t') trimmed.remove_suffix(1);
        if (is_header(trimmed)) {
            if (first_line) return;
            throw PointsInputError{where + "header " + quoted(trimmed) +
                                   " is not the first line (a header may only start the file)"};
        }
    }
    const float x = parse_coordinate(text, where, "x");
    skip_blanks(text);
    if (!text.empty() && text.front() == ',') {
        text.remove_prefix(1);
        skip_blanks(text);
    }
    const float y = parse_coordinate(text, where, "y");
    skip_blanks(text);
    if (!text.empty()) throw PointsInputError{where + "unexpected " + quoted(text) + " after the pair"};
    if (values.size() / 2 >= kMaxPoints)
        throw PointsInputError{where + "more than " + std::to_string(kMaxPoints) + " points"};
    values.push_back(x);
    values.push_back(y);
}

std::vector<float> read_points(int fd, const std::string &name) {
    std::vector<float> values;
    std::string line;  // the part of the current line read so far
    std::uint64_t number = 1;
    auto where = [&] { return name + ":" + std::to_string(number) + ": "; };
    auto finish_line = [&] {
        std::string_view text(line);
        if (number == 1 && text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
            text.remove_prefix(kByteOrderMark.size());
        read_line(text, where(), number == 1, values);
        line.clear();
        ++number;
    };
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        const ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw PointsReadError{"cannot read " + name + ": " + std::strerror(errno)};
        if (n == 0) break;
        std::string_view data(chunk.data(), static_cast<std::size_t>(n));
        while (!data.empty()) {
            const std::size_t end = data.find('\n');
            const std::string_view part = data.substr(0, end);
            if (line.size() + part.size() > kMaxPointsLine)
                throw PointsInputError{where() + "line longer than " + std::to_string(kMaxPointsLine) + " bytes"};
            line.append(part);
            if (end == std::string_view::npos) break;
            data.remove_prefix(end + 1);
            finish_line();
        }
    }
    if (!line.empty()) finish_line();  // a last line without its line end
    if (values.empty()) throw PointsInputError{name + ": no points in the file"};
    return values;
}

}  // namespace

std::vector<float> read_points_file(const std::string &path, const std::string &name) {
    if (path == kStandardInput) return read_points(STDIN_FILENO, name);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw PointsReadError{"cannot read " + name + ": " + std::strerror(errno)};
    try {
        std::vector<float> values = read_points(fd, name);
        close(fd);
        return values;
    } catch (...) {
        close(fd);
        throw;
    }
}

}  // namespace vornix::common
