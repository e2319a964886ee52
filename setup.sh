#!/bin/sh
# SPDX-License-Identifier: MIT
# setup.sh - installs what is missing from Debian, builds kelp, sorrel and
# dulse in build/, and runs each once on an example file.
#
# Packages are installed with apt-get: directly as root, through sudo for
# another user who has it. Without either, it names what is missing and
# stops, changing nothing.
set -eu
cd "$(dirname "$0")"

# debhelper, dh-python, dpkg-dev and lintian are for the Debian packages:
# building them (dpkg-buildpackage, as the packaging test does) and
# checking them. python3 runs the Python module's tests.
# zlib and nettle give dulse info its CRC32, MD5 and SHA-1; the tests check
# them against crc32 (libarchive-zip-perl), md5sum and sha1sum; nlohmann-json3-dev
# writes scan --json and info --json, and its tests parse them; libpng-dev
# reads and writes the PNG images of dulse gfx and dulse png.
# The ARM cross toolchain (with newlib for <stdint.h>) assembles and
# compiles what dulse embed writes, in its tests; libmgba-dev's BIOS judges
# every stream the tests write; chromium opens scan --gallery's page headless
# in its tests.
packages="g++ cmake make pkg-config liblzo2-dev zlib1g-dev nettle-dev nlohmann-json3-dev libpng-dev libarchive-zip-perl libgtest-dev libbenchmark-dev libmgba-dev chromium groff-base dpkg-dev debhelper dh-python lintian valgrind python3
  gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
    missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    sudo=""
  elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
  else
    echo "setup.sh: missing Debian packages:$missing" >&2
    echo "Run it as root, or have root run 'apt-get install$missing', then run it again." >&2
    exit 1
  fi
  echo "Installing:$missing"
  $sudo apt-get update
  # env, because sudo would drop DEBIAN_FRONTEND from the environment.
  # shellcheck disable=SC2086
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DROMTOOLS_WERROR=ON
cmake --build build -j "$(nproc)"

build/kelp README.md build/README.md.lz
build/sorrel examples/example.npc build/example.nes
build/dulse check build/README.md.lz
