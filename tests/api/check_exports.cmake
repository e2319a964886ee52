# SPDX-License-Identifier: MIT
# check_exports.cmake - libromtools.so.1 exports exactly the functions that
# include/romtools.h declares, and carries its soname.
#
#   cmake -DLIBRARY=<libromtools.so.1.x.y> -DHEADER=<romtools.h> -DNM=<nm>
#         -DOBJDUMP=<objdump> -DSONAME=libromtools.so.1 -P check_exports.cmake
#
# The library is built with hidden symbols, and only what the header marks
# ROMTOOLS_API may be visible: one internal name exported (an encoder
# routine, a C++ runtime piece) would become part of the binary interface
# by accident, and one API function missing would fail only at a caller's
# link. So both lists must be equal.

cmake_minimum_required(VERSION 3.25)

foreach(var LIBRARY HEADER NM OBJDUMP SONAME)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

# The header's functions: the name before the "(" of each declaration that
# starts a line with ROMTOOLS_API.
file(READ ${HEADER} header)
string(REGEX MATCHALL "\nROMTOOLS_API[^;(]*\\(" declarations "${header}")
set(declared "")
foreach(declaration IN LISTS declarations)
  if(declaration MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \n]*\\($")
    list(APPEND declared ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT declared)
list(LENGTH declared declared_count)
if(declared_count LESS 10)
  message(FATAL_ERROR "only ${declared_count} ROMTOOLS_API declarations found in ${HEADER}: ${declared}")
endif()

# The library's dynamic symbols that it defines itself.
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed (${result}): ${err}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(exported "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+) ")
    list(APPEND exported ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT exported)

set(failures "")
foreach(name IN LISTS exported)
  if(NOT name IN_LIST declared)
    string(APPEND failures "  exported but not in the header: ${name}\n")
  endif()
  if(NOT name MATCHES "^romtools_")
    string(APPEND failures "  without the romtools_ prefix: ${name}\n")
  endif()
endforeach()
foreach(name IN LISTS declared)
  if(NOT name IN_LIST exported)
    string(APPEND failures "  declared but not exported: ${name}\n")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY}
                RESULT_VARIABLE result OUTPUT_VARIABLE headers ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump -p failed (${result}): ${err}")
endif()
if(NOT headers MATCHES "\n +SONAME +([^\n ]+)")
  string(APPEND failures "  no SONAME\n")
elseif(NOT CMAKE_MATCH_1 STREQUAL SONAME)
  string(APPEND failures "  SONAME ${CMAKE_MATCH_1}, not ${SONAME}\n")
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${LIBRARY}:\n${failures}")
endif()
message(STATUS "${LIBRARY} (${SONAME}) exports the ${declared_count} functions of the header")
