// The library's own heap requests: object blocks (ZEB_Object::operator new) and
// string characters. Everything comes from and goes back to the process heap,
// which the library shares with the host. Internal (it carries the test seam): not
// installed.
#ifndef VORNIX_OBJECTS_HEAP_H
#define VORNIX_OBJECTS_HEAP_H

#include <cstddef>

namespace vornix::objects {

// A block of `bytes` bytes, all zero when asked; null when the heap has no room
// (or the test seam refuses). Never throws.
void *take(std::size_t bytes, bool zeroed);
// Gives a block from take() back to the heap; null is ignored.
void give_back(void *block);

// Test seam for an exhausted heap: while set, every request for which it answers
// true is refused as if the heap had no room. Null (the default) lets every request
// through. Not exported; tests and fuzz targets set the copy compiled into them.
extern bool (*refuse)(std::size_t bytes);

}  // namespace vornix::objects

#endif
