# SPDX-License-Identifier: MIT
# packaging.cmake - install rules for the programs and the library.
#
# `cmake --install` installs, under whatever prefix is given, four
# components:
#   programs     the programs in bin/, their manual pages (gzip-compressed,
#                as Debian wants them) in share/man/man1/, and in
#                share/doc/romtools/ the format descriptions from docs/, the
#                changelog (compressed) and the copyright file, both from
#                debian/, and dulse's bash completion in
#                share/bash-completion/completions/;
#   library      libromtools.so.1 and the file it links to, in the library
#                directory (lib/, or lib/<multiarch> under /usr on Debian);
#   python       the romtools Python module, in lib/python3/dist-packages/;
#   development  what other programs build with: include/romtools.h, the
#                libromtools.so link, libromtools.a, the pkg-config file
#                romtools.pc, the CMake package (find_package(romtools):
#                romtools::romtools, romtools::romtools_static) and the
#                API's reference, share/doc/romtools/api.md.
# The tests and the benchmarks stay in the build tree.
#
# The Debian packages are made from the source package in debian/ with
# dpkg-buildpackage, which runs these same install rules into debian/tmp and
# shares the files out: romtools gets the programs component (less the
# changelog and copyright file, which debhelper writes for each package),
# libromtools1 the library component, libromtools-dev the development one,
# python3-romtools the Python module.
# debian/changelog's top entry carries the project's version; the packaging
# test checks that, and the packages themselves.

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

# Each page as installed carries the project's version in its .TH line
# (man_version.cmake); build/man/ holds them uncompressed, where the
# packaging tests read them.
set(romtools_man_pages "")
foreach(program IN LISTS ROMTOOLS_PROGRAMS)
  set(versioned ${PROJECT_BINARY_DIR}/man/${program}.1)
  add_custom_command(OUTPUT ${versioned}
                     COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/man/${program}.1 -DOUT=${versioned}
                             -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/man_version.cmake
                     DEPENDS ${PROJECT_SOURCE_DIR}/man/${program}.1 ${PROJECT_SOURCE_DIR}/cmake/man_version.cmake
                     COMMENT "Writing ${program}.1 for version ${PROJECT_VERSION}"
                     VERBATIM)
  romtools_gzip(${versioned} ${program}.1)
  list(APPEND romtools_man_pages ${romtools_gz_dir}/${program}.1.gz)
endforeach()
romtools_gzip(${PROJECT_SOURCE_DIR}/debian/changelog changelog)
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
install(FILES ${romtools_gz_dir}/changelog.gz ${PROJECT_SOURCE_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)
# The byte formats' pages, which the manual pages and api.md point to by
# name. A checkout that lacks one still installs.
set(ROMTOOLS_FORMAT_PAGES lz77-format.md rle-format.md huffman-format.md filter-format.md npc-format.md)
list(TRANSFORM ROMTOOLS_FORMAT_PAGES PREPEND ${PROJECT_SOURCE_DIR}/docs/ OUTPUT_VARIABLE romtools_format_page_paths)
install(FILES ${romtools_format_page_paths} DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL COMPONENT programs)

# dulse's bash completion, where bash-completion loads it from the first
# time dulse is completed.
install(FILES ${PROJECT_SOURCE_DIR}/completion/dulse.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME dulse COMPONENT programs)

# The Python module (python/romtools), plain source that loads
# libromtools.so.1 through ctypes; the directory is Debian's for python3's
# modules of every version (elsewhere PYTHONPATH names it).
set(ROMTOOLS_PYTHON_DIR lib/python3/dist-packages CACHE STRING
    "Where the romtools Python module is installed, under the prefix")
install(FILES ${PROJECT_SOURCE_DIR}/python/romtools/__init__.py
        DESTINATION ${ROMTOOLS_PYTHON_DIR}/romtools COMPONENT python)

# --- The library, for other programs ---
set(romtools_generated_dir ${PROJECT_BINARY_DIR}/packaging)
install(TARGETS romtools_shared romtools_static EXPORT romtools_targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
                NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/romtools.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
# python.md beside it: api.md points Python users to the module's page.
install(FILES ${PROJECT_SOURCE_DIR}/docs/api.md ${PROJECT_SOURCE_DIR}/docs/python.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT development)

# romtools.pc, in one of two forms chosen when it is installed. Installed
# where the build was configured to go (CMAKE_INSTALL_PREFIX: /usr for the
# Debian packages, whose files are staged under DESTDIR), it names that
# prefix as it stands, so that pkg-config prints -I/usr/include and
# -L/usr/lib/<multiarch> plainly, leaves them out as the system's own, and
# applies a sysroot (PKG_CONFIG_SYSROOT_DIR) to them. Installed under
# another prefix (`cmake --install --prefix`, not known when this is
# configured), its prefix is a path from the file's own directory
# (${pcfiledir}), so that it holds wherever that tree is and where it is
# moved to. An absolute library or include directory is written as it
# stands in both.
set(romtools_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(romtools_pc_relocatable_prefix "${CMAKE_INSTALL_PREFIX}")
  set(romtools_pc_destination "${romtools_pc_dir}")
  set(ROMTOOLS_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH romtools_pc_up /romtools/${romtools_pc_dir} /romtools)
  string(REGEX REPLACE "/$" "" romtools_pc_up "${romtools_pc_up}")
  set(romtools_pc_relocatable_prefix "\${pcfiledir}/${romtools_pc_up}")
  set(romtools_pc_destination "\${CMAKE_INSTALL_PREFIX}/${romtools_pc_dir}")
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
set(ROMTOOLS_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/romtools.pc.in ${romtools_generated_dir}/fixed/romtools.pc @ONLY)
set(ROMTOOLS_PC_PREFIX "${romtools_pc_relocatable_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/romtools.pc.in ${romtools_generated_dir}/relocatable/romtools.pc @ONLY)
# At install time CMAKE_INSTALL_PREFIX is the prefix installed to.
install(CODE "if(CMAKE_INSTALL_PREFIX STREQUAL \"${CMAKE_INSTALL_PREFIX}\")
  set(romtools_pc_form fixed)
else()
  set(romtools_pc_form relocatable)
endif()
file(INSTALL DESTINATION \"${romtools_pc_destination}\" TYPE FILE
     FILES \"${romtools_generated_dir}/\${romtools_pc_form}/romtools.pc\")"
        COMPONENT development)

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

# Set by debian/rules: the suite runs inside dpkg-buildpackage, where the
# test that builds the packages must not build them once more
# (tests/packaging/).
option(ROMTOOLS_IN_PACKAGE_BUILD "The build is dpkg-buildpackage's (debian/rules sets it)" OFF)
