# Sanitized builds of the script modules (Python's and Lua's): their interpreters are not
# sanitized, so a module built with AddressSanitizer loads only with the sanitizer's runtime
# preloaded, and is made for its tests alone; other sanitizers (ThreadSanitizer cannot see the
# interpreter's own memory accesses) leave the modules out.
#
# Sets VORNIX_SCRIPT_SANITIZED (AddressSanitizer: built for the tests, not installed),
# VORNIX_SCRIPT_LEFT_OUT (another sanitizer: not built) and, when sanitized,
# VORNIX_SCRIPT_PRELOAD: what the interpreter preloads, the sanitizer's runtime and the C++
# runtime with it, whose exceptions the sanitizer intercepts.
set(VORNIX_SCRIPT_SANITIZED OFF)
set(VORNIX_SCRIPT_LEFT_OUT OFF)
if(VORNIX_SANITIZE)
  string(REPLACE "," ";" vornix_sanitizers "${VORNIX_SANITIZE}")
  if("address" IN_LIST vornix_sanitizers)
    set(VORNIX_SCRIPT_SANITIZED ON)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
      OUTPUT_VARIABLE vornix_asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so
      OUTPUT_VARIABLE vornix_cxx_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(VORNIX_SCRIPT_PRELOAD "${vornix_asan_runtime} ${vornix_cxx_runtime}")
  else()
    set(VORNIX_SCRIPT_LEFT_OUT ON)
  endif()
endif()
