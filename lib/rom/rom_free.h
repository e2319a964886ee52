// SPDX-License-Identifier: MIT
// rom_free.h - the free space of a GBA ROM: where a new stream can go
// without taking a byte the game uses.
//
// A free run starts at a 4-byte aligned offset after the cartridge header
// (the BIOS reads a stream from an aligned address) and is one byte
// repeated: 0x00, or 0xFF (what flash erases to, and what most tools pad a
// ROM with). A run is only as long as nothing the scan knows is inside it:
// the bytes of every stream the scan lists (with or without a pointer) are
// never free, since a stream of zeros is data the game decodes, not room;
// and when the scan stopped at its work limit, nothing from its first
// undecoded candidate on is known to be free, so no run reaches past it.
// So a run ends at the first other byte, at a listed stream's start, at
// that limit, or at the ROM's end, and its end need not be aligned.
//
// The search is one pass over the ROM's bytes beside the scan's streams in
// offset order (they may overlap: a chance header inside another stream's
// data), so it costs O(size + streams) and allocates only the result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rom/rom_scan.h"

namespace romtools {

// Below this many bytes a run is not worth listing: a stream of a few
// dozen bytes is a table or a short string, and every ROM has thousands of
// such gaps of zeros between its objects.
constexpr uint32_t ROM_DEFAULT_FREE_MIN = 64;

// The byte value of rom_free_options::fill that stands for "0x00 or 0xFF".
constexpr int ROM_FREE_ANY_FILL = -1;

struct rom_free_options {
  uint32_t min_size = ROM_DEFAULT_FREE_MIN;  // the shortest run listed (0 counts as 1)
  int fill = ROM_FREE_ANY_FILL;              // one byte value (0..255) or ROM_FREE_ANY_FILL
};

struct rom_free_run {
  uint32_t offset;  // 4-byte aligned, at least ROM_HEADER_SIZE
  uint32_t size;
  uint8_t byte;
};

// The runs in offset order; `runs` is malloc'd (null when count is 0) and
// released by rom_free_space_free.
struct rom_free_result {
  rom_free_run* runs = nullptr;
  size_t count = 0;
};

// REQUIRES: streams is what rom_scan gave for this rom and size.
// Lists the free runs of at least options.min_size bytes. Fills *result
// on success and leaves it empty otherwise.
rom_scan_status rom_free_space(const uint8_t* rom, size_t size, const rom_scan_result& streams,
                               const rom_free_options& options, rom_free_result* result);
void rom_free_space_free(rom_free_result* result);

}  // namespace romtools
