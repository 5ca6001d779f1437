# The plug-in's build recipe, used for libvornix.so and for every broken plug-in of
# tests/broken (the same sources, copied into the build tree with one fault patched
# in), so that both are built alike.
#
# vornix_plugin_parts(<prefix> <root> <include>): the OBJECT libraries
#   <prefix>_object_code (objects/, wrappers/) and
#   <prefix>_render (render/) from the sources under <root>; <include> is an
#   INTERFACE library that gives the include root.
#
# The plug-in itself is built by vornix_add_plugin (vornixPlugin.cmake), the
# recipe the package installs for every plug-in of the interface.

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
