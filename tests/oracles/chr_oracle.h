// SPDX-License-Identifier: MIT
// chr_oracle.h - a plain NES CHR decoder, the tests' second opinion on the
// library's NES tiles.
//
// Written from the CHR layout alone: a tile is 16 bytes; bytes 0-7 are
// plane 0 of rows 0-7 (bit 0 of each pixel's 2-bit value), bytes 8-15
// plane 1 of the same rows (bit 1); in each byte the leftmost pixel is bit
// 7. It shares no code with the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace chr_reference {

constexpr size_t CHR_TILE_BYTES = 16;

// One tile's pixel values (0-3), value[y][x].
struct chr_tile {
  uint8_t value[8][8];
};

// Decodes data[0..size) as whole tiles into *tiles. False (and *tiles
// empty) when size is not a multiple of 16.
bool decode_chr(const uint8_t* data, size_t size, std::vector<chr_tile>* tiles);

}  // namespace chr_reference
