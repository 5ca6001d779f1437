// Test support for running the vornix-render binary as a user runs it, through the
// tests' one process runner, each test in a fresh folder of its own.
#ifndef VORNIX_TESTS_TOOL_PROCESS_H
#define VORNIX_TESTS_TOOL_PROCESS_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_process.h"
#include "tool_support.h"

namespace tool_test {

using test_process::Child;
using test_process::joined;
using test_process::Outcome;
using test_process::Sink;
using test_process::wait_for;

// Runs the tool in dir with these arguments; the rest of the launch as options say.
inline Outcome run_tool(const fs::path &dir, const std::vector<std::string> &arguments, Child options = {}) {
    options.program = VORNIX_TOOL_PATH;
    options.arguments = arguments;
    options.cwd = dir;
    return test_process::run(options);
}

// Starts the tool in dir and returns at once; wait_for collects it.
inline pid_t start_tool(const fs::path &dir, const std::vector<std::string> &arguments, Child options = {}) {
    options.program = VORNIX_TOOL_PATH;
    options.arguments = arguments;
    options.cwd = dir;
    return test_process::start(options);
}

// A fixture that gives each test a fresh directory of its own.
class ToolDirectoryTest : public ToolPictures {
public:
    void SetUp() override {
        ToolPictures::SetUp();
        std::string pattern = (fs::temp_directory_path() / "vornix-tool-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    void write(const std::string &name, const std::string &text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    fs::path dir;
};

}  // namespace tool_test

#endif
