// The library's heap requests, with the test seam in front of the process heap.
#include "heap.h"

#include <cstdlib>

namespace vornix::objects {

bool (*refuse)(std::size_t bytes) = nullptr;

void *take(std::size_t bytes, bool zeroed) {
    if (refuse != nullptr && refuse(bytes)) return nullptr;
    return zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
}

void give_back(void *block) { std::free(block); }

}  // namespace vornix::objects
