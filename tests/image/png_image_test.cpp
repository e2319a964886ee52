// SPDX-License-Identifier: MIT
// png_image_test.cpp - the programs' PNG routines: every kind of PNG read
// right (made by libpng directly), damaged and oversized files refused with
// a status, and what the writers write read back by libpng directly.
#include "image/png_image.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "png_fixture.h"

using namespace romtools;
using test_support::decode_png;
using test_support::encode_png;
using test_support::png_request;
using test_support::png_rgba;

namespace {

// Read tests fill a png_request with patterned samples, have encode_png turn it into a file and
// pass that through read_bytes, which gathers png_read's outcome in this struct. Expected pixels
// are worked out from the raw samples in the test itself, so an error shared by the reader and the
// writers can't cancel out. Refusal tests feed read_bytes cut, altered or hand-built files
// instead. Write tests go the other way: a writer fills a png_buffer, decode_png reads a copy of
// it, and the buffer is then released with png_buffer_free.
struct read_png_result {
  png_status status;
  std::string reason;
  png_pixels image;  // a copy of the fields; pixels copied into `pixels`
  std::vector<uint8_t> pixels;
};

// Runs png_read and moves its outcome into containers that own their memory, so a test can return
// early from a failed ASSERT without having a png_pixels to free.
read_png_result read_bytes(const std::vector<uint8_t>& file) {
  read_png_result result;
  png_pixels image;
  char reason[PNG_REASON_SIZE];
  result.status = png_read(file.data(), file.size(), &image, reason);
  // Read as a C string after success too, so png_read must leave a terminated string in the buffer
  // whatever status it returns.
  result.reason = reason;
  result.image = image;
  // The struct copy would otherwise share the pixel pointer, which dangles once png_pixels_free
  // has run below.
  result.image.pixels = nullptr;
  if (image.pixels != nullptr) {
    // Indexed images hold one byte per pixel, others four (RGBA): 13x11 gives 143 or 572 bytes.
    // Casting the width first makes the whole product size_t arithmetic.
    result.pixels.assign(image.pixels, image.pixels + static_cast<size_t>(image.width) * image.height *
                                                          (image.indexed ? 1 : 4));
  }
  // Runs for failed reads as well, and must come after the pixels have been copied out.
  png_pixels_free(&image);
  return result;
}

// A sample at `depth` bits widened to 8 as the PNG standard scales it
// (v * 255 / (2^depth - 1)); 16-bit samples keep their top byte.
uint8_t to_8_bits(uint16_t v, int depth) {
  // Kept apart from the scaling below because the two differ: 0xFFFE has the top byte 255, but
  // 65534 * 255 / 65535 truncates to 254.
  if (depth == 16) return static_cast<uint8_t>(v >> 8);
  // Exact for depths 1, 2, 4 and 8, since 255 is a multiple of 1, 3, 15 and 255: the 2-bit sample
  // 2 becomes 2 * 255 / 3 = 170.
  return static_cast<uint8_t>(v * 255u / ((1u << depth) - 1));
}

// A pattern that reaches every value of the depth.
uint16_t sample_at(size_t i, int depth) {
  const uint32_t max = (1u << depth) - 1;
  // The modulus keeps the low `depth` bits. The shift comes first because the multiplier is odd:
  // without it, 1-bit samples would just alternate 0, 1, 0, 1. For i = 1 the shifted product ends
  // in 0xF3, giving 243 at depth 8, 3 at depth 4 and 1 at depth 1.
  return static_cast<uint16_t>((i * 2654435761u >> 7) % (max + 1));
}

// One row of a test table. The colour type is libpng's constant, and the depth is bits per sample,
// not per pixel. A colour key marks one exact colour as transparent, so the tables set it just for
// types without an alpha channel.
struct variant {
  const char* label;
  int colour_type;
  int depth;
  bool interlaced;
  bool colour_key;
};

int channels_of(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    // A palette image also has one sample per pixel, its index.
    default: return 1;
  }
}

// Builds each variant, reads it and recomputes the wanted RGBA per pixel: grey is spread over
// three channels, a missing alpha becomes 255, and a pixel equal to the colour key gets alpha 0
// but keeps its colour.
TEST(PngRead, EveryColourTypeAndDepthGivesRgba) {
  const variant variants[] = {
      {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, false, false},
      {"grey 2-bit", PNG_COLOR_TYPE_GRAY, 2, false, false},
      {"grey 4-bit", PNG_COLOR_TYPE_GRAY, 4, false, false},
      {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8, false, false},
      {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16, false, false},
      {"grey 2-bit interlaced", PNG_COLOR_TYPE_GRAY, 2, true, false},
      {"grey 8-bit with a colour key", PNG_COLOR_TYPE_GRAY, 8, false, true},
      {"grey 4-bit with a colour key", PNG_COLOR_TYPE_GRAY, 4, false, true},
      {"grey+alpha 8-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
      {"grey+alpha 16-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
      {"RGB 8-bit", PNG_COLOR_TYPE_RGB, 8, false, false},
      {"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16, false, false},
      {"RGB 8-bit interlaced", PNG_COLOR_TYPE_RGB, 8, true, false},
      {"RGB 8-bit with a colour key", PNG_COLOR_TYPE_RGB, 8, false, true},
      {"RGBA 8-bit", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
      {"RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
      {"RGBA 16-bit interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false},
  };
  for (const variant& v : variants) {
    SCOPED_TRACE(v.label);
    png_request request;
    request.width = 13;  // odd sizes: partial bytes at the end of packed rows, partial interlace passes
    request.height = 11;
    request.colour_type = v.colour_type;
    request.bit_depth = v.depth;
    request.interlaced = v.interlaced;
    const int channels = channels_of(v.colour_type);
    // Samples are interleaved by pixel, row after row, and stay at the file's depth, so 13x11 RGB
    // needs 429 of them.
    for (size_t i = 0; i < request.width * request.height * static_cast<size_t>(channels); ++i) {
      request.samples.push_back(sample_at(i, v.depth));
    }
    if (v.colour_key) {
      request.colour_key = true;
      // The key is the first pixel's colour, so that some pixels match it.
      request.key_grey = request.samples[0];
      for (int c = 0; c < 3 && c < channels; ++c) request.key_rgb[c] = request.samples[static_cast<size_t>(c)];
    }
    const read_png_result got = read_bytes(encode_png(request));
    ASSERT_EQ(got.status, png_ok) << got.reason;
    EXPECT_FALSE(got.image.indexed);
    ASSERT_EQ(got.image.width, request.width);
    ASSERT_EQ(got.image.height, request.height);
    // An ASSERT, because the loop below indexes four bytes per pixel and would run past a shorter
    // vector.
    ASSERT_EQ(got.pixels.size(), request.width * request.height * 4u);
    int keyed = 0;
    for (size_t p = 0; p < request.width * request.height; ++p) {
      const uint16_t* s = &request.samples[p * static_cast<size_t>(channels)];
      png_rgba want{};
      // libpng's colour types are bit masks, so one test of the colour bit separates RGB and RGBA
      // from both grey types.
      const bool colour = (v.colour_type & PNG_COLOR_MASK_COLOR) != 0;
      want.r = to_8_bits(s[0], v.depth);
      want.g = colour ? to_8_bits(s[1], v.depth) : want.r;
      want.b = colour ? to_8_bits(s[2], v.depth) : want.r;
      want.a = 255;
      // Alpha is the last channel: index 1 for grey+alpha, 3 for RGBA.
      if ((v.colour_type & PNG_COLOR_MASK_ALPHA) != 0) want.a = to_8_bits(s[channels - 1], v.depth);
      if (v.colour_key) {
        // The key is compared with the raw samples, before widening to 8 bits, and for RGB all
        // three channels have to match.
        const bool match = colour ? (s[0] == request.key_rgb[0] && s[1] == request.key_rgb[1] && s[2] == request.key_rgb[2])
                                  : s[0] == request.key_grey;
        if (match) {
          want.a = 0;
          ++keyed;
        }
      }
      const uint8_t* g = &got.pixels[p * 4];
      const png_rgba have{g[0], g[1], g[2], g[3]};
      ASSERT_TRUE(have == want) << "pixel " << p % request.width << "," << p / request.width << ": got " << int(have.r)
                                << "," << int(have.g) << "," << int(have.b) << "," << int(have.a) << " want "
                                << int(want.r) << "," << int(want.g) << "," << int(want.b) << "," << int(want.a);
    }
    if (v.colour_key) {
      // Pixel 0 supplies the key, so at least one match is certain. If the key were chosen
      // differently and matched nothing, the alpha 0 case would go untested, and this would show
      // it.
      EXPECT_GT(keyed, 0);
    }
  }
}

// Palette images are not expanded to RGBA: png_read must hand back one index byte per pixel,
// unpacked from 1, 2 or 4 bits where needed, with the colours and alpha in a separate table.
TEST(PngRead, PaletteImagesKeepTheirIndicesAndAlpha) {
  const variant variants[] = {
      {"palette 1-bit", PNG_COLOR_TYPE_PALETTE, 1, false, false},
      {"palette 2-bit", PNG_COLOR_TYPE_PALETTE, 2, false, false},
      {"palette 4-bit", PNG_COLOR_TYPE_PALETTE, 4, false, false},
      {"palette 4-bit interlaced", PNG_COLOR_TYPE_PALETTE, 4, true, false},
      {"palette 8-bit", PNG_COLOR_TYPE_PALETTE, 8, false, false},
      {"palette 8-bit interlaced", PNG_COLOR_TYPE_PALETTE, 8, true, false},
  };
  for (const variant& v : variants) {
    SCOPED_TRACE(v.label);
    png_request request;
    // Nine pixels leave a partly used last byte in packed rows: 9 bits take two bytes at depth 1,
    // 36 bits take five at depth 4.
    request.width = 9;
    request.height = 7;
    request.colour_type = PNG_COLOR_TYPE_PALETTE;
    request.bit_depth = v.depth;
    request.interlaced = v.interlaced;
    // A full palette for the depth, 16 entries at 4 bits, so whatever index sample_at yields has
    // an entry.
    const uint32_t entries = 1u << v.depth;
    for (uint32_t i = 0; i < entries; ++i) {
      // Entry 0 transparent, entry 1 half so; the rest opaque (tRNS shorter than PLTE).
      request.palette.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i),
                              static_cast<uint8_t>(i * 11), static_cast<uint8_t>(i == 0 ? 0 : i == 1 ? 128 : 255)});
    }
    for (size_t i = 0; i < request.width * request.height; ++i) request.samples.push_back(sample_at(i, v.depth));
    const read_png_result got = read_bytes(encode_png(request));
    ASSERT_EQ(got.status, png_ok) << got.reason;
    ASSERT_TRUE(got.image.indexed);
    ASSERT_EQ(got.image.palette_size, entries);
    for (uint32_t i = 0; i < entries; ++i) {
      const png_colour& c = got.image.palette[i];
      // The extra parentheses keep the preprocessor from splitting the macro argument at the
      // commas inside the braces.
      EXPECT_TRUE((png_rgba{c.r, c.g, c.b, c.a} == request.palette[i])) << "entry " << i;
    }
    ASSERT_EQ(got.pixels.size(), request.samples.size());
    for (size_t p = 0; p < request.samples.size(); ++p) ASSERT_EQ(got.pixels[p], request.samples[p]) << "pixel " << p;
  }
}

// An index past the palette is the caller's to judge: it is read as stored.
TEST(PngRead, AnIndexPastThePaletteIsKept) {
  png_request request;
  request.width = 4;
  request.height = 2;
  request.colour_type = PNG_COLOR_TYPE_PALETTE;
  request.bit_depth = 4;
  request.palette = {{1, 2, 3, 255}, {4, 5, 6, 255}};
  // Index 15 sits at column 1 of the second row. It fits in 4 bits, but the palette has just two
  // entries.
  request.samples = {0, 1, 1, 0, 1, 15, 0, 1};
  const read_png_result got = read_bytes(encode_png(request));
  ASSERT_EQ(got.status, png_ok) << got.reason;
  EXPECT_EQ(got.image.palette_size, 2u);
  // The 15 is neither clamped nor refused, so a caller has to compare indices with palette_size
  // before looking up a colour.
  EXPECT_EQ(got.pixels, (std::vector<uint8_t>{0, 1, 1, 0, 1, 15, 0, 1}));
}

TEST(PngRead, ADamagedOrTruncatedFileIsAStatusNeverACrash) {
  png_request request;
  request.width = 40;
  request.height = 24;
  request.colour_type = PNG_COLOR_TYPE_RGB;
  for (size_t i = 0; i < 40 * 24 * 3; ++i) request.samples.push_back(sample_at(i, 8));
  const std::vector<uint8_t> file = encode_png(request);
  // The whole file must read well first, otherwise the failures below would prove nothing about
  // the damage.
  ASSERT_EQ(read_bytes(file).status, png_ok);

  // Every cut of the file: before the signature ends it is no PNG, after it
  // libpng meets the end inside a chunk (or before IEND).
  for (size_t cut = 0; cut < file.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const read_png_result got = read_bytes(std::vector<uint8_t>(file.begin(), file.begin() + cut));
    // The signature is 8 bytes, so a cut at 8 leaves it whole and already counts as a damaged PNG.
    EXPECT_EQ(got.status, cut < 8 ? png_not_png : png_damaged);
    EXPECT_FALSE(got.reason.empty());
    // Holds for cuts inside IEND too, when the image data is complete: a failed read hands over no
    // partial image.
    EXPECT_TRUE(got.pixels.empty());
  }

  struct damage {
    const char* label;
    size_t offset;  // byte to flip
    png_status want;
    const char* reason_part;
  };
  // The signature takes bytes 0-7 and IHDR's length and type 8-15, so its data starts at 16 and
  // the width's low byte is at 16 + 3. The 13 data bytes end at 28, the CRC fills 29-32, and the
  // next chunk starts at 33 with 8 bytes of length and type. Flipping 0x40 turns width 40 into
  // 104, still a legal size, so the CRC is what gives it away.
  const damage damages[] = {
      {"signature", 1, png_not_png, "not a PNG"},
      {"IHDR's width", 16 + 3, png_damaged, "CRC"},
      {"IHDR's CRC", 29, png_damaged, "CRC"},
      {"IDAT's compressed data", 33 + 8 + 4, png_damaged, ""},
  };
  for (const damage& d : damages) {
    SCOPED_TRACE(d.label);
    std::vector<uint8_t> bad = file;
    bad[d.offset] ^= 0x40;
    const read_png_result got = read_bytes(bad);
    EXPECT_EQ(got.status, d.want);
    EXPECT_NE(got.reason.find(d.reason_part), std::string::npos) << got.reason;
    EXPECT_TRUE(got.pixels.empty());
  }
}

// A PNG of an IHDR and an empty IDAT, hand-built: what png_read must refuse
// from the header alone.
std::vector<uint8_t> header_only_png(uint32_t width, uint32_t height) {
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Appends one chunk: length, type, data, CRC. The length counts the data alone, while the CRC
  // covers type and data, which is why those two are first joined in `body`.
  auto chunk = [&file](const char* type, const std::vector<uint8_t>& data) {
    const uint32_t length = static_cast<uint32_t>(data.size());
    // PNG integers are big-endian, so the top byte goes first: a length of 13 becomes 0, 0, 0, 13.
    for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<uint8_t>(length >> s));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    file.insert(file.end(), body.begin(), body.end());
    // The CRC has to be right, or libpng would reject the header for that and the size check would
    // go untested.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<uint8_t>(crc >> s));
  };
  std::vector<uint8_t> ihdr;
  for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<uint8_t>(width >> s));
  for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<uint8_t>(height >> s));
  ihdr.insert(ihdr.end(), {8, PNG_COLOR_TYPE_RGB_ALPHA, 0, 0, 0});  // depth, colour type, compression, filter, interlace
  chunk("IHDR", ihdr);
  chunk("IDAT", {});
  return file;
}

// Since the image data is empty, going on to decode it would end in png_damaged. Getting
// png_too_large therefore shows that the sides are judged before any pixel data is read.
TEST(PngRead, SidesOver16384AreRefusedFromTheHeader) {
  struct size_case {
    uint32_t width, height;
    png_status want;
  };
  // Covers each side alone, both together, a width above libpng's default limit of 1000000, and
  // 2^31 - 1, the largest side PNG allows. All must give the same status, whichever check meets
  // them first.
  const size_case cases[] = {
      {16385, 1, png_too_large},   {1, 16385, png_too_large},          {16385, 16385, png_too_large},
      {1000001, 8, png_too_large}, {0x7FFFFFFF, 0x7FFFFFFF, png_too_large},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const read_png_result got = read_bytes(header_only_png(c.width, c.height));
    EXPECT_EQ(got.status, c.want) << got.reason;
    // A refusal for size still reports the header's width and height.
    EXPECT_EQ(got.image.width, c.width);
    EXPECT_EQ(got.image.height, c.height);
    EXPECT_TRUE(got.pixels.empty());
  }
  // 16384 itself passes the size check: the empty IDAT is what fails then.
  const read_png_result at_limit = read_bytes(header_only_png(16384, 1));
  EXPECT_EQ(at_limit.status, png_damaged) << at_limit.reason;
  // A width of 0 is libpng's own refusal.
  EXPECT_EQ(read_bytes(header_only_png(0, 4)).status, png_damaged);
}

TEST(PngWrite, IndexedKeepsIndicesPaletteAndTrimmedTransparency) {
  struct palette_case {
    const char* label;
    uint32_t entries;
    int transparent_last;  // last entry with alpha below 255, -1: none
  };
  const palette_case cases[] = {
      {"2 opaque entries", 2, -1},
      {"16 entries, index 0 transparent", 16, 0},
      {"256 entries, index 5 half transparent", 256, 5},
  };
  for (const palette_case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<png_colour> palette;
    for (uint32_t i = 0; i < c.entries; ++i) {
      // The transparent entry gets alpha 0 when it is entry 0 and 100 otherwise, so a partial
      // alpha is covered too. The products are cut to 8 bits: entry 100 has green 300 - 256 = 44.
      palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i),
                         static_cast<uint8_t>(static_cast<int>(i) == c.transparent_last ? (i == 0 ? 0 : 100) : 255)});
    }
    const uint32_t width = 24;
    const uint32_t height = 10;
    std::vector<uint8_t> indices;
    for (uint32_t i = 0; i < width * height; ++i) indices.push_back(static_cast<uint8_t>((i * 7 + i / 5) % c.entries));
    png_buffer out;
    char reason[PNG_REASON_SIZE];
    ASSERT_EQ(png_write_indexed(width, height, indices.data(), palette.data(), c.entries, &out, reason), png_ok)
        << reason;
    const test_support::decoded_png back = decode_png(std::vector<uint8_t>(out.bytes, out.bytes + out.size));
    // Freed as soon as decode_png has its own copy, so the ASSERTs that follow can't leak it.
    png_buffer_free(&out);
    ASSERT_TRUE(back.ok) << back.reason;
    ASSERT_TRUE(back.indexed);
    EXPECT_EQ(back.width, width);
    EXPECT_EQ(back.height, height);
    EXPECT_EQ(back.pixels, indices);
    // Transparency is stored up to the last entry that isn't opaque: for entry 5 that is six
    // alphas, the first five 255, and for -1 it is none.
    EXPECT_EQ(back.trns_count, c.transparent_last + 1);
    ASSERT_EQ(back.palette.size(), c.entries);
    for (uint32_t i = 0; i < c.entries; ++i) {
      EXPECT_TRUE((back.palette[i] == png_rgba{palette[i].r, palette[i].g, palette[i].b, palette[i].a})) << i;
    }
  }
}

TEST(PngWrite, RgbaReadsBackAsWritten) {
  const uint32_t width = 17;
  const uint32_t height = 5;
  std::vector<uint8_t> rgba;
  // Alpha varies along with the colours (90, 206, 66 for the first three pixels), so a writer that
  // multiplied colour by alpha or dropped alpha would fail the comparison.
  for (uint32_t i = 0; i < width * height * 4; ++i) rgba.push_back(static_cast<uint8_t>(i * 29 + 3));
  png_buffer out;
  char reason[PNG_REASON_SIZE];
  ASSERT_EQ(png_write_rgba(width, height, rgba.data(), &out, reason), png_ok) << reason;
  const test_support::decoded_png back = decode_png(std::vector<uint8_t>(out.bytes, out.bytes + out.size));
  ASSERT_TRUE(back.ok) << back.reason;
  EXPECT_FALSE(back.indexed);
  EXPECT_EQ(back.width, width);
  EXPECT_EQ(back.height, height);
  EXPECT_EQ(back.pixels, rgba);
  // And png_read reads it the same.
  const read_png_result again = read_bytes(std::vector<uint8_t>(out.bytes, out.bytes + out.size));
  // The buffer has to live until here, because the second read copies from it as well.
  png_buffer_free(&out);
  ASSERT_EQ(again.status, png_ok);
  EXPECT_EQ(again.pixels, rgba);
}

TEST(PngWrite, RefusesSizesAndPalettesNoPngHas) {
  // Four bytes are enough for one RGBA pixel, and the first also serves as index 0 in the indexed
  // calls. The oversized width and the count of 257 must be refused before pixels or palette are
  // read, as these arrays are far shorter than those arguments claim.
  const uint8_t pixel[4] = {0, 0, 0, 0};
  const png_colour palette[1] = {{0, 0, 0, 255}};
  png_buffer out;
  char reason[PNG_REASON_SIZE];
  EXPECT_EQ(png_write_rgba(0, 1, pixel, &out, reason), png_invalid_image);
  EXPECT_EQ(png_write_rgba(1, 0, pixel, &out, reason), png_invalid_image);
  EXPECT_EQ(png_write_rgba(PNG_MAX_SIDE + 1, 1, pixel, &out, reason), png_invalid_image);
  EXPECT_EQ(png_write_indexed(1, 1, pixel, palette, 0, &out, reason), png_invalid_image);
  EXPECT_EQ(png_write_indexed(1, 1, pixel, palette, 257, &out, reason), png_invalid_image);
  // After five refusals no buffer may be attached to `out`, so there is nothing to free at this
  // point.
  EXPECT_EQ(out.bytes, nullptr);
  // The same call with a count of 1 succeeds, which ties the two refusals above to the palette
  // count, and shows that `out` can be used after refusals.
  EXPECT_EQ(png_write_indexed(1, 1, pixel, palette, 1, &out, reason), png_ok);
  // More than the 8 signature bytes must have been written.
  EXPECT_GT(out.size, 8u);
  png_buffer_free(&out);
}

}  // namespace
