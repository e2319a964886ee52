// SPDX-License-Identifier: MIT
// png_image.cpp - libpng between memory buffers and png_pixels.
//
// Each routine is in two parts: an outer one that owns every allocation in
// a plain state struct and frees it on every path, and an inner one that
// calls setjmp and drives libpng. libpng's error callback copies its text
// into the state and longjmps to the inner routine's setjmp, which returns
// a status. Because the state lives in the outer routine's frame, none of
// it is a local of the function that called setjmp, so nothing the jump
// skips over is left indeterminate, and no C++ destructor is skipped: the
// inner routines hold nothing but pointers into that state.
#include "image/png_image.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace romtools {

namespace {

// A libpng chunk held in memory (text, profiles, unknown chunks) is never
// larger than this; the pixel data is not a chunk held whole and is bounded
// by PNG_MAX_SIDE instead.
constexpr png_alloc_size_t CHUNK_MEMORY_LIMIT = 8u * 1024 * 1024;

struct read_state {
  const uint8_t* bytes;
  size_t size;
  size_t position;
  char* reason;
  png_structp png;
  png_infop info;
  uint8_t* pixels;
  png_bytep* rows;
};

struct write_state {
  png_buffer* out;
  char* reason;
  bool out_of_memory;
  png_structp png;
  png_infop info;
  png_bytep* rows;
};

void set_reason(char* reason, const char* text) { snprintf(reason, PNG_REASON_SIZE, "%s", text); }

[[noreturn]] void on_read_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<read_state*>(png_get_error_ptr(png));
  set_reason(state->reason, message);
  png_longjmp(png, 1);
}

[[noreturn]] void on_write_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<write_state*>(png_get_error_ptr(png));
  set_reason(state->reason, message);
  png_longjmp(png, 1);
}

// libpng's warnings are about ancillary chunks it skips (a bad CRC in a
// text chunk, an unknown sRGB profile); the pixels are read regardless.
void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<read_state*>(png_get_io_ptr(png));
  if (length > state->size - state->position) png_error(png, "truncated: the file ends inside a chunk");
  memcpy(data, state->bytes + state->position, length);
  state->position += length;
}

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<write_state*>(png_get_io_ptr(png));
  png_buffer* out = state->out;
  if (length > out->capacity - out->size) {
    size_t capacity = out->capacity == 0 ? 4096 : out->capacity;
    while (capacity - out->size < length) {
      if (capacity > SIZE_MAX / 2) {
        state->out_of_memory = true;
        png_error(png, "out of memory");
      }
      capacity *= 2;
    }
    auto* grown = static_cast<uint8_t*>(realloc(out->bytes, capacity));
    if (grown == nullptr) {
      state->out_of_memory = true;
      png_error(png, "out of memory");
    }
    out->bytes = grown;
    out->capacity = capacity;
  }
  memcpy(out->bytes + out->size, data, length);
  out->size += length;
}

void flush_bytes(png_structp) {}

// Everything between png_create_read_struct and png_destroy_read_struct.
png_status read_png(read_state* state, png_pixels* image) {
  if (setjmp(png_jmpbuf(state->png)) != 0) return png_damaged;
  png_structp png = state->png;
  png_infop info = state->info;
  png_set_read_fn(png, state, read_bytes);
  // The size check below is ours, so that any size over PNG_MAX_SIDE gets
  // the same status, not libpng's own limit (a million pixels a side).
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_chunk_malloc_max(png, CHUNK_MEMORY_LIMIT);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // The fuzz build reads past bad CRCs, so that mutated chunks reach the
  // code after the check instead of all stopping at it.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
  png_read_info(png, info);

  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type, nullptr, nullptr, nullptr);
  image->width = width;
  image->height = height;
  if (width > PNG_MAX_SIDE || height > PNG_MAX_SIDE) {
    snprintf(state->reason, PNG_REASON_SIZE, "%ux%u pixels, larger than %ux%u", static_cast<unsigned>(width),
             static_cast<unsigned>(height), static_cast<unsigned>(PNG_MAX_SIDE), static_cast<unsigned>(PNG_MAX_SIDE));
    return png_too_large;
  }

  size_t channels = 4;
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    channels = 1;
    image->indexed = true;
    png_set_packing(png);  // 1, 2 and 4-bit indices to a byte each
    png_colorp entries = nullptr;
    int entry_count = 0;
    if (png_get_PLTE(png, info, &entries, &entry_count) == 0 || entry_count < 1) {
      png_error(png, "palette image without a palette");
    }
    if (entry_count > 256) entry_count = 256;
    png_bytep alphas = nullptr;
    int alpha_count = 0;
    png_get_tRNS(png, info, &alphas, &alpha_count, nullptr);
    for (int i = 0; i < entry_count; ++i) {
      image->palette[i] = {entries[i].red, entries[i].green, entries[i].blue,
                           alphas != nullptr && i < alpha_count ? alphas[i] : static_cast<uint8_t>(255)};
    }
    image->palette_size = static_cast<uint32_t>(entry_count);
  } else {
    const bool has_alpha = (colour_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);    // grey below 8 bits to 8, a tRNS colour key to an alpha channel
    png_set_strip_16(png);  // 16-bit channels keep their top byte
    if ((colour_type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    if (!has_alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != width * channels) png_error(png, "unexpected row size after conversion");

  const size_t pixel_bytes = static_cast<size_t>(width) * height * channels;
  state->pixels = static_cast<uint8_t*>(malloc(pixel_bytes == 0 ? 1 : pixel_bytes));
  state->rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * (height == 0 ? 1 : height)));
  if (state->pixels == nullptr || state->rows == nullptr) {
    set_reason(state->reason, "out of memory");
    return png_out_of_memory;
  }
  for (png_uint_32 y = 0; y < height; ++y) state->rows[y] = state->pixels + static_cast<size_t>(y) * width * channels;
  png_read_image(png, state->rows);
  png_read_end(png, nullptr);
  return png_ok;
}

png_status write_png(write_state* state, uint32_t width, uint32_t height, bool indexed, const uint8_t* pixels,
                     const png_colour* palette, uint32_t palette_size) {
  if (setjmp(png_jmpbuf(state->png)) != 0) return state->out_of_memory ? png_out_of_memory : png_damaged;
  png_structp png = state->png;
  png_infop info = state->info;
  png_set_write_fn(png, state, write_bytes, flush_bytes);
  png_set_IHDR(png, info, width, height, 8, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (indexed) {
    png_color entries[256];
    png_byte alphas[256];
    int alpha_count = 0;
    for (uint32_t i = 0; i < palette_size; ++i) {
      entries[i] = {palette[i].r, palette[i].g, palette[i].b};
      alphas[i] = palette[i].a;
      if (palette[i].a != 255) alpha_count = static_cast<int>(i) + 1;
    }
    png_set_PLTE(png, info, entries, static_cast<int>(palette_size));
    if (alpha_count > 0) png_set_tRNS(png, info, alphas, alpha_count, nullptr);
  }
  png_write_info(png, info);
  const size_t row_bytes = static_cast<size_t>(width) * (indexed ? 1 : 4);
  state->rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * height));
  if (state->rows == nullptr) {
    state->out_of_memory = true;
    set_reason(state->reason, "out of memory");
    return png_out_of_memory;
  }
  // libpng takes non-const rows, and only reads them when writing.
  for (uint32_t y = 0; y < height; ++y) state->rows[y] = const_cast<uint8_t*>(pixels + y * row_bytes);
  png_write_image(png, state->rows);
  png_write_end(png, nullptr);
  return png_ok;
}

png_status write_any(uint32_t width, uint32_t height, bool indexed, const uint8_t* pixels, const png_colour* palette,
                     uint32_t palette_size, png_buffer* out, char* reason) {
  png_buffer_free(out);
  set_reason(reason, "");
  if (width == 0 || height == 0 || width > PNG_MAX_SIDE || height > PNG_MAX_SIDE ||
      (indexed && (palette_size < 1 || palette_size > 256))) {
    set_reason(reason, "no PNG of that size or palette");
    return png_invalid_image;
  }
  write_state state = {out, reason, false, nullptr, nullptr, nullptr};
  state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_write_error, on_warning);
  if (state.png != nullptr) state.info = png_create_info_struct(state.png);
  png_status status = png_out_of_memory;
  if (state.info == nullptr) {
    set_reason(reason, "out of memory");
  } else {
    status = write_png(&state, width, height, indexed, pixels, palette, palette_size);
  }
  png_destroy_write_struct(&state.png, &state.info);
  free(state.rows);
  if (status != png_ok) png_buffer_free(out);
  return status;
}

}  // namespace

png_status png_read(const uint8_t* bytes, size_t size, png_pixels* image, char* reason) {
  png_pixels_free(image);
  set_reason(reason, "");
  if (size < 8 || png_sig_cmp(bytes, 0, 8) != 0) {
    set_reason(reason, "not a PNG file");
    return png_not_png;
  }
  // The sides as the first chunk, IHDR, gives them, checked before libpng
  // reads it: a 32-bit libpng refuses a row it could not size as invalid
  // data before the check in read_png, which would make the same file
  // damaged on one machine and too large on another.
  // Only a whole IHDR of 13 bytes whose CRC holds: a damaged one stays
  // libpng's to refuse.
  const auto be32 = [bytes](size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
  };
  if (size >= 33 && be32(8) == 13 && memcmp(bytes + 12, "IHDR", 4) == 0 &&
      crc32(0, bytes + 12, 4 + 13) == be32(29)) {
    const uint32_t width = be32(16);
    const uint32_t height = be32(20);
    if (width <= PNG_UINT_31_MAX && height <= PNG_UINT_31_MAX && width > 0 && height > 0 &&
        (width > PNG_MAX_SIDE || height > PNG_MAX_SIDE)) {
      snprintf(reason, PNG_REASON_SIZE, "%ux%u pixels, larger than %ux%u", static_cast<unsigned>(width),
               static_cast<unsigned>(height), static_cast<unsigned>(PNG_MAX_SIDE), static_cast<unsigned>(PNG_MAX_SIDE));
      image->width = width;
      image->height = height;
      return png_too_large;
    }
  }
  read_state state = {bytes, size, 0, reason, nullptr, nullptr, nullptr, nullptr};
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_read_error, on_warning);
  if (state.png != nullptr) state.info = png_create_info_struct(state.png);
  png_status status = png_out_of_memory;
  if (state.info == nullptr) {
    set_reason(reason, "out of memory");
  } else {
    status = read_png(&state, image);
  }
  png_destroy_read_struct(&state.png, &state.info, nullptr);
  free(state.rows);
  if (status == png_ok) {
    image->pixels = state.pixels;
  } else {
    free(state.pixels);
    const uint32_t width = image->width;
    const uint32_t height = image->height;
    png_pixels_free(image);
    if (status == png_too_large) {
      image->width = width;
      image->height = height;
    }
  }
  return status;
}

void png_pixels_free(png_pixels* image) {
  free(image->pixels);
  *image = png_pixels();
}

void png_buffer_free(png_buffer* buffer) {
  free(buffer->bytes);
  *buffer = png_buffer();
}

png_status png_write_indexed(uint32_t width, uint32_t height, const uint8_t* indices, const png_colour* palette,
                             uint32_t palette_size, png_buffer* out, char* reason) {
  return write_any(width, height, true, indices, palette, palette_size, out, reason);
}

png_status png_write_rgba(uint32_t width, uint32_t height, const uint8_t* rgba, png_buffer* out, char* reason) {
  return write_any(width, height, false, rgba, nullptr, 0, out, reason);
}

}  // namespace romtools
