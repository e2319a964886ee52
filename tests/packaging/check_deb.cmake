# SPDX-License-Identifier: MIT
# check_deb.cmake - the source package in debian/ builds with
# dpkg-buildpackage into the four binary packages, each with the files,
# fields and dependencies it should have, and lintian reports no error and
# no warning on any of them nor on the source package.
#
#   cmake -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch> -DVERSION=<version>
#         -DHEADER=<include/romtools.h> -DGIT=<git or empty>
#         -DDPKG_BUILDPACKAGE=<...> -DDPKG_SOURCE=<...> -DDPKG_DEB=<...>
#         -DDPKG_ARCHITECTURE=<...> -DLINTIAN=<...> -DPKG_CONFIG=<...> -DCC=<C compiler>
#         [-DIN_PACKAGE_BUILD=ON] -P check_deb.cmake
#
# The source tree is copied into WORK_DIR (its git checkout's files where it
# is one, else every file outside build trees) and built there, the way a
# user builds it: dpkg-source -b for the source package, then
# dpkg-buildpackage -us -uc -b, with nocheck (the suite is this test's
# caller) and without debug-symbol packages. dpkg-buildpackage writes its
# results beside the tree, into WORK_DIR; HOME and TMPDIR point into it as
# well, so nothing is written outside.
#
# Inside dpkg-buildpackage itself (IN_PACKAGE_BUILD, set by debian/rules)
# the test reports itself skipped instead of building the packages again.

cmake_minimum_required(VERSION 3.25)

if(IN_PACKAGE_BUILD)
  message(STATUS "packaging test skipped: this suite runs inside dpkg-buildpackage, "
                 "which is what this test runs; it runs in the project's own builds")
  return()
endif()

foreach(var SOURCE_DIR WORK_DIR VERSION HEADER DPKG_BUILDPACKAGE DPKG_SOURCE DPKG_DEB
            DPKG_ARCHITECTURE LINTIAN PKG_CONFIG CC)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()
# A missing tool fails the test, naming the Debian package that has it.
foreach(tool DPKG_BUILDPACKAGE:dpkg-dev DPKG_SOURCE:dpkg-dev DPKG_ARCHITECTURE:dpkg-dev
             DPKG_DEB:dpkg LINTIAN:lintian PKG_CONFIG:pkgconf CC:gcc)
  string(REPLACE ":" ";" pair "${tool}")
  list(GET pair 0 var)
  list(GET pair 1 package)
  if(NOT EXISTS "${${var}}")
    message(FATAL_ERROR "${var} not found: install Debian's ${package}")
  endif()
endforeach()
if(NOT EXISTS /usr/share/perl5/Debian/Debhelper/Dh_Lib.pm)
  message(FATAL_ERROR "debhelper not found: install Debian's debhelper")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
set(tree ${WORK_DIR}/romtools-${VERSION})
file(MAKE_DIRECTORY ${tree} ${WORK_DIR}/home ${WORK_DIR}/tmp)

# Runs a command in WORK_DIR's environment; fails the test on a non-zero
# exit. run_output holds its standard output and error.
function(run_checked what)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS --unset=MAKELEVEL
                          --unset=DEB_BUILD_PROFILES
                          HOME=${WORK_DIR}/home TMPDIR=${WORK_DIR}/tmp ${ARGN}
                  WORKING_DIRECTORY ${WORK_DIR}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}${err}")
  endif()
  set(run_output "${out}${err}" PARENT_SCOPE)
endfunction()

# --- The copy of the source tree ---
set(files "")
if(GIT AND EXISTS ${SOURCE_DIR}/.git)
  # Tracked files and new ones not ignored, as they are in the work tree.
  execute_process(COMMAND ${GIT} -c core.quotepath=off ls-files --cached --others --exclude-standard
                  WORKING_DIRECTORY ${SOURCE_DIR}
                  RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "git ls-files failed (${result}): ${err}")
  endif()
  string(REPLACE "\n" ";" files "${listing}")
else()
  # No checkout: every file but those of build trees (a directory with a
  # CMakeCache.txt, debhelper's obj-<triplet>/, its staging and records in
  # debian/) and of version control.
  file(GLOB_RECURSE caches LIST_DIRECTORIES false RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*/CMakeCache.txt)
  set(excluded "")
  foreach(cache IN LISTS caches)
    get_filename_component(dir ${cache} DIRECTORY)
    list(APPEND excluded "${dir}/")
  endforeach()
  file(GLOB_RECURSE all LIST_DIRECTORIES false RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
  foreach(file IN LISTS all)
    set(keep TRUE)
    foreach(dir IN LISTS excluded)
      string(FIND "${file}" "${dir}" at)
      if(at EQUAL 0)
        set(keep FALSE)
      endif()
    endforeach()
    if(file MATCHES "^(\\.git(/|$)|obj-|debian/(\\.debhelper|tmp|romtools|libromtools1|libromtools-dev|python3-romtools)/|debian/(files|debhelper-build-stamp|.*\\.substvars|.*\\.debhelper(\\.log)?)$)")
      set(keep FALSE)
    endif()
    if(keep)
      list(APPEND files "${file}")
    endif()
  endforeach()
endif()
set(copied 0)
foreach(file IN LISTS files)
  # A tracked file deleted in the work tree is left out, as the tree has it.
  if(NOT file STREQUAL "" AND EXISTS ${SOURCE_DIR}/${file} AND NOT IS_DIRECTORY ${SOURCE_DIR}/${file})
    # file(COPY) keeps the mode: debian/rules and the scripts stay executable.
    get_filename_component(dir ${tree}/${file} DIRECTORY)
    file(COPY ${SOURCE_DIR}/${file} DESTINATION ${dir})
    math(EXPR copied "${copied} + 1")
  endif()
endforeach()
if(NOT EXISTS ${tree}/debian/control OR NOT EXISTS ${tree}/CMakeLists.txt)
  message(FATAL_ERROR "the copy of ${SOURCE_DIR} (${copied} files) has no debian/control or CMakeLists.txt")
endif()

set(failures "")

# debian/changelog's top entry is the project's version: a native package,
# so no Debian revision.
file(STRINGS ${tree}/debian/changelog changelog_top LIMIT_COUNT 1)
string(REPLACE "." "\\." version_pattern "${VERSION}")
if(NOT changelog_top MATCHES "^romtools \\(${version_pattern}\\) ")
  string(APPEND failures "  debian/changelog starts \"${changelog_top}\", not version ${VERSION}\n")
endif()

# --- Build: the source package, then the binary ones ---
run_checked("dpkg-source -b" ${DPKG_SOURCE} -b romtools-${VERSION})
set(dsc ${WORK_DIR}/romtools_${VERSION}.dsc)
if(NOT EXISTS ${dsc})
  message(FATAL_ERROR "dpkg-source -b made no romtools_${VERSION}.dsc:\n${run_output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS --unset=MAKELEVEL
                        --unset=DEB_BUILD_PROFILES
                        HOME=${WORK_DIR}/home TMPDIR=${WORK_DIR}/tmp
                        "DEB_BUILD_OPTIONS=nocheck noautodbgsym parallel=4"
                        ${DPKG_BUILDPACKAGE} -us -uc -b
                WORKING_DIRECTORY ${tree}
                RESULT_VARIABLE result OUTPUT_VARIABLE build_out ERROR_VARIABLE build_err)
if(NOT result EQUAL 0)
  file(WRITE ${WORK_DIR}/build.log "${build_out}${build_err}")
  string(LENGTH "${build_out}${build_err}" length)
  set(tail "${build_out}${build_err}")
  if(length GREATER 6000)
    math(EXPR start "${length} - 6000")
    string(SUBSTRING "${tail}" ${start} -1 tail)
  endif()
  message(FATAL_ERROR "dpkg-buildpackage -us -uc -b failed (${result}); the whole log is "
                      "${WORK_DIR}/build.log; its end:\n${tail}")
endif()

execute_process(COMMAND ${DPKG_ARCHITECTURE} -qDEB_HOST_ARCH OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${DPKG_ARCHITECTURE} -qDEB_HOST_MULTIARCH OUTPUT_VARIABLE multiarch
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(libdir ./usr/lib/${multiarch})

# Exactly the four packages, named as Debian names them: the Python
# module's is for every architecture.
set(package_names romtools libromtools1 libromtools-dev)
set(expected_debs "")
foreach(name IN LISTS package_names)
  list(APPEND expected_debs ${name}_${VERSION}_${arch}.deb)
endforeach()
list(APPEND expected_debs python3-romtools_${VERSION}_all.deb)
file(GLOB debs RELATIVE ${WORK_DIR} ${WORK_DIR}/*.deb)
list(SORT debs)
set(sorted_expected ${expected_debs})
list(SORT sorted_expected)
if(NOT debs STREQUAL sorted_expected)
  message(FATAL_ERROR "dpkg-buildpackage made: ${debs}\nexpected: ${sorted_expected}")
endif()

function(control_field deb field out_var)
  execute_process(COMMAND ${DPKG_DEB} -f ${WORK_DIR}/${deb} ${field}
                  RESULT_VARIABLE result OUTPUT_VARIABLE value ERROR_VARIABLE err
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -f ${deb} ${field} failed (${result}): ${err}")
  endif()
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

# Checks one package's fields and its files. Each expected entry is a path,
# or "path -> target" for a symbolic link; files under usr/bin/ are 0755,
# every other file 0644, every directory 0755, all root's.
function(check_package deb section)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "FILES")
  set(problems "")
  control_field(${deb} Package name)
  string(REGEX REPLACE "_.*" "" want_name "${deb}")
  if(NOT name STREQUAL want_name)
    string(APPEND problems "  Package: ${name}\n")
  endif()
  control_field(${deb} Version version)
  if(NOT version STREQUAL VERSION)
    string(APPEND problems "  Version: ${version}, the project's is ${VERSION}\n")
  endif()
  control_field(${deb} Section got_section)
  if(NOT got_section STREQUAL section)
    string(APPEND problems "  Section: ${got_section}, not ${section}\n")
  endif()
  control_field(${deb} Maintainer maintainer)
  if(NOT maintainer MATCHES "^[^<>]+ <[^<>@ ]+@[^<> ]+>$")
    string(APPEND problems "  Maintainer: ${maintainer}\n")
  endif()
  control_field(${deb} Description description)
  if(description STREQUAL "")
    string(APPEND problems "  no Description\n")
  endif()

  execute_process(COMMAND ${DPKG_DEB} --contents ${WORK_DIR}/${deb}
                  RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --contents ${deb} failed (${result}): ${err}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(entries "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([-dl])([rwxsStT-]+) +([^ ]+) +[0-9]+ +[^ ]+ +[^ ]+ +(.+)$")
      string(APPEND problems "  unexpected entry: ${line}\n")
      continue()
    endif()
    set(type "${CMAKE_MATCH_1}")
    set(mode "${CMAKE_MATCH_2}")
    set(owner "${CMAKE_MATCH_3}")
    set(path "${CMAKE_MATCH_4}")
    if(NOT owner STREQUAL "root/root")
      string(APPEND problems "  not root's: ${line}\n")
    endif()
    if(type STREQUAL "d")
      if(NOT mode STREQUAL "rwxr-xr-x")
        string(APPEND problems "  directory not mode 0755: ${line}\n")
      endif()
    elseif(type STREQUAL "l")
      list(APPEND entries "${path}")
    else()
      list(APPEND entries "${path}")
      if(path MATCHES "^\\./usr/bin/")
        set(want_mode "rwxr-xr-x")
      else()
        set(want_mode "rw-r--r--")
      endif()
      if(NOT mode STREQUAL want_mode)
        string(APPEND problems "  not mode ${want_mode}: ${line}\n")
      endif()
    endif()
  endforeach()
  list(SORT entries)
  set(want ${arg_FILES})
  list(SORT want)
  if(NOT entries STREQUAL want)
    string(REPLACE ";" "\n    " got_text "${entries}")
    string(REPLACE ";" "\n    " want_text "${want}")
    string(APPEND problems "  files:\n    ${got_text}\n  expected:\n    ${want_text}\n")
  endif()
  if(NOT problems STREQUAL "")
    set(failures "${failures}${deb}:\n${problems}" PARENT_SCOPE)
  endif()
endfunction()

# Fails the package unless its Depends field has an entry matching pattern
# (a regular expression for one comma-separated entry).
function(check_depends deb pattern what)
  control_field(${deb} Depends depends)
  string(REPLACE ", " ";" entries "${depends}")
  set(found FALSE)
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^(${pattern})$")
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    set(failures "${failures}${deb}: Depends (${depends}) lacks ${what}\n" PARENT_SCOPE)
  endif()
endfunction()

# Fails the package if its Depends field has an entry that matches none of
# the patterns (each a regular expression for one whole entry).
function(check_depends_only deb)
  control_field(${deb} Depends depends)
  string(REPLACE ", " ";" entries "${depends}")
  set(problems "")
  foreach(entry IN LISTS entries)
    set(allowed FALSE)
    foreach(pattern IN LISTS ARGN)
      if(entry MATCHES "^(${pattern})$")
        set(allowed TRUE)
      endif()
    endforeach()
    if(NOT allowed)
      string(APPEND problems "${deb}: Depends (${depends}) has ${entry}, which its files do not need\n")
    endif()
  endforeach()
  set(failures "${failures}${problems}" PARENT_SCOPE)
endfunction()

set(romtools_deb romtools_${VERSION}_${arch}.deb)
set(lib_deb libromtools1_${VERSION}_${arch}.deb)
set(dev_deb libromtools-dev_${VERSION}_${arch}.deb)
set(python_deb python3-romtools_${VERSION}_all.deb)

# romtools: the programs, their pages, the format descriptions uncompressed
# (the pages name them), the changelog and copyright file, dulse's bash
# completion. libromtools-dev
# has the same descriptions beside api.md, which links to them, so that
# either package's pages lead to files it holds.
set(format_pages lz77-format.md rle-format.md huffman-format.md filter-format.md npc-format.md)
set(romtools_files ./usr/share/doc/romtools/changelog.gz ./usr/share/doc/romtools/copyright
    ./usr/share/bash-completion/completions/dulse)
set(dev_format_files "")
foreach(page IN LISTS format_pages)
  list(APPEND romtools_files ./usr/share/doc/romtools/${page})
  list(APPEND dev_format_files ./usr/share/doc/libromtools-dev/${page})
endforeach()
set(programs kelp sorrel dulse)
foreach(program IN LISTS programs)
  list(APPEND romtools_files ./usr/bin/${program} ./usr/share/man/man1/${program}.1.gz)
endforeach()
check_package(${romtools_deb} utils FILES ${romtools_files})
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
check_package(${lib_deb} libs FILES
  "${libdir}/libromtools.so.${VERSION}"
  "${libdir}/libromtools.so.${major} -> libromtools.so.${VERSION}"
  ./usr/share/doc/libromtools1/changelog.gz ./usr/share/doc/libromtools1/copyright)
check_package(${dev_deb} libdevel FILES
  ./usr/include/romtools.h
  "${libdir}/libromtools.so -> libromtools.so.${major}"
  ${libdir}/libromtools.a
  ${libdir}/pkgconfig/romtools.pc
  ${libdir}/cmake/romtools/romtools-config.cmake
  ${libdir}/cmake/romtools/romtools-config-version.cmake
  ${libdir}/cmake/romtools/romtools-targets.cmake
  ${libdir}/cmake/romtools/romtools-targets-none.cmake
  ./usr/share/doc/libromtools-dev/api.md
  ./usr/share/doc/libromtools-dev/python.md
  ${dev_format_files}
  ./usr/share/doc/libromtools-dev/changelog.gz ./usr/share/doc/libromtools-dev/copyright)

check_package(${python_deb} python FILES
  ./usr/lib/python3/dist-packages/romtools/__init__.py
  ./usr/share/doc/python3-romtools/changelog.gz ./usr/share/doc/python3-romtools/copyright)

# Dependencies. The programs link the static library, liblzo2 and zlib,
# which dpkg-shlibdeps finds, and need no libromtools1; the shared library
# links liblzo2 and zlib too; the -dev package needs the very same library
# build, and liblzo2-dev and zlib1g-dev for the -llzo2 -lz of a static link,
# and nothing else: a development package of what the programs alone use
# (nettle-dev) would be installed for no client's sake.
check_depends(${romtools_deb} "liblzo2-2( \\(>= [^)]+\\))?" "liblzo2-2")
check_depends(${romtools_deb} "libc6( \\(>= [^)]+\\))?" "libc6")
control_field(${romtools_deb} Depends romtools_depends)
if(romtools_depends MATCHES "libromtools")
  string(APPEND failures "${romtools_deb}: depends on the library package: ${romtools_depends}\n")
endif()
check_depends(${lib_deb} "liblzo2-2( \\(>= [^)]+\\))?" "liblzo2-2")
check_depends(${lib_deb} "libc6( \\(>= [^)]+\\))?" "libc6")
check_depends(${lib_deb} "zlib1g( \\(>= [^)]+\\))?" "zlib1g")
string(REPLACE "." "\\." version_re "${VERSION}")
check_depends(${dev_deb} "libromtools1 \\(= ${version_re}\\)" "libromtools1 (= ${VERSION})")
check_depends(${dev_deb} "liblzo2-dev" "liblzo2-dev")
check_depends(${dev_deb} "zlib1g-dev" "zlib1g-dev")
check_depends_only(${dev_deb} "libromtools1 \\(= ${version_re}\\)" "liblzo2-dev" "zlib1g-dev")
# The shared library's own: liblzo2, zlib and the C and C++ runtime.
check_depends_only(${lib_deb} "(liblzo2-2|zlib1g|libc6|libstdc\\+\\+6|libgcc-s1)( \\(>= [^)]+\\))?")
# The module loads the shared library, of a version with every function it
# calls, and needs python3 and nothing else.
check_depends(${python_deb} "libromtools1 \\(>= ${version_re}\\)" "libromtools1 (>= ${VERSION})")
check_depends(${python_deb} "python3(:any)?( \\(>= [^)]+\\))?" "python3")
check_depends_only(${python_deb} "libromtools1 \\(>= ${version_re}\\)" "python3(:any)?( \\(>= [^)]+\\))?")
foreach(deb ${lib_deb} ${dev_deb})
  control_field(${deb} Multi-Arch multi_arch)
  if(NOT multi_arch STREQUAL "same")
    string(APPEND failures "${deb}: Multi-Arch: ${multi_arch}, not same\n")
  endif()
endforeach()

# The library's symbols file names every function of the C API, each
# exported since a version no newer than this one, and nothing else.
execute_process(COMMAND ${DPKG_DEB} --info ${WORK_DIR}/${lib_deb} symbols
                RESULT_VARIABLE result OUTPUT_VARIABLE symbols ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  string(APPEND failures "${lib_deb}: no symbols file (${err})\n")
else()
  file(READ ${HEADER} header)
  string(REGEX MATCHALL "ROMTOOLS_API[^;(]*[ *](romtools_[a-z0-9_]+)\\(" declarations "${header}")
  set(api "")
  foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE ".*[ *](romtools_[a-z0-9_]+)\\($" "\\1" name "${declaration}")
    list(APPEND api ${name})
  endforeach()
  list(SORT api)
  string(REPLACE "\n" ";" symbol_lines "${symbols}")
  set(listed "")
  foreach(line IN LISTS symbol_lines)
    if(line MATCHES "^libromtools\\.so\\.${major} libromtools1 ")
      set(have_header TRUE)
    elseif(line MATCHES "^ ([a-z0-9_]+)@Base ([0-9]+\\.[0-9]+\\.[0-9]+)$")
      # Each function with the version that first exported it: none newer
      # than this one.
      list(APPEND listed ${CMAKE_MATCH_1})
      if(CMAKE_MATCH_2 VERSION_GREATER VERSION)
        string(APPEND failures "${lib_deb}: ${CMAKE_MATCH_1} since ${CMAKE_MATCH_2}, after ${VERSION}\n")
      endif()
    elseif(line MATCHES "^\\* [A-Za-z-]+: ")
      # A meta field, such as Build-Depends-Package.
    elseif(NOT line STREQUAL "")
      string(APPEND failures "${lib_deb}: symbols line \"${line}\"\n")
    endif()
  endforeach()
  list(SORT listed)
  if(NOT have_header)
    string(APPEND failures "${lib_deb}: symbols file has no libromtools.so.${major} line:\n${symbols}\n")
  endif()
  list(LENGTH api api_count)
  if(api_count EQUAL 0 OR NOT listed STREQUAL api)
    string(APPEND failures "${lib_deb}: symbols ${listed}\n  the header's API: ${api}\n")
  endif()
endif()

# romtools.pc as the two library packages install it, unpacked into a
# scratch root: pkg-config with that root as its sysroot finds the header
# and the library there, and a program built with those flags runs with the
# packaged library and reports the version.
set(root ${WORK_DIR}/root)
foreach(deb ${lib_deb} ${dev_deb})
  run_checked("dpkg-deb -x ${deb}" ${DPKG_DEB} -x ${WORK_DIR}/${deb} ${root})
endforeach()
# Every page api.md links to is beside it in the -dev package itself, not
# in a package a developer may not have installed.
set(dev_doc ${root}/usr/share/doc/libromtools-dev)
file(READ ${dev_doc}/api.md api_page)
string(REGEX MATCHALL "\\(([a-z0-9-]+\\.md)\\)" api_links "${api_page}")
if(NOT api_links)
  string(APPEND failures "${dev_deb}: api.md links to no format page\n")
endif()
foreach(link IN LISTS api_links)
  string(REGEX REPLACE "^\\((.*)\\)$" "\\1" page "${link}")
  if(NOT EXISTS ${dev_doc}/${page})
    string(APPEND failures "${dev_deb}: api.md links to ${page}, which the package does not hold\n")
  endif()
endforeach()
set(pc_env PKG_CONFIG_SYSROOT_DIR=${root} PKG_CONFIG_PATH=${root}/usr/lib/${multiarch}/pkgconfig
    PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1)
run_checked("pkg-config --modversion" ${pc_env} ${PKG_CONFIG} --modversion romtools)
string(STRIP "${run_output}" modversion)
if(NOT modversion STREQUAL VERSION)
  string(APPEND failures "romtools.pc: version ${modversion}, not ${VERSION}\n")
endif()
foreach(variable_value prefix:/usr libdir:/usr/lib/${multiarch} includedir:/usr/include)
  string(REPLACE ":" ";" pair "${variable_value}")
  list(GET pair 0 variable)
  list(GET pair 1 want_value)
  # The sysroot is not part of a variable's value.
  run_checked("pkg-config --variable=${variable}" PKG_CONFIG_PATH=${root}/usr/lib/${multiarch}/pkgconfig
              ${PKG_CONFIG} --variable=${variable} romtools)
  string(STRIP "${run_output}" value)
  if(NOT value STREQUAL want_value)
    string(APPEND failures "romtools.pc: ${variable}=${value}, not ${want_value}\n")
  endif()
endforeach()
run_checked("pkg-config --cflags --libs" ${pc_env} ${PKG_CONFIG} --cflags --libs romtools)
string(STRIP "${run_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
foreach(flag -I${root}/usr/include -L${root}/usr/lib/${multiarch} -lromtools)
  if(NOT flag IN_LIST pc_flags)
    string(APPEND failures "pkg-config --cflags --libs romtools: no ${flag} in ${pc_flags}\n")
  endif()
endforeach()
file(WRITE ${WORK_DIR}/version.c
  "#include <romtools.h>\n#include <stdio.h>\nint main(void) { puts(romtools_version()); return 0; }\n")
run_checked("cc with pkg-config's flags" ${CC} ${WORK_DIR}/version.c ${pc_flags} -o ${WORK_DIR}/version)
run_checked("the program built against the packages" LD_LIBRARY_PATH=${root}/usr/lib/${multiarch}
            ${WORK_DIR}/version)
if(NOT run_output STREQUAL "${VERSION}\n")
  string(APPEND failures "a program linked with the packaged library prints \"${run_output}\", not ${VERSION}\n")
endif()

# The Python module as its package and the library's install it, unpacked
# into the same scratch root: python3 imports it from there and it loads
# the packaged library and round-trips a stream through it.
run_checked("dpkg-deb -x ${python_deb}" ${DPKG_DEB} -x ${WORK_DIR}/${python_deb} ${root})
find_program(python3 python3)
if(NOT python3)
  message(FATAL_ERROR "python3 not found: install Debian's python3")
endif()
run_checked("python3 -c 'import romtools' from the packages"
            PYTHONPATH=${root}/usr/lib/python3/dist-packages LD_LIBRARY_PATH=${root}/usr/lib/${multiarch}
            ${python3} -c "import romtools")
file(WRITE ${WORK_DIR}/module.py
  "import romtools\n"
  "data = b'romtools ' * 50\n"
  "stream = romtools.compress(data, 'lz77')\n"
  "assert romtools.decompress(stream) == data\n"
  "print(romtools.__file__, romtools.version())\n")
run_checked("the Python module from the packages"
            PYTHONPATH=${root}/usr/lib/python3/dist-packages LD_LIBRARY_PATH=${root}/usr/lib/${multiarch}
            ${python3} ${WORK_DIR}/module.py)
if(NOT run_output STREQUAL "${root}/usr/lib/python3/dist-packages/romtools/__init__.py ${VERSION}\n")
  string(APPEND failures "the Python module from the packages printed \"${run_output}\"\n")
endif()

# Debian's own judgement: no error and no warning on the source package and
# on each binary one. No local configuration is read; the package's own
# overrides (debian/*.lintian-overrides, each with its reason) apply.
foreach(package ${dsc} ${WORK_DIR}/${romtools_deb} ${WORK_DIR}/${lib_deb} ${WORK_DIR}/${dev_deb}
                ${WORK_DIR}/${python_deb})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${WORK_DIR}/home TMPDIR=${WORK_DIR}/tmp
                          ${LINTIAN} --no-cfg --fail-on error,warning ${package}
                  RESULT_VARIABLE result OUTPUT_VARIABLE lintian_out ERROR_VARIABLE lintian_err)
  string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" lintian_tags "${lintian_out}")
  get_filename_component(package_file ${package} NAME)
  if(NOT result EQUAL 0 OR lintian_tags)
    string(APPEND failures "lintian ${package_file} (exit ${result}):\n${lintian_out}${lintian_err}\n")
  endif()
endforeach()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "the packages built in ${WORK_DIR}:\n${failures}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "built and checked: ${expected_debs} and romtools_${VERSION}.dsc")
