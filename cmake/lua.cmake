# Decides whether the Lua module under lua/ is built: with Lua 5.4's headers (liblua5.4-dev, found
# by pkg-config lua5.4 or FindLua). The module links no Lua library: the interpreter that loads it
# carries Lua and gives it the API's names. The interpreter is not sanitized, so a sanitized module
# needs the sanitizer's runtime preloaded: AddressSanitizer builds make the module for its tests
# alone (VORNIX_LUA_SANITIZED, not installed), other sanitizer builds leave it out (ThreadSanitizer
# cannot see the interpreter's own memory accesses, and would report races it cannot judge).
#
# Sets VORNIX_LUA_INSTALL_DIR, the module's folder relative to the install prefix: lib/lua/5.4,
# where Debian's lua5.4 looks for C modules under /usr/local (and /usr).
set(VORNIX_LUA_MODULE OFF)
option(VORNIX_BUILD_LUA "Build the Lua module under lua/ when Lua 5.4's headers are found" ON)
if(NOT VORNIX_BUILD_LUA)
  return()
endif()
set(VORNIX_LUA_SANITIZED OFF)
if(VORNIX_SANITIZE)
  string(REPLACE "," ";" sanitizers "${VORNIX_SANITIZE}")
  if(NOT "address" IN_LIST sanitizers)
    message(STATUS "Lua module: left out of builds with ${VORNIX_SANITIZE} sanitizers")
    return()
  endif()
  set(VORNIX_LUA_SANITIZED ON)
endif()
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(VORNIX_LUA54 QUIET lua5.4)
endif()
if(VORNIX_LUA54_FOUND)
  set(VORNIX_LUA_INCLUDE_DIRS ${VORNIX_LUA54_INCLUDE_DIRS})
else()
  find_package(Lua 5.4 EXACT QUIET)
  if(NOT LUA_FOUND)
    message(STATUS "Lua module: skipped (needs Lua 5.4's headers; install liblua5.4-dev)")
    return()
  endif()
  set(VORNIX_LUA_INCLUDE_DIRS ${LUA_INCLUDE_DIR})
endif()
set(VORNIX_LUA_INSTALL_DIR "lib/lua/5.4" CACHE STRING "Where cmake --install puts the Lua module, relative to the prefix")
find_program(VORNIX_LUA_INTERPRETER NAMES lua5.4)
find_program(VORNIX_BUSTED NAMES busted)
set(VORNIX_LUA_MODULE ON)
if(VORNIX_LUA_SANITIZED)
  message(STATUS "Lua module: for its tests under AddressSanitizer alone, not installed")
else()
  message(STATUS "Lua module: installed to <prefix>/${VORNIX_LUA_INSTALL_DIR}")
endif()
