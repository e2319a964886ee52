// SPDX-License-Identifier: MIT
// png_image.h - PNG files in and out of memory, through Debian's libpng.
//
// A PNG is read whole from a buffer, in one of two shapes:
//
//   indexed   a palette PNG (1, 2, 4 or 8 bits a pixel): one byte a pixel,
//             the palette index as stored, and the palette with each
//             entry's alpha (tRNS; 255 where it gives none). Indices are
//             never remapped, so an artist's palette order survives.
//   RGBA      any other PNG (greyscale, grey + alpha, RGB, RGBA; 1 to 16
//             bits a channel; a tRNS colour key): four bytes a pixel, 8 bits
//             a channel (16-bit channels keep their top byte), alpha 255
//             where the file has none.
//
// Interlaced files are read like any other. Pixels are rows top to bottom,
// each row left to right, with no padding.
//
// A PNG is written to a malloc'd buffer, not to a file, so that a program
// writes it through its own atomic output once everything else has worked.
//
// libpng reports a fault by calling an error routine that must not return;
// here it longjmps back to the reading or writing routine, which therefore
// holds only plain pointers (no object with a destructor lives across the
// jump) and frees what it allocated itself. The text libpng gives with the
// fault is kept as the reason. Nothing here prints or exits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace romtools {

// The largest width and height read or written: a larger image is refused
// from its header, before any pixel buffer is allocated.
constexpr uint32_t PNG_MAX_SIDE = 16384;

enum png_status {
  png_ok,
  png_not_png,        // the bytes do not start with the PNG signature
  png_damaged,        // libpng refused the file (bad chunk, CRC, truncated...): see the reason
  png_too_large,      // wider or taller than PNG_MAX_SIDE: width and height are set
  png_out_of_memory,  // no buffer for the pixels or the file
  png_invalid_image,  // png_write_*: a size of 0 or over PNG_MAX_SIDE, or more than 256 palette entries
};

// One palette entry, as PNG stores it (PLTE, with tRNS's alpha).
struct png_colour {
  uint8_t r, g, b, a;
};

struct png_pixels {
  uint32_t width = 0;
  uint32_t height = 0;
  bool indexed = false;       // pixels are palette indices, one byte each; else RGBA, four bytes each
  uint8_t* pixels = nullptr;  // malloc'd; width * height * (indexed ? 1 : 4) bytes
  png_colour palette[256] = {};
  uint32_t palette_size = 0;  // entries in palette (indexed only; 1 to 256)
};

// Room for libpng's reason with any status but png_ok.
constexpr size_t PNG_REASON_SIZE = 200;

// Reads the PNG in bytes[0, size) into *image (emptied first). On failure
// *image is left empty, and reason (PNG_REASON_SIZE bytes) holds the cause
// in words; width and height are set for png_too_large. An index beyond the
// palette is kept as it is: the caller decides what it means.
png_status png_read(const uint8_t* bytes, size_t size, png_pixels* image, char* reason);

// Releases the pixels and empties *image; safe on an empty png_pixels.
void png_pixels_free(png_pixels* image);

// A PNG written to memory: `bytes` is malloc'd, freed with png_buffer_free.
struct png_buffer {
  uint8_t* bytes = nullptr;
  size_t size = 0;
  size_t capacity = 0;
};

void png_buffer_free(png_buffer* buffer);

// REQUIRES: indices holds width * height bytes, each below palette_size
// (1 to 256 entries).
// Writes an 8-bit palette PNG: PLTE with every entry, and tRNS with the
// alphas up to the last entry whose alpha is not 255 (none when all are
// opaque). *out is emptied first and filled on success.
png_status png_write_indexed(uint32_t width, uint32_t height, const uint8_t* indices, const png_colour* palette,
                             uint32_t palette_size, png_buffer* out, char* reason);

// REQUIRES: rgba holds width * height * 4 bytes.
// Writes an 8-bit RGBA PNG. *out is emptied first and filled on success.
png_status png_write_rgba(uint32_t width, uint32_t height, const uint8_t* rgba, png_buffer* out, char* reason);

}  // namespace romtools
