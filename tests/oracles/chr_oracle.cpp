// SPDX-License-Identifier: MIT
// chr_oracle.cpp - NES CHR tiles decoded pixel by pixel, one bit of each
// plane at a time.
#include "chr_oracle.h"

namespace chr_reference {

bool decode_chr(const uint8_t* data, size_t size, std::vector<chr_tile>* tiles) {
  tiles->clear();
  if (size % CHR_TILE_BYTES != 0) return false;
  for (size_t start = 0; start < size; start += CHR_TILE_BYTES) {
    chr_tile tile;
    for (int y = 0; y < 8; ++y) {
      const uint8_t plane0 = data[start + y];
      const uint8_t plane1 = data[start + 8 + y];
      for (int x = 0; x < 8; ++x) {
        const int bit = 7 - x;  // the leftmost pixel is the top bit
        const int low = (plane0 >> bit) & 1;
        const int high = (plane1 >> bit) & 1;
        tile.value[y][x] = static_cast<uint8_t>(low | high << 1);
      }
    }
    tiles->push_back(tile);
  }
  return true;
}

}  // namespace chr_reference
