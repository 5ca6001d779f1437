// docs/gallery.md shows pictures with the commands that made them. Each command is
// run again here, writing to a scratch folder instead, and must write the committed
// file byte for byte (so that scripts/gallery.sh leaves the tree as it is); every
// picture under docs/gallery/ must have its command.
#include <fstream>
#include <set>
#include <sstream>

#include "test_process.h"
#include "tool_support.h"

using namespace tool_test;
namespace fs = std::filesystem;

namespace {

const fs::path kSource = VORNIX_SOURCE_DIR;

struct Command {
    std::vector<std::string> arguments;  // after "vornix-render"
    std::size_t output = 0;              // index of the -o argument's value
};

// The page's lines that start with "vornix-render ", split on blanks as the gallery
// script splits them.
std::vector<Command> gallery_commands() {
    std::ifstream page(kSource / "docs" / "gallery.md");
    std::vector<Command> commands;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind("vornix-render ", 0) != 0) continue;
        std::istringstream words(line.substr(14));
        Command command;
        for (std::string word; words >> word;) command.arguments.push_back(word);
        for (std::size_t i = 0; i + 1 < command.arguments.size(); ++i)
            if (command.arguments[i] == "-o") command.output = i + 1;
        commands.push_back(command);
    }
    return commands;
}

// Runs the tool in the source folder, as the page's commands are run; its report is dropped.
test_process::Outcome run_tool_in_source(const std::vector<std::string> &arguments) {
    return test_process::run(
        {.program = VORNIX_TOOL_PATH, .arguments = arguments, .cwd = kSource, .out = test_process::Sink::null_device});
}

TEST(Gallery, EveryPictureIsWhatItsCommandDraws) {
    const auto commands = gallery_commands();
    ASSERT_FALSE(commands.empty());
    std::string pattern = (fs::temp_directory_path() / "vornix-gallery-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path scratch = pattern;

    std::set<std::string> made;
    for (Command command : commands) {
        ASSERT_NE(command.output, 0u) << "a gallery command without -o";
        const fs::path committed = command.arguments[command.output];
        SCOPED_TRACE(committed.string());
        EXPECT_EQ(committed.parent_path(), fs::path("docs/gallery"));
        made.insert(committed.filename().string());
        command.arguments[command.output] = (scratch / committed.filename()).string();
        const test_process::Outcome run = run_tool_in_source(command.arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        const Picture drawn = read_png(scratch / committed.filename());
        ASSERT_GT(drawn.width, 0u);
        EXPECT_TRUE(drawn == read_png(kSource / committed)) << "docs/gallery.md's command no longer draws it";
        // The same pixels in other bytes (another zlib header or level): the script rewrites the file.
        EXPECT_TRUE(slurp(scratch / committed.filename()) == slurp(kSource / committed))
            << "the committed file is not what scripts/gallery.sh writes; run it and commit the pictures";
    }
    // No picture without its command.
    for (const auto &entry : fs::directory_iterator(kSource / "docs" / "gallery"))
        EXPECT_EQ(made.count(entry.path().filename().string()), 1u) << entry.path();
    fs::remove_all(scratch);
}

}  // namespace
