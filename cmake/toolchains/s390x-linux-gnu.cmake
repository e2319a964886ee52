# SPDX-License-Identifier: MIT
# s390x-linux-gnu.cmake - toolchain for cross-building romtools for big-endian IBM Z (Debian's s390x).
#
# Needs g++-s390x-linux-gnu and qemu-user, and the target's libraries
# (liblzo2-dev, zlib1g-dev, nettle-dev, libgtest-dev for the suite) either
# unpacked in ROMTOOLS_TARGET_ROOT or installed as s390x multiarch packages
# (debian-cross.cmake, docs/portability.md). The programs and tests run
# under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(romtools_triplet s390x-linux-gnu)
set(romtools_multiarch s390x-linux-gnu)
set(romtools_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
