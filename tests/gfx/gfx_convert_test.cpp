// SPDX-License-Identifier: MIT
// gfx_convert_test.cpp - pixel arrays to GBA and NES bytes: small images
// whose bytes are written out by hand from the hardware's layout, bank
// assignment on images drawn from K banks (checked through the oracle's
// drawing), colour merges, and every error with its location.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "gfx/gfx_banks.h"
#include "gfx_oracle.h"
#include "random_source.h"

using namespace romtools;

namespace {

// An image the test owns: RGBA, or indices with a palette.
struct test_image {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  std::vector<uint8_t> indices;
  std::vector<gfx_rgba> palette;

  gfx_image view() const {
    gfx_image image;
    image.width = width;
    image.height = height;
    if (!indices.empty()) {
      image.indices = indices.data();
      image.palette = palette.data();
      image.palette_size = static_cast<int32_t>(palette.size());
    } else {
      image.rgba = rgba.data();
    }
    return image;
  }
  void set_rgb(int32_t x, int32_t y, uint32_t rgb, uint8_t alpha = 255) {
    uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    p[0] = static_cast<uint8_t>(rgb >> 16);
    p[1] = static_cast<uint8_t>(rgb >> 8);
    p[2] = static_cast<uint8_t>(rgb);
    p[3] = alpha;
  }
  uint8_t& index(int32_t x, int32_t y) { return indices[static_cast<size_t>(y) * width + x]; }
};

// width x height, every pixel transparent (alpha 0).
test_image rgba_image(int32_t width, int32_t height) {
  test_image image;
  image.width = width;
  image.height = height;
  image.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  return image;
}

// width x height, every index 0, with palette_size entries (entry i a
// distinct opaque colour: red i * 8, green 8, blue 16).
test_image indexed_image(int32_t width, int32_t height, int32_t palette_size) {
  test_image image;
  image.width = width;
  image.height = height;
  image.indices.assign(static_cast<size_t>(width) * height, 0);
  for (int32_t i = 0; i < palette_size; ++i) {
    image.palette.push_back({static_cast<uint8_t>(i * 8), 8, 16, 255});
  }
  return image;
}

gfx_result convert(const test_image& image, const gfx_options& options) {
  gfx_result result;
  gfx_convert(image.view(), options, &result);
  return result;
}

std::vector<uint8_t> bytes(std::initializer_list<int> list) { return std::vector<uint8_t>(list.begin(), list.end()); }

// The first n bytes of v (all of them when shorter).
std::vector<uint8_t> head(const std::vector<uint8_t>& v, size_t n) {
  return std::vector<uint8_t>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
}

TEST(GfxConvert, FourBppTileHasTheLeftPixelInTheLowNibble) {
  test_image image = indexed_image(8, 8, 16);
  for (int x = 0; x < 8; ++x) image.index(x, 0) = static_cast<uint8_t>(x + 1);      // 1..8
  for (int x = 0; x < 7; ++x) image.index(x, 1) = static_cast<uint8_t>(x + 9);      // 9..15, then 0
  image.index(7, 7) = 5;
  gfx_result result = convert(image, gfx_options());
  ASSERT_EQ(result.status, gfx_ok);
  std::vector<uint8_t> expected(32, 0);
  const std::vector<uint8_t> rows01 = bytes({0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F});
  std::copy(rows01.begin(), rows01.end(), expected.begin());
  expected[31] = 0x50;  // (7, 7): the right pixel of the row's last byte, high nibble
  EXPECT_EQ(result.tiles, expected);
  // The artist's palette kept in its order: entry i is red i*8 -> (i, 1, 2) in BGR555.
  ASSERT_EQ(result.palette.size(), 32u);
  EXPECT_EQ(head(result.palette, 6), bytes({0x20, 0x08, 0x21, 0x08, 0x22, 0x08}));
  EXPECT_EQ(result.tile_count, 1);
}

TEST(GfxConvert, EightBppTileIsOneBytePerPixelInRows) {
  test_image image = indexed_image(8, 8, 64);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) image.index(x, y) = static_cast<uint8_t>(y * 8 + x);
  }
  gfx_options options;
  options.bpp = 8;
  gfx_result result = convert(image, options);
  ASSERT_EQ(result.status, gfx_ok);
  ASSERT_EQ(result.tiles.size(), 64u);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(result.tiles[k], k);
  EXPECT_EQ(result.palette.size(), 128u);
}

TEST(GfxConvert, NesTileIsTwoPlanesWithTheLeftPixelInBit7) {
  test_image image = indexed_image(8, 8, 4);
  const int row0[8] = {0, 1, 2, 3, 0, 1, 2, 3};
  for (int x = 0; x < 8; ++x) image.index(x, 0) = static_cast<uint8_t>(row0[x]);
  image.index(0, 7) = 3;
  gfx_options options;
  options.nes = true;
  gfx_result result = convert(image, options);
  ASSERT_EQ(result.status, gfx_ok);
  // Plane 0 row 0: bits 0,1,0,1,0,1,0,1 from the left = 0x55; plane 1: 0,0,1,1,... = 0x33.
  EXPECT_EQ(result.tiles, bytes({0x55, 0, 0, 0, 0, 0, 0, 0x80, 0x33, 0, 0, 0, 0, 0, 0, 0x80}));
}

TEST(GfxConvert, ColoursKeepEachChannelsTopFiveBits) {
  test_image image = rgba_image(8, 8);
  image.set_rgb(0, 0, 0xFF8008);  // red 31, green 16, blue 1: 31 | 16 << 5 | 1 << 10 = 0x061F
  gfx_result result = convert(image, gfx_options());
  ASSERT_EQ(result.status, gfx_ok);
  ASSERT_EQ(result.palette.size(), 32u);  // one bank: backdrop (black) and the colour
  EXPECT_EQ(head(result.palette, 4), bytes({0x00, 0x00, 0x1F, 0x06}));
  EXPECT_EQ(result.tiles[0], 0x01);
  EXPECT_EQ(gfx_widen5(16), 132);  // (16 << 3) | (16 >> 2)
  EXPECT_EQ(gfx_widen5(31), 255);
}

TEST(GfxConvert, TransparentColourAndAlphaZeroAreIndexZero) {
  test_image image = rgba_image(8, 8);
  for (int x = 0; x < 8; ++x) image.set_rgb(x, 0, 0xFF00FF);  // the transparent colour
  image.set_rgb(0, 1, 0x00FF00);
  image.set_rgb(1, 1, 0x123456, 0);  // alpha 0: transparent whatever its colour
  gfx_options options;
  options.has_transparent = true;
  options.transparent_rgb = 0xFF00FF;
  gfx_result result = convert(image, options);
  ASSERT_EQ(result.status, gfx_ok);
  EXPECT_EQ(head(result.tiles, 5), bytes({0, 0, 0, 0, 0x01}));
  // Entry 0 is the transparent colour (magenta: 0x7C1F), entry 1 green (0x03E0).
  EXPECT_EQ(head(result.palette, 4), bytes({0x1F, 0x7C, 0xE0, 0x03}));
}

TEST(GfxConvert, TwoColoursThatBecomeOneAreReportedAsAMerge) {
  test_image image = rgba_image(8, 8);
  image.set_rgb(0, 0, 0xF8F8F8);
  image.set_rgb(1, 0, 0xFFFFFF);  // the same 15-bit white
  image.set_rgb(2, 0, 0xFCFCFC);  // and again: one merge more
  image.set_rgb(3, 0, 0xFFFFFF);  // seen already: no new merge
  gfx_result result = convert(image, gfx_options());
  ASSERT_EQ(result.status, gfx_ok);
  ASSERT_EQ(result.merge_count, 2u);
  ASSERT_EQ(result.merges.size(), 2u);
  EXPECT_EQ(result.merges[0].first_rgb, 0xF8F8F8u);
  EXPECT_EQ(result.merges[0].second_rgb, 0xFFFFFFu);
  EXPECT_EQ(result.merges[0].bgr555, 0x7FFF);
  EXPECT_EQ(result.merges[1].second_rgb, 0xFCFCFCu);
  EXPECT_EQ(head(result.tiles, 2), bytes({0x11, 0x11}));  // all four one entry
}

// Four tiles: T, T mirrored left-right, T upside down, T both; T's pixels
// in bank 2 (indices 32..47).
test_image flipped_tiles_image() {
  test_image image = indexed_image(32, 8, 48);
  const int pattern[3][3] = {{0, 0, 33}, {1, 0, 34}, {0, 1, 35}};  // (x, y, index): asymmetric both ways
  for (int copy = 0; copy < 4; ++copy) {
    for (const auto& p : pattern) {
      const int x = copy & 1 ? 7 - p[0] : p[0];
      const int y = copy & 2 ? 7 - p[1] : p[1];
      image.index(copy * 8 + x, y) = static_cast<uint8_t>(p[2]);
    }
  }
  return image;
}

TEST(GfxConvert, FlippedTilesAreFoundAsFlipsWithTheirBits) {
  gfx_options options;
  options.map = true;
  options.tile_base = 5;
  gfx_result result = convert(flipped_tiles_image(), options);
  ASSERT_EQ(result.status, gfx_ok);
  // One tile stored: (0,0) value 1 and (1,0) value 2 = 0x21; (0,1) value 3.
  std::vector<uint8_t> tile(32, 0);
  tile[0] = 0x21;
  tile[4] = 0x03;
  EXPECT_EQ(result.tiles, tile);
  // Entries: index 5, bank 2 (0x2000); then hflip 0x0400, vflip 0x0800, both.
  EXPECT_EQ(result.map, bytes({0x05, 0x20, 0x05, 0x24, 0x05, 0x28, 0x05, 0x2C}));
  EXPECT_EQ(result.map_width, 4);
  EXPECT_EQ(result.map_height, 1);

  options.flip = false;
  result = convert(flipped_tiles_image(), options);
  ASSERT_EQ(result.status, gfx_ok);
  EXPECT_EQ(result.tile_count, 4);
  EXPECT_EQ(result.map, bytes({0x05, 0x20, 0x06, 0x20, 0x07, 0x20, 0x08, 0x20}));
}

TEST(GfxConvert, AffineMapHasByteEntriesAndNoFlips) {
  test_image image = indexed_image(24, 8, 48);
  image.index(0, 0) = 7;
  image.index(15, 0) = 7;  // tile 1 is tile 0 mirrored: an affine map cannot say so
  image.index(16, 0) = 7;  // tile 2 is tile 0
  gfx_options options;
  options.bpp = 8;
  options.map = true;
  options.affine = true;
  options.tile_base = 3;
  gfx_result result = convert(image, options);
  ASSERT_EQ(result.status, gfx_ok);
  EXPECT_EQ(result.map, bytes({3, 4, 3}));
  EXPECT_EQ(result.tile_count, 2);
}

TEST(GfxConvert, ScreenblocksOrderOfA64By64Map) {
  // Quadrants of one tile each (indices 1..4 in pixel (0,0)); tile (33, 1)
  // differs (index 5): in screenblock 1 (top right), row 1, column 1.
  test_image image = indexed_image(512, 512, 16);
  for (int ty = 0; ty < 64; ++ty) {
    for (int tx = 0; tx < 64; ++tx) image.index(tx * 8, ty * 8) = static_cast<uint8_t>(1 + (tx / 32) + 2 * (ty / 32));
  }
  image.index(33 * 8, 1 * 8) = 5;
  gfx_options options;
  options.map = true;
  options.screenblocks = true;
  gfx_result result = convert(image, options);
  ASSERT_EQ(result.status, gfx_ok);
  ASSERT_EQ(result.map.size(), 8192u);
  // Stored in image order: top-left 0, top-right 1, tile (33,1) is found
  // after the top-right's first row: 2; bottom-left 3, bottom-right 4.
  EXPECT_EQ(result.tile_count, 5);
  auto entry = [&](size_t k) { return result.map[2 * k] | result.map[2 * k + 1] << 8; };
  for (size_t k = 0; k < 1024; ++k) ASSERT_EQ(entry(k), 0) << k;  // block 0: top left
  for (size_t k = 1024; k < 2048; ++k) ASSERT_EQ(entry(k), k == 1024 + 32 + 1 ? 2 : 1) << k;
  for (size_t k = 2048; k < 3072; ++k) ASSERT_EQ(entry(k), 3) << k;
  for (size_t k = 3072; k < 4096; ++k) ASSERT_EQ(entry(k), 4) << k;

  options.screenblocks = false;  // rows: entry 32 is the top right's first
  result = convert(image, options);
  ASSERT_EQ(result.status, gfx_ok);
  EXPECT_EQ(entry(31), 0);
  EXPECT_EQ(entry(32), 1);
  EXPECT_EQ(entry(64 + 33), 2);
}

TEST(GfxConvert, SpriteFramesInRowsAndTheirTilesIn1DOrder) {
  // 32x16 as two 16x16 frames; tile (tx, ty) marked 1 + tx + 4 * ty.
  test_image image = indexed_image(32, 16, 16);
  for (int ty = 0; ty < 2; ++ty) {
    for (int tx = 0; tx < 4; ++tx) image.index(tx * 8, ty * 8) = static_cast<uint8_t>(1 + tx + 4 * ty);
  }
  gfx_options options;
  options.bpp = 8;
  options.sprite_width = 16;
  options.sprite_height = 16;
  gfx_result result = convert(image, options);
  ASSERT_EQ(result.status, gfx_ok);
  ASSERT_EQ(result.tiles.size(), 8u * 64);
  const int expected_marks[8] = {1, 2, 5, 6, 3, 4, 7, 8};
  for (int t = 0; t < 8; ++t) EXPECT_EQ(result.tiles[t * 64], expected_marks[t]) << t;
}

TEST(GfxConvert, FourBppSpriteFrameSharesOneBank) {
  // Frame 0 in bank 0's indices, frame 1 in bank 1's (17, 18).
  test_image image = indexed_image(32, 8, 32);
  image.index(0, 0) = 1;
  image.index(8, 0) = 2;
  image.index(16, 0) = 17;
  image.index(24, 0) = 18;
  gfx_options options;
  options.sprite_width = 16;
  options.sprite_height = 8;
  gfx_result result = convert(image, options);
  ASSERT_EQ(result.status, gfx_ok);
  EXPECT_EQ(result.tile_banks, bytes({0, 0, 1, 1}));
  EXPECT_EQ(result.tiles[2 * 32], 0x01);
  EXPECT_EQ(result.tiles[3 * 32], 0x02);

  // From colours: two tiles of 8 colours each, 16 in the frame: too many for one bank.
  test_image colours = rgba_image(32, 8);
  for (int k = 0; k < 16; ++k) colours.set_rgb(16 + (k / 8) * 8 + k % 8, 0, 0x080000u * static_cast<uint32_t>(k + 1));
  result = convert(colours, options);
  EXPECT_EQ(result.status, gfx_too_many_colours_in_tile);
  EXPECT_EQ(result.tile_x, 2);  // the frame's top-left tile
  EXPECT_EQ(result.tile_y, 0);
  EXPECT_EQ(result.count, 16);
  EXPECT_EQ(result.limit, 15);
}

TEST(GfxConvert, BitmapModes3And4) {
  test_image image = rgba_image(3, 1);  // any size
  image.set_rgb(0, 0, 0xFF0000);
  image.set_rgb(1, 0, 0x0000FF);
  gfx_options options;
  options.bitmap = true;
  gfx_result result = convert(image, options);
  ASSERT_EQ(result.status, gfx_ok);
  EXPECT_EQ(result.tiles, bytes({0x1F, 0x00, 0x00, 0x7C, 0x00, 0x00}));  // the third is transparent: backdrop black
  EXPECT_TRUE(result.palette.empty());

  options.bpp = 8;
  test_image indexed = indexed_image(3, 1, 40);
  indexed.index(0, 0) = 39;
  indexed.index(2, 0) = 1;
  result = convert(indexed, options);
  ASSERT_EQ(result.status, gfx_ok);
  EXPECT_EQ(result.tiles, bytes({39, 0, 1}));
  EXPECT_EQ(result.palette.size(), 80u);
}

TEST(GfxConvert, NoMapKeepsEveryTileInRows) {
  test_image image = indexed_image(16, 16, 16);
  image.index(8, 0) = 1;  // tile 1
  image.index(0, 8) = 2;  // tile 2
  gfx_result result = convert(image, gfx_options());
  ASSERT_EQ(result.status, gfx_ok);
  ASSERT_EQ(result.tile_count, 4);
  EXPECT_EQ(result.tiles[0], 0);
  EXPECT_EQ(result.tiles[32], 1);
  EXPECT_EQ(result.tiles[64], 2);
  EXPECT_TRUE(result.map.empty());
}

// --- banks ---

// Each pixel through the map and palette, against the source image.
void expect_same_picture(const test_image& image, const gfx_result& result, int bpp) {
  const std::vector<int32_t> shown = gfx_oracle::draw_text(result.tiles, result.palette, result.map, result.map_width,
                                                           result.map_height, bpp, false);
  for (size_t p = 0; p < shown.size(); ++p) {
    ASSERT_EQ(shown[p], gfx_oracle::source_colour(&image.rgba[4 * p])) << "pixel " << p;
  }
}

TEST(GfxBanks, ImagesDrawnFromKBanksNeedAtMostK) {
  const int bank_counts[] = {1, 2, 3, 5, 8, 12, 16};
  for (int k : bank_counts) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
      test_support::random_source rng(seed * 100 + static_cast<uint64_t>(k));
      SCOPED_TRACE("K " + std::to_string(k) + ", " + rng.describe());
      // K disjoint banks of up to 15 colours (colour c of bank b: red b, green c).
      std::vector<std::vector<uint32_t>> banks(k);
      for (int b = 0; b < k; ++b) {
        const int size = seed % 2 ? 15 : 1 + static_cast<int>(rng.below(15));
        for (int c = 0; c < size; ++c) banks[b].push_back(uint32_t(b * 8) << 16 | uint32_t(c * 8 + 8) << 8 | 0x40);
      }
      // Tiles each from one bank: a random subset, random pixels.
      const int across = 16, down = 8;
      test_image image = rgba_image(across * 8, down * 8);
      for (int t = 0; t < across * down; ++t) {
        const std::vector<uint32_t>& bank = banks[rng.below(k)];
        std::vector<uint32_t> subset;
        for (uint32_t c : bank) {
          if (rng.below(3) != 0) subset.push_back(c);
        }
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) {
            if (subset.empty() || rng.below(8) == 0) continue;  // some transparent pixels
            image.set_rgb((t % across) * 8 + x, (t / across) * 8 + y, subset[rng.below(subset.size())]);
          }
        }
      }
      gfx_options options;
      options.map = true;
      options.reduce = seed % 3 != 0;
      gfx_result result = convert(image, options);
      ASSERT_EQ(result.status, gfx_ok);
      EXPECT_LE(result.bank_count, k);
      EXPECT_EQ(result.palette.size(), static_cast<size_t>(result.bank_count) * 32);
      expect_same_picture(image, result, 4);
    }
  }
}

TEST(GfxBanks, SetsThatShareColoursShareABank) {
  // Two tiles {1,2,3} and {3,4}: one bank; a third {5} joins it too.
  test_image image = rgba_image(24, 8);
  image.set_rgb(0, 0, 0x080000);
  image.set_rgb(1, 0, 0x100000);
  image.set_rgb(2, 0, 0x180000);
  image.set_rgb(8, 0, 0x180000);
  image.set_rgb(9, 0, 0x200000);
  image.set_rgb(16, 0, 0x280000);
  gfx_options options;
  options.map = true;
  gfx_result result = convert(image, options);
  ASSERT_EQ(result.status, gfx_ok);
  EXPECT_EQ(result.bank_count, 1);
  expect_same_picture(image, result, 4);
}

TEST(GfxBanks, PackingThatGreedyPlacementMisses) {
  // Two true banks A and B of 15. A's part of 10 and B's of 11 come first;
  // then pieces that each fit either bank's room: placing {a1..a3} beside
  // B's part (its tightest fit) leaves no room for {b3, b4}. Three banks by
  // best fit, two by the search.
  auto range = [](uint16_t from, uint16_t to) {
    std::vector<uint16_t> set;
    for (uint16_t c = from; c <= to; ++c) set.push_back(c);
    return set;
  };
  // A: colours 100..114; B: 200..214.
  std::vector<std::vector<uint16_t>> sets = {range(105, 114), range(204, 214), range(100, 102),
                                             range(103, 104), range(200, 201), range(202, 203)};
  gfx_bank_plan plan;
  ASSERT_TRUE(gfx_assign_banks(sets, 15, 16, &plan));
  EXPECT_EQ(plan.banks.size(), 2u);
  for (size_t s = 0; s < sets.size(); ++s) {
    const std::vector<uint16_t>& bank = plan.banks.at(plan.set_bank[s]);
    for (uint16_t c : sets[s]) EXPECT_NE(std::find(bank.begin(), bank.end(), c), bank.end()) << s;
  }
  for (const std::vector<uint16_t>& bank : plan.banks) EXPECT_LE(bank.size(), 15u);
}

TEST(GfxBanks, OverlappingBanksStillGiveAValidPlan) {
  test_support::random_source rng(77);
  SCOPED_TRACE(rng.describe());
  // Banks that share colours: sets from windows of 15 over a line of colours.
  std::vector<std::vector<uint16_t>> sets;
  for (int s = 0; s < 200; ++s) {
    const uint16_t start = static_cast<uint16_t>(rng.below(60));
    std::vector<uint16_t> set;
    for (uint16_t c = start; c < start + 15; ++c) {
      if (rng.below(2)) set.push_back(c);
    }
    if (set.empty()) set.push_back(start);
    if (std::find(sets.begin(), sets.end(), set) == sets.end()) sets.push_back(set);
  }
  gfx_bank_plan plan;
  ASSERT_TRUE(gfx_assign_banks(sets, 15, 64, &plan));  // no cap that matters: the plan's validity is checked
  EXPECT_GE(plan.banks.size(), 5u);                     // 75 colours
  for (size_t s = 0; s < sets.size(); ++s) {
    const std::vector<uint16_t>& bank = plan.banks.at(plan.set_bank[s]);
    for (uint16_t c : sets[s]) ASSERT_NE(std::find(bank.begin(), bank.end(), c), bank.end()) << s;
  }
  for (const std::vector<uint16_t>& bank : plan.banks) EXPECT_LE(bank.size(), 15u);
}

// --- errors ---

struct error_case {
  const char* label;
  test_image image;
  gfx_options options;
  gfx_status status;
  int32_t tile_x, tile_y;
  int64_t count, limit;
};

gfx_options with(void (*set)(gfx_options&)) {
  gfx_options options;
  set(options);
  return options;
}

// n tiles in a row, each distinct (8bpp indices at (0,0) and (1,0)).
test_image distinct_tiles(int n) {
  test_image image = indexed_image(8 * n, 8, 256);
  for (int t = 0; t < n; ++t) {
    image.index(t * 8, 0) = static_cast<uint8_t>(1 + t % 255);
    image.index(t * 8 + 1, 0) = static_cast<uint8_t>(1 + t / 255);
  }
  return image;
}

// Tiles each with its own 15 colours (count of them), in a row.
test_image tiles_of_15(int count) {
  test_image image = rgba_image(8 * count, 8);
  for (int t = 0; t < count; ++t) {
    for (int c = 0; c < 15; ++c) image.set_rgb(t * 8 + c % 8, c / 8, uint32_t(t * 8) << 16 | uint32_t(c * 8) << 8);
  }
  return image;
}

TEST(GfxConvert, EveryErrorSaysWhatAndWhere) {
  std::vector<error_case> cases;
  cases.push_back({"zero width", rgba_image(0, 8), gfx_options(), gfx_zero_size, -1, -1, 0, 0});
  cases.push_back({"over 16384 wide", rgba_image(16392, 8), gfx_options(), gfx_too_large, -1, -1, 16392, 16384});
  cases.push_back({"12 wide", rgba_image(12, 8), gfx_options(), gfx_size_not_multiple_of_8, -1, -1, 0, 8});
  {
    test_image image = rgba_image(16, 16);
    for (int c = 0; c < 16; ++c) image.set_rgb(8 + c % 8, 8 + c / 8, uint32_t(c * 8 + 8) << 16);
    cases.push_back({"16 colours in tile (1,1)", image, gfx_options(), gfx_too_many_colours_in_tile, 1, 1, 16, 15});
  }
  {
    test_image image = rgba_image(16, 8);
    for (int c = 0; c < 4; ++c) image.set_rgb(8 + c, 0, uint32_t(c * 8 + 8) << 8);
    cases.push_back({"4 opaque colours in a NES tile", image, with([](gfx_options& o) { o.nes = true; }),
                     gfx_too_many_colours_in_tile, 1, 0, 4, 3});
  }
  {
    test_image image = rgba_image(32, 8);  // 64 colours a tile: the 256th in tile (3,0)
    for (int c = 0; c < 256; ++c) {
      image.set_rgb((c / 64) * 8 + c % 8, (c % 64) / 8, uint32_t(c & 31) << 3 | uint32_t(c >> 5) << 11);
    }
    cases.push_back({"256 colours at 8bpp", image, with([](gfx_options& o) { o.bpp = 8; }), gfx_too_many_colours, 3,
                     0, 256, 255});
  }
  {
    // Tile 0 has 15 colours, tile 1 14 of them, tile 2 its own 14: tile 2 does not fit one bank.
    test_image image = rgba_image(24, 8);
    for (int c = 0; c < 15; ++c) image.set_rgb(c % 8, c / 8, uint32_t(c * 8 + 8) << 8);
    for (int c = 0; c < 14; ++c) image.set_rgb(8 + c % 8, c / 8, uint32_t(c * 8 + 8) << 8);
    for (int c = 0; c < 14; ++c) image.set_rgb(16 + c % 8, c / 8, uint32_t(c * 8 + 8) << 16);
    cases.push_back({"a second bank over --banks=1", image, with([](gfx_options& o) { o.max_banks = 1; }),
                     gfx_too_many_banks, 2, 0, 2, 1});
  }
  cases.push_back({"17 banks of 15", tiles_of_15(17), gfx_options(), gfx_too_many_banks, -2, -2, 17, 16});
  cases.push_back({"1025 distinct tiles", distinct_tiles(1025),
                   with([](gfx_options& o) { o.bpp = 8, o.map = true; }), gfx_too_many_tiles, 1024, 0, 1025, 1024});
  cases.push_back({"1024 tiles after tile base 1", distinct_tiles(1024),
                   with([](gfx_options& o) { o.bpp = 8, o.map = true, o.tile_base = 1; }), gfx_too_many_tiles, 1023,
                   0, 1025, 1024});
  cases.push_back({"257 distinct affine tiles", distinct_tiles(257),
                   with([](gfx_options& o) { o.bpp = 8, o.map = true, o.affine = true; }), gfx_too_many_tiles, 256,
                   0, 257, 256});
  cases.push_back({"affine at 4bpp", distinct_tiles(1), with([](gfx_options& o) { o.map = true, o.affine = true; }),
                   gfx_affine_needs_8bpp, -1, -1, 0, 0});
  cases.push_back({"24x8 sprite", distinct_tiles(3),
                   with([](gfx_options& o) { o.sprite_width = 24, o.sprite_height = 8; }), gfx_bad_sprite_size, -1,
                   -1, 0, 0});
  cases.push_back({"16x8 image of 16x16 sprites", distinct_tiles(2),
                   with([](gfx_options& o) { o.sprite_width = 16, o.sprite_height = 16; }),
                   gfx_size_not_multiple_of_sprite, -1, -1, 0, 0});
  {
    test_image image = indexed_image(16, 8, 4);
    image.index(10, 3) = 9;
    cases.push_back({"index 9 of 4", image, gfx_options(), gfx_index_outside_palette, 1, 0, 9, 4});
  }
  cases.push_back({"screenblocks of 40x32", rgba_image(320, 256),
                   with([](gfx_options& o) { o.map = true, o.screenblocks = true; }), gfx_screenblocks_size, -1, -1,
                   40, 32});
  cases.push_back({"bpp 2", rgba_image(8, 8), with([](gfx_options& o) { o.bpp = 2; }), gfx_bad_options, -1, -1, 0, 0});
  cases.push_back({"nes with a map", rgba_image(8, 8), with([](gfx_options& o) { o.nes = true, o.map = true; }),
                   gfx_bad_options, -1, -1, 0, 0});
  cases.push_back({"banks 17", rgba_image(8, 8), with([](gfx_options& o) { o.max_banks = 17; }), gfx_bad_options, -1,
                   -1, 0, 0});

  for (const error_case& c : cases) {
    SCOPED_TRACE(c.label);
    gfx_result result = convert(c.image, c.options);
    EXPECT_EQ(result.status, c.status);
    if (c.tile_x == -2) {  // any of the tiles that does not fit: a real one
      EXPECT_GE(result.tile_x, 0);
      EXPECT_LT(result.tile_x, c.image.width / 8);
      EXPECT_EQ(result.tile_y, 0);
    } else {
      EXPECT_EQ(result.tile_x, c.tile_x);
      EXPECT_EQ(result.tile_y, c.tile_y);
    }
    EXPECT_EQ(result.count, c.count);
    EXPECT_EQ(result.limit, c.limit);
    EXPECT_TRUE(result.tiles.empty());
    EXPECT_TRUE(result.palette.empty());
    EXPECT_TRUE(result.map.empty());
  }
}

}  // namespace
