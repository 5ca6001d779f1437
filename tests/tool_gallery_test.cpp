// docs/gallery.md shows pictures with the commands that made them. Each command is
// run again here, writing to a scratch folder instead, and must draw the committed
// picture pixel for pixel; every picture under docs/gallery/ must have its command.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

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
int run_tool_in_source(const std::vector<std::string> &arguments) {
    std::vector<char *> argv{const_cast<char *>(VORNIX_TOOL_PATH)};
    for (const auto &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, kSource.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, VORNIX_TOOL_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
        ASSERT_EQ(run_tool_in_source(command.arguments), 0);
        const Picture drawn = read_png(scratch / committed.filename());
        ASSERT_GT(drawn.width, 0u);
        EXPECT_TRUE(drawn == read_png(kSource / committed)) << "docs/gallery.md's command no longer draws it";
    }
    // No picture without its command.
    for (const auto &entry : fs::directory_iterator(kSource / "docs" / "gallery"))
        EXPECT_EQ(made.count(entry.path().filename().string()), 1u) << entry.path();
    fs::remove_all(scratch);
}

}  // namespace
