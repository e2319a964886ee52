# SPDX-License-Identifier: MIT
# debian-cross.cmake - what the three cross toolchain files share: Debian's
# cross compiler and the target's libraries, from a target root or from the
# build machine's multiarch directories.
#
# The including file sets romtools_triplet (the compiler's prefix),
# romtools_multiarch (Debian's library directory name) and, where the build
# machine cannot run the target's programs, romtools_qemu (the qemu-user
# program). Before the include it has set CMAKE_SYSTEM_PROCESSOR.
#
# ROMTOOLS_TARGET_ROOT (a cache variable, or the environment variable of the
# same name when configuring first) names a folder holding the target's own
# Debian packages unpacked (liblzo2-dev, zlib1g-dev, nettle-dev,
# libgtest-dev and the libraries they need; .ci/cross writes one with
# apt-get download and dpkg-deb -x). Nothing there is installed on the build
# machine, so the target's packages need not carry the build machine's
# versions, as co-installed Multi-Arch packages must. Empty: the target's
# multiarch packages installed on the build machine (/usr/lib/TRIPLET).
#
# The C and C++ libraries are the cross compiler's own (libc6-ARCH-cross,
# under /usr/TRIPLET) at build time, and under qemu-user at run time too:
# its loader must load that same C library, never another version (a
# mismatch aborts every program at start, "stack smashing detected"). A
# target the build machine runs itself (i686) runs with the build machine's
# loader and C library for it instead.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${romtools_multiarch})
set(CMAKE_C_COMPILER ${romtools_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${romtools_triplet}-g++)

if(NOT DEFINED ROMTOOLS_TARGET_ROOT AND DEFINED ENV{ROMTOOLS_TARGET_ROOT})
  set(ROMTOOLS_TARGET_ROOT "$ENV{ROMTOOLS_TARGET_ROOT}")
endif()
set(ROMTOOLS_TARGET_ROOT "${ROMTOOLS_TARGET_ROOT}" CACHE PATH
    "Folder of the target's unpacked Debian packages (empty: the build machine's multiarch packages)")
# The compiler checks' own projects read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ROMTOOLS_TARGET_ROOT)

set(romtools_root "${ROMTOOLS_TARGET_ROOT}")
if(romtools_root)
  # One spelling of the folder (no "..", no links), the one CMake gives the
  # packages' own configuration files too, so that the file-name map below
  # matches every header found in it.
  file(REAL_PATH "${romtools_root}" romtools_root)
endif()
set(romtools_libdir "${romtools_root}/usr/lib/${romtools_multiarch}")
set(ENV{PKG_CONFIG_LIBDIR} "${romtools_libdir}/pkgconfig:${romtools_root}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH /usr/${romtools_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
if(romtools_root)
  # pkg-config's paths are the root's; CMake searches only the root and
  # the cross C library, never the build machine's own folders. The root's
  # headers come before whatever the cross compiler would find in /usr/include.
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "${romtools_root}")
  # The build machine's own pkg-config reads the root's .pc files, also where
  # a package build names the triplet's wrapper (TRIPLET-pkg-config, which
  # only the target's pkgconf package would install).
  set(PKG_CONFIG_EXECUTABLE /usr/bin/pkg-config CACHE FILEPATH "pkg-config, reading the target root's .pc files" FORCE)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${romtools_root}")
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
  foreach(lang C CXX)
    set(CMAKE_${lang}_STANDARD_INCLUDE_DIRECTORIES
        "${romtools_root}/usr/include/${romtools_multiarch}" "${romtools_root}/usr/include")
  endforeach()
  foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-L${romtools_libdir} -Wl,-rpath-link,${romtools_libdir}")
  endforeach()
  # The root's headers are named as the installed ones would be
  # (/usr/include/...) wherever a file name lands in the objects: the
  # assertions of header-only libraries and the debug information. A
  # package built this way then names no folder of the build machine.
  foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_INIT "-ffile-prefix-map=${romtools_root}/=/")
  endforeach()
  set(romtools_run_libs "/usr/${romtools_triplet}/lib:${romtools_libdir}")
else()
  set(romtools_run_libs "/usr/${romtools_triplet}/lib")
endif()

# The built programs and tests run under qemu-user with the cross C
# library's root as its prefix: CTest, the test discovery and the tests that
# start the programs all go through it, so the build machine's binfmt_misc
# registrations are neither needed nor used.
if(romtools_qemu)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${romtools_qemu} -L /usr/${romtools_triplet} -E LD_LIBRARY_PATH=${romtools_run_libs})
elseif(romtools_root)
  # Run directly (i686 on x86-64), by the build machine's loader for the
  # target and its C library (libc6:i386): the build tree's programs find
  # the root's libraries by their run path (not kept on installation). An
  # old-style run path (DT_RPATH), because the loader applies a DT_RUNPATH
  # to the program's own needs alone, and a root library's needs (libpng's
  # libz) must be found there too.
  set(CMAKE_BUILD_RPATH "${romtools_libdir}")
  foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS_INIT " -Wl,--disable-new-dtags")
  endforeach()
endif()
