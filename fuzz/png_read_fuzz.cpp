// SPDX-License-Identifier: MIT
// png_read_fuzz.cpp - dulse gfx's path from PNG bytes to tiles: png_read,
// then gfx_convert, then back through gfx_render and the PNG writer.
//
// The first byte picks the conversion's options from a table (4bpp, 8bpp,
// affine, screenblocks, NES, sprites, both bitmaps, a transparent colour);
// the rest is the PNG. Nothing may crash; what png_read accepts has a sane
// shape; a conversion that succeeds renders, and the rendered image goes
// through png_write_* and png_read again unchanged. A PNG whose header asks
// for more than 2^22 pixels is skipped before it is read: png_read would
// rightly allocate that much, and nothing in the code differs for it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "gfx/gfx.h"
#include "image/png_image.h"

using namespace romtools;

namespace {

constexpr uint64_t MAX_PIXELS = uint64_t{1} << 22;

gfx_options option_set(uint8_t selector) {
  gfx_options o;
  switch (selector % 10) {
    case 0: o.map = true; break;
    case 1: o.map = true; o.bpp = 8; break;
    case 2: o.map = true; o.bpp = 8; o.affine = true; break;
    case 3: o.map = true; o.screenblocks = true; break;
    case 4: o.nes = true; o.max_banks = GFX_NES_MAX_BANKS; break;
    case 5: o.sprite_width = 16; o.sprite_height = 8; break;
    case 6: o.bitmap = true; break;
    case 7: o.bitmap = true; o.bpp = 8; break;
    case 8: o.map = true; o.flip = false; o.max_banks = 2; o.tile_base = 1000; break;
    default: o.map = true; o.reduce = false; o.has_transparent = true; o.transparent_rgb = 0xFF00FF; break;
  }
  return o;
}

uint32_t big_endian(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

// The render's image through the PNG writer and reader: the same pixels.
void check_png_round_trip(const gfx_render_result& r) {
  png_buffer out;
  char reason[PNG_REASON_SIZE];
  png_pixels back;
  const uint32_t w = static_cast<uint32_t>(r.width);
  const uint32_t h = static_cast<uint32_t>(r.height);
  if (!r.rgba.empty()) {
    FUZZ_CHECK(png_write_rgba(w, h, r.rgba.data(), &out, reason) == png_ok);
    FUZZ_CHECK(png_read(out.bytes, out.size, &back, reason) == png_ok);
    FUZZ_CHECK(!back.indexed && back.width == w && back.height == h);
    FUZZ_CHECK(memcmp(back.pixels, r.rgba.data(), r.rgba.size()) == 0);
  } else {
    png_colour palette[256];
    FUZZ_CHECK(!r.palette.empty() && r.palette.size() <= 256);
    for (size_t i = 0; i < r.palette.size(); ++i) {
      palette[i] = {r.palette[i].r, r.palette[i].g, r.palette[i].b, r.palette[i].a};
    }
    FUZZ_CHECK(png_write_indexed(w, h, r.indices.data(), palette, static_cast<uint32_t>(r.palette.size()), &out,
                                 reason) == png_ok);
    FUZZ_CHECK(png_read(out.bytes, out.size, &back, reason) == png_ok);
    FUZZ_CHECK(back.indexed && back.width == w && back.height == h && back.palette_size == r.palette.size());
    FUZZ_CHECK(memcmp(back.pixels, r.indices.data(), r.indices.size()) == 0);
  }
  png_pixels_free(&back);
  png_buffer_free(&out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const gfx_options options = option_set(data[0]);
  const uint8_t* png = data + 1;
  const size_t png_size = size - 1;
  // IHDR comes first in every PNG libpng reads: width and height at 16 and 20.
  if (png_size >= 24 && uint64_t{big_endian(png + 16)} * big_endian(png + 20) > MAX_PIXELS) return 0;

  png_pixels image;
  char reason[PNG_REASON_SIZE];
  const png_status status = png_read(png, png_size, &image, reason);
  FUZZ_CHECK(memchr(reason, '\0', sizeof reason) != nullptr);
  if (status != png_ok) {
    FUZZ_CHECK(image.pixels == nullptr);
    FUZZ_CHECK(reason[0] != '\0');
    return 0;
  }
  FUZZ_CHECK(image.pixels != nullptr);
  FUZZ_CHECK(image.width >= 1 && image.width <= PNG_MAX_SIDE && image.height >= 1 && image.height <= PNG_MAX_SIDE);
  FUZZ_CHECK(!image.indexed || (image.palette_size >= 1 && image.palette_size <= 256));

  gfx_rgba palette[256];
  gfx_image in;
  in.width = static_cast<int32_t>(image.width);
  in.height = static_cast<int32_t>(image.height);
  if (image.indexed) {
    for (uint32_t i = 0; i < image.palette_size; ++i) {
      palette[i] = {image.palette[i].r, image.palette[i].g, image.palette[i].b, image.palette[i].a};
    }
    in.indices = image.pixels;
    in.palette = palette;
    in.palette_size = static_cast<int32_t>(image.palette_size);
  } else {
    in.rgba = image.pixels;
  }
  gfx_result result;
  if (gfx_convert(in, options, &result) == gfx_ok) {
    gfx_render_input render;
    render.tiles = result.tiles.data();
    render.tiles_size = result.tiles.size();
    render.palette = result.palette.data();
    render.palette_size = result.palette.size();
    render.map = result.map.empty() ? nullptr : result.map.data();
    render.map_size = result.map.size();
    render.map_width = result.map_width;
    render.width_tiles = in.width / 8 > 0 ? in.width / 8 : 1;
    render.bitmap_width = in.width;
    render.bitmap_height = in.height;
    render.tile_banks = result.tile_banks.empty() ? nullptr : result.tile_banks.data();
    render.tile_banks_size = result.tile_banks.size();
    gfx_render_result drawn;
    FUZZ_CHECK(gfx_render(render, options, &drawn) == gfx_ok);
    check_png_round_trip(drawn);
  }
  png_pixels_free(&image);
  return 0;
}
