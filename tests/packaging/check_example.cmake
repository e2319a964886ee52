# SPDX-License-Identifier: MIT
# check_example.cmake - the installed library serves other programs through
# both package files: examples/roundtrip.c built against an install in
# a scratch prefix, through pkg-config and through the CMake package, each
# against the shared and the static library, gives kelp's and dulse's
# streams.
#
#   cmake -DBUILD_DIR=<build tree> -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch>
#         -DLIBDIR=<CMAKE_INSTALL_LIBDIR> -DVERSION=<project version>
#         -DCC=<C compiler> -DPKG_CONFIG=<pkg-config> -DOBJDUMP=<objdump>
#         -DKELP=<built kelp> -DDULSE=<built dulse>
#         [-DSANITIZE_FLAGS=<flags the library was built with>] -P check_example.cmake
#
# Everything is made in WORK_DIR: the install (cmake --install --prefix),
# the four builds of the example, its inputs and outputs. pkg-config finds
# the installed romtools.pc through PKG_CONFIG_PATH alone, with its default
# path (PKG_CONFIG_LIBDIR) set to that one directory as well, so that no
# other package's .pc file is there to be found: a client needs romtools.pc
# and nothing else. Its compiler flags must be the install's include
# directory alone (romtools.h includes only <stddef.h> and <stdint.h>, so no
# -I of liblzo2's may reach a client), and a shared link's flags must name
# no library but romtools. CMake finds the package through
# CMAKE_PREFIX_PATH alone, and no compile command of the example may name
# lzo's include directory either. Each build runs on two files (the
# format description, and the kelp program as machine code), once as kelp
# (no option), whose stream must be kelp's output byte for byte, and once
# with --vram --best --pad, which must be `dulse compress --vram --best
# --pad`'s, and once with --format=rle --best, which must be `dulse compress
# --format=rle --best`'s; the example itself checks that each stream decodes
# to its input.
cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR SOURCE_DIR WORK_DIR LIBDIR VERSION CC PKG_CONFIG OBJDUMP KELP DULSE)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()
if(NOT EXISTS "${PKG_CONFIG}")
  message(FATAL_ERROR "pkg-config not found: install Debian's pkgconf")
endif()
separate_arguments(sanitize_flags UNIX_COMMAND "${SANITIZE_FLAGS}")

set(prefix ${WORK_DIR}/prefix)
set(libdir ${prefix}/${LIBDIR})
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run_checked what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${ARGN}\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

run_checked("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# --- pkg-config ---
set(pkg_env ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${libdir}/pkgconfig PKG_CONFIG_LIBDIR=${libdir}/pkgconfig)
run_checked("pkg-config --modversion" ${pkg_env} ${PKG_CONFIG} --modversion romtools)
if(NOT run_output STREQUAL "${VERSION}\n")
  message(FATAL_ERROR "pkg-config --modversion romtools: ${run_output}, not ${VERSION}")
endif()
run_checked("pkg-config --cflags --libs" ${pkg_env} ${PKG_CONFIG} --cflags --libs romtools)
separate_arguments(shared_flags UNIX_COMMAND "${run_output}")
run_checked("pkg-config --cflags" ${pkg_env} ${PKG_CONFIG} --cflags romtools)
separate_arguments(cflags UNIX_COMMAND "${run_output}")
run_checked("pkg-config --static --cflags" ${pkg_env} ${PKG_CONFIG} --static --cflags romtools)
separate_arguments(static_cflags UNIX_COMMAND "${run_output}")
run_checked("pkg-config --libs" ${pkg_env} ${PKG_CONFIG} --libs romtools)
separate_arguments(shared_libs UNIX_COMMAND "${run_output}")
# The relocatable romtools.pc names the include directory by a path through
# its own directory (lib/pkgconfig/../../include): compared as real paths.
file(REAL_PATH ${prefix}/include install_include)
foreach(kind cflags static_cflags)
  if(NOT ${kind})
    message(FATAL_ERROR "pkg-config --cflags romtools (${kind}) gives no flags, not -I${install_include}")
  endif()
  foreach(flag IN LISTS ${kind})
    set(include_dir "")
    if(flag MATCHES "^-I(.+)$")
      file(REAL_PATH "${CMAKE_MATCH_1}" include_dir)
    endif()
    if(NOT include_dir STREQUAL install_include)
      message(FATAL_ERROR "pkg-config --cflags romtools (${kind}): ${flag} in ${${kind}}, "
                          "where only -I${install_include} belongs")
    endif()
  endforeach()
endforeach()
foreach(flag IN LISTS shared_libs)
  if(NOT flag MATCHES "^-L" AND NOT flag STREQUAL "-lromtools")
    message(FATAL_ERROR "pkg-config --libs romtools: ${flag} in ${shared_libs}, where a shared link "
                        "needs -lromtools alone")
  endif()
endforeach()
run_checked("pkg-config --static --libs" ${pkg_env} ${PKG_CONFIG} --static --libs romtools)
separate_arguments(static_libs UNIX_COMMAND "${run_output}")
# The static flags with the archive in the place of -lromtools, which the
# linker would resolve to the shared library beside it.
list(TRANSFORM static_libs REPLACE "^-lromtools$" "-l:libromtools.a")
if(NOT "-l:libromtools.a" IN_LIST static_libs)
  message(FATAL_ERROR "pkg-config --static --libs romtools does not name -lromtools: ${static_libs}")
endif()

set(example ${SOURCE_DIR}/examples/roundtrip.c)
set(c_flags -std=c99 -Wall -Wextra -Wpedantic -Werror ${sanitize_flags})
run_checked("cc through pkg-config (shared)"
            ${CC} ${c_flags} ${example} ${shared_flags} -Wl,-rpath,${libdir} -o ${WORK_DIR}/pkg-config-shared)
run_checked("cc through pkg-config (static)"
            ${CC} ${c_flags} ${example} ${cflags} ${static_libs} -o ${WORK_DIR}/pkg-config-static)

# --- CMake package ---
foreach(kind shared static)
  if(kind STREQUAL "static")
    set(static ON)
  else()
    set(static OFF)
  endif()
  run_checked("cmake configure (${kind})"
              ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK_DIR}/cmake-${kind}-build
              -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${CC} -DCMAKE_BUILD_TYPE=Release
              "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror ${SANITIZE_FLAGS}"
              "-DCMAKE_EXE_LINKER_FLAGS=${SANITIZE_FLAGS}"
              -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON
              -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
              -DROMTOOLS_EXAMPLE_STATIC=${static})
  run_checked("cmake build (${kind})" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-${kind}-build)
  file(READ ${WORK_DIR}/cmake-${kind}-build/compile_commands.json compile_commands)
  if(NOT compile_commands MATCHES "roundtrip\\.c")
    message(FATAL_ERROR "cmake build (${kind}): no compile command for the example:\n${compile_commands}")
  endif()
  if(compile_commands MATCHES "(-I|-isystem )[^ \"]*lzo")
    message(FATAL_ERROR "cmake build (${kind}) compiles the example with lzo's flags:\n${compile_commands}")
  endif()
  file(COPY_FILE ${WORK_DIR}/cmake-${kind}-build/roundtrip ${WORK_DIR}/cmake-${kind})
endforeach()

# Each shared build needs the scratch prefix's libromtools.so.1; no static
# build does.
foreach(build pkg-config-shared pkg-config-static cmake-shared cmake-static)
  run_checked("objdump -p ${build}" ${OBJDUMP} -p ${WORK_DIR}/${build})
  if(build MATCHES "shared$" AND NOT run_output MATCHES "NEEDED +libromtools\\.so\\.1\n")
    message(FATAL_ERROR "${build} does not need libromtools.so.1:\n${run_output}")
  elseif(build MATCHES "static$" AND run_output MATCHES "libromtools")
    message(FATAL_ERROR "${build} is not linked statically:\n${run_output}")
  endif()
endforeach()

# --- Runs ---
set(inputs ${SOURCE_DIR}/docs/lz77-format.md ${KELP})
set(failures "")
set(index 0)
foreach(input IN LISTS inputs)
  math(EXPR index "${index} + 1")
  file(COPY_FILE ${input} ${WORK_DIR}/input-${index})
  set(in ${WORK_DIR}/input-${index})
  file(SIZE ${in} in_size)
  run_checked("kelp" ${KELP} ${in} ${WORK_DIR}/input-${index}.kelp)
  run_checked("dulse compress" ${DULSE} compress --vram --best --pad ${in} ${WORK_DIR}/input-${index}.dulse)
  run_checked("dulse compress --format=rle" ${DULSE} compress --format=rle --best ${in} ${WORK_DIR}/input-${index}.rle)
  foreach(build pkg-config-shared pkg-config-static cmake-shared cmake-static)
    foreach(mode kelp dulse rle)
      set(options "")
      if(mode STREQUAL "dulse")
        set(options --vram --best --pad)
      elseif(mode STREQUAL "rle")
        set(options --format=rle --best)
      endif()
      set(out ${WORK_DIR}/input-${index}.${build}.${mode})
      execute_process(COMMAND ${WORK_DIR}/${build} ${options} ${in} ${out} WORKING_DIRECTORY ${WORK_DIR}
                      RESULT_VARIABLE result OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
      file(SIZE ${WORK_DIR}/input-${index}.${mode} stream_size)
      set(want "${in}: ${in_size} bytes -> ${stream_size} bytes\n")
      if(NOT result STREQUAL "0" OR NOT stdout STREQUAL want OR NOT stderr STREQUAL "")
        string(APPEND failures "${build} ${options} ${in}: exit ${result}\n stdout: ${stdout} wanted: ${want} stderr: ${stderr}\n")
        continue()
      endif()
      file(SHA256 ${out} got)
      file(SHA256 ${WORK_DIR}/input-${index}.${mode} expected)
      if(NOT got STREQUAL expected)
        string(APPEND failures "${build} ${options} ${in}: not ${mode}'s stream\n")
      endif()
    endforeach()
  endforeach()
endforeach()

# The example's own failures: a usage error and a missing input.
execute_process(COMMAND ${WORK_DIR}/cmake-shared --fast a b WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
if(NOT result STREQUAL "2" OR NOT stdout STREQUAL "" OR NOT stderr MATCHES "^usage: roundtrip ")
  string(APPEND failures "usage error: exit ${result}, stdout ${stdout}, stderr ${stderr}\n")
endif()
execute_process(COMMAND ${WORK_DIR}/cmake-shared ${WORK_DIR}/missing ${WORK_DIR}/out WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
if(NOT result STREQUAL "3" OR NOT stderr STREQUAL "roundtrip: ${WORK_DIR}/missing: No such file or directory\n"
   OR EXISTS ${WORK_DIR}/out)
  string(APPEND failures "missing input: exit ${result}, stdout ${stdout}, stderr ${stderr}\n")
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "the example, built four ways against ${prefix}, gives kelp's and dulse's streams")
