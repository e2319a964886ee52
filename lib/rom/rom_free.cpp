// SPDX-License-Identifier: MIT
// rom_free.cpp - the free runs of a GBA ROM (rom_free.h).
//
// The walk keeps `blocked_end`, the end of the listed streams that start at
// or before the current offset (the largest, since they may overlap), and
// `next_start`, where the next listed stream begins: a run may start only
// at an aligned offset at or past blocked_end, and stops at next_start.
// The result is counted in one walk and written in a second, so that it
// is allocated once at its exact size.
#include "rom/rom_free.h"

#include <cstdlib>

namespace romtools {

namespace {

constexpr size_t align_up(size_t n) { return (n + 3) / 4 * 4; }

bool is_fill(uint8_t b, int fill) { return fill == ROM_FREE_ANY_FILL ? (b == 0x00 || b == 0xFF) : b == fill; }

// Walks the ROM's free runs of at least min_size bytes; writes them to
// runs when it is not null, and returns how many there are.
size_t walk_runs(const uint8_t* rom, size_t size, const rom_scan_result& streams, const rom_free_options& options,
                 rom_free_run* runs) {
  // Nothing past the scan's first undecoded candidate is known to be free.
  const size_t end = streams.unchecked > 0 && streams.first_unchecked < size ? streams.first_unchecked : size;
  const size_t min_size = options.min_size == 0 ? 1 : options.min_size;
  size_t count = 0;
  size_t next = 0;  // the next listed stream not yet passed
  size_t blocked_end = 0;
  size_t at = ROM_HEADER_SIZE;
  while (at < end) {
    while (next < streams.count && streams.streams[next].offset <= at) {
      const rom_stream& s = streams.streams[next];
      const size_t s_end = static_cast<size_t>(s.offset) + s.stream_size;
      if (s_end > blocked_end) blocked_end = s_end;
      ++next;
    }
    if (at < blocked_end) {
      at = align_up(blocked_end);
      continue;
    }
    const uint8_t byte = rom[at];
    if (!is_fill(byte, options.fill)) {
      at += 4;
      continue;
    }
    const size_t stop = next < streams.count && streams.streams[next].offset < end ? streams.streams[next].offset : end;
    size_t run_end = at + 1;
    while (run_end < stop && rom[run_end] == byte) ++run_end;
    if (run_end - at >= min_size) {
      if (runs != nullptr) runs[count] = rom_free_run{static_cast<uint32_t>(at), static_cast<uint32_t>(run_end - at), byte};
      ++count;
    }
    at = align_up(run_end);
  }
  return count;
}

}  // namespace

rom_scan_status rom_free_space(const uint8_t* rom, size_t size, const rom_scan_result& streams,
                               const rom_free_options& options, rom_free_result* result) {
  *result = rom_free_result{};
  const size_t count = walk_runs(rom, size, streams, options, nullptr);
  if (count == 0) return rom_scan_ok;
  rom_free_run* runs = static_cast<rom_free_run*>(malloc(count * sizeof(rom_free_run)));
  if (runs == nullptr) return rom_scan_out_of_memory;
  walk_runs(rom, size, streams, options, runs);
  result->runs = runs;
  result->count = count;
  return rom_scan_ok;
}

void rom_free_space_free(rom_free_result* result) {
  free(result->runs);
  *result = rom_free_result{};
}

}  // namespace romtools
