# check_install.cmake - `cmake --install` into an empty prefix gives the
# programs, their compressed manual pages, the format descriptions, the
# changelog and the copyright file, and nothing else.
#
#   cmake -DBUILD_DIR=<build tree> -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch>
#         -P check_install.cmake
#
# The installed programs are run once each without arguments, as a user
# would after installing, to show they are the real programs and start from
# their new place. Their texts are read from the tests' one copy of them,
# tests/support/program_texts.h.

foreach(var BUILD_DIR SOURCE_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${out}${err}")
endif()

# What must be there: the programs, the pages, the changelog and copyright
# file, and each of the two format descriptions that the source tree has
# (the pages point to them).
set(programs kelp sorrel dulse)
set(expected share/doc/romtools/changelog.gz share/doc/romtools/copyright)
foreach(program IN LISTS programs)
  list(APPEND expected bin/${program} share/man/man1/${program}.1.gz)
endforeach()
foreach(doc lz77-format.md npc-format.md)
  if(EXISTS ${SOURCE_DIR}/docs/${doc})
    list(APPEND expected share/doc/romtools/${doc})
  endif()
endforeach()
list(SORT expected)

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
list(SORT installed)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " got "${installed}")
  string(REPLACE ";" "\n  " want "${expected}")
  message(FATAL_ERROR "installed files:\n  ${got}\nexpected:\n  ${want}")
endif()

# Directories too: an empty lib/ or include/ would show stray install rules.
file(GLOB_RECURSE dirs LIST_DIRECTORIES true RELATIVE ${prefix} ${prefix}/*)
foreach(dir IN LISTS dirs)
  if(IS_DIRECTORY ${prefix}/${dir} AND NOT dir MATCHES "^(bin|share|share/man|share/man/man1|share/doc|share/doc/romtools)$")
    message(FATAL_ERROR "unexpected directory installed: ${dir}")
  endif()
endforeach()

# Sets `var` to the text of the C++ string constant `name` in
# program_texts.h, `name = "text";`, its \n escapes made line ends.
file(READ ${SOURCE_DIR}/tests/support/program_texts.h program_texts)
function(program_text name var)
  if(NOT program_texts MATCHES " ${name} =[ \n]*\"([^\"]*)\";")
    message(FATAL_ERROR "no string constant ${name} in tests/support/program_texts.h")
  endif()
  string(REPLACE "\\n" "\n" text "${CMAKE_MATCH_1}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# kelp with no arguments: banner, an empty line, the usage line; exit 0.
program_text(KELP_BANNER banner)
program_text(KELP_FORMAT_LINE format_line)
execute_process(COMMAND ${prefix}/bin/kelp WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(want "${banner}\n${format_line}")
if(NOT result STREQUAL "0" OR NOT out STREQUAL want OR NOT err STREQUAL "")
  message(FATAL_ERROR "installed kelp: exit ${result}\nstdout:\n${out}\nwanted:\n${want}\nstderr:\n${err}")
endif()

# sorrel with no arguments: the usage line with its name as started; exit 1.
execute_process(COMMAND ${prefix}/bin/sorrel WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
program_text(SORREL_USAGE usage)
string(REPLACE "{argv0}" "${prefix}/bin/sorrel" want "${usage}")
if(NOT result STREQUAL "1" OR NOT out STREQUAL want OR NOT err STREQUAL "")
  message(FATAL_ERROR "installed sorrel: exit ${result}\nstdout:\n${out}\nwanted:\n${want}\nstderr:\n${err}")
endif()

# dulse --version: its name, the project and the version; exit 0.
execute_process(COMMAND ${prefix}/bin/dulse --version WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result STREQUAL "0" OR NOT out MATCHES "^dulse \\(romtools\\) [0-9]+\\.[0-9]+\\.[0-9]+\n$" OR NOT err STREQUAL "")
  message(FATAL_ERROR "installed dulse: exit ${result}\nstdout:\n${out}\nstderr:\n${err}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "installed as expected: ${expected}")
