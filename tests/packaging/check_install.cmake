# SPDX-License-Identifier: MIT
# check_install.cmake - `cmake --install` into an empty prefix gives the
# programs, their compressed manual pages, the format descriptions, the
# changelog and the copyright file, and the library for other programs (the
# shared library and its links, the static one, the header, romtools.pc,
# the CMake package and the API's reference), and nothing else.
#
#   cmake -DBUILD_DIR=<build tree> -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch>
#         -DLIBDIR=<CMAKE_INSTALL_LIBDIR> -DVERSION=<project version>
#         -DCONFIG=<build type> -P check_install.cmake
#
# The installed programs are run once each without arguments, as a user
# would after installing, to show they are the real programs and start from
# their new place. Their texts are read from the tests' one copy of them,
# tests/support/program_texts.h.

cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR SOURCE_DIR WORK_DIR LIBDIR VERSION)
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
# file, and each of the format descriptions that the source tree has (the
# pages and api.md point to them).
set(programs kelp sorrel dulse)
set(expected share/doc/romtools/changelog.gz share/doc/romtools/copyright
    share/bash-completion/completions/dulse lib/python3/dist-packages/romtools/__init__.py)
foreach(program IN LISTS programs)
  list(APPEND expected bin/${program} share/man/man1/${program}.1.gz)
endforeach()
foreach(doc lz77-format.md rle-format.md huffman-format.md filter-format.md npc-format.md)
  if(EXISTS ${SOURCE_DIR}/docs/${doc})
    list(APPEND expected share/doc/romtools/${doc})
  endif()
endforeach()
# The library: libromtools.so.MAJOR.MINOR.PATCH with its soname link and
# the link for -lromtools, the archive, the header and both package files.
# CMake names the exported targets' per-configuration file after the build
# type (noconfig without one).
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
if(NOT DEFINED CONFIG OR CONFIG STREQUAL "")
  set(config noconfig)
else()
  string(TOLOWER "${CONFIG}" config)
endif()
set(cmake_dir ${LIBDIR}/cmake/romtools)
list(APPEND expected include/romtools.h share/doc/romtools/api.md share/doc/romtools/python.md
     ${LIBDIR}/libromtools.so.${VERSION} ${LIBDIR}/libromtools.so.${major} ${LIBDIR}/libromtools.so
     ${LIBDIR}/libromtools.a ${LIBDIR}/pkgconfig/romtools.pc
     ${cmake_dir}/romtools-config.cmake ${cmake_dir}/romtools-config-version.cmake
     ${cmake_dir}/romtools-targets.cmake ${cmake_dir}/romtools-targets-${config}.cmake)
list(SORT expected)

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
list(SORT installed)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " got "${installed}")
  string(REPLACE ";" "\n  " want "${expected}")
  message(FATAL_ERROR "installed files:\n  ${got}\nexpected:\n  ${want}")
endif()

# Directories too: an empty one would show a stray install rule.
set(allowed_dirs bin share share/man share/man/man1 share/doc share/doc/romtools include
    share/bash-completion share/bash-completion/completions lib lib/python3 lib/python3/dist-packages
    lib/python3/dist-packages/romtools
    ${LIBDIR}/pkgconfig ${LIBDIR}/cmake ${cmake_dir})
set(dir ${LIBDIR})
while(NOT dir STREQUAL "" AND NOT dir STREQUAL ".")
  list(APPEND allowed_dirs ${dir})
  get_filename_component(dir ${dir} DIRECTORY)
endwhile()
file(GLOB_RECURSE dirs LIST_DIRECTORIES true RELATIVE ${prefix} ${prefix}/*)
foreach(dir IN LISTS dirs)
  if(IS_DIRECTORY ${prefix}/${dir} AND NOT IS_SYMLINK ${prefix}/${dir} AND NOT dir IN_LIST allowed_dirs)
    message(FATAL_ERROR "unexpected directory installed: ${dir}")
  endif()
endforeach()

# The two links lead to the library itself, by relative names, so that the
# installed tree can be moved.
foreach(link_target libromtools.so:libromtools.so.${major} libromtools.so.${major}:libromtools.so.${VERSION})
  string(REPLACE ":" ";" pair "${link_target}")
  list(GET pair 0 link)
  list(GET pair 1 target)
  if(NOT IS_SYMLINK ${prefix}/${LIBDIR}/${link})
    message(FATAL_ERROR "${LIBDIR}/${link} is not a symbolic link")
  endif()
  file(READ_SYMLINK ${prefix}/${LIBDIR}/${link} points_to)
  if(NOT points_to STREQUAL target)
    message(FATAL_ERROR "${LIBDIR}/${link} points to ${points_to}, not ${target}")
  endif()
endforeach()
# Every page the installed api.md links to is installed beside it.
file(READ ${prefix}/share/doc/romtools/api.md api_page)
string(REGEX MATCHALL "\\(([a-z0-9-]+\\.md)\\)" api_links "${api_page}")
if(NOT api_links)
  message(FATAL_ERROR "share/doc/romtools/api.md links to no format page")
endif()
foreach(link IN LISTS api_links)
  string(REGEX REPLACE "^\\((.*)\\)$" "\\1" page "${link}")
  if(NOT EXISTS ${prefix}/share/doc/romtools/${page})
    message(FATAL_ERROR "share/doc/romtools/api.md links to ${page}, which is not installed beside it")
  endif()
endforeach()
# The installed header is the source tree's.
file(SHA256 ${prefix}/include/romtools.h installed_header)
file(SHA256 ${SOURCE_DIR}/include/romtools.h source_header)
if(NOT installed_header STREQUAL source_header)
  message(FATAL_ERROR "include/romtools.h installed is not the source tree's")
endif()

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
