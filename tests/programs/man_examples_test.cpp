// SPDX-License-Identifier: MIT
// man_examples_test.cpp - the EXAMPLES of kelp(1), sorrel(1) and dulse(1)
// run as printed, in order, on files made to fit them.
//
// Each page's EXAMPLES section is read from man/ as it stands: every .EX
// block, its roff escapes undone. A line "$ COMMAND" is a command, run by
// bash (with pipefail, so a pipeline fails when any part does) in one
// scratch directory per page, with the built kelp, sorrel and dulse first
// on the PATH; the lines after it, up to the next command, are what the
// page says it prints. Each command must exit 0, and when the page shows
// output, standard output and error together must be those lines, with
// every number free to differ (the pages' figures come from files of their
// own, the texts around them must be the programs' own). Files the
// examples name without making them are made here first, and the helper
// commands they call (make_map, edit_font, xdg-open) are small scripts. A
// block without a "$" line is a file's text (a Makefile rule, an assembler
// source): the page's test names each one and what it does with it, and a
// block it does not know fails the test, so a new example cannot go
// unrun.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "npc_fixture.h"
#include "png_fixture.h"
#include "rom_fixture.h"
#include "run_program.h"
#include "test_files.h"

using namespace test_support;

namespace {

struct example_block {
  std::vector<std::string> lines;
};

// The roff escapes the pages' examples use, undone.
std::string unescape(const std::string& line) {
  static const std::pair<const char*, const char*> escapes[] = {
      {"\\-", "-"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\e", "\\"}, {"\\&", ""}};
  std::string out;
  for (size_t k = 0; k < line.size();) {
    bool replaced = false;
    for (const auto& e : escapes) {
      const std::string from = e.first;
      if (line.compare(k, from.size(), from) == 0) {
        out += e.second;
        k += from.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += line[k++];
  }
  return out;
}

std::vector<example_block> examples_of(const std::string& page_path) {
  const std::vector<uint8_t> bytes = read_file(page_path);
  const std::string page(bytes.begin(), bytes.end());
  std::vector<example_block> blocks;
  const size_t start = page.find("\n.SH EXAMPLES\n");
  if (start == std::string::npos) return blocks;
  const size_t end = page.find("\n.SH ", start + 1);
  const std::string section = page.substr(start, end == std::string::npos ? std::string::npos : end - start);
  bool inside = false;
  size_t at = 0;
  while (at < section.size()) {
    size_t eol = section.find('\n', at);
    if (eol == std::string::npos) eol = section.size();
    const std::string line = section.substr(at, eol - at);
    at = eol + 1;
    if (line == ".EX") {
      inside = true;
      blocks.push_back({});
    } else if (line == ".EE") {
      inside = false;
    } else if (inside) {
      blocks.back().lines.push_back(unescape(line));
    }
  }
  return blocks;
}

// A line with every number (decimal, with a fraction or not, or 0x and hex
// digits) that does not continue a word made "#": "lz77" and "huff8" stay,
// "8192 bytes" and "0x123400" do not.
std::string without_numbers(const std::string& line) {
  std::string out;
  for (size_t k = 0; k < line.size();) {
    const bool starts = std::isdigit(static_cast<unsigned char>(line[k])) &&
                        (k == 0 || !std::isalnum(static_cast<unsigned char>(line[k - 1])));
    if (!starts) {
      out += line[k++];
      continue;
    }
    if (line.compare(k, 2, "0x") == 0 && k + 2 < line.size() &&
        std::isxdigit(static_cast<unsigned char>(line[k + 2]))) {
      k += 2;
      while (k < line.size() && std::isxdigit(static_cast<unsigned char>(line[k]))) ++k;
    } else {
      while (k < line.size() && (std::isdigit(static_cast<unsigned char>(line[k])) ||
                                 (line[k] == '.' && k + 1 < line.size() &&
                                  std::isdigit(static_cast<unsigned char>(line[k + 1])))))
        ++k;
    }
    out += '#';
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    lines.push_back(text.substr(at, eol - at));
    at = eol + 1;
  }
  return lines;
}

run_result bash(const temp_dir& dir, const std::string& command) {
  run_options options;
  options.cwd = dir.path();
  run_result r = run_program("/bin/bash", {"bash", "-o", "pipefail", "-c",
                                           "PATH=\"$PWD/bin:$PATH\"; exec 2>&1; " + command},
                             options);
  EXPECT_TRUE(r.started) << r.start_error;
  return r;
}

void script(const temp_dir& dir, const std::string& name, const std::string& body) {
  write_file(dir / ("bin/" + name), to_bytes("#!/bin/sh\n" + body));
  ASSERT_EQ(bash(dir, "chmod +x bin/" + name).exit_code, 0);
}

// The scratch directory with bin/ holding the three built programs.
void prepare_bin(const temp_dir& dir) {
  const run_result made = bash(dir, "mkdir bin && ln -s '" + shell_program(KELP_PATH) + "' bin/kelp && ln -s '" +
                                        shell_program(SORREL_PATH) + "' bin/sorrel && ln -s '" +
                                        shell_program(DULSE_PATH) + "' bin/dulse");
  ASSERT_EQ(made.exit_code, 0) << made.out;
}

// A file's text block: what it is called on disk and the command that
// uses it (run after it is written).
struct text_block_use {
  std::string first_line;  // the block's first line, which names it
  std::string file;
  std::string command;
};

// Runs every example of the page in dir, in order.
void run_examples(const temp_dir& dir, const std::string& page, const std::vector<text_block_use>& text_blocks) {
  const std::vector<example_block> blocks = examples_of(std::string(MAN_DIR) + "/" + page);
  ASSERT_FALSE(blocks.empty()) << page << " has no examples";
  size_t commands = 0;
  for (const example_block& block : blocks) {
    ASSERT_FALSE(block.lines.empty());
    if (block.lines[0].compare(0, 2, "$ ") != 0) {
      SCOPED_TRACE(block.lines[0]);
      const text_block_use* use = nullptr;
      for (const text_block_use& u : text_blocks) {
        if (u.first_line == block.lines[0]) use = &u;
      }
      ASSERT_NE(use, nullptr) << page << ": an example that is neither a command nor a known file";
      std::string text;
      for (const std::string& line : block.lines) text += line + "\n";
      write_file(dir / use->file, to_bytes(text));
      const run_result r = bash(dir, use->command);
      EXPECT_EQ(r.exit_code, 0) << use->command << "\n" << r.out;
      continue;
    }
    for (size_t k = 0; k < block.lines.size();) {
      ASSERT_EQ(block.lines[k].compare(0, 2, "$ "), 0) << block.lines[k];
      const std::string command = block.lines[k].substr(2);
      std::vector<std::string> shown;
      for (++k; k < block.lines.size() && block.lines[k].compare(0, 2, "$ ") != 0; ++k) shown.push_back(block.lines[k]);
      SCOPED_TRACE(page + ": $ " + command);
      ++commands;
      const run_result r = bash(dir, command);
      EXPECT_EQ(r.exit_code, 0) << r.out;
      if (shown.empty()) continue;
      const std::vector<std::string> got = lines_of(r.out);
      std::vector<std::string> got_shape, shown_shape;
      for (const std::string& line : got) got_shape.push_back(without_numbers(line));
      for (const std::string& line : shown) shown_shape.push_back(without_numbers(line));
      EXPECT_EQ(got_shape, shown_shape) << "printed:\n" << r.out;
    }
  }
  EXPECT_GT(commands, 0u);
}

// --- the files the examples start from ---

std::vector<uint8_t> seeded_bytes(size_t n, uint32_t seed, const std::vector<uint8_t>& alphabet) {
  std::mt19937 random(seed);
  std::vector<uint8_t> out(n);
  for (uint8_t& b : out) b = alphabet[random() % alphabet.size()];
  return out;
}

// Text with a run at its start, so that kelp's stream has a distance-1
// reference (title.lz is not safe for the VRAM routine, as the page says).
std::vector<uint8_t> title_data() {
  std::string text = "ab" + std::string(10, 'b');
  const std::string words = "the quick brown fox jumps over the lazy dog; a title screen's text, ";
  for (size_t k = 0; text.size() < 8192; ++k) text += words.substr(0, 20 + k % 40);
  return to_bytes(text.substr(0, 8192));
}

// 4bpp tiles: a few patterns with small changes, of the given size.
std::vector<uint8_t> tile_data(size_t n, uint32_t seed) {
  std::vector<uint8_t> out = seeded_bytes(n, seed, {0x00, 0x11, 0x12, 0x21, 0x22, 0x00, 0x00, 0x33});
  for (size_t k = 0; k + 64 <= n; k += 128) std::fill(out.begin() + k, out.begin() + k + 64, 0x11);
  return out;
}

void put32(std::vector<uint8_t>* rom, size_t at, uint32_t value) {
  for (int k = 0; k < 4; ++k) (*rom)[at + k] = static_cast<uint8_t>(value >> (8 * k));
}

// A 4 MiB GBA ROM: a right header (a branch at 0, the title, game and
// maker codes, fixed byte 0x96 at 0xB2, the checksum at 0xBD), an LZ77 stream of 4 KiB of font tiles at 0x123400 and one of a
// 2 KiB map at 0x200000, a word pointing at each, 0xFF everywhere else.
std::vector<uint8_t> game_rom() {
  std::vector<uint8_t> rom(4 << 20, 0xFF);
  std::fill(rom.begin(), rom.begin() + 0xC0, 0x00);
  put32(&rom, 0, 0xEA00002E);  // b 0xC0, past the header
  const char text[] = "EXAMPLEGAME\0AEXE01";  // title, game code, maker code
  std::copy(text, text + 18, rom.begin() + 0xA0);
  rom[0xB2] = 0x96;
  unsigned sum = 0;
  for (size_t k = 0xA0; k <= 0xBC; ++k) sum += rom[k];
  rom[0xBD] = static_cast<uint8_t>(-(sum + 0x19));
  const std::vector<uint8_t> font = rom_fixture::encode(romtools::format_lz77, tile_data(4096, 1));
  const std::vector<uint8_t> map = rom_fixture::encode(romtools::format_lz77, seeded_bytes(2048, 2, {0, 1, 2, 3}));
  std::copy(font.begin(), font.end(), rom.begin() + 0x123400);
  std::copy(map.begin(), map.end(), rom.begin() + 0x200000);
  put32(&rom, 0x200, 0x08123400);
  put32(&rom, 0x204, 0x08200000);
  return rom;
}

// A 64x32 palette image of 16 colours, its tiles a few patterns.
std::vector<uint8_t> level_png() {
  png_request request;
  request.width = 64;
  request.height = 32;
  request.colour_type = 3;
  request.bit_depth = 8;
  for (uint8_t c = 0; c < 16; ++c) request.palette.push_back({static_cast<uint8_t>(c * 16), 0x40, 0x80, 255});
  for (uint32_t y = 0; y < request.height; ++y) {
    for (uint32_t x = 0; x < request.width; ++x) {
      const uint32_t tile = (x / 8 + y / 8) % 3;
      request.samples.push_back(static_cast<uint16_t>((tile * 5 + (x % 8 == y % 8 ? 1 : 0)) % 16));
    }
  }
  return encode_png(request);
}

TEST(ManPageExamples, Kelp) {
  temp_dir dir("man-examples");
  prepare_bin(dir);
  write_file(dir / "title.bin", title_data());
  run_examples(dir, "kelp.1",
               {// The rule, run by make on a stream made again.
                {"%.lz: %.bin", "Makefile", "rm -f title.lz && make -s title.lz && test -s title.lz"},
                // The source, assembled with the stream kelp wrote.
                {"\t.section .rodata", "title.s", "arm-none-eabi-gcc -mcpu=arm7tdmi -c title.s -o title.o"}});
}

TEST(ManPageExamples, Sorrel) {
  temp_dir dir("man-examples");
  prepare_bin(dir);
  const bytes prg = make_rom_data(2 * PRG_UNIT, 3);
  write_file(dir / "game.npc", simple_container(0x82, 0x81, prg, make_rom_data(CHR_UNIT, 4)));
  ASSERT_EQ(bash(dir, "gzip -c game.npc > game.npc.gz").exit_code, 0);
  run_examples(dir, "sorrel.1", {});
}

TEST(ManPageExamples, Dulse) {
  temp_dir dir("man-examples");
  prepare_bin(dir);
  const std::vector<uint8_t> rom = game_rom();
  write_file(dir / "game.gba", rom);
  std::vector<uint8_t> hack = rom;
  for (size_t k = 0x300000; k < 0x300400; ++k) hack[k] = static_cast<uint8_t>(k * 13);
  write_file(dir / "game-hack.gba", hack);
  write_file(dir / "tiles.bin", tile_data(8192, 5));
  write_file(dir / "title.bin", title_data());
  ASSERT_EQ(bash(dir, "kelp title.bin title.lz >/dev/null").exit_code, 0);
  // Bytes of a few values in no order: Huffman's, not LZ77's.
  write_file(dir / "font.bin", seeded_bytes(3072, 7, {0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22,
                                                      0x33, 0x44, 0x55, 0x66}));
  // 256 colours of a smooth ramp: small equal steps, the 16-bit filter's.
  std::vector<uint8_t> palette;
  for (int i = 0; i < 256; ++i) {
    const int colour = (i / 8) | ((i / 8) << 5) | ((i / 16) << 10);
    palette.push_back(static_cast<uint8_t>(colour));
    palette.push_back(static_cast<uint8_t>(colour >> 8));
  }
  write_file(dir / "pal.bin", palette);
  std::vector<uint8_t> nes = {'N', 'E', 'S', 0x1A, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const bytes sections = make_rom_data(2 * PRG_UNIT + CHR_UNIT, 6);
  nes.insert(nes.end(), sections.begin(), sections.end());
  write_file(dir / "game.nes", nes);
  write_file(dir / "level.png", level_png());
  // The list and the two files it names, beside it: each compresses to
  // less than the stream it replaces, so both stay in place.
  ASSERT_EQ(bash(dir, "mkdir mods").exit_code, 0);
  write_file(dir / "mods/list.txt", to_bytes("# offset    input      options\n"
                                             "0x123400    font.bin   --to=free --free --grow\n"
                                             "0x08200000  map.bin    --fill=0xFF\n"));
  std::vector<uint8_t> font = tile_data(4096, 1);
  std::fill(font.begin(), font.begin() + 2048, 0x00);
  write_file(dir / "mods/font.bin", font);
  std::vector<uint8_t> map = seeded_bytes(2048, 2, {0, 1, 2, 3});
  std::fill(map.begin(), map.begin() + 512, 0x00);
  write_file(dir / "mods/map.bin", map);
  script(dir, "make_map", "head -c 2048 /dev/zero | tr '\\0' '\\1'\n");
  // An edit that leaves the font more compressible, so it goes back in place.
  script(dir, "edit_font", "dd if=/dev/zero of=\"$1\" bs=1024 count=1 conv=notrunc 2>/dev/null\n");
  script(dir, "xdg-open", "test -s \"$1\"\n");
  run_examples(dir, "dulse.1", {});
}

}  // namespace
