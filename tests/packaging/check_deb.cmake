# check_deb.cmake - `cpack -G DEB` makes one package with the programs
# and their pages, the project's version, and the LZO runtime among its
# dependencies, which Debian's lintian accepts without an error or a warning.
#
#   cmake -DCPACK=<cpack> -DDPKG_DEB=<dpkg-deb> -DLINTIAN=<lintian>
#         -DBUILD_DIR=<build tree> -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch>
#         -DVERSION=<version> -P check_deb.cmake
#
# The package is made in WORK_DIR (cpack -B), so the build tree is left as
# it was.

foreach(var CPACK DPKG_DEB LINTIAN BUILD_DIR SOURCE_DIR WORK_DIR VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

if(NOT EXISTS "${DPKG_DEB}")
  message(FATAL_ERROR "dpkg-deb not found: install Debian's dpkg")
endif()
if(NOT EXISTS "${LINTIAN}")
  message(FATAL_ERROR "lintian not found: install Debian's lintian")
endif()
# CPack names the dependencies only when dpkg-shlibdeps is there to find them.
find_program(SHLIBDEPS dpkg-shlibdeps)
if(NOT SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps not found: install Debian's dpkg-dev")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
                WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed (${result}):\n${out}${err}")
endif()

file(GLOB packages ${WORK_DIR}/*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb, got ${count}: ${packages}\n${out}${err}")
endif()
list(GET packages 0 package)

# Debian's own file name: package_version_architecture.deb.
get_filename_component(package_file ${package} NAME)
if(NOT package_file MATCHES "^romtools_${VERSION}_[a-z0-9]+\\.deb$")
  message(FATAL_ERROR "unexpected package file name ${package_file}")
endif()

function(control_field field out_var)
  execute_process(COMMAND ${DPKG_DEB} -f ${package} ${field}
                  RESULT_VARIABLE result OUTPUT_VARIABLE value ERROR_VARIABLE err
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -f ${field} failed (${result}): ${err}")
  endif()
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

set(failures "")
control_field(Package name)
if(NOT name STREQUAL "romtools")
  string(APPEND failures "  Package: ${name}\n")
endif()
control_field(Version version)
if(NOT version STREQUAL VERSION)
  string(APPEND failures "  Version: ${version}, the project's is ${VERSION}\n")
endif()
# A native package's changelog: its top entry is this version.
file(STRINGS ${SOURCE_DIR}/cmake/debian/changelog changelog_top LIMIT_COUNT 1)
string(REPLACE "." "\\." version_pattern "${VERSION}")
if(NOT changelog_top MATCHES "^romtools \\(${version_pattern}\\) ")
  string(APPEND failures "  cmake/debian/changelog starts \"${changelog_top}\", not version ${VERSION}\n")
endif()
control_field(Section section)
if(NOT section STREQUAL "utils")
  string(APPEND failures "  Section: ${section}\n")
endif()
control_field(Maintainer maintainer)
if(NOT maintainer MATCHES "^[^<>]+ <[^<>@ ]+@[^<> ]+>$")
  string(APPEND failures "  Maintainer: ${maintainer}\n")
endif()
control_field(Description description)
if(description STREQUAL "")
  string(APPEND failures "  no Description\n")
endif()
# sorrel links the LZO runtime, so dpkg-shlibdeps must have named it.
control_field(Depends depends)
if(NOT depends MATCHES "(^|, )liblzo2-2( |,|$)")
  string(APPEND failures "  Depends does not name liblzo2-2: ${depends}\n")
endif()

# Contents: the programs under /usr/bin, the pages, the format descriptions.
execute_process(COMMAND ${DPKG_DEB} --contents ${package}
                RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb --contents failed (${result}): ${err}")
endif()
set(programs kelp sorrel dulse)
set(expected ./usr/share/doc/romtools/changelog.gz ./usr/share/doc/romtools/copyright)
foreach(program IN LISTS programs)
  list(APPEND expected ./usr/bin/${program} ./usr/share/man/man1/${program}.1.gz)
endforeach()
foreach(doc lz77-format.md npc-format.md)
  if(EXISTS ${SOURCE_DIR}/docs/${doc})
    list(APPEND expected ./usr/share/doc/romtools/${doc})
  endif()
endforeach()
list(SORT expected)
# One entry a line: "mode owner/group size date time path"; keep the files.
string(REPLACE "\n" ";" lines "${listing}")
set(files "")
foreach(line IN LISTS lines)
  if(line MATCHES "^-([rwxsStT-]+) +[^ ]+ +[0-9]+ +[^ ]+ +[^ ]+ +(.+)$")
    list(APPEND files "${CMAKE_MATCH_2}")
    if(CMAKE_MATCH_2 MATCHES "^\\./usr/bin/")
      if(NOT line MATCHES "^-rwxr-xr-x root/root ")
        string(APPEND failures "  not mode 0755, root's: ${line}\n")
      endif()
    elseif(NOT line MATCHES "^-rw-r--r-- root/root ")
      string(APPEND failures "  not mode 0644, root's: ${line}\n")
    endif()
  elseif(line MATCHES "^d" AND NOT line MATCHES "^drwxr-xr-x root/root ")
    string(APPEND failures "  directory not mode 0755, root's: ${line}\n")
  elseif(line MATCHES "^[^d]" AND NOT line STREQUAL "")
    string(APPEND failures "  neither file nor directory: ${line}\n")
  endif()
endforeach()
list(SORT files)
if(NOT files STREQUAL expected)
  string(REPLACE ";" "\n    " got "${files}")
  string(REPLACE ";" "\n    " want "${expected}")
  string(APPEND failures "  files in the package:\n    ${got}\n  expected:\n    ${want}\n")
endif()

# Debian's own judgement of the package: no error and no warning, with no
# configuration file or override that could hide one.
execute_process(COMMAND ${LINTIAN} --no-cfg --no-override --fail-on error,warning ${package}
                RESULT_VARIABLE result OUTPUT_VARIABLE lintian_out ERROR_VARIABLE lintian_err)
string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" lintian_tags "${lintian_out}")
if(NOT result EQUAL 0 OR lintian_tags)
  string(APPEND failures "  lintian (exit ${result}):\n${lintian_out}${lintian_err}\n")
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${package_file}:\n${failures}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "${package_file}: Depends: ${depends}")
