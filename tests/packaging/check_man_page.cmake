# SPDX-License-Identifier: MIT
# check_man_page.cmake - a manual page renders without a warning and shows
# what its expectation file lists.
#
#   cmake -DGROFF=<groff> -DPAGE=<page.1 as installed> -DSOURCE_PAGE=<man/page.1>
#         -DVERSION=<project version> -DEXPECTED=<file> -P check_man_page.cmake
#
# First pass: `groff -man -ww -z` (all warnings on, output discarded) must
# print nothing at all and succeed, on the page as installed and on its
# source, which users read in the source tree. The installed page's .TH
# line carries the version, "romtools VERSION", and neither page has a
# line like `.B "text" ,`, which sets the punctuation apart from the text
# it follows (.BR and .IR join them). Second pass: the page rendered as
# plain ASCII on a very long line, so that no paragraph is broken or
# hyphenated and every text can be found as it stands, blanks included.

foreach(var GROFF PAGE SOURCE_PAGE VERSION EXPECTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

if(NOT EXISTS "${GROFF}")
  message(FATAL_ERROR "groff not found: install Debian's groff-base")
endif()

foreach(page IN ITEMS ${PAGE} ${SOURCE_PAGE})
  execute_process(COMMAND ${GROFF} -man -ww -z ${page}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "")
    message(FATAL_ERROR "groff -man -ww -z ${page}: exit ${result}\n${out}${err}")
  endif()
  file(STRINGS ${page} apart REGEX "^\\.(B|I) (\"[^\"]*\"|[^ ]+) [,.;:)]")
  if(apart)
    string(REPLACE ";" "\n  " apart "${apart}")
    message(FATAL_ERROR "${page}: punctuation set apart from the text before it (use .BR or .IR):\n  ${apart}")
  endif()
endforeach()

file(STRINGS ${PAGE} th_lines REGEX "^\\.TH ")
string(REPLACE "." "\\." version_re "${VERSION}")
if(NOT th_lines MATCHES "^\\.TH [A-Z]+ 1 [0-9-]+ \"romtools ${version_re}\" ")
  message(FATAL_ERROR "${PAGE}: .TH line \"${th_lines}\" does not carry romtools ${VERSION}")
endif()

execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -rLL=1000n ${PAGE}
                RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "groff -man -Tascii ${PAGE}: exit ${result}\n${err}")
endif()
# Backspace sequences would hide texts; -P-cbou is meant to leave none.
string(ASCII 8 backspace_char)
string(FIND "${text}" "${backspace_char}" backspace)
if(NOT backspace EQUAL -1)
  message(FATAL_ERROR "rendered ${PAGE} still holds overstrike sequences")
endif()

# The lines under EXIT STATUS, up to the next heading (a line that starts
# with a capital letter in column 0).
set(exit_section "")
string(FIND "${text}" "\nEXIT STATUS\n" exit_at)
if(NOT exit_at EQUAL -1)
  string(SUBSTRING "${text}" ${exit_at} -1 exit_section)
  string(REGEX REPLACE "^\nEXIT STATUS\n" "\n" exit_section "${exit_section}")
  string(REGEX REPLACE "\n[A-Z].*" "\n" exit_section "${exit_section}")
endif()

string(REGEX REPLACE "[ \n]+" " " flat_text "${text}")

file(STRINGS ${EXPECTED} entries ENCODING UTF-8)
set(failures "")
set(checked 0)
foreach(entry IN LISTS entries)
  if(entry MATCHES "^#" OR entry STREQUAL "")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  if(entry MATCHES "^section (.+)$")
    set(heading "${CMAKE_MATCH_1}")
    string(FIND "${text}" "\n${heading}\n" at)
    if(at EQUAL -1)
      string(APPEND failures "  no heading \"${heading}\"\n")
    endif()
  elseif(entry MATCHES "^exit ([0-9]+)$")
    # An entry is the code at the start of a tagged paragraph.
    set(code ${CMAKE_MATCH_1})
    if(NOT exit_section MATCHES "\n[ ]+${code}[ ]+[^ \n]")
      string(APPEND failures "  EXIT STATUS has no entry for ${code}\n")
    endif()
  elseif(entry MATCHES "^text (.+)$")
    # Searched with every run of blanks and line ends as one blank: a
    # paragraph longer than the line is wrapped and its lines adjusted.
    string(REGEX REPLACE "[ ]+" " " wanted "${CMAKE_MATCH_1}")
    string(FIND "${flat_text}" "${wanted}" at)
    if(at EQUAL -1)
      string(APPEND failures "  text not found: \"${wanted}\"\n")
    endif()
  else()
    message(FATAL_ERROR "${EXPECTED}: cannot read entry \"${entry}\"")
  endif()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "${EXPECTED} lists nothing to check")
endif()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${PAGE}:\n${failures}")
endif()
message(STATUS "${PAGE}: no warnings, ${checked} entries found")
