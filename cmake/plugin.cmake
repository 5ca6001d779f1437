# The plug-in's build recipe, used for libvornix.so and for every broken plug-in of
# tests/broken (the same sources, copied into the build tree with one fault patched
# in), so that both are built alike.
#
# vornix_plugin_parts(<prefix> <root> <include>): the OBJECT libraries
#   <prefix>_object_code (objects/, wrappers/) and
#   <prefix>_render (render/) from the sources under <root>; <include> is an
#   INTERFACE library that gives the include root.
# vornix_plugin(<target> <type> <root> <include> <object_code> <render>): the plug-in,
#   SHARED or MODULE, from <root>/plugin/entry.cpp and the two OBJECT libraries,
#   exporting what plugin/vornix.map lists and nothing it does not define.

function(vornix_plugin_parts prefix root include)
  file(GLOB object_sources CONFIGURE_DEPENDS
    ${root}/objects/*.cpp ${root}/wrappers/*.cpp)
  file(GLOB render_sources CONFIGURE_DEPENDS ${root}/render/*.cpp)
  add_library(${prefix}_object_code OBJECT ${object_sources})
  target_link_libraries(${prefix}_object_code PUBLIC ${include})
  target_compile_options(${prefix}_object_code PRIVATE
    $<$<CXX_COMPILER_ID:GNU>:-fno-lifetime-dse>  # destroyed records keep their tag and cleared handle
    -fno-strict-aliasing)      # host records are read through several views
  add_library(${prefix}_render OBJECT ${render_sources})
  target_link_libraries(${prefix}_render PUBLIC ${include})
  target_compile_options(${prefix}_render PRIVATE -ffp-contract=off)  # bit-exact rounding
endfunction()

function(vornix_plugin target type root include object_code render)
  add_library(${target} ${type} ${root}/plugin/entry.cpp
    $<TARGET_OBJECTS:${object_code}> $<TARGET_OBJECTS:${render}>)
  target_link_libraries(${target} PRIVATE ${include})
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${root}/plugin/vornix.map)
  target_link_options(${target} PRIVATE -Wl,--version-script=${root}/plugin/vornix.map -Wl,-z,defs)
endfunction()
