# Run by vornix_manpage: turns the sub-sections that help2man makes of the
# paragraph headings listed in HEADINGS ("|" between them) into sections of
# their own, named in capitals as the standard sections are.
#
#   cmake -DPAGE=<page> -DHEADINGS="Exit status|Progress" -P manpage_sections.cmake
file(READ ${PAGE} text)
string(REPLACE "|" ";" headings "${HEADINGS}")
foreach(heading IN LISTS headings)
  string(TOUPPER "${heading}" section)
  string(FIND "${text}" ".SS \"${heading}:\"\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE}: --help has no paragraph \"${heading}:\"")
  endif()
  string(REPLACE ".SS \"${heading}:\"\n" ".SH \"${section}\"\n" text "${text}")
endforeach()
file(WRITE ${PAGE} "${text}")
