# SPDX-License-Identifier: MIT
# check_needed.cmake - libromtools.so.1 needs liblzo2, zlib and the C and
# C++ runtime, and no other shared library.
#
#   cmake -DLIBRARY=<libromtools.so.1.x.y> -DREADELF=<readelf>
#         [-DSANITIZE=ON] -P check_needed.cmake
#
# Every NEEDED entry of the dynamic section becomes a package that a
# program linking the library must have installed, and a -l that a static
# link of it must name (romtools.pc's Libs.private, the CMake package's
# romtools::static_link_dependencies, libromtools-dev's Depends). The
# public API uses liblzo2 (the NPC container's blocks) and zlib (the
# patches' CRC32) and nothing else beyond the runtime; what only the
# programs need, such as nettle for the ROM hashes, is programs/support's. A sanitizer build's library
# also needs the sanitizers' runtimes, which SANITIZE allows.

cmake_minimum_required(VERSION 3.25)

foreach(var LIBRARY READELF)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

# liblzo2, libz, libstdc++, libm, libgcc_s, libc: each by its soname's stem, so
# that the check holds for every ABI version a Debian architecture ships.
set(allowed "^lib(lzo2|z|stdc\\+\\+|m|gcc_s|c)\\.so(\\.[0-9]+)+$")
if(SANITIZE)
  set(allowed "^lib(lzo2|z|stdc\\+\\+|m|gcc_s|c|asan|ubsan)\\.so(\\.[0-9]+)+$")
endif()

execute_process(COMMAND ${READELF} -d ${LIBRARY}
                RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "readelf -d failed (${result}): ${err}")
endif()
# Lines such as " 0x0000000000000001 (NEEDED)  Shared library: [libc.so.6]".
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" entries "${listing}")
set(needed "")
foreach(entry IN LISTS entries)
  if(entry MATCHES "\\[([^]]+)\\]$")
    list(APPEND needed ${CMAKE_MATCH_1})
  endif()
endforeach()

set(failures "")
foreach(name IN LISTS needed)
  if(NOT name MATCHES "${allowed}")
    string(APPEND failures "  needs ${name}\n")
  endif()
endforeach()
# A library that needs not even libc was not read right (or not linked as
# this build links it): the check must not pass by finding nothing.
if(NOT needed MATCHES "(^|;)libc\\.so(\\.[0-9]+)+(;|$)")
  string(APPEND failures "  no NEEDED libc found in:\n${listing}\n")
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${LIBRARY} needs more than liblzo2, zlib and the C and C++ runtime:\n${failures}")
endif()
message(STATUS "${LIBRARY} needs ${needed}")
