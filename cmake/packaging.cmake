# packaging.cmake - install rules for kelp and sorrel, and the Debian package.
#
# `cmake --install` puts the two programs in bin/, their manual pages in
# share/man/man1/ and the format descriptions from docs/ in
# share/doc/romtools/, under whatever prefix is given. Nothing else is
# installed: the libraries the programs are built from, the tests and the
# benchmarks stay in the build tree.
#
# `cpack -G DEB` in the build directory packs exactly what `cmake --install`
# installs, under /usr, into one package named after the project, romtools.
# The version is the project's own; dpkg-shlibdeps (from dpkg-dev) works out
# the run-time dependencies from the programs, which brings in liblzo2-2 for
# sorrel.

include(GNUInstallDirs)

install(TARGETS kelp sorrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/kelp.1 ${PROJECT_SOURCE_DIR}/man/sorrel.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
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
plain iNES image.")
# Overridable on the cmake command line (-DCPACK_PACKAGE_CONTACT=...).
if(NOT DEFINED CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "romtools maintainers <maintainers@users.noreply.c-seed-a64ae287.example>")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)

include(CPack)
