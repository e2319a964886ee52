// SPDX-License-Identifier: MIT
// make_png_corpus.cpp - writes png_read_fuzz's seeds: small PNG files of
// every colour type, made by libpng itself (tests/support/png_fixture.h),
// each behind the target's option byte.
//
//   make_png_corpus DIR
//
// The files in fuzz/corpus/png_read/ are this program's output.
#include <cstdio>
#include <string>
#include <vector>

#include <png.h>

#include "png_fixture.h"

namespace {

// Each row of SEEDS becomes one file. main copies the row into a fixture spec, adds a palette
// where the colour type needs one, computes the samples, has encode_png build the PNG, and writes
// it behind the option byte under the row's name. The first file that cannot be written ends the
// run with status 1.
struct seed {
  const char* name;
  uint8_t option;  // png_read_fuzz's option table
  int colour_type;
  int depth;
  bool interlaced;
  uint32_t width, height;
};

const seed SEEDS[] = {
    {"rgba_4bpp_map", 0, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 16, 16},
    {"palette_8bpp_map", 1, PNG_COLOR_TYPE_PALETTE, 4, false, 16, 8},
    {"grey16_interlaced_nes", 4, PNG_COLOR_TYPE_GRAY, 16, true, 8, 8},
    {"rgb_sprites", 5, PNG_COLOR_TYPE_RGB, 8, false, 32, 16},
    {"rgb_mode3", 6, PNG_COLOR_TYPE_RGB, 8, false, 24, 16},
    {"palette_mode4", 7, PNG_COLOR_TYPE_PALETTE, 8, true, 16, 16},
    {"grey_alpha_banks", 8, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 16, 16},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: %s DIR\n", argc > 0 ? argv[0] : "make_png_corpus");
    return 2;
  }
  for (const seed& s : SEEDS) {
    // A fresh spec for each seed, since palette and samples are only ever appended to.
    test_support::png_fixture_spec spec;
    spec.width = s.width;
    spec.height = s.height;
    spec.colour_type = s.colour_type;
    spec.bit_depth = s.depth;
    spec.interlaced = s.interlaced;
    const int channels = s.colour_type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : s.colour_type == PNG_COLOR_TYPE_RGB      ? 3
                         : s.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                      : 1;
    // Palette samples are indices, so the palette gets an entry for each value the depth can hold:
    // 16 at depth 4, 256 at depth 8.
    const uint32_t levels = s.colour_type == PNG_COLOR_TYPE_PALETTE ? 1u << s.depth : 8;
    const uint32_t max = (1u << s.depth) - 1;
    if (s.colour_type == PNG_COLOR_TYPE_PALETTE) {
      for (uint32_t i = 0; i < levels; ++i) {
        // Only entry 0 is fully transparent. Red wraps every 16 entries; green and blue keep the
        // entries distinct.
        spec.palette.push_back({static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i),
                                static_cast<uint8_t>(i == 0 ? 0 : 255)});
      }
    }
    for (size_t i = 0; i < size_t{s.width} * s.height * channels; ++i) {
      // Without i / 7 the pattern would repeat every 8 samples at 8 levels, making the rows
      // identical.
      const uint32_t level = static_cast<uint32_t>((i * 5 + i / 7) % levels);
      // Other samples are stretched to the full range: at depth 8, level 3 gives 3 * 255 / 7 =
      // 109.
      spec.samples.push_back(static_cast<uint16_t>(s.colour_type == PNG_COLOR_TYPE_PALETTE ? level
                                                                                            : level * max / (levels - 1)));
    }
    std::vector<uint8_t> file = {s.option};
    const std::vector<uint8_t> png = test_support::encode_png(spec);
    file.insert(file.end(), png.begin(), png.end());
    const std::string path = std::string(argv[1]) + "/" + s.name;
    FILE* f = std::fopen(path.c_str(), "wb");
    // fclose is checked too, because buffered data may fail to reach the disk only then.
    if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
