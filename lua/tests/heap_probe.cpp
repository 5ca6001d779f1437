// For the storm test: require "heap_probe".in_use() is the heap's bytes in use (glibc's count
// over every arena), which a leak of C++ objects skipped by a Lua error shows and the
// process's resident size may not (a leak can fill heap pages already resident).
#include <malloc.h>

#include <lua.hpp>

namespace {

int in_use(lua_State *L) {
    lua_pushinteger(L, static_cast<lua_Integer>(mallinfo2().uordblks));
    return 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int luaopen_heap_probe(lua_State *L) {
    lua_newtable(L);
    lua_pushcfunction(L, in_use);
    lua_setfield(L, -2, "in_use");
    return 1;
}
