# packaging.cmake - install rules for the programs, and the Debian package.
#
# `cmake --install` puts the programs in bin/, their manual pages
# (gzip-compressed, as Debian wants them) in share/man/man1/, and in
# share/doc/romtools/ the format descriptions from docs/, the Debian
# changelog (compressed) and the copyright file from cmake/debian/, under
# whatever prefix is given. Nothing else is installed: the libraries the
# programs are built from, the tests and the benchmarks stay in the build
# tree.
#
# `cpack -G DEB` in the build directory packs exactly what `cmake --install`
# installs, under /usr, into one package named after the project, romtools.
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

install(TARGETS ${ROMTOOLS_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The installed programs lose the compilers' identification strings
# (.comment), which Debian's own packages strip too; the build tree's keep
# them.
foreach(program IN LISTS ROMTOOLS_PROGRAMS)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                  COMMAND_ERROR_IS_FATAL ANY)")
endforeach()
install(FILES ${romtools_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${romtools_gz_dir}/changelog.gz ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The manual pages point to these two by name. A checkout that lacks one
# still installs.
install(FILES ${PROJECT_SOURCE_DIR}/docs/lz77-format.md ${PROJECT_SOURCE_DIR}/docs/npc-format.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL)

# --- Debian package ---
set(CPACK_GENERATOR DEB)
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
