// vornix-render's band kernel streamed: its files are, byte for byte, those of the picture
// drawn whole and then compressed in pieces, at every size, level and thread count; a run
// that fails keeps a file written in place; and a picture far larger than its memory is drawn
// in little of it.
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/band_pool.h"
#include "common/png_pieces.h"
#include "common/point_sets.h"
#include "tool_process.h"

using namespace tool_test;
namespace fs = std::filesystem;

namespace {

int append(void *context, const unsigned char *bytes, std::size_t size) {
    static_cast<std::string *>(context)->append(reinterpret_cast<const char *>(bytes), size);
    return 0;
}

class ToolStreamedTest : public ToolDirectoryTest {
public:
    // The file of a band picture as the tool wrote it before it streamed: drawn whole by the
    // pool, then compressed in pieces at level.
    std::string drawn_whole(const std::vector<float> &values, zeb_u32 width, zeb_u32 height, int level) {
        auto destination = image(width, height);
        auto points = floats(values);
        const vornix::host::Registration *band = host.find("vornix_render_threaded");
        EXPECT_NE(band, nullptr);
        vornix::common::BandPool pool(4);
        pool.draw({band->function, destination.get(), points.get(), height}, nullptr);
        vornix::common::Settings settings;
        settings.level = level;
        std::string bytes;
        const vornix::common::WriteStatus status =
            vornix::common::write_png_in_pieces({destination->pixels, width, height}, append, &bytes, pool, settings);
        EXPECT_TRUE(status.ok()) << status.message;
        return bytes;
    }
};

TEST_F(ToolStreamedTest, TheFileIsThePictureDrawnWholeAtEverySizeLevelAndThreadCount) {
    struct Case {
        zeb_u32 width, height;
        const char *level;
    };
    const Case cases[] = {
        {37, 21, "6"},     {2001, 1203, "6"},                    // neither side a multiple of 8 or 16; three pieces
        {2001, 1203, "1"}, {2001, 1203, "9"}, {65536, 21, "6"},  // the widest: strips wider than a piece
        {3, 40000, "6"},                                         // pieces of many strips
    };
    const std::vector<float> values = vornix::common::random_points(7, 11);
    for (const Case &c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        const std::string expected = drawn_whole(values, c.width, c.height, std::stoi(c.level));
        for (const char *threads : {"1", "3", "8"}) {
            SCOPED_TRACE(size + " level " + c.level + ", " + threads + " threads");
            const Outcome r = run_tool(dir, {"--size", size, "--random", "7", "--seed", "11", "--kernel", "band",
                                             "--threads", threads, "--compression-level", c.level, "-o", "b.png"});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(slurp(dir / "b.png") == expected);
        }
    }
}

// A file with a second link is written in place; a run that fails keeps what it held, and
// one that succeeds writes the picture into it, which the other name then shows too.
TEST_F(ToolStreamedTest, AFileWrittenInPlaceKeepsItsContentsWhenTheRunFails) {
    const std::string broken = std::string(VORNIX_BROKEN_DIR) + "/first-row-only.so";
    write("out.png", "earlier");
    fs::create_hard_link(dir / "out.png", dir / "other.png");
    const std::vector<std::string> run{"--size", "300x900", "--kernel", "band", "--threads", "2", "-o", "out.png"};
    std::vector<std::string> failing = run;
    failing.insert(failing.end(), {"--library", broken});
    const Outcome failed = run_tool(dir, failing);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err.rfind("vornix-render: the plug-in did not draw the image: pixel (0, 1) ", 0), 0u)
        << failed.err;
    EXPECT_EQ(slurp(dir / "other.png"), "earlier");
    const Outcome done = run_tool(dir, run);
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_TRUE(read_png(dir / "other.png") == drawn(vornix::common::kBuiltIn, 300, 900, 16));
    EXPECT_EQ(file_names(dir), (std::vector<std::string>{"other.png", "out.png"}));
}

// 65536 x 4096 pixels would take 1 GiB whole; streamed on two threads the run stays far below.
TEST_F(ToolStreamedTest, APictureLargerThanItsMemoryIsDrawnInLittleOfIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory and quarantine are not the tool's";
#endif
    const Outcome r = run_tool(dir, {"--size", "65536x4096", "--random", "3", "--kernel", "band", "--threads", "2",
                                     "--compression-level", "1", "-o", "big.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    rusage children{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    constexpr long kMostKiB = 160 * 1024;
    EXPECT_LT(children.ru_maxrss, kMostKiB);
    EXPECT_GT(fs::file_size(dir / "big.png"), 0u);
}

}  // namespace
