// Text from outside (file names, option values, lines of a file) as it is
// shown in a message: always on one line, and never a terminal's command.
#ifndef VORNIX_COMMON_MESSAGE_TEXT_H
#define VORNIX_COMMON_MESSAGE_TEXT_H

#include <string>
#include <string_view>

namespace vornix::common {

// text with every byte that is not printable UTF-8 written as an escape: \n,
// \t, \r, \033 (escape), \\ (the backslash itself), else \xNN, as for other
// control characters, C1 controls and bytes that are no valid UTF-8.
std::string escaped(std::string_view text);

}  // namespace vornix::common

#endif
