// vornix-render's points file: one "x y" pair a line, read with bounded memory.
#ifndef VORNIX_COMMON_POINTS_FILE_H
#define VORNIX_COMMON_POINTS_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vornix::common {

constexpr std::uint64_t kMaxPoints = 100'000'000;
// Far beyond any number pair; a longer line (a file with no line ends) is refused.
constexpr std::size_t kMaxPointsLine = 4096;

// A bad line ("FILE:LINE: reason") or a file without points: bad input.
struct PointsInputError {
    std::string message;
};
// A file that cannot be opened or read to its end.
struct PointsReadError {
    std::string message;
};

// The x, y pairs of the file at path, or of standard input for "-". name is
// the file's name in messages, as it was given: the caller escapes it for show.
std::vector<float> read_points_file(const std::string &path, const std::string &name);

}  // namespace vornix::common

#endif
