// A count of the blocks the process heap hands out and takes back while the count
// is running, so that a group can see what a plug-in's call left behind. Only the
// group's child runs it: it has one thread, and the plug-in shares its heap.
#ifndef VORNIX_TOOLS_VALIDATE_HEAP_ACCOUNT_H
#define VORNIX_TOOLS_VALIDATE_HEAP_ACCOUNT_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace vornix::tools::validate::heap_account {

// The blocks kept by address: at most kKept of each list, the rest only counted.
inline constexpr std::size_t kKept = 64;

// What happened to the heap between start() and stop().
struct Totals {
    std::int64_t taken = 0;     // blocks taken
    std::int64_t released = 0;  // blocks given back
    // Blocks taken and not given back, and blocks given back that were taken before
    // start(), by address.
    std::array<const void *, kKept> held{}, released_older{};
    std::size_t held_count = 0, released_older_count = 0;
    bool overflowed = false;  // a list ran full, so the address lists are incomplete

    bool holds(const void *block) const;
    bool released_before_taken(const void *block) const;
};

// Starts counting from zero; false when this build cannot count (the count then
// stays at zero, and the caller reports the check as not run).
bool start();
// Stops counting and gives what was counted.
Totals stop();

// note is called whenever an allocation function of the C library gives no block for
// a size that is not 0, counting or not. It must not allocate. Where a sanitizer owns
// the allocation functions, its allocator reports its own failures instead.
void on_exhausted(void (*note)());

}  // namespace vornix::tools::validate::heap_account

#endif
