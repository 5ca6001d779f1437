// A picture asked of the plug-in's drawing functions, as vornix-render, the Python module,
// vornix.distributed's chunks and the validator ask it: the size and kernel with their
// defaults, the rules that refuse a request with their messages, how a band render cuts its
// rows into strips, and whether the plug-in drew.
#ifndef VORNIX_COMMON_RENDER_REQUEST_H
#define VORNIX_COMMON_RENDER_REQUEST_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contract/types.h"
#include "limits.h"
#include "task_runner.h"

namespace vornix::common {

// Each side of a picture when the caller gives none.
constexpr zeb_u32 kDefaultSide = 512;

// Which drawing function draws the picture: "vornix_render" in one call, or
// "vornix_render_threaded" in strips of kStripRows rows.
enum class Kernel { whole, band };

// How a front end spells its arguments in the rules' messages: vornix-render's options
// (--kernel band) or the Python module's keywords (kernel="band").
struct ArgumentSpelling {
    const char *kernel;   // the kernel's argument
    const char *threads;  // the threads' argument
    const char *assign;   // between an argument and its value
    const char *quote;    // around a value
    const char *count;    // the number of threads, in a sentence
};
inline constexpr ArgumentSpelling kOptionSpelling{"--kernel", "--threads", " ", "", "T"};
inline constexpr ArgumentSpelling kKeywordSpelling{"kernel", "threads", "=", "\"", "that many"};
// The Lua module's option fields (kernel = "band").
inline constexpr ArgumentSpelling kFieldSpelling{"kernel", "threads", " = ", "\"", "that many"};

struct RenderRequest {
    zeb_u32 width = kDefaultSide;
    zeb_u32 height = kDefaultSide;
    Kernel kernel = Kernel::whole;
    zeb_u32 threads = 0;  // that share the strips of the band kernel; 0 when not given

    bool band() const { return kernel == Kernel::band; }
    // The registered name of the function that draws it.
    const char *function() const;
    // The threads given, else the processors this process may run on (at most kMaxThreads).
    zeb_u32 threads_wanted() const;
    // Threads that draw: 1 for whole; for band threads_wanted, but never more than the picture
    // has strips.
    zeb_u32 drawing_threads() const;
};

// Sets the kernel that name ("whole" or "band") gives; "" when it is one, else the message.
std::string choose_kernel(RenderRequest &request, std::string_view name, const ArgumentSpelling &spelling);

// "" when threads, given or not, fit kernel (only band takes them), else the message.
std::string threads_refusal(Kernel kernel, bool threads_given, const ArgumentSpelling &spelling);

// The script modules' messages for a request they refuse, or cannot draw.
// "WHAT must be from LOW to HIGH, not VALUE".
std::string range_text(std::string_view what, long long low, long long high, std::string_view value);
// A size whose pixels a host array cannot count.
std::string pixel_count_text(zeb_u32 width, zeb_u32 height);
// Drawing into out, a picture of another size than the one asked for.
std::string out_size_text(zeb_u32 out_width, zeb_u32 out_height, zeb_u32 width, zeb_u32 height);
// No room for a picture's pixels.
std::string pixels_alloc_text(zeb_u32 width, zeb_u32 height);
// The band workers could not start.
std::string threads_start_text(zeb_u32 workers, std::string_view why);
inline constexpr const char *kNoPointsText = "points is empty: render needs at least one point";
inline constexpr const char *kOutBusyText = "out is being drawn by another render";

// Strips of an image of height rows.
inline zeb_u32 strip_count(zeb_u32 height) { return height / kStripRows + (height % kStripRows != 0 ? 1 : 0); }

// Rows [first, first + rows) of one call of the band function.
struct Strip {
    zeb_u32 first;
    zeb_u32 rows;
};
// Strip index of a band render of rows [first, end), first a multiple of kStripRows: only
// the last can be short, so that the picture does not depend on the threads.
inline Strip strip_of(zeb_u32 first, zeb_u32 end, zeb_u32 index) {
    const zeb_u32 row = first + index * kStripRows;
    return {row, end - row < kStripRows ? end - row : kStripRows};
}

// Whether the plug-in drew. A destination starts as kUndrawn, which is neither colour; a
// drawing call writes every pixel of its rows white or black, and a refused one writes none.
// So any pixel of the rows drawn still of neither colour after the calls means the plug-in did
// not draw them: the whole test, not the first pixel's alone, which a call that stops short
// leaves drawn.
constexpr zeb_u32 kUndrawn = 0;

// Makes rows [first, first + rows) of a picture width wide undrawn, before they are drawn: pixels
// that held an earlier picture would otherwise pass for drawn.
void make_undrawn(zeb_u32 *pixels, zeb_u32 width, zeb_u32 first, zeb_u32 rows);

struct UndrawnPixel {
    zeb_u32 column;
    zeb_u32 row;
    zeb_u32 value;
};

// The first pixel of rows [first, end) of a picture width wide (row after row, no gaps) that is
// neither white nor black; nullopt when the plug-in drew them all.
std::optional<UndrawnPixel> first_undrawn(const zeb_u32 *pixels, zeb_u32 width, zeb_u32 first, zeb_u32 end);
// The same for all height rows, looked at strip by strip on runner's threads.
std::optional<UndrawnPixel> first_undrawn(const zeb_u32 *pixels, zeb_u32 width, zeb_u32 height, TaskRunner &runner);

// The drawn check of a picture whose rows are looked at apart, by any threads at once (while
// they are fresh in a worker's caches, say), each row once.
class DrawnCheck {
public:
    DrawnCheck(const zeb_u32 *pixels, zeb_u32 width, zeb_u32 height)
        : pixels_(pixels), width_(width), height_(height) {}
    void look(zeb_u32 first, zeb_u32 rows);
    // Once every row was looked at: the first undrawn pixel of the picture, whatever order
    // the rows came in.
    std::optional<UndrawnPixel> first() const;

private:
    const zeb_u32 *pixels_;
    zeb_u32 width_, height_;
    std::atomic<zeb_u32> lowest_row_{UINT32_MAX};  // of an undrawn pixel
};

// What is said of an undrawn pixel when nothing tells why the plug-in left it.
std::string undrawn_text(const UndrawnPixel &pixel);

}  // namespace vornix::common

#endif
