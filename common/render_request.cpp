/*
 * Settles how a requested picture is drawn and checks afterwards that it was. A kernel or thread
 * choice is refused by returning a message, and an empty string means accepted. For the check,
 * make_undrawn fills rows with kUndrawn before a draw, and first_undrawn then looks for a pixel
 * that is neither colour, either in one scan or through a DrawnCheck that gathers what several
 * threads find.
 */
#include "render_request.h"

#include <algorithm>

#include "band_pool.h"
#include "contract/script.h"
#include "png_rows.h"
#include "png_writer.h"

namespace vornix::common {
namespace {

std::string quoted(const ArgumentSpelling &spelling, const char *value) {
    return std::string(spelling.quote) + value + spelling.quote;
}

}  // namespace

const char *RenderRequest::function() const { return band() ? ZEB_FUNCTION_RENDER_THREADED : ZEB_FUNCTION_RENDER; }

zeb_u32 RenderRequest::threads_wanted() const {
    // Only the default is capped at kMaxThreads; a count the caller gave passes through as it is.
    return threads != 0 ? threads : std::min(kMaxThreads, processors_available());
}

zeb_u32 RenderRequest::drawing_threads() const { return band() ? std::min(threads_wanted(), strip_count(height)) : 1; }

// An unknown name leaves request as it was. With kOptionSpelling, the name "x" gives: --kernel
// must be whole or band, not "x".
std::string choose_kernel(RenderRequest &request, std::string_view name, const ArgumentSpelling &spelling) {
    if (name == "whole" || name == "band") {
        request.kernel = name == "band" ? Kernel::band : Kernel::whole;
        return "";
    }
    return std::string(spelling.kernel) + " must be " + quoted(spelling, "whole") + " or " + quoted(spelling, "band") +
           ", not \"" + std::string(name) + "\"";
}

std::string threads_refusal(Kernel kernel, bool threads_given, const ArgumentSpelling &spelling) {
    if (!threads_given || kernel == Kernel::band) return "";
    // With kKeywordSpelling this reads kernel="band", with kOptionSpelling --kernel band.
    const std::string band = std::string(spelling.kernel) + spelling.assign + quoted(spelling, "band");
    return std::string(spelling.threads) + " needs " + band + "; add " + band + " to draw in strips of " +
           std::to_string(kStripRows) + " rows on " + spelling.count + " threads (a different picture from whole's)";
}

std::string range_text(std::string_view what, long long low, long long high, std::string_view value) {
    return std::string(what) + " must be from " + std::to_string(low) + " to " + std::to_string(high) + ", not " +
           std::string(value);
}

std::string pixel_count_text(zeb_u32 width, zeb_u32 height) {
    return "size: a picture holds at most 4294967295 pixels, not " + std::to_string(width) + " x " +
           std::to_string(height);
}

std::string out_size_text(zeb_u32 out_width, zeb_u32 out_height, zeb_u32 width, zeb_u32 height) {
    return "out is " + std::to_string(out_width) + "x" + std::to_string(out_height) + ", not the size " +
           std::to_string(width) + "x" + std::to_string(height);
}

std::string pixels_alloc_text(zeb_u32 width, zeb_u32 height) {
    return "render: cannot allocate " + std::to_string(std::size_t{width} * height * 4) +
           " bytes for the pixels of a " + std::to_string(width) + " x " + std::to_string(height) + " picture";
}

std::string threads_start_text(zeb_u32 workers, std::string_view why) {
    return "cannot start " + std::to_string(workers) + " threads: " + std::string(why);
}

void make_undrawn(zeb_u32 *pixels, zeb_u32 width, zeb_u32 first, zeb_u32 rows) {
    std::fill_n(pixels + std::size_t{first} * width, std::size_t{rows} * width, kUndrawn);
}

namespace {

// Pixels looked at together, without a branch between them, so that the compiler can look at them
// in vector registers; only a block that holds an undrawn pixel is looked at again one by one.
constexpr zeb_u32 kLookBlock = 64;

bool block_drawn(const zeb_u32 *pixels) {
    bool undrawn = false;
    for (zeb_u32 i = 0; i < kLookBlock; ++i) undrawn |= (pixels[i] != ZEB_PIXEL_WHITE) & (pixels[i] != ZEB_PIXEL_BLACK);
    return !undrawn;
}

}  // namespace

std::optional<UndrawnPixel> first_undrawn(const zeb_u32 *pixels, zeb_u32 width, zeb_u32 first, zeb_u32 end) {
    for (zeb_u32 y = first; y < end; ++y) {
        const zeb_u32 *row = pixels + std::size_t{y} * width;
        zeb_u32 x = 0;
        while (x + kLookBlock <= width && block_drawn(row + x)) x += kLookBlock;
        // What is left is either the row's end, too short for a block, or a block known to hold an
        // undrawn pixel, which this loop then returns. In a fully drawn row 150 wide, the blocks
        // cover columns 0 to 127 and this loop the last 22.
        for (; x < width; ++x)
            if (row[x] != ZEB_PIXEL_WHITE && row[x] != ZEB_PIXEL_BLACK) return UndrawnPixel{x, y, row[x]};
    }
    return std::nullopt;
}

std::optional<UndrawnPixel> first_undrawn(const zeb_u32 *pixels, zeb_u32 width, zeb_u32 height, TaskRunner &runner) {
    DrawnCheck check(pixels, width, height);
    runner.each(strip_count(height), [&](std::uint32_t index) {
        const Strip strip = strip_of(0, height, index);
        check.look(strip.first, strip.rows);
    });
    return check.first();
}

void DrawnCheck::look(zeb_u32 first, zeb_u32 rows) {
    const auto undrawn = first_undrawn(pixels_, width_, first, first + rows);
    if (!undrawn) return;
    // Lowers lowest_row_ to the minimum of all looks. A failed exchange reloads seen, so the loop
    // ends once another thread has noted a lower row: looks that find rows 25 and 12 leave 12 in
    // either order. Relaxed order is enough for the minimum, as no other data is published through
    // it.
    zeb_u32 seen = lowest_row_.load(std::memory_order_relaxed);
    while (undrawn->row < seen && !lowest_row_.compare_exchange_weak(seen, undrawn->row, std::memory_order_relaxed)) {
    }
}

std::optional<UndrawnPixel> DrawnCheck::first() const {
    // Rows before the lowest one noted hold no undrawn pixel: they were all looked at.
    const zeb_u32 row = lowest_row_.load(std::memory_order_relaxed);
    // The start value UINT32_MAX is at least any height, so it means that no look found an undrawn
    // pixel.
    if (row >= height_) return std::nullopt;
    // Only the row was noted, so it is scanned again for the column and value; the pixels must not
    // have changed since look.
    return first_undrawn(pixels_, width_, row, row + 1);
}

std::string undrawn_text(const UndrawnPixel &pixel) {
    // The PNG writer refuses such a pixel in the same words.
    char text[rows::kBadPixelMessageSize];
    rows::bad_pixel_message(pixel.column, pixel.row, pixel.value, text);
    return text;
}

}  // namespace vornix::common
