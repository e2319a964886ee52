// SPDX-License-Identifier: MIT
// chr_test.cpp - NES CHR tiles: the plain decoder (tests/oracles) on
// hand-written bytes, the library's NES conversion and render against it,
// and the CHR-ROM of an iNES image that the built sorrel wrote.
//
// The decoder's expected pictures are written out by hand from the layout
// (16 bytes a tile, plane 0 rows then plane 1 rows, the leftmost pixel in
// bit 7). The library's tiles are read only through the decoder; the
// sorrel case's CHR-ROM is made of tiles whose values are a formula of
// tile, x and y, so a tile shifted, a plane swapped or a row reversed on
// the way through sorrel or the render is seen.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chr_oracle.h"
#include "gfx/gfx.h"
#include "gfx_images.h"
#include "npc_fixture.h"
#include "png_fixture.h"
#include "random_source.h"
#include "run_program.h"
#include "test_files.h"

#ifndef SORREL_PATH
#error "SORREL_PATH must name the built sorrel program"
#endif

using namespace romtools;
using chr_reference::chr_tile;
using chr_reference::decode_chr;
using test_support::random_source;

namespace {

// A tile's picture as 8 rows of '0'-'3' (or '.' for 0).
std::string picture(const chr_tile& t) {
  std::string s;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) s += t.value[y][x] == 0 ? '.' : static_cast<char>('0' + t.value[y][x]);
    s += '\n';
  }
  return s;
}

TEST(ChrOracle, HandWrittenTiles) {
  const struct {
    const char* label;
    std::vector<uint8_t> bytes;
    const char* picture;
  } cases[] = {
      {"zeros", std::vector<uint8_t>(16, 0),
       "........\n........\n........\n........\n........\n........\n........\n........\n"},
      {"plane 0 full: value 1", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0},
       "11111111\n11111111\n11111111\n11111111\n11111111\n11111111\n11111111\n11111111\n"},
      {"plane 1 full: value 2", {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       "22222222\n22222222\n22222222\n22222222\n22222222\n22222222\n22222222\n22222222\n"},
      {"bit 7 is the left pixel, byte 0 the top row, byte 15 the bottom row of plane 1",
       {0x80, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0x40, 0x01},
       "1.......\n........\n........\n........\n........\n........\n.2......\n.......3\n"},
      {"all four values",
       {0x41, 0xC2, 0x44, 0x48, 0x10, 0x20, 0x40, 0x80, 0x01, 0x02, 0x04, 0x08, 0x16, 0x21, 0x42, 0x87},
       ".1.....3\n11....3.\n.1...3..\n.1..3...\n...3.22.\n..3....2\n.3....2.\n3....222\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<chr_tile> tiles;
    ASSERT_TRUE(decode_chr(c.bytes.data(), c.bytes.size(), &tiles));
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(picture(tiles[0]), c.picture);
  }
  // Two tiles: the second starts at byte 16.
  std::vector<uint8_t> two(32, 0);
  two[16 + 8] = 0x01;  // tile 1, plane 1, row 0, right pixel
  std::vector<chr_tile> tiles;
  ASSERT_TRUE(decode_chr(two.data(), two.size(), &tiles));
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(tiles[0].value[0][7], 0);
  EXPECT_EQ(tiles[1].value[0][7], 2);
  // Not whole tiles.
  EXPECT_FALSE(decode_chr(two.data(), 31, &tiles));
  EXPECT_TRUE(tiles.empty());
}

// A NES image: tiles each from one of `banks` sets of 3 colours, with
// transparent pixels.
gfx_images::source_image nes_image(random_source& rng, int32_t width_tiles, int32_t height_tiles, int32_t banks) {
  gfx_images::tiled_options o;
  o.width_tiles = width_tiles;
  o.height_tiles = height_tiles;
  o.banks = banks;
  o.bank_colours = 3;
  o.pool = 24;
  o.transparent_in_256 = 50;
  return gfx_images::tiled_image(rng, o);
}

TEST(ChrLibrary, NesConversionDecodesToTheImage) {
  for (int32_t banks : {1, 2, 4}) {
    random_source rng(0xC4A00000u + static_cast<uint64_t>(banks));
    SCOPED_TRACE(std::to_string(banks) + " banks, " + rng.describe());
    const gfx_images::source_image image = nes_image(rng, 16, 8, banks);
    gfx_options options;
    options.nes = true;
    gfx_result r;
    ASSERT_EQ(gfx_convert(image.view(), options, &r), gfx_ok);
    std::vector<chr_tile> tiles;
    ASSERT_TRUE(decode_chr(r.tiles.data(), r.tiles.size(), &tiles));
    ASSERT_EQ(tiles.size(), size_t{16 * 8}) << "every tile, in image order";
    ASSERT_EQ(r.tile_banks.size(), tiles.size());
    EXPECT_LE(r.bank_count, banks);
    for (size_t k = 0; k < tiles.size(); ++k) {
      const int tx = static_cast<int>(k % 16);
      const int ty = static_cast<int>(k / 16);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          const int v = tiles[k].value[y][x];
          const bool transparent = image.transparent(tx * 8 + x, ty * 8 + y);
          ASSERT_EQ(v == 0, transparent) << "tile " << k << " pixel " << x << "," << y;
          if (transparent) continue;
          const size_t entry = 4u * r.tile_banks[k] + static_cast<size_t>(v);
          ASSERT_LT(2 * entry + 1, r.palette.size());
          const uint16_t colour = static_cast<uint16_t>(r.palette[2 * entry] | r.palette[2 * entry + 1] << 8);
          ASSERT_EQ(colour, image.expected(tx * 8 + x, ty * 8 + y)) << "tile " << k << " pixel " << x << "," << y;
        }
      }
    }
  }
}

// A render of CHR bytes laid width_tiles a row must show each decoded tile
// at its place, value for value.
void expect_render_matches_oracle(const std::vector<uint8_t>& chr, int32_t width_tiles) {
  std::vector<chr_tile> tiles;
  ASSERT_TRUE(decode_chr(chr.data(), chr.size(), &tiles));
  gfx_render_input in;
  in.tiles = chr.data();
  in.tiles_size = chr.size();
  in.width_tiles = width_tiles;
  gfx_options options;
  options.nes = true;
  gfx_render_result out;
  ASSERT_EQ(gfx_render(in, options, &out), gfx_ok);
  const size_t rows = (tiles.size() + width_tiles - 1) / width_tiles;
  ASSERT_EQ(out.width, width_tiles * 8);
  ASSERT_EQ(out.height, static_cast<int32_t>(rows * 8));
  ASSERT_EQ(out.indices.size(), static_cast<size_t>(out.width) * out.height);
  for (size_t k = 0; k < rows * width_tiles; ++k) {
    const size_t tx = k % width_tiles;
    const size_t ty = k / width_tiles;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const int expected = k < tiles.size() ? tiles[k].value[y][x] : 0;  // the last row filled with 0
        ASSERT_EQ(out.indices[(ty * 8 + y) * out.width + tx * 8 + x], expected) << "tile " << k << " pixel " << x << ","
                                                                                 << y;
      }
    }
  }
  // The grey ramp: value v is grey v * 255 / 3.
  ASSERT_GE(out.palette.size(), 4u);
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(out.palette[v].r, v * 255 / 3);
    EXPECT_EQ(out.palette[v].g, v * 255 / 3);
    EXPECT_EQ(out.palette[v].b, v * 255 / 3);
  }
}

TEST(ChrLibrary, RenderShowsWhatTheDecoderReads) {
  random_source rng(0xC4A00010u);
  SCOPED_TRACE(rng.describe());
  for (int32_t count : {1, 7, 64}) {
    SCOPED_TRACE(std::to_string(count) + " tiles");
    std::vector<uint8_t> chr(static_cast<size_t>(count) * 16);
    for (uint8_t& b : chr) b = rng.byte();
    expect_render_matches_oracle(chr, 8);
  }
}

// The value of pixel (x, y) of tile k in the sorrel case's CHR-ROM: a
// different picture in every tile of a 8 KiB bank, asymmetric in x and y.
int known_value(size_t k, int x, int y) { return static_cast<int>((k * 7 + static_cast<size_t>(x) * 3 + y * y + (x > y ? 1 : 0)) % 4); }

// CHR bytes of tiles from their values, from the layout.
std::vector<uint8_t> chr_bytes(size_t tile_count) {
  std::vector<uint8_t> chr(tile_count * 16, 0);
  for (size_t k = 0; k < tile_count; ++k) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const int v = known_value(k, x, y);
        chr[k * 16 + y] |= static_cast<uint8_t>((v & 1) << (7 - x));
        chr[k * 16 + 8 + y] |= static_cast<uint8_t>((v >> 1) << (7 - x));
      }
    }
  }
  return chr;
}

TEST(ChrSorrel, TheChrRomOfSorrelsImageShowsItsTiles) {
  // One 16 KiB PRG-ROM bank plain, one 8 KiB CHR-ROM bank compressed: the
  // image sorrel writes holds the CHR-ROM after the 16-byte header and the
  // PRG-ROM, and its 512 tiles decode and render to the known values.
  const size_t tile_count = CHR_UNIT / 16;
  const bytes chr = chr_bytes(tile_count);
  const bytes prg = make_rom_data(PRG_UNIT, 91);
  test_support::temp_dir dir("chr-sorrel");
  test_support::write_file(dir / "game.npc", simple_container(0x01, 0x01 | SECTION_FLAG, prg, chr));
  const test_support::run_result run =
      test_support::run_program(SORREL_PATH, {SORREL_PATH, dir / "game.npc", dir / "game.nes"});
  ASSERT_TRUE(run.started) << run.start_error;
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::vector<uint8_t> image = test_support::read_file(dir / "game.nes");
  ASSERT_EQ(image.size(), NPC_HEADER_SIZE + PRG_UNIT + CHR_UNIT);
  ASSERT_EQ(image[5] & 0x7F, 1) << "one CHR-ROM bank in the image's header";
  const std::vector<uint8_t> chr_rom(image.begin() + NPC_HEADER_SIZE + PRG_UNIT, image.end());

  std::vector<chr_tile> tiles;
  ASSERT_TRUE(decode_chr(chr_rom.data(), chr_rom.size(), &tiles));
  ASSERT_EQ(tiles.size(), tile_count);
  for (size_t k = 0; k < tile_count; ++k) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        ASSERT_EQ(tiles[k].value[y][x], known_value(k, x, y)) << "tile " << k << " pixel " << x << "," << y;
      }
    }
  }
  expect_render_matches_oracle(chr_rom, 16);

  // dulse png --nes of that CHR-ROM, as a user looks at it: an indexed PNG,
  // 16 tiles a row, whose every pixel is the tile's value (the grey ramp's
  // index, with no palette given).
  test_support::write_file(dir / "chr.bin", chr_rom);
  const test_support::run_result png = test_support::run_program(
      DULSE_PATH, {DULSE_PATH, "png", "--nes", "--width=16", "--tiles=" + dir / "chr.bin", dir / "chr.png"});
  ASSERT_TRUE(png.started) << png.start_error;
  ASSERT_EQ(png.exit_code, 0) << png.err;
  const test_support::decoded_png picture = test_support::decode_png(test_support::read_file(dir / "chr.png"));
  ASSERT_TRUE(picture.ok) << picture.reason;
  ASSERT_TRUE(picture.indexed);
  ASSERT_EQ(picture.width, 16u * 8);
  ASSERT_EQ(picture.height, tile_count / 16 * 8);
  for (size_t k = 0; k < tile_count; ++k) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const size_t px = (k % 16) * 8 + static_cast<size_t>(x);
        const size_t py = (k / 16) * 8 + static_cast<size_t>(y);
        ASSERT_EQ(picture.pixels[py * picture.width + px], tiles[k].value[y][x])
            << "tile " << k << " pixel " << x << "," << y;
      }
    }
  }
}

}  // namespace
