// SPDX-License-Identifier: MIT
// png_fixture.h - PNG files made and read by libpng directly, for the tests
// of dulse gfx, dulse png and the programs' PNG routines.
//
// encode_png writes any PNG the tests ask for (every colour type and depth,
// interlaced or not, a palette with tRNS, a tRNS colour key) from samples
// given at the file's own depth, so that what the code under test reads is
// made without it. decode_png reads back what the code under test wrote:
// an 8-bit palette PNG as its indices, PLTE and tRNS untouched, any other
// as RGBA through libpng's simplified reader. Both abort the test with
// libpng's reason when libpng refuses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct png_rgba {
  uint8_t r, g, b, a;
  bool operator==(const png_rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

struct png_request {
  uint32_t width = 0;
  uint32_t height = 0;
  int colour_type = 0;  // PNG_COLOR_TYPE_GRAY (0), RGB (2), PALETTE (3), GRAY_ALPHA (4), RGB_ALPHA (6)
  int bit_depth = 8;    // 1, 2, 4, 8 or 16, as the colour type allows
  bool interlaced = false;
  // Row by row, pixel by pixel, channel by channel, each below 1 << bit_depth.
  std::vector<uint16_t> samples;
  std::vector<png_rgba> palette;  // PLTE (colour type 3); alpha below 255 goes to tRNS
  bool colour_key = false;        // a tRNS colour key (types 0 and 2): key_grey or key_rgb
  uint16_t key_grey = 0;
  uint16_t key_rgb[3] = {0, 0, 0};
};

std::vector<uint8_t> encode_png(const png_request& request);

struct decoded_png {
  bool ok = false;
  std::string reason;  // libpng's, when not ok
  uint32_t width = 0;
  uint32_t height = 0;
  bool indexed = false;         // an 8-bit palette PNG: pixels are its indices
  std::vector<uint8_t> pixels;  // one byte a pixel (indexed) or four (RGBA)
  std::vector<png_rgba> palette;
  int trns_count = 0;           // tRNS entries stored (indexed)
};

decoded_png decode_png(const std::vector<uint8_t>& file);

}  // namespace test_support
