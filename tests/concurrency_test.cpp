// Callers on many threads at once, with as many threads as the machine has (at
// least 4): strips of one destination drawn in parallel, by callers and by the band
// pool, objects made and destroyed in parallel with the live-object counter ending
// where it started, and printing through the host interface in parallel.
// scripts/tsan.sh also runs this program built with -fsanitize=thread, which
// reports any data race these paths have.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/band_pool.h"
#include "host/recording_host.h"
#include "contract/interface.h"
#include "render_support.h"

using namespace render_test;
using vornix::host::StrictRecordingHost;

namespace {

unsigned thread_count() { return std::max(4u, std::thread::hardware_concurrency()); }

// Starts `threads` workers, lets them all begin together, and joins them.
template <class Work>
void run_together(unsigned threads, Work work) {
    std::atomic<unsigned> ready{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threads) std::this_thread::yield();
            work(t);
        });
    for (auto &w : workers) w.join();
}

std::vector<float> random_points(unsigned seed, int pairs) {
    std::mt19937 rng(seed);
    std::vector<float> values(2 * pairs);
    for (float &v : values) v = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
    return values;
}

// ---- One strip per thread, one shared destination ----

using ParallelBands = PluginTest;

TEST_F(ParallelBands, EveryThreadDrawsItsOwnBandOfOneDestination) {
    const unsigned threads = thread_count();
    const zeb_u32 width = 203;  // not a multiple of any vector width: every strip has a tail
    const zeb_u32 rows = 5;     // per thread; the last thread also takes the remainder
    const zeb_u32 height = threads * rows + 3;
    const std::vector<float> values = random_points(11, 60);
    auto points = floats(values);
    auto destination = image(width, height);

    std::vector<zeb_u32> expected(std::size_t{width} * height, kUnwritten);
    for (unsigned t = 0; t < threads; ++t) {
        const zeb_u32 first = t * rows, count = t + 1 == threads ? height - first : rows;
        reference_rows(kBandConstants, values, width, height, first, count, expected);
    }
    for (int round = 0; round < 3; ++round) {  // the same strips again write the same pixels
        run_together(threads, [&](unsigned t) {
            const zeb_u32 first = t * rows, count = t + 1 == threads ? height - first : rows;
            host.call("vornix_render_threaded",
                      {object_cell(destination.get()), object_cell(points.get()),
                       integer_cell(static_cast<zeb_s32>(first)), integer_cell(static_cast<zeb_s32>(count))});
        });
        ASSERT_EQ(destination->contents(), expected) << "round " << round;
    }
}

TEST_F(ParallelBands, WholeImagesOfSeparateDestinationsAtOnce) {
    const unsigned threads = thread_count();
    const std::vector<float> values = random_points(12, 30);
    auto points = floats(values);  // shared, only read
    std::vector<vornix::host::Owned<vornix::host::PixelArray>> destinations;
    for (unsigned t = 0; t < threads; ++t) destinations.push_back(image(67 + t, 41));
    run_together(threads, [&](unsigned t) {
        host.call("vornix_render", {object_cell(destinations[t].get()), object_cell(points.get())});
    });
    for (unsigned t = 0; t < threads; ++t)
        EXPECT_EQ(destinations[t]->contents(), reference_whole(values, 67 + t, 41)) << "thread " << t;
}

// ---- The band pool of the tool and the Python module ----

// All workers, and fewer lanes than workers, with a hook after each strip that reads the strip's
// pixels on the worker that drew them, as the Python module's boolean pictures do.
TEST_F(ParallelBands, BandPoolDrawsEveryBandOnceWithAnyLanes) {
    const unsigned threads = thread_count();
    const zeb_u32 width = 37;
    const zeb_u32 height = 16 * 9 + 5;  // a short last strip
    const std::vector<float> values = random_points(13, 25);
    auto points = floats(values);
    std::vector<zeb_u32> expected(std::size_t{width} * height, kUnwritten);
    for (zeb_u32 first = 0; first < height; first += vornix::common::kStripRows)
        reference_rows(kBandConstants, values, width, height, first,
                       std::min(vornix::common::kStripRows, height - first), expected);
    const vornix::host::Registration *band = host.find("vornix_render_threaded");
    ASSERT_NE(band, nullptr);
    vornix::common::BandPool pool(threads);
    for (zeb_u32 lanes : {0u, 1u, 3u, threads - 1}) {
        auto destination = image(width, height);
        std::vector<std::atomic<int>> seen(vornix::common::strip_count(height));
        std::vector<zeb_u32> copied(expected.size());
        vornix::common::BandJob job{band->function, destination.get(), points.get(), height};
        job.lanes = lanes;
        job.after_strip = [&](zeb_u32 first, zeb_u32 rows) {
            seen[first / vornix::common::kStripRows].fetch_add(1);
            std::copy_n(destination->pixels + std::size_t{first} * width, std::size_t{rows} * width,
                        copied.begin() + std::size_t{first} * width);
        };
        pool.draw(job, nullptr);
        EXPECT_EQ(destination->contents(), expected) << "lanes " << lanes;
        EXPECT_EQ(copied, expected) << "lanes " << lanes;
        for (std::size_t b = 0; b < seen.size(); ++b)
            EXPECT_EQ(seen[b].load(), 1) << "strip " << b << " lanes " << lanes;
    }
}

// One item per worker, held until every worker has one, so that each worker reports the
// processors it may run on: one of its own when bound, all of the process's when free.
TEST(BandPoolPlacement, BoundWorkersHaveAProcessorEachAndFreeOnesKeepTheProcess) {
    const zeb_u32 threads = vornix::common::processors_available();
    if (threads < 2) GTEST_SKIP() << "one processor: bound and free are the same";
    for (const auto &[placement, expected] : {std::pair{vornix::common::Placement::bound, 1},
                                              std::pair{vornix::common::Placement::free, static_cast<int>(threads)}}) {
        vornix::common::BandPool pool(threads, placement);
        std::latch all_in(threads);
        std::vector<int> processors(threads, 0);
        pool.each(threads, [&](std::uint32_t item) {
            all_in.arrive_and_wait();
            cpu_set_t set;
            CPU_ZERO(&set);
            if (sched_getaffinity(0, sizeof set, &set) == 0) processors[item] = CPU_COUNT(&set);
        });
        EXPECT_EQ(processors, std::vector<int>(threads, expected))
            << "bound: " << (placement == vornix::common::Placement::bound);
    }
}

// A fresh mapping without huge pages, so that each page comes in on its own; the range starts
// inside a page and ends a few pixels into its last one, as a heap block does.
TEST(BandPoolTouch, EveryPageOfTheRangeComesInAndNoPixelChanges) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    ASSERT_EQ(page % sizeof(zeb_u32), 0u);
    const std::size_t mapped_pages = 1200;  // more than two 2 MiB shares of the workers
    void *mapping = mmap(nullptr, mapped_pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    madvise(mapping, mapped_pages * page, MADV_NOHUGEPAGE);
    auto *bytes = static_cast<unsigned char *>(mapping);
    const std::size_t offset = page - 96;                             // the first page holds 24 pixels,
    const std::size_t count = ((mapped_pages - 4) * page + 200) / 4;  // the last one 26
    const std::size_t last_page = (offset + count * 4 - 1) / page;
    ASSERT_LT(last_page, mapped_pages - 1);
    ASSERT_EQ((offset + count * 4) % page, 104u);
    for (const bool on_pool : {true, false}) {
        SCOPED_TRACE(on_pool ? "shared out among the workers" : "on this thread");
        madvise(mapping, mapped_pages * page, MADV_DONTNEED);  // every page out again
        if (on_pool) {
            vornix::common::BandPool pool(3);
            pool.touch(reinterpret_cast<zeb_u32 *>(bytes + offset), count);
        } else {
            vornix::common::touch_pages(reinterpret_cast<zeb_u32 *>(bytes + offset), count);
        }
        std::vector<unsigned char> resident(mapped_pages);
        ASSERT_EQ(mincore(mapping, mapped_pages * page, resident.data()), 0);
        for (std::size_t p = 0; p <= last_page; ++p)
            EXPECT_TRUE(resident[p] & 1) << "page " << p << " of " << last_page;
        EXPECT_FALSE(resident[mapped_pages - 1] & 1) << "a page past the range came in";
        EXPECT_TRUE(std::all_of(bytes, bytes + mapped_pages * page, [](unsigned char b) { return b == 0; }));
    }
    munmap(mapping, mapped_pages * page);
}

// ---- Objects made and destroyed on many threads ----

constexpr int kObjectRounds = 2000;

TEST(ParallelObjects, CounterEndsWhereItStartedInTheCompiledInCode) {
    StrictRecordingHost host;
    const unsigned threads = thread_count();
    const zeb_u32 before = ZEB_Object::object_counter;
    std::atomic<int> failures{0};
    run_together(threads, [&](unsigned t) {
        for (int i = 0; i < kObjectRounds; ++i) {
            // A string of the library's own, with characters of its own.
            auto *own = new ZEB_String;
            if (own->copy(std::to_string(t * kObjectRounds + i).c_str()) != 1) failures.fetch_add(1);
            // A string the host made, held and released by a value that owns it.
            ZEB_Value value;
            value.initString(static_cast<ZEB_String *>(host.zebNewObjectByID(ZEB_CLASS_STRING)), 1);
            if (value.value.string_val == nullptr || value.value.string_val->copy(own) != 1) failures.fetch_add(1);
            value.typecast(ZEB_TYPE_INT);  // scans the number, then releases the string
            if (value.type != ZEB_TYPE_INT || value.value.int_val != static_cast<zeb_s32>(t * kObjectRounds + i))
                failures.fetch_add(1);
            value.release();
            { ZEB_Object plain; }
            delete own;
        }
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ZEB_Object::object_counter, before);

    // A record copy is not counted when made but is when destroyed: every thread's
    // copies lower the counter by exactly their number, none lost to a race.
    run_together(threads, [&](unsigned) {
        ZEB_String original;
        for (int i = 0; i < kObjectRounds; ++i) {
            ZEB_String copy(original);
        }
    });
    EXPECT_EQ(ZEB_Object::object_counter, before - zeb_u32{threads} * kObjectRounds);
    ZEB_Object::object_counter = before;
    EXPECT_EQ(host.outstanding(), 0u);
    EXPECT_EQ(host.bad_releases(), 0u);
    EXPECT_EQ(host.created, std::uint64_t{threads} * kObjectRounds);
}

// The plug-in's own copy of the base class: its exported constructor, destructor
// and counter, reached by their linker names as a host would reach them.
TEST_F(ParallelBands, CounterEndsWhereItStartedInThePlugin) {
    using Special = void (*)(void *);
    auto construct = reinterpret_cast<Special>(plugin.symbol("_ZN10ZEB_ObjectC1Ev"));
    auto destroy = reinterpret_cast<Special>(plugin.symbol("_ZN10ZEB_ObjectD1Ev"));
    auto *counter = static_cast<zeb_u32 *>(plugin.symbol("_ZN10ZEB_Object14object_counterE"));
    ASSERT_NE(construct, nullptr);
    ASSERT_NE(destroy, nullptr);
    ASSERT_NE(counter, nullptr);
    ASSERT_NE(counter, &ZEB_Object::object_counter);  // really the plug-in's, not this program's

    const unsigned threads = thread_count();
    const zeb_u32 before = std::atomic_ref<zeb_u32>(*counter).load();
    std::atomic<int> wrong_tags{0};
    run_together(threads, [&](unsigned) {
        alignas(ZEB_Object) unsigned char blocks[8][sizeof(ZEB_Object)];
        for (int i = 0; i < kObjectRounds; ++i) {
            for (auto &block : blocks) construct(block);
            for (auto &block : blocks) {
                zeb_u32 tag;
                std::memcpy(&tag, block + 12, sizeof tag);  // validation_tag, pinned at 12
                if (tag != ZEB_TAG_ALIVE) wrong_tags.fetch_add(1);
                destroy(block);
            }
        }
    });
    EXPECT_EQ(wrong_tags.load(), 0);
    EXPECT_EQ(std::atomic_ref<zeb_u32>(*counter).load(), before);
}

// ---- Printing on many threads ----

// Every thread prints its own numbered lines; each line must arrive whole, once.
void expect_every_line_once(const std::vector<std::string> &printed, unsigned threads, int lines) {
    ASSERT_EQ(printed.size(), std::size_t{threads} * lines);
    std::vector<std::vector<int>> seen(threads, std::vector<int>(lines, 0));
    for (const std::string &line : printed) {
        unsigned t = 0;
        int i = 0;
        char tail[64] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "[---] thread %u line %d %63s", &t, &i, tail), 3) << line;
        ASSERT_LT(t, threads);
        ASSERT_TRUE(i >= 0 && i < lines);
        EXPECT_EQ(std::string(tail), std::string(40 + t % 7, static_cast<char>('a' + t % 26))) << line;
        ++seen[t][i];
    }
    for (unsigned t = 0; t < threads; ++t) EXPECT_EQ(seen[t], std::vector<int>(lines, 1)) << "thread " << t;
}

constexpr int kPrintLines = 300;

TEST(ParallelPrintf, CompiledInPrintfKeepsEveryLineWhole) {
    vornix::host::RecordingHost host;
    const unsigned threads = thread_count();
    run_together(threads, [&](unsigned t) {
        const std::string tail(40 + t % 7, static_cast<char>('a' + t % 26));
        for (int i = 0; i < kPrintLines; ++i) host.printf("[---] thread %u line %d %s", t, i, tail.c_str());
    });
    expect_every_line_once(host.printed, threads, kPrintLines);
}

// The plug-in's exported ZEB_Host::printf, called on the host the plug-in was given.
TEST_F(ParallelBands, PluginPrintfKeepsEveryLineWhole) {
    using Printf = void (*)(ZEB_Host *, const char *, ...);
    auto print = reinterpret_cast<Printf>(plugin.symbol("_ZN8ZEB_Host6printfEPKcz"));
    ASSERT_NE(print, nullptr);
    host.clear_records();
    const unsigned threads = thread_count();
    run_together(threads, [&](unsigned t) {
        const std::string tail(40 + t % 7, static_cast<char>('a' + t % 26));
        for (int i = 0; i < kPrintLines; ++i) print(&host, "[---] thread %u line %d %s", t, i, tail.c_str());
    });
    expect_every_line_once(host.printed, threads, kPrintLines);
}

}  // namespace
