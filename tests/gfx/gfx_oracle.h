// SPDX-License-Identifier: MIT
// gfx_oracle.h - what the GBA's video hardware shows for tiles, palettes
// and maps, written from the hardware's description alone (not from
// lib/gfx), to check gfx_convert's bytes.
//
// Every function gives one value a pixel, in rows: the BGR555 colour drawn,
// or TRANSPARENT where the pixel's value is 0 (entry 0 of its bank is never
// drawn; the backdrop shows through). A 4bpp tile is 32 bytes, 4 a row, the
// left pixel of a byte in its low nibble; an 8bpp tile 64 bytes, one a
// pixel; a NES tile 16 bytes, plane 0 (bit 0 of each pixel) in bytes 0-7 and
// plane 1 in bytes 8-15, the leftmost pixel in bit 7. A text map entry is
// 16 bits little-endian: tile bits 0-9, horizontal flip 10, vertical flip
// 11, bank 12-15; with screenblocks, 32x32 entries a block, blocks in rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gfx_oracle {

constexpr int32_t TRANSPARENT = -1;

// Pixel value (x, y) of tile number tile.
inline int32_t tile_value(const std::vector<uint8_t>& tiles, int bpp, size_t tile, int x, int y) {
  if (bpp == 2) {
    const uint8_t* t = &tiles.at(tile * 16);
    return (t[y] >> (7 - x) & 1) | (t[8 + y] >> (7 - x) & 1) << 1;
  }
  if (bpp == 4) {
    const uint8_t byte = tiles.at(tile * 32 + y * 4 + x / 2);
    return x % 2 == 0 ? byte & 0x0F : byte >> 4;
  }
  return tiles.at(tile * 64 + y * 8 + x);
}

inline int32_t palette_colour(const std::vector<uint8_t>& palette, size_t entry) {
  return (palette.at(2 * entry) | palette.at(2 * entry + 1) << 8) & 0x7FFF;
}

// A text background of width x height tiles (bpp 4 or 8).
inline std::vector<int32_t> draw_text(const std::vector<uint8_t>& tiles, const std::vector<uint8_t>& palette,
                                      const std::vector<uint8_t>& map, int width, int height, int bpp,
                                      bool screenblocks, int tile_base = 0) {
  std::vector<int32_t> out(static_cast<size_t>(width) * 8 * height * 8);
  for (int ty = 0; ty < height; ++ty) {
    for (int tx = 0; tx < width; ++tx) {
      size_t at = static_cast<size_t>(ty) * width + tx;
      if (screenblocks) {
        const int block = (ty / 32) * (width / 32) + tx / 32;
        at = static_cast<size_t>(block) * 1024 + (ty % 32) * 32 + tx % 32;
      }
      const int entry = map.at(2 * at) | map.at(2 * at + 1) << 8;
      const size_t tile = static_cast<size_t>((entry & 0x3FF) - tile_base);
      const bool hflip = entry >> 10 & 1, vflip = entry >> 11 & 1;
      const int bank = entry >> 12;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          const int v = tile_value(tiles, bpp, tile, hflip ? 7 - x : x, vflip ? 7 - y : y);
          const size_t p = (static_cast<size_t>(ty) * 8 + y) * width * 8 + tx * 8 + x;
          out[p] = v == 0 ? TRANSPARENT : palette_colour(palette, bpp == 4 ? bank * 16 + v : v);
        }
      }
    }
  }
  return out;
}

// An affine background: 8-bit entries in rows, 8bpp tiles, no flips.
inline std::vector<int32_t> draw_affine(const std::vector<uint8_t>& tiles, const std::vector<uint8_t>& palette,
                                        const std::vector<uint8_t>& map, int width, int height, int tile_base = 0) {
  std::vector<int32_t> out(static_cast<size_t>(width) * 8 * height * 8);
  for (int ty = 0; ty < height; ++ty) {
    for (int tx = 0; tx < width; ++tx) {
      const size_t tile = static_cast<size_t>(map.at(static_cast<size_t>(ty) * width + tx) - tile_base);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          const int v = tile_value(tiles, 8, tile, x, y);
          out[(static_cast<size_t>(ty) * 8 + y) * width * 8 + tx * 8 + x] =
              v == 0 ? TRANSPARENT : palette_colour(palette, v);
        }
      }
    }
  }
  return out;
}

// Tiles laid in rows of width tiles with no map, tile t through bank banks[t]
// (4bpp; 2bpp: banks of 4 entries; 8bpp: no banks).
inline std::vector<int32_t> draw_tiles(const std::vector<uint8_t>& tiles, const std::vector<uint8_t>& palette,
                                       const std::vector<uint8_t>& banks, int width, int height, int bpp) {
  std::vector<int32_t> out(static_cast<size_t>(width) * 8 * height * 8);
  const int group = bpp == 4 ? 16 : bpp == 2 ? 4 : 0;
  for (int t = 0; t < width * height; ++t) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const int v = tile_value(tiles, bpp, t, x, y);
        const size_t p = (static_cast<size_t>(t / width) * 8 + y) * width * 8 + (t % width) * 8 + x;
        out[p] = v == 0 ? TRANSPARENT : palette_colour(palette, group * banks.at(t) + v);
      }
    }
  }
  return out;
}

// The colour an RGBA pixel should show: its channels' top 5 bits, or
// TRANSPARENT for alpha 0.
inline int32_t source_colour(const uint8_t* rgba) {
  if (rgba[3] == 0) return TRANSPARENT;
  return (rgba[0] >> 3) | (rgba[1] >> 3) << 5 | (rgba[2] >> 3) << 10;
}

}  // namespace gfx_oracle
