// SPDX-License-Identifier: MIT
// gfx_images.h - generated images for the graphics tests: colours drawn
// from a few banks, tiles repeated and flipped, frames of one bank each.
//
// Every image is a fixed function of its seed (random_source), so a
// failure replays from the seed its test names. Colours are distinct at
// 15 bits and never BACKDROP (what a test puts at palette entry 0, so that
// a transparent pixel, which must become value 0, is seen as the
// backdrop); each keeps random low bits in its 24-bit form, which the
// conversion must drop. A source pixel's expected colour is its BGR555
// value, or BACKDROP when it is transparent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "random_source.h"

namespace gfx_images {

// Not one of the generated colours: what a test shows at entry 0.
constexpr uint16_t BACKDROP = 0x2CE3;  // red 3, green 7, blue 11
// Not one of the generated colours either: the transparent colour of the
// images that mark transparent pixels by colour rather than alpha.
constexpr uint32_t KEY_RGB = 0xFF00FF;
constexpr uint16_t KEY_BGR555 = 0x7C1F;

struct colour {
  uint8_t r, g, b;
  uint16_t bgr555() const { return static_cast<uint16_t>((r >> 3) | (g >> 3) << 5 | (b >> 3) << 10); }
};

struct source_image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;          // width * height * 4
  std::vector<uint8_t> indices;       // indexed images only
  std::vector<romtools::gfx_rgba> palette;
  bool keyed = false;                 // pixels of KEY_RGB are transparent too

  bool transparent(int x, int y) const {
    const uint8_t* p = &rgba[4 * (static_cast<size_t>(y) * width + x)];
    return p[3] == 0 || (keyed && (uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]) == KEY_RGB);
  }
  // What the hardware must draw for the pixel: its BGR555, or BACKDROP.
  uint16_t expected(int x, int y) const {
    if (transparent(x, y)) return BACKDROP;
    const uint8_t* p = &rgba[4 * (static_cast<size_t>(y) * width + x)];
    return colour{p[0], p[1], p[2]}.bgr555();
  }
  romtools::gfx_image view() const {
    romtools::gfx_image image;
    image.width = width;
    image.height = height;
    image.rgba = rgba.data();
    if (!indices.empty()) {
      image.indices = indices.data();
      image.palette = palette.data();
      image.palette_size = static_cast<int32_t>(palette.size());
    }
    return image;
  }
};

// count colours, distinct at 15 bits and none BACKDROP.
inline std::vector<colour> distinct_colours(test_support::random_source& rng, size_t count) {
  std::vector<bool> used(32768, false);
  used[BACKDROP] = true;
  used[KEY_BGR555] = true;
  std::vector<colour> colours;
  while (colours.size() < count) {
    const uint32_t c = rng.below(32768);
    if (used[c]) continue;
    used[c] = true;
    const uint32_t low = rng.below(512);  // three low bits for each channel
    colours.push_back({static_cast<uint8_t>((c & 31) << 3 | (low & 7)), static_cast<uint8_t>(((c >> 5) & 31) << 3 | ((low >> 3) & 7)),
                       static_cast<uint8_t>(((c >> 10) & 31) << 3 | (low >> 6))});
  }
  return colours;
}

struct tiled_options {
  int32_t width_tiles = 32;
  int32_t height_tiles = 32;
  int32_t banks = 1;              // disjoint colour sets
  int32_t bank_colours = 15;      // colours in each
  int32_t pool = 64;              // distinct base tiles, base j in bank j mod banks
  // When not 0, base j takes its colours from the bank_colours colours
  // from j * window_step on instead (all banks * bank_colours of them in a
  // ring): colour sets that overlap, which banks must share.
  int32_t window_step = 0;
  bool flips = true;              // place base tiles flipped as well
  uint32_t transparent_in_256 = 16;  // a pixel's chance of being transparent, in 256ths
  bool keyed = false;             // transparent pixels are KEY_RGB (opaque) rather than alpha 0
};

// An RGBA image of base tiles, each placed as it is or flipped; every
// base tile's colours come from its one bank, so a 4bpp conversion needs
// at most `banks` banks.
inline source_image tiled_image(test_support::random_source& rng, const tiled_options& o) {
  const std::vector<colour> colours = distinct_colours(rng, static_cast<size_t>(o.banks) * o.bank_colours);
  // pool[j][y * 8 + x]: colour index, or -1 for transparent.
  std::vector<std::vector<int>> pool(static_cast<size_t>(o.pool), std::vector<int>(64));
  for (int32_t j = 0; j < o.pool; ++j) {
    const int32_t total = o.banks * o.bank_colours;
    const int32_t first = o.window_step != 0 ? (j * o.window_step) % total : (j % o.banks) * o.bank_colours;
    for (int& v : pool[j]) {
      v = rng.below(256) < o.transparent_in_256 ? -1
                                               : static_cast<int>((first + static_cast<int32_t>(rng.below(o.bank_colours))) % total);
    }
  }
  source_image image;
  image.keyed = o.keyed;
  image.width = o.width_tiles * 8;
  image.height = o.height_tiles * 8;
  image.rgba.assign(static_cast<size_t>(image.width) * image.height * 4, 0);
  for (int32_t ty = 0; ty < o.height_tiles; ++ty) {
    for (int32_t tx = 0; tx < o.width_tiles; ++tx) {
      const std::vector<int>& base = pool[rng.below(static_cast<uint32_t>(o.pool))];
      const uint32_t flip = o.flips ? rng.below(4) : 0;  // bit 0 horizontal, bit 1 vertical
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          const int sx = flip & 1 ? 7 - x : x;
          const int sy = flip & 2 ? 7 - y : y;
          const int v = base[sy * 8 + sx];
          uint8_t* p = &image.rgba[4 * ((static_cast<size_t>(ty) * 8 + y) * image.width + tx * 8 + x)];
          if (v < 0) {
            // Transparent: alpha 0, or the key colour.
            if (o.keyed) {
              p[0] = static_cast<uint8_t>(KEY_RGB >> 16);
              p[1] = static_cast<uint8_t>(KEY_RGB >> 8);
              p[2] = static_cast<uint8_t>(KEY_RGB);
              p[3] = 255;
            }
            continue;
          }
          p[0] = colours[v].r;
          p[1] = colours[v].g;
          p[2] = colours[v].b;
          p[3] = 255;
        }
      }
    }
  }
  return image;
}

// An RGBA image of frames of frame_w x frame_h pixels, frames_x across and
// frames_y down, each frame's colours from one of `banks` sets of
// bank_colours.
inline source_image frames_image(test_support::random_source& rng, int32_t frame_w, int32_t frame_h, int32_t frames_x,
                                 int32_t frames_y, int32_t banks, int32_t bank_colours) {
  const std::vector<colour> colours = distinct_colours(rng, static_cast<size_t>(banks) * bank_colours);
  source_image image;
  image.width = frame_w * frames_x;
  image.height = frame_h * frames_y;
  image.rgba.assign(static_cast<size_t>(image.width) * image.height * 4, 0);
  for (int32_t fy = 0; fy < frames_y; ++fy) {
    for (int32_t fx = 0; fx < frames_x; ++fx) {
      const uint32_t bank = rng.below(static_cast<uint32_t>(banks));
      for (int32_t y = 0; y < frame_h; ++y) {
        for (int32_t x = 0; x < frame_w; ++x) {
          if (rng.below(256) < 16) continue;
          const colour& c = colours[bank * bank_colours + rng.below(static_cast<uint32_t>(bank_colours))];
          uint8_t* p = &image.rgba[4 * ((static_cast<size_t>(fy) * frame_h + y) * image.width + fx * frame_w + x)];
          p[0] = c.r;
          p[1] = c.g;
          p[2] = c.b;
          p[3] = 255;
        }
      }
    }
  }
  return image;
}

// An indexed image over `palette` made of `pool` base tiles, each placed
// as it is or flipped: each base tile's indices lie in one 16-entry bank
// (index 0, transparent, among them; never 16b for another bank), so that
// the conversion keeps them. rgba holds the same pixels, for the expected
// colours.
inline source_image indexed_image(test_support::random_source& rng, int32_t width_tiles, int32_t height_tiles,
                                  const std::vector<romtools::gfx_rgba>& palette, int32_t pool) {
  const uint32_t banks = static_cast<uint32_t>(palette.size() / 16);
  std::vector<std::vector<uint8_t>> bases(static_cast<size_t>(pool), std::vector<uint8_t>(64));
  for (std::vector<uint8_t>& base : bases) {
    const uint32_t bank = rng.below(banks);
    for (uint8_t& index : base) {
      const uint32_t v = rng.below(16);  // 0: transparent
      index = v == 0 ? 0 : static_cast<uint8_t>(bank * 16 + v);
    }
  }
  source_image image;
  image.width = width_tiles * 8;
  image.height = height_tiles * 8;
  image.palette = palette;
  image.indices.assign(static_cast<size_t>(image.width) * image.height, 0);
  image.rgba.assign(image.indices.size() * 4, 0);
  for (int32_t ty = 0; ty < height_tiles; ++ty) {
    for (int32_t tx = 0; tx < width_tiles; ++tx) {
      const std::vector<uint8_t>& base = bases[rng.below(static_cast<uint32_t>(pool))];
      const uint32_t flip = rng.below(4);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          const uint8_t index = base[(flip & 2 ? 7 - y : y) * 8 + (flip & 1 ? 7 - x : x)];
          const size_t i = (static_cast<size_t>(ty) * 8 + y) * image.width + tx * 8 + x;
          image.indices[i] = index;
          if (index == 0) continue;
          image.rgba[4 * i + 0] = palette[index].r;
          image.rgba[4 * i + 1] = palette[index].g;
          image.rgba[4 * i + 2] = palette[index].b;
          image.rgba[4 * i + 3] = 255;
        }
      }
    }
  }
  return image;
}

// A palette of banks * 16 entries of distinct colours (entry 16b black,
// the transparent entry of each bank).
inline std::vector<romtools::gfx_rgba> bank_palette(test_support::random_source& rng, int32_t banks) {
  const std::vector<colour> colours = distinct_colours(rng, static_cast<size_t>(banks) * 15);
  std::vector<romtools::gfx_rgba> palette(static_cast<size_t>(banks) * 16, romtools::gfx_rgba{0, 0, 0, 255});
  for (int32_t b = 0; b < banks; ++b) {
    for (int v = 1; v < 16; ++v) {
      const colour& c = colours[static_cast<size_t>(b) * 15 + v - 1];
      palette[static_cast<size_t>(b) * 16 + v] = {c.r, c.g, c.b, 255};
    }
  }
  return palette;
}

}  // namespace gfx_images
