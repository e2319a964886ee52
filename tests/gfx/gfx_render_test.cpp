// SPDX-License-Identifier: MIT
// gfx_render_test.cpp - GBA and NES bytes to an indexed image: hand-built
// tiles, maps and palettes with the pixels written out by hand, the errors,
// and the round trips on random inputs for a table of option sets: image ->
// convert -> render shows the image (at 15-bit colour, checked through the
// oracle's drawing too) and converts back to the same bytes; random bytes
// -> render -> convert give the same bytes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "gfx_oracle.h"
#include "random_source.h"

using namespace romtools;

namespace {

// Gathers the vectors into one input, calls gfx_render and returns the result, whose status field
// the tests read. The meaning of width follows map: with a map it is the map's width in entries,
// and without one it is how many tiles go in a row. An empty palette is passed as null, which asks
// for the grey ramp. The input only points into the vectors, so they must outlive the call. Bitmap
// sizes are not set here, so the bitmap test fills its own input.
gfx_render_result render(const std::vector<uint8_t>& tiles, const std::vector<uint8_t>& palette,
                         const std::vector<uint8_t>* map, int32_t width, const gfx_options& options) {
  gfx_render_input input;
  input.tiles = tiles.data();
  input.tiles_size = tiles.size();
  input.palette = palette.empty() ? nullptr : palette.data();
  input.palette_size = palette.size();
  if (map != nullptr) {
    input.map = map->data();
    input.map_size = map->size();
    input.map_width = width;
  } else {
    input.width_tiles = width;
  }
  gfx_render_result result;
  gfx_render(input, options, &result);
  return result;
}

// Pixels are stored in rows without padding. at() throws when a render failed and left indices
// empty, so a bad result fails the test and reads nothing out of range.
uint8_t index_at(const gfx_render_result& r, int x, int y) { return r.indices.at(static_cast<size_t>(y) * r.width + x); }

TEST(GfxRender, MapEntryFlipsAndBankNameThePaletteIndex) {
  // Two 4bpp tiles of 32 bytes each. A row is 4 bytes, so byte 4 starts row 1, and the low nibble
  // is the left pixel: 0x21 gives 1 and then 2.
  std::vector<uint8_t> tiles(64, 0);
  tiles[0] = 0x21;  // tile 0: (0,0) = 1, (1,0) = 2
  tiles[4] = 0x03;  // (0,1) = 3
  std::fill(tiles.begin() + 32, tiles.end(), 0xFF);  // tile 1: all 15
  // Entries are little-endian: 0x00, 0x34 is 0x3400, where 0x3000 is bank 3 and 0x0400 is bit 10,
  // the horizontal flip.
  const std::vector<uint8_t> map = {0x00, 0x34, 0x01, 0x00};  // tile 0 hflip bank 3; tile 1 bank 0
  const std::vector<uint8_t> palette = {0x1F, 0x00, 0x00, 0x7C};  // red, blue
  gfx_render_result r = render(tiles, palette, &map, 2, gfx_options());
  ASSERT_EQ(r.status, gfx_ok);
  ASSERT_EQ(r.width, 16);
  ASSERT_EQ(r.height, 8);
  EXPECT_EQ(index_at(r, 7, 0), 49);  // 16 * 3 + 1, mirrored to the right edge
  EXPECT_EQ(index_at(r, 6, 0), 50);
  EXPECT_EQ(index_at(r, 7, 1), 51);
  // An undrawn pixel keeps its bank in the index: value 0 of bank 3 is 48, not 0. The round trips
  // rely on this, since the index is what carries the bank back to the converter.
  EXPECT_EQ(index_at(r, 0, 0), 48);  // value 0 of bank 3
  EXPECT_EQ(index_at(r, 8, 0), 15);
  EXPECT_EQ(index_at(r, 15, 7), 15);
  // Only 2 entries are given, but the map uses bank 3, so the palette runs to (3 + 1) * 16 = 64
  // and each index has an entry.
  ASSERT_EQ(r.palette.size(), 64u);  // the entries given and up to bank 3's end
  EXPECT_EQ(r.palette[0].r, 255);
  EXPECT_EQ(r.palette[0].b, 0);
  EXPECT_EQ(r.palette[1].b, 255);
  EXPECT_EQ(r.palette[49].r, 0);  // past the given entries: black
  EXPECT_EQ(r.palette[49].a, 255);

  // Vertical flip: (0,1) = 3 lands on row 6, (0,0) = 1 on row 7.
  const std::vector<uint8_t> vmap = {0x00, 0x08};
  // 0x0800 is bit 11, the vertical flip, with tile 0 and bank 0. Columns stay as they were, so the
  // 1 and 2 keep x = 0 and 1.
  r = render(tiles, palette, &vmap, 1, gfx_options());
  ASSERT_EQ(r.status, gfx_ok);
  EXPECT_EQ(index_at(r, 0, 7), 1);
  EXPECT_EQ(index_at(r, 1, 7), 2);
  EXPECT_EQ(index_at(r, 0, 6), 3);
}

TEST(GfxRender, GreyRampWithoutAPalette) {
  std::vector<uint8_t> tiles(32, 0);
  tiles[0] = 0xF1;  // (0,0) = 1, (1,0) = 15
  const std::vector<uint8_t> map = {0x00, 0x10};  // bank 1
  gfx_render_result r = render(tiles, {}, &map, 1, gfx_options());
  ASSERT_EQ(r.status, gfx_ok);
  // Bank 1 is the highest in use, so the ramp covers 2 banks of 16, and each bank starts again
  // from black.
  ASSERT_EQ(r.palette.size(), 32u);
  EXPECT_EQ(index_at(r, 0, 0), 17);
  // The two 17s are unrelated: the index is 16 * 1 + 1, the grey level is 255 / 15 for value 1.
  EXPECT_EQ(r.palette[17].r, 17);  // 1 * 255 / 15
  EXPECT_EQ(r.palette[31].g, 255);
  EXPECT_EQ(r.palette[16].b, 0);
}

TEST(GfxRender, TilesInRowsWithoutAMap) {
  // Each tile gets one marked pixel with its own value, so a tile put in the wrong place shows up.
  // At 8bpp, byte 64 + 9 is tile 1, row 1, column 1, which lands at x = 8 + 1 in the image.
  std::vector<uint8_t> tiles(3 * 64, 0);
  tiles[0] = 1;
  tiles[64 + 9] = 2;       // tile 1, (1,1)
  tiles[128 + 63] = 3;     // tile 2, (7,7)
  gfx_options options;
  options.bpp = 8;
  gfx_render_result r = render(tiles, {}, nullptr, 2, options);
  ASSERT_EQ(r.status, gfx_ok);
  ASSERT_EQ(r.width, 16);
  // Three tiles in rows of 2 need the row count rounded up to 2, which makes 16 pixels.
  ASSERT_EQ(r.height, 16);  // the second row has one tile and value 0 after it
  EXPECT_EQ(index_at(r, 0, 0), 1);
  EXPECT_EQ(index_at(r, 9, 1), 2);
  EXPECT_EQ(index_at(r, 7, 15), 3);
  EXPECT_EQ(index_at(r, 15, 15), 0);
  EXPECT_EQ(r.palette.size(), 256u);
  EXPECT_EQ(r.palette[3].r, 3);
}

TEST(GfxRender, NesPlanes) {
  std::vector<uint8_t> tiles(16, 0);
  // Row 0 of plane 0 is 01010101 and row 0 of plane 1 is 00110011. Read from bit 7 down, the pairs
  // give 0, 1, 2, 3 twice, so every value is tried and swapped planes would show 2 where 1
  // belongs.
  tiles[0] = 0x55;
  tiles[8] = 0x33;
  tiles[15] = 0x01;  // plane 1 row 7: (7,7) = 2
  gfx_options options;
  options.nes = true;
  gfx_render_result r = render(tiles, {}, nullptr, 1, options);
  ASSERT_EQ(r.status, gfx_ok);
  const int row0[8] = {0, 1, 2, 3, 0, 1, 2, 3};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(index_at(r, x, 0), row0[x]) << x;
  EXPECT_EQ(index_at(r, 7, 7), 2);
  // With no map and no tile banks only bank 0 is in use, so the ramp has 4 steps of 255 / 3 = 85.
  EXPECT_EQ(r.palette.size(), 4u);
  EXPECT_EQ(r.palette[1].r, 85);
}

TEST(GfxRender, ScreenblocksAndSprites) {
  // A 64x32 map: byte 2048 is screenblock 1's first entry, tile (32, 0).
  std::vector<uint8_t> tiles(64, 0);
  std::fill(tiles.begin() + 32, tiles.end(), 0x11);
  std::vector<uint8_t> map(64 * 32 * 2, 0);
  // A block is 32 * 32 entries of 2 bytes, 2048 in all. Entry 1024 therefore opens the right-hand
  // block, at pixel x = 32 * 8 = 256. Read as plain rows of 64 it would land at tile (0, 16)
  // instead.
  map[2048] = 1;
  gfx_options options;
  options.screenblocks = true;
  gfx_render_result r = render(tiles, {}, &map, 64, options);
  ASSERT_EQ(r.status, gfx_ok);
  EXPECT_EQ(index_at(r, 256, 0), 1);
  EXPECT_EQ(index_at(r, 8, 0), 0);  // the second entry of the bytes is (1, 0): tile 0

  // Sprites 16x16, 4 tiles a row of the image: frame 1's tiles 4..7 at
  // (2,0), (3,0), (2,1), (3,1).
  std::vector<uint8_t> sprite_tiles(8 * 64, 0);
  // The top left pixel of each tile holds the tile's number plus 1, so the image shows where each
  // tile went.
  for (int t = 0; t < 8; ++t) sprite_tiles[t * 64] = static_cast<uint8_t>(t + 1);
  gfx_options sprite;
  sprite.bpp = 8;
  sprite.sprite_width = 16;
  sprite.sprite_height = 16;
  r = render(sprite_tiles, {}, nullptr, 4, sprite);
  ASSERT_EQ(r.status, gfx_ok);
  ASSERT_EQ(r.width, 32);
  ASSERT_EQ(r.height, 16);
  // A frame is 2x2 tiles, filled row by row before the next frame starts: tiles 0 to 3 make the
  // left frame, 4 to 7 the right one. Tiles laid in plain rows would give 1, 2, 3, 4 on top.
  const int expected[2][4] = {{1, 2, 5, 6}, {3, 4, 7, 8}};
  for (int ty = 0; ty < 2; ++ty) {
    for (int tx = 0; tx < 4; ++tx) EXPECT_EQ(index_at(r, tx * 8, ty * 8), expected[ty][tx]) << tx << "," << ty;
  }
}

TEST(GfxRender, Bitmaps) {
  const std::vector<uint8_t> pixels = {0x1F, 0x00, 0x00, 0x02};  // red; green 16
  gfx_render_input input;
  input.tiles = pixels.data();
  input.tiles_size = pixels.size();
  input.bitmap_width = 2;
  input.bitmap_height = 1;
  gfx_options options;
  options.bitmap = true;
  gfx_render_result r;
  ASSERT_EQ(gfx_render(input, options, &r), gfx_ok);
  // The second pixel is 0x0200, green 16 of 31. It widens to 132, which is 16 * 8 + 16 / 4, so
  // that 31 reaches 255; the top 5 bits of 132 are 16 again.
  EXPECT_EQ(r.rgba, std::vector<uint8_t>({255, 0, 0, 255, 0, 132, 0, 255}));
  options.bpp = 8;
  // At 8bpp a pixel is one byte, so the same 4 bytes now make a row of 4 pixels and come back
  // unchanged as indices.
  input.bitmap_width = 4;
  ASSERT_EQ(gfx_render(input, options, &r), gfx_ok);
  EXPECT_EQ(r.indices, pixels);
  EXPECT_EQ(r.palette.size(), 256u);
}

TEST(GfxRender, EveryErrorIsItsStatus) {
  // Sizes are in bytes, and the buffers are filled with zeros. A map size of 0 means no map at
  // all, not an empty one. The setters are lambdas without captures, which is what lets them
  // convert to plain function pointers.
  struct render_case {
    const char* label;
    size_t tiles, palette, map;
    int32_t width;
    void (*set)(gfx_options&);
    gfx_status status;
  };
  const render_case cases[] = {
      {"no tiles", 0, 0, 0, 1, [](gfx_options&) {}, gfx_zero_size},
      {"33 bytes of 4bpp", 33, 0, 0, 1, [](gfx_options&) {}, gfx_bad_tiles_size},
      {"odd palette", 32, 3, 0, 1, [](gfx_options&) {}, gfx_bad_palette_size},
      {"257 entries", 32, 514, 0, 1, [](gfx_options&) {}, gfx_bad_palette_size},
      {"odd map", 32, 0, 3, 1, [](gfx_options&) {}, gfx_bad_map_size},
      {"3 entries, rows of 2", 32, 0, 6, 2, [](gfx_options&) {}, gfx_bad_map_size},
      {"screenblocks 2 wide", 32, 0, 4, 2, [](gfx_options& o) { o.screenblocks = true; }, gfx_screenblocks_size},
      {"width 0", 32, 0, 0, 0, [](gfx_options&) {}, gfx_bad_options},
      {"nes with a map", 16, 0, 2, 1, [](gfx_options& o) { o.nes = true; }, gfx_bad_options},
      {"affine at 4bpp", 32, 0, 1, 1, [](gfx_options& o) { o.affine = true; }, gfx_affine_needs_8bpp},
      {"sprite 8x24", 32, 0, 0, 1, [](gfx_options& o) { o.sprite_width = 8, o.sprite_height = 24; },
       gfx_bad_sprite_size},
  };
  for (const render_case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> tiles(c.tiles, 0), palette(c.palette, 0), map(c.map, 0);
    gfx_options options;
    c.set(options);
    gfx_render_result r = render(tiles, palette, c.map ? &map : nullptr, c.width, options);
    EXPECT_EQ(r.status, c.status);
    // A failed render must leave no pixels that a caller could take for an image.
    EXPECT_TRUE(r.indices.empty());
  }
  // A map entry naming a tile past the tiles, or before tile_base: where it is.
  std::vector<uint8_t> tiles(64, 0);
  // The entries are 1, 2, 1, 1 in rows of 2, against tiles 0 and 1. Entry 2 at (1, 0) is the first
  // to miss.
  const std::vector<uint8_t> map = {0x01, 0x00, 0x02, 0x00, 0x01, 0x00, 0x01, 0x00};
  gfx_render_result r = render(tiles, {}, &map, 2, gfx_options());
  EXPECT_EQ(r.status, gfx_map_tile_outside);
  EXPECT_EQ(r.tile_x, 1);
  EXPECT_EQ(r.tile_y, 0);
  gfx_options based;
  // The base is subtracted before the lookup: entry 2 now names tile 0, but entry 1 gives -1, so
  // the first miss moves to (0, 0).
  based.tile_base = 2;
  r = render(tiles, {}, &map, 2, based);
  EXPECT_EQ(r.status, gfx_map_tile_outside);
  EXPECT_EQ(r.tile_x, 0);
  EXPECT_EQ(r.tile_y, 0);
}

// --- round trips ---

struct trip_case {
  const char* label;
  void (*set)(gfx_options&);
  int32_t across, down;  // the image in tiles (bitmaps: in pixels / 8)
};

// A random image the options can hold: tiles from a small library with
// random flips, each unit (tile, or sprite frame) in one bank of colours;
// bitmaps random pixels from 200 colours (mode 3: any colour).
std::vector<uint8_t> random_image(test_support::random_source& rng, const gfx_options& o, int32_t width,
                                  int32_t height) {
  // All zero means alpha 0 everywhere. Only put() makes a pixel opaque, so any pixel it skips
  // stays transparent.
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 0);
  auto put = [&](int32_t x, int32_t y, uint32_t rgb) {
    uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    p[0] = static_cast<uint8_t>(rgb >> 16), p[1] = static_cast<uint8_t>(rgb >> 8), p[2] = static_cast<uint8_t>(rgb);
    p[3] = 255;
  };
  // Colours: bank b's value v (from 1) has red 8b, green 8v, blue 8 * (v / 32).
  auto colour = [](int bank, int v) { return uint32_t(bank * 8) << 16 | uint32_t(v % 32 * 8) << 8 | uint32_t(v / 32 * 8); };
  if (o.bitmap) {
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        if (rng.below(10) == 0) continue;
        // At 8bpp the values 1 to 200 fit one palette with entry 0 left free. For mode 3 the mask
        // 0xF8F8F8 clears the low 3 bits of each channel, so the cut to 5 bits loses nothing.
        put(x, y, o.bpp == 8 ? colour(1, 1 + static_cast<int>(rng.below(200))) : static_cast<uint32_t>(rng.next()) & 0xF8F8F8);
      }
    }
    return rgba;
  }
  // nes has to be tested before bpp, because the NES options leave bpp at its default of 4 and
  // would otherwise get 16 levels. The value 0 counts as a level, so NES tiles draw from 1 to 3
  // and 4bpp tiles from 1 to 15.
  const int levels = o.nes ? 4 : o.bpp == 4 ? 16 : 200;
  const int banks = o.bpp == 8 ? 1 : o.nes ? 4 : 6;
  std::vector<std::vector<uint8_t>> library(12, std::vector<uint8_t>(64));
  for (auto& tile : library) {
    for (uint8_t& v : tile) v = static_cast<uint8_t>(rng.below(8) == 0 ? 0 : 1 + rng.below(levels - 1));
  }
  const bool sprite = o.sprite_width > 0;
  const int32_t unit_w = sprite ? o.sprite_width / 8 : 1, unit_h = sprite ? o.sprite_height / 8 : 1;
  // Only whole units are filled. The image must be a multiple of the frame size, or the rest would
  // stay transparent.
  for (int32_t uy = 0; uy < height / 8 / unit_h; ++uy) {
    for (int32_t ux = 0; ux < width / 8 / unit_w; ++ux) {
      // Drawn once for the whole unit, outside the tile loops, since a sprite frame has a single
      // bank. A bank per tile could put more colours in a frame than one bank holds.
      const int bank = static_cast<int>(rng.below(banks));
      for (int32_t ty = uy * unit_h; ty < (uy + 1) * unit_h; ++ty) {
        for (int32_t tx = ux * unit_w; tx < (ux + 1) * unit_w; ++tx) {
          const std::vector<uint8_t>& tile = library[rng.below(12)];
          // Flips are drawn per tile, giving the converter mirrored copies to find when it reduces
          // with flips, and distinct tiles when flips are off.
          const bool h = rng.below(2), v = rng.below(2);
          for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
              const uint8_t value = tile[(v ? 7 - y : y) * 8 + (h ? 7 - x : x)];
              // Value 0 stays transparent. Others get a colour unique to bank and value: bank 2,
              // value 37 is red 16, green 5 * 8 = 40, blue 8. Red alone tells the banks apart, and
              // all channels are multiples of 8, so none merge at 15 bits.
              if (value != 0) put(tx * 8 + x, ty * 8 + y, colour(bank, value));
            }
          }
        }
      }
    }
  }
  return rgba;
}

// Feeds a rendered image back to the converter. Mode 3 results carry rgba and no indices; all
// others go in as indices with their palette, which keeps bank numbers and entry order that
// colours alone could not give back. The image points into r, which must stay alive during the
// call.
gfx_result convert_indexed(const gfx_render_result& r, const gfx_options& options) {
  gfx_image image;
  image.width = r.width;
  image.height = r.height;
  if (!r.rgba.empty()) {
    image.rgba = r.rgba.data();
  } else {
    image.indices = r.indices.data();
    image.palette = r.palette.data();
    image.palette_size = static_cast<int32_t>(r.palette.size());
  }
  gfx_result result;
  gfx_convert(image, options, &result);
  return result;
}

// Renders converted bytes with the options that made them. width and height are in pixels. They
// size a bitmap, and width / 8 is the row length when there is no map.
gfx_render_result render_result(const gfx_result& c, const gfx_options& options, int32_t width, int32_t height) {
  gfx_render_input input;
  input.tiles = c.tiles.data();
  input.tiles_size = c.tiles.size();
  input.palette = c.palette.empty() ? nullptr : c.palette.data();
  input.palette_size = c.palette.size();
  // With a map, the bank of each tile comes from the map entries. Without one, nothing in the tile
  // bytes tells the bank, so tile_banks has to go along.
  if (options.map) {
    input.map = c.map.data();
    input.map_size = c.map.size();
    input.map_width = c.map_width;
  } else {
    input.width_tiles = width / 8;
    input.tile_banks = c.tile_banks.data();
    input.tile_banks_size = c.tile_banks.size();
  }
  input.bitmap_width = width;
  input.bitmap_height = height;
  gfx_render_result r;
  gfx_render(input, options, &r);
  return r;
}

// Options not set in a row keep their defaults: 4bpp, with reduction and flips on. Affine entries
// hold 8 bits, so that case depends on reduction to bring its 256 places, plus the base of 1,
// within range.
const trip_case trip_cases[] = {
    {"4bpp, map, no reduction", [](gfx_options& o) { o.map = true, o.reduce = false; }, 8, 6},
    {"4bpp, reduced with flips", [](gfx_options& o) { o.map = true; }, 16, 12},
    {"4bpp, reduced without flips, tile base 7", [](gfx_options& o) { o.map = true, o.flip = false, o.tile_base = 7; },
     16, 8},
    {"4bpp, screenblocks 64x32", [](gfx_options& o) { o.map = true, o.screenblocks = true; }, 64, 32},
    {"4bpp, screenblocks 32x64", [](gfx_options& o) { o.map = true, o.screenblocks = true; }, 32, 64},
    {"4bpp, no map", [](gfx_options&) {}, 4, 4},
    {"8bpp, map, no reduction", [](gfx_options& o) { o.bpp = 8, o.map = true, o.reduce = false; }, 6, 6},
    {"8bpp, reduced", [](gfx_options& o) { o.bpp = 8, o.map = true; }, 16, 16},
    {"8bpp affine", [](gfx_options& o) { o.bpp = 8, o.map = true, o.affine = true, o.tile_base = 1; }, 16, 16},
    {"4bpp sprites 32x32", [](gfx_options& o) { o.sprite_width = 32, o.sprite_height = 32; }, 12, 8},
    {"4bpp sprites 8x16", [](gfx_options& o) { o.sprite_width = 8, o.sprite_height = 16; }, 4, 4},
    {"8bpp sprites 64x32", [](gfx_options& o) { o.bpp = 8, o.sprite_width = 64, o.sprite_height = 32; }, 16, 8},
    {"NES", [](gfx_options& o) { o.nes = true; }, 8, 4},
    {"mode 3", [](gfx_options& o) { o.bitmap = true; }, 6, 4},
    {"mode 4", [](gfx_options& o) { o.bitmap = true, o.bpp = 8; }, 6, 4},
};

TEST(GfxRoundTrip, ImageConvertRenderConvert) {
  for (const trip_case& c : trip_cases) {
    for (uint64_t seed = 1; seed <= 3; ++seed) {
      // A new source for each case and seed means a failure repeats with that seed alone, whatever
      // ran before it. The trace names both.
      test_support::random_source rng(seed);
      SCOPED_TRACE(std::string(c.label) + ", " + rng.describe());
      gfx_options options;
      c.set(options);
      const int32_t width = c.across * 8, height = c.down * 8;
      const std::vector<uint8_t> rgba = random_image(rng, options, width, height);
      gfx_image image;
      image.width = width;
      image.height = height;
      image.rgba = rgba.data();
      gfx_result first;
      ASSERT_EQ(gfx_convert(image, options, &first), gfx_ok);
      // The picture has at most 48 shapes, 12 library tiles in 4 flips, spread over at least 128
      // places in the reduced cases, so a converter that merges nothing fails here.
      if (options.map && options.reduce) {
        EXPECT_LT(first.tile_count, c.across * c.down);  // the library repeats
      }

      gfx_render_result shown = render_result(first, options, width, height);
      ASSERT_EQ(shown.status, gfx_ok);
      ASSERT_EQ(shown.width, width);
      ASSERT_EQ(shown.height, height);
      // The number of indices in a bank, so index % group is the pixel's value within it. As
      // above, nes comes before bpp because its bpp stays 4.
      const int group = options.bitmap ? 256 : options.nes ? 4 : options.bpp == 4 ? 16 : 256;
      for (size_t p = 0; p < static_cast<size_t>(width) * height; ++p) {
        const int32_t want = gfx_oracle::source_colour(&rgba[4 * p]);
        if (!shown.rgba.empty()) {  // mode 3: transparent pixels are the backdrop, black
          const int32_t got = gfx_oracle::source_colour(&shown.rgba[4 * p]);
          ASSERT_EQ(got, want == gfx_oracle::TRANSPARENT ? 0 : want) << p;
          continue;
        }
        const uint8_t index = shown.indices[p];
        if (want == gfx_oracle::TRANSPARENT) {
          // Entry 0 of any bank counts as transparent: with groups of 16, index 32 is as good as
          // 0.
          ASSERT_EQ(index % group, 0) << p;
        } else {
          const gfx_rgba& e = shown.palette.at(index);
          // The right colour is not enough. An opaque pixel on entry 0 of its bank would not be
          // drawn by the hardware, even if that entry held its colour.
          ASSERT_NE(index % group, 0) << p;
          const uint8_t px[4] = {e.r, e.g, e.b, e.a};
          ASSERT_EQ(gfx_oracle::source_colour(px), want) << p;
        }
      }
      // The oracle's drawing of the map shows the same.
      if (options.map) {
        // This reads the converter's bytes without gfx_render. A mistake made the same way in both
        // directions would cancel out in the round trip, but not here.
        const std::vector<int32_t> drawn =
            options.affine ? gfx_oracle::draw_affine(first.tiles, first.palette, first.map, c.across, c.down, options.tile_base)
                           : gfx_oracle::draw_text(first.tiles, first.palette, first.map, c.across, c.down, options.bpp,
                                                   options.screenblocks, options.tile_base);
        for (size_t p = 0; p < drawn.size(); ++p) ASSERT_EQ(drawn[p], gfx_oracle::source_colour(&rgba[4 * p])) << p;
      }

      // The second conversion starts from indices where the first started from RGBA, so equal
      // bytes also show that both kinds of input lead to the same layout.
      gfx_result second = convert_indexed(shown, options);
      ASSERT_EQ(second.status, gfx_ok);
      EXPECT_EQ(second.tiles, first.tiles);
      EXPECT_EQ(second.palette, first.palette);
      EXPECT_EQ(second.map, first.map);
      EXPECT_EQ(second.tile_banks, first.tile_banks);
    }
  }
}

TEST(GfxRoundTrip, BytesRenderConvert) {
  // Random tiles and palette with a map that names each tile once, in
  // order, through random banks (no flips): what a converter without
  // reduction writes, so the same bytes must come back.
  const trip_case cases[] = {
      {"4bpp text map", [](gfx_options& o) { o.map = true, o.reduce = false; }, 12, 10},
      {"4bpp text map, tile base 9", [](gfx_options& o) { o.map = true, o.reduce = false, o.tile_base = 9; }, 8, 8},
      {"8bpp text map", [](gfx_options& o) { o.bpp = 8, o.map = true, o.reduce = false; }, 10, 10},
      {"8bpp affine", [](gfx_options& o) { o.bpp = 8, o.map = true, o.reduce = false, o.affine = true; }, 16, 16},
      {"4bpp tiles", [](gfx_options&) {}, 7, 3},
      {"4bpp sprites 16x32", [](gfx_options& o) { o.sprite_width = 16, o.sprite_height = 32; }, 6, 8},
      {"NES", [](gfx_options& o) { o.nes = true; }, 16, 2},
      {"mode 3", [](gfx_options& o) { o.bitmap = true; }, 5, 2},
      {"mode 4", [](gfx_options& o) { o.bitmap = true, o.bpp = 8; }, 5, 2},
  };
  for (const trip_case& c : cases) {
    for (uint64_t seed = 11; seed <= 13; ++seed) {
      test_support::random_source rng(seed);
      SCOPED_TRACE(std::string(c.label) + ", " + rng.describe());
      gfx_options options;
      c.set(options);
      const int32_t count = c.across * c.down;
      // Here too nes is tested first; its tiles are 2 planes of 8 bytes.
      const size_t tile_size = options.nes ? 16 : options.bpp == 4 ? 32 : 64;
      gfx_result original;
      const int banks = options.nes ? 4 : options.bpp == 4 ? 5 : 1;
      const bool sprite = options.sprite_width > 0;
      // Frame size in tiles: 16 * 32 / 64 = 8. Tiles are stored frame by frame, so tiles 0 to 7
      // belong to the first frame.
      const int32_t per_frame = sprite ? options.sprite_width * options.sprite_height / 64 : 1;
      if (options.bitmap) {
        // count is in blocks of 8x8 pixels, at 1 byte a pixel in mode 4 and 2 in mode 3: 5 * 2 *
        // 64 * 2 = 1280 bytes for the latter.
        original.tiles.resize(static_cast<size_t>(count) * 64 * (options.bpp == 8 ? 1 : 2));
        for (uint8_t& b : original.tiles) b = rng.byte();
        if (options.bpp == 4) {  // mode 3: bit 15 of a pixel is not drawn, and is written 0
          for (size_t k = 1; k < original.tiles.size(); k += 2) original.tiles[k] &= 0x7F;
        }
      } else {
        original.tiles.resize(count * tile_size);
        for (uint8_t& b : original.tiles) b = rng.byte();
        // Tile 0 starts a frame and so draws a bank, which means back() has an element by the time
        // a later tile copies it.
        for (int32_t t = 0; t < count; ++t) {
          // A frame's tiles share its bank.
          original.tile_banks.push_back(t % per_frame == 0 ? static_cast<uint8_t>(rng.below(banks))
                                                           : original.tile_banks.back());
        }
      }
      // Whole banks, as the converted palette must match in length too: 80 entries at 4bpp, 16 for
      // NES, 256 at 8bpp. Mode 3 holds its colours in the pixels and gets none.
      const size_t entries = options.bitmap && options.bpp == 4 ? 0 : options.nes ? 4 * banks : options.bpp == 4 ? 16 * banks : 256;
      for (size_t e = 0; e < entries; ++e) {
        // Bit 15 is not part of a colour and would be lost in the rendered palette, so it is kept
        // 0 for the byte comparison. Colours may repeat; indices keep such entries apart.
        const uint16_t colour = static_cast<uint16_t>(rng.next() & 0x7FFF);
        original.palette.push_back(static_cast<uint8_t>(colour));
        original.palette.push_back(static_cast<uint8_t>(colour >> 8));
      }
      if (options.map) {
        for (int32_t t = 0; t < count; ++t) {
          // Tile 3 with base 9 and bank 2 gives 12 | 0x2000 = 0x200C, stored as 0x0C, 0x20. An
          // affine entry keeps only the low byte, which is enough because 16x16 tiles end at 255.
          const uint16_t entry = static_cast<uint16_t>((t + options.tile_base) |
                                                       (options.bpp == 4 ? original.tile_banks[t] << 12 : 0));
          original.map.push_back(static_cast<uint8_t>(entry));
          if (!options.affine) original.map.push_back(static_cast<uint8_t>(entry >> 8));
        }
        original.map_width = c.across;
        if (options.bpp == 8) std::fill(original.tile_banks.begin(), original.tile_banks.end(), 0);
      }
      gfx_render_result shown = render_result(original, options, c.across * 8, c.down * 8);
      ASSERT_EQ(shown.status, gfx_ok);
      ASSERT_EQ(shown.width, c.across * 8);
      ASSERT_EQ(shown.height, c.down * 8);
      gfx_result back = convert_indexed(shown, options);
      ASSERT_EQ(back.status, gfx_ok);
      EXPECT_EQ(back.tiles, original.tiles);
      EXPECT_EQ(back.palette, original.palette);
      EXPECT_EQ(back.map, original.map);
      if (!options.bitmap) {
        // In the map cases render_result does not pass tile_banks, so the banks compared here have
        // travelled through the map entries and the indices.
        EXPECT_EQ(back.tile_banks, original.tile_banks);
      }
    }
  }
}

}  // namespace
