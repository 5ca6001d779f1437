// The heap count. In a build with the address or thread sanitizer, the sanitizer owns
// malloc and free, so the count comes from its allocation hooks; otherwise the validator
// defines the allocation functions itself and forwards them to the C library's own
// entry points, which every library of the process, the plug-in included, then
// reaches through its symbol lookups.
#include "heap_account.h"

#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORNIX_HEAP_HOOKS 1  // the sanitizer's allocator reports to hooks
#endif

#if defined(VORNIX_HEAP_HOOKS)
// The sanitizer runtime's hook interface; g++ ships the runtime without its header.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void *, std::size_t),
                                                         void (*on_free)(const volatile void *));
#endif

namespace vornix::tools::validate::heap_account {
namespace {

// Written by the allocation functions; the child has one thread while it counts.
bool counting = false;
Totals totals;
void (*exhausted)() = nullptr;

#if !defined(VORNIX_HEAP_HOOKS)
// A block of bytes that did not come.
void note_missing(const void *block, std::size_t bytes) {
    if (block == nullptr && bytes != 0 && exhausted != nullptr) exhausted();
}
#endif

void note_taken(const void *block) {
    if (block == nullptr || !counting) return;
    ++totals.taken;
    if (totals.held_count < kKept)
        totals.held[totals.held_count++] = block;
    else
        totals.overflowed = true;
}

void note_released(const void *block) {
    if (block == nullptr || !counting) return;
    ++totals.released;
    for (std::size_t i = 0; i < totals.held_count; ++i)
        if (totals.held[i] == block) {
            totals.held[i] = totals.held[--totals.held_count];
            return;
        }
    if (totals.released_older_count < kKept)
        totals.released_older[totals.released_older_count++] = block;
    else
        totals.overflowed = true;
}

#if defined(VORNIX_HEAP_HOOKS)
void on_malloc(const volatile void *block, std::size_t) { note_taken(const_cast<const void *>(block)); }
void on_free(const volatile void *block) { note_released(const_cast<const void *>(block)); }
#endif

}  // namespace

bool Totals::holds(const void *block) const {
    for (std::size_t i = 0; i < held_count; ++i)
        if (held[i] == block) return true;
    return false;
}

bool Totals::released_before_taken(const void *block) const {
    for (std::size_t i = 0; i < released_older_count; ++i)
        if (released_older[i] == block) return true;
    return false;
}

bool start() {
#if defined(VORNIX_HEAP_HOOKS)
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    if (!hooked) return false;
#endif
    totals = Totals{};
    counting = true;
    return true;
}

Totals stop() {
    counting = false;
    return totals;
}

void on_exhausted(void (*note)()) { exhausted = note; }

}  // namespace vornix::tools::validate::heap_account

#if !defined(VORNIX_HEAP_HOOKS)
// The C library's own allocator, under the names it exports for allocators that
// stand in front of it.
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void __libc_free(void *);

using vornix::tools::validate::heap_account::note_missing;
using vornix::tools::validate::heap_account::note_released;
using vornix::tools::validate::heap_account::note_taken;

void *malloc(std::size_t bytes) {
    void *block = __libc_malloc(bytes);
    note_taken(block);
    note_missing(block, bytes);
    return block;
}
void *calloc(std::size_t count, std::size_t bytes) {
    void *block = __libc_calloc(count, bytes);
    note_taken(block);
    note_missing(block, count * bytes);
    return block;
}
// realloc(null, n) takes a block and realloc(p, 0) gives p back; a block that
// moves is given back at its old place and taken at its new one.
void *realloc(void *old, std::size_t bytes) {
    void *block = __libc_realloc(old, bytes);
    if (old == nullptr) {
        note_taken(block);
    } else if (bytes == 0 && block == nullptr) {
        note_released(old);
    } else if (block != nullptr && block != old) {
        note_released(old);
        note_taken(block);
    }
    note_missing(block, bytes);
    return block;
}
void free(void *block) {
    note_released(block);
    __libc_free(block);
}
// The aligned forms come from the same allocator, so that free() above may give
// their blocks back.
void *memalign(std::size_t alignment, std::size_t bytes) {
    void *block = __libc_memalign(alignment, bytes);
    note_taken(block);
    note_missing(block, bytes);
    return block;
}
void *aligned_alloc(std::size_t alignment, std::size_t bytes) { return memalign(alignment, bytes); }
int posix_memalign(void **out, std::size_t alignment, std::size_t bytes) {
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void *block = memalign(alignment, bytes);
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}
}
#endif
