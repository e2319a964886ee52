#!/bin/sh
# SPDX-License-Identifier: MIT
# target-root.sh - unpacks a target architecture's Debian packages that a
# cross build of romtools needs into a folder (ROMTOOLS_TARGET_ROOT for the
# toolchain files), without installing anything.
#
# Usage: target-root.sh ARCH DIR   (ARCH: arm64, s390x, i386)
#
# apt-get download fetches each package at the version the archive holds
# for that architecture, which may differ from the build machine's own
# (security updates do not reach every architecture at once): unpacked
# into a folder of its own, nothing has to match. The list is explicit:
# the development packages and the libraries they link; the C and C++
# libraries are the cross compiler's (libc6-ARCH-cross). apt needs the
# architecture in its lists (dpkg --add-architecture ARCH; apt-get update),
# which installs nothing. DIR is replaced whole; DIR/packages.txt lists
# what it holds.
set -eu
[ $# -eq 2 ] || { echo "usage: $0 ARCH DIR" >&2; exit 2; }
arch="$1"
dir="$2"
packages="liblzo2-dev liblzo2-2 zlib1g-dev zlib1g nettle-dev libnettle8 libhogweed6 libgmp-dev libgmp10 libpng-dev libpng16-16 libgtest-dev"
# Architecture-independent (header-only) packages, fetched by their name alone.
indep_packages="nlohmann-json3-dev"

rm -rf "$dir"
mkdir -p "$dir/debs" "$dir/root"
dir="$(cd "$dir" && pwd)"
names=""
for p in $packages; do names="$names $p:$arch"; done
names="$names $indep_packages"
# As root apt would hand the download to its _apt user, who cannot write here.
# shellcheck disable=SC2086
(cd "$dir/debs" && apt-get download -o APT::Sandbox::User=root $names)
for deb in "$dir"/debs/*.deb; do
  dpkg-deb -x "$deb" "$dir/root"
  # shellcheck disable=SC2016
  dpkg-deb -W --showformat='${Package} ${Version} ${Architecture}\n' "$deb" >> "$dir/packages.txt"
done
root="$dir/root"
# One library folder, as on a merged-/usr system: the packages put some
# libraries under /lib, and their .so links name the build machine's /lib.
if [ -d "$root/lib" ]; then
  (cd "$root/lib" && find . -mindepth 1 -maxdepth 1) | while read -r entry; do
    if [ -d "$root/lib/$entry" ]; then
      mkdir -p "$root/usr/lib/$entry"
      cp -a "$root/lib/$entry/." "$root/usr/lib/$entry/"
    else
      cp -a "$root/lib/$entry" "$root/usr/lib/$entry"
    fi
  done
  rm -rf "${root:?}/lib"
  ln -s usr/lib "$root/lib"
fi
# Absolute links point into the root, never at the build machine's files.
find "$root" -type l | while read -r link; do
  target="$(readlink "$link")"
  case "$target" in
    /lib/*) ln -sfn "$root/usr$target" "$link" ;;
    /*) ln -sfn "$root$target" "$link" ;;
  esac
done
# Links into packages left out (googletest's sources, gmp's C++ library),
# which nothing here uses.
find "$root" -xtype l -delete
rm -rf "$dir/debs"
cat "$dir/packages.txt"
