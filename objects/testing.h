// Internal to the object code: not installed, not exported.
// The object code's one control point for tests: its heap requests, the only place where
// it can fail on its own. It exists only in the test build of the object code (compiled
// with VORNIX_TESTING, the library vornix_objects_testing that the tests and fuzz targets
// link); the plug-in and the installed vornix_objects are built without it, and there
// every request goes straight to the heap.
//
// Threads: the hooks are plain pointers, set by a test while no object code runs.
#ifndef VORNIX_OBJECTS_TESTING_H
#define VORNIX_OBJECTS_TESTING_H

#if !defined(VORNIX_TESTING)
#error "objects/testing.h is for the test build of the object code (VORNIX_TESTING)"
#endif

#include <cstddef>

#include "heap.h"

namespace vornix::objects::testing {

struct Hooks {
    // Asked before every heap request, object blocks and string characters alike: true
    // refuses it as if the heap had no room.
    bool (*refuse)(Block block, std::size_t bytes) = nullptr;
    // Told of every block given back to the heap, just before it goes, so that tests see
    // a string's buffer replaced without comparing addresses.
    void (*released)(Block block, const void *address) = nullptr;
};

// The hooks in force, all null until a test sets them; a test that sets them puts
// Hooks{} back when it ends.
Hooks &hooks();

}  // namespace vornix::objects::testing

#endif
