// Test seams of the string buffers. Internal (tests and fuzz targets set the copy
// compiled into them): not installed, not exported. Both are null by default.
#ifndef VORNIX_OBJECTS_STRING_SEAMS_H
#define VORNIX_OBJECTS_STRING_SEAMS_H

#include <cstddef>

// refuse_buffer stands for an exhausted heap: every character buffer request for which it
// answers true is refused as if the heap had no room. released_buffer is told of every
// character buffer a string gives back to the heap, just before it goes, so that tests see a
// buffer replaced without comparing addresses.
namespace vornix::objects {
extern bool (*refuse_buffer)(std::size_t bytes);
extern void (*released_buffer)(const char *chars);
}  // namespace vornix::objects

#endif
