// SPDX-License-Identifier: MIT
// gfx_convert_fuzz.cpp - libFuzzer target: gfx_convert on arbitrary images
// and options, and gfx_render of what it makes.
//
// Six bytes choose the options and the size, the rest is the image:
//   byte 0: bits 0-1 the depth (0 4bpp, 1 8bpp, 2 NES, 3 a bitmap: mode 3,
//           or mode 4 with bit 6), bit 2 map, bit 3 no reduction, bit 4 no
//           flips, bit 5 screenblocks, bit 6 affine (or mode 4), bit 7 an
//           indexed image
//   byte 1, 2: width and height (tiles: 8 * (1 + b % 64) pixels; bitmaps:
//           1 + b % 64), so that 64-tile screenblock maps are reachable
//   byte 3: bits 0-3 a sprite size (1..12 the object sizes, else none),
//           bits 4-7 the bank cap - 1
//   byte 4: the tile base (its low 6 bits; 0 when it is 0xFF: 255 + tile)
//   byte 5: bit 0 a transparent colour, the first 3 bytes of the image data
//   then: an indexed image's palette size - 1 and 4 bytes an entry, then
//   its indices; else 4 bytes (R, G, B, A) a pixel. The data repeats to fill
//   the image, so that small inputs make tiles that repeat.
//
// Whatever the input, gfx_convert returns a status without crashing; when it
// succeeds, gfx_render of its bytes with the same options must give back an
// image of the same size that shows the same picture at 15-bit colour:
// every transparent pixel value 0 (the backdrop), every other pixel its own
// colour's top 5 bits a channel. An indexed pixel at a bank's entry 0 is
// transparent when the indices are kept, and its colour otherwise: either is
// accepted there.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "gfx/gfx.h"

using namespace romtools;

namespace {

const int32_t SPRITE_SIZES[12][2] = {{8, 8},   {16, 16}, {32, 32}, {64, 64}, {16, 8},  {32, 8},
                                     {32, 16}, {64, 32}, {8, 16},  {8, 32},  {16, 32}, {32, 64}};

uint16_t top_bits(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint16_t>((r >> 3) | (g >> 3) << 5 | (b >> 3) << 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  gfx_options options;
  const uint8_t flags = data[0];
  const int depth = flags & 3;
  options.bpp = depth == 1 || (depth == 3 && flags & 0x40) ? 8 : 4;
  options.nes = depth == 2;
  options.bitmap = depth == 3;
  options.map = flags & 4;
  options.reduce = !(flags & 8);
  options.flip = !(flags & 16);
  options.screenblocks = flags & 32;
  options.affine = depth != 3 && flags & 64;
  const bool indexed = flags & 128;
  const int32_t width = options.bitmap ? 1 + data[1] % 64 : 8 * (1 + data[1] % 64);
  const int32_t height = options.bitmap ? 1 + data[2] % 64 : 8 * (1 + data[2] % 64);
  const int sprite = data[3] & 15;
  if (sprite >= 1 && sprite <= 12) {
    options.sprite_width = SPRITE_SIZES[sprite - 1][0];
    options.sprite_height = SPRITE_SIZES[sprite - 1][1];
  }
  options.max_banks = 1 + (data[3] >> 4);
  options.tile_base = data[4] == 0xFF ? 255 + 1 : data[4] & 63;
  const uint8_t* rest = data + 6;
  const size_t rest_size = size - 6;
  if (data[5] & 1 && rest_size >= 3) {
    options.has_transparent = true;
    options.transparent_rgb = uint32_t{rest[0]} << 16 | uint32_t{rest[1]} << 8 | rest[2];
  }

  const size_t pixels = static_cast<size_t>(width) * height;
  std::vector<uint8_t> rgba, indices;
  std::vector<gfx_rgba> palette;
  gfx_image image;
  image.width = width;
  image.height = height;
  if (indexed) {
    const size_t entries = rest_size > 0 ? size_t{rest[0]} + 1 : 1;
    for (size_t i = 0; i < entries; ++i) {
      const size_t at = 1 + 4 * i;
      auto byte = [&](size_t k) -> uint8_t { return at + k < rest_size ? rest[at + k] : 0xFF; };
      palette.push_back({byte(0), byte(1), byte(2), byte(3)});
    }
    const size_t start = 1 + 4 * entries;
    indices.resize(pixels);
    for (size_t p = 0; p < pixels; ++p) {
      // Past the data, the data again (indices may be past the palette: an error to report).
      indices[p] = start < rest_size ? rest[start + p % (rest_size - start)] : 0;
    }
    image.indices = indices.data();
    image.palette = palette.data();
    image.palette_size = static_cast<int32_t>(palette.size());
  } else {
    rgba.resize(pixels * 4);
    for (size_t k = 0; k < rgba.size(); ++k) rgba[k] = rest_size > 0 ? rest[k % rest_size] : 0;
    image.rgba = rgba.data();
  }

  gfx_result result;
  const gfx_status status = gfx_convert(image, options, &result);
  FUZZ_CHECK(status == result.status);
  if (status != gfx_ok) {
    FUZZ_CHECK(result.tiles.empty() && result.palette.empty() && result.map.empty());
    return 0;
  }

  gfx_render_input input;
  input.tiles = result.tiles.data();
  input.tiles_size = result.tiles.size();
  input.palette = result.palette.empty() ? nullptr : result.palette.data();
  input.palette_size = result.palette.size();
  if (options.map) {
    input.map = result.map.data();
    input.map_size = result.map.size();
    input.map_width = result.map_width;
  } else {
    input.width_tiles = width / 8;
    input.tile_banks = result.tile_banks.data();
    input.tile_banks_size = result.tile_banks.size();
  }
  input.bitmap_width = width;
  input.bitmap_height = height;
  gfx_render_result shown;
  FUZZ_CHECK(gfx_render(input, options, &shown) == gfx_ok);
  FUZZ_CHECK(shown.width == width && shown.height == height);

  const int group = options.bitmap ? 256 : options.nes ? 4 : options.bpp == 4 ? 16 : 256;
  const uint32_t transparent = options.transparent_rgb & 0xFFFFFF;
  for (size_t p = 0; p < pixels; ++p) {
    gfx_rgba source;
    bool entry_zero = false;
    if (indexed) {
      source = palette[indices[p]];
      entry_zero = indices[p] % group == 0;
    } else {
      source = {rgba[4 * p], rgba[4 * p + 1], rgba[4 * p + 2], rgba[4 * p + 3]};
    }
    const uint32_t rgb = uint32_t{source.r} << 16 | uint32_t{source.g} << 8 | source.b;
    const bool clear = source.a == 0 || (options.has_transparent && rgb == transparent);
    if (!shown.rgba.empty()) {  // mode 3: transparent pixels are the backdrop
      const uint8_t* px = &shown.rgba[4 * p];
      const uint16_t got = top_bits(px[0], px[1], px[2]);
      FUZZ_CHECK(got == (clear ? gfx_bgr555(options.has_transparent ? transparent : 0) : top_bits(source.r, source.g, source.b)));
      continue;
    }
    const uint8_t index = shown.indices[p];
    FUZZ_CHECK(index < shown.palette.size());
    const gfx_rgba& entry = shown.palette[index];
    const bool same_colour = top_bits(entry.r, entry.g, entry.b) == top_bits(source.r, source.g, source.b);
    if (clear) {
      FUZZ_CHECK(index % group == 0);
    } else if (entry_zero) {
      FUZZ_CHECK(index % group == 0 || same_colour);
    } else {
      FUZZ_CHECK(same_colour && (options.bitmap || index % group != 0));  // mode 4 may draw a colour at 0
    }
  }
  return 0;
}
