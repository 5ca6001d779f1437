// The band picture streamed: the same file as the picture drawn whole and then compressed in
// pieces, whatever the threads, the size or the range of pieces made; strips drawn only while
// the pieces they feed have room; the first strip the plug-in leaves undrawn named whatever the
// threads; a sink's refusal ends the run; and the kit's row window, outside of which a write faults.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/band_pool.h"
#include "common/band_stream.h"
#include "common/png_pieces.h"
#include "common/point_sets.h"
#include "host/row_window.h"
#include "render_support.h"
#include "tool_support.h"

namespace {

using vornix::common::BandStream;
using vornix::common::BandStreamJob;
using vornix::common::kStripRows;
using vornix::common::Piece;
using vornix::common::StreamStatus;
using vornix::common::WriteStatus;

class WindowTarget final : public vornix::common::StripTarget {
public:
    WindowTarget(vornix::host::Host &host, zeb_u32 width, zeb_u32 height)
        : window_(host, width, height, std::min(height, kStripRows)) {}
    ZEB_Object *object() override { return &window_.array(); }
    zeb_u32 *place(zeb_u32 first) override { return window_.place(first); }

private:
    vornix::host::RowWindow window_;
};

// The plug-in's band function, but for the strip that starts at row g_skipped_row, which it is
// not asked to draw.
ZEB_ScriptFunction g_band = nullptr;
std::atomic<zeb_u32> g_skipped_row{UINT32_MAX};
void band_but_one_strip(_zebargcell *cells) {
    if (cells[2].i != static_cast<zeb_s32>(g_skipped_row.load())) g_band(cells);
}

int append(void *context, const unsigned char *bytes, std::size_t size) {
    static_cast<std::string *>(context)->append(reinterpret_cast<const char *>(bytes), size);
    return 0;
}

class BandStreamTest : public render_test::PluginTest {
protected:
    void SetUp() override {
        render_test::PluginTest::SetUp();
        points = floats(vornix::common::random_points(5, 3));
        ASSERT_TRUE(points);
        const vornix::host::Registration *band = host.find("vornix_render_threaded");
        ASSERT_NE(band, nullptr);
        g_band = band->function;
    }

    vornix::common::StripTargetMaker targets() {
        return [this](zeb_u32 width, zeb_u32 height) { return std::make_unique<WindowTarget>(host, width, height); };
    }

    BandStreamJob job(zeb_u32 width, zeb_u32 height, zeb_u32 threads, std::uint32_t first_piece = 0,
                      std::uint32_t end_piece = 0) {
        if (end_piece == 0) end_piece = static_cast<std::uint32_t>(vornix::common::piece_count(width, height));
        return {g_band, points.get(), width, height, {}, first_piece, end_piece, threads};
    }

    // The file as the tool wrote it before streaming: the picture drawn whole through the pool,
    // then compressed in pieces.
    std::string drawn_whole(zeb_u32 width, zeb_u32 height, vornix::common::BandPool &pool) {
        auto destination = image(width, height);
        vornix::common::BandJob whole{g_band, destination.get(), points.get(), height};
        pool.draw(whole, nullptr);
        std::string bytes;
        const WriteStatus status =
            vornix::common::write_png_in_pieces({destination->pixels, width, height}, append, &bytes, pool);
        EXPECT_TRUE(status.ok()) << status.message;
        return bytes;
    }

    vornix::host::Owned<vornix::host::FloatArray> points;
};

std::vector<Piece> pieces_of(BandStream &stream) {
    std::vector<Piece> pieces;
    const StreamStatus status = stream.run([&](const Piece &piece) {
        pieces.push_back(piece);
        return WriteStatus{};
    });
    EXPECT_TRUE(status.ok()) << status.status.message;
    return pieces;
}

std::string joined(zeb_u32 width, zeb_u32 height, const std::vector<Piece> &pieces) {
    std::string bytes;
    const WriteStatus status = vornix::common::join_pieces(width, height, pieces, append, &bytes);
    EXPECT_TRUE(status.ok()) << status.message;
    return bytes;
}

TEST_F(BandStreamTest, TheFileIsThePictureDrawnWholeForEveryThreadCount) {
    struct Case {
        const char *name;
        zeb_u32 width, height;
    };
    const Case cases[] = {
        {"smaller than one strip and one piece", 37, 5},
        {"widths and heights off the byte and the strip", 2001, 1203},  // three pieces
        {"strips wider than a piece", 40003, 37},                       // strips cut by two pieces
        {"pieces of many strips", 9, 50001},                            // 3 bytes a row: 2731 rows a piece
    };
    vornix::common::BandPool pool(5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = drawn_whole(c.width, c.height, pool);
        EXPECT_TRUE(tool_test::decode_png(expected).width == c.width);
        for (zeb_u32 threads : {1u, 2u, 5u}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            BandStream stream(pool, job(c.width, c.height, threads), targets());
            EXPECT_TRUE(joined(c.width, c.height, pieces_of(stream)) == expected);
            // Each run draws anew in the same buffers.
            EXPECT_TRUE(joined(c.width, c.height, pieces_of(stream)) == expected);
            EXPECT_EQ(stream.strips_done(), vornix::common::strip_count(c.height));
        }
    }
}

TEST_F(BandStreamTest, ARangeMadeAloneGivesTheWholeRunsPieces) {
    const zeb_u32 width = 1000, height = 4200;  // 126 bytes a row: five pieces, cut inside rows
    ASSERT_EQ(vornix::common::piece_count(width, height), 5u);
    vornix::common::BandPool pool(3);
    BandStream whole(pool, job(width, height, 3), targets());
    const std::vector<Piece> all = pieces_of(whole);
    ASSERT_EQ(all.size(), 5u);
    for (std::uint32_t first = 0; first < 5; ++first)
        for (std::uint32_t end = first + 1; end <= 5; ++end) {
            SCOPED_TRACE(testing::Message() << "pieces [" << first << ", " << end << ")");
            BandStream range(pool, job(width, height, 2, first, end), targets());
            const std::vector<Piece> made = pieces_of(range);
            ASSERT_EQ(made.size(), end - first);
            for (std::uint32_t p = first; p < end; ++p) {
                const Piece &a = made[p - first], &b = all[p];
                EXPECT_EQ(a.begin, b.begin);
                EXPECT_EQ(a.end, b.end);
                EXPECT_EQ(a.last, b.last);
                EXPECT_EQ(a.adler, b.adler);
                EXPECT_TRUE(a.bytes == b.bytes);
            }
            // It draws no strip below its first piece's dictionary.
            const std::uint64_t from =
                first * vornix::common::kPieceBytes -
                std::min<std::uint64_t>(first * vornix::common::kPieceBytes, vornix::common::kDictionaryBytes);
            EXPECT_EQ(range.strips_done(), vornix::common::strips_of_pieces(width, height, first, end).end -
                                               vornix::common::strips_of_pieces(width, height, first, end).first);
            EXPECT_EQ(vornix::common::strips_of_pieces(width, height, first, end).first,
                      from / vornix::common::row_stream_stride(width) / kStripRows);
        }
}

// The last piece whose bytes (its own or its dictionary's) rows before row `end` of a picture of
// rows of stride bytes hold.
std::uint64_t last_piece_fed(std::uint64_t end, std::uint64_t stride, std::uint64_t pieces) {
    return std::min(pieces - 1, (end * stride - 1 + vornix::common::kDictionaryBytes) / vornix::common::kPieceBytes);
}

// While a test's sink runs: the pieces it has returned, and the room of the stream; the band
// function below counts each strip begun that feeds a piece with no room yet.
struct RoomWatch {
    std::atomic<std::uint64_t> returned{0};
    std::uint64_t room = 0, stride = 0, pieces = 0;
    std::atomic<zeb_u32> too_early{0};
};
RoomWatch g_room;
void band_watching_room(_zebargcell *cells) {
    const auto first = static_cast<zeb_u32>(cells[2].i), rows = static_cast<zeb_u32>(cells[3].i);
    if (last_piece_fed(std::uint64_t{first} + rows, g_room.stride, g_room.pieces) >=
        g_room.returned.load() + g_room.room)
        ++g_room.too_early;
    g_band(cells);
}

// No strip is drawn before every piece it feeds has a slot: while the sink holds piece q, only
// strips that feed pieces below q + pieces_in_flight() begin. The sink holds each piece until
// all of those are drawn, so that workers that did not wait would begin the next strip meanwhile.
TEST_F(BandStreamTest, StripsWaitForRoomInThePiecesInFlight) {
    const zeb_u32 width = 4000, height = 6000;  // 501 bytes a row: 23 pieces of 262 rows
    vornix::common::BandPool pool(4);
    BandStreamJob j = job(width, height, 4);
    j.function = band_watching_room;
    j.settings.level = 0;  // the workers spend their time drawing
    BandStream stream(pool, j, targets());
    g_room.room = stream.pieces_in_flight();
    g_room.stride = vornix::common::row_stream_stride(width);
    g_room.pieces = vornix::common::piece_count(width, height);
    g_room.returned = 0;
    g_room.too_early = 0;
    ASSERT_LT(g_room.room + 2, g_room.pieces);
    const zeb_u32 strips = vornix::common::strip_count(height);
    // Strips that feed only pieces below p.
    const auto strips_below = [&](std::uint64_t p) {
        zeb_u32 s = 0;
        while (s < strips && last_piece_fed(std::min<std::uint64_t>(std::uint64_t{s + 1} * kStripRows, height),
                                            g_room.stride, g_room.pieces) < p)
            ++s;
        return s;
    };
    bool filled = true;
    const StreamStatus status = stream.run([&](const Piece &) {
        const zeb_u32 allowed = strips_below(g_room.returned + g_room.room);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (stream.strips_done() < allowed && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
        filled = filled && stream.strips_done() == allowed;
        ++g_room.returned;
        return WriteStatus{};
    });
    EXPECT_TRUE(status.ok());
    EXPECT_TRUE(filled);
    EXPECT_EQ(g_room.too_early, 0u);
    EXPECT_EQ(g_room.returned, g_room.pieces);
}

TEST_F(BandStreamTest, TheFirstStripLeftUndrawnIsNamedWhateverTheThreads) {
    const zeb_u32 width = 700, height = 3000;  // 89 bytes a row: three pieces
    vornix::common::BandPool pool(4);
    for (const zeb_u32 strip : {0u, 100u, vornix::common::strip_count(height) - 1}) {
        g_skipped_row = strip * kStripRows;
        for (zeb_u32 threads : {1u, 4u}) {
            SCOPED_TRACE(testing::Message() << "strip " << strip << ", " << threads << " threads");
            BandStreamJob j = job(width, height, threads);
            j.function = band_but_one_strip;
            BandStream stream(pool, j, targets());
            std::vector<Piece> handed;
            const StreamStatus status = stream.run([&](const Piece &piece) {
                handed.push_back(piece);
                return WriteStatus{};
            });
            EXPECT_EQ(status.cause, StreamStatus::Cause::undrawn);
            EXPECT_EQ(status.strip.first, strip * kStripRows);
            ASSERT_TRUE(status.pixel);
            EXPECT_EQ(status.pixel->column, 0u);
            EXPECT_EQ(status.pixel->row, strip * kStripRows);
            EXPECT_EQ(status.pixel->value, vornix::common::kUndrawn);
            // No piece that holds the strip's rows reached the sink.
            for (const Piece &piece : handed)
                EXPECT_LE(piece.end, std::uint64_t{strip} * kStripRows * vornix::common::row_stream_stride(width));
        }
    }
    g_skipped_row = UINT32_MAX;
}

TEST_F(BandStreamTest, ASinksRefusalEndsTheRun) {
    const zeb_u32 width = 2000, height = 3000;  // six pieces
    vornix::common::BandPool pool(3);
    BandStream stream(pool, job(width, height, 3), targets());
    std::size_t calls = 0;
    const StreamStatus status = stream.run([&](const Piece &) {
        return ++calls == 2 ? WriteStatus{vornix::common::Failure::sink, "No space left on device", 28} : WriteStatus{};
    });
    EXPECT_EQ(status.cause, StreamStatus::Cause::sink);
    EXPECT_EQ(status.status.message, "No space left on device");
    EXPECT_EQ(calls, 2u);
    // The stream is whole again for the next run.
    EXPECT_EQ(pieces_of(stream).size(), vornix::common::piece_count(width, height));
}

class RowWindowTest : public render_test::PluginTest {};

TEST_F(RowWindowTest, OnlyTheWindowsRowsCanBeWritten) {
    const zeb_u32 width = 1024, height = 64;  // rows of whole pages
    vornix::host::RowWindow window(host, width, height, kStripRows);
    EXPECT_EQ(window.array().zebArrayGetWidth(), width);
    EXPECT_EQ(window.array().zebArrayGetHeight(), height);
    for (const zeb_u32 first : {0u, 16u, 48u, 63u}) {
        zeb_u32 *pixels = window.place(first);
        EXPECT_EQ(window.array().zebArrayGetPointer(), pixels);
        const zeb_u32 end = std::min(height, first + kStripRows);
        std::fill(pixels + std::size_t{first} * width, pixels + std::size_t{end} * width, 7u);
        EXPECT_EQ(pixels[std::size_t{first} * width], 7u);
    }
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    for (const zeb_u32 row : {0u, 15u, 32u, 63u}) {
        SCOPED_TRACE(testing::Message() << "row " << row);
        window.place(16);
        if (row >= 16 && row < 32) continue;
        volatile zeb_u32 *outside = window.pixels() + std::size_t{row} * width;
        EXPECT_DEATH(*outside = 1, "");
    }
}

}  // namespace
