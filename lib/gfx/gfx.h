// SPDX-License-Identifier: MIT
// gfx.h - pixel arrays to GBA and NES graphics bytes and back: tiles,
// palettes, maps, sprites and bitmaps.
//
// gfx_convert reads an image as 8x8 tiles, left to right and top to bottom,
// and writes what the video hardware reads:
//   - 4bpp GBA tiles: 32 bytes, rows top to bottom, 4 bytes a row, two
//     pixels a byte with the left pixel in the low nibble. Each tile draws
//     through one palette bank of 16 entries; entry 0 of a bank is
//     transparent, so a tile holds at most 15 colours.
//   - 8bpp GBA tiles: 64 bytes, one byte a pixel; entry 0 is transparent, so
//     at most 255 colours in the one 256-entry palette.
//   - NES CHR tiles: 16 bytes, bytes 0-7 plane 0 (bit 0 of each pixel) of
//     rows 0-7, bytes 8-15 plane 1, the leftmost pixel in bit 7; value 0 is
//     transparent, so a tile holds at most 3 colours besides it.
//   - palettes: BGR555 entries, 2 bytes little-endian (red in bits 0-4,
//     green 5-9, blue 10-14); a 24-bit colour keeps each channel's top 5 bits.
//   - maps: a text background's 16-bit entries (tile index bits 0-9,
//     horizontal flip bit 10, vertical flip bit 11, palette bank bits 12-15),
//     little-endian, in rows; or an affine background's 8-bit tile indices.
//   - sprites: frames of an object size cut left to right, top to bottom,
//     each frame's tiles in 1D mapping order (its tile rows one after
//     another).
//   - bitmaps: mode 3's 16-bit BGR555 pixels, or mode 4's 8-bit indices into
//     a 256-entry palette, in rows.
//
// gfx_render is the reverse: bytes to an indexed image whose palette is the
// GBA palette (bank b, entry i at index 16b + i for 4bpp), so that
// gfx_convert of that image, with the same options, gives the same bytes
// back when the map was written without reduction (and a map that shows the
// same picture when reduced).
//
// Neither function prints, throws or keeps state; allocation failure is a
// status (gfx_out_of_memory). Everything they make is in their result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace romtools {

constexpr int32_t GFX_TILE_PIXELS = 8;                  // a tile is 8x8 pixels
constexpr int32_t GFX_MAX_DIMENSION = 16384;            // widest and tallest image accepted
constexpr int32_t GFX_MAX_BANKS = 16;                   // 4bpp palette banks
constexpr int32_t GFX_BANK_COLOURS = 15;                // colours of a 4bpp bank besides entry 0
constexpr int32_t GFX_NES_BANK_COLOURS = 3;             // colours of a NES tile besides value 0
constexpr int32_t GFX_NES_MAX_BANKS = 4;                // the NES's background palettes
constexpr int32_t GFX_TEXT_MAP_MAX_TILES = 1024;        // a text map entry's 10-bit tile index
constexpr int32_t GFX_AFFINE_MAP_MAX_TILES = 256;       // an affine map entry's 8 bits
constexpr int32_t GFX_SCREENBLOCK_TILES = 32;           // a screenblock is 32x32 entries (2 KiB)
constexpr uint16_t GFX_MAP_HFLIP = 1u << 10;
constexpr uint16_t GFX_MAP_VFLIP = 1u << 11;
constexpr int GFX_MAP_BANK_SHIFT = 12;
constexpr size_t GFX_MAX_MERGES = 256;                  // colour merges listed (all are counted)

// One palette entry or pixel: red, green, blue, alpha (0 transparent).
struct gfx_rgba {
  uint8_t r, g, b, a;
};

// An image to convert: either rgba (width * height * 4 bytes, R, G, B, A in
// rows top to bottom) or indices (width * height bytes) with palette
// (palette_size entries). When both are set, indices win.
struct gfx_image {
  int32_t width = 0;
  int32_t height = 0;
  const uint8_t* rgba = nullptr;
  const uint8_t* indices = nullptr;
  const gfx_rgba* palette = nullptr;
  int32_t palette_size = 0;
};

// How to convert (and, for gfx_render, how to read the bytes). The defaults
// are 4bpp tiles, no map.
struct gfx_options {
  int32_t bpp = 4;           // 4 or 8 (GBA tiles; mode 4 with bitmap and 8)
  bool nes = false;          // NES CHR tiles (2bpp planar) instead
  bool map = false;          // make a map (gfx_convert)
  bool reduce = true;        // with map: store identical tiles once
  bool flip = true;          // with reduce: and tiles that are a flip of a stored one
  bool screenblocks = false; // map entries in 32x32 screenblocks, left before right, top before bottom
  bool affine = false;       // 8-bit affine map entries (8bpp only, no flips)
  int32_t tile_base = 0;     // added to every map index
  int32_t max_banks = GFX_MAX_BANKS;  // 4bpp banks allowed (1..16; NES: 1..4)
  int32_t sprite_width = 0;  // with sprite_height: cut into frames of this object size
  int32_t sprite_height = 0;
  bool bitmap = false;       // a bitmap, not tiles: mode 3 (16-bit pixels) with bpp 4, mode 4 with bpp 8
  bool has_transparent = false;  // pixels of transparent_rgb are transparent (value 0)
  uint32_t transparent_rgb = 0;  // 0xRRGGBB
};

enum gfx_status {
  gfx_ok,
  gfx_out_of_memory,
  gfx_bad_options,           // bpp not 4 or 8, tile_base or max_banks out of range, or options that
                             // do not go together (map with sprite or bitmap, nes with 8bpp, map,
                             // bitmap or affine, screenblocks with affine)
  gfx_zero_size,             // width or height 0 (or no pixels given)
  gfx_too_large,             // width or height over GFX_MAX_DIMENSION
  gfx_size_not_multiple_of_8,
  gfx_bad_sprite_size,       // not one of the 12 object sizes
  gfx_size_not_multiple_of_sprite,
  gfx_affine_needs_8bpp,
  gfx_screenblocks_size,     // with screenblocks, a map whose width or height is not a multiple of 32 tiles
                             // (count: its width in tiles, limit 32)
  gfx_index_outside_palette, // an indexed pixel whose index is past the palette (tile_x, tile_y)
  gfx_too_many_colours_in_tile,  // a tile (a sprite frame for 4bpp sprites) with count colours, limit allowed
  gfx_too_many_colours,      // 8bpp or mode 4: count colours, limit allowed; tile_x, tile_y where it went over
  gfx_too_many_banks,        // more than max_banks needed: tile_x, tile_y name a tile that does not fit
  gfx_too_many_tiles,        // count = tile_base + distinct tiles over limit (1024 text, 256 affine)
  // gfx_render
  gfx_bad_tiles_size,        // tile bytes not a whole number of tiles (or not the bitmap's size)
  gfx_bad_palette_size,      // an odd byte count, or more than 256 entries
  gfx_bad_map_size,          // map bytes not whole entries, or not whole rows of map_width
  gfx_map_tile_outside,      // a map entry names a tile before tile_base or past the tiles (tile_x, tile_y)
};

// Two 24-bit colours of the image that are one 15-bit colour: pixels of
// second are drawn as first's entry.
struct gfx_colour_merge {
  uint32_t first_rgb;   // 0xRRGGBB, seen first
  uint32_t second_rgb;  // 0xRRGGBB
  uint16_t bgr555;
};

struct gfx_result {
  gfx_status status = gfx_ok;
  std::vector<uint8_t> tiles;    // tile (or CHR, or bitmap pixel) bytes
  std::vector<uint8_t> palette;  // BGR555 entries (4bpp: only the banks used, bank b entry i at 16b + i)
  std::vector<uint8_t> map;      // map entries (with options.map)
  std::vector<uint8_t> tile_banks;  // the palette bank of each stored tile (4bpp and NES; 0 otherwise)
  int32_t tile_count = 0;        // tiles stored
  int32_t map_width = 0;         // map size in tiles (the image's, with options.map)
  int32_t map_height = 0;
  int32_t bank_count = 0;        // 4bpp and NES: banks used
  std::vector<gfx_colour_merge> merges;  // at most GFX_MAX_MERGES
  size_t merge_count = 0;        // merges in all
  // Where a failure is, and its figures (-1 and 0 when they do not apply).
  int32_t tile_x = -1;           // tile column and row in the image
  int32_t tile_y = -1;
  int64_t count = 0;             // colours or tiles found
  int64_t limit = 0;             // colours or tiles allowed
};

// REQUIRES: image's pixel arrays hold width * height pixels; an indexed
// image's indices below palette_size are read through palette.
//
// Colours: a pixel is transparent when its alpha is 0 or (with
// has_transparent) its RGB is transparent_rgb; transparent pixels are value
// 0. Other colours become BGR555; two 24-bit colours that become one are one
// colour (listed in merges).
//
// An indexed image keeps its indices when its palette fits: 8bpp and mode 4
// always; 4bpp when every tile's indices lie in one bank (16b..16b+15, and
// index 0 anywhere; indices 16b are transparent); NES alike with banks of 4.
// The palette written is then the image's, in its order (4bpp: rounded up to
// whole banks). Otherwise, and for RGBA images, the converter builds the
// palette: entry 0 of each bank is the transparent colour (transparent_rgb,
// or black), then the bank's colours (4bpp and NES: in the order
// gfx_banks.h puts them in; 8bpp and mode 4: in the order the tiles, or the
// rows, bring them; mode 4 starts at entry 0 when no pixel is transparent).
//
// 4bpp banks: as few as it can find (see gfx_banks.h); on an image whose
// tiles each take their colours from one of K disjoint sets of at most 15,
// at most K.
gfx_status gfx_convert(const gfx_image& image, const gfx_options& options, gfx_result* result);

// The bytes gfx_render reads.
struct gfx_render_input {
  const uint8_t* tiles = nullptr;  // tile, CHR or bitmap bytes
  size_t tiles_size = 0;
  const uint8_t* palette = nullptr;  // BGR555 entries; none: a grey ramp
  size_t palette_size = 0;
  const uint8_t* map = nullptr;  // map entries; none: the tiles in order
  size_t map_size = 0;
  int32_t map_width = 0;      // with a map: its width in tiles (its height is what the bytes hold)
  int32_t width_tiles = 0;    // without a map: tiles a row (sprites: a multiple of the frame's width)
  int32_t bitmap_width = 0;   // with options.bitmap
  int32_t bitmap_height = 0;
  const uint8_t* tile_banks = nullptr;  // without a map, optional: each tile's 4bpp or NES bank (else 0)
  size_t tile_banks_size = 0;
};

struct gfx_render_result {
  gfx_status status = gfx_ok;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> indices;    // width * height palette indices (empty for mode 3)
  std::vector<gfx_rgba> palette;   // the GBA palette widened, or the grey ramp
  std::vector<uint8_t> rgba;       // mode 3: width * height * 4 bytes
  int32_t tile_x = -1;             // a failing map entry's column and row
  int32_t tile_y = -1;
};

// Widens a 5-bit channel to 8 bits as the hardware's video output does.
constexpr uint8_t gfx_widen5(uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); }
// 24-bit 0xRRGGBB to BGR555.
constexpr uint16_t gfx_bgr555(uint32_t rgb) {
  return static_cast<uint16_t>(((rgb >> 19) & 0x1F) | ((rgb >> 11) & 0x1F) << 5 | ((rgb >> 3) & 0x1F) << 10);
}

// Renders input with options (bpp, nes, screenblocks, affine, sprite size,
// bitmap, tile_base; map, reduce and flip are not read). Without a map the
// tiles are laid width_tiles a row (sprites: frames laid so, each frame's
// tiles in 1D order), the last row filled with value 0. Pixel value v of a
// 4bpp tile in bank b is index 16b + v; the palette has every entry given,
// and at least the banks the map names (missing entries black). The grey
// ramp gives value v of a 2^n-level tile grey v * 255 / (2^n - 1), in every
// bank.
gfx_status gfx_render(const gfx_render_input& input, const gfx_options& options, gfx_render_result* result);

}  // namespace romtools
