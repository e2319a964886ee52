# SPDX-License-Identifier: MIT
# i686-linux-gnu.cmake - toolchain for cross-building romtools for 32-bit x86 (Debian's i386).
#
# Needs g++-i686-linux-gnu, and the target's libraries (liblzo2-dev,
# zlib1g-dev, nettle-dev, libgtest-dev for the suite) either unpacked in
# ROMTOOLS_TARGET_ROOT or installed as i386 multiarch packages
# (debian-cross.cmake, docs/portability.md). An x86-64 host runs the
# programs and tests itself, without an emulator: that needs the i386 C
# library's loader (libc6:i386, at the host C library's version) and the
# 32-bit C++ library (lib32stdc++6). Debian's directory for the target's
# libraries is i386-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(romtools_triplet i686-linux-gnu)
set(romtools_multiarch i386-linux-gnu)
set(romtools_qemu "")
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
