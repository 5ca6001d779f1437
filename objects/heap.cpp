// The library's heap requests, in front of the process heap (and, in the test build,
// behind the hooks of testing.h).
#include "heap.h"

#include <cstdlib>

#if defined(VORNIX_TESTING)
#include "testing.h"
#endif

namespace vornix::objects {

#if defined(VORNIX_TESTING)
testing::Hooks &testing::hooks() {
    static Hooks in_force;
    return in_force;
}
#endif

template <Block block>
void *take(std::size_t bytes, bool zeroed) {
#if defined(VORNIX_TESTING)
    if (testing::hooks().refuse != nullptr && testing::hooks().refuse(block, bytes)) return nullptr;
#endif
    return zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
}

template <Block block>
void give_back(void *address) {
#if defined(VORNIX_TESTING)
    if (address != nullptr && testing::hooks().released != nullptr) testing::hooks().released(block, address);
#endif
    std::free(address);
}

template void *take<Block::object>(std::size_t, bool);
template void *take<Block::characters>(std::size_t, bool);
template void give_back<Block::object>(void *);
template void give_back<Block::characters>(void *);

}  // namespace vornix::objects
