# vornix_add_plugin(<target> SOURCES <file>... [EXPORTS <name>...] [OBJECT_CODE <library>])
#
# A plug-in of the object interface: a MODULE library from SOURCES (the plug-in's
# own code, which defines ZEB_Init, ZEB_Exit and its __APIC__<name> call wrappers)
# that carries the whole object interface, every exported member, default and
# wrapper, whether or not its own code refers to it.
#
# It is built as the interface needs: hidden visibility, so that only what the
# version script names leaves the plug-in; -z defs, so that it needs nothing of its
# host but what it is handed; -fno-lifetime-dse, so that a destroyed object keeps
# the tag and handle its destructor wrote. The version script exports the names
# of the interface, the plug-in's ZEB_Init, ZEB_Exit and __APIC__* wrappers, and
# the plain names given as EXPORTS (a plug-in's renderers, say), and nothing else.
#
# OBJECT_CODE names the static library of the object interface to carry whole
# (default vornix::objects).
#
# The same flags and link line, for builds without CMake: pkg-config vornix-plugin.

set(VORNIX_PLUGIN_MAP_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/plugin.map.in)

function(vornix_add_plugin target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OBJECT_CODE" "SOURCES;EXPORTS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vornix_add_plugin(${target}): unexpected arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "vornix_add_plugin(${target}) needs SOURCES")
  endif()
  if(NOT arg_OBJECT_CODE)
    set(arg_OBJECT_CODE vornix::objects)
  endif()

  set(VORNIX_PLUGIN_EXTRA_EXPORTS "")
  foreach(name IN LISTS arg_EXPORTS)
    string(APPEND VORNIX_PLUGIN_EXTRA_EXPORTS "    ${name};\n")
  endforeach()
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  configure_file(${VORNIX_PLUGIN_MAP_TEMPLATE} ${map} @ONLY)

  add_library(${target} MODULE ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${arg_OBJECT_CODE}>")
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON
    LINK_DEPENDS ${map}
    VORNIX_VERSION_SCRIPT ${map})
  target_compile_features(${target} PRIVATE cxx_std_20)
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-lifetime-dse>)
  # A host opens a plug-in by its path; the file's own name is its soname.
  target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,-z,defs
    -Wl,-soname,$<TARGET_FILE_NAME:${target}>)
endfunction()
