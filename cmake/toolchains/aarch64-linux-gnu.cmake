# SPDX-License-Identifier: MIT
# aarch64-linux-gnu.cmake - toolchain for cross-building romtools for 64-bit ARM (Debian's arm64).
#
# Needs g++-aarch64-linux-gnu and qemu-user, and the target's libraries
# (liblzo2-dev, zlib1g-dev, nettle-dev, libgtest-dev for the suite) either
# unpacked in ROMTOOLS_TARGET_ROOT or installed as arm64 multiarch packages
# (debian-cross.cmake, docs/portability.md). The programs and tests run
# under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(romtools_triplet aarch64-linux-gnu)
set(romtools_multiarch aarch64-linux-gnu)
set(romtools_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
