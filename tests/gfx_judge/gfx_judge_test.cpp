// SPDX-License-Identifier: MIT
// gfx_judge_test.cpp - the graphics conversions drawn by the emulator: every
// pixel the hardware shows against the image the bytes were made from.
//
// Each case generates an image (colours from a few banks, tiles repeated
// and flipped, transparent pixels), converts it with gfx_convert, loads the
// tiles, palette and map (or frames, or bitmap) into the video judge's
// machine as a game would, lets it draw, and compares each screen pixel
// with the source pixel it must show, at 15-bit colour. Palette entry 0 is
// replaced by BACKDROP, so a transparent pixel must come out as value 0 and
// any opaque pixel that does is seen. Backgrounds larger than the screen
// are drawn several times, scrolled so that every pixel is seen, and wrap:
// screen pixel (x, y) shows background pixel ((x + sx) mod W, (y + sy)
// mod H). A difference names its first pixel (x, y, expected, drawn), the
// frame's scroll and the image's seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gba_video_judge.h"
#include "gfx/gfx.h"
#include "gfx_images.h"
#include "random_source.h"

using namespace romtools;
using namespace gba_video_judge;
using gfx_images::BACKDROP;
using gfx_images::source_image;
using test_support::random_source;

namespace {

// Where a test puts the map: screen blocks 28-31, above the tiles of any
// sheet here (at most 1792 4bpp or 896 8bpp tiles fit below 0xE000).
constexpr int MAP_SCREEN_BLOCK = 28;

std::string describe(const gfx_result& r) {
  return "status " + std::to_string(r.status) + " at tile " + std::to_string(r.tile_x) + "," +
         std::to_string(r.tile_y) + " count " + std::to_string(r.count) + " limit " + std::to_string(r.limit);
}

gfx_result convert(const source_image& image, const gfx_options& options) {
  gfx_result r;
  EXPECT_EQ(gfx_convert(image.view(), options, &r), gfx_ok) << describe(r);
  EXPECT_EQ(r.status, gfx_ok) << describe(r);
  return r;
}

// The palette as written, with entry 0 (the backdrop) replaced by BACKDROP.
std::vector<uint8_t> judged_palette(const std::vector<uint8_t>& palette) {
  std::vector<uint8_t> p = palette;
  if (p.size() < 2) p.resize(2);
  p[0] = static_cast<uint8_t>(BACKDROP);
  p[1] = static_cast<uint8_t>(BACKDROP >> 8);
  return p;
}

struct scroll {
  int x, y;
};

// Scroll positions from which the screen sees every pixel of a background
// of width x height pixels (each a multiple of 256, or 128), and a frame
// that wraps past both edges.
std::vector<scroll> covering_scrolls(int width, int height) {
  std::vector<int> xs{0};
  for (int x = SCREEN_WIDTH; x + SCREEN_WIDTH < width; x += SCREEN_WIDTH) xs.push_back(x);
  if (width > SCREEN_WIDTH) xs.push_back(width - SCREEN_WIDTH);
  std::vector<int> ys{0};
  for (int y = SCREEN_HEIGHT; y + SCREEN_HEIGHT < height; y += SCREEN_HEIGHT) ys.push_back(y);
  if (height > SCREEN_HEIGHT) ys.push_back(height - SCREEN_HEIGHT);
  std::vector<scroll> all;
  for (int y : ys) {
    for (int x : xs) all.push_back({x, y});
  }
  all.push_back({width - 100, height - 60});
  return all;
}

// The first difference over every covering frame of a background whose
// state is `state` (scroll applied to background n), or "".
std::string judge_background(video_state state, int n, const source_image& image, bool affine = false) {
  for (const scroll& s : covering_scrolls(image.width, image.height)) {
    if (affine) {
      state.bg[n].ref_x = s.x << 8;
      state.bg[n].ref_y = s.y << 8;
    } else {
      state.bg[n].scroll_x = static_cast<uint16_t>(s.x);
      state.bg[n].scroll_y = static_cast<uint16_t>(s.y);
    }
    const std::string d = first_difference(judge_draw(state), [&](int x, int y) {
      return image.expected((x + s.x) % image.width, (y + s.y) % image.height);
    });
    if (!d.empty()) return d + " (scrolled to " + std::to_string(s.x) + ", " + std::to_string(s.y) + ")";
  }
  return "";
}

int text_size(int width_tiles, int height_tiles) {
  if (width_tiles == 32 && height_tiles == 32) return text_32x32;
  if (width_tiles == 64 && height_tiles == 32) return text_64x32;
  if (width_tiles == 32 && height_tiles == 64) return text_32x64;
  return text_64x64;
}

// Background 0 in mode 0: the tiles at character block 0, the map at
// MAP_SCREEN_BLOCK.
video_state text_background(const gfx_result& r, bool bpp8, int size) {
  video_state s;
  s.mode = 0;
  s.bg[0].enabled = true;
  s.bg[0].control.bpp8 = bpp8;
  s.bg[0].control.screen_block = MAP_SCREEN_BLOCK;
  s.bg[0].control.size = size;
  s.vram.push_back({0, r.tiles});
  s.vram.push_back({MAP_SCREEN_BLOCK * SCREEN_BLOCK_SIZE, r.map});
  s.bg_palette = judged_palette(r.palette);
  return s;
}

struct text_case {
  const char* label;
  int32_t width_tiles, height_tiles;
  int32_t bpp;
  int32_t banks, bank_colours, pool;
  bool flips;
  int32_t window_step;  // overlapping colour sets (tiled_options)
  bool keyed;           // transparent pixels marked by the key colour
};

TEST(JudgeGfx, TextMapsDrawTheImage) {
  const text_case cases[] = {
      {"32x32, one bank", 32, 32, 4, 1, 15, 40, true, 0, false},
      {"32x32, five banks", 32, 32, 4, 5, 15, 120, true, 0, false},
      {"32x32, sixteen banks", 32, 32, 4, 16, 12, 160, true, 0, false},
      {"64x32, three banks", 64, 32, 4, 3, 15, 200, true, 0, false},
      {"32x64, three banks", 32, 64, 4, 3, 15, 200, true, 0, false},
      {"64x64, four banks", 64, 64, 4, 4, 15, 300, true, 0, false},
      {"32x32, 8bpp", 32, 32, 8, 1, 200, 200, true, 0, false},
      {"64x64, 8bpp", 64, 64, 8, 1, 255, 250, true, 0, false},
      {"32x32, no flips in the image", 32, 32, 4, 2, 15, 60, false, 0, false},
      {"32x32, overlapping colour sets", 32, 32, 4, 4, 15, 80, true, 5, false},
      {"32x32, transparent by colour", 32, 32, 4, 3, 15, 60, true, 0, true},
      {"32x32, 8bpp, transparent by colour", 32, 32, 8, 1, 100, 60, true, 0, true},
  };
  for (const text_case& c : cases) {
    random_source rng(0x6A0D6E00u + static_cast<uint64_t>(&c - cases));
    SCOPED_TRACE(std::string(c.label) + ", " + rng.describe());
    gfx_images::tiled_options o;
    o.width_tiles = c.width_tiles;
    o.height_tiles = c.height_tiles;
    o.banks = c.banks;
    o.bank_colours = c.bank_colours;
    o.pool = c.pool;
    o.flips = c.flips;
    o.window_step = c.window_step;
    o.keyed = c.keyed;
    const source_image image = gfx_images::tiled_image(rng, o);
    gfx_options options;
    options.bpp = c.bpp;
    options.has_transparent = c.keyed;
    options.transparent_rgb = gfx_images::KEY_RGB;
    options.map = true;
    options.screenblocks = c.width_tiles > 32 || c.height_tiles > 32;
    const gfx_result r = convert(image, options);
    if (r.status != gfx_ok) continue;
    // Reduced with flips: no more tiles than the pool (and the empty tile).
    EXPECT_LE(r.tile_count, c.pool + 1);
    if (c.bpp == 4 && c.window_step == 0) {
      EXPECT_LE(r.bank_count, c.banks);
    }
    EXPECT_EQ(judge_background(text_background(r, c.bpp == 8, text_size(c.width_tiles, c.height_tiles)), 0, image), "");
  }
}

TEST(JudgeGfx, EveryReductionDrawsTheSamePicture) {
  // The same image stored with flips reduced, without flips, and without
  // reduction: three maps and tile sheets, one picture.
  random_source rng(0x6A0D6E20u);
  SCOPED_TRACE(rng.describe());
  gfx_images::tiled_options o;
  o.banks = 3;
  o.pool = 30;
  const source_image image = gfx_images::tiled_image(rng, o);
  const struct {
    const char* label;
    bool reduce, flip;
  } modes[] = {{"reduced with flips", true, true}, {"reduced, no flips", true, false}, {"not reduced", false, true}};
  int32_t counts[3] = {0, 0, 0};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.label);
    gfx_options options;
    options.map = true;
    options.reduce = m.reduce;
    options.flip = m.flip;
    const gfx_result r = convert(image, options);
    if (r.status != gfx_ok) continue;
    counts[&m - modes] = r.tile_count;
    if (m.reduce && m.flip) {
      // The image places tiles flipped each way: the map must say so.
      int flips[4] = {0, 0, 0, 0};
      for (size_t i = 0; i + 1 < r.map.size(); i += 2) ++flips[(r.map[i + 1] >> 2) & 3];
      EXPECT_GT(flips[1], 0) << "entries flipped horizontally";
      EXPECT_GT(flips[2], 0) << "entries flipped vertically";
      EXPECT_GT(flips[3], 0) << "entries flipped both ways";
    }
    EXPECT_EQ(judge_background(text_background(r, false, text_32x32), 0, image), "");
  }
  EXPECT_LE(counts[0], 31);
  EXPECT_LT(counts[0], counts[1]);
  EXPECT_EQ(counts[2], 32 * 32);
}

TEST(JudgeGfx, AMapInPlainRowsIsNotWhatAWideBackgroundReads) {
  // The judge sees the fault --screenblocks exists for: a 64-tile-wide map
  // written in plain rows draws another picture.
  random_source rng(0x6A0D6E30u);
  SCOPED_TRACE(rng.describe());
  gfx_images::tiled_options o;
  o.width_tiles = 64;
  o.height_tiles = 32;
  o.pool = 50;
  const source_image image = gfx_images::tiled_image(rng, o);
  gfx_options options;
  options.map = true;
  const gfx_result r = convert(image, options);
  if (r.status != gfx_ok) return;
  EXPECT_NE(judge_background(text_background(r, false, text_64x32), 0, image), "");
}

TEST(JudgeGfx, AffineMapsDrawTheImage) {
  // Mode 1, background 2 (and mode 2, background 3): 8bpp tiles, 8-bit map
  // entries, identity matrix, wraparound; flipped copies in the image must
  // be stored apart, as an affine entry has no flip bits.
  const struct {
    const char* label;
    int mode, bg, size, tiles;
  } cases[] = {{"mode 1, 16x16", 1, 2, affine_16, 16}, {"mode 1, 32x32", 1, 2, affine_32, 32},
               {"mode 2, 64x64", 2, 3, affine_64, 64}};
  for (const auto& c : cases) {
    random_source rng(0x6A0D6E40u + static_cast<uint64_t>(&c - cases));
    SCOPED_TRACE(std::string(c.label) + ", " + rng.describe());
    gfx_images::tiled_options o;
    o.width_tiles = c.tiles;
    o.height_tiles = c.tiles;
    o.bank_colours = 180;
    o.pool = 60;
    const source_image image = gfx_images::tiled_image(rng, o);
    gfx_options options;
    options.bpp = 8;
    options.map = true;
    options.affine = true;
    const gfx_result r = convert(image, options);
    if (r.status != gfx_ok) continue;
    ASSERT_EQ(r.map.size(), static_cast<size_t>(c.tiles * c.tiles));
    video_state s;
    s.mode = c.mode;
    s.bg[c.bg].enabled = true;
    s.bg[c.bg].control.size = c.size;
    s.bg[c.bg].control.screen_block = MAP_SCREEN_BLOCK;
    s.bg[c.bg].control.wraparound = true;
    s.vram.push_back({0, r.tiles});
    s.vram.push_back({MAP_SCREEN_BLOCK * SCREEN_BLOCK_SIZE, r.map});
    s.bg_palette = judged_palette(r.palette);
    EXPECT_EQ(judge_background(s, c.bg, image, true), "");
  }
}

TEST(JudgeGfx, TileBasePutsASecondSheetAfterTheFirst) {
  // Two sheets over one indexed palette (so both keep it): the second is
  // converted with tile_base = the first's tile count and loaded right
  // after it in the same character block; each map, on its own
  // background, must draw its own image.
  random_source rng(0x6A0D6E50u);
  SCOPED_TRACE(rng.describe());
  const std::vector<gfx_rgba> palette = gfx_images::bank_palette(rng, 4);
  const source_image first = gfx_images::indexed_image(rng, 32, 32, palette, 150);
  const source_image second = gfx_images::indexed_image(rng, 32, 32, palette, 150);
  gfx_options options;
  options.map = true;
  const gfx_result a = convert(first, options);
  options.tile_base = a.tile_count;
  const gfx_result b = convert(second, options);
  if (a.status != gfx_ok || b.status != gfx_ok) return;
  ASSERT_GT(a.tile_count, 0);
  EXPECT_EQ(a.palette, b.palette);

  std::vector<uint8_t> tiles = a.tiles;
  tiles.insert(tiles.end(), b.tiles.begin(), b.tiles.end());
  ASSERT_LE(tiles.size(), size_t{MAP_SCREEN_BLOCK} * SCREEN_BLOCK_SIZE);
  video_state s;
  s.vram.push_back({0, tiles});
  s.vram.push_back({MAP_SCREEN_BLOCK * SCREEN_BLOCK_SIZE, a.map});
  s.vram.push_back({(MAP_SCREEN_BLOCK + 1) * SCREEN_BLOCK_SIZE, b.map});
  s.bg_palette = judged_palette(a.palette);
  s.bg[0].control.screen_block = MAP_SCREEN_BLOCK;
  s.bg[1].control.screen_block = MAP_SCREEN_BLOCK + 1;
  s.bg[0].enabled = true;
  EXPECT_EQ(judge_background(s, 0, first), "") << "the first sheet";
  s.bg[0].enabled = false;
  s.bg[1].enabled = true;
  EXPECT_EQ(judge_background(s, 1, second), "") << "the second sheet";
}

TEST(JudgeGfx, IndexedImagesKeepTheirIndicesOnTheHardware) {
  // An indexed image whose tiles each stay in one bank: the palette written
  // is the image's, and the map's banks are the tiles' own.
  random_source rng(0x6A0D6E60u);
  SCOPED_TRACE(rng.describe());
  const std::vector<gfx_rgba> palette = gfx_images::bank_palette(rng, 6);
  const source_image image = gfx_images::indexed_image(rng, 32, 32, palette, 200);
  gfx_options options;
  options.map = true;
  const gfx_result r = convert(image, options);
  if (r.status != gfx_ok) return;
  ASSERT_EQ(r.palette.size(), palette.size() * 2);
  for (size_t i = 0; i < palette.size(); ++i) {
    const uint16_t entry = static_cast<uint16_t>(r.palette[2 * i] | r.palette[2 * i + 1] << 8);
    EXPECT_EQ(entry, (gfx_images::colour{palette[i].r, palette[i].g, palette[i].b}.bgr555())) << "entry " << i;
  }
  EXPECT_EQ(judge_background(text_background(r, false, text_32x32), 0, image), "");
}

struct sprite_size {
  int w, h;
};

TEST(JudgeGfx, SpriteFramesDrawAsObjects) {
  // Frames cut left to right and top to bottom; frame k's tiles start at
  // tile k * (w/8) * (h/8) in 1D order. Each frame is one object, laid on
  // the screen in rows; 4bpp frames use the bank of their first tile.
  const sprite_size sizes[] = {{8, 8},   {16, 16}, {32, 32}, {64, 64}, {16, 8},  {32, 8},
                               {32, 16}, {64, 32}, {8, 16},  {8, 32},  {16, 32}, {32, 64}};
  for (int bpp : {4, 8}) {
    for (const sprite_size& z : sizes) {
      random_source rng(0x6A0D6E70u + static_cast<uint64_t>(&z - sizes) + 100u * static_cast<uint64_t>(bpp));
      SCOPED_TRACE(std::to_string(z.w) + "x" + std::to_string(z.h) + " " + std::to_string(bpp) + "bpp, " +
                   rng.describe());
      const int per_row = SCREEN_WIDTH / z.w < 4 ? SCREEN_WIDTH / z.w : 4;
      const int rows = SCREEN_HEIGHT / z.h < 2 ? SCREEN_HEIGHT / z.h : 2;
      const source_image image =
          gfx_images::frames_image(rng, z.w, z.h, per_row, rows, bpp == 4 ? 4 : 1, bpp == 4 ? 15 : 200);
      gfx_options options;
      options.bpp = bpp;
      options.sprite_width = z.w;
      options.sprite_height = z.h;
      const gfx_result r = convert(image, options);
      if (r.status != gfx_ok) continue;
      const int frame_tiles = (z.w / 8) * (z.h / 8);
      const int frames = per_row * rows;
      ASSERT_EQ(r.tiles.size(), static_cast<size_t>(frames * frame_tiles * (bpp == 4 ? 32 : 64)));
      video_state s;
      s.objects = true;
      s.vram.push_back({OBJECT_TILES_OFFSET, r.tiles});
      s.bg_palette = judged_palette({});
      s.obj_palette = r.palette;
      for (int k = 0; k < frames; ++k) {
        const int first_tile = k * frame_tiles;
        const int bank = bpp == 4 ? r.tile_banks.at(static_cast<size_t>(first_tile)) : 0;
        // An object's tile number counts 32-byte units: 8bpp tiles take two.
        s.oam.push_back(sprite((k % per_row) * z.w, (k / per_row) * z.h, z.w, z.h,
                               bpp == 4 ? first_tile : 2 * first_tile, bpp == 8, bank));
      }
      EXPECT_EQ(first_difference(judge_draw(s),
                                 [&](int x, int y) {
                                   if (x >= image.width || y >= image.height) return BACKDROP;
                                   return image.expected(x, y);
                                 }),
                "");
    }
  }
}

TEST(JudgeGfx, BitmapsInModes3And4) {
  random_source rng(0x6A0D6E80u);
  SCOPED_TRACE(rng.describe());
  // Mode 3: 16-bit pixels, any colour.
  source_image direct;
  direct.width = SCREEN_WIDTH;
  direct.height = SCREEN_HEIGHT;
  direct.rgba.resize(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT * 4);
  for (size_t i = 0; i < direct.rgba.size(); ++i) direct.rgba[i] = i % 4 == 3 ? 255 : rng.byte();
  gfx_options options;
  options.bitmap = true;
  const gfx_result r3 = convert(direct, options);
  if (r3.status == gfx_ok) {
    ASSERT_EQ(r3.tiles.size(), static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT * 2);
    video_state s;
    s.mode = 3;
    s.bg[2].enabled = true;
    s.vram.push_back({0, r3.tiles});
    EXPECT_EQ(first_difference(judge_draw(s), [&](int x, int y) { return direct.expected(x, y); }), "") << "mode 3";
  }

  // Mode 4: 8-bit indices into one palette, transparent pixels value 0.
  gfx_images::tiled_options o;
  o.width_tiles = SCREEN_WIDTH / 8;
  o.height_tiles = SCREEN_HEIGHT / 8;
  o.bank_colours = 250;
  o.pool = 100;
  const source_image indexed = gfx_images::tiled_image(rng, o);
  options.bpp = 8;
  const gfx_result r4 = convert(indexed, options);
  if (r4.status == gfx_ok) {
    ASSERT_EQ(r4.tiles.size(), static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT);
    video_state s;
    s.mode = 4;
    s.bg[2].enabled = true;
    s.vram.push_back({0, r4.tiles});
    s.bg_palette = judged_palette(r4.palette);
    EXPECT_EQ(first_difference(judge_draw(s), [&](int x, int y) { return indexed.expected(x, y); }), "") << "mode 4";
    // The second frame, at 0xA000, shown with the frame bit.
    s.vram[0].offset = 0xA000;
    s.frame_1 = true;
    EXPECT_EQ(first_difference(judge_draw(s), [&](int x, int y) { return indexed.expected(x, y); }), "")
        << "mode 4, frame 1";
  }
}

// ---------------------------------------------------------------------------
// gfx_render against the hardware: random bytes (tiles, palette, map entries
// with any flips and banks) drawn by the judge and rendered by the library
// must give the same picture, at the widened 8-bit colours the hardware's
// output has. Value 0 of every bank is the backdrop on the hardware, so
// every bank's entry 0 is BACKDROP here, which the render then shows too.

std::vector<uint8_t> random_bytes(random_source& rng, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = rng.byte();
  return bytes;
}

// 256 random entries (bit 15 set at random: the hardware ignores it), each
// bank's entry 0 BACKDROP.
std::vector<uint8_t> random_palette(random_source& rng) {
  std::vector<uint16_t> entries(256);
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i] = i % 16 == 0 ? BACKDROP : static_cast<uint16_t>(rng.below(65536));
  }
  return palette_bytes(entries);
}

// Text map entries: tiles tile_base..tile_base+tile_count-1, any flips and banks.
std::vector<uint8_t> random_text_map(random_source& rng, size_t entries, int tile_base, int tile_count) {
  std::vector<uint8_t> map(entries * 2);
  for (size_t i = 0; i < entries; ++i) {
    const uint16_t e = static_cast<uint16_t>((tile_base + rng.below(static_cast<uint32_t>(tile_count))) |
                                             rng.below(4) << 10 | rng.below(16) << 12);
    map[2 * i] = static_cast<uint8_t>(e);
    map[2 * i + 1] = static_cast<uint8_t>(e >> 8);
  }
  return map;
}

// The render's colour at (x, y) as 0xRRGGBB.
uint32_t rendered_rgb(const gfx_render_result& out, int x, int y) {
  const size_t i = static_cast<size_t>(y) * out.width + x;
  if (out.indices.empty()) {
    return uint32_t{out.rgba[4 * i]} << 16 | uint32_t{out.rgba[4 * i + 1]} << 8 | out.rgba[4 * i + 2];
  }
  const gfx_rgba& c = out.palette.at(out.indices[i]);
  return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

// The first screen pixel whose drawn 8-bit colour differs from the
// render's at ((x + sx) mod width, (y + sy) mod height), or with
// backdrop_outside the backdrop past the render's size; "" when none does.
std::string compare_with_render(const frame& f, const gfx_render_result& out, int sx = 0, int sy = 0,
                                bool backdrop_outside = false) {
  if (f.status != draw_ok) return std::string("not drawn: ") + draw_status_name(f.status);
  const uint32_t backdrop = uint32_t{gfx_widen5(BACKDROP & 31)} << 16 | uint32_t{gfx_widen5((BACKDROP >> 5) & 31)} << 8 |
                            gfx_widen5(BACKDROP >> 10);
  for (int y = 0; y < SCREEN_HEIGHT; ++y) {
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
      const uint32_t want = backdrop_outside && (x >= out.width || y >= out.height)
                                ? backdrop
                                : rendered_rgb(out, (x + sx) % out.width, (y + sy) % out.height);
      if (f.drawn_rgb(x, y) != want) {
        char text[128];
        std::snprintf(text, sizeof text, "pixel (%d, %d): rendered 0x%06X, drawn 0x%06X (scrolled to %d, %d)", x, y,
                      want, f.drawn_rgb(x, y), sx, sy);
        return text;
      }
    }
  }
  return "";
}

TEST(JudgeGfxRender, TextMapsRenderAsTheHardwareDrawsThem) {
  const struct {
    const char* label;
    int32_t bpp, width_tiles, height_tiles, tile_count, tile_base;
  } cases[] = {
      {"4bpp 32x32", 4, 32, 32, 200, 0},
      {"4bpp 64x64 screenblocks", 4, 64, 64, 300, 0},
      {"4bpp 64x32 screenblocks", 4, 64, 32, 100, 0},
      {"4bpp 32x32, tile_base 300", 4, 32, 32, 150, 300},
      {"8bpp 32x32 (bank bits ignored)", 8, 32, 32, 200, 0},
      {"8bpp 32x64 screenblocks", 8, 32, 64, 120, 0},
  };
  for (const auto& c : cases) {
    random_source rng(0x6A0D6F00u + static_cast<uint64_t>(&c - cases));
    SCOPED_TRACE(std::string(c.label) + ", " + rng.describe());
    const size_t tile_bytes = c.bpp == 4 ? 32 : 64;
    const std::vector<uint8_t> tiles = random_bytes(rng, static_cast<size_t>(c.tile_count) * tile_bytes);
    const std::vector<uint8_t> palette = random_palette(rng);
    const std::vector<uint8_t> map =
        random_text_map(rng, static_cast<size_t>(c.width_tiles) * c.height_tiles, c.tile_base, c.tile_count);
    gfx_render_input in;
    in.tiles = tiles.data();
    in.tiles_size = tiles.size();
    in.palette = palette.data();
    in.palette_size = palette.size();
    in.map = map.data();
    in.map_size = map.size();
    in.map_width = c.width_tiles;
    gfx_options options;
    options.bpp = c.bpp;
    options.screenblocks = c.width_tiles > 32 || c.height_tiles > 32;
    options.tile_base = c.tile_base;
    gfx_render_result out;
    ASSERT_EQ(gfx_render(in, options, &out), gfx_ok) << "at tile " << out.tile_x << "," << out.tile_y;
    ASSERT_EQ(out.width, c.width_tiles * 8);
    ASSERT_EQ(out.height, c.height_tiles * 8);

    // The tiles given are tile_base and on: in VRAM from tile_base's place.
    video_state s;
    s.bg[0].enabled = true;
    s.bg[0].control.bpp8 = c.bpp == 8;
    s.bg[0].control.screen_block = MAP_SCREEN_BLOCK;
    s.bg[0].control.size = text_size(c.width_tiles, c.height_tiles);
    s.vram.push_back({static_cast<uint32_t>(c.tile_base * tile_bytes), tiles});
    s.vram.push_back({MAP_SCREEN_BLOCK * SCREEN_BLOCK_SIZE, map});
    s.bg_palette = palette;
    for (const scroll& sc : covering_scrolls(out.width, out.height)) {
      s.bg[0].scroll_x = static_cast<uint16_t>(sc.x);
      s.bg[0].scroll_y = static_cast<uint16_t>(sc.y);
      const std::string d = compare_with_render(judge_draw(s), out, sc.x, sc.y);
      EXPECT_EQ(d, "");
      if (!d.empty()) break;
    }
  }
}

TEST(JudgeGfxRender, AffineMapsSpritesAndBitmapsRenderAsDrawn) {
  random_source rng(0x6A0D6F10u);
  SCOPED_TRACE(rng.describe());
  const std::vector<uint8_t> palette = random_palette(rng);
  {
    SCOPED_TRACE("affine 32x32");
    const std::vector<uint8_t> tiles = random_bytes(rng, 256 * 64);
    const std::vector<uint8_t> map = random_bytes(rng, 32 * 32);
    gfx_render_input in;
    in.tiles = tiles.data();
    in.tiles_size = tiles.size();
    in.palette = palette.data();
    in.palette_size = palette.size();
    in.map = map.data();
    in.map_size = map.size();
    in.map_width = 32;
    gfx_options options;
    options.bpp = 8;
    options.affine = true;
    gfx_render_result out;
    ASSERT_EQ(gfx_render(in, options, &out), gfx_ok);
    video_state s;
    s.mode = 1;
    s.bg[2].enabled = true;
    s.bg[2].control.size = affine_32;
    s.bg[2].control.screen_block = MAP_SCREEN_BLOCK;
    s.bg[2].control.wraparound = true;
    s.vram.push_back({0, tiles});
    s.vram.push_back({MAP_SCREEN_BLOCK * SCREEN_BLOCK_SIZE, map});
    s.bg_palette = palette;
    for (const scroll& sc : covering_scrolls(out.width, out.height)) {
      s.bg[2].ref_x = sc.x << 8;
      s.bg[2].ref_y = sc.y << 8;
      EXPECT_EQ(compare_with_render(judge_draw(s), out, sc.x, sc.y), "");
    }
  }
  for (int bpp : {4, 8}) {
    SCOPED_TRACE("sprites 32x16, " + std::to_string(bpp) + "bpp");
    // Six frames, three a row; each 4bpp frame in a bank of its own.
    const int frames = 6;
    const int frame_tiles = 4 * 2;
    const size_t tile_bytes = bpp == 4 ? 32 : 64;
    const std::vector<uint8_t> tiles = random_bytes(rng, frames * frame_tiles * tile_bytes);
    std::vector<uint8_t> banks(frames * frame_tiles);
    for (int k = 0; k < frames; ++k) {
      const uint8_t bank = static_cast<uint8_t>(rng.below(16));
      for (int t = 0; t < frame_tiles; ++t) banks[k * frame_tiles + t] = bank;
    }
    gfx_render_input in;
    in.tiles = tiles.data();
    in.tiles_size = tiles.size();
    in.palette = palette.data();
    in.palette_size = palette.size();
    in.width_tiles = 3 * 4;
    if (bpp == 4) {
      in.tile_banks = banks.data();
      in.tile_banks_size = banks.size();
    }
    gfx_options options;
    options.bpp = bpp;
    options.sprite_width = 32;
    options.sprite_height = 16;
    gfx_render_result out;
    ASSERT_EQ(gfx_render(in, options, &out), gfx_ok);
    ASSERT_EQ(out.width, 96);
    ASSERT_EQ(out.height, 32);
    video_state s;
    s.objects = true;
    s.vram.push_back({OBJECT_TILES_OFFSET, tiles});
    s.bg_palette = palette_bytes({BACKDROP});
    s.obj_palette = palette;
    for (int k = 0; k < frames; ++k) {
      const int first = k * frame_tiles;
      s.oam.push_back(sprite((k % 3) * 32, (k / 3) * 16, 32, 16, bpp == 4 ? first : 2 * first, bpp == 8,
                             bpp == 4 ? banks[first] : 0));
    }
    EXPECT_EQ(compare_with_render(judge_draw(s), out, 0, 0, true), "");
  }
  {
    SCOPED_TRACE("mode 3");
    const std::vector<uint8_t> pixels = random_bytes(rng, SCREEN_WIDTH * SCREEN_HEIGHT * 2);
    gfx_render_input in;
    in.tiles = pixels.data();
    in.tiles_size = pixels.size();
    in.bitmap_width = SCREEN_WIDTH;
    in.bitmap_height = SCREEN_HEIGHT;
    gfx_options options;
    options.bitmap = true;
    gfx_render_result out;
    ASSERT_EQ(gfx_render(in, options, &out), gfx_ok);
    video_state s;
    s.mode = 3;
    s.bg[2].enabled = true;
    s.vram.push_back({0, pixels});
    EXPECT_EQ(compare_with_render(judge_draw(s), out), "");
  }
  {
    SCOPED_TRACE("mode 4");
    const std::vector<uint8_t> pixels = random_bytes(rng, SCREEN_WIDTH * SCREEN_HEIGHT);
    gfx_render_input in;
    in.tiles = pixels.data();
    in.tiles_size = pixels.size();
    in.palette = palette.data();
    in.palette_size = palette.size();
    in.bitmap_width = SCREEN_WIDTH;
    in.bitmap_height = SCREEN_HEIGHT;
    gfx_options options;
    options.bitmap = true;
    options.bpp = 8;
    gfx_render_result out;
    ASSERT_EQ(gfx_render(in, options, &out), gfx_ok);
    video_state s;
    s.mode = 4;
    s.bg[2].enabled = true;
    s.vram.push_back({0, pixels});
    s.bg_palette = palette;
    EXPECT_EQ(compare_with_render(judge_draw(s), out), "");
  }
}

}  // namespace
