// SPDX-License-Identifier: MIT
// dulse_gallery_test.cpp - dulse scan --gallery as a user runs it: the
// pictures read back with libpng and compared with each stream's bytes as
// the oracle decoders (tests/oracles) give them, drawn by a plain 4bpp
// decode written here; the page's texts; the directory it writes into; and
// the page as Debian's Chromium shows it, headless: its DOM and a
// screenshot in which every picture is found, pixel for pixel, at twice its
// size.
//
// The ROM is 0x2000 bytes: a zero header, 0x5A filler (no type byte), and
// four streams at fixed offsets, made by the library's encoders (a
// difference filter by hand), with pointer words in the filler and one in
// the header. Their decoded bytes are chosen so that each picture shows
// something: a ramp, solid tiles of each colour, a stripe, a pattern.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "gba_formats_decode.h"
#include "huffman_decode.h"
#include "lz77_decode.h"
#include "png_fixture.h"
#include "rom/rom_scan.h"
#include "rom_fixture.h"
#include "run_program.h"
#include "test_files.h"

using namespace romtools;
using namespace test_support;

namespace {

run_result dulse(const std::vector<std::string>& args, const run_options& options = run_options()) {
  std::vector<std::string> argv = {"dulse"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(DULSE_PATH, argv, options);
}

std::string hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "0x%06X", v);
  return text;
}

std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// --- the ROM ---

constexpr size_t ROM_SIZE = 0x2000;

struct placed {
  uint32_t offset;
  stream_format format;
  const char* word;  // the format's name as scan prints it
  std::vector<uint8_t> data;
  std::vector<uint32_t> pointers;  // where the words that point at it are, in increasing order
  std::vector<uint8_t> stream;     // filled by make_rom
};

// The 8-bit difference stream of data: the header, the first byte, then
// each byte less the one before it.
std::vector<uint8_t> diff8(const std::vector<uint8_t>& data) {
  const size_t n = data.size();
  std::vector<uint8_t> s = {0x81, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                            static_cast<uint8_t>(n >> 16)};
  for (size_t k = 0; k < n; ++k) s.push_back(static_cast<uint8_t>(data[k] - (k == 0 ? 0 : data[k - 1])));
  return s;
}

std::vector<uint8_t> pattern(size_t n, unsigned mul, unsigned add) {
  std::vector<uint8_t> d(n);
  for (size_t k = 0; k < n; ++k) d[k] = static_cast<uint8_t>(k * mul + add);
  return d;
}

// 16 tiles, tile t of colour t alone.
std::vector<uint8_t> solid_tiles() {
  std::vector<uint8_t> d(16 * 32);
  for (size_t k = 0; k < d.size(); ++k) d[k] = static_cast<uint8_t>(k / 32 * 0x11);
  return d;
}

std::vector<placed> gallery_streams() {
  return {
      // 200 bytes: six tiles and a last one of 8 bytes, padded with 24.
      {0x200, format_lz77, "lz77", pattern(200, 7, 3), {0x008, 0x1F00}, {}},
      {0x400, format_rle, "rle", solid_tiles(), {0x1F04}, {}},
      // three whole tiles, no pointer
      {0x600, format_diff8, "diff8", pattern(96, 0x10, 0x21), {}, {}},
      {0x800, format_huff8, "huff8", pattern(640, 0x35, 0x0F), {0x1F08, 0x1F0C}, {}},
  };
}

std::vector<uint8_t> make_rom(std::vector<placed>* streams) {
  std::vector<uint8_t> rom(ROM_SIZE, 0x5A);
  std::fill(rom.begin(), rom.begin() + ROM_HEADER_SIZE, 0x00);
  for (placed& s : *streams) {
    s.stream = s.format == format_diff8 ? diff8(s.data) : rom_fixture::encode(s.format, s.data);
    EXPECT_LT(s.offset + s.stream.size(), 0x1F00u) << s.word;
    std::copy(s.stream.begin(), s.stream.end(), rom.begin() + s.offset);
    for (uint32_t at : s.pointers) {
      for (int k = 0; k < 4; ++k) rom[at + k] = static_cast<uint8_t>((ROM_BASE_ADDRESS + s.offset) >> (8 * k));
    }
  }
  return rom;
}

// What the stream decodes to, by the oracle of its format.
std::vector<uint8_t> oracle_decode(const placed& s) {
  switch (s.format) {
    case format_lz77: {
      const lz77_reference::decode_result r = lz77_reference::decode_lz77(s.stream);
      EXPECT_EQ(r.status, lz77_reference::decode_status::ok);
      return r.output;
    }
    case format_huff4:
    case format_huff8: {
      huffman_reference::decode_result r = huffman_reference::decode_huffman(s.stream);
      EXPECT_EQ(r.status, huffman_reference::decode_status::ok);
      r.output.resize(std::min<size_t>(r.output.size(), r.declared_size));
      return r.output;
    }
    case format_rle: {
      const formats_reference::decoded d = formats_reference::decode_rle(s.stream);
      EXPECT_EQ(d.status, formats_reference::verdict::ok);
      return d.output;
    }
    case format_diff8:
    case format_diff16: {
      const formats_reference::decoded d = formats_reference::decode_filter(s.stream);
      EXPECT_EQ(d.status, formats_reference::verdict::ok);
      return d.output;
    }
  }
  return {};
}

// --- pictures ---

// bytes read as 4bpp tiles (8 rows of 4 bytes, the left pixel of a byte in
// its low nibble), laid 16 a row; a missing byte of the last tile, and the
// rest of the last row, are 0.
struct picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> values;
};

picture plain_4bpp(const std::vector<uint8_t>& bytes) {
  const size_t tiles = (bytes.size() + 31) / 32;
  picture p;
  p.width = 16 * 8;
  p.height = static_cast<uint32_t>((tiles + 15) / 16 * 8);
  p.values.assign(size_t{p.width} * p.height, 0);
  for (size_t t = 0; t < tiles; ++t) {
    for (size_t y = 0; y < 8; ++y) {
      for (size_t x = 0; x < 8; ++x) {
        const size_t at = t * 32 + y * 4 + x / 2;
        const uint8_t byte = at < bytes.size() ? bytes[at] : 0;
        const size_t row = t / 16 * 8 + y;
        const size_t column = t % 16 * 8 + x;
        p.values[row * p.width + column] = x % 2 == 0 ? byte & 0x0F : byte >> 4;
      }
    }
  }
  return p;
}

png_rgba widened(uint16_t bgr555) {
  const auto widen = [](unsigned c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
  return {widen(bgr555 & 31), widen((bgr555 >> 5) & 31), widen((bgr555 >> 10) & 31), 255};
}

// Entry i of the grey ramp: 16 levels from black to white.
png_rgba grey(unsigned i) {
  const uint8_t v = static_cast<uint8_t>(i * 255 / 15);
  return {v, v, v, 255};
}

// A palette file of `entries` vivid BGR555 colours, no two alike.
std::vector<uint16_t> vivid_palette(size_t entries) {
  std::vector<uint16_t> p;
  for (unsigned i = 0; i < entries; ++i) {
    const unsigned r = (i * 2 + 1) & 31, g = (31 - i * 3) & 31, b = (i * 7 + 4) & 31;
    p.push_back(static_cast<uint16_t>(r | g << 5 | b << 10));
  }
  return p;
}

std::vector<uint8_t> palette_bytes(const std::vector<uint16_t>& p) {
  std::vector<uint8_t> bytes;
  for (uint16_t c : p) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

// The PNG of a stream matches its bytes drawn with colours[0..15].
void expect_picture(const std::string& path, const std::vector<uint8_t>& bytes, const std::vector<png_rgba>& colours) {
  SCOPED_TRACE(path);
  std::vector<uint8_t> file;
  ASSERT_TRUE(read_file(path, &file));
  const decoded_png png = decode_png(file);
  ASSERT_TRUE(png.ok) << png.reason;
  ASSERT_TRUE(png.indexed);
  const picture want = plain_4bpp(bytes);
  EXPECT_EQ(png.width, want.width);
  EXPECT_EQ(png.height, want.height);
  EXPECT_TRUE(png.pixels == want.values) << "the picture is not the stream's bytes as 4bpp tiles";
  ASSERT_GE(png.palette.size(), 16u);
  for (unsigned i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(png.palette[i], colours[i]);
  }
  EXPECT_EQ(png.trns_count, 0) << "every colour is opaque";
}

// Names in a directory, but for . and ..
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(d);
  return names;
}

struct gallery_case : ::testing::Test {
  temp_dir dir{"dulse-gallery"};
  std::vector<placed> streams = gallery_streams();
  std::vector<uint8_t> rom = make_rom(&streams);
  std::string rom_path = dir / "game.gba";
  std::string out = dir / "gallery";
  void SetUp() override { write_file(rom_path, rom); }
};

// Each stream's picture is its bytes, as the oracles decode them, drawn as
// 4bpp tiles in the grey ramp; the list on standard output is scan's own.
TEST_F(gallery_case, PicturesAreTheDecodedBytesInGrey) {
  const run_result plain = dulse({"scan", rom_path});
  const run_result r = dulse({"scan", "--gallery=" + out, rom_path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, plain.out);
  EXPECT_NE(r.out.find(hex(0x800)), std::string::npos);
  std::vector<png_rgba> ramp;
  for (unsigned i = 0; i < 16; ++i) ramp.push_back(grey(i));
  std::set<std::string> want_names = {"index.html"};
  for (const placed& s : streams) {
    SCOPED_TRACE(s.word);
    const std::vector<uint8_t> bytes = oracle_decode(s);
    EXPECT_TRUE(bytes == s.data);
    const std::string name = "stream-" + hex(s.offset) + ".png";
    want_names.insert(name);
    expect_picture(out + "/" + name, bytes, ramp);
  }
  EXPECT_EQ(names_in(out), want_names) << "one picture a stream, the page, and no temporary file left";
}

// With --palette the pictures take the file's first 16 colours (the rest
// of a longer file is not read), and the page names the file; the second
// form of the options (a separate value) is read alike.
TEST_F(gallery_case, PaletteGivesTheFirstBank) {
  const std::vector<uint16_t> colours = vivid_palette(24);
  write_file(dir / "game.pal", palette_bytes(colours));
  const run_result r = dulse({"scan", "--gallery", out, "--palette", dir / "game.pal", rom_path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<png_rgba> bank;
  for (unsigned i = 0; i < 16; ++i) bank.push_back(widened(colours[i]));
  for (const placed& s : streams) expect_picture(out + "/stream-" + hex(s.offset) + ".png", oracle_decode(s), bank);
  const std::string page = text_of(read_file(out + "/index.html"));
  EXPECT_NE(page.find("in the first palette bank of <span class=\"palette\">" + dir / "game.pal" + "</span>"),
            std::string::npos);

  // A palette of fewer than 16 colours: the missing ones are black.
  write_file(dir / "short.pal", palette_bytes(vivid_palette(3)));
  ASSERT_EQ(dulse({"scan", "--gallery=" + out, "--palette=" + dir / "short.pal", rom_path}).exit_code, 0);
  std::vector<png_rgba> short_bank(16, png_rgba{0, 0, 0, 255});
  for (unsigned i = 0; i < 3; ++i) short_bank[i] = widened(colours[i]);
  expect_picture(out + "/stream-" + hex(0x400) + ".png", oracle_decode(streams[1]), short_bank);
}

// One entry a stream, in offset order, with scan's facts: the offset, the
// format, the stored and decoded sizes, and the pointer words.
TEST_F(gallery_case, PageListsScansFacts) {
  ASSERT_EQ(dulse({"scan", "--gallery=" + out, rom_path}).exit_code, 0);
  const std::string page = text_of(read_file(out + "/index.html"));
  const std::string entries[] = {
      "<section class=\"stream\" id=\"stream-0x000200\">\n"
      "<img src=\"stream-0x000200.png\" width=\"256\" height=\"16\" alt=\"stream at 0x000200 as 4bpp tiles\">\n"
      "<div>\n<h2>0x000200</h2>\n<table class=\"facts\">\n"
      "<tr><th>offset</th><td class=\"offset\">0x000200 (address 0x08000200)</td></tr>\n"
      "<tr><th>format</th><td class=\"format\">lz77</td></tr>\n"
      "<tr><th>stored</th><td class=\"stored\">" + std::to_string(streams[0].stream.size()) + " bytes</td></tr>\n"
      "<tr><th>decoded</th><td class=\"decoded\">200 bytes</td></tr>\n"
      "<tr><th>pointers</th><td class=\"pointers\">2: 0x000008 (in the header), 0x001F00</td></tr>\n"
      "</table>\n<p class=\"tiles\">7 tiles; the last tile padded with 24 zero bytes</p>\n</div>\n</section>\n",
      "<td class=\"format\">rle</td></tr>\n<tr><th>stored</th><td class=\"stored\">" +
          std::to_string(streams[1].stream.size()) +
          " bytes</td></tr>\n<tr><th>decoded</th><td class=\"decoded\">512 bytes</td></tr>\n"
          "<tr><th>pointers</th><td class=\"pointers\">1: 0x001F04</td></tr>\n</table>\n"
          "<p class=\"tiles\">16 tiles</p>",
      "<td class=\"offset\">0x000600 (address 0x08000600)</td></tr>\n<tr><th>format</th><td class=\"format\">diff8"
      "</td></tr>\n<tr><th>stored</th><td class=\"stored\">100 bytes</td></tr>\n<tr><th>decoded</th><td "
      "class=\"decoded\">96 bytes</td></tr>\n<tr><th>pointers</th><td class=\"pointers\">0</td></tr>\n</table>\n"
      "<p class=\"tiles\">3 tiles</p>",
      "<img src=\"stream-0x000800.png\" width=\"256\" height=\"32\"",
      "<td class=\"pointers\">2: 0x001F08, 0x001F0C</td>",
      "<p class=\"tiles\">20 tiles</p>",
  };
  size_t from = 0;
  for (const std::string& e : entries) {
    SCOPED_TRACE(e);
    const size_t at = page.find(e, from);
    ASSERT_NE(at, std::string::npos);
    from = at + e.size();
  }
  EXPECT_NE(page.find("<p class=\"summary\">4 streams listed in 8192 bytes of ROM, each drawn as 4bpp tiles, 16 a "
                      "row, in a grey ramp from black (0) to white (15).</p>"),
            std::string::npos);
  // Nothing that a browser would fetch from elsewhere.
  for (const char* outside : {"http:", "https:", "//", "<script", "<link", "@import", "url("}) {
    SCOPED_TRACE(outside);
    EXPECT_EQ(page.find(outside), std::string::npos);
  }
}

// --pointed lists only the streams that a word points at: the gallery too.
TEST_F(gallery_case, PointedOnly) {
  const run_result r = dulse({"scan", "--pointed", "--gallery=" + out, rom_path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(names_in(out), (std::set<std::string>{"index.html", "stream-0x000200.png", "stream-0x000400.png",
                                                  "stream-0x000800.png"}));
  const std::string page = text_of(read_file(out + "/index.html"));
  EXPECT_EQ(page.find("0x000600"), std::string::npos);
  EXPECT_NE(page.find("3 streams listed"), std::string::npos);
}

// A directory that is missing is made (not its parents); a name that is a
// file is refused and left as it was; in one that exists, only the
// gallery's files are written.
TEST_F(gallery_case, Directory) {
  write_file(dir / "file", {1, 2, 3});
  run_result r = dulse({"scan", "--gallery=" + dir / "file", rom_path});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "dulse: " + dir / "file" + ": Not a directory\n");
  EXPECT_EQ(read_file(dir / "file"), (std::vector<uint8_t>{1, 2, 3}));

  r = dulse({"scan", "--gallery=" + dir / "missing/gallery", rom_path});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "dulse: " + dir / "missing/gallery" + ": No such file or directory\n");
  EXPECT_FALSE(exists(dir / "missing"));

  ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
  write_file(out + "/notes.txt", {'k', 'e', 'e', 'p'});
  write_file(out + "/stream-0x000A00.png", {'o', 'l', 'd'});  // an earlier scan's
  write_file(out + "/index.html", {'o', 'l', 'd'});
  r = dulse({"scan", "--gallery=" + out + "/", rom_path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(out + "/notes.txt"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(read_file(out + "/stream-0x000A00.png"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(text_of(read_file(out + "/index.html")).rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_EQ(names_in(out).size(), 7u);
}

// Texts that come from the input are escaped, in the title and the page.
TEST_F(gallery_case, EscapesNamesFromTheInput) {
  const std::string rom_name = "<i>&\"'.gba";
  const std::string palette_name = "<b>.pal";
  write_file(dir / rom_name, rom);
  write_file(dir / palette_name, palette_bytes(vivid_palette(16)));
  run_options in_dir;
  in_dir.cwd = dir.path();
  const run_result r = dulse({"scan", "--gallery=g", "--palette=" + palette_name, rom_name}, in_dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string page = text_of(read_file(dir / "g/index.html"));
  EXPECT_NE(page.find("<title>dulse scan: &lt;i&gt;&amp;&quot;&#39;.gba</title>"), std::string::npos);
  EXPECT_NE(page.find("<span class=\"rom\">&lt;i&gt;&amp;&quot;&#39;.gba</span>"), std::string::npos);
  EXPECT_NE(page.find("<span class=\"palette\">&lt;b&gt;.pal</span>"), std::string::npos);
  EXPECT_EQ(page.find("<i>"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
}

// Options that do not go together, and palettes that are no palette.
TEST_F(gallery_case, Refusals) {
  write_file(dir / "odd.pal", {1, 2, 3});
  write_file(dir / "empty.pal", {});
  write_file(dir / "big.pal", std::vector<uint8_t>(514, 0));
  struct row {
    const char* label;
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const row rows[] = {
      {"palette alone", {"scan", "--palette=" + dir / "odd.pal", rom_path}, 2,
       "dulse: scan: --palette needs --gallery (see dulse scan --help)\n"},
      {"gallery on standard output", {"scan", "--gallery=-", rom_path}, 2,
       "dulse: scan: --gallery needs a directory, not '-' (see dulse scan --help)\n"},
      {"standard input twice", {"scan", "--gallery=" + out, "--palette=-", "-"}, 2,
       "dulse: scan: standard input ('-') can be one of ROM and --palette (see dulse scan --help)\n"},
      {"odd palette", {"scan", "--gallery=" + out, "--palette=" + dir / "odd.pal", rom_path}, 1,
       "dulse: " + dir / "odd.pal" + ": 3 bytes, not whole 2-byte entries, at most 256 of them\n"},
      {"empty palette", {"scan", "--gallery=" + out, "--palette=" + dir / "empty.pal", rom_path}, 1,
       "dulse: " + dir / "empty.pal" + ": 0 bytes, not whole 2-byte entries, at most 256 of them\n"},
      {"large palette", {"scan", "--gallery=" + out, "--palette=" + dir / "big.pal", rom_path}, 1,
       "dulse: " + dir / "big.pal" + ": too large (limit 512 bytes)\n"},
      {"missing palette", {"scan", "--gallery=" + out, "--palette=" + dir / "none.pal", rom_path}, 3,
       "dulse: " + dir / "none.pal" + ": No such file or directory\n"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.label);
    const run_result r = dulse(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(exists(out)) << "nothing is written";
  }
}

// A stream of more than 1 MiB shows its first 1 MiB: a picture of 2048
// rows of tiles, as tall as a PNG may be, and the page says so.
TEST_F(gallery_case, LargeStreamShowsItsFirstMiB) {
  std::vector<uint8_t> big(1024 * 1024 + 40);
  for (size_t k = 0; k < big.size(); ++k) big[k] = static_cast<uint8_t>(k / 512);  // runs, for rle
  const std::vector<uint8_t> stream = rom_fixture::encode(format_rle, big);
  std::vector<uint8_t> large((0x200 + stream.size() + 3) / 4 * 4, 0x5A);
  std::fill(large.begin(), large.begin() + 0x200, 0x00);
  std::copy(stream.begin(), stream.end(), large.begin() + 0x200);
  write_file(rom_path, large);
  const run_result r = dulse({"scan", "--max-size=2000000", "--gallery=" + out, rom_path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  placed s = {0x200, format_rle, "rle", big, {}, stream};
  std::vector<uint8_t> shown = oracle_decode(s);
  ASSERT_TRUE(shown == big);
  shown.resize(1024 * 1024);
  std::vector<png_rgba> ramp;
  for (unsigned i = 0; i < 16; ++i) ramp.push_back(grey(i));
  expect_picture(out + "/stream-0x000200.png", shown, ramp);
  const std::string page = text_of(read_file(out + "/index.html"));
  EXPECT_NE(page.find("<p class=\"tiles\">32768 tiles: the first 1048576 bytes of 1048616 drawn</p>"),
            std::string::npos);
  EXPECT_NE(page.find("height=\"32768\""), std::string::npos);
}

// A stream that decodes to no bytes (listed with --min-size=0) has an
// entry and no picture.
TEST_F(gallery_case, EmptyStreamHasNoPicture) {
  const uint8_t empty[4] = {0x10, 0x00, 0x00, 0x00};
  std::copy(empty, empty + 4, rom.begin() + 0x1E00);
  write_file(rom_path, rom);
  const run_result r = dulse({"scan", "--min-size=0", "--gallery=" + out, rom_path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("0x001E00  lz77         4        0"), std::string::npos) << r.out;
  EXPECT_FALSE(exists(out + "/stream-0x001E00.png"));
  EXPECT_TRUE(exists(out + "/stream-0x000800.png"));
  const std::string page = text_of(read_file(out + "/index.html"));
  const size_t at = page.find("<section class=\"stream\" id=\"stream-0x001E00\">\n<div>\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(page.find("<td class=\"decoded\">0 bytes</td></tr>\n<tr><th>pointers</th><td class=\"pointers\">0"
                      "</td></tr>\n</table>\n<p class=\"note\">Nothing to draw: the stream decodes to no bytes.</p>",
                      at),
            std::string::npos);
}

// A scan that reaches its work limit says so on the page too. 300 LZ77
// headers of 256 KiB after the header, zeros after them (literals, so each
// decodes in full), and one more such word as the ROM's last: at 1441792
// bytes the default limit (8 x size + 64 MiB) is spent by the 300, and the
// last is the one candidate left (as dulse_rom_test's scan-limit case).
// With --pointed none of the 300 is listed: the page is only the note.
TEST_F(gallery_case, WorkLimitIsSaidOnThePage) {
  std::vector<uint8_t> slow(1441792);
  for (size_t k = 0; k < 300; ++k) {
    const uint8_t word[4] = {0x10, 0x00, 0x00, 0x04};
    std::copy(word, word + 4, slow.begin() + static_cast<long>(ROM_HEADER_SIZE + 4 * k));
    std::copy(word, word + 4, slow.end() - 4);
  }
  write_file(rom_path, slow);
  const run_result r = dulse({"scan", "--pointed", "--gallery=" + out, rom_path});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("warning: 1 candidate stream not decoded from offset 0x15FFFC on"), std::string::npos) << r.err;
  EXPECT_EQ(names_in(out), std::set<std::string>{"index.html"});
  const std::string page = text_of(read_file(out + "/index.html"));
  EXPECT_NE(page.find("<p class=\"summary\">0 streams listed in 1441792 bytes of ROM"), std::string::npos);
  EXPECT_NE(page.find("<p class=\"note\">The scan reached its work limit: 1 candidate stream from offset 0x15FFFC "
                      "on was not decoded, so streams may be missing here.</p>"),
            std::string::npos);
  EXPECT_EQ(page.find("<section"), std::string::npos);
}

// --- the page in headless Chromium ---

// Runs Chromium on the page with the given extra arguments, under a time
// limit, with its profile and home in the test's scratch directory.
run_result chromium(const temp_dir& scratch, const std::string& page, const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {"timeout", "--kill-after=10", "120", "env", "HOME=" + scratch / "home",
                                   CHROMIUM_PATH, "--headless", "--no-sandbox", "--disable-gpu",
                                   "--no-first-run", "--user-data-dir=" + scratch / "profile"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back("file://" + page);
  return run_program(TIMEOUT_PATH, argv);
}

struct chromium_case : gallery_case {
  void SetUp() override {
    gallery_case::SetUp();
    ASSERT_STRNE(CHROMIUM_PATH, "") << "Chromium is needed: install the Debian package chromium (setup.sh does)";
    ASSERT_STRNE(TIMEOUT_PATH, "") << "timeout is needed: install the Debian package coreutils";
    ASSERT_EQ(mkdir((dir / "home").c_str(), 0700), 0);
  }
};

// What the browser reads of the page: one entry a stream, in order, each
// with its picture and facts, and the names from the input as text.
TEST_F(chromium_case, DomHasEveryEntry) {
  const std::string rom_name = "<i>game.gba";
  write_file(dir / rom_name, rom);
  run_options in_dir;
  in_dir.cwd = dir.path();
  ASSERT_EQ(dulse({"scan", "--gallery=gallery", rom_name}, in_dir).exit_code, 0);
  const run_result r = chromium(dir, out + "/index.html", {"--dump-dom"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string& dom = r.out;
  EXPECT_NE(dom.find("<h1>dulse scan: <span class=\"rom\">&lt;i&gt;game.gba</span></h1>"),
            std::string::npos)
      << dom;
  EXPECT_EQ(dom.find("<i>"), std::string::npos);
  size_t sections = 0;
  for (size_t at = dom.find("<section"); at != std::string::npos; at = dom.find("<section", at + 1)) ++sections;
  EXPECT_EQ(sections, streams.size());
  size_t from = 0;
  for (const placed& s : streams) {
    SCOPED_TRACE(s.word);
    const std::string id = "<section class=\"stream\" id=\"stream-" + hex(s.offset) + "\">";
    const size_t start = dom.find(id, from);
    ASSERT_NE(start, std::string::npos);
    const size_t end = dom.find("</section>", start);
    ASSERT_NE(end, std::string::npos);
    const std::string entry = dom.substr(start, end - start);
    from = end;
    const size_t rows = (s.data.size() + 32 * 16 - 1) / (32 * 16);
    std::string pointers = std::to_string(s.pointers.size());
    for (size_t p = 0; p < s.pointers.size(); ++p) {
      pointers += (p == 0 ? ": " : ", ") + hex(s.pointers[p]) + (s.pointers[p] < 0xC0 ? " (in the header)" : "");
    }
    char address[16];
    snprintf(address, sizeof address, "0x%08X", ROM_BASE_ADDRESS + s.offset);
    const std::string facts[] = {
        "<img src=\"stream-" + hex(s.offset) + ".png\" width=\"256\" height=\"" + std::to_string(rows * 16) + "\"",
        "<td class=\"offset\">" + hex(s.offset) + " (address " + address + ")</td>",
        std::string("<td class=\"format\">") + s.word + "</td>",
        "<td class=\"stored\">" + std::to_string(s.stream.size()) + " bytes</td>",
        "<td class=\"decoded\">" + std::to_string(s.data.size()) + " bytes</td>",
        "<td class=\"pointers\">" + pointers + "</td>",
    };
    for (const std::string& f : facts) EXPECT_NE(entry.find(f), std::string::npos) << f << "\nin\n" << entry;
  }
}

// Every picture is drawn: each one, scaled by 2, is found in a screenshot
// of the page, pixel for pixel in the palette's colours. A picture that did
// not load (a wrong name, a broken file) shows as an icon and is not found.
TEST_F(chromium_case, ScreenshotShowsEveryPicture) {
  const std::vector<uint16_t> colours = vivid_palette(16);
  write_file(dir / "game.pal", palette_bytes(colours));
  ASSERT_EQ(dulse({"scan", "--gallery=" + out, "--palette=" + dir / "game.pal", rom_path}).exit_code, 0);
  const std::string shot = dir / "shot.png";
  const run_result r = chromium(dir, out + "/index.html",
                                {"--hide-scrollbars", "--force-device-scale-factor=1", "--window-size=900,1400",
                                 "--screenshot=" + shot});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<uint8_t> file;
  ASSERT_TRUE(read_file(shot, &file)) << r.err;
  const decoded_png screen = decode_png(file);
  ASSERT_TRUE(screen.ok) << screen.reason;
  ASSERT_FALSE(screen.indexed);
  const auto screen_at = [&](size_t x, size_t y) {
    const uint8_t* p = &screen.pixels[(y * screen.width + x) * 4];
    return png_rgba{p[0], p[1], p[2], p[3]};
  };
  const auto close = [](png_rgba a, png_rgba b) {
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
  };
  size_t top_found = 0;
  for (const placed& s : streams) {
    SCOPED_TRACE(s.word);
    const picture p = plain_4bpp(oracle_decode(s));
    const uint32_t w = p.width * 2, h = p.height * 2;
    ASSERT_LE(w, screen.width);
    ASSERT_LE(h, screen.height);
    bool found = false;
    size_t found_y = 0;
    for (size_t y = 0; y + h <= screen.height && !found; ++y) {
      for (size_t x = 0; x + w <= screen.width && !found; ++x) {
        bool match = true;
        for (size_t py = 0; py < h && match; ++py) {
          for (size_t px = 0; px < w && match; ++px) {
            match = close(screen_at(x + px, y + py), widened(colours[p.values[(py / 2) * p.width + px / 2]]));
          }
        }
        if (match) {
          found = true;
          found_y = y;
        }
      }
    }
    EXPECT_TRUE(found) << "the picture of the stream at " << hex(s.offset) << " is not on the screen";
    EXPECT_GE(found_y, top_found) << "the pictures are in the streams' order";
    top_found = found_y;
  }
}

}  // namespace
