// SPDX-License-Identifier: MIT
// png_fixture.cpp - libpng's own writer and readers for the tests.
//
// As in the programs' routines, the state that a libpng error longjmps past
// lives in the caller's frame, and the routine that calls setjmp holds only
// pointers into it.
#include "png_fixture.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace test_support {

namespace {

// Encodes test images to PNG in memory and decodes PNG bytes back, with libpng working through
// callbacks rather than files. One of these structs is shared by each libpng session: it is both
// the error pointer and the I/O pointer, so the callbacks find their buffers in it and leave the
// error text there. encode_png packs samples into rows and hands them to write_fixture. decode_png
// sends palette files to read_indexed and all others to the simplified reader, which needs none of
// this state.
struct fixture_io {
  std::vector<uint8_t>* written = nullptr;
  const std::vector<uint8_t>* read = nullptr;
  size_t position = 0;
  std::string reason;
  png_structp png = nullptr;
  png_infop info = nullptr;
};

// Must not return to libpng. The message is copied before the jump, which lands at the setjmp of
// write_fixture or read_indexed, whichever is running.
[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  static_cast<fixture_io*>(png_get_error_ptr(png))->reason = message;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* io = static_cast<fixture_io*>(png_get_io_ptr(png));
  io->written->insert(io->written->end(), data, data + length);
}

void flush_bytes(png_structp) {}

// position never passes the end, so the subtraction cannot wrap. With 100 bytes and position 96, a
// request for 8 exceeds the 4 left and png_error leaves through on_error before anything is
// copied.
void read_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* io = static_cast<fixture_io*>(png_get_io_ptr(png));
  if (length > io->read->size() - io->position) png_error(png, "fixture: truncated");
  memcpy(data, io->read->data() + io->position, length);
  io->position += length;
}

int channels_of(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // palette
  }
}

// rows: the packed rows, one byte a sample (bit depth 8 or below, packed by
// png_set_packing) or two, big-endian (16).
bool write_fixture(fixture_io* io, const png_request* request, std::vector<png_bytep>* rows) {
  // Zero on the direct call; on_error's jump comes back here with 1, so every libpng failure below
  // becomes a false return.
  if (setjmp(png_jmpbuf(io->png)) != 0) return false;
  png_set_write_fn(io->png, io, write_bytes, flush_bytes);
  // An index past the palette is what some tests need written.
  png_set_benign_errors(io->png, 1);
  png_set_IHDR(io->png, io->info, request->width, request->height, request->bit_depth, request->colour_type,
               request->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color entries[256];
  png_byte alphas[256];
  int alpha_count = 0;
  if (request->colour_type == PNG_COLOR_TYPE_PALETTE) {
    for (size_t i = 0; i < request->palette.size() && i < 256; ++i) {
      entries[i] = {request->palette[i].r, request->palette[i].g, request->palette[i].b};
      alphas[i] = request->palette[i].a;
      // One past the last entry that is not opaque. Alphas 255, 0, 255, 128, 255 give 4: tRNS
      // holds four entries and the fifth is opaque by default.
      if (alphas[i] != 255) alpha_count = static_cast<int>(i) + 1;
    }
    png_set_PLTE(io->png, io->info, entries, static_cast<int>(request->palette.size()));
    if (alpha_count > 0) png_set_tRNS(io->png, io->info, alphas, alpha_count, nullptr);
  } else if (request->colour_key) {
    png_color_16 key = {};
    key.gray = request->key_grey;
    key.red = request->key_rgb[0];
    key.green = request->key_rgb[1];
    key.blue = request->key_rgb[2];
    png_set_tRNS(io->png, io->info, nullptr, 0, &key);
  }
  png_write_info(io->png, io->info);
  // Has to precede the rows. They hold one sample a byte, and libpng squeezes them to the file's
  // depth: three 4-bit samples take 3 bytes here and 2 in the file.
  if (request->bit_depth < 8) png_set_packing(io->png);
  // Takes the whole image at once, so libpng runs the Adam7 passes itself.
  png_write_image(io->png, rows->data());
  png_write_end(io->png, nullptr);
  return true;
}

bool read_indexed(fixture_io* io, decoded_png* out, std::vector<png_bytep>* rows) {
  if (setjmp(png_jmpbuf(io->png)) != 0) return false;
  png_set_read_fn(io->png, io, read_bytes);
  png_read_info(io->png, io->info);
  out->width = png_get_image_width(io->png, io->info);
  out->height = png_get_image_height(io->png, io->info);
  if (png_get_bit_depth(io->png, io->info) != 8) png_error(io->png, "fixture: a palette PNG of another depth than 8");
  png_colorp entries = nullptr;
  int count = 0;
  png_get_PLTE(io->png, io->info, &entries, &count);
  png_bytep alphas = nullptr;
  // Without a tRNS chunk trns_count stays 0, and the loop below then never touches the null
  // alphas.
  png_get_tRNS(io->png, io->info, &alphas, &out->trns_count, nullptr);
  for (int i = 0; i < count; ++i) {
    // Entries beyond tRNS are opaque: with 4 colours and 2 alphas, entries 2 and 3 get 255.
    out->palette.push_back({entries[i].red, entries[i].green, entries[i].blue,
                            i < out->trns_count ? alphas[i] : static_cast<uint8_t>(255)});
  }
  // Sized before the row pointers are taken, since a later reallocation would leave them dangling.
  // The cast makes the product size_t rather than 32-bit.
  out->pixels.assign(static_cast<size_t>(out->width) * out->height, 0);
  rows->resize(out->height);
  for (uint32_t y = 0; y < out->height; ++y) (*rows)[y] = out->pixels.data() + static_cast<size_t>(y) * out->width;
  png_read_image(io->png, rows->data());
  png_read_end(io->png, nullptr);
  return true;
}

}  // namespace

std::vector<uint8_t> encode_png(const png_request& request) {
  const size_t channels = static_cast<size_t>(channels_of(request.colour_type));
  const size_t sample_bytes = request.bit_depth == 16 ? 2 : 1;
  const size_t row_bytes = request.width * channels * sample_bytes;
  std::vector<uint8_t> packed(row_bytes * request.height);
  // Surplus samples are ignored and missing ones stay zero.
  for (size_t i = 0; i < request.samples.size() && i < request.width * channels * request.height; ++i) {
    if (sample_bytes == 2) {
      // High byte first, as PNG stores it: 0x1234 becomes 0x12, 0x34.
      packed[2 * i] = static_cast<uint8_t>(request.samples[i] >> 8);
      packed[2 * i + 1] = static_cast<uint8_t>(request.samples[i]);
    } else {
      packed[i] = static_cast<uint8_t>(request.samples[i]);
    }
  }
  std::vector<png_bytep> rows(request.height);
  for (uint32_t y = 0; y < request.height; ++y) rows[y] = packed.data() + y * row_bytes;
  std::vector<uint8_t> file;
  fixture_io io;
  io.written = &file;
  io.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, on_error, on_warning);
  io.info = png_create_info_struct(io.png);
  const bool ok = write_fixture(&io, &request, &rows);
  // Runs on success and failure alike; the reason outlives it because it is held in io.
  png_destroy_write_struct(&io.png, &io.info);
  if (!ok) {
    fprintf(stderr, "png_fixture: libpng refused the fixture: %s\n", io.reason.c_str());
    abort();
  }
  return file;
}

decoded_png decode_png(const std::vector<uint8_t>& file) {
  decoded_png out;
  // The size test comes first because png_sig_cmp reads 8 bytes.
  if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) {
    out.reason = "not a PNG";
    return out;
  }
  // The colour type is byte 25 of the file (IHDR's tenth byte).
  if (file.size() > 25 && file[25] == PNG_COLOR_TYPE_PALETTE) {
    fixture_io io;
    io.read = &file;
    io.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, on_error, on_warning);
    io.info = png_create_info_struct(io.png);
    std::vector<png_bytep> rows;
    out.indexed = true;
    out.ok = read_indexed(&io, &out, &rows);
    out.reason = io.reason;
    png_destroy_read_struct(&io.png, &io.info, nullptr);
    return out;
  }
  png_image image;
  // The simplified API expects a zeroed struct with only the version set.
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
    out.reason = image.message;
    return out;
  }
  // Set between the begin and finish calls, because PNG_IMAGE_SIZE depends on it: a 3x2 image
  // needs 3 * 2 * 4 = 24 bytes.
  image.format = PNG_FORMAT_RGBA;
  out.width = image.width;
  out.height = image.height;
  out.pixels.assign(PNG_IMAGE_SIZE(image), 0);
  // A row stride of 0 means tightly packed rows, matching the buffer's size.
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    out.reason = image.message;
    png_image_free(&image);
    return out;
  }
  out.ok = true;
  return out;
}

}  // namespace test_support
