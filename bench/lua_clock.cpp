// For bench/lua_bench.lua: require "lua_clock".now() is the monotonic clock in seconds, which
// Lua itself lacks (os.clock is processor time, summed over threads).
#include <time.h>

#include <lua.hpp>

namespace {

int now(lua_State *L) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    lua_pushnumber(L, static_cast<lua_Number>(t.tv_sec) + static_cast<lua_Number>(t.tv_nsec) * 1e-9);
    return 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int luaopen_lua_clock(lua_State *L) {
    lua_newtable(L);
    lua_pushcfunction(L, now);
    lua_setfield(L, -2, "now");
    return 1;
}
