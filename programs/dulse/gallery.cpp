// SPDX-License-Identifier: MIT
// gallery.cpp - scan --gallery: each listed stream's decoded bytes drawn as
// 4bpp tiles (the library's gfx_render), written as PNG files beside one
// HTML page that lists what scan knows of each.
//
// A picture is 16 tiles a row, in the grey ramp or in the first bank of the
// --palette file, every entry opaque (the page shows bytes, not a sprite
// over a backdrop, so colour 0 is drawn like the others). A decoded size
// that is not a whole number of 32-byte tiles is drawn with its last tile
// padded with zero bytes, and the page says so. A PNG is at most
// PNG_MAX_SIDE pixels tall, which is 2048 rows of 16 tiles, 1 MiB of
// decoded bytes: a larger stream (--max-size allows 16 MiB) shows its first
// 1 MiB, and the page says that too.
//
// Files: the pictures first, each through the atomic output, then the page,
// so a page never names a picture that was not written. The directory is
// made when it is missing; in one that exists only index.html and the
// stream-0xOFFSET.png names of this scan are written, anything else there
// (a picture of an earlier scan included) is left as it is.
//
// The page is plain HTML with inline CSS and no script: it opens from the
// disk and fetches nothing. Pictures are shown at twice their size with
// image-rendering: pixelated, so each tile pixel is a 2x2 block.
#include "gallery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli_support.h"
#include "formats/formats.h"
#include "gfx/gfx.h"
#include "image/png_image.h"

using namespace romtools;

namespace {

constexpr int32_t GALLERY_WIDTH_TILES = 16;
constexpr size_t TILE_BYTES = 32;  // a 4bpp tile: 8 rows of 4 bytes
constexpr size_t MAX_DRAWN_BYTES = size_t{PNG_MAX_SIDE / 8} * GALLERY_WIDTH_TILES * TILE_BYTES;
constexpr size_t BANK_BYTES = 32;  // 16 BGR555 entries
constexpr size_t PALETTE_FILE_LIMIT = 512;  // 256 entries, as dulse png reads
constexpr int DISPLAY_SCALE = 2;

static_assert(MAX_DRAWN_BYTES == 1024 * 1024, "2048 rows of 16 tiles of 32 bytes");

// text with &, <, >, " and ' as entities: safe in an element and in a quoted attribute.
void append_escaped(std::string* html, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '&': *html += "&amp;"; break;
      case '<': *html += "&lt;"; break;
      case '>': *html += "&gt;"; break;
      case '"': *html += "&quot;"; break;
      case '\'': *html += "&#39;"; break;
      default: *html += *p; break;
    }
  }
}

void append_format(std::string* html, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append_format(std::string* html, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  *html += text;
}

std::string join_path(const char* dir, const char* name) {
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  return path + name;
}

// Makes dir when it is missing; refuses a name that is something else.
int make_directory(const char* dir) {
  if (mkdir(dir, 0777) == 0) return DULSE_EXIT_OK;
  const int error = errno;
  struct stat st;
  if (error == EEXIST && stat(dir, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return DULSE_EXIT_OK;
    report(dir, "%s", strerror(ENOTDIR));
    return DULSE_EXIT_FILE;
  }
  report(dir, "%s", strerror(error));
  return DULSE_EXIT_FILE;
}

// The first bank of the palette file into bank (16 entries, missing ones
// black). Reports a refusal and returns its exit code.
int read_first_bank(const char* name, uint8_t bank[BANK_BYTES]) {
  owned_input file;
  const int status = read_input(name, PALETTE_FILE_LIMIT, &file);
  if (status != DULSE_EXIT_OK) return status;
  if (file.size == 0 || file.size % 2 != 0) {
    const unsigned long long n = file.size;
    report(name, "%llu %s, not whole 2-byte entries, at most 256 of them", n, bytes_word(n));
    return DULSE_EXIT_INVALID;
  }
  memset(bank, 0, BANK_BYTES);
  memcpy(bank, file.bytes, file.size < BANK_BYTES ? file.size : BANK_BYTES);
  return DULSE_EXIT_OK;
}

struct drawn_stream {
  bool decoded = false;      // false: the decoder refused it (the scan accepted it: not expected)
  size_t drawn_bytes = 0;    // decoded bytes in the picture
  size_t padding = 0;        // zero bytes that complete the last tile
  int32_t width = 0;         // the picture's size in pixels; 0: no picture (nothing decoded)
  int32_t height = 0;
};

// Decodes the stream, draws it and writes its PNG to path. Reports a
// failure and returns its exit code.
int draw_stream(const input_data& rom, const rom_stream& s, const uint8_t* bank, const std::string& path,
                drawn_stream* drawn) {
  std::vector<uint8_t> out(rom_decode_capacity(s.decoded_size));
  rom_stream_info info;
  if (rom_decode_at(rom.bytes, rom.size, s.offset, out.data(), &info) != stream_ok) return DULSE_EXIT_OK;
  drawn->decoded = true;
  const size_t decoded = info.decoded_size;
  if (decoded == 0) return DULSE_EXIT_OK;
  drawn->drawn_bytes = decoded < MAX_DRAWN_BYTES ? decoded : MAX_DRAWN_BYTES;
  const size_t tile_bytes = (drawn->drawn_bytes + TILE_BYTES - 1) / TILE_BYTES * TILE_BYTES;
  drawn->padding = tile_bytes - drawn->drawn_bytes;
  out.resize(tile_bytes);
  std::fill(out.begin() + static_cast<ptrdiff_t>(drawn->drawn_bytes), out.end(), 0);

  gfx_render_input input;
  input.tiles = out.data();
  input.tiles_size = out.size();
  input.palette = bank;
  input.palette_size = bank != nullptr ? BANK_BYTES : 0;
  input.width_tiles = GALLERY_WIDTH_TILES;
  gfx_render_result picture;
  const gfx_status rendered = gfx_render(input, gfx_options(), &picture);
  if (rendered == gfx_out_of_memory) {
    report(path.c_str(), "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  if (rendered != gfx_ok) {
    // Whole tiles and one bank are always drawable: only memory can fail.
    report(path.c_str(), "the stream at 0x%06X cannot be drawn", s.offset);
    return DULSE_EXIT_INVALID;
  }
  png_colour colours[256];
  const size_t colour_count = picture.palette.size() < 256 ? picture.palette.size() : 256;
  for (size_t i = 0; i < colour_count; ++i) {
    const gfx_rgba& c = picture.palette[i];
    colours[i] = {c.r, c.g, c.b, 255};
  }
  png_buffer file;
  char reason[PNG_REASON_SIZE];
  const png_status written =
      png_write_indexed(static_cast<uint32_t>(picture.width), static_cast<uint32_t>(picture.height),
                        picture.indices.data(), colours, static_cast<uint32_t>(colour_count), &file, reason);
  if (written != png_ok) {
    report(path.c_str(), "%s", written == png_out_of_memory ? strerror(ENOMEM) : reason);
    png_buffer_free(&file);
    return written == png_out_of_memory ? DULSE_EXIT_FILE : DULSE_EXIT_INVALID;
  }
  const int status = write_output(path.c_str(), file.bytes, file.size);
  png_buffer_free(&file);
  drawn->width = picture.width;
  drawn->height = picture.height;
  return status;
}

const char PAGE_STYLE[] =
    "body { font-family: sans-serif; background: #f4f1ea; color: #222; margin: 1em 2em; }\n"
    "h1 { font-size: 1.3em; }\n"
    "p.note { color: #633; }\n"
    "section.stream { display: flex; gap: 1.5em; align-items: flex-start; margin: 1em 0; padding: 0.8em;"
    " background: #fffdf8; border: 1px solid #d8d2c4; }\n"
    "section.stream img { image-rendering: pixelated; border: 1px solid #999; }\n"
    "section.stream h2 { font-size: 1.05em; margin: 0 0 0.4em 0; font-family: monospace; }\n"
    "table.facts th { text-align: left; padding-right: 1em; font-weight: normal; color: #665; }\n"
    "table.facts td { font-family: monospace; }\n";

void append_stream_entry(std::string* html, const rom_stream& s, const drawn_stream& drawn, const char* picture_name,
                         const uint32_t* where, size_t where_count) {
  append_format(html, "<section class=\"stream\" id=\"stream-0x%06X\">\n", s.offset);
  if (drawn.width > 0) {
    append_format(html, "<img src=\"%s\" width=\"%d\" height=\"%d\" alt=\"stream at 0x%06X as 4bpp tiles\">\n",
                  picture_name, drawn.width * DISPLAY_SCALE, drawn.height * DISPLAY_SCALE, s.offset);
  }
  *html += "<div>\n";
  append_format(html, "<h2>0x%06X</h2>\n<table class=\"facts\">\n", s.offset);
  append_format(html, "<tr><th>offset</th><td class=\"offset\">0x%06X (address 0x%08X)</td></tr>\n", s.offset,
                ROM_BASE_ADDRESS + s.offset);
  append_format(html, "<tr><th>format</th><td class=\"format\">%s</td></tr>\n", format_row(s.format).word);
  append_format(html, "<tr><th>stored</th><td class=\"stored\">%u %s</td></tr>\n", s.stream_size,
                bytes_word(s.stream_size));
  append_format(html, "<tr><th>decoded</th><td class=\"decoded\">%u %s</td></tr>\n", s.decoded_size,
                bytes_word(s.decoded_size));
  append_format(html, "<tr><th>pointers</th><td class=\"pointers\">%zu", where_count);
  for (size_t p = 0; p < where_count; ++p) {
    append_format(html, "%s0x%06X%s", p == 0 ? ": " : ", ", where[p],
                  where[p] < ROM_HEADER_SIZE ? " (in the header)" : "");
  }
  *html += "</td></tr>\n</table>\n";
  if (!drawn.decoded) {
    *html += "<p class=\"note\">Not drawn: the stream did not decode.</p>\n";
  } else if (drawn.width == 0) {
    *html += "<p class=\"note\">Nothing to draw: the stream decodes to no bytes.</p>\n";
  } else {
    const size_t tiles = (drawn.drawn_bytes + drawn.padding) / TILE_BYTES;
    append_format(html, "<p class=\"tiles\">%zu %s", tiles, tiles == 1 ? "tile" : "tiles");
    if (drawn.drawn_bytes < s.decoded_size) {
      append_format(html, ": the first %zu bytes of %u drawn", drawn.drawn_bytes, s.decoded_size);
    }
    if (drawn.padding > 0) {
      append_format(html, "; the last tile padded with %zu zero %s", drawn.padding, bytes_word(drawn.padding));
    }
    *html += "</p>\n";
  }
  *html += "</div>\n</section>\n";
}

int write_gallery(const command_arguments& args, const char* rom_name, const input_data& rom,
                  const rom_scan_result& result, const scan_pointers& pointers) {
  const char* dir = args.gallery_dir;
  uint8_t bank[BANK_BYTES];
  const uint8_t* palette = nullptr;
  if (args.palette_name != nullptr) {
    const int status = read_first_bank(args.palette_name, bank);
    if (status != DULSE_EXIT_OK) return status;
    palette = bank;
  }
  int status = make_directory(dir);
  if (status != DULSE_EXIT_OK) return status;

  std::string entries;
  size_t listed = 0;
  for (size_t k = 0; k < result.count; ++k) {
    const rom_stream& s = result.streams[k];
    if (args.pointed && s.pointers == 0) continue;
    ++listed;
    char picture_name[32];
    snprintf(picture_name, sizeof picture_name, "stream-0x%06X.png", s.offset);
    drawn_stream drawn;
    status = draw_stream(rom, s, palette, join_path(dir, picture_name), &drawn);
    if (status != DULSE_EXIT_OK) return status;
    append_stream_entry(&entries, s, drawn, picture_name, pointers.where.get() + pointers.first[k],
                        pointers.first[k + 1] - pointers.first[k]);
  }

  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>dulse scan: ";
  append_escaped(&html, rom_name);
  html += "</title>\n<style>\n";
  html += PAGE_STYLE;
  html += "</style>\n</head>\n<body>\n<h1>dulse scan: <span class=\"rom\">";
  append_escaped(&html, rom_name);
  html += "</span></h1>\n";
  append_format(&html, "<p class=\"summary\">%zu %s listed in %zu %s of ROM, each drawn as 4bpp tiles, %d a row, ",
                listed, listed == 1 ? "stream" : "streams", rom.size, bytes_word(rom.size), GALLERY_WIDTH_TILES);
  if (palette != nullptr) {
    html += "in the first palette bank of <span class=\"palette\">";
    append_escaped(&html, args.palette_name);
    html += "</span>.</p>\n";
  } else {
    html += "in a grey ramp from black (0) to white (15).</p>\n";
  }
  if (result.unchecked > 0) {
    const bool one = result.unchecked == 1;
    append_format(&html,
                  "<p class=\"note\">The scan reached its work limit: %zu candidate %s from offset 0x%06X on %s "
                  "not decoded, so streams may be missing here.</p>\n",
                  result.unchecked, one ? "stream" : "streams", result.first_unchecked, one ? "was" : "were");
  }
  html += entries;
  html += "</body>\n</html>\n";
  const std::string page = join_path(dir, "index.html");
  return write_output(page.c_str(), reinterpret_cast<const uint8_t*>(html.data()), html.size());
}

}  // namespace

int check_gallery_options(const command_arguments& args) {
  const char* text = nullptr;
  if (args.gallery_dir == nullptr && args.palette_name != nullptr) {
    text = "--palette needs --gallery";
  } else if (args.gallery_dir != nullptr && is_standard_stream(args.gallery_dir)) {
    text = "--gallery needs a directory, not '-'";
  } else if (args.palette_name != nullptr && is_standard_stream(args.palette_name) &&
             is_standard_stream(args.operands[0])) {
    text = "standard input ('-') can be one of ROM and --palette";
  }
  if (text == nullptr) return DULSE_EXIT_OK;
  report("scan", "%s (see dulse scan --help)", text);
  return DULSE_EXIT_USAGE;
}

int write_scan_gallery(const command_arguments& args, const char* rom_name, const input_data& rom,
                       const rom_scan_result& result, const scan_pointers& pointers) {
  try {
    return write_gallery(args, rom_name, rom, result, pointers);
  } catch (const std::bad_alloc&) {
    report(args.gallery_dir, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
}
