# packaging.cmake - install rules for the programs and the library, and the
# Debian package.
#
# `cmake --install` installs, under whatever prefix is given, three
# components:
#   programs     the programs in bin/, their manual pages (gzip-compressed,
#                as Debian wants them) in share/man/man1/, and in
#                share/doc/romtools/ the format descriptions from docs/, the
#                Debian changelog (compressed) and the copyright file from
#                cmake/debian/;
#   library      libromtools.so.1 and the file it links to, in the library
#                directory (lib/, or lib/<multiarch> under /usr on Debian);
#   development  what other programs build with: include/romtools.h, the
#                libromtools.so link, libromtools.a, the pkg-config file
#                romtools.pc, the CMake package (find_package(romtools):
#                romtools::romtools, romtools::romtools_static) and the
#                API's reference, share/doc/romtools/api.md.
# The tests and the benchmarks stay in the build tree.
#
# `cpack -G DEB` in the build directory packs the programs component, under
# /usr, into one package named after the project, romtools. The programs
# link the static library, so they need nothing of the other two; and
# Debian wants a shared library in a package of its own named after its
# soname (libromtools1), and its header and links in a -dev package;
# lintian faults a package named romtools that holds them. So the deb holds
# the programs alone, and the library is installed by `cmake --install`.
# The version is the project's own and has no Debian revision, so the
# package is a native one (hence changelog.gz, not changelog.Debian.gz);
# the top entry of cmake/debian/changelog must carry the same version.
# dpkg-shlibdeps (from dpkg-dev) works out the run-time dependencies from
# the programs, which brings in liblzo2-2 for sorrel and dulse. Debian's lintian
# accepts the package without an error or a warning; the packaging test
# checks that.

include(GNUInstallDirs)

# Every program installed and packaged; each has its manual page in
# man/<program>.1. A new program is added here.
set(ROMTOOLS_PROGRAMS kelp sorrel dulse)

# Files as Debian wants them: gzip -9n (best compression, no name or time
# stamp, so the same input always gives the same bytes).
find_program(ROMTOOLS_GZIP gzip REQUIRED)
set(romtools_gz_dir ${PROJECT_BINARY_DIR}/packaging)
set(romtools_gz_files "")
function(romtools_gzip source name)
  set(plain ${romtools_gz_dir}/${name})
  add_custom_command(OUTPUT ${plain}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
                     COMMAND ${ROMTOOLS_GZIP} -9nf ${plain}
                     DEPENDS ${source}
                     COMMENT "Compressing ${name}"
                     VERBATIM)
  set(romtools_gz_files ${romtools_gz_files} ${plain}.gz PARENT_SCOPE)
endfunction()

set(romtools_man_pages "")
foreach(program IN LISTS ROMTOOLS_PROGRAMS)
  romtools_gzip(${PROJECT_SOURCE_DIR}/man/${program}.1 ${program}.1)
  list(APPEND romtools_man_pages ${romtools_gz_dir}/${program}.1.gz)
endforeach()
romtools_gzip(${PROJECT_SOURCE_DIR}/cmake/debian/changelog changelog)
add_custom_target(romtools_packaging_files ALL DEPENDS ${romtools_gz_files})

# Directories 0755 whatever the umask of whoever builds or installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS ${ROMTOOLS_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
# The installed programs lose the compilers' identification strings
# (.comment), which Debian's own packages strip too; the build tree's keep
# them.
foreach(program IN LISTS ROMTOOLS_PROGRAMS)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                  COMMAND_ERROR_IS_FATAL ANY)"
          COMPONENT programs)
endforeach()
install(FILES ${romtools_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
install(FILES ${romtools_gz_dir}/changelog.gz ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)
# The manual pages point to these two by name. A checkout that lacks one
# still installs.
install(FILES ${PROJECT_SOURCE_DIR}/docs/lz77-format.md ${PROJECT_SOURCE_DIR}/docs/npc-format.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL COMPONENT programs)

# --- The library, for other programs ---
set(romtools_generated_dir ${PROJECT_BINARY_DIR}/packaging)
install(TARGETS romtools_shared romtools_static EXPORT romtools_targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
                NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/romtools.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/docs/api.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT development)

# romtools.pc. Its prefix is a path from the file's own directory
# (${pcfiledir}), so that it holds wherever the tree is installed (the
# prefix given to `cmake --install` is not known when this is configured);
# an absolute library or include directory is written as it stands.
set(romtools_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ROMTOOLS_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(ROMTOOLS_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH romtools_pc_up /romtools/${romtools_pc_dir} /romtools)
  string(REGEX REPLACE "/$" "" romtools_pc_up "${romtools_pc_up}")
  set(ROMTOOLS_PC_PREFIX "\${pcfiledir}/${romtools_pc_up}")
  set(ROMTOOLS_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ROMTOOLS_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(ROMTOOLS_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# What a static link of the C++ library from C needs beyond the C
# compiler's own libraries: the C++ runtime (for GCC, stdc++ and m). Both
# package files name it.
set(ROMTOOLS_CXX_RUNTIME_LIBS "")
set(ROMTOOLS_PC_LIBS_PRIVATE "")
foreach(lib IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
  if(NOT lib IN_LIST CMAKE_C_IMPLICIT_LINK_LIBRARIES)
    list(APPEND ROMTOOLS_CXX_RUNTIME_LIBS ${lib})
    string(APPEND ROMTOOLS_PC_LIBS_PRIVATE " -l${lib}")
  endif()
endforeach()
string(STRIP "${ROMTOOLS_PC_LIBS_PRIVATE}" ROMTOOLS_PC_LIBS_PRIVATE)
configure_file(${PROJECT_SOURCE_DIR}/cmake/romtools.pc.in ${romtools_generated_dir}/romtools.pc @ONLY)
install(FILES ${romtools_generated_dir}/romtools.pc DESTINATION ${romtools_pc_dir} COMPONENT development)

# The CMake package: the exported targets, the configuration file that
# find_package reads, and its version file (any 1.x satisfies a request
# for 1).
include(CMakePackageConfigHelpers)
set(romtools_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/romtools)
install(EXPORT romtools_targets NAMESPACE romtools:: FILE romtools-targets.cmake
        DESTINATION ${romtools_cmake_dir} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/romtools-config.cmake.in
                              ${romtools_generated_dir}/romtools-config.cmake
                              INSTALL_DESTINATION ${romtools_cmake_dir})
write_basic_package_version_file(${romtools_generated_dir}/romtools-config-version.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${romtools_generated_dir}/romtools-config.cmake ${romtools_generated_dir}/romtools-config-version.cmake
        DESTINATION ${romtools_cmake_dir} COMPONENT development)

# --- Debian package ---
set(CPACK_GENERATOR DEB)
# The programs component alone (see the top of this file).
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};programs;/")
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION
    "kelp compresses a file into the LZ77 stream (type 0x10) that the Game Boy
Advance BIOS decompresses. sorrel turns an NPC container, an NES ROM image
whose PRG-ROM and CHR-ROM sections may be LZO1X-compressed, back into a
plain iNES image. dulse decompresses and checks LZ77 streams, writes
streams for the VRAM routine or of the smallest size, and packs iNES
images into NPC containers.")
# The Maintainer field names whoever builds and hands out the package:
# cmake -DCPACK_PACKAGE_CONTACT="Name <address>". The default names the
# project, and its address in the reserved .invalid domain says plainly that
# it reaches no one.
set(CPACK_PACKAGE_CONTACT "romtools maintainers <romtools@build.invalid>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

include(CPack)
