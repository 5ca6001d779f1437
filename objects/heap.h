// The library's own heap requests: object blocks (ZEB_Object::operator new) and
// string characters. Everything comes from and goes back to the process heap,
// which the library shares with the host. Internal: not installed.
#ifndef VORNIX_OBJECTS_HEAP_H
#define VORNIX_OBJECTS_HEAP_H

#include <cstddef>

namespace vornix::objects {

// What a block is for.
enum class Block { object, characters };

// A block of `bytes` bytes, all zero when asked; null when the heap has no room.
// Never throws. (What the block is for is a template argument, so that it costs the
// plug-in's callers nothing: only the test build looks at it.)
template <Block block>
void *take(std::size_t bytes, bool zeroed);
// Gives a block from take() back to the heap; null is ignored.
template <Block block>
void give_back(void *address);

}  // namespace vornix::objects

#endif
