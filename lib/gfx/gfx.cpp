// SPDX-License-Identifier: MIT
// gfx.cpp - gfx_convert and gfx_render (gfx.h).
//
// gfx_convert works in three passes over the image, each linear in its
// pixels: every tile's pixel values (0..15, 0..255 or 0..3) in output order,
// from the image's own indices when they fit its palette, else from colours
// (15-bit keys, their sets per tile, the banks of gfx_banks.h); then the map,
// where each tile and its three flips are looked up in one open-addressing
// hash table of the stored tiles (four probes a tile, never a comparison
// with every stored tile); then the bytes. Values are kept one byte a pixel,
// 64 a tile, row by row, until the last pass packs them as the depth says.
//
// gfx_render undoes the last two passes: it unpacks tiles to values, lays
// them out through the map or in rows, and names each pixel by its palette
// index (16b + v in bank b for 4bpp, as the hardware looks it up).
#include "gfx/gfx.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "gfx/gfx_banks.h"

namespace romtools {
namespace {

constexpr int32_t TILE_VALUES = 64;           // one value a pixel, rows of 8
constexpr int32_t COLOUR_COUNT = 0x8000;      // BGR555 colours
constexpr uint16_t TRANSPARENT_KEY = 0x8000;  // a pixel's key when it is transparent
constexpr uint32_t NO_COLOUR = 0xFFFFFFFFu;

bool valid_sprite_size(int32_t width, int32_t height) {
  static const int32_t sizes[12][2] = {{8, 8},   {16, 16}, {32, 32}, {64, 64}, {16, 8},  {32, 8},
                                       {32, 16}, {64, 32}, {8, 16},  {8, 32},  {16, 32}, {32, 64}};
  for (const auto& size : sizes) {
    if (size[0] == width && size[1] == height) return true;
  }
  return false;
}

bool is_sprite(const gfx_options& options) { return options.sprite_width != 0 || options.sprite_height != 0; }

// The checks both directions share: depth, the combinations that do not go
// together, the sprite size, affine's depth.
gfx_status check_options(const gfx_options& options) {
  if (options.bpp != 4 && options.bpp != 8) return gfx_bad_options;
  if (options.tile_base < 0 || options.tile_base >= GFX_TEXT_MAP_MAX_TILES) return gfx_bad_options;
  if (options.max_banks < 1 || options.max_banks > GFX_MAX_BANKS) return gfx_bad_options;
  const bool sprite = is_sprite(options);
  if (options.map && (sprite || options.bitmap)) return gfx_bad_options;
  if (sprite && options.bitmap) return gfx_bad_options;
  if (options.nes && (options.bpp == 8 || options.map || options.bitmap || options.affine || options.screenblocks ||
                      sprite)) {
    return gfx_bad_options;
  }
  if (options.affine && options.screenblocks) return gfx_bad_options;
  if (sprite && !valid_sprite_size(options.sprite_width, options.sprite_height)) return gfx_bad_sprite_size;
  if (options.affine && options.bpp != 8) return gfx_affine_needs_8bpp;
  return gfx_ok;
}

// Bytes of one tile, and the number of values that share a bank (16 for
// 4bpp, 4 for NES, all 256 for 8bpp).
int32_t tile_bytes(const gfx_options& options) { return options.nes ? 16 : options.bpp == 4 ? 32 : 64; }
int32_t bank_size(const gfx_options& options) { return options.nes ? 4 : options.bpp == 4 ? 16 : 256; }

void put_bgr555(std::vector<uint8_t>* out, uint16_t colour) {
  out->push_back(static_cast<uint8_t>(colour));
  out->push_back(static_cast<uint8_t>(colour >> 8));
}

uint32_t rgb_of(const gfx_rgba& c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }

// Packs one tile's 64 values as the depth says.
void pack_tile(const uint8_t* values, const gfx_options& options, uint8_t* out) {
  if (options.nes) {
    for (int32_t row = 0; row < 8; ++row) {
      uint8_t plane0 = 0, plane1 = 0;
      for (int32_t x = 0; x < 8; ++x) {
        uint8_t v = values[row * 8 + x];
        plane0 = static_cast<uint8_t>(plane0 | (v & 1) << (7 - x));
        plane1 = static_cast<uint8_t>(plane1 | (v >> 1 & 1) << (7 - x));
      }
      out[row] = plane0;
      out[8 + row] = plane1;
    }
  } else if (options.bpp == 4) {
    for (int32_t k = 0; k < 32; ++k) out[k] = static_cast<uint8_t>(values[2 * k] | values[2 * k + 1] << 4);
  } else {
    std::memcpy(out, values, TILE_VALUES);
  }
}

void unpack_tile(const uint8_t* in, const gfx_options& options, uint8_t* values) {
  if (options.nes) {
    for (int32_t row = 0; row < 8; ++row) {
      for (int32_t x = 0; x < 8; ++x) {
        values[row * 8 + x] = static_cast<uint8_t>((in[row] >> (7 - x) & 1) | (in[8 + row] >> (7 - x) & 1) << 1);
      }
    }
  } else if (options.bpp == 4) {
    for (int32_t k = 0; k < 32; ++k) {
      values[2 * k] = in[k] & 0x0F;
      values[2 * k + 1] = in[k] >> 4;
    }
  } else {
    std::memcpy(values, in, TILE_VALUES);
  }
}

// Where map entry (x, y) of a map map_width entries wide is in the bytes:
// rows, or with screenblocks 32x32 blocks in rows of blocks.
size_t map_position(int32_t x, int32_t y, int32_t map_width, bool screenblocks) {
  if (!screenblocks) return static_cast<size_t>(y) * map_width + x;
  const int32_t blocks_across = map_width / GFX_SCREENBLOCK_TILES;
  const int32_t block = (y / GFX_SCREENBLOCK_TILES) * blocks_across + x / GFX_SCREENBLOCK_TILES;
  return static_cast<size_t>(block) * GFX_SCREENBLOCK_TILES * GFX_SCREENBLOCK_TILES +
         static_cast<size_t>(y % GFX_SCREENBLOCK_TILES) * GFX_SCREENBLOCK_TILES + x % GFX_SCREENBLOCK_TILES;
}

// The image being converted, with what the passes learn about it.
struct convert_state {
  convert_state(const gfx_image& image_, const gfx_options& options_, gfx_result* result_)
      : image(image_), options(options_), result(result_) {}
  const gfx_image& image;
  const gfx_options& options;
  gfx_result* result;
  int32_t tiles_across = 0;
  int32_t tiles_down = 0;
  int32_t tile_count = 0;
  // Output order: tile t is image tile (tile_x[t], tile_y[t]), part of unit
  // unit_of[t] (itself, or its sprite frame: what shares a bank).
  std::vector<int32_t> tile_x, tile_y, unit_of;
  int32_t unit_count = 0;
  std::vector<int32_t> unit_first;  // a unit's first tile in output order
  std::vector<uint8_t> values;      // TILE_VALUES a tile, output order
  std::vector<uint8_t> unit_bank;
};

gfx_status fail_at(gfx_result* result, gfx_status status, int32_t tile_x, int32_t tile_y, int64_t count,
                   int64_t limit) {
  result->status = status;
  result->tile_x = tile_x;
  result->tile_y = tile_y;
  result->count = count;
  result->limit = limit;
  return status;
}

bool pixel_transparent(const gfx_options& options, uint32_t rgb, uint8_t alpha) {
  return alpha == 0 || (options.has_transparent && rgb == (options.transparent_rgb & 0xFFFFFFu));
}

uint16_t backdrop(const gfx_options& options) {
  return options.has_transparent ? gfx_bgr555(options.transparent_rgb) : 0;
}

// Every pixel's 15-bit key (TRANSPARENT_KEY when transparent), row by row;
// lists the 24-bit colours that share a key.
void colour_keys(convert_state& st, std::vector<uint16_t>* keys) {
  const gfx_image& image = st.image;
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  keys->resize(pixels);
  std::vector<uint32_t> first_rgb(COLOUR_COUNT, NO_COLOUR);
  std::unordered_set<uint32_t> reported;
  auto key_of = [&](uint32_t rgb, uint8_t alpha) -> uint16_t {
    if (pixel_transparent(st.options, rgb, alpha)) return TRANSPARENT_KEY;
    uint16_t key = gfx_bgr555(rgb);
    if (first_rgb[key] == NO_COLOUR) {
      first_rgb[key] = rgb;
    } else if (first_rgb[key] != rgb && reported.insert(rgb).second) {
      ++st.result->merge_count;
      if (st.result->merges.size() < GFX_MAX_MERGES) st.result->merges.push_back({first_rgb[key], rgb, key});
    }
    return key;
  };
  if (image.indices != nullptr) {
    // Each palette entry once, for the entries the pixels use, in index order.
    bool used[256] = {};
    for (size_t p = 0; p < pixels; ++p) used[image.indices[p]] = true;
    uint16_t entry_key[256] = {};
    for (int32_t i = 0; i < 256; ++i) {
      if (used[i]) entry_key[i] = key_of(rgb_of(image.palette[i]), image.palette[i].a);
    }
    for (size_t p = 0; p < pixels; ++p) (*keys)[p] = entry_key[image.indices[p]];
  } else {
    for (size_t p = 0; p < pixels; ++p) {
      const uint8_t* px = image.rgba + 4 * p;
      (*keys)[p] = key_of(uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2], px[3]);
    }
  }
}

// Calls visit(p, t, k) for each pixel of output tile t, k = its place in
// the tile (row * 8 + column), p = its place in the image.
template <typename Visit>
void for_tile_pixels(const convert_state& st, int32_t t, Visit visit) {
  const size_t width = static_cast<size_t>(st.image.width);
  for (int32_t row = 0; row < 8; ++row) {
    size_t p = (static_cast<size_t>(st.tile_y[t]) * 8 + row) * width + static_cast<size_t>(st.tile_x[t]) * 8;
    for (int32_t x = 0; x < 8; ++x) visit(p + x, row * 8 + x);
  }
}

// The image's own indices, when each unit's lie in one bank (gfx.h). Fills
// values, unit_bank and the palette; false when they do not fit.
bool indices_fit(convert_state& st) {
  const gfx_image& image = st.image;
  const gfx_options& options = st.options;
  const int32_t group = bank_size(options);
  const int32_t max_banks = options.nes ? std::min(options.max_banks, GFX_NES_MAX_BANKS) : options.max_banks;
  if (group == 256 && image.palette_size > 256) return false;
  bool transparent_entry[256];
  for (int32_t i = 0; i < 256; ++i) {
    transparent_entry[i] = i < image.palette_size && pixel_transparent(options, rgb_of(image.palette[i]),
                                                                       image.palette[i].a);
  }
  // A unit's bank: the one of its indices that are neither transparent nor
  // a bank's entry 0; with none, the bank of its first nonzero entry 0.
  std::vector<int32_t> bank(st.unit_count, -1), fallback(st.unit_count, -1);
  bool fits = true;
  for (int32_t t = 0; t < st.tile_count && fits; ++t) {
    const int32_t u = st.unit_of[t];
    for_tile_pixels(st, t, [&](size_t p, int32_t) {
      const uint8_t index = image.indices[p];
      if (transparent_entry[index]) return;
      if (index % group == 0) {
        if (index != 0 && fallback[u] < 0) fallback[u] = index / group;
        return;
      }
      if (bank[u] < 0) {
        bank[u] = index / group;
      } else if (bank[u] != index / group) {
        fits = false;
      }
    });
  }
  if (!fits) return false;
  for (int32_t u = 0; u < st.unit_count; ++u) {
    if (bank[u] < 0) bank[u] = fallback[u] >= 0 ? fallback[u] : 0;
    if (group < 256 && bank[u] >= max_banks) return false;
  }
  st.unit_bank.assign(st.unit_count, 0);
  for (int32_t u = 0; u < st.unit_count; ++u) st.unit_bank[u] = static_cast<uint8_t>(bank[u]);
  for (int32_t t = 0; t < st.tile_count; ++t) {
    uint8_t* values = &st.values[static_cast<size_t>(t) * TILE_VALUES];
    for_tile_pixels(st, t, [&](size_t p, int32_t k) {
      const uint8_t index = image.indices[p];
      values[k] = transparent_entry[index] ? 0 : static_cast<uint8_t>(index % group);
    });
  }
  // The image's palette in its order (4bpp and NES: whole banks, up to the cap).
  int32_t entries = image.palette_size;
  if (group < 256) entries = std::min((entries + group - 1) / group * group, group * max_banks);
  entries = std::min(entries, 256);
  for (int32_t i = 0; i < entries; ++i) {
    put_bgr555(&st.result->palette, i < image.palette_size ? gfx_bgr555(rgb_of(image.palette[i])) : 0);
  }
  st.result->bank_count = group < 256 ? entries / group : 0;
  return true;
}

// Values from colours for 4bpp and NES: each unit's colour set, the banks.
gfx_status values_from_colour_sets(convert_state& st, const std::vector<uint16_t>& keys) {
  const gfx_options& options = st.options;
  const int32_t capacity = options.nes ? GFX_NES_BANK_COLOURS : GFX_BANK_COLOURS;
  const int32_t group = bank_size(options);
  const int32_t max_banks = options.nes ? std::min(options.max_banks, GFX_NES_MAX_BANKS) : options.max_banks;
  // Each unit's set, sorted; seen[] stamps a colour with the last unit that had it.
  std::vector<std::vector<uint16_t>> unit_sets(st.unit_count);
  std::vector<int32_t> seen(COLOUR_COUNT, -1);
  for (int32_t t = 0; t < st.tile_count; ++t) {
    const int32_t u = st.unit_of[t];
    for_tile_pixels(st, t, [&](size_t p, int32_t) {
      const uint16_t key = keys[p];
      if (key == TRANSPARENT_KEY || seen[key] == u) return;
      seen[key] = u;
      unit_sets[u].push_back(key);
    });
  }
  for (int32_t u = 0; u < st.unit_count; ++u) {
    if (static_cast<int32_t>(unit_sets[u].size()) > capacity) {
      const int32_t t = st.unit_first[u];
      return fail_at(st.result, gfx_too_many_colours_in_tile, st.tile_x[t], st.tile_y[t],
                     static_cast<int64_t>(unit_sets[u].size()), capacity);
    }
    std::sort(unit_sets[u].begin(), unit_sets[u].end());
  }
  // The distinct sets, and which each unit has.
  std::vector<int32_t> order(st.unit_count);
  for (int32_t u = 0; u < st.unit_count; ++u) order[u] = u;
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return unit_sets[a] != unit_sets[b] ? unit_sets[a] < unit_sets[b] : a < b;
  });
  std::vector<std::vector<uint16_t>> sets;
  std::vector<int32_t> set_of(st.unit_count), set_first_unit;
  for (int32_t i = 0; i < st.unit_count; ++i) {
    const int32_t u = order[i];
    if (i == 0 || unit_sets[u] != unit_sets[order[i - 1]]) {
      sets.push_back(unit_sets[u]);
      set_first_unit.push_back(u);
    }
    set_of[u] = static_cast<int32_t>(sets.size()) - 1;
  }
  gfx_bank_plan plan;
  if (!gfx_assign_banks(sets, capacity, max_banks, &plan)) {
    const int32_t t = st.unit_first[set_first_unit[plan.failed_set]];
    return fail_at(st.result, gfx_too_many_banks, st.tile_x[t], st.tile_y[t], plan.needed, max_banks);
  }
  const int32_t banks = static_cast<int32_t>(plan.banks.size());
  // value_of[b * COLOUR_COUNT + c]: colour c's value in bank b.
  std::vector<uint8_t> value_of(static_cast<size_t>(std::max(banks, 1)) * COLOUR_COUNT, 0);
  for (int32_t b = 0; b < banks; ++b) {
    for (size_t i = 0; i < plan.banks[b].size(); ++i) {
      value_of[static_cast<size_t>(b) * COLOUR_COUNT + plan.banks[b][i]] = static_cast<uint8_t>(i + 1);
    }
  }
  st.unit_bank.assign(st.unit_count, 0);
  for (int32_t u = 0; u < st.unit_count; ++u) {
    st.unit_bank[u] = static_cast<uint8_t>(sets.empty() ? 0 : plan.set_bank[set_of[u]]);
  }
  for (int32_t t = 0; t < st.tile_count; ++t) {
    uint8_t* values = &st.values[static_cast<size_t>(t) * TILE_VALUES];
    const size_t base = static_cast<size_t>(st.unit_bank[st.unit_of[t]]) * COLOUR_COUNT;
    for_tile_pixels(st, t, [&](size_t p, int32_t k) {
      values[k] = keys[p] == TRANSPARENT_KEY ? 0 : value_of[base + keys[p]];
    });
  }
  // The banks used: entry 0 the backdrop, then each bank's colours. A
  // wholly transparent image still has one bank.
  const int32_t written = std::max(banks, 1);
  for (int32_t b = 0; b < written; ++b) {
    put_bgr555(&st.result->palette, backdrop(options));
    for (int32_t i = 1; i < group; ++i) {
      put_bgr555(&st.result->palette,
                 b < banks && i - 1 < static_cast<int32_t>(plan.banks[b].size()) ? plan.banks[b][i - 1] : 0);
    }
  }
  st.result->bank_count = written;
  return gfx_ok;
}

// One 256-entry palette from colours: 8bpp tiles in output order, mode 4 in
// rows. Index 0 is the backdrop, unless (mode 4) no pixel is transparent.
gfx_status values_from_one_palette(convert_state& st, const std::vector<uint16_t>& keys, bool bitmap,
                                   std::vector<uint8_t>* bitmap_values) {
  std::vector<int16_t> index_of(COLOUR_COUNT, -1);
  std::vector<uint16_t> colours;
  const bool any_transparent = std::find(keys.begin(), keys.end(), TRANSPARENT_KEY) != keys.end();
  const int32_t first = bitmap && !any_transparent ? 0 : 1;
  const int32_t limit = 256 - first;
  int32_t over_x = -1, over_y = -1;
  int64_t distinct = 0;
  auto value = [&](uint16_t key, int32_t tile_x, int32_t tile_y) -> uint8_t {
    if (key == TRANSPARENT_KEY) return 0;
    if (index_of[key] < 0) {
      ++distinct;
      if (distinct > limit) {
        if (over_x < 0) {
          over_x = tile_x;
          over_y = tile_y;
        }
        index_of[key] = 0;  // counted; its value does not matter any more
        return 0;
      }
      index_of[key] = static_cast<int16_t>(first + colours.size());
      colours.push_back(key);
    }
    return static_cast<uint8_t>(index_of[key]);
  };
  if (bitmap) {
    const int32_t width = st.image.width;
    bitmap_values->resize(keys.size());
    for (size_t p = 0; p < keys.size(); ++p) {
      (*bitmap_values)[p] = value(keys[p], static_cast<int32_t>(p % width) / 8, static_cast<int32_t>(p / width) / 8);
    }
  } else {
    for (int32_t t = 0; t < st.tile_count; ++t) {
      uint8_t* values = &st.values[static_cast<size_t>(t) * TILE_VALUES];
      for_tile_pixels(st, t, [&](size_t p, int32_t k) { values[k] = value(keys[p], st.tile_x[t], st.tile_y[t]); });
    }
  }
  if (distinct > limit) return fail_at(st.result, gfx_too_many_colours, over_x, over_y, distinct, limit);
  if (first == 1) put_bgr555(&st.result->palette, backdrop(st.options));
  for (uint16_t colour : colours) put_bgr555(&st.result->palette, colour);
  return gfx_ok;
}

gfx_status convert_bitmap(convert_state& st) {
  const gfx_image& image = st.image;
  const gfx_options& options = st.options;
  gfx_result* result = st.result;
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  if (options.bpp == 8 && image.indices != nullptr && image.palette_size <= 256) {
    // Mode 4 keeps an indexed image's indices; transparent entries are index 0.
    result->tiles.resize(pixels);
    for (size_t p = 0; p < pixels; ++p) {
      const gfx_rgba& entry = image.palette[image.indices[p]];
      result->tiles[p] = pixel_transparent(options, rgb_of(entry), entry.a) ? 0 : image.indices[p];
    }
    for (int32_t i = 0; i < image.palette_size; ++i) put_bgr555(&result->palette, gfx_bgr555(rgb_of(image.palette[i])));
    return gfx_ok;
  }
  std::vector<uint16_t> keys;
  colour_keys(st, &keys);
  if (options.bpp == 8) {
    std::vector<uint8_t> values;
    gfx_status status = values_from_one_palette(st, keys, true, &values);
    if (status != gfx_ok) return status;
    result->tiles = std::move(values);
    return gfx_ok;
  }
  // Mode 3: each pixel's own colour; transparent ones the backdrop.
  result->tiles.reserve(2 * pixels);
  for (uint16_t key : keys) put_bgr555(&result->tiles, key == TRANSPARENT_KEY ? backdrop(options) : key);
  return gfx_ok;
}

// 64-bit hash of a tile's values.
uint64_t hash_tile(const uint8_t* values) {
  uint64_t h = 0x9E3779B97F4A7C15u;
  for (int32_t k = 0; k < TILE_VALUES; k += 8) {
    uint64_t word;
    std::memcpy(&word, values + k, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9u;
    h ^= h >> 29;
  }
  return h;
}

void flip_tile(const uint8_t* in, bool hflip, bool vflip, uint8_t* out) {
  for (int32_t row = 0; row < 8; ++row) {
    const int32_t from_row = vflip ? 7 - row : row;
    for (int32_t x = 0; x < 8; ++x) out[row * 8 + x] = in[from_row * 8 + (hflip ? 7 - x : x)];
  }
}

// The map pass and the bytes: tiles stored (once each with reduce), map
// entries in rows or screenblocks.
gfx_status write_tiles_and_map(convert_state& st) {
  const gfx_options& options = st.options;
  gfx_result* result = st.result;
  const int32_t bytes = tile_bytes(options);
  std::vector<uint8_t> stored;  // values of the stored tiles
  std::vector<uint8_t> stored_bank;
  std::vector<uint16_t> entries;
  if (!options.map) {
    stored = std::move(st.values);
    stored_bank.resize(st.tile_count);
    for (int32_t t = 0; t < st.tile_count; ++t) stored_bank[t] = st.unit_bank.empty() ? 0 : st.unit_bank[st.unit_of[t]];
  } else {
    const int32_t limit = options.affine ? GFX_AFFINE_MAP_MAX_TILES : GFX_TEXT_MAP_MAX_TILES;
    if (options.screenblocks &&
        (st.tiles_across % GFX_SCREENBLOCK_TILES != 0 || st.tiles_down % GFX_SCREENBLOCK_TILES != 0)) {
      return fail_at(result, gfx_screenblocks_size, -1, -1, st.tiles_across, GFX_SCREENBLOCK_TILES);
    }
    // Open addressing, linear probing; slots hold a stored tile's number, -1 empty.
    size_t slots = 16;
    while (slots < 2 * static_cast<size_t>(st.tile_count)) slots *= 2;
    std::vector<int32_t> table(options.reduce ? slots : 0, -1);
    int32_t stored_count = 0;
    auto find = [&](const uint8_t* values) -> int32_t {
      for (size_t s = hash_tile(values) & (slots - 1);; s = (s + 1) & (slots - 1)) {
        if (table[s] < 0) return -1;
        if (std::memcmp(&stored[static_cast<size_t>(table[s]) * TILE_VALUES], values, TILE_VALUES) == 0) return table[s];
      }
    };
    auto insert = [&](const uint8_t* values, int32_t number) {
      size_t s = hash_tile(values) & (slots - 1);
      while (table[s] >= 0) s = (s + 1) & (slots - 1);
      table[s] = number;
    };
    const bool try_flips = options.reduce && options.flip && !options.affine;
    entries.resize(st.tile_count);
    int32_t over_x = -1, over_y = -1;
    uint8_t flipped[TILE_VALUES];
    stored.reserve(static_cast<size_t>(st.tile_count) * TILE_VALUES);
    for (int32_t t = 0; t < st.tile_count; ++t) {
      const uint8_t* values = &st.values[static_cast<size_t>(t) * TILE_VALUES];
      const uint8_t bank = st.unit_bank.empty() ? 0 : st.unit_bank[st.unit_of[t]];
      int32_t number = -1;
      uint16_t flags = 0;
      if (options.reduce) {
        number = find(values);
        for (int32_t f = 1; f < 4 && number < 0 && try_flips; ++f) {
          // The stored tile S with S == flip(T) gives T == flip(S): entry S with that flip.
          flip_tile(values, f & 1, f & 2, flipped);
          number = find(flipped);
          if (number >= 0) flags = static_cast<uint16_t>((f & 1 ? GFX_MAP_HFLIP : 0) | (f & 2 ? GFX_MAP_VFLIP : 0));
        }
      }
      if (number < 0) {
        number = stored_count++;
        stored.insert(stored.end(), values, values + TILE_VALUES);
        stored_bank.push_back(bank);
        if (options.reduce) insert(values, number);
        if (options.tile_base + stored_count > limit && over_x < 0) {
          over_x = st.tile_x[t];
          over_y = st.tile_y[t];
        }
      }
      entries[t] = static_cast<uint16_t>((number + options.tile_base) & 0x3FF) | flags |
                   static_cast<uint16_t>(options.bpp == 4 ? bank << GFX_MAP_BANK_SHIFT : 0);
    }
    if (over_x >= 0) {
      return fail_at(result, gfx_too_many_tiles, over_x, over_y, int64_t{options.tile_base} + stored_count, limit);
    }
    // Entries in output order are the image's tiles in rows.
    const size_t entry_bytes = options.affine ? 1 : 2;
    result->map.assign(entries.size() * entry_bytes, 0);
    for (int32_t t = 0; t < st.tile_count; ++t) {
      const size_t at = map_position(st.tile_x[t], st.tile_y[t], st.tiles_across, options.screenblocks);
      if (options.affine) {
        result->map[at] = static_cast<uint8_t>(entries[t]);
      } else {
        result->map[2 * at] = static_cast<uint8_t>(entries[t]);
        result->map[2 * at + 1] = static_cast<uint8_t>(entries[t] >> 8);
      }
    }
    result->map_width = st.tiles_across;
    result->map_height = st.tiles_down;
  }
  const size_t count = stored.size() / TILE_VALUES;
  result->tiles.resize(count * bytes);
  for (size_t t = 0; t < count; ++t) pack_tile(&stored[t * TILE_VALUES], options, &result->tiles[t * bytes]);
  result->tile_banks = std::move(stored_bank);
  result->tile_count = static_cast<int32_t>(count);
  return gfx_ok;
}

gfx_status convert(const gfx_image& image, const gfx_options& options, gfx_result* result) {
  gfx_status status = check_options(options);
  if (status != gfx_ok) return fail_at(result, status, -1, -1, 0, 0);
  if (image.width <= 0 || image.height <= 0) return fail_at(result, gfx_zero_size, -1, -1, 0, 0);
  if (image.width > GFX_MAX_DIMENSION || image.height > GFX_MAX_DIMENSION) {
    return fail_at(result, gfx_too_large, -1, -1, std::max(image.width, image.height), GFX_MAX_DIMENSION);
  }
  if (image.indices == nullptr ? image.rgba == nullptr : image.palette == nullptr && image.palette_size > 0) {
    return fail_at(result, gfx_bad_options, -1, -1, 0, 0);
  }
  if (!options.bitmap && (image.width % 8 != 0 || image.height % 8 != 0)) {
    return fail_at(result, gfx_size_not_multiple_of_8, -1, -1, 0, 8);
  }
  const bool sprite = is_sprite(options);
  if (sprite && (image.width % options.sprite_width != 0 || image.height % options.sprite_height != 0)) {
    return fail_at(result, gfx_size_not_multiple_of_sprite, -1, -1, 0, 0);
  }
  if (image.indices != nullptr) {
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    for (size_t p = 0; p < pixels; ++p) {
      if (image.indices[p] >= image.palette_size) {
        return fail_at(result, gfx_index_outside_palette, static_cast<int32_t>(p % image.width) / 8,
                       static_cast<int32_t>(p / image.width) / 8, image.indices[p], image.palette_size);
      }
    }
  }

  convert_state st(image, options, result);
  if (options.bitmap) return convert_bitmap(st);

  // Output order: tiles in rows, or sprite frames in rows with each frame's
  // tiles in rows (1D mapping).
  st.tiles_across = image.width / 8;
  st.tiles_down = image.height / 8;
  st.tile_count = st.tiles_across * st.tiles_down;
  st.tile_x.resize(st.tile_count);
  st.tile_y.resize(st.tile_count);
  st.unit_of.resize(st.tile_count);
  if (sprite) {
    const int32_t frame_across = options.sprite_width / 8, frame_down = options.sprite_height / 8;
    const int32_t frames_across = image.width / options.sprite_width;
    const int32_t frames_down = image.height / options.sprite_height;
    int32_t t = 0;
    for (int32_t f = 0; f < frames_across * frames_down; ++f) {
      st.unit_first.push_back(t);
      for (int32_t y = 0; y < frame_down; ++y) {
        for (int32_t x = 0; x < frame_across; ++x, ++t) {
          st.tile_x[t] = (f % frames_across) * frame_across + x;
          st.tile_y[t] = (f / frames_across) * frame_down + y;
          st.unit_of[t] = f;
        }
      }
    }
    st.unit_count = frames_across * frames_down;
  } else {
    for (int32_t t = 0; t < st.tile_count; ++t) {
      st.tile_x[t] = t % st.tiles_across;
      st.tile_y[t] = t / st.tiles_across;
      st.unit_of[t] = t;
    }
    st.unit_count = st.tile_count;
    st.unit_first = st.unit_of;
  }
  st.values.resize(static_cast<size_t>(st.tile_count) * TILE_VALUES);

  if (image.indices == nullptr || !indices_fit(st)) {
    result->palette.clear();
    std::vector<uint16_t> keys;
    colour_keys(st, &keys);
    status = options.bpp == 8 ? values_from_one_palette(st, keys, false, nullptr) : values_from_colour_sets(st, keys);
    if (status != gfx_ok) return status;
  }
  return write_tiles_and_map(st);
}

// --- gfx_render ---

uint8_t grey(int32_t value, int32_t levels) { return static_cast<uint8_t>(value * 255 / (levels - 1)); }

gfx_status render(const gfx_render_input& input, const gfx_options& asked, gfx_render_result* result) {
  gfx_options options = asked;
  options.map = false;  // the map is input.map's
  gfx_status status = check_options(options);
  if (status != gfx_ok) return status;
  if (input.map != nullptr && (options.nes || options.bitmap || is_sprite(options))) return gfx_bad_options;
  if (input.palette_size % 2 != 0 || input.palette_size > 512) return gfx_bad_palette_size;
  const int32_t given = static_cast<int32_t>(input.palette_size / 2);
  auto given_entry = [&](int32_t i) -> gfx_rgba {
    const uint32_t c = uint32_t{input.palette[2 * i]} | uint32_t{input.palette[2 * i + 1]} << 8;
    return {gfx_widen5(c & 0x1F), gfx_widen5(c >> 5 & 0x1F), gfx_widen5(c >> 10 & 0x1F), 255};
  };
  // The palette: every entry given, and at least needed (black past the
  // given ones); without one, the grey ramp of the depth in every bank.
  auto make_palette = [&](int32_t needed, int32_t group) {
    const int32_t levels = options.nes ? 4 : options.bpp == 4 ? 16 : 256;
    const int32_t entries = given > 0 ? std::max(given, needed) : needed;
    result->palette.resize(entries);
    for (int32_t i = 0; i < entries; ++i) {
      if (given > 0) {
        result->palette[i] = i < given ? given_entry(i) : gfx_rgba{0, 0, 0, 255};
      } else {
        const uint8_t g = grey(i % group % levels, levels);
        result->palette[i] = {g, g, g, 255};
      }
    }
  };

  if (options.bitmap) {
    const int32_t width = input.bitmap_width, height = input.bitmap_height;
    if (width <= 0 || height <= 0) return gfx_zero_size;
    if (width > GFX_MAX_DIMENSION || height > GFX_MAX_DIMENSION) return gfx_too_large;
    const size_t pixels = static_cast<size_t>(width) * height;
    if (input.tiles_size != pixels * (options.bpp == 8 ? 1 : 2)) return gfx_bad_tiles_size;
    result->width = width;
    result->height = height;
    if (options.bpp == 8) {
      result->indices.assign(input.tiles, input.tiles + pixels);
      const int32_t top = pixels > 0 ? *std::max_element(result->indices.begin(), result->indices.end()) : 0;
      make_palette(given > 0 ? top + 1 : 256, 256);
    } else {
      result->rgba.resize(pixels * 4);
      for (size_t p = 0; p < pixels; ++p) {
        const uint32_t c = uint32_t{input.tiles[2 * p]} | uint32_t{input.tiles[2 * p + 1]} << 8;
        result->rgba[4 * p] = gfx_widen5(c & 0x1F);
        result->rgba[4 * p + 1] = gfx_widen5(c >> 5 & 0x1F);
        result->rgba[4 * p + 2] = gfx_widen5(c >> 10 & 0x1F);
        result->rgba[4 * p + 3] = 255;
      }
    }
    return gfx_ok;
  }

  const int32_t bytes = tile_bytes(options);
  const int32_t group = bank_size(options);
  if (input.tiles_size == 0) return gfx_zero_size;
  if (input.tiles_size % bytes != 0) return gfx_bad_tiles_size;
  const size_t count = input.tiles_size / bytes;
  std::vector<uint8_t> values(count * TILE_VALUES);
  for (size_t t = 0; t < count; ++t) unpack_tile(input.tiles + t * bytes, options, &values[t * TILE_VALUES]);

  int32_t top_bank = 0, top_index = 0;
  // Draws stored tile number with its flips and bank at image tile (x, y).
  auto draw = [&](size_t number, bool hflip, bool vflip, int32_t bank, int32_t x, int32_t y) {
    uint8_t tile[TILE_VALUES];
    if (number < count) {
      flip_tile(&values[number * TILE_VALUES], hflip, vflip, tile);
    } else {
      std::memset(tile, 0, sizeof tile);  // past the last tile of a row that is not full
    }
    if (group == 256) bank = 0;
    top_bank = std::max(top_bank, bank);
    for (int32_t row = 0; row < 8; ++row) {
      uint8_t* out = &result->indices[(static_cast<size_t>(y) * 8 + row) * result->width + static_cast<size_t>(x) * 8];
      for (int32_t k = 0; k < 8; ++k) {
        out[k] = static_cast<uint8_t>(bank * group + tile[row * 8 + k]);
        top_index = std::max<int32_t>(top_index, out[k]);
      }
    }
  };

  if (input.map != nullptr) {
    const size_t entry_bytes = options.affine ? 1 : 2;
    if (input.map_size == 0) return gfx_zero_size;
    if (input.map_width <= 0 || input.map_size % entry_bytes != 0 ||
        (input.map_size / entry_bytes) % static_cast<size_t>(input.map_width) != 0) {
      return gfx_bad_map_size;
    }
    const int32_t map_width = input.map_width;
    const size_t map_height = input.map_size / entry_bytes / map_width;
    if (map_width > GFX_MAX_DIMENSION / 8 || map_height > static_cast<size_t>(GFX_MAX_DIMENSION / 8)) return gfx_too_large;
    if (options.screenblocks && (map_width % GFX_SCREENBLOCK_TILES != 0 || map_height % GFX_SCREENBLOCK_TILES != 0)) {
      return gfx_screenblocks_size;
    }
    result->width = map_width * 8;
    result->height = static_cast<int32_t>(map_height) * 8;
    result->indices.assign(static_cast<size_t>(result->width) * result->height, 0);
    for (int32_t y = 0; y < static_cast<int32_t>(map_height); ++y) {
      for (int32_t x = 0; x < map_width; ++x) {
        const size_t at = map_position(x, y, map_width, options.screenblocks);
        uint32_t entry = options.affine ? input.map[at] : uint32_t{input.map[2 * at]} | uint32_t{input.map[2 * at + 1]} << 8;
        const int32_t index = static_cast<int32_t>(options.affine ? entry : entry & 0x3FF) - options.tile_base;
        if (index < 0 || static_cast<size_t>(index) >= count) {
          result->tile_x = x;
          result->tile_y = y;
          return gfx_map_tile_outside;
        }
        if (options.affine) {
          draw(index, false, false, 0, x, y);
        } else {
          draw(index, entry & GFX_MAP_HFLIP, entry & GFX_MAP_VFLIP, static_cast<int32_t>(entry >> GFX_MAP_BANK_SHIFT), x, y);
        }
      }
    }
  } else {
    const int32_t across = input.width_tiles;
    if (across <= 0 || across > GFX_MAX_DIMENSION / 8) return gfx_bad_options;
    const bool sprite = is_sprite(options);
    const int32_t frame_across = sprite ? options.sprite_width / 8 : 1;
    const int32_t frame_down = sprite ? options.sprite_height / 8 : 1;
    if (across % frame_across != 0) return gfx_bad_options;
    const size_t per_frame = static_cast<size_t>(frame_across) * frame_down;
    const size_t frames = (count + per_frame - 1) / per_frame;
    const size_t frames_across = static_cast<size_t>(across / frame_across);
    const size_t down = (frames + frames_across - 1) / frames_across * frame_down;
    if (down > static_cast<size_t>(GFX_MAX_DIMENSION / 8)) return gfx_too_large;
    result->width = across * 8;
    result->height = static_cast<int32_t>(down) * 8;
    result->indices.assign(static_cast<size_t>(result->width) * result->height, 0);
    for (size_t t = 0; t < frames * per_frame; ++t) {
      const size_t frame = t / per_frame, within = t % per_frame;
      const int32_t x = static_cast<int32_t>((frame % frames_across) * frame_across + within % frame_across);
      const int32_t y = static_cast<int32_t>((frame / frames_across) * frame_down + within / frame_across);
      const int32_t bank = t < input.tile_banks_size && input.tile_banks != nullptr ? input.tile_banks[t] % (options.nes ? 4 : 16) : 0;
      draw(t, false, false, bank, x, y);
    }
    // Rows past the last frame are value 0 already.
  }
  make_palette(group == 256 ? (given > 0 ? top_index + 1 : 256) : (top_bank + 1) * group, group);
  return gfx_ok;
}

}  // namespace

gfx_status gfx_convert(const gfx_image& image, const gfx_options& options, gfx_result* result) {
  *result = gfx_result();
  try {
    result->status = convert(image, options, result);
  } catch (const std::bad_alloc&) {
    *result = gfx_result();
    result->status = gfx_out_of_memory;
  }
  if (result->status != gfx_ok) {
    // Nothing half made: a failure leaves no bytes behind.
    result->tiles.clear();
    result->palette.clear();
    result->map.clear();
    result->tile_banks.clear();
  }
  return result->status;
}

gfx_status gfx_render(const gfx_render_input& input, const gfx_options& options, gfx_render_result* result) {
  *result = gfx_render_result();
  try {
    result->status = render(input, options, result);
  } catch (const std::bad_alloc&) {
    *result = gfx_render_result();
    result->status = gfx_out_of_memory;
  }
  if (result->status != gfx_ok) {
    result->indices.clear();
    result->palette.clear();
    result->rgba.clear();
  }
  return result->status;
}

}  // namespace romtools
