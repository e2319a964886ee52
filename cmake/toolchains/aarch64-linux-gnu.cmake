# SPDX-License-Identifier: MIT
# aarch64-linux-gnu.cmake - toolchain for cross-building romtools for 64-bit ARM (Debian's arm64).
#
# Uses Debian's cross compiler.
#
# Needs g++-aarch64-linux-gnu and the multiarch development packages of the target
# (liblzo2-dev:arm64, libgtest-dev:arm64 for the suite). pkg-config and CMake look
# only in the target's multiarch directories, never the build machine's.
# The built programs and tests run under qemu-user (qemu-aarch64, package
# qemu-user), with the cross C library's root as its prefix: CTest, the
# test discovery and the tests that start the programs all go through it,
# so the host's binfmt_misc registrations are neither needed nor used.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# The cross C library's loader (libc6-ARCH-cross) must load that same C
# library, not the multiarch libc6:ARCH the target's -dev packages pull in,
# whose version differs (a mismatch aborts every program at start).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
