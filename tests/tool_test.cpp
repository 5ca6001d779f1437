// The vornix-render program, run as a user runs it: its pictures are decoded and
// compared with what the plug-in draws when this test calls it directly.
#include <sys/stat.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tool_process.h"

using namespace render_test;
using namespace tool_test;
namespace fs = std::filesystem;

namespace {

// Each test works in a fresh directory of its own.
class ToolTest : public ToolDirectoryTest {
public:
    // Binds each run to the test's own folder, which is the working directory, so relative names
    // such as points.txt or band.png land where write, read_png and file_names look for them.
    Outcome run(const std::vector<std::string> &arguments) { return run_tool(dir, arguments); }
};

TEST_F(ToolTest, DefaultRunDrawsTheBuiltInPictureIntoVornixPng) {
    // No argument at all, so the size, points, kernel, thread count and output name checked below
    // are the tool's defaults.
    const Outcome r = run({});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char *line : {"size     512x512\n", "points   4 (built-in)\n", "kernel   whole (\"vornix_render\")\n",
                             "threads  1\n", "wrote    vornix.png\n"})
        EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
    // Only the labels are matched, so the rest of each line may differ from run to run. The
    // leading newline ties a label to the start of a line.
    for (const char *line : {"\ndraw     ", "\nencode   ", "\nwall     "}) EXPECT_TRUE(contains(r.out, line)) << r.out;
    EXPECT_TRUE(contains(r.out, " pixel-point evaluations per second\n")) << r.out;
    // The exact listing also shows that no temporary file stays beside the picture.
    EXPECT_EQ(file_names(dir), std::vector<std::string>{"vornix.png"});

    // When the file does not decode, read_png records a failure and returns a 0x0 picture, so the
    // size checks below fail too instead of reading missing pixels.
    const Picture picture = read_png(dir / "vornix.png");
    EXPECT_EQ(picture.width, 512u);
    EXPECT_EQ(picture.height, 512u);
    // The picture in the README is this run's output.
    EXPECT_TRUE(picture == read_png(fs::path(VORNIX_SOURCE_DIR) / "docs" / "vornix.png"));
    // The two counts must add up to all 262144 pixels, which proves that no grey lies between 0
    // and 255. Each must also exceed 26214, so a picture that is nearly all one colour fails.
    const auto white = std::count(picture.gray.begin(), picture.gray.end(), 255);
    const auto black = std::count(picture.gray.begin(), picture.gray.end(), 0);
    EXPECT_EQ(white + black, 512 * 512);
    EXPECT_GT(white, 512 * 512 / 10);
    EXPECT_GT(black, 512 * 512 / 10);
}

TEST_F(ToolTest, APointsFileIsDrawnAsThePluginDrawsIt) {
    // Eleven lines, of which two comments and one blank give no point, leave the eight points the
    // report must count. Between them they use spaces, tabs, a comma with blanks around it, a CRLF
    // line end, signs, exponents and numbers with no digit before or after the dot.
    write("points.txt",
          "# a comment, then a blank line\n"
          "\n"
          "0.1 0.2\n"
          "0.8,0.3\n"
          "  0.45\t,  0.9  \n"
          "+0.5\t\t0.5\r\n"
          "   # an indented comment\n"
          "-0.25 1.5e0\n"
          ".5 5.\n"
          "1e-60 -1e-50\n"  // too small for a float: read as 0, not refused
          "3e-40 0.7\n");   // subnormal, kept
    // The same eight points as x, y pairs in file order. This list and the text above must change
    // together, because one feeds the plug-in and the other the tool.
    const std::vector<float> values{0.1f,   0.2f, 0.8f, 0.3f, 0.45f, 0.9f,  0.5f,   0.5f,
                                    -0.25f, 1.5f, 0.5f, 5.0f, 0.0f,  -0.0f, 3e-40f, 0.7f};
    // Width and height differ, so a tool that swapped them would not match the expected picture.
    const Outcome r = run({"--size", "48x40", "--points", "points.txt", "-o", "field.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "size     48x40\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "points   8 (points.txt)\n")) << r.out;
    // No band height is passed to drawn, so it renders the whole image in one call, as the tool's
    // default kernel does.
    EXPECT_TRUE(read_png(dir / "field.png") == drawn(values, 48, 40));
}

// Spreadsheets and pandas write a header line of column names; a file of blanks reads as ever.
TEST_F(ToolTest, ACsvFileIsReadWithOrWithoutItsHeader) {
    const char *files[] = {
        "x,y\n0.25,0.5\n0.75,0.125\n",
        "\xEF\xBB\xBFlon , lat\r\n0.25,0.5\r\n0.75 , 0.125\r\n",  // as a spreadsheet saves it
        "  point_x,Point_Y2  \n0.25, 0.5\n\n0.75,0.125",
        "0.25,0.5\n0.75,0.125\n",
        "0.25\t0.5\n0.75 0.125\n",
    };
    for (const char *text : files) {
        SCOPED_TRACE(text);
        write("points.csv", text);
        const Outcome r = run({"--size", "30x20", "--points", "points.csv", "-o", "field.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "points   2 (points.csv)\n")) << r.out;
        EXPECT_TRUE(read_png(dir / "field.png") == drawn({0.25f, 0.5f, 0.75f, 0.125f}, 30, 20));
    }
}

TEST_F(ToolTest, BandPicturesDoNotDependOnTheThreadCount) {
    // 77 rows: four full strips of 16 and a short last one.
    write("points.txt", "0.2 0.3\n0.7 0.25\n0.4 0.8\n0.95 0.9\n0.05 0.6\n");
    const std::vector<float> values{0.2f, 0.3f, 0.7f, 0.25f, 0.4f, 0.8f, 0.95f, 0.9f, 0.05f, 0.6f};
    const Picture expected = drawn(values, 100, 77, 16);
    struct Case {
        const char *threads;
        const char *drawing;  // the report's count: never more than the five strips
    };
    for (const Case c : {Case{"1", "1"}, Case{"3", "3"}, Case{"8", "5"}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads");
        const std::string name = std::string("band") + c.threads + ".png";
        const Outcome r =
            run({"--size", "100x77", "--points", "points.txt", "--kernel", "band", "--threads", c.threads, "-o", name});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, std::string("threads  ") + c.drawing + "\n")) << r.out;
        EXPECT_TRUE(contains(r.out, "kernel   band (\"vornix_render_threaded\")\n")) << r.out;
        EXPECT_TRUE(read_png(dir / name) == expected);
    }
    // The band constants differ from the whole-image ones, so the kernel choice shows.
    EXPECT_FALSE(drawn(values, 100, 77) == expected);
}

// A picture whose PNG is three pieces, cut inside rows and inside strips (251-byte rows).
const std::vector<float> kPiecePoints{0.1f, 0.15f, 0.85f, 0.2f, 0.5f, 0.55f, 0.3f, 0.9f, 0.75f, 0.7f, 0.05f, 0.45f};
// The six points of kPiecePoints as the tool reads them. Change both together: the tests draw the
// expected picture from the array and give the tool this text.
const char kPiecePointsText[] = "0.1 0.15\n0.85 0.2\n0.5 0.55\n0.3 0.9\n0.75 0.7\n0.05 0.45\n";

TEST_F(ToolTest, TheFileDoesNotDependOnTheThreadCount) {
    write("points.txt", kPiecePointsText);
    // 1200 rows make 75 bands of 16, more than the highest thread count tried. A row of 2000
    // one-bit pixels takes 250 bytes, and the PNG filter byte makes it 251.
    const Picture expected = drawn(kPiecePoints, 2000, 1200, 16);
    // Holds the bytes of the first run, which used one thread; every later run is compared with
    // them.
    std::string first;
    // Plain runs compress pieces while the strips are drawn; --bench compresses after the last run.
    for (const std::vector<std::string> &extra :
         std::vector<std::vector<std::string>>{{"--threads", "1"},
                                               {"--threads", "2"},
                                               {"--threads", "5"},
                                               {"--threads", "8"},
                                               {"--threads", "15"},
                                               {"--threads", "15", "--bench", "--repeat", "2"}}) {
        // The arguments common to all runs. The output name is common too, so each run replaces
        // the file of the one before.
        std::vector<std::string> arguments{"--size",   "2000x1200", "--points", "points.txt",
                                           "--kernel", "band",      "-o",       "band.png"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        // extra[1] is the thread count only because every row above begins with --threads; a new
        // row must keep that order.
        SCOPED_TRACE(testing::Message() << extra[1] << " threads" << (extra.size() > 2 ? ", --bench" : ""));
        const Outcome r = run(arguments);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string bytes = slurp(dir / "band.png");
        // Only the first file is decoded and compared with the plug-in's picture. The others must
        // equal it byte for byte, which is stricter than equal pixels and carries the same proof
        // over to them.
        if (first.empty()) {
            first = bytes;
            EXPECT_TRUE(decode_png(bytes) == expected);
        }
        EXPECT_EQ(bytes, first);
    }
}

TEST_F(ToolTest, EveryCompressionLevelReadsBackAsThePluginDrewIt) {
    write("points.txt", kPiecePointsText);
    // Both references are drawn once, before the loop, as each serves all nine levels.
    const Picture whole = drawn(kPiecePoints, 2000, 1200);
    const Picture band = drawn(kPiecePoints, 2000, 1200, 16);
    // File size by level, for the whole-image kernel only, so that the sizes compared belong to
    // the same picture.
    std::map<int, std::uintmax_t> sizes;
    for (int level = 1; level <= 9; ++level) {
        for (const char *kernel : {"whole", "band"}) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", " << kernel);
            // Gives names such as whole6.png, which the size lookup and the comparison with the
            // default run below rely on.
            const std::string name = std::string(kernel) + std::to_string(level) + ".png";
            const Outcome r = run({"--size", "2000x1200", "--points", "points.txt", "--kernel", kernel,
                                   "--compression-level", std::to_string(level), "-o", name});
            ASSERT_EQ(r.status, 0) << r.err;
            // kernel is a char pointer, so it is made a std::string to compare the text and not
            // the address.
            EXPECT_TRUE(read_png(dir / name) == (std::string(kernel) == "band" ? band : whole));
            EXPECT_TRUE(contains(r.out, "bytes of PNG)\n")) << r.out;
        }
        sizes[level] = fs::file_size(dir / ("whole" + std::to_string(level) + ".png"));
    }
    // Only the two ends are compared; the sizes between them are not required to fall at each
    // step.
    EXPECT_LT(sizes[9], sizes[1]);  // the level reaches zlib
    // Without the option: level 6.
    ASSERT_EQ(run({"--size", "2000x1200", "--points", "points.txt", "-o", "default.png"}).status, 0);
    // The default run also uses the whole-image kernel, so only the level could make its bytes
    // differ from whole6.png.
    EXPECT_EQ(slurp(dir / "default.png"), slurp(dir / "whole6.png"));
}

TEST_F(ToolTest, RandomPointsRepeatForTheSameSeed) {
    // Runs the tool with one seed and returns its picture. The checks are EXPECT because a fatal
    // ASSERT returns no value and cannot stand in a lambda that returns a Picture.
    auto picture = [&](const char *seed, const char *name) {
        const Outcome r = run({"--size", "64x48", "--random", "25", "--seed", seed, "-o", name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, std::string("points   25 (random, seed ") + seed + ")\n")) << r.out;
        return read_png(dir / name);
    };
    const Picture first = picture("5", "a.png");
    EXPECT_EQ(first.width, 64u);
    // The second run with seed 5 writes a file of its own, so the match comes from drawing again
    // and not from reading a.png twice.
    EXPECT_TRUE(first == picture("5", "b.png"));
    EXPECT_FALSE(first == picture("6", "c.png"));
}

TEST_F(ToolTest, HelpDescribesEveryOption) {
    const Outcome r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match only at the start, so this tests that the help text begins
    // with the usage line.
    EXPECT_EQ(r.out.rfind("Usage: vornix-render [OPTION]...\n", 0), 0u) << r.out;
    for (const char *option : {"--size=WxH", "--points=FILE", "--random=N", "--seed=S", "--kernel=whole|band",
                               "--threads=T", "-o, --output=FILE", "--library=PATH", "-h, --help"})
        EXPECT_TRUE(contains(r.out, option)) << option;
    // Asking for help must not fall through to the default run, which would leave vornix.png here.
    EXPECT_EQ(file_names(dir), std::vector<std::string>{});
}

TEST_F(ToolTest, BadInputFailsWithOneLineAndLeavesNoPicture) {
    struct Case {
        std::vector<std::string> arguments;
        const char *points;  // contents of p.txt, or null for none
        int status;
        std::string message;  // how stderr begins
    };
    const std::string cannot_load = "vornix-render: cannot load the plug-in: ";
    const std::string long_line = "0 0\n" + std::string(4097, '1') + " 0\n";
    const Case cases[] = {
        {{"--size", "0x5"}, nullptr, 2, "vornix-render: --size"},
        {{"--size", "512"}, nullptr, 2, "vornix-render: --size"},
        {{"--size", "10x"}, nullptr, 2, "vornix-render: --size"},
        {{"--size", "-4x4"}, nullptr, 2, "vornix-render: --size"},
        {{"--size", "70000x10"}, nullptr, 2, "vornix-render: --size"},
        {{"--size", "40000x40000"},
         nullptr,
         2,
         "vornix-render: --size: 40000x40000 has more than 268435456 pixels, the most --kernel whole draws"},
        {{"--size"}, nullptr, 2, "vornix-render: --size needs a value"},
        {{"--random", "0"}, nullptr, 2, "vornix-render: --random"},
        {{"--random", "many"}, nullptr, 2, "vornix-render: --random"},
        {{"--random", "3", "--points", "p.txt"}, "0 0\n", 2, "vornix-render: --points and --random"},
        {{"--seed", "4"}, nullptr, 2, "vornix-render: --seed needs --random"},
        {{"--random", "3", "--seed", "x"}, nullptr, 2, "vornix-render: --seed"},
        {{"--kernel", "fast"}, nullptr, 2, "vornix-render: --kernel"},
        {{"--threads", "3"}, nullptr, 2, "vornix-render: --threads needs --kernel band"},
        {{"--kernel", "band", "--threads", "0"}, nullptr, 2, "vornix-render: --threads"},
        {{"--kernel", "band", "--threads", "2000"}, nullptr, 2, "vornix-render: --threads"},
        {{"--compression-level", "0"},
         nullptr,
         2,
         "vornix-render: --compression-level needs a whole number from 1 to 9, not \"0\"\n"},
        {{"--compression-level", "10"}, nullptr, 2, "vornix-render: --compression-level needs a whole number"},
        {{"--compression-level", "-1"}, nullptr, 2, "vornix-render: --compression-level needs a whole number"},
        {{"--compression-level", "fast"}, nullptr, 2, "vornix-render: --compression-level needs a whole number"},
        {{"--compression-level"}, nullptr, 2, "vornix-render: --compression-level needs a value"},
        {{"--frobnicate"}, nullptr, 2, "vornix-render: unknown option"},
        {{"extra"}, nullptr, 2, "vornix-render: unexpected argument"},
        {{"-o"}, nullptr, 2, "vornix-render: -o needs a value"},
        {{"--points", "p.txt"}, "0.1\n", 2, "vornix-render: p.txt:1: missing y"},
        // A byte-order mark starts the first line; a number has one sign at most.
        {{"--points", "p.txt"},
         "\xEF\xBB\xBF"
         "0.1 0.2\n+-0.5 0\n",
         2,
         "vornix-render: p.txt:2: x \"+-0.5\" is not a number"},
        {{"--points", "p.txt"}, long_line.c_str(), 2, "vornix-render: p.txt:2: line longer than 4096 bytes\n"},
        // No line end at all: refused at the bound, not read until memory runs out.
        {{"--points", "/dev/zero"}, nullptr, 2, "vornix-render: /dev/zero:1: line longer than 4096 bytes\n"},
        // Input cannot forge a second line or send a terminal commands.
        {{"--points", "p.txt"}, "0.1 \x1b[2J\n", 2, "vornix-render: p.txt:1: y \"\\033[2J\" is not a number\n"},
        {{"--points", "odd\nname\xff"}, nullptr, 1, "vornix-render: cannot read odd\\nname\\xff: No such file"},
        {{"--kernel", "x\ny"}, nullptr, 2, "vornix-render: --kernel must be whole or band, not \"x\\ny\"\n"},
        {{"--size", "0x5"},
         nullptr,
         2,
         "vornix-render: --size: width and height must be from 1 to 65536, not \"0x5\"\n"},
        {{"--points", "p.txt"}, "# fine\n\n0.1 0.2\n0.3 abc\n", 2, "vornix-render: p.txt:4: y \"abc\" is not a number"},
        {{"--points", "p.txt"}, "0.1 0.2 0.3\n", 2, "vornix-render: p.txt:1: unexpected \"0.3\""},
        // A header only starts a file, and only names separated by a comma are one.
        {{"--points", "p.txt"},
         "x,y\n0.1,0.2\nx,y\n",
         2,
         "vornix-render: p.txt:3: header \"x,y\" is not the first line (a header may only start the file)\n"},
        {{"--points", "p.txt"}, "# points\nx,y\n0 0\n", 2, "vornix-render: p.txt:2: header \"x,y\" is not the first"},
        {{"--points", "p.txt"}, "x y\n0 0\n", 2, "vornix-render: p.txt:1: x \"x\" is not a number"},
        {{"--points", "p.txt"}, "x,0.5\n", 2, "vornix-render: p.txt:1: x \"x\" is not a number"},
        {{"--points", "p.txt"}, "x,y,z\n0 0\n", 2, "vornix-render: p.txt:1: x \"x\" is not a number"},
        {{"--points", "p.txt"}, "x,y\n", 2, "vornix-render: p.txt: no points"},
        {{"--points", "p.txt"}, "0.1,,0.2\n", 2, "vornix-render: p.txt:1: missing y"},
        {{"--points", "p.txt"}, "x1 0.2\n", 2, "vornix-render: p.txt:1: x \"x1\" is not a number"},
        {{"--points", "p.txt"}, "1e99 0\n", 2, "vornix-render: p.txt:1: x \"1e99\" is out of range"},
        {{"--points", "p.txt"}, "0.5 nan\n", 2, "vornix-render: p.txt:1: y \"nan\" is not a finite number"},
        {{"--points", "p.txt"}, "", 2, "vornix-render: p.txt: no points"},
        {{"--points", "p.txt"}, "# only a comment\n", 2, "vornix-render: p.txt: no points"},
        {{"--points", "missing.txt"}, nullptr, 1, "vornix-render: cannot read missing.txt: "},
        {{"--library", "/nonexistent/libvornix.so"}, nullptr, 1, cannot_load},
        {{"--library", VORNIX_TOOL_PATH}, nullptr, 1, cannot_load},
        // A bare name is a file here, not one the loader finds on its search path.
        {{"--library", "libm.so.6"}, nullptr, 1, cannot_load + "./libm.so.6: "},
        {{"--library", "/lib/x86_64-linux-gnu/libm.so.6"},
         nullptr,
         1,
         "vornix-render: /lib/x86_64-linux-gnu/libm.so.6 is not a vornix plug-in"},
        {{"-o", "no-such-dir/out.png"},
         nullptr,
         1,
         "vornix-render: cannot write no-such-dir/out.png: No such file or directory\n"},
    };
    for (const Case &c : cases) {
        std::string shown;
        for (const auto &a : c.arguments) shown += a + " ";
        SCOPED_TRACE(shown);
        fs::remove_all(dir);
        fs::create_directory(dir);
        if (c.points != nullptr) write("p.txt", c.points);
        const Outcome r = run(c.arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(file_names(dir),
                  c.points != nullptr ? std::vector<std::string>{"p.txt"} : std::vector<std::string>{});
    }
}

// A --library that is no regular file is refused at once: a FIFO is not waited on (the loader
// would block opening it for ever), a folder or a device is not handed to the loader.
TEST_F(ToolTest, ALibraryThatIsNoRegularFileIsRefusedAtOnce) {
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    for (const char *library : {"fifo", "./fifo", "folder", "/dev/null"}) {
        SCOPED_TRACE(library);
        Child options;
        options.timeout = std::chrono::seconds{60};  // a bound on a hang, not a measure
        const Outcome r = run_tool(dir, {"--library", library}, options);
        const std::string shown =
            std::string(library).find('/') == std::string::npos ? std::string("./") + library : std::string(library);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vornix-render: cannot load the plug-in: " + shown + ": not a regular file\n");
        EXPECT_EQ(r.out, "");
    }
}

// A plug-in that leaves pixels of neither colour has not drawn the picture, whatever the kit's
// diagnosis allows: the run fails, names the first such pixel, and leaves the target alone.
TEST_F(ToolTest, APictureThePlugInLeftUndrawnIsRefused) {
    const std::string broken = VORNIX_BROKEN_DIR;
    const std::string undrawn = "vornix-render: the plug-in did not draw the image: pixel (0, ";
    const std::string colours = ") is 0x00000000, neither white (0xFFFFFFFF) nor black (0xFF000000)\n";
    struct Case {
        const char *fault;
        std::vector<std::string> arguments;
        const char *row;  // of the first undrawn pixel
    };
    const Case cases[] = {
        // Refuses one pair, which the diagnosis allows: nothing drawn.
        {"single-pair-refused", {"--points", "p.txt"}, "0"},
        {"single-pair-refused", {"--points", "p.txt", "--kernel", "band", "--threads", "2"}, "0"},
        // Draws the first row of each call alone: the first pixel is drawn, the picture is not.
        {"first-row-only", {}, "1"},
        {"first-row-only", {"--kernel", "band", "--threads", "3"}, "1"},
        {"first-row-only", {"--bench", "--repeat", "2"}, "1"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(),
                         {"--size", "20x40", "--library", broken + "/" + c.fault + ".so", "-o", "out.png"});
        SCOPED_TRACE(std::string(c.fault) + " " + arguments[0]);
        write("p.txt", "0.5 0.5\n");
        write("out.png", "earlier");
        const Outcome r = run(arguments);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, undrawn + c.row + colours);
        EXPECT_EQ(slurp(dir / "out.png"), "earlier");
    }
}

TEST_F(ToolTest, AFailedRunKeepsTheEarlierPicture) {
    // This text is no PNG, so any write to the file by the failing run would show in the
    // comparison.
    write("out.png", "earlier");
    // The first point is good and the second is not, so the run fails after it has already read a
    // usable point.
    write("p.txt", "0.5 0.5\n0.2 oops\n");
    EXPECT_EQ(run({"--points", "p.txt", "-o", "out.png"}).status, 2);
    EXPECT_EQ(slurp(dir / "out.png"), "earlier");
    // A run that succeeds replaces it whole.
    write("p.txt", "0.5 0.5\n0.2 0.3\n");
    // The output name is the one that already exists, so success must overwrite the old text.
    ASSERT_EQ(run({"--size", "20x10", "--points", "p.txt", "-o", "out.png"}).status, 0);
    EXPECT_TRUE(read_png(dir / "out.png") == drawn({0.5f, 0.5f, 0.2f, 0.3f}, 20, 10));
    // The names are in sorted order, as file_names returns them. The outer parentheses keep the
    // macro from splitting its argument at the comma inside the braces.
    EXPECT_EQ(file_names(dir), (std::vector<std::string>{"out.png", "p.txt"}));
}

}  // namespace
