# Writes the manual page of a program from its own --help and --version (run with
# cmake -P at build time, so that the page always matches the program).
#   TOOL    the built program
#   AWK     an awk interpreter
#   SCRIPT  tools/manpage.awk, which turns the --help text into roff
#   OUT     the page to write
foreach(var TOOL AWK SCRIPT OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "manpage.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${TOOL} --help OUTPUT_FILE ${OUT}.help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TOOL} --help failed (${status})")
endif()
execute_process(COMMAND ${TOOL} --version OUTPUT_VARIABLE version RESULT_VARIABLE status
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TOOL} --version failed (${status})")
endif()
execute_process(COMMAND ${AWK} -v "version=${version}" -f ${SCRIPT} ${OUT}.help
  OUTPUT_FILE ${OUT}.new RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${AWK} -f ${SCRIPT} failed (${status})")
endif()
file(RENAME ${OUT}.new ${OUT})
file(REMOVE ${OUT}.help)
