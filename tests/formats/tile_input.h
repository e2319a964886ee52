// SPDX-License-Identifier: MIT
// tile_input.h - 4bpp tile data with repeats, the run-length and filter
// formats' typical input, shared by their tests and benchmark.
//
// A tile set as games store one: 8x8 tiles of 32 bytes, two pixels a byte,
// drawn from a small palette of shapes (blank tiles, solid fills, gradients,
// outlines, noise) with many tiles repeated, as background sets are. Seeded
// and sequential like the other sample inputs: a prefix of a larger input is
// the input of that size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sample_inputs.h"

namespace test_support {

inline std::vector<uint8_t> make_tiles(size_t size) {
  random_source random(0x711E5u);
  std::vector<uint8_t> out;
  out.reserve(size + 32);
  std::vector<std::vector<uint8_t>> drawn;  // earlier tiles, for the repeats
  while (out.size() < size) {
    std::vector<uint8_t> tile(32, 0);
    const uint32_t kind = random.below(10);
    if (kind < 3 && !drawn.empty()) {
      tile = drawn[random.below(static_cast<uint32_t>(drawn.size()))];
    } else if (kind < 5) {
      const uint8_t colour = static_cast<uint8_t>(random.below(16));
      for (uint8_t& b : tile) b = static_cast<uint8_t>(colour | colour << 4);
    } else if (kind < 7) {
      for (int row = 0; row < 8; ++row) {
        const uint8_t colour = static_cast<uint8_t>((row + random.below(2)) & 15);
        for (int k = 0; k < 4; ++k) tile[row * 4 + k] = static_cast<uint8_t>(colour | colour << 4);
      }
    } else if (kind < 9) {
      const uint8_t edge = static_cast<uint8_t>(1 + random.below(15));
      for (int row = 0; row < 8; ++row) {
        for (int k = 0; k < 4; ++k) {
          const bool border = row == 0 || row == 7;
          tile[row * 4 + k] = border ? static_cast<uint8_t>(edge | edge << 4) : 0;
        }
        tile[row * 4] |= edge;
        tile[row * 4 + 3] |= static_cast<uint8_t>(edge << 4);
      }
    } else {
      for (uint8_t& b : tile) b = static_cast<uint8_t>(random.below(256));
    }
    if (drawn.size() < 64) drawn.push_back(tile);
    out.insert(out.end(), tile.begin(), tile.end());
  }
  out.resize(size);
  return out;
}

}  // namespace test_support
