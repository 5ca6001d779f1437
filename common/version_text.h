// The text of --version, in the form GNU programs give it, for every tool of
// the project: the version line, the copyright and the licence.
#ifndef VORNIX_COMMON_VERSION_TEXT_H
#define VORNIX_COMMON_VERSION_TEXT_H

#include <string>

namespace vornix::common {

// program's --version text for the project version version (LICENSE holds
// the copyright line's holder and year).
inline std::string version_text(const char *program, const char *version) {
    return std::string(program) + " " + version +
           "\n"
           "Copyright (C) 2026 the vornix authors.\n"
           "License MIT: <https://opensource.org/licenses/MIT>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace vornix::common

#endif
