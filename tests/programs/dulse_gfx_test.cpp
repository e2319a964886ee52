// SPDX-License-Identifier: MIT
// dulse_gfx_test.cpp - dulse gfx and dulse png as a user runs them: PNG
// images made by libpng directly (png_fixture.h), converted by the built
// dulse, and the bytes it writes drawn by the tests' own reading of the
// hardware (gba_video_model.h), never by the library's; round trips
// gfx -> png -> gfx and png -> gfx; every message with its exit code, and
// outputs left as they were after any error.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "gba_video_model.h"
#include "lz77_decode.h"
#include "png_fixture.h"
#include "random_source.h"
#include "run_program.h"
#include "test_files.h"

namespace {

using gba_video_model::difference;
using gba_video_model::layout;
using gba_video_model::picture;
using test_support::decode_png;
using test_support::decoded_png;
using test_support::encode_png;
using test_support::png_request;
using test_support::png_rgba;
using test_support::random_source;
using test_support::read_file;
using test_support::run_result;
using test_support::temp_dir;
using test_support::write_file;

run_result dulse(const temp_dir& dir, const std::vector<std::string>& args) {
  run_result r = test_support::run_tool(DULSE_PATH, "dulse", args, dir.path());
  EXPECT_TRUE(r.started) << r.start_error;
  return r;
}

// Runs dulse and expects it to succeed silently.
void dulse_ok(const temp_dir& dir, const std::vector<std::string>& args) {
  const run_result r = dulse(dir, args);
  std::string line;
  for (const std::string& a : args) line += " " + a;
  EXPECT_EQ(r.exit_code, 0) << "dulse" << line << "\n" << r.err;
  EXPECT_EQ(r.err, "") << "dulse" << line;
  EXPECT_EQ(r.out, "") << "dulse" << line;
}

int32_t bgr555(const png_rgba& c) { return (c.r >> 3) | (c.g >> 3) << 5 | (c.b >> 3) << 10; }

// An RGBA image as a test draws it.
struct image {
  int width = 0;
  int height = 0;
  std::vector<png_rgba> pixels;
  png_rgba& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

std::vector<uint8_t> rgba_png(const image& im) {
  png_request request;
  request.width = static_cast<uint32_t>(im.width);
  request.height = static_cast<uint32_t>(im.height);
  request.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
  for (const png_rgba& c : im.pixels) request.samples.insert(request.samples.end(), {c.r, c.g, c.b, c.a});
  return encode_png(request);
}

// What the hardware should show for the image: alpha 0 transparent, every
// other pixel its colour's top 5 bits a channel.
picture expected(const image& im) {
  picture p;
  p.width = im.width;
  p.height = im.height;
  for (const png_rgba& c : im.pixels) p.pixels.push_back(c.a == 0 ? -1 : bgr555(c));
  return p;
}

// A picture of a PNG dulse png wrote: an indexed one shows, for each pixel,
// its palette entry at 15 bits, or -1 where the index is a bank's entry 0
// (`bank_size` entries a bank: 16 for 4bpp, 4 for NES, 256 for 8bpp); an
// RGBA one (mode 3) shows its colours.
picture picture_of_png(const std::vector<uint8_t>& file, int bank_size) {
  const decoded_png d = decode_png(file);
  picture p;
  EXPECT_TRUE(d.ok) << d.reason;
  p.width = static_cast<int>(d.width);
  p.height = static_cast<int>(d.height);
  for (size_t i = 0; i < static_cast<size_t>(p.width) * p.height && d.ok; ++i) {
    if (!d.indexed) {
      const uint8_t* c = &d.pixels[4 * i];
      p.pixels.push_back(bgr555({c[0], c[1], c[2], c[3]}));
      continue;
    }
    const uint8_t index = d.pixels[i];
    if (index % bank_size == 0) {
      p.pixels.push_back(-1);
    } else {
      p.pixels.push_back(index < d.palette.size() ? bgr555(d.palette[index]) : -2);
    }
  }
  return p;
}

// Colour k of a set of distinct 15-bit colours, as a 24-bit colour whose low
// bits are not all zero (so the converter must drop them).
png_rgba colour_number(uint32_t k) {
  const uint32_t c = (k * 2654435761u) % 32749u + 1;  // distinct for k below 32749
  return {static_cast<uint8_t>((c & 31) << 3 | (k % 7)), static_cast<uint8_t>((c >> 5 & 31) << 3 | 3),
          static_cast<uint8_t>((c >> 10 & 31) << 3 | 6), 255};
}

struct tile_pixels {
  png_rgba p[8][8];
};

// An image of tiles_w x tiles_h tiles made of `distinct` base tiles, each
// drawn from one of `banks` sets of 15 colours (with transparent pixels),
// every base tile placed once and the other cells repeats of them, flipped
// when `flips`.
image bank_image(random_source& rng, int tiles_w, int tiles_h, int banks, int distinct, bool flips) {
  std::vector<tile_pixels> base(static_cast<size_t>(distinct));
  for (tile_pixels& t : base) {
    const uint32_t bank = rng.below(static_cast<uint32_t>(banks));
    for (auto& row : t.p) {
      for (png_rgba& c : row) c = rng.below(8) == 0 ? png_rgba{0, 0, 0, 0} : colour_number(bank * 15 + rng.below(15));
    }
  }
  image im;
  im.width = tiles_w * 8;
  im.height = tiles_h * 8;
  im.pixels.assign(static_cast<size_t>(im.width) * im.height, {0, 0, 0, 0});
  for (int cell = 0; cell < tiles_w * tiles_h; ++cell) {
    const size_t which = cell < distinct ? static_cast<size_t>(cell) : rng.below(static_cast<uint32_t>(distinct));
    const uint32_t flip = flips && cell >= distinct ? rng.below(4) : 0;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const int sx = flip & 1 ? 7 - x : x;
        const int sy = flip & 2 ? 7 - y : y;
        im.at(cell % tiles_w * 8 + x, cell / tiles_w * 8 + y) = base[which].p[sy][sx];
      }
    }
  }
  return im;
}

// What one run of the table converts, and how.
struct gfx_case {
  const char* label;
  std::vector<std::string> options;  // beside --tiles, --palette and --map
  bool map;
  bool reduce;                       // the map is reduced: the round trip gives the same picture
  layout look;
  int tiles_w, tiles_h, banks, distinct;
  bool flips;
};

// gfx of an image the test drew, then the bytes drawn by the model: the
// picture at 15-bit colour. Then png of those bytes gives the picture again,
// and gfx of that PNG gives the same bytes (the same picture when reduced).
TEST(DulseGfx, ImagesBecomeBytesThatShowThemAndComeBack) {
  const gfx_case cases[] = {
      {"4bpp map, reduced with flips", {}, true, true, {}, 16, 12, 3, 40, true},
      {"4bpp map, 16 banks", {}, true, true, {}, 32, 16, 16, 120, true},
      {"4bpp map --no-flip", {"--no-flip"}, true, true, {}, 12, 10, 2, 30, true},
      {"4bpp map --no-reduce", {"--no-reduce"}, true, false, {}, 10, 8, 2, 20, true},
      {"4bpp map --tile-base=100", {"--tile-base=100"}, true, true, {4, false, false, false, 100}, 8, 8, 2, 20, true},
      {"4bpp map --screenblocks, 64x64", {"--screenblocks"}, true, true, {4, false, true}, 64, 64, 4, 300, true},
      {"4bpp map --screenblocks, 32x64", {"--screenblocks"}, true, true, {4, false, true}, 32, 64, 4, 200, true},
      {"8bpp map", {"--bpp=8"}, true, true, {8}, 16, 8, 12, 50, true},
      {"8bpp map --no-reduce", {"--bpp=8", "--no-reduce"}, true, false, {8}, 8, 8, 5, 20, true},
      {"8bpp affine map", {"--bpp=8", "--affine"}, true, true, {8, false, false, true}, 16, 16, 6, 60, false},
      {"4bpp tiles, no map", {}, false, false, {}, 16, 4, 1, 64, false},
      {"8bpp tiles, no map", {"--bpp=8"}, false, false, {8}, 16, 3, 10, 48, false},
  };
  random_source rng(29);
  SCOPED_TRACE(rng.describe());
  for (const gfx_case& c : cases) {
    SCOPED_TRACE(c.label);
    temp_dir dir("dulse-gfx");
    const image im = bank_image(rng, c.tiles_w, c.tiles_h, c.banks, c.distinct, c.flips);
    write_file(dir / "in.png", rgba_png(im));
    std::vector<std::string> args = {"gfx", "in.png", "--tiles=t.bin", "--palette=p.bin"};
    if (c.map) args.push_back("--map=m.bin");
    args.insert(args.end(), c.options.begin(), c.options.end());
    dulse_ok(dir, args);
    const std::vector<uint8_t> tiles = read_file(dir / "t.bin");
    const std::vector<uint8_t> palette = read_file(dir / "p.bin");
    const std::vector<uint8_t> map = read_file(dir / "m.bin");
    const picture drawn = c.map ? gba_video_model::draw_map(tiles, palette, map, c.look, c.tiles_w)
                                : gba_video_model::draw_tiles(tiles, palette, c.look, c.tiles_w);
    ASSERT_EQ(difference(drawn, expected(im)), "");
    if (c.look.bpp == 4) {  // whole banks
      EXPECT_EQ(palette.size() % 32, 0u);
    }
    if (c.look.bpp == 4 && c.map) {
      EXPECT_LE(palette.size() / 32, static_cast<size_t>(c.banks));
    }
    const bool no_flip = c.options.size() == 1 && c.options[0] == "--no-flip";
    if (no_flip) {  // no entry is flipped
      for (size_t i = 0; i + 1 < map.size(); i += 2) ASSERT_EQ(map[i + 1] & 0x0C, 0) << "entry " << i / 2;
    }
    if (!c.reduce) {  // every cell a tile of its own
      EXPECT_EQ(tiles.size() / gba_video_model::tile_size(c.look), static_cast<size_t>(c.tiles_w * c.tiles_h));
    }
    if (c.map && c.reduce) {  // --no-flip: a tile's flips are tiles of their own
      EXPECT_LE(tiles.size() / gba_video_model::tile_size(c.look), static_cast<size_t>(c.distinct * (no_flip ? 4 : 1)));
    }

    // png draws the bytes as the picture again.
    std::vector<std::string> back = {"png", "--tiles=t.bin", "--palette=p.bin", "out.png"};
    if (c.map) {
      back.insert(back.end(), {"--map=m.bin", "--map-width=" + std::to_string(c.tiles_w)});
    } else {
      back.push_back("--width=" + std::to_string(c.tiles_w));
    }
    for (const std::string& o : c.options) {
      if (o != "--no-flip" && o != "--no-reduce") back.push_back(o);
    }
    dulse_ok(dir, back);
    ASSERT_EQ(difference(picture_of_png(read_file(dir / "out.png"), c.look.bpp == 8 ? 256 : 16), expected(im)), "");

    // gfx of that PNG: the same bytes, or without reduction at least the same picture.
    std::vector<std::string> again = {"gfx", "out.png", "--tiles=t2.bin", "--palette=p2.bin"};
    if (c.map) again.push_back("--map=m2.bin");
    again.insert(again.end(), c.options.begin(), c.options.end());
    dulse_ok(dir, again);
    const std::vector<uint8_t> tiles2 = read_file(dir / "t2.bin");
    const std::vector<uint8_t> palette2 = read_file(dir / "p2.bin");
    const std::vector<uint8_t> map2 = read_file(dir / "m2.bin");
    if (!c.reduce) {
      EXPECT_EQ(tiles2, tiles);
      EXPECT_EQ(palette2, palette);
      EXPECT_EQ(map2, map);
    }
    const picture drawn2 = c.map ? gba_video_model::draw_map(tiles2, palette2, map2, c.look, c.tiles_w)
                                 : gba_video_model::draw_tiles(tiles2, palette2, c.look, c.tiles_w);
    EXPECT_EQ(difference(drawn2, expected(im)), "");
  }
}

// An 8x8 palette image whose indices the test chose: 4bpp tiles written
// out by hand (left pixel in the low nibble), and the palette in its order.
TEST(DulseGfx, APaletteImageKeepsItsIndices) {
  temp_dir dir("dulse-gfx");
  png_request request;
  request.width = 16;
  request.height = 8;
  request.colour_type = PNG_COLOR_TYPE_PALETTE;
  request.bit_depth = 8;
  // Bank 0: entries 0-15; bank 1: entries 16-31. An artist's order: entry 5
  // red, entry 1 green; entry 21 (bank 1, value 5) blue.
  for (int i = 0; i < 32; ++i) request.palette.push_back({static_cast<uint8_t>(8 * (i % 16)), 0, 0, 255});
  request.palette[0] = {0, 0, 0, 0};
  request.palette[5] = {255, 0, 0, 255};
  request.palette[1] = {0, 255, 0, 255};
  request.palette[21] = {0, 0, 255, 255};
  // Tile 0: row y is (5, 1, 0, 0, 0, 0, 0, 5); tile 1: value 5 of bank 1 on its diagonal.
  for (int y = 0; y < 8; ++y) {
    const uint16_t left[8] = {5, 1, 0, 0, 0, 0, 0, 5};
    for (int x = 0; x < 8; ++x) request.samples.push_back(left[x]);
    for (int x = 0; x < 8; ++x) request.samples.push_back(x == y ? 21 : 16);
  }
  write_file(dir / "in.png", encode_png(request));
  dulse_ok(dir, {"gfx", "in.png", "--tiles=t.bin", "--palette=p.bin", "--map=m.bin", "--no-reduce"});
  std::vector<uint8_t> want_tiles;
  for (int y = 0; y < 8; ++y) want_tiles.insert(want_tiles.end(), {0x15, 0x00, 0x00, 0x50});
  for (int y = 0; y < 8; ++y) {
    uint8_t row[4] = {0, 0, 0, 0};
    row[y / 2] = static_cast<uint8_t>(y % 2 == 0 ? 0x05 : 0x50);
    want_tiles.insert(want_tiles.end(), row, row + 4);
  }
  EXPECT_EQ(read_file(dir / "t.bin"), want_tiles);
  // Entry 0x0000 first (transparent black), entry 1 green 0x03E0, entry 5
  // red 0x001F; entry 21 blue 0x7C00.
  const std::vector<uint8_t> palette = read_file(dir / "p.bin");
  ASSERT_EQ(palette.size(), 64u);
  EXPECT_EQ(palette[2] | palette[3] << 8, 0x03E0);
  EXPECT_EQ(palette[10] | palette[11] << 8, 0x001F);
  EXPECT_EQ(palette[42] | palette[43] << 8, 0x7C00);
  EXPECT_EQ(palette[8] | palette[9] << 8, 0x0004);  // entry 4: red 32 is 4 at 5 bits
  // Entries: tile 0 bank 0, tile 1 bank 1.
  EXPECT_EQ(read_file(dir / "m.bin"), (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x10}));
}

// PNG files of every kind that dulse gfx reads right: each pixel's colour
// at 15 bits, or transparent, through 8bpp tiles and their palette.
TEST(DulseGfx, EveryKindOfPngIsReadRight) {
  struct variant {
    const char* label;
    int colour_type;
    int depth;
    bool interlaced;
    bool transparency;  // palette: tRNS entries; grey and RGB: a colour key
  };
  const variant variants[] = {
      {"grey 4-bit", PNG_COLOR_TYPE_GRAY, 4, false, false},
      {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16, false, false},
      {"grey 8-bit interlaced", PNG_COLOR_TYPE_GRAY, 8, true, false},
      {"grey 8-bit with a colour key", PNG_COLOR_TYPE_GRAY, 8, false, true},
      {"grey+alpha 16-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
      {"RGB 16-bit interlaced", PNG_COLOR_TYPE_RGB, 16, true, false},
      {"RGB 8-bit with a colour key", PNG_COLOR_TYPE_RGB, 8, false, true},
      {"RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
      {"palette 4-bit with tRNS", PNG_COLOR_TYPE_PALETTE, 4, false, true},
      {"palette 2-bit interlaced", PNG_COLOR_TYPE_PALETTE, 2, true, false},
  };
  for (const variant& v : variants) {
    SCOPED_TRACE(v.label);
    temp_dir dir("dulse-gfx");
    png_request request;
    request.width = 16;
    request.height = 16;
    request.colour_type = v.colour_type;
    request.bit_depth = v.depth;
    request.interlaced = v.interlaced;
    const int channels = v.colour_type == PNG_COLOR_TYPE_GRAY || v.colour_type == PNG_COLOR_TYPE_PALETTE ? 1
                         : v.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA                                    ? 2
                         : v.colour_type == PNG_COLOR_TYPE_RGB                                           ? 3
                                                                                                         : 4;
    const uint32_t max = (1u << v.depth) - 1;
    if (v.colour_type == PNG_COLOR_TYPE_PALETTE) {
      for (uint32_t i = 0; i <= max; ++i) {
        request.palette.push_back({static_cast<uint8_t>(40 * i + 7), static_cast<uint8_t>(200 - 9 * i),
                                static_cast<uint8_t>(13 * i), static_cast<uint8_t>(v.transparency && i == 0 ? 0 : 255)});
      }
    }
    // Few enough values for 255 colours: a sample is one of 16 levels.
    for (size_t i = 0; i < 16 * 16 * static_cast<size_t>(channels); ++i) {
      const uint32_t level = static_cast<uint32_t>((i * 7 + i / 16) % 16);
      request.samples.push_back(static_cast<uint16_t>(v.colour_type == PNG_COLOR_TYPE_PALETTE ? level % (max + 1)
                                                                                            : level * max / 15));
    }
    if (v.transparency && v.colour_type != PNG_COLOR_TYPE_PALETTE) {
      request.colour_key = true;
      request.key_grey = request.samples[0];
      for (int k = 0; k < 3 && k < channels; ++k) request.key_rgb[k] = request.samples[static_cast<size_t>(k)];
    }
    write_file(dir / "in.png", encode_png(request));
    // The picture, from the samples: each channel's top 5 bits (a sample
    // of d bits below 8 widened to 8 first, as PNG scales it), alpha 0 or
    // the colour key transparent.
    auto top5 = [&v](uint16_t sample) {
      const uint32_t eight = v.depth == 16 ? sample >> 8u : v.depth == 8 ? sample : sample * 255u / ((1u << v.depth) - 1);
      return static_cast<int32_t>(eight >> 3);
    };
    picture want;
    want.width = 16;
    want.height = 16;
    for (size_t p = 0; p < 256; ++p) {
      const uint16_t* s = &request.samples[p * static_cast<size_t>(channels)];
      if (v.colour_type == PNG_COLOR_TYPE_PALETTE) {  // indices kept: index 0 is the transparent one
        want.pixels.push_back(s[0] == 0 ? -1 : bgr555(request.palette[s[0]]));
        continue;
      }
      const bool colour = (v.colour_type & PNG_COLOR_MASK_COLOR) != 0;
      const bool keyed = request.colour_key && (colour ? s[0] == request.key_rgb[0] && s[1] == request.key_rgb[1] &&
                                                          s[2] == request.key_rgb[2]
                                                    : s[0] == request.key_grey);
      const bool clear = (v.colour_type & PNG_COLOR_MASK_ALPHA) != 0 && s[channels - 1] == 0;
      const int32_t r = top5(s[0]);
      const int32_t g = colour ? top5(s[1]) : r;
      const int32_t b = colour ? top5(s[2]) : r;
      want.pixels.push_back(keyed || clear ? -1 : r | g << 5 | b << 10);
    }
    dulse_ok(dir, {"gfx", "in.png", "--bpp=8", "--tiles=t.bin", "--palette=p.bin", "--map=m.bin"});
    layout l;
    l.bpp = 8;
    EXPECT_EQ(difference(gba_video_model::draw_map(read_file(dir / "t.bin"), read_file(dir / "p.bin"),
                                                   read_file(dir / "m.bin"), l, 2),
                         want),
              "");
  }
}

// Bytes the test made, drawn by dulse png, then converted back by dulse gfx
// with the same options: the same bytes (a map written in order, without
// reduction), or a reduced map that shows the same picture.
TEST(DulsePng, BytesBecomeAPngThatGivesThemBack) {
  random_source rng(2929);
  SCOPED_TRACE(rng.describe());
  auto random_bytes = [&rng](size_t n) {
    std::vector<uint8_t> b(n);
    for (uint8_t& x : b) x = rng.byte();
    return b;
  };
  // Palette entries with bit 15 clear, as the hardware reads them.
  auto random_palette = [&](size_t entries) {
    std::vector<uint8_t> p = random_bytes(2 * entries);
    for (size_t i = 1; i < p.size(); i += 2) p[i] &= 0x7F;
    return p;
  };
  // A map of `cells` entries naming tiles 0.. in order, bank chosen at
  // random below `banks`: what gfx --no-reduce writes back.
  auto in_order_map = [&](int cells, int banks, int first) {
    std::vector<uint8_t> m;
    for (int i = 0; i < cells; ++i) {
      const unsigned e = static_cast<unsigned>(i + first) | rng.below(static_cast<uint32_t>(banks)) << 12;
      m.insert(m.end(), {static_cast<uint8_t>(e), static_cast<uint8_t>(e >> 8)});
    }
    return m;
  };
  struct png_case {
    const char* label;
    std::vector<std::string> png_options;  // for png only
    std::vector<std::string> options;      // for both
    std::vector<std::string> gfx_options;  // for gfx only
    std::vector<uint8_t> tiles, palette, map;
    bool same_bytes;
    layout look;
    int map_width;
  };
  std::vector<png_case> cases;
  cases.push_back({"4bpp, 2 banks, map in order", {"--map-width=6"}, {}, {"--no-reduce"}, random_bytes(24 * 32),
                   random_palette(32), in_order_map(24, 2, 0), true, {}, 6});
  cases.push_back({"4bpp, 16 banks, --tile-base=7", {"--map-width=8"}, {"--tile-base=7"}, {"--no-reduce"},
                   random_bytes(32 * 32), random_palette(256), in_order_map(32, 16, 7), true, {4, false, false, false, 7},
                   8});
  cases.push_back({"8bpp, map in order", {"--map-width=5"}, {"--bpp=8"}, {"--no-reduce"}, random_bytes(15 * 64),
                   random_palette(256), in_order_map(15, 1, 0), true, {8}, 5});
  {
    std::vector<uint8_t> affine_map;
    for (int i = 0; i < 32; ++i) affine_map.push_back(static_cast<uint8_t>(i));
    cases.push_back({"8bpp affine, map in order", {"--map-width=4"}, {"--bpp=8", "--affine"}, {"--no-reduce"},
                     random_bytes(32 * 64), random_palette(256), affine_map, true, {8, false, false, true}, 4});
  }
  {
    // A 64x64 screenblock map of 50 tiles, flipped at random and in banks 0-2.
    std::vector<uint8_t> m;
    for (int i = 0; i < 64 * 64; ++i) {
      const unsigned e = rng.below(50) | rng.below(4) << 10 | rng.below(3) << 12;
      m.insert(m.end(), {static_cast<uint8_t>(e), static_cast<uint8_t>(e >> 8)});
    }
    cases.push_back({"4bpp, 64x64 screenblocks, reduced", {"--map-width=64"}, {"--screenblocks"}, {},
                     random_bytes(50 * 32), random_palette(48), m, false, {4, false, true}, 64});
  }
  cases.push_back({"4bpp, no palette: a grey ramp", {"--width=16"}, {}, {}, random_bytes(48 * 32), {}, {}, true, {}, 0});
  cases.push_back({"4bpp sprites 32x16", {"--width=16"}, {"--sprite=32x16"}, {}, random_bytes(8 * 8 * 32),
                   random_palette(16), {}, true, {4, false, false, false, 0, 32, 16}, 0});
  cases.push_back({"8bpp sprites 16x32", {"--width=8"}, {"--sprite=16x32", "--bpp=8"}, {}, random_bytes(8 * 8 * 64),
                   random_palette(256), {}, true, {8, false, false, false, 0, 16, 32}, 0});
  cases.push_back({"NES CHR, grey", {"--width=4"}, {"--nes"}, {}, random_bytes(20 * 16), {}, {}, true, {4, true}, 0});
  {
    std::vector<uint8_t> mode3 = random_bytes(40 * 24 * 2);
    for (size_t i = 1; i < mode3.size(); i += 2) mode3[i] &= 0x7F;
    cases.push_back({"mode 3 bitmap", {"--bitmap=40x24"}, {}, {"--bitmap"}, mode3, {}, {}, true, {}, 0});
  }
  cases.push_back({"mode 4 bitmap", {"--bitmap=24x16"}, {"--bpp=8"}, {"--bitmap"}, random_bytes(24 * 16),
                   random_palette(256), {}, true, {8}, 0});
  for (const png_case& c : cases) {
    SCOPED_TRACE(c.label);
    temp_dir dir("dulse-png");
    write_file(dir / "t.bin", c.tiles);
    std::vector<std::string> png_args = {"png", "--tiles=t.bin", "out.png"};
    std::vector<std::string> gfx_args = {"gfx", "out.png", "--tiles=t2.bin"};
    if (!c.palette.empty()) {
      write_file(dir / "p.bin", c.palette);
      png_args.push_back("--palette=p.bin");
      gfx_args.push_back("--palette=p2.bin");
    }
    if (!c.map.empty()) {
      write_file(dir / "m.bin", c.map);
      png_args.push_back("--map=m.bin");
      gfx_args.push_back("--map=m2.bin");
    }
    png_args.insert(png_args.end(), c.png_options.begin(), c.png_options.end());
    png_args.insert(png_args.end(), c.options.begin(), c.options.end());
    gfx_args.insert(gfx_args.end(), c.options.begin(), c.options.end());
    gfx_args.insert(gfx_args.end(), c.gfx_options.begin(), c.gfx_options.end());
    dulse_ok(dir, png_args);
    dulse_ok(dir, gfx_args);
    const std::vector<uint8_t> tiles2 = read_file(dir / "t2.bin");
    if (c.same_bytes) {
      EXPECT_EQ(tiles2, c.tiles);
      if (!c.palette.empty()) {
        EXPECT_EQ(read_file(dir / "p2.bin"), c.palette);
      }
      if (!c.map.empty()) {
        EXPECT_EQ(read_file(dir / "m2.bin"), c.map);
      }
    }
    if (!c.map.empty()) {
      const picture want = gba_video_model::draw_map(c.tiles, c.palette, c.map, c.look, c.map_width);
      const picture got =
          gba_video_model::draw_map(tiles2, read_file(dir / "p2.bin"), read_file(dir / "m2.bin"), c.look, c.map_width);
      EXPECT_EQ(difference(got, want), "");
      EXPECT_LE(tiles2.size(), c.tiles.size());
    }
  }
}

// The PNG of tiles without a palette: a grey ramp, value v of a 4bpp tile
// drawn as grey v * 255 / 15, and the tiles in order, --width a row.
TEST(DulsePng, WithoutAPaletteTilesAreAGreyRamp) {
  temp_dir dir("dulse-png");
  // Two 4bpp tiles: the first has value x + y... in its pixel (x, y) (low
  // nibble left), the second value 15 everywhere.
  std::vector<uint8_t> tiles;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; x += 2) tiles.push_back(static_cast<uint8_t>((x + y) | (x + 1 + y) << 4));
  }
  tiles.insert(tiles.end(), 32, 0xFF);
  write_file(dir / "t.bin", tiles);
  dulse_ok(dir, {"png", "--tiles=t.bin", "--width=2", "out.png"});
  const decoded_png d = decode_png(read_file(dir / "out.png"));
  ASSERT_TRUE(d.ok) << d.reason;
  ASSERT_TRUE(d.indexed);
  ASSERT_EQ(d.width, 16u);
  ASSERT_EQ(d.height, 8u);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      const int value = x < 8 ? x + y : 15;
      const png_rgba c = d.palette.at(d.pixels[static_cast<size_t>(y) * 16 + x]);
      const uint8_t grey = static_cast<uint8_t>(value * 255 / 15);
      EXPECT_TRUE(c.r == grey && c.g == grey && c.b == grey) << x << "," << y << ": " << int(c.r);
    }
  }
}

// The issue's own line: a stream's bytes from a ROM through standard input.
TEST(DulsePng, ExtractThroughAPipe) {
  temp_dir dir("dulse-png");
  // A ROM of zeros with one LZ77 stream at 0x200: 64 bytes (two 4bpp tiles)
  // as literals, eight to a flag byte of 0.
  std::vector<uint8_t> rom(0x400, 0);
  std::vector<uint8_t> stream = {0x10, 64, 0, 0};
  std::vector<uint8_t> tiles;
  for (int i = 0; i < 64; ++i) tiles.push_back(static_cast<uint8_t>(i * 37));
  for (int group = 0; group < 8; ++group) {
    stream.push_back(0);
    stream.insert(stream.end(), tiles.begin() + group * 8, tiles.begin() + group * 8 + 8);
  }
  std::copy(stream.begin(), stream.end(), rom.begin() + 0x200);
  write_file(dir / "game.gba", rom);
  write_file(dir / "t.bin", tiles);
  const std::string d = test_support::shell_program(DULSE_PATH);
  const run_result r =
      test_support::run_program("/bin/sh",
                                {"sh", "-c",
                                 "cd '" + dir.path() + "' && '" + d + "' extract game.gba 0x200 - | '" + d +
                                     "' png --tiles=- --bpp=4 --width=16 found.png && '" + d +
                                     "' png --tiles=t.bin --bpp=4 --width=16 direct.png"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<uint8_t> found = read_file(dir / "found.png");
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found, read_file(dir / "direct.png"));
  const decoded_png png = decode_png(found);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 128u);
  EXPECT_EQ(png.height, 8u);
}

// The names in a directory, for "nothing was written".
std::set<std::string> names_in(const temp_dir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename());
  return names;
}

// A PNG of an IHDR and an empty IDAT, hand-built, for sizes no test should
// make pixels for.
std::vector<uint8_t> header_only_png(uint32_t width, uint32_t height) {
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&file](const char* type, const std::vector<uint8_t>& data) {
    const uint32_t length = static_cast<uint32_t>(data.size());
    for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<uint8_t>(length >> s));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    file.insert(file.end(), body.begin(), body.end());
    const uint32_t crc = static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<uint8_t>(crc >> s));
  };
  std::vector<uint8_t> ihdr;
  for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<uint8_t>(width >> s));
  for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<uint8_t>(height >> s));
  ihdr.insert(ihdr.end(), {8, PNG_COLOR_TYPE_RGB_ALPHA, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", {});
  return file;
}

struct refusal {
  const char* label;
  std::vector<std::string> args;  // in the scratch directory, which holds the fixtures below
  int exit_code;
  std::string err;
};

// The files every refusal runs among: images, tiles, palette, map, and the
// outputs' old contents, which no refusal may change.
void write_refusal_fixtures(const temp_dir& dir) {
  image ok;  // 16x8: two tiles, two colours
  ok.width = 16;
  ok.height = 8;
  ok.pixels.assign(128, {255, 0, 0, 255});
  write_file(dir / "ok.png", rgba_png(ok));
  image odd = ok;  // 12x16
  odd.width = 12;
  odd.height = 16;
  odd.pixels.assign(12 * 16, {255, 0, 0, 255});
  write_file(dir / "odd.png", rgba_png(odd));
  image many = ok;  // tile 1,0 has 16 colours (the rest of it transparent), tile 0,0 one
  for (int y = 0; y < 8; ++y) {
    for (int x = 8; x < 16; ++x) many.at(x, y) = {0, 0, 0, 0};
  }
  for (int i = 0; i < 16; ++i) many.at(8 + i % 8, i / 8) = colour_number(static_cast<uint32_t>(i));
  write_file(dir / "many.png", rgba_png(many));
  image crowd;  // 256 colours in 32x8: tiles 0-3 hold 64 each
  crowd.width = 32;
  crowd.height = 8;
  for (int i = 0; i < 256; ++i) crowd.pixels.push_back(colour_number(static_cast<uint32_t>(i)));
  std::vector<png_rgba> laid(256);
  for (int i = 0; i < 256; ++i) laid[static_cast<size_t>((i / 64) * 8 + (i % 64) / 8 * 32 + i % 8)] = crowd.pixels[i];
  crowd.pixels = laid;
  write_file(dir / "crowd.png", rgba_png(crowd));
  // 17 tiles of 15 colours each, every tile's set apart: 17 banks.
  image banks;
  banks.width = 17 * 8;
  banks.height = 8;
  banks.pixels.assign(17 * 64, {0, 0, 0, 0});
  for (int t = 0; t < 17; ++t) {
    for (int i = 0; i < 15; ++i) banks.at(t * 8 + i % 8, i / 8) = colour_number(static_cast<uint32_t>(t * 15 + i));
  }
  write_file(dir / "banks.png", rgba_png(banks));
  // 257 distinct tiles: tile k shows k in binary in its first row.
  image distinct;
  distinct.width = 257 * 8;
  distinct.height = 8;
  distinct.pixels.assign(257 * 64, {0, 0, 0, 0});
  for (int t = 0; t < 257; ++t) {
    for (int b = 0; b < 9; ++b) {
      if ((t >> b & 1) != 0) distinct.at(t * 8 + b % 8, b / 8) = {255, 255, 255, 255};
    }
  }
  write_file(dir / "distinct.png", rgba_png(distinct));
  write_file(dir / "big.png", header_only_png(16385, 8));
  // A palette PNG of 3 entries (4 bits a pixel) with index 9 at pixel 4,3 of its second tile.
  png_request past;
  past.width = 16;
  past.height = 8;
  past.colour_type = PNG_COLOR_TYPE_PALETTE;
  past.bit_depth = 4;
  past.palette = {{0, 0, 0, 0}, {255, 0, 0, 255}, {0, 255, 0, 255}};
  past.samples.assign(128, 1);
  past.samples[3 * 16 + 8 + 4] = 9;
  write_file(dir / "past.png", encode_png(past));
  write_file(dir / "text.png", test_support::to_bytes("not an image\n"));
  std::vector<uint8_t> cut = rgba_png(ok);
  cut.resize(cut.size() - 20);
  write_file(dir / "cut.png", cut);
  std::vector<uint8_t> bad_crc = rgba_png(ok);
  bad_crc[20] ^= 1;  // IHDR's width
  write_file(dir / "crc.png", bad_crc);
  write_file(dir / "t33.bin", std::vector<uint8_t>(33, 0x11));
  write_file(dir / "t64.bin", std::vector<uint8_t>(64, 0x11));
  write_file(dir / "p3.bin", {1, 2, 3});
  write_file(dir / "p514.bin", std::vector<uint8_t>(514, 0));
  write_file(dir / "m5.bin", {0, 0, 1, 0, 0});
  write_file(dir / "m_far.bin", {0, 0, 2, 0});  // entry 1,0 names tile 2 of 2
  write_file(dir / "mode3.bin", std::vector<uint8_t>(100, 0));
  write_file(dir / "old_t", test_support::to_bytes("old tiles"));
  write_file(dir / "old_p", test_support::to_bytes("old palette"));
  write_file(dir / "old_m", test_support::to_bytes("old map"));
  write_file(dir / "old.png", test_support::to_bytes("old png"));
}

TEST(DulseGfx, EachRefusalHasItsTextAndExitCodeAndWritesNothing) {
  const std::vector<std::string> outs = {"--tiles=old_t", "--palette=old_p", "--map=old_m"};
  auto gfx = [&outs](std::vector<std::string> more) {
    std::vector<std::string> a = {"gfx"};
    a.insert(a.end(), more.begin(), more.end());
    a.insert(a.end(), outs.begin(), outs.end());
    return a;
  };
  const refusal refusals[] = {
      {"no --tiles", {"gfx", "ok.png"}, 2, "dulse: gfx: needs --tiles=FILE (see dulse gfx --help)\n"},
      {"no image", {"gfx", "--tiles=old_t"}, 2, "dulse: gfx: needs IMAGE.png (see dulse gfx --help)\n"},
      {"--bpp=2", gfx({"ok.png", "--bpp=2"}), 2, "dulse: gfx: invalid --bpp '2': 4 or 8\n"},
      {"--banks=17", gfx({"ok.png", "--banks=17"}), 2, "dulse: gfx: invalid --banks '17': a number from 1 to 16\n"},
      {"--banks=0", gfx({"ok.png", "--banks=0"}), 2, "dulse: gfx: invalid --banks '0': a number from 1 to 16\n"},
      {"--tile-base=1024", gfx({"ok.png", "--tile-base=1024"}), 2,
       "dulse: gfx: invalid --tile-base '1024': a number from 0 to 1023\n"},
      {"--transparent=FFF", gfx({"ok.png", "--transparent=FFF"}), 2,
       "dulse: gfx: invalid --transparent 'FFF': a colour RRGGBB, six hexadecimal digits\n"},
      {"--transparent=GG0000", gfx({"ok.png", "--transparent=GG0000"}), 2,
       "dulse: gfx: invalid --transparent 'GG0000': a colour RRGGBB, six hexadecimal digits\n"},
      {"--sprite=24x24", gfx({"ok.png", "--sprite=24x24"}), 2,
       "dulse: gfx: invalid --sprite '24x24': an object size, one of 8x8, 16x16, 32x32, 64x64, 16x8, 32x8, 32x16, "
       "64x32, 8x16, 8x32, 16x32, 32x64\n"},
      {"--sprite=64x8", gfx({"ok.png", "--sprite=64x8"}), 2,
       "dulse: gfx: invalid --sprite '64x8': an object size, one of 8x8, 16x16, 32x32, 64x64, 16x8, 32x8, 32x16, "
       "64x32, 8x16, 8x32, 16x32, 32x64\n"},
      {"--affine without --bpp=8", gfx({"ok.png", "--affine"}), 2,
       "dulse: gfx: --affine needs --bpp=8 (see dulse gfx --help)\n"},
      {"--affine --screenblocks", gfx({"ok.png", "--affine", "--bpp=8", "--screenblocks"}), 2,
       "dulse: gfx: --affine cannot go with --screenblocks (see dulse gfx --help)\n"},
      {"--screenblocks without --map", {"gfx", "ok.png", "--tiles=old_t", "--screenblocks"}, 2,
       "dulse: gfx: --screenblocks needs --map (see dulse gfx --help)\n"},
      {"--no-flip without --map", {"gfx", "ok.png", "--tiles=old_t", "--no-flip"}, 2,
       "dulse: gfx: --no-flip needs --map (see dulse gfx --help)\n"},
      {"--no-reduce without --map", {"gfx", "ok.png", "--tiles=old_t", "--no-reduce"}, 2,
       "dulse: gfx: --no-reduce needs --map (see dulse gfx --help)\n"},
      {"--tile-base without --map", {"gfx", "ok.png", "--tiles=old_t", "--tile-base=1"}, 2,
       "dulse: gfx: --tile-base needs --map (see dulse gfx --help)\n"},
      {"--map --sprite", gfx({"ok.png", "--sprite=8x8"}), 2,
       "dulse: gfx: --map cannot go with --sprite (see dulse gfx --help)\n"},
      {"--map --bitmap", gfx({"ok.png", "--bitmap"}), 2,
       "dulse: gfx: --map cannot go with --bitmap (see dulse gfx --help)\n"},
      {"--nes --bpp=8", {"gfx", "ok.png", "--tiles=old_t", "--nes", "--bpp=8"}, 2,
       "dulse: gfx: --nes cannot go with --bpp (see dulse gfx --help)\n"},
      {"--nes --map", gfx({"ok.png", "--nes"}), 2, "dulse: gfx: --nes cannot go with --map (see dulse gfx --help)\n"},
      {"--nes --banks=5", {"gfx", "ok.png", "--tiles=old_t", "--nes", "--banks=5"}, 2,
       "dulse: gfx: --banks with --nes: a number from 1 to 4 (see dulse gfx --help)\n"},
      {"mode 3 with a palette", {"gfx", "ok.png", "--tiles=old_t", "--palette=old_p", "--bitmap"}, 2,
       "dulse: gfx: --palette: a mode 3 bitmap (--bitmap without --bpp=8) has no palette (see dulse gfx --help)\n"},
      {"two outputs on standard output", {"gfx", "ok.png", "--tiles=-", "--palette=-"}, 2,
       "dulse: gfx: standard output ('-') can take one of --tiles, --palette and --map (see dulse gfx --help)\n"},
      {"--tiles and --palette the same", {"gfx", "ok.png", "--tiles=old_t", "--palette=old_t"}, 2,
       "dulse: gfx: --tiles and --palette name the same file (see dulse gfx --help)\n"},
      {"--palette and --map the same", {"gfx", "ok.png", "--tiles=old_t", "--palette=old_p", "--map=old_p"}, 2,
       "dulse: gfx: --palette and --map name the same file (see dulse gfx --help)\n"},
      {"no such image", gfx({"none.png"}), 3, "dulse: none.png: No such file or directory\n"},
      {"not a PNG", gfx({"text.png"}), 1, "dulse: text.png: not a PNG image\n"},
      {"truncated PNG", gfx({"cut.png"}), 1,
       "dulse: cut.png: damaged PNG: truncated: the file ends inside a chunk\n"},
      {"CRC error", gfx({"crc.png"}), 1, "dulse: crc.png: damaged PNG: IHDR: CRC error\n"},
      {"wider than 16384", gfx({"big.png"}), 1, "dulse: big.png: 16385x8 pixels, larger than 16384x16384\n"},
      {"not multiples of 8", gfx({"odd.png"}), 1,
       "dulse: odd.png: 12x16 pixels: width and height must be multiples of 8\n"},
      {"16 colours in a 4bpp tile", gfx({"many.png"}), 1,
       "dulse: many.png: tile 1,0: 16 colours, more than the 15 a 4bpp tile holds besides the transparent one\n"},
      {"17 colours in a 4bpp sprite frame", {"gfx", "many.png", "--tiles=old_t", "--sprite=16x8"}, 1,
       "dulse: many.png: the sprite frame at tile 0,0: 17 colours, more than the 15 a 4bpp sprite frame holds "
       "besides the transparent one\n"},
      {"16 colours in a NES tile", {"gfx", "many.png", "--tiles=old_t", "--nes"}, 1,
       "dulse: many.png: tile 1,0: 16 colours, more than the 3 a NES tile holds besides the transparent one\n"},
      {"256 colours at 8bpp", gfx({"crowd.png", "--bpp=8"}), 1,
       "dulse: crowd.png: 256 colours (at tile 3,0), more than the 255 an 8bpp palette holds besides the "
       "transparent one\n"},
      {"257 tiles for an affine map", gfx({"distinct.png", "--bpp=8", "--affine"}), 1,
       "dulse: distinct.png: 257 tiles, more than the 256 an affine map can name\n"},
      {"tile base past a text map", gfx({"distinct.png", "--tile-base=800", "--no-reduce"}), 1,
       "dulse: distinct.png: 1057 tiles counting --tile-base, more than the 1024 a text map can name\n"},
      {"screenblocks of 2x1 tiles", gfx({"ok.png", "--screenblocks"}), 1,
       "dulse: ok.png: a map of 2x1 tiles: --screenblocks needs a width and height that are multiples of 32 "
       "tiles\n"},
      {"an index past the palette", gfx({"past.png"}), 1,
       "dulse: past.png: tile 1,0: a palette index past the image's 3 palette entries\n"},
      {"sprite frames", {"gfx", "ok.png", "--tiles=old_t", "--sprite=16x16"}, 1,
       "dulse: ok.png: 16x8 pixels: not whole 16x16 sprite frames\n"},
  };
  for (const refusal& r : refusals) {
    SCOPED_TRACE(r.label);
    temp_dir dir("dulse-gfx-refusal");
    write_refusal_fixtures(dir);
    const std::set<std::string> before = names_in(dir);
    const run_result got = dulse(dir, r.args);
    EXPECT_EQ(got.exit_code, r.exit_code);
    EXPECT_EQ(got.err, r.err);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(read_file(dir / "old_t"), test_support::to_bytes("old tiles"));
    EXPECT_EQ(read_file(dir / "old_p"), test_support::to_bytes("old palette"));
    EXPECT_EQ(read_file(dir / "old_m"), test_support::to_bytes("old map"));
    EXPECT_EQ(names_in(dir), before);
  }
}

// More banks than --banks allows: the tile named is one that cannot join
// the banks the others took (each of the 17 tiles needs a bank of its own).
TEST(DulseGfx, TooManyBanksNamesATileThatDoesNotFit) {
  struct bank_case {
    const char* label;
    std::vector<std::string> more;
    int banks;
  };
  const bank_case cases[] = {{"the 16 banks of 4bpp", {}, 16}, {"--banks=3", {"--banks=3"}, 3}};
  for (const bank_case& c : cases) {
    SCOPED_TRACE(c.label);
    temp_dir dir("dulse-gfx-banks");
    write_refusal_fixtures(dir);
    std::vector<std::string> args = {"gfx", "banks.png", "--tiles=old_t", "--map=old_m"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const run_result got = dulse(dir, args);
    EXPECT_EQ(got.exit_code, 1);
    int x = -1;
    int y = -1;
    char rest[64] = {};
    ASSERT_EQ(sscanf(got.err.c_str(), "dulse: banks.png: tile %d,%d does not fit in %63[^\n]", &x, &y, rest), 3)
        << got.err;
    EXPECT_TRUE(x >= 0 && x < 17 && y == 0) << got.err;
    EXPECT_EQ(std::string(rest), std::to_string(c.banks) + " palette banks");
    EXPECT_EQ(read_file(dir / "old_t"), test_support::to_bytes("old tiles"));
  }
  // 17 banks' worth in 8bpp: 255 colours fit one palette.
  temp_dir dir("dulse-gfx-banks");
  write_refusal_fixtures(dir);
  dulse_ok(dir, {"gfx", "banks.png", "--bpp=8", "--tiles=t.bin"});
}

TEST(DulsePng, EachRefusalHasItsTextAndExitCodeAndWritesNothing) {
  const refusal refusals[] = {
      {"no --tiles", {"png", "old.png"}, 2, "dulse: png: needs --tiles=FILE (see dulse png --help)\n"},
      {"no output", {"png", "--tiles=t64.bin"}, 2, "dulse: png: needs OUT.png (see dulse png --help)\n"},
      {"--map without --map-width", {"png", "--tiles=t64.bin", "--map=m5.bin", "old.png"}, 2,
       "dulse: png: --map needs --map-width=N (see dulse png --help)\n"},
      {"--map-width without --map", {"png", "--tiles=t64.bin", "--map-width=2", "old.png"}, 2,
       "dulse: png: --map-width needs --map (see dulse png --help)\n"},
      {"--width with --map", {"png", "--tiles=t64.bin", "--map=m5.bin", "--map-width=2", "--width=2", "old.png"}, 2,
       "dulse: png: --width cannot go with --map (see dulse png --help)\n"},
      {"--width=0", {"png", "--tiles=t64.bin", "--width=0", "old.png"}, 2,
       "dulse: png: invalid --width '0': a number of tiles from 1 to 2048\n"},
      {"--map-width=2049", {"png", "--tiles=t64.bin", "--map-width=2049", "old.png"}, 2,
       "dulse: png: invalid --map-width '2049': a number of tiles from 1 to 2048\n"},
      {"--bitmap=0x5", {"png", "--tiles=t64.bin", "--bitmap=0x5", "old.png"}, 2,
       "dulse: png: invalid --bitmap '0x5': a size WxH in pixels, each from 1 to 16384\n"},
      {"--bitmap without a size", {"png", "--tiles=t64.bin", "--bitmap", "old.png"}, 2,
       "dulse: png: invalid --bitmap 'old.png': a size WxH in pixels, each from 1 to 16384\n"},
      {"--bitmap last, without a size", {"png", "--tiles=t64.bin", "old.png", "--bitmap"}, 2,
       "dulse: png: --bitmap needs a value (see dulse png --help)\n"},
      {"--bitmap with --width", {"png", "--tiles=t64.bin", "--bitmap=8x4", "--width=2", "old.png"}, 2,
       "dulse: png: --width cannot go with --bitmap (see dulse png --help)\n"},
      {"two standard inputs", {"png", "--tiles=-", "--palette=-", "old.png"}, 2,
       "dulse: png: standard input ('-') can be one of --tiles, --palette and --map (see dulse png --help)\n"},
      {"no such tiles", {"png", "--tiles=none.bin", "old.png"}, 3, "dulse: none.bin: No such file or directory\n"},
      {"33 bytes of tiles", {"png", "--tiles=t33.bin", "old.png"}, 1,
       "dulse: t33.bin: 33 bytes, not a whole number of 32-byte tiles\n"},
      {"33 bytes of 8bpp tiles", {"png", "--tiles=t33.bin", "--bpp=8", "old.png"}, 1,
       "dulse: t33.bin: 33 bytes, not a whole number of 64-byte tiles\n"},
      {"a mode 3 bitmap of the wrong size", {"png", "--tiles=mode3.bin", "--bitmap=8x8", "old.png"}, 1,
       "dulse: mode3.bin: 100 bytes, not the 128 bytes of a mode 3 bitmap of 8x8 pixels\n"},
      {"3 bytes of palette", {"png", "--tiles=t64.bin", "--palette=p3.bin", "old.png"}, 1,
       "dulse: p3.bin: 3 bytes, not whole 2-byte entries, at most 256 of them\n"},
      {"514 bytes of palette", {"png", "--tiles=t64.bin", "--palette=p514.bin", "old.png"}, 1,
       "dulse: p514.bin: too large (limit 512 bytes)\n"},
      {"5 bytes of map", {"png", "--tiles=t64.bin", "--map=m5.bin", "--map-width=2", "old.png"}, 1,
       "dulse: m5.bin: 5 bytes, not whole rows of 2 2-byte entries\n"},
      {"a map entry past the tiles", {"png", "--tiles=t64.bin", "--map=m_far.bin", "--map-width=2", "old.png"}, 1,
       "dulse: m_far.bin: the entry at 1,0 names a tile outside the 2 of t64.bin\n"},
  };
  for (const refusal& r : refusals) {
    SCOPED_TRACE(r.label);
    temp_dir dir("dulse-png-refusal");
    write_refusal_fixtures(dir);
    const std::set<std::string> before = names_in(dir);
    const run_result got = dulse(dir, r.args);
    EXPECT_EQ(got.exit_code, r.exit_code);
    EXPECT_EQ(got.err, r.err);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(read_file(dir / "old.png"), test_support::to_bytes("old png"));
    EXPECT_EQ(names_in(dir), before);
  }
}

// Two 24-bit colours that are one 15-bit colour: both named, with the 15-bit
// one, on standard error; the image is converted.
TEST(DulseGfx, MergedColoursAreAWarning) {
  temp_dir dir("dulse-gfx");
  image im;
  im.width = 8;
  im.height = 8;
  im.pixels.assign(64, {0xFF, 0xFF, 0xFF, 255});
  im.at(3, 0) = {0xF8, 0xF9, 0xFA, 255};  // the same top 5 bits: 0x7FFF
  im.at(4, 0) = {0x10, 0x20, 0x30, 255};
  write_file(dir / "in.png", rgba_png(im));
  const run_result r = dulse(dir, {"gfx", "in.png", "--tiles=t.bin", "--palette=p.bin"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "dulse: in.png: warning: #FFFFFF and #F8F9FA are one 15-bit colour (0x7FFF): drawn as one\n");
  const std::vector<uint8_t> tiles = read_file(dir / "t.bin");
  const std::vector<uint8_t> palette = read_file(dir / "p.bin");
  ASSERT_EQ(tiles.size(), 32u);
  layout l;
  EXPECT_EQ(difference(gba_video_model::draw_tiles(tiles, palette, l, 1), expected(im)), "");
}

// Tiles in several banks with no map: nothing written says which tile uses
// which bank, and dulse gfx says so; with a map, nothing to say.
TEST(DulseGfx, BanksWithoutAMapAreAWarning) {
  temp_dir dir("dulse-gfx");
  image im;  // two tiles of 15 colours each, no colour in both
  im.width = 16;
  im.height = 8;
  im.pixels.assign(128, {0, 0, 0, 0});
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < 15; ++i) im.at(t * 8 + i % 8, i / 8) = colour_number(static_cast<uint32_t>(t * 15 + i));
  }
  write_file(dir / "in.png", rgba_png(im));
  struct warning_case {
    const char* label;
    std::vector<std::string> args;
    std::string err;
  };
  const warning_case cases[] = {
      {"tiles", {"gfx", "in.png", "--tiles=t.bin", "--palette=p.bin"},
       "dulse: in.png: warning: the tiles use 2 palette banks, and only a map (--map) says which tile uses which\n"},
      {"sprites", {"gfx", "in.png", "--sprite=8x8", "--tiles=t.bin", "--palette=p.bin"},
       "dulse: in.png: warning: the frames use 2 palette banks, and no file written says which frame uses which\n"},
      {"a map", {"gfx", "in.png", "--tiles=t.bin", "--palette=p.bin", "--map=m.bin"}, ""},
      {"8bpp", {"gfx", "in.png", "--bpp=8", "--tiles=t.bin", "--palette=p.bin"}, ""},
  };
  for (const warning_case& c : cases) {
    SCOPED_TRACE(c.label);
    const run_result r = dulse(dir, c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(dir / "p.bin").size(), c.err.empty() && c.args[2] == "--bpp=8" ? 62u : 64u);
  }
}

// --transparent names a colour whose pixels are colour 0, as alpha 0 is.
TEST(DulseGfx, TransparentColourIsColourZero) {
  temp_dir dir("dulse-gfx");
  image im;
  im.width = 8;
  im.height = 8;
  im.pixels.assign(64, {0xFF, 0x00, 0xFF, 255});  // magenta backdrop
  for (int i = 0; i < 8; ++i) im.at(i, i) = {0x20, 0x40, 0x80, 255};
  im.at(7, 0) = {0x00, 0x00, 0x00, 0};
  write_file(dir / "in.png", rgba_png(im));
  dulse_ok(dir, {"gfx", "in.png", "--tiles=t.bin", "--palette=p.bin", "--transparent=ff00FF"});
  const std::vector<uint8_t> tiles = read_file(dir / "t.bin");
  ASSERT_EQ(tiles.size(), 32u);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      layout l;
      EXPECT_EQ(gba_video_model::tile_value(tiles, l, 0, x, y) == 0, x != y) << x << "," << y;
    }
  }
}

// NES CHR written out by hand from its description: plane 0 then plane 1,
// the leftmost pixel in bit 7.
TEST(DulseGfx, NesTilesAreTwoPlanes) {
  temp_dir dir("dulse-gfx");
  png_request request;
  request.width = 8;
  request.height = 8;
  request.colour_type = PNG_COLOR_TYPE_PALETTE;
  request.bit_depth = 2;
  request.palette = {{0, 0, 0, 255}, {80, 80, 80, 255}, {160, 160, 160, 255}, {240, 240, 240, 255}};
  // Row y: values 0 1 2 3 0 1 2 3, but row 0 all 3 and row 7 all 1.
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) request.samples.push_back(static_cast<uint16_t>(y == 0 ? 3 : y == 7 ? 1 : x % 4));
  }
  write_file(dir / "in.png", encode_png(request));
  dulse_ok(dir, {"gfx", "in.png", "--nes", "--tiles=chr.bin"});
  // 0 1 2 3 0 1 2 3: bit 0 is 0101 0101 = 0x55, bit 1 is 0011 0011 = 0x33.
  const std::vector<uint8_t> want = {0xFF, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0xFF,
                                     0xFF, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x00};
  EXPECT_EQ(read_file(dir / "chr.bin"), want);
}

// Sprites cut from an image: frame k's tiles in 1D order start at tile
// k * (W/8) * (H/8).
TEST(DulseGfx, SpriteFramesAreCutInOrder) {
  temp_dir dir("dulse-gfx");
  // A 32x32 image of four 16x16 frames; each 8x8 tile a single colour:
  // frame f, tile t of it (1D order) is colour number 4f + t, the sixteenth
  // colour number 0 again, so that all fit one bank (bank 0: there is no map
  // to name another).
  image im;
  im.width = 32;
  im.height = 32;
  im.pixels.assign(32 * 32, {0, 0, 0, 0});
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const int frame = (y / 16) * 2 + x / 16;
      const int tile = ((y % 16) / 8) * 2 + (x % 16) / 8;
      im.at(x, y) = colour_number(static_cast<uint32_t>((frame * 4 + tile) % 15));
    }
  }
  write_file(dir / "in.png", rgba_png(im));
  dulse_ok(dir, {"gfx", "in.png", "--sprite=16x16", "--tiles=t.bin", "--palette=p.bin"});
  const std::vector<uint8_t> tiles = read_file(dir / "t.bin");
  const std::vector<uint8_t> palette = read_file(dir / "p.bin");
  ASSERT_EQ(tiles.size(), 16u * 32);
  layout l;
  for (int t = 0; t < 16; ++t) {
    const int value = gba_video_model::tile_value(tiles, l, static_cast<size_t>(t), 0, 0);
    EXPECT_EQ(gba_video_model::colour_of(palette, 0, value, l), bgr555(colour_number(static_cast<uint32_t>(t % 15))))
        << "tile " << t;
  }
}

// A mode 3 bitmap: each pixel its 16-bit colour, little-endian, in rows.
TEST(DulseGfx, Mode3BitmapIsItsPixels) {
  temp_dir dir("dulse-gfx");
  image im;
  im.width = 3;
  im.height = 2;
  im.pixels = {{0xFF, 0, 0, 255}, {0, 0xFF, 0, 255}, {0, 0, 0xFF, 255},
               {0x08, 0x10, 0x18, 255}, {0xFF, 0xFF, 0xFF, 255}, {0x87, 0x00, 0x00, 255}};
  write_file(dir / "in.png", rgba_png(im));
  dulse_ok(dir, {"gfx", "in.png", "--bitmap", "--tiles=b.bin"});
  const std::vector<uint8_t> want = {0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0x41, 0x0C, 0xFF, 0x7F, 0x10, 0x00};
  EXPECT_EQ(read_file(dir / "b.bin"), want);
}

// The README's graphics rules, taken from README.md as they stand (the make
// block that runs dulse gfx) and run by make with dulse on the PATH: a
// sprite sheet and a background from PNG files to LZ77 streams, each stream
// decoded by the independent decoder into the bytes the model draws as the
// pictures.
TEST(DulseGfx, ReadmeMakefileRules) {
  const std::vector<uint8_t> bytes = read_file(README_PATH);
  const std::string readme(bytes.begin(), bytes.end());
  const size_t gfx = readme.find("\tdulse gfx");
  ASSERT_NE(gfx, std::string::npos) << "README.md has no make rule with dulse gfx";
  const size_t start = readme.rfind("```make\n", gfx);
  const size_t end = readme.find("```", gfx);
  ASSERT_TRUE(start != std::string::npos && end != std::string::npos);
  temp_dir dir("dulse-gfx-make");
  write_file(dir / "Makefile", test_support::to_bytes(readme.substr(start + 8, end - start - 8)));
  random_source rng(290);
  SCOPED_TRACE(rng.describe());
  const image hero = bank_image(rng, 4, 2, 1, 8, false);  // two 16x16 frames of one bank
  const image level = bank_image(rng, 32, 20, 3, 60, true);
  write_file(dir / "hero.obj.png", rgba_png(hero));
  write_file(dir / "level.bg.png", rgba_png(level));
  const run_result made = test_support::run_program(
      "/bin/sh", {"sh", "-c",
                  "cd '" + dir.path() + "' && mkdir bin && ln -s '" + test_support::shell_program(DULSE_PATH) +
                      "' bin/dulse && PATH=\"$PWD/bin:$PATH\" make -s hero.obj.4bpp.lz level.bg.4bpp.lz "
                      "level.bg.map.lz hero.obj.pal level.bg.pal"});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  auto unpacked = [&dir](const std::string& name) {
    const lz77_reference::decode_result d = lz77_reference::decode_lz77(read_file(dir / name));
    EXPECT_EQ(d.status, lz77_reference::decode_status::ok) << name;
    EXPECT_EQ(read_file(dir / name).size() % 4, 0u) << name << " is padded";
    return d.output;
  };
  layout sprites;
  sprites.sprite_width = 16;
  sprites.sprite_height = 16;
  EXPECT_EQ(difference(gba_video_model::draw_tiles(unpacked("hero.obj.4bpp.lz"), read_file(dir / "hero.obj.pal"),
                                                   sprites, 4),
                       expected(hero)),
            "");
  EXPECT_EQ(difference(gba_video_model::draw_map(unpacked("level.bg.4bpp.lz"), read_file(dir / "level.bg.pal"),
                                                 unpacked("level.bg.map.lz"), layout(), 32),
                       expected(level)),
            "");
}

}  // namespace
