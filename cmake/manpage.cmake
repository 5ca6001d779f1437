# Manual pages made from a program's own --help and --version at build time, by
# help2man, so that a page and the program it documents cannot differ.
#
#   vornix_manpage(TARGET DESCRIPTION)
#
# writes <TARGET>.1 beside the built program and installs it under man1. Without
# help2man (scripts/setup.sh installs it) the page is left out with a warning.
include(GNUInstallDirs)
find_program(VORNIX_HELP2MAN help2man)

function(vornix_manpage target description)
  if(NOT VORNIX_HELP2MAN)
    message(WARNING "help2man not found: the manual page of ${target} is not built")
    return()
  endif()
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${target}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${VORNIX_HELP2MAN} --no-info --name=${description} --output=${page} $<TARGET_FILE:${target}>
    DEPENDS ${target}
    COMMENT "Writing the manual page ${target}.1 from --help"
    VERBATIM)
  add_custom_target(${target}-page ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
