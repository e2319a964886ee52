// SPDX-License-Identifier: MIT
// gba_video_model.h - the tests' own reading of GBA and NES graphics bytes
// into a picture, written from the hardware's rules and nothing else:
//
//   4bpp tile   32 bytes, rows top to bottom, 4 bytes a row, the left pixel
//               of each byte in its low nibble
//   8bpp tile   64 bytes, one byte a pixel
//   NES tile    16 bytes: bytes 0-7 bit 0 of rows 0-7, bytes 8-15 bit 1, the
//               leftmost pixel in bit 7
//   text map    16-bit little-endian entries: tile bits 0-9, horizontal flip
//               10, vertical flip 11, palette bank 12-15; with screenblocks,
//               32x32 blocks of entries, left before right, top before bottom
//   affine map  one byte an entry, the tile index; no flips
//   sprites     frames laid left to right, top to bottom, each frame's tiles
//               in 1D order (its tile rows one after another)
//   mode 3      16-bit little-endian BGR555 pixels in rows
//   mode 4      8-bit palette indices in rows
//
// A pixel of value 0 is transparent, shown as -1; any other is the BGR555
// colour its palette entry holds (4bpp: entry 16 * bank + value), or, with
// no palette, the value itself. Mode 3's pixels are their own colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gba_video_model {

struct picture {
  int width = 0;
  int height = 0;
  std::vector<int32_t> pixels;  // -1 transparent, else BGR555 (or a palette value)
  int32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct layout {
  int bpp = 4;             // 4 or 8
  bool nes = false;
  bool screenblocks = false;
  bool affine = false;
  int tile_base = 0;
  int sprite_width = 0;    // pixels; 0: no sprites
  int sprite_height = 0;
};

inline size_t tile_size(const layout& l) { return l.nes ? 16 : l.bpp == 8 ? 64 : 32; }

// Pixel (x, y) of tile `tile` (counted from the tiles' first byte).
inline int tile_value(const std::vector<uint8_t>& tiles, const layout& l, size_t tile, int x, int y) {
  const uint8_t* t = tiles.data() + tile * tile_size(l);
  if (l.nes) return (t[y] >> (7 - x) & 1) | (t[8 + y] >> (7 - x) & 1) << 1;
  if (l.bpp == 8) return t[y * 8 + x];
  const uint8_t b = t[y * 4 + x / 2];
  return x % 2 == 0 ? b & 0x0F : b >> 4;
}

inline int32_t colour_of(const std::vector<uint8_t>& palette, int bank, int value, const layout& l) {
  if (value == 0) return -1;
  if (palette.empty()) return value;
  const size_t entry = static_cast<size_t>(l.bpp == 8 && !l.nes ? value : bank * (l.nes ? 4 : 16) + value);
  if (2 * entry + 1 >= palette.size()) return -2;  // past the palette: never what a test expects
  return (palette[2 * entry] | palette[2 * entry + 1] << 8) & 0x7FFF;
}

// The tiles drawn in order, width_tiles a row (sprites: frames of the
// layout's size, width_tiles a multiple of the frame's width), bank 0.
inline picture draw_tiles(const std::vector<uint8_t>& tiles, const std::vector<uint8_t>& palette, const layout& l,
                          int width_tiles) {
  const size_t count = tiles.size() / tile_size(l);
  picture p;
  const int frame_w = l.sprite_width > 0 ? l.sprite_width / 8 : 1;
  const int frame_h = l.sprite_height > 0 ? l.sprite_height / 8 : 1;
  const size_t per_frame = static_cast<size_t>(frame_w) * frame_h;
  const int frames_a_row = width_tiles / frame_w;
  const size_t frames = (count + per_frame - 1) / per_frame;
  const int frame_rows = static_cast<int>((frames + frames_a_row - 1) / frames_a_row);
  p.width = width_tiles * 8;
  p.height = frame_rows * frame_h * 8;
  p.pixels.assign(static_cast<size_t>(p.width) * p.height, -1);
  for (size_t t = 0; t < count; ++t) {
    const size_t frame = t / per_frame;
    const int in_frame = static_cast<int>(t % per_frame);
    const int tx = static_cast<int>(frame % frames_a_row) * frame_w + in_frame % frame_w;
    const int ty = static_cast<int>(frame / frames_a_row) * frame_h + in_frame / frame_w;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        p.pixels[static_cast<size_t>(ty * 8 + y) * p.width + tx * 8 + x] =
            colour_of(palette, 0, tile_value(tiles, l, t, x, y), l);
      }
    }
  }
  return p;
}

// A map of map_width entries a row drawn with its tiles; a tile outside the
// tiles is drawn -3 in every pixel.
inline picture draw_map(const std::vector<uint8_t>& tiles, const std::vector<uint8_t>& palette,
                        const std::vector<uint8_t>& map, const layout& l, int map_width) {
  const size_t entry_bytes = l.affine ? 1 : 2;
  const int map_height = static_cast<int>(map.size() / entry_bytes / map_width);
  const size_t count = tiles.size() / tile_size(l);
  picture p;
  p.width = map_width * 8;
  p.height = map_height * 8;
  p.pixels.assign(static_cast<size_t>(p.width) * p.height, -1);
  for (int cy = 0; cy < map_height; ++cy) {
    for (int cx = 0; cx < map_width; ++cx) {
      size_t slot = static_cast<size_t>(cy) * map_width + cx;
      if (l.screenblocks) {
        const int blocks_a_row = map_width / 32;
        slot = static_cast<size_t>((cy / 32) * blocks_a_row + cx / 32) * 1024 + (cy % 32) * 32 + cx % 32;
      }
      const unsigned entry = l.affine ? map[slot] : map[2 * slot] | map[2 * slot + 1] << 8;
      const int tile = static_cast<int>(l.affine ? entry : entry & 0x3FF) - l.tile_base;
      const bool hflip = !l.affine && (entry & 0x400) != 0;
      const bool vflip = !l.affine && (entry & 0x800) != 0;
      const int bank = l.affine ? 0 : static_cast<int>(entry >> 12);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          int32_t c = -3;
          if (tile >= 0 && static_cast<size_t>(tile) < count) {
            c = colour_of(palette, bank, tile_value(tiles, l, static_cast<size_t>(tile), hflip ? 7 - x : x,
                                                    vflip ? 7 - y : y),
                          l);
          }
          p.pixels[static_cast<size_t>(cy * 8 + y) * p.width + cx * 8 + x] = c;
        }
      }
    }
  }
  return p;
}

// Mode 3 (bpp 4: 16-bit pixels, their own colours) or mode 4 (bpp 8: indices).
inline picture draw_bitmap(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& palette, int bpp,
                           int width, int height) {
  picture p;
  p.width = width;
  p.height = height;
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    if (bpp == 8) {
      layout l;
      l.bpp = 8;
      p.pixels.push_back(colour_of(palette, 0, bytes[i], l));
    } else {
      p.pixels.push_back((bytes[2 * i] | bytes[2 * i + 1] << 8) & 0x7FFF);
    }
  }
  return p;
}

// The first pixel where two pictures differ, in words; empty when they are the same.
inline std::string difference(const picture& got, const picture& want) {
  if (got.width != want.width || got.height != want.height) {
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", want " +
           std::to_string(want.width) + "x" + std::to_string(want.height);
  }
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < want.width; ++x) {
      if (got.at(x, y) != want.at(x, y)) {
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got.at(x, y)) +
               ", want " + std::to_string(want.at(x, y));
      }
    }
  }
  return "";
}

}  // namespace gba_video_model
