// The PNG writer in pieces: the same file whatever the number of threads and wherever the
// cuts fall, the plug-in's pictures read back at every level, pieces compressed while the
// band pool draws, and failures in any piece reported once with no file left behind.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/band_pool.h"
#include "common/output_file.h"
#include "common/png_pieces.h"
#include "common/point_sets.h"
#include "reference/libpng_writer.h"
#include "render_support.h"
#include "tool_support.h"

using namespace tool_test;

namespace {

using vornix::common::Bitmap;
using vornix::common::Failure;
using vornix::common::WriteStatus;

// Sink that gathers the file in the std::string passed as context. Returning 0 accepts the bytes;
// any other value is an errno that the writer must report, as refuse shows further down.
int append(void *context, const unsigned char *bytes, std::size_t size) {
    static_cast<std::string *>(context)->append(reinterpret_cast<const char *>(bytes), size);
    return 0;
}

// Builds what decoding should give: white becomes 255 and every other value 0. A pixel of neither
// colour would pass here as black, so this suits only pictures that hold the two colours.
Picture as_gray(const std::vector<zeb_u32> &pixels, zeb_u32 width, zeb_u32 height) {
    Picture picture{width, height, {}};
    picture.gray.reserve(pixels.size());
    for (zeb_u32 p : pixels) picture.gray.push_back(p == ZEB_PIXEL_WHITE ? 255 : 0);
    return picture;
}

// Stripes that repeat across rows, so that a piece's matches reach into the piece before it,
// with noise that a wrong byte anywhere would show.
std::vector<zeb_u32> striped(zeb_u32 width, zeb_u32 height) {
    std::vector<zeb_u32> pixels(std::size_t{width} * height);
    // The seed is fixed, so each run and each call of the same size gets the same pixels and a
    // failure can be repeated.
    zeb_u32 state = 0x2545F491u;
    for (zeb_u32 y = 0; y < height; ++y)
        for (zeb_u32 x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // Stripes 13 columns wide shift every 9 rows, and a noise bit flips about one pixel in
            // 16, when the top four bits of state are zero. At x = 13, y = 0 the sum is 1, which
            // is odd, so the pixel is black unless the noise flips it to white. The top bits are
            // used because the low bits of such a generator repeat after short periods.
            const bool white = ((x / 13 + y / 9) % 2 == 0) != ((state >> 28) == 0);
            pixels[std::size_t{y} * width + x] = white ? ZEB_PIXEL_WHITE : ZEB_PIXEL_BLACK;
        }
    return pixels;
}

// Encodes to memory and returns the bytes. The check inside is an EXPECT because ASSERT needs a
// function returning void; after a failure the caller still gets whatever reached the sink.
std::string in_pieces(const Bitmap &bitmap, vornix::common::TaskRunner &runner,
                      const vornix::common::Settings &settings = {}) {
    std::string bytes;
    const WriteStatus status = vornix::common::write_png_in_pieces(bitmap, append, &bytes, runner, settings);
    EXPECT_TRUE(status.ok()) << status.message;
    return bytes;
}

// Records how many items each call was given, running them on the calling thread.
struct CountingRunner final : vornix::common::TaskRunner {
    // Items run in order and have finished when the call returns. A call with a count of 0 is
    // recorded too, which the band test below relies on.
    void each(std::uint32_t count, const std::function<void(std::uint32_t)> &item) override {
        counts.push_back(count);
        for (std::uint32_t i = 0; i < count; ++i) item(i);
    }
    std::vector<std::uint32_t> counts;
};

TEST(PngPieces, EveryThreadCountWritesTheSameFile) {
    struct Case {
        const char *name;
        zeb_u32 width, height;
    };
    constexpr zeb_u32 kDecoderWidthLimit = 1000000;  // libpng reads no wider picture
    // Sizes are chosen by bytes in the row stream, where a row takes one filter byte plus one bit
    // per pixel, rounded up to whole bytes. The first case comes to a little over four pieces. One
    // column makes rows of 2 bytes, so its 3 * kPieceBytes / 2 + 1 rows come to three pieces and 2
    // bytes.
    const Case cases[] = {
        {"rows that pieces cut inside", 1000, 4 * vornix::common::kPieceBytes / 126 + 7},
        {"smaller than a piece", 45, 31},
        {"one row", kDecoderWidthLimit, 1},
        {"one column", 1, 3 * vornix::common::kPieceBytes / 2 + 1},
        {"65536 columns", 65536, 80},
    };
    // The first case's rows (126 bytes with the filter byte) do not divide a piece.
    ASSERT_NE(vornix::common::kPieceBytes % vornix::common::row_stream_stride(1000), 0u);
    // The pools are built once and used again for every case, so each one must also give the right
    // bytes after earlier pictures of other sizes.
    std::vector<std::unique_ptr<vornix::common::BandPool>> pools;
    for (zeb_u32 threads = 1; threads <= 16; ++threads)
        pools.push_back(std::make_unique<vornix::common::BandPool>(threads));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pixels = striped(c.width, c.height);
        const Bitmap bitmap{pixels.data(), c.width, c.height};
        vornix::common::SerialRunner serial;
        // The serial result is the yardstick for every pool. It is decoded first, since equal
        // files alone would not show that the picture in them is right.
        const std::string expected = in_pieces(bitmap, serial);
        EXPECT_TRUE(decode_png(expected) == as_gray(pixels, c.width, c.height));
        for (auto &pool : pools) {
            SCOPED_TRACE(testing::Message() << pool->threads() << " threads");
            // Comparing inside EXPECT_TRUE keeps a failure from printing two whole files, as
            // EXPECT_EQ would.
            EXPECT_TRUE(in_pieces(bitmap, *pool) == expected);
        }
    }
}

// Fixture for pictures drawn by the plug-in's own function, so that the pieces are tested on real
// output as well as on the stripes above.
class PiecesOfThePlugin : public render_test::PluginTest {
protected:
    void SetUp() override {
        render_test::PluginTest::SetUp();
        points = floats(vornix::common::random_points(40, vornix::common::kDefaultSeed));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // points without checking it.
        ASSERT_TRUE(points);
    }

    // Draws the plug-in's picture of 40 random points into destination with the band function,
    // through the pool; after_strip, when set, is called after each strip.
    void draw(vornix::common::BandPool &pool, vornix::host::PixelArray &destination,
              const std::function<void(zeb_u32, zeb_u32)> &after_strip = nullptr) {
        const vornix::host::Registration *band = host.find("vornix_render_threaded");
        // A failed ASSERT here returns from draw alone. The calling test goes on with a
        // destination that was not drawn.
        ASSERT_NE(band, nullptr);
        // The job holds plain pointers to destination and points, so both must stay alive until
        // pool.draw returns. Callers read the pixels straight afterwards and so count on every
        // band being finished by then.
        vornix::common::BandJob job{band->function, &destination, points.get(), destination.height};
        job.after_strip = after_strip;
        pool.draw(job, nullptr);
    }

    // Made from a fixed seed and shared by all the drawings of a test, which is why pictures drawn
    // separately can be compared byte for byte.
    vornix::host::Owned<vornix::host::FloatArray> points;
};

TEST_F(PiecesOfThePlugin, EveryLevelReadsBackAsThePluginDrewIt) {
    const zeb_u32 width = 3000, height = 2000;  // 733 KiB of rows: six pieces
    vornix::common::BandPool pool(4);
    auto drawn = image(width, height);
    ASSERT_TRUE(drawn);
    draw(pool, *drawn);
    const Bitmap bitmap{drawn->pixels, width, height};
    const Picture expected = as_gray(drawn->contents(), width, height);
    for (int level = 0; level <= 9; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        vornix::common::Settings settings;
        settings.level = level;
        const std::string png = in_pieces(bitmap, pool, settings);
        EXPECT_TRUE(decode_png(png) == expected);
        // The reference below is written with default settings, so sizes can be compared fairly
        // only at the default level; the other levels stop after the decoding check.
        if (level != vornix::common::Settings{}.level) continue;
        // Each piece primed with the one before it: hardly larger than one stream.
        std::string one_stream;
        ASSERT_TRUE(png_reference::write_png(bitmap, append, &one_stream).ok());
        // Allows one per cent over the single stream: 10100 bytes against 10000. Pieces compressed
        // without a dictionary would lose the matches across each cut and grow.
        EXPECT_LE(png.size(), one_stream.size() * 101 / 100);
    }
}

TEST_F(PiecesOfThePlugin, PiecesAreCompressedAsTheirBandsAreDrawn) {
    const zeb_u32 width = 2000, height = 2100;  // 525 KiB of rows, which pieces cut inside rows
    vornix::common::BandPool pool(6);
    auto finished = image(width, height);
    ASSERT_TRUE(finished);
    draw(pool, *finished);
    vornix::common::SerialRunner serial;
    // The expected bytes come from a finished picture compressed serially. Each order below must
    // give the same file, however drawing and compressing overlap.
    const std::string expected = in_pieces({finished->pixels, width, height}, serial);

    // A fresh destination holds neither colour: a piece compressed before all the rows it reads
    // are drawn fails with a bad pixel.
    enum class Order { every_band, top_three_quarters, bottom_up };
    for (const Order order : {Order::every_band, Order::top_three_quarters, Order::bottom_up}) {
        SCOPED_TRACE(order == Order::every_band           ? "every band handed on"
                     : order == Order::top_three_quarters ? "the top three quarters handed on"
                                                          : "strips drawn from the bottom up on this thread");
        auto destination = image(width, height);
        ASSERT_TRUE(destination);
        // Made before anything is drawn: it keeps the address of the pixels and reads them later,
        // as rows_drawn and compress_rest allow. The destination therefore has to outlive it and
        // must not be moved.
        vornix::common::PictureCompression compression(Bitmap{destination->pixels, width, height});
        if (order == Order::bottom_up) {
            // A piece's own rows come before those of the dictionary it reads above it.
            for (zeb_u32 band = vornix::common::strip_count(height); band-- > 0;) {
                const zeb_u32 first = band * vornix::common::kStripRows;
                // The last strip may be shorter than the others. With strips of 64 rows, say,
                // strip 32 would start at row 2048 and have 52 of the 2100 rows.
                const zeb_u32 rows = std::min(vornix::common::kStripRows, height - first);
                render_rows(destination.get(), points.get(), static_cast<zeb_s32>(first), static_cast<zeb_s32>(rows));
                compression.rows_drawn(first, rows);
            }
        } else {
            draw(pool, *destination, [&](zeb_u32 first, zeb_u32 rows) {
                // All the rows are drawn in either case; only the report is held back. For 2100
                // rows the limit is 525 * 3 = 1575, and a strip that ends beyond it is not
                // reported even if it starts before it.
                if (order == Order::every_band || first + rows <= height / 4 * 3) compression.rows_drawn(first, rows);
            });
        }
        CountingRunner rest;
        // Must follow the drawing: it compresses the pieces that rows_drawn could not, and would
        // read undrawn rows if it ran earlier.
        compression.compress_rest(rest);
        // One call to the runner is expected even when nothing is left, so counts[0] can be read
        // in every order.
        ASSERT_EQ(rest.counts.size(), 1u);
        if (order != Order::top_three_quarters) {
            // With every row reported, each piece must have been compressed during the drawing. A
            // piece left over would show that some report did not release it.
            EXPECT_EQ(rest.counts[0], 0u);
        } else {
            EXPECT_GT(rest.counts[0], 0u);
            // Fewer than all the pieces shows that some were compressed before the drawing ended;
            // more than none shows that pieces with unreported rows were held back.
            EXPECT_LT(rest.counts[0], compression.piece_count());
        }
        std::string bytes;
        const WriteStatus status = compression.write(append, &bytes);
        EXPECT_TRUE(status.ok()) << status.message;
        EXPECT_TRUE(bytes == expected);
    }
}

// A picture of several pieces, for the failures below.
struct Fixture {
    static constexpr zeb_u32 kWidth = 1000;                                   // 126 bytes a row
    // Integer division drops the partial row at the cut, so the first piece also holds the start
    // of row kPieceRows unless 126 divides kPieceBytes.
    static constexpr zeb_u32 kPieceRows = vornix::common::kPieceBytes / 126;  // rows of the first piece, about
    static constexpr zeb_u32 kHeight = kPieceRows * 5 / 2;                    // two and a half pieces
    std::vector<zeb_u32> pixels = striped(kWidth, kHeight);
    // The bitmap points into pixels, so the Fixture must outlive it. Pixels changed before
    // compression are seen through it.
    Bitmap bitmap() const { return {pixels.data(), kWidth, kHeight}; }
};

TEST(PngPieces, TheFirstBadPixelInAnyPieceIsNamedAndNothingIsWritten) {
    // In the first piece, in the second one's dictionary, in the last piece, and two at once.
    constexpr zeb_u32 kRows = Fixture::kPieceRows;
    // Where a case has two bad pixels, the one that comes first in the picture is listed last,
    // because bad.back() is taken as the expected one. In the last case row kRows + 100 must be
    // named although the piece holding row kHeight - 10 may finish earlier on another thread.
    const std::vector<std::vector<std::pair<zeb_u32, zeb_u32>>> cases = {
        {{10, 3}}, {{999, kRows - 10}}, {{0, Fixture::kHeight - 1}}, {{5, Fixture::kHeight - 10}, {17, kRows + 100}}};
    vornix::common::BandPool pool(8);
    {
        // An untouched picture must pass first, so that the failures below can come only from the
        // pixels planted there.
        Fixture clean;
        vornix::common::PictureCompression compression(clean.bitmap());
        compression.compress_rest(pool);
        EXPECT_TRUE(compression.compressed().ok()) << compression.compressed().message;
    }
    for (const auto &bad : cases) {
        Fixture fixture;
        // Zero is neither white nor black, since black has its alpha bits set: 0xFF000000.
        for (auto [x, y] : bad) fixture.pixels[std::size_t{y} * Fixture::kWidth + x] = 0;
        const auto [x, y] = bad.back();
        SCOPED_TRACE(testing::Message() << "first bad pixel " << x << ", " << y);
        // What a writer asks before it opens its target is what the join would report.
        vornix::common::PictureCompression compression(fixture.bitmap());
        compression.compress_rest(pool);
        // Taken before write, so that it cannot owe its answer to the join. A caller can thus
        // learn of a bad pixel before it touches its target.
        const WriteStatus found = compression.compressed();
        std::string bytes;
        const WriteStatus status = compression.write(append, &bytes);
        EXPECT_EQ(status.failure, Failure::bad_pixel);
        EXPECT_EQ(status.message, "pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                      ") is 0x00000000, neither white (0xFFFFFFFF) nor black (0xFF000000)");
        EXPECT_EQ(found.failure, status.failure);
        EXPECT_EQ(found.message, status.message);
        // Not even the PNG signature may go out: the failure has to be known before the first sink
        // call.
        EXPECT_EQ(bytes, "");
    }
}

// State of the refuse sink: it fails one chosen call and counts them all, so a test can see
// whether the writer went on after the failure.
struct Refusal {
    // Counted from zero, so 0 refuses the very first call.
    int refused_call = 0;  // the sink call that fails
    int calls = 0;
    int fd = -1;  // where the accepted bytes go, when not -1
};

int refuse(void *context, const unsigned char *bytes, std::size_t size) {
    auto &refusal = *static_cast<Refusal *>(context);
    // The count goes up whether or not the call is refused. With refused_call = 2, calls 0 and 1
    // are accepted, the third returns ENOSPC and calls stands at 3. A further call would be
    // accepted but would raise the count to 4, which the test notices.
    if (refusal.calls++ == refusal.refused_call) return ENOSPC;
    if (refusal.fd < 0) return 0;
    vornix::common::DescriptorSink sink{refusal.fd};
    return vornix::common::DescriptorSink::write(&sink, bytes, size);
}

TEST(PngPieces, ASinkErrorIsReportedOnceAndLeavesNoFile) {
    const Fixture fixture;
    vornix::common::BandPool pool(8);
    std::string whole;
    ASSERT_TRUE(vornix::common::write_png_in_pieces(fixture.bitmap(), append, &whole, pool).ok());
    // The writer hands over blocks of 64 KiB and a shorter last one, so this rounds up: 150000
    // bytes give (150000 + 65535) / 65536 = 3 calls. If the block size changes, this sum must
    // change with it, or the last refusal below would miss the last call.
    const int sink_calls = static_cast<int>((whole.size() + (64 << 10) - 1) / (64 << 10));
    // With three calls or more, 0, sink_calls / 2 and sink_calls - 1 are different calls: the
    // first, one in the middle and the last.
    ASSERT_GE(sink_calls, 3);

    // The process id keeps test processes running at the same time out of each other's folder; a
    // folder left by an earlier process with the same id is cleared first.
    const fs::path folder = fs::temp_directory_path() / ("png_pieces_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path existing = folder / "existing.png";
    { std::ofstream(existing) << "the old picture"; }
    for (const int refused : {0, sink_calls / 2, sink_calls - 1}) {
        for (const fs::path &target : {folder / "new.png", existing}) {
            SCOPED_TRACE(testing::Message() << "call " << refused << " refused, " << target.filename());
            {
                // The inner braces matter: file must be destroyed before the folder is listed,
                // because its temporary goes away only then.
                vornix::common::OutputFile file(target.string());
                file.start();
                Refusal refusal{refused, 0, file.fd()};
                const WriteStatus status =
                    vornix::common::write_png_in_pieces(fixture.bitmap(), refuse, &refusal, pool);
                EXPECT_EQ(status.failure, Failure::sink);
                EXPECT_EQ(status.error_number, ENOSPC);
                EXPECT_EQ(status.message, std::strerror(ENOSPC));
                EXPECT_EQ(refusal.calls, refused + 1) << "the sink was called after it failed";
                // Not committed: the file object takes its temporary away.
            }
            // The exact list covers both targets: neither a temporary nor new.png may remain, and
            // existing.png must still be there.
            EXPECT_EQ(file_names(folder), std::vector<std::string>{"existing.png"});
            EXPECT_EQ(slurp(existing), "the old picture");
        }
    }
    fs::remove_all(folder);
}

TEST(PngPieces, PiecesMadeApartJoinIntoOnePicture) {
    // Rows split as separate machines might draw them, each compressed on its own, primed with
    // the whole dictionary, part of it (a row and a half) or none.
    const Fixture fixture;
    const Bitmap bitmap = fixture.bitmap();
    // Neighbouring numbers bound a piece, so these six make five, two of them a single row: row
    // 300 and the last row.
    const std::vector<zeb_u32> cuts = {0, 7, 300, 301, Fixture::kHeight - 1, Fixture::kHeight};
    auto pieces_with = [&](std::uint64_t dictionary) {
        std::vector<vornix::common::Piece> made;
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
            made.push_back(vornix::common::compress_rows(bitmap, cuts[i], cuts[i + 1], {}, dictionary));
        return made;
    };
    // Set by the first pass of the loop and compared with in the later ones, so kDictionaryBytes
    // has to stay first in the list.
    std::size_t primed_bytes = 0;
    // 189 is one and a half rows of 126 bytes, so that dictionary starts in the middle of a row.
    for (const std::uint64_t dictionary : {vornix::common::kDictionaryBytes, std::uint64_t{189}, std::uint64_t{0}}) {
        SCOPED_TRACE(testing::Message() << "dictionary " << dictionary);
        std::string bytes;
        ASSERT_TRUE(
            vornix::common::join_pieces(Fixture::kWidth, Fixture::kHeight, pieces_with(dictionary), append, &bytes)
                .ok());
        EXPECT_TRUE(decode_png(bytes) == as_gray(fixture.pixels, Fixture::kWidth, Fixture::kHeight));
        if (dictionary == vornix::common::kDictionaryBytes)
            primed_bytes = bytes.size();
        else
            EXPECT_GT(bytes.size(), primed_bytes) << "the stripes repeat across the cuts: a dictionary shortens them";
    }
    const std::vector<vornix::common::Piece> pieces = pieces_with(vornix::common::kDictionaryBytes);

    // Pieces that do not cover the rows in order: refused, and nothing written.
    auto without = [&](std::size_t i) {
        auto rest = pieces;
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
        return rest;
    };
    auto swapped = pieces;
    std::swap(swapped[1], swapped[2]);
    const std::vector<std::pair<const char *, std::vector<vornix::common::Piece>>> wrong = {
        {"none", {}},
        {"the first missing", without(0)},
        {"one in the middle missing", without(2)},
        {"the last missing", without(pieces.size() - 1)},
        {"two swapped", swapped}};
    for (const auto &[name, set] : wrong) {
        SCOPED_TRACE(name);
        std::string none;
        const WriteStatus status = vornix::common::join_pieces(Fixture::kWidth, Fixture::kHeight, set, append, &none);
        EXPECT_EQ(status.failure, Failure::encoder);
        EXPECT_EQ(status.message, "the pieces do not cover the picture's rows");
        // The cover is checked before any output. Even when only the last piece is absent, the
        // sink gets nothing, unlike with PieceJoiner below, which writes as it goes.
        EXPECT_EQ(none, "");
    }
}

TEST(PngPieces, APieceReadsItsRowsAndItsDictionaryOnly) {
    // Rows [300, 400) with one pixel that is neither colour before them: read, and named, only
    // when the dictionary reaches back to its byte (a row is 126 bytes, its last holding
    // pixels 992 to 999).
    constexpr zeb_u32 kLastByte = 992;
    // A dictionary ends where row 300 starts and is counted backwards in bytes. One byte is the
    // end of row 299, pixels 992 to 999; 126 bytes are all of row 299; 127 add the last byte of
    // row 298. The request for 1 << 20 is cut to zlib's window of 32 KiB: 300 * 126 - 32768 =
    // 5032, and row 39 covers bytes 4914 to 5039, so its pixel 0 in byte 4915 is not read while
    // row 40 is read whole.
    const struct {
        std::uint64_t dictionary;
        zeb_u32 x, y;
        bool read;
    } cases[] = {
        {0, 0, 299, false},
        {1, kLastByte - 1, 299, false},
        {1, kLastByte, 299, true},
        {126, 0, 299, true},
        {126, 999, 298, false},
        {127, 999, 298, true},
        {127, kLastByte - 1, 298, false},
        {1 << 20, 0, 40, true},
        {1 << 20, 0, 39, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "dictionary " << c.dictionary << ", pixel " << c.x << ", " << c.y);
        Fixture fixture;
        fixture.pixels[std::size_t{c.y} * Fixture::kWidth + c.x] = 0;
        // Only the range and the dictionary are checked for bad pixels, so a piece can succeed
        // although the picture has one elsewhere. The result is carried in piece.status.
        const vornix::common::Piece piece = vornix::common::compress_rows(fixture.bitmap(), 300, 400, {}, c.dictionary);
        if (c.read) {
            EXPECT_EQ(piece.status.failure, Failure::bad_pixel);
            EXPECT_NE(piece.status.message.find(std::to_string(c.x) + ", " + std::to_string(c.y)), std::string::npos)
                << piece.status.message;
        } else {
            EXPECT_TRUE(piece.status.ok()) << piece.status.message;
        }
    }
}

TEST(PngPieces, PiecesJoinedAsTheyComeMakeTheSameFile) {
    const Fixture fixture;
    const Bitmap bitmap = fixture.bitmap();
    const std::vector<zeb_u32> cuts = {0, 7, 300, 301, 1500, Fixture::kHeight - 1, Fixture::kHeight};
    // The same settings must go to compress_rows, join_pieces and the joiner. Levels 1, 6 and 9
    // give three different values in the header's level bits, so a joiner that ignored its
    // settings would write a different file.
    for (const int level : {1, 6, 9}) {  // the zlib header names the level
        SCOPED_TRACE(testing::Message() << "level " << level);
        vornix::common::Settings settings;
        settings.level = level;
        std::vector<vornix::common::Piece> pieces;
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
            pieces.push_back(vornix::common::compress_rows(bitmap, cuts[i], cuts[i + 1], settings));
        std::string joined;
        ASSERT_TRUE(
            vornix::common::join_pieces(Fixture::kWidth, Fixture::kHeight, pieces, append, &joined, settings).ok());

        std::string streamed;
        std::size_t before_last = 0;  // bytes the sink had before the last piece came
        vornix::common::PieceJoiner joiner(Fixture::kWidth, Fixture::kHeight, append, &streamed, settings);
        for (const vornix::common::Piece &piece : pieces) {
            // Comparing addresses finds the last piece, which works because the loop takes
            // references. The size is read before add, so it counts only what earlier pieces sent
            // out.
            if (&piece == &pieces.back()) before_last = streamed.size();
            ASSERT_TRUE(joiner.add(piece).ok());
        }
        // finish has to come after the last add: it completes the file, and it is where absent
        // rows at the end are noticed.
        ASSERT_TRUE(joiner.finish().ok());
        EXPECT_TRUE(streamed == joined) << "the joiner's file differs from join_pieces's";
        EXPECT_GT(before_last, std::size_t{64} << 10) << "the pieces were held until the end";
    }
}

TEST(PngPieces, AJoinerStopsAtThePieceThatDoesNotFollow) {
    const Fixture fixture;
    const Bitmap bitmap = fixture.bitmap();
    std::vector<vornix::common::Piece> pieces;
    for (const auto &[first, end] : {std::pair<zeb_u32, zeb_u32>{0, 900}, {900, 1800}, {1800, Fixture::kHeight}})
        pieces.push_back(vornix::common::compress_rows(bitmap, first, end));
    // A good piece with only its status replaced: its rows follow on correctly, so nothing but the
    // status can stop the joiner. The text is made up here, which shows that the joiner passes a
    // piece's own message on unchanged.
    vornix::common::Piece failed = pieces[1];
    failed.status = {Failure::bad_pixel, "the pixel at (3, 901) is 0x00000007", 0};
    const WriteStatus not_covered{Failure::encoder, "the pieces do not cover the picture's rows", 0};
    struct Case {
        const char *name;
        zeb_u32 width;
        std::vector<vornix::common::Piece> added;
        WriteStatus expected;
    };
    // Several cases add good pieces after the wrong one. In "one skipped", pieces[1] arrives late
    // and would fit after pieces[0], yet the joiner must not recover.
    const Case cases[] = {
        {"the first missing", Fixture::kWidth, {pieces[1], pieces[2]}, not_covered},
        {"one skipped", Fixture::kWidth, {pieces[0], pieces[2], pieces[1]}, not_covered},
        {"one added twice", Fixture::kWidth, {pieces[0], pieces[0], pieces[1], pieces[2]}, not_covered},
        {"the last missing", Fixture::kWidth, {pieces[0], pieces[1]}, not_covered},
        {"a failed piece", Fixture::kWidth, {pieces[0], failed, pieces[2]}, failed.status},
        {"no pixels", 0, {pieces[0]}, {Failure::no_pixels, "a PNG needs at least one pixel", 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        std::size_t at_failure = 0;  // what the sink had when the first call failed
        bool failing = false;
        vornix::common::PieceJoiner joiner(c.width, Fixture::kHeight, append, &bytes);
        // Adding goes on after a failure on purpose: each later add must give the first failure's
        // message again.
        for (const vornix::common::Piece &piece : c.added) {
            const WriteStatus status = joiner.add(piece);
            if (!status.ok() && !failing) {
                failing = true;
                // Measured after the failing add. Pieces accepted earlier may already have reached
                // the sink, so the test asks for no growth from here on and not for an empty
                // string.
                at_failure = bytes.size();
            }
            if (failing) {
                EXPECT_EQ(status.message, c.expected.message) << "a failure was forgotten";
            }
        }
        // When the last piece is absent every add succeeds and only finish can tell, so the size
        // is taken just before it.
        if (!failing) at_failure = bytes.size();
        const WriteStatus status = joiner.finish();
        EXPECT_EQ(status.failure, c.expected.failure);
        EXPECT_EQ(status.message, c.expected.message);
        EXPECT_EQ(bytes.size(), at_failure) << "the sink was written after the failure";
    }
}

TEST(PngPieces, WhatCannotBeCompressedIsRefused) {
    const Fixture fixture;
    const zeb_u32 pixel = ZEB_PIXEL_WHITE;
    vornix::common::Settings filtered;
    filtered.filters = vornix::common::filter_sub;
    vornix::common::Settings level_ten;
    level_ten.level = 10;
    // Spans are measured in bytes of the row stream, filter bytes included, while compress_rows
    // takes row numbers. Here the stream is 126 * kHeight bytes, and size + 1 asks for one byte
    // too many.
    const std::uint64_t size = vornix::common::row_stream_size(Fixture::kWidth, Fixture::kHeight);
    struct Case {
        const char *name;
        vornix::common::Piece piece;
        Failure failure;
    };
    // The pieces are made while the table is built, so a refusal must come back as a status in the
    // piece; an exception would end the test before any case is checked.
    const Case cases[] = {
        {"no width", vornix::common::compress_span({&pixel, 0, 1}, 0, 1), Failure::no_pixels},
        {"no pixels", vornix::common::compress_span({nullptr, 1, 1}, 0, 1), Failure::no_pixels},
        {"a row filter", vornix::common::compress_span(fixture.bitmap(), 0, 10, filtered), Failure::encoder},
        {"level 10", vornix::common::compress_span(fixture.bitmap(), 0, 10, level_ten), Failure::encoder},
        {"an empty span", vornix::common::compress_span(fixture.bitmap(), 10, 10), Failure::encoder},
        {"past the rows", vornix::common::compress_span(fixture.bitmap(), 0, size + 1), Failure::encoder},
        {"rows past the end", vornix::common::compress_rows(fixture.bitmap(), 0, Fixture::kHeight + 1),
         Failure::encoder},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.piece.status.failure, c.failure) << c.piece.status.message;
        // A refused piece carries no bytes, so none can be joined by mistake.
        EXPECT_TRUE(c.piece.bytes.empty());
    }
    vornix::common::SerialRunner serial;
    std::string bytes;
    // The whole writer must refuse the same input as the single pieces do. Both calls share bytes,
    // so the last check covers them together.
    EXPECT_EQ(vornix::common::write_png_in_pieces(fixture.bitmap(), append, &bytes, serial, filtered).failure,
              Failure::encoder);
    EXPECT_EQ(vornix::common::write_png_in_pieces({nullptr, 1, 1}, append, &bytes, serial).failure, Failure::no_pixels);
    EXPECT_EQ(bytes, "");
}

}  // namespace
