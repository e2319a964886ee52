// SPDX-License-Identifier: MIT
// video_judge_test.cpp - the video judge itself, on hand-made video memory
// whose picture follows from the hardware's description alone.
//
// Each case writes a few bytes by hand (a solid tile, a tile of two values
// with known nibbles, a known palette, one object, a bitmap), and the
// expected picture is computed here from what those bytes mean: a 4bpp
// tile's left pixel in a byte's low nibble, a map entry's flips in bits 10
// and 11 and bank in bits 12-15, 1D object tiles one after another, the
// backdrop where nothing draws. The colour measurement reads every one of
// the 32768 BGR555 colours back from a mode 3 frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gba_video_judge.h"

using namespace gba_video_judge;

namespace {

constexpr uint16_t BACKDROP = bgr555(3, 7, 11);

uint32_t widen5(uint32_t c) { return (c << 3) | (c >> 2); }

// A map of 32x32 text entries, all `entry`.
std::vector<uint8_t> filled_map(uint16_t entry) {
  std::vector<uint8_t> map(SCREEN_BLOCK_SIZE);
  for (size_t i = 0; i < map.size(); i += 2) {
    map[i] = static_cast<uint8_t>(entry);
    map[i + 1] = static_cast<uint8_t>(entry >> 8);
  }
  return map;
}

void set_entry(std::vector<uint8_t>* map, int tx, int ty, uint16_t entry) {
  const size_t i = 2 * (static_cast<size_t>(ty) * 32 + tx);
  (*map)[i] = static_cast<uint8_t>(entry);
  (*map)[i + 1] = static_cast<uint8_t>(entry >> 8);
}

// 4bpp tile bytes from 64 pixel values (rows top to bottom): the left pixel
// of each pair in the low nibble.
std::vector<uint8_t> tile4(const int (&v)[8][8]) {
  std::vector<uint8_t> t(32);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; x += 2) t[y * 4 + x / 2] = static_cast<uint8_t>(v[y][x] | v[y][x + 1] << 4);
  }
  return t;
}

// A text background 0 in mode 0: 4bpp tiles in character block 0, the map
// in screen block 31.
video_state text_state(const std::vector<uint8_t>& tiles, const std::vector<uint8_t>& map,
                       const std::vector<uint16_t>& palette) {
  video_state s;
  s.mode = 0;
  s.bg[0].enabled = true;
  s.bg[0].control.screen_block = 31;
  s.vram.push_back({0, tiles});
  s.vram.push_back({31 * SCREEN_BLOCK_SIZE, map});
  s.bg_palette = palette_bytes(palette);
  return s;
}

TEST(JudgeVideo, EveryBgr555ColourIsWidenedAsTheTopBitsRepeated) {
  // Mode 3: pixel i of the bitmap (i < 32768) is colour i.
  video_state s;
  s.mode = 3;
  s.bg[2].enabled = true;
  std::vector<uint8_t> bitmap(SCREEN_WIDTH * SCREEN_HEIGHT * 2);
  for (uint32_t i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i) {
    const uint32_t colour = i & 0x7FFF;
    bitmap[2 * i] = static_cast<uint8_t>(colour);
    bitmap[2 * i + 1] = static_cast<uint8_t>(colour >> 8);
  }
  s.vram.push_back({0, bitmap});
  const frame f = judge_draw(s);
  ASSERT_EQ(f.status, draw_ok) << draw_status_name(f.status);
  int wrong = 0;
  for (uint32_t i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i) {
    const uint32_t c = i & 0x7FFF;
    const uint32_t expected = widen5(c & 31) | widen5((c >> 5) & 31) << 8 | widen5((c >> 10) & 31) << 16;
    const int x = static_cast<int>(i % SCREEN_WIDTH);
    const int y = static_cast<int>(i / SCREEN_WIDTH);
    if ((f.raw(x, y) & 0xFFFFFF) != expected && ++wrong <= 5) {
      ADD_FAILURE() << "colour 0x" << std::hex << c << ": drawn 0x" << f.raw(x, y) << ", expected 0x" << expected;
    }
    if (f.drawn_bgr555(x, y) != c && wrong <= 5) ADD_FAILURE() << "colour 0x" << std::hex << c << " read back wrong";
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(f.drawn_rgb(1, 0), 0x080000u);  // colour 1: red 1, widened to 8
}

TEST(JudgeVideo, NothingEnabledShowsTheBackdrop) {
  video_state s;
  s.bg_palette = palette_bytes({BACKDROP, bgr555(31, 31, 31)});
  const frame f = judge_draw(s);
  EXPECT_EQ(first_difference(f, [](int, int) { return BACKDROP; }), "");
}

TEST(JudgeVideo, SolidTileInABankCoversTheMapWhereItIsPlaced) {
  // Tile 1 is all value 5; the map holds it, in bank 2, in tile column 3
  // and tile row 4 only; everywhere else tile 0 (all value 0: the backdrop).
  std::vector<uint8_t> tiles(64, 0);
  for (int i = 32; i < 64; ++i) tiles[i] = 0x55;
  std::vector<uint8_t> map = filled_map(0);
  for (int t = 0; t < 32; ++t) {
    set_entry(&map, 3, t, 1 | 2 << 12);
    set_entry(&map, t, 4, 1 | 2 << 12);
  }
  std::vector<uint16_t> palette(48, bgr555(31, 0, 31));
  palette[0] = BACKDROP;
  const uint16_t colour = bgr555(1, 30, 17);
  palette[2 * 16 + 5] = colour;
  const frame f = judge_draw(text_state(tiles, map, palette));
  EXPECT_EQ(first_difference(f, [&](int x, int y) { return (x / 8 == 3 || y / 8 == 4) ? colour : BACKDROP; }), "");
}

TEST(JudgeVideo, TwoValueTileWithItsFlipsAnd8bppTile) {
  // v(x, y) = 2 right of the diagonal, else 1: no flip of it is itself.
  int v[8][8];
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) v[y][x] = x > y ? 2 : 1;
  }
  std::vector<uint8_t> tiles(32, 0);
  const std::vector<uint8_t> t = tile4(v);
  tiles.insert(tiles.end(), t.begin(), t.end());
  // Row 0 of the tile as bytes: pixel 0 is 1 (low nibble), pixels 1-7 are 2.
  ASSERT_EQ(tiles[32], 0x21);
  ASSERT_EQ(tiles[33], 0x22);
  std::vector<uint8_t> map = filled_map(1);
  set_entry(&map, 1, 0, 1 | 1 << 10);            // horizontal flip
  set_entry(&map, 2, 0, 1 | 1 << 11);            // vertical flip
  set_entry(&map, 3, 0, 1 | 1 << 10 | 1 << 11);  // both
  set_entry(&map, 4, 0, 1 | 1 << 12);            // bank 1
  const uint16_t one = bgr555(31, 0, 0);
  const uint16_t two = bgr555(0, 0, 31);
  const uint16_t bank1_one = bgr555(9, 9, 9);
  const uint16_t bank1_two = bgr555(20, 20, 20);
  std::vector<uint16_t> palette(32, 0);
  palette[0] = BACKDROP;
  palette[1] = one;
  palette[2] = two;
  palette[17] = bank1_one;
  palette[18] = bank1_two;
  const frame f = judge_draw(text_state(tiles, map, palette));
  EXPECT_EQ(first_difference(f,
                             [&](int x, int y) {
                               int px = x % 8;
                               int py = y % 8;
                               const int tx = y < 8 ? x / 8 : 0;
                               if (tx == 1 || tx == 3) px = 7 - px;
                               if (tx == 2 || tx == 3) py = 7 - py;
                               const bool is_two = px > py;
                               if (tx == 4) return is_two ? bank1_two : bank1_one;
                               return is_two ? two : one;
                             }),
            "");

  // The same shape as an 8bpp tile (one byte a pixel, values 7 and 200) on
  // a 256-colour background.
  std::vector<uint8_t> tiles8(128, 0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) tiles8[64 + y * 8 + x] = x > y ? 200 : 7;
  }
  std::vector<uint16_t> palette8(256, bgr555(31, 31, 0));
  palette8[0] = BACKDROP;
  palette8[7] = one;
  palette8[200] = two;
  video_state s8 = text_state(tiles8, filled_map(1), palette8);
  s8.bg[0].control.bpp8 = true;
  EXPECT_EQ(first_difference(judge_draw(s8), [&](int x, int y) { return x % 8 > y % 8 ? two : one; }), "");
}

TEST(JudgeVideo, ScrollShowsTheBackgroundFromThatPointAndWraps) {
  // Tile k (k = 1..15) is solid value k; map entry (tx, ty) is tile
  // 1 + (tx + 2 ty) mod 15, so every 8x8 block of the 256x256 background
  // tells where it came from.
  std::vector<uint8_t> tiles(16 * 32, 0);
  for (int k = 1; k < 16; ++k) {
    for (int i = 0; i < 32; ++i) tiles[k * 32 + i] = static_cast<uint8_t>(k | k << 4);
  }
  std::vector<uint8_t> map = filled_map(0);
  for (int ty = 0; ty < 32; ++ty) {
    for (int tx = 0; tx < 32; ++tx) set_entry(&map, tx, ty, static_cast<uint16_t>(1 + (tx + 2 * ty) % 15));
  }
  std::vector<uint16_t> palette(16);
  for (int k = 0; k < 16; ++k) palette[k] = bgr555(k * 2, 31 - k, k);
  const struct {
    uint16_t sx, sy;
  } scrolls[] = {{0, 0}, {5, 3}, {200, 150}, {255, 255}};
  for (const auto& sc : scrolls) {
    SCOPED_TRACE("scroll " + std::to_string(sc.sx) + "," + std::to_string(sc.sy));
    video_state s = text_state(tiles, map, palette);
    s.bg[0].scroll_x = sc.sx;
    s.bg[0].scroll_y = sc.sy;
    EXPECT_EQ(first_difference(judge_draw(s),
                               [&](int x, int y) {
                                 const int bx = (x + sc.sx) % 256;
                                 const int by = (y + sc.sy) % 256;
                                 return palette[1 + (bx / 8 + 2 * (by / 8)) % 15];
                               }),
              "");
  }
}

TEST(JudgeVideo, WideBackgroundsReadTheirScreenBlocksInOrder) {
  // Screen block b (from 28) holds only tile b + 1, solid value b + 1: a
  // 64-wide background reads its left block before its right one, a
  // 64-tall one its top before its bottom, 64x64 the four in rows.
  std::vector<uint8_t> tiles(5 * 32, 0);
  for (int k = 1; k < 5; ++k) {
    for (int i = 0; i < 32; ++i) tiles[k * 32 + i] = static_cast<uint8_t>(k * 0x11);
  }
  std::vector<uint16_t> palette(16, 0);
  palette[0] = BACKDROP;
  for (int k = 1; k < 5; ++k) palette[k] = bgr555(k * 6, 31 - k * 6, k);
  const struct {
    const char* label;
    int size, width, height;
  } cases[] = {{"64x32", text_64x32, 512, 256}, {"32x64", text_32x64, 256, 512}, {"64x64", text_64x64, 512, 512}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    video_state s;
    s.bg[0].enabled = true;
    s.bg[0].control.screen_block = 28;
    s.bg[0].control.size = c.size;
    s.vram.push_back({0, tiles});
    for (int b = 0; b < 4; ++b) {
      s.vram.push_back({(28 + static_cast<uint32_t>(b)) * SCREEN_BLOCK_SIZE, filled_map(static_cast<uint16_t>(b + 1))});
    }
    s.bg_palette = palette_bytes(palette);
    // Scrolled so that the screen straddles the middle of each wide side.
    const int sx = c.width == 512 ? 256 - 120 : 0;
    const int sy = c.height == 512 ? 256 - 80 : 0;
    s.bg[0].scroll_x = static_cast<uint16_t>(sx);
    s.bg[0].scroll_y = static_cast<uint16_t>(sy);
    EXPECT_EQ(first_difference(judge_draw(s),
                               [&](int x, int y) {
                                 const int right = (x + sx) / 256;
                                 const int bottom = (y + sy) / 256;
                                 // Blocks in rows of (width / 256).
                                 const int block = bottom * (c.width / 256) + right;
                                 return palette[1 + block];
                               }),
              "");
  }
}

TEST(JudgeVideo, ObjectTilesIn1DMappingOverTheBackdrop) {
  // A 16x16 4bpp object at (10, 20) from object tile 2, bank 3: tiles 2..5
  // are solid values 1..4, so 1D mapping shows them in its quadrants as
  // 2, 3 (top) and 4, 5 (bottom).
  video_state s;
  s.mode = 0;
  s.objects = true;
  std::vector<uint8_t> tiles(6 * 32, 0);
  for (int k = 2; k < 6; ++k) {
    for (int i = 0; i < 32; ++i) tiles[k * 32 + i] = static_cast<uint8_t>((k - 1) * 0x11);
  }
  s.vram.push_back({OBJECT_TILES_OFFSET, tiles});
  s.bg_palette = palette_bytes({BACKDROP});
  std::vector<uint16_t> obj(64, bgr555(31, 31, 31));
  for (int v = 1; v <= 4; ++v) obj[3 * 16 + v] = bgr555(v * 7, 0, 31 - v * 7);
  s.obj_palette = palette_bytes(obj);
  s.oam.push_back(sprite(10, 20, 16, 16, 2, false, 3));
  const frame f = judge_draw(s);
  EXPECT_EQ(first_difference(f,
                             [&](int x, int y) {
                               const int ox = x - 10;
                               const int oy = y - 20;
                               if (ox < 0 || ox >= 16 || oy < 0 || oy >= 16) return BACKDROP;
                               return obj[3 * 16 + 1 + ox / 8 + 2 * (oy / 8)];
                             }),
            "");
  // 2D mapping reads the bottom row 32 tiles further on, where there are
  // none (zeros, transparent): only the top half shows.
  s.object_1d = false;
  EXPECT_EQ(first_difference(judge_draw(s),
                             [&](int x, int y) {
                               const int ox = x - 10;
                               const int oy = y - 20;
                               if (ox < 0 || ox >= 16 || oy < 0 || oy >= 8) return BACKDROP;
                               return obj[3 * 16 + 1 + ox / 8];
                             }),
            "");
}

TEST(JudgeVideo, Mode4IndicesAndAnAffineMapOfIdentity) {
  video_state s;
  s.mode = 4;
  s.bg[2].enabled = true;
  std::vector<uint8_t> bitmap(SCREEN_WIDTH * SCREEN_HEIGHT);
  for (size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = static_cast<uint8_t>(i * 7 / 3);
  s.vram.push_back({0, bitmap});
  std::vector<uint16_t> palette(256);
  for (int i = 0; i < 256; ++i) palette[i] = static_cast<uint16_t>((i * 0x9E37) & 0x7FFF);
  s.bg_palette = palette_bytes(palette);
  EXPECT_EQ(first_difference(judge_draw(s),
                             [&](int x, int y) { return palette[bitmap[static_cast<size_t>(y) * SCREEN_WIDTH + x]]; }),
            "");

  // Mode 1, background 2 affine, 16x16 tiles (128x128 pixels), identity
  // matrix: an 8-bit map entry per tile, 8bpp tiles; outside the square,
  // without wraparound, the backdrop.
  video_state a;
  a.mode = 1;
  a.bg[2].enabled = true;
  a.bg[2].control.size = affine_16;
  a.bg[2].control.screen_block = 8;
  std::vector<uint8_t> tiles(4 * 64);
  for (int k = 0; k < 4; ++k) {
    for (int p = 0; p < 64; ++p) tiles[k * 64 + p] = static_cast<uint8_t>(k * 60 + p % 8 + 1);
  }
  std::vector<uint8_t> map(16 * 16);
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i % 3 + (i / 16) % 2);
  a.vram.push_back({0, tiles});
  a.vram.push_back({8 * SCREEN_BLOCK_SIZE, map});
  a.bg_palette = palette_bytes(palette);
  EXPECT_EQ(first_difference(judge_draw(a),
                             [&](int x, int y) {
                               if (x >= 128 || y >= 128) return palette[0];
                               const int tile = map[(y / 8) * 16 + x / 8];
                               return palette[tiles[tile * 64 + (y % 8) * 8 + x % 8]];
                             }),
            "");
}

TEST(JudgeVideo, RefusesWhatItCannotSet) {
  video_state bad_mode;
  bad_mode.mode = 6;
  EXPECT_EQ(judge_draw(bad_mode).status, draw_bad_request);
  video_state outside;
  outside.vram.push_back({VRAM_SIZE - 4, std::vector<uint8_t>(8, 1)});
  EXPECT_EQ(judge_draw(outside).status, draw_bad_request);
  video_state big_palette;
  big_palette.obj_palette.assign(PALETTE_SIZE + 2, 0);
  EXPECT_EQ(judge_draw(big_palette).status, draw_bad_request);
  video_state many;
  many.oam.resize(OAM_ENTRIES + 1);
  EXPECT_EQ(judge_draw(many).status, draw_bad_request);
}

TEST(JudgeVideo, FirstDifferenceNamesThePixel) {
  video_state s;
  s.bg_palette = palette_bytes({BACKDROP});
  const frame f = judge_draw(s);
  EXPECT_EQ(first_difference(f, [](int x, int y) { return x == 17 && y == 9 ? uint16_t{0x1234} : BACKDROP; }),
            "pixel (17, 9): expected 0x1234, drawn 0x" + std::string("2CE3"));
}

}  // namespace
