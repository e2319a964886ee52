#!/bin/sh
# setup.sh - installs what is missing from Debian, builds kelp and sorrel in
# build/, and runs each once on an example file.
set -eu
cd "$(dirname "$0")"

packages="g++ cmake make pkg-config liblzo2-dev libgtest-dev libbenchmark-dev groff-base dpkg-dev valgrind"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
    missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get update
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y $missing
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DROMTOOLS_WERROR=ON
cmake --build build -j "$(nproc)"

build/kelp README.md build/README.md.lz
build/sorrel examples/example.npc build/example.nes
