# SPDX-License-Identifier: MIT
# i686-linux-gnu.cmake - toolchain for cross-building romtools for 32-bit x86 (Debian's i386).
#
# Uses Debian's cross compiler.
#
# Needs g++-i686-linux-gnu and the multiarch development packages of the target
# (liblzo2-dev:i386, libgtest-dev:i386 for the suite). pkg-config and CMake look
# only in the target's multiarch directories, never the build machine's.
# An x86-64 host runs its programs natively: there is no emulator. Debian
# keeps the target's libraries in /usr/lib/i386-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
