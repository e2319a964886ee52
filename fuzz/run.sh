#!/bin/sh
# SPDX-License-Identifier: MIT
# run.sh - builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and
# runs each for a bounded time on a copy of its seed corpus, failing on any
# finding.
#
#   fuzz/run.sh [SECONDS]       # default 60 seconds per target
#
# The build goes to build-fuzz/ (FUZZ_BUILD_DIR overrides it). New corpus
# entries and crash reproducers are kept in a temporary directory, so the
# repository is not modified; on a finding its path is printed, and the
# crashing input belongs in fuzz/regressions/<target>/.
set -eu
cd "$(dirname "$0")/.."

seconds="${1:-60}"
build="${FUZZ_BUILD_DIR:-build-fuzz}"

CXX="${CXX:-clang++}" cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DROMTOOLS_FUZZ=ON -DROMTOOLS_SANITIZE=ON -DROMTOOLS_TESTS=OFF -DROMTOOLS_BENCH=OFF \
  -DROMTOOLS_WERROR=ON
cmake --build "$build" -j "$(nproc)" --target npc_reader_fuzz npc_info_fuzz lz77_encoder_fuzz dulse_lz77_fuzz lz77_threads_fuzz \
  scan_fuzz formats_fuzz gfx_convert_fuzz png_read_fuzz patch_apply_fuzz

work="$(mktemp -d "${TMPDIR:-/tmp}/romtools-fuzz.XXXXXX")"
status=0
for target in npc_reader npc_info lz77_encoder dulse_lz77 lz77_threads scan formats gfx_convert png_read patch_apply; do
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  seeds="$target"
  case "$target" in dulse_lz77 | lz77_threads) seeds=lz77_encoder ;; esac  # the encoder's seeds serve all three
  if [ "$target" = npc_info ]; then seeds="npc_info npc_reader"; fi  # its own and the reader's
  for dir in $seeds; do cp fuzz/corpus/"$dir"/* "$work/$target/corpus/"; done
  extra=""
  if [ -d fuzz/regressions/"$target" ]; then extra="fuzz/regressions/$target"; fi
  dict=""
  case "$target" in npc_reader | npc_info) dict="-dict=fuzz/npc.dict" ;; esac
  echo "== $target: $seconds s"
  # shellcheck disable=SC2086
  if ! "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=25 \
       -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/" $dict \
       "$work/$target/corpus" $extra; then
    echo "== $target: FINDING, reproducer in $work/$target/artifacts/"
    status=1
  fi
done

if [ "$status" -eq 0 ]; then rm -rf "$work"; fi
exit "$status"
