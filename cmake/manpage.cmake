# Manual pages made from a program's own --help and --version at build time, by
# help2man, so that a page and the program it documents cannot differ.
#
#   vornix_manpage(TARGET DESCRIPTION [SECTIONS HEADING...])
#
# writes <TARGET>.1 beside the built program and installs it under man1. Each
# HEADING is a paragraph heading of --help ("Exit status" for "Exit status:")
# that becomes a section of the page of its own, rather than a part of OPTIONS.
# man/<TARGET>.h2m beside the calling CMakeLists.txt, when it exists, is
# help2man's include file: sections that --help has no place for, such as SEE
# ALSO. Without help2man (scripts/setup.sh installs it) the page is left out
# with a warning.
include(GNUInstallDirs)
find_program(VORNIX_HELP2MAN help2man)
set(VORNIX_MANPAGE_SECTIONS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/manpage_sections.cmake)

function(vornix_manpage target description)
  cmake_parse_arguments(PARSE_ARGV 2 page "" "" "SECTIONS")
  if(NOT VORNIX_HELP2MAN)
    message(WARNING "help2man not found: the manual page of ${target} is not built")
    return()
  endif()
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${target}.1)
  set(include_file ${CMAKE_CURRENT_SOURCE_DIR}/man/${target}.h2m)
  set(include_option)
  set(include_dependency)
  if(EXISTS ${include_file})
    set(include_option --include=${include_file})
    set(include_dependency ${include_file})
  endif()
  string(REPLACE ";" "|" headings "${page_SECTIONS}")
  add_custom_command(OUTPUT ${page}
    COMMAND ${VORNIX_HELP2MAN} --no-info --name=${description} ${include_option} --output=${page}
            $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_COMMAND} -DPAGE=${page} -DHEADINGS=${headings} -P ${VORNIX_MANPAGE_SECTIONS_SCRIPT}
    DEPENDS ${target} ${include_dependency} ${VORNIX_MANPAGE_SECTIONS_SCRIPT}
    COMMENT "Writing the manual page ${target}.1 from --help"
    VERBATIM)
  add_custom_target(${target}-page ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
