// What the tests of the tools and of the validator share: files read whole.
#ifndef VORNIX_TESTS_TEST_TEXT_H
#define VORNIX_TESTS_TEST_TEXT_H

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_text {

// The bytes of the file at path; "" when it cannot be read.
inline std::string slurp(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace test_text

#endif
