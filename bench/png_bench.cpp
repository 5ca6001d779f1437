// Speed and size of the PNG encoders on the pictures vornix-render draws: the
// 8-bit encoder the tool used before (a full grey copy, then libpng's simplified
// writer, which compresses twice: once for the size, once to write), the
// libpng reference writer (one zlib stream on one thread), and the writer in
// pieces on 1, 2, 4, 8 and all processors of a band pool, in the same run.
//
// Items are pixels. Counters: png_bytes, the size of the PNG; threads.
//
// With --sweep (before the usual flags) it also runs the reference writer over
// zlib levels, strategies and row filters, and the pieces on one thread over
// piece sizes, to choose their defaults by.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "render/kernel.h"
#include "common/band_pool.h"
#include "common/png_pieces.h"
#include "common/point_sets.h"
#include "reference/libpng_writer.h"

namespace {

struct PictureCase {
    const char *name;
    zeb_u32 width;
    zeb_u32 height;
    zeb_u64 random_points;  // 0: the built-in points
};
// vornix-render's default picture, and two large ones.
const PictureCase kPictures[] = {
    {"default_512x512_builtin", 512, 512, 0},
    {"8192x8192_16_points", 8192, 8192, 16},
    {"4096x4096_1000_points", 4096, 4096, 1000},
};

// The picture the tool draws with --kernel whole for picture_case (seed 1), drawn once.
const std::vector<zeb_u32> &picture(const PictureCase &picture_case) {
    static std::map<std::string, std::vector<zeb_u32>> drawn;
    auto &pixels = drawn[picture_case.name];
    if (!pixels.empty()) return pixels;
    const std::vector<float> points =
        picture_case.random_points == 0
            ? vornix::common::kBuiltIn
            : vornix::common::random_points(picture_case.random_points, vornix::common::kDefaultSeed);
    pixels.resize(std::size_t{picture_case.width} * picture_case.height);
    vornix::render::FieldJob job{};
    job.a = vornix::render::kWholeConstants.a;
    job.b = vornix::render::kWholeConstants.b;
    job.points = points.data();
    job.pairs = points.size() / 2;
    job.width = picture_case.width;
    job.rows = picture_case.height;
    job.out = pixels.data();
    vornix::render::field_job_place(job, picture_case.height, 0);
    vornix::render::chosen_variant()(job);
    return pixels;
}

// The encoder vornix-render had before the streaming writer, kept as the baseline.
std::vector<png_byte> encode_8bit_twice(const std::vector<zeb_u32> &pixels, zeb_u32 width, zeb_u32 height) {
    std::vector<png_byte> gray(pixels.size());
    for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = pixels[i] == ZEB_PIXEL_WHITE ? 255 : 0;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = width;
    png.height = height;
    png.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    std::vector<png_byte> bytes;
    if (png_image_write_get_memory_size(png, size, 0, gray.data(), 0, nullptr) != 0) {
        bytes.resize(size);
        if (png_image_write_to_memory(&png, bytes.data(), &size, 0, gray.data(), 0, nullptr) == 0) size = 0;
    }
    png_image_free(&png);
    bytes.resize(size);
    return bytes;
}

int append(void *context, const unsigned char *bytes, std::size_t size) {
    static_cast<std::vector<unsigned char> *>(context)->insert(
        static_cast<std::vector<unsigned char> *>(context)->end(), bytes, bytes + size);
    return 0;
}

std::vector<unsigned char> encode_streaming(const std::vector<zeb_u32> &pixels, zeb_u32 width, zeb_u32 height,
                                            const vornix::common::Settings &settings) {
    std::vector<unsigned char> bytes;
    bytes.reserve(pixels.size() / 8);
    const vornix::common::WriteStatus status =
        png_reference::write_png({pixels.data(), width, height}, append, &bytes, settings);
    if (!status.ok()) bytes.clear();
    return bytes;
}

void report(benchmark::State &state, const PictureCase &picture_case, std::size_t png_bytes) {
    if (png_bytes == 0) state.SkipWithError("the encoder failed");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(picture_case.width) * picture_case.height);
    state.counters["png_bytes"] = static_cast<double>(png_bytes);
}

void BM_Today(benchmark::State &state, const PictureCase *picture_case) {
    const auto &pixels = picture(*picture_case);
    std::size_t size = 0;
    for (auto _ : state) {
        const auto bytes = encode_8bit_twice(pixels, picture_case->width, picture_case->height);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    report(state, *picture_case, size);
}

void BM_Streaming(benchmark::State &state, const PictureCase *picture_case, vornix::common::Settings settings) {
    const auto &pixels = picture(*picture_case);
    std::size_t size = 0;
    for (auto _ : state) {
        const auto bytes = encode_streaming(pixels, picture_case->width, picture_case->height, settings);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    report(state, *picture_case, size);
}

// The writer in pieces on a pool of threads workers, made before the clock, or with threads 0
// on this thread alone, whose processor time then compares with the one-stream writer's.
void BM_Pieces(benchmark::State &state, const PictureCase *picture_case, zeb_u32 threads) {
    const auto &pixels = picture(*picture_case);
    std::optional<vornix::common::BandPool> workers;
    vornix::common::SerialRunner serial;
    if (threads != 0) workers.emplace(threads);
    vornix::common::TaskRunner &pool = workers ? static_cast<vornix::common::TaskRunner &>(*workers) : serial;
    std::size_t size = 0;
    for (auto _ : state) {
        std::vector<unsigned char> bytes;
        bytes.reserve(pixels.size() / 8);
        const vornix::common::WriteStatus status = vornix::common::write_png_in_pieces(
            {pixels.data(), picture_case->width, picture_case->height}, append, &bytes, pool);
        size = status.ok() ? bytes.size() : 0;
        benchmark::DoNotOptimize(bytes.data());
    }
    report(state, *picture_case, size);
    state.counters["threads"] = threads;
}

// Pieces of piece_bytes of the row stream, compressed one after the other on this thread
// and joined: what a piece size costs in time and size.
void BM_PieceSize(benchmark::State &state, const PictureCase *picture_case, std::uint64_t piece_bytes) {
    const auto &pixels = picture(*picture_case);
    const vornix::common::Bitmap bitmap{pixels.data(), picture_case->width, picture_case->height};
    const std::uint64_t total = vornix::common::row_stream_size(bitmap.width, bitmap.height);
    std::size_t size = 0;
    for (auto _ : state) {
        std::vector<vornix::common::Piece> pieces;
        for (std::uint64_t begin = 0; begin < total; begin += piece_bytes)
            pieces.push_back(vornix::common::compress_span(bitmap, begin, std::min(total, begin + piece_bytes)));
        std::vector<unsigned char> bytes;
        bytes.reserve(pixels.size() / 8);
        const bool ok = vornix::common::join_pieces(bitmap.width, bitmap.height, pieces, append, &bytes).ok();
        size = ok ? bytes.size() : 0;
        benchmark::DoNotOptimize(bytes.data());
    }
    report(state, *picture_case, size);
}

void register_sweep() {
    for (const PictureCase &picture_case : kPictures)
        for (const std::uint64_t kib : {32, 64, 128, 256, 512, 1024}) {
            const std::string name = std::string("PieceSize/") + picture_case.name + "/" + std::to_string(kib) + "KiB";
            benchmark::RegisterBenchmark(name.c_str(), BM_PieceSize, &picture_case, kib << 10)
                ->Unit(benchmark::kMillisecond);
        }
    const std::pair<const char *, vornix::common::Strategy> strategies[] = {
        {"standard", vornix::common::Strategy::standard},
        {"filtered", vornix::common::Strategy::filtered},
        {"rle", vornix::common::Strategy::rle},
    };
    const std::pair<const char *, int> filters[] = {
        {"none", vornix::common::filter_none},
        {"sub", vornix::common::filter_sub},
        {"up", vornix::common::filter_up},
        {"paeth", vornix::common::filter_paeth},
        {"none+sub", vornix::common::filter_none | vornix::common::filter_sub},
        {"all", vornix::common::filter_all},
    };
    for (const PictureCase &picture_case : kPictures)
        for (int level = 1; level <= 9; ++level)
            for (const auto &[strategy_name, strategy] : strategies)
                for (const auto &[filter_name, filter] : filters) {
                    const std::string name = std::string("Sweep/") + picture_case.name + "/level" +
                                             std::to_string(level) + "/" + strategy_name + "/" + filter_name;
                    benchmark::RegisterBenchmark(name.c_str(), BM_Streaming, &picture_case,
                                                 vornix::common::Settings{level, strategy, filter})
                        ->Unit(benchmark::kMillisecond)
                        ->MinTime(0.2);
                }
}

}  // namespace

int main(int argc, char **argv) {
    bool sweep = false;
    std::vector<char *> arguments;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sweep") == 0)
            sweep = true;
        else
            arguments.push_back(argv[i]);
    }
    for (const PictureCase &picture_case : kPictures) {
        benchmark::RegisterBenchmark((std::string("Encode/") + picture_case.name + "/today_8bit_twice").c_str(),
                                     BM_Today, &picture_case)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Encode/") + picture_case.name + "/streaming_1bit").c_str(),
                                     BM_Streaming, &picture_case, vornix::common::Settings{})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Encode/") + picture_case.name + "/pieces/serial").c_str(), BM_Pieces,
                                     &picture_case, 0)
            ->Unit(benchmark::kMillisecond);
        std::vector<zeb_u32> counts = {1, 2, 4, 8};
        const zeb_u32 all = vornix::common::processors_available();
        if (all > counts.back()) counts.push_back(all);
        for (const zeb_u32 threads : counts)
            if (threads <= all)
                benchmark::RegisterBenchmark(
                    (std::string("Encode/") + picture_case.name + "/pieces/threads:" + std::to_string(threads)).c_str(),
                    BM_Pieces, &picture_case, threads)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
    }
    if (sweep) register_sweep();
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
