// SPDX-License-Identifier: MIT
// dulse_arguments_test.cpp - what every dulse command's command line means:
// which options each of the eleven takes (and the one refusal of any other),
// "--" before an option word, --help among operands, and the values of
// scan's and insert's options read as they stand, in the order a line's
// mistakes are reported. The files are a hand-built ROM and small inputs
// in a scratch directory.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "run_program.h"
#include "test_files.h"

namespace {

using test_support::read_file;
using test_support::run_result;
using test_support::temp_dir;
using test_support::write_file;

run_result dulse(const temp_dir& dir, const std::vector<std::string>& args) {
  run_result r = test_support::run_tool(DULSE_PATH, "dulse", args, dir.path());
  EXPECT_TRUE(r.started) << r.start_error;
  return r;
}

std::string joined(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
  return line;
}

// A 1 KiB ROM of zeros with one LZ77 stream at 0x200: "abcdefgh" as eight
// literals. 0x300 on is free for a moved stream.
std::vector<uint8_t> small_rom() {
  std::vector<uint8_t> rom(0x400, 0);
  rom[3] = 0xEA;     // the entry branch's top byte: a cartridge header, empty titles
  rom[0xB2] = 0x96;  // its fixed value
  const uint8_t stream[] = {
      0x10, 0x08, 0x00, 0x00,                          // type 0x10, decoded size 8
      0x00,                                            // flag byte: eight literals
      'a',  'b',  'c',  'd',  'e', 'f', 'g', 'h',
  };
  for (size_t k = 0; k < sizeof stream; ++k) rom[0x200 + k] = stream[k];
  return rom;
}

void write_fixture(const temp_dir& dir) {
  write_file(dir / "rom.gba", small_rom());
  write_file(dir / "in.bin", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
}

struct command_options {
  const char* command;
  std::set<std::string> takes;  // as the option words below spell them
};

// Each command's options, as its help and dulse(1) list them.
const command_options COMMAND_OPTIONS[] = {
    {"compress", {"--format=lz77", "--vram", "--best", "--pad"}},
    {"decompress", {}},
    {"check", {"--vram"}},
    {"pack", {"--fast"}},
    {"info", {"--json"}},
    {"embed", {"--asm", "--c", "--name=x", "--section=.data"}},
    {"scan", {"--format=lz77", "--min-size=1", "--max-size=1", "--pointed", "--no-limit", "--json", "--gallery=g",
              "--palette=p"}},
    {"extract", {"--unaligned"}},
    {"insert", {"--format=lz77", "--best", "--vram", "--to=0x300", "--fill=0", "--no-vram", "--unaligned",
                "--pointer=0x304", "--free", "--force", "--dry-run"}},
    {"gfx", {"--tiles=t", "--palette=p", "--map=m", "--bpp=4", "--nes", "--transparent=00FF00", "--banks=2",
             "--no-flip", "--no-reduce", "--screenblocks", "--affine", "--tile-base=1", "--sprite=8x8", "--bitmap"}},
    {"png", {"--tiles=t", "--palette=p", "--map=m", "--map-width=1", "--width=1", "--bpp=4", "--nes",
             "--screenblocks", "--affine", "--tile-base=1", "--sprite=8x8", "--bitmap=8x8"}},
};

// Every option of every command, then spellings that none of them takes.
const char* const OPTION_WORDS[] = {
    "--format=lz77", "--vram", "--best",   "--pad",         "--fast",       "--json",   "--pointed",
    "--no-limit",    "--asm",  "--c",      "--name=x",      "--section=.data", "--min-size=1", "--max-size=1",
    "--to=0x300",    "--fill=0", "--no-vram", "--unaligned", "--pointer=0x304", "--free", "--force", "--dry-run",
    "--pointer", "--dry-run=1",
    "--tiles=t", "--palette=p", "--map=m", "--bpp=4", "--nes", "--transparent=00FF00", "--banks=2", "--no-flip",
    "--no-reduce", "--screenblocks", "--affine", "--tile-base=1", "--sprite=8x8", "--bitmap", "--bitmap=8x8",
    "--map-width=1", "--width=1", "--nes=1", "--bpp", "--gallery=g",
    "--vram=1",      "--json=yes", "--format", "--min-size", "--to", "--fill", "--formats=lz77", "--name1",
    "--help=1",      "-x",     "---vram",
};

// With no operands, an option a command takes leaves the operands to be
// counted; any other is refused first, in the same words for every command.
TEST(DulseArguments, EachCommandTakesItsOwnOptionsAndRefusesAnyOther) {
  temp_dir dir("dulse-args");
  const std::pair<const char*, const char*> operand_words[] = {
      {"compress", "IN and OUT"}, {"decompress", "IN and OUT"}, {"check", "one FILE or more"},
      {"pack", "IN.nes and OUT.npc"}, {"info", "one FILE or more"}, {"embed", "IN, OUT and optionally HEADER"},
      {"scan", "ROM"}, {"extract", "ROM, OFFSET and OUT"}, {"insert", "ROM, OFFSET and IN"},
      {"gfx", "IMAGE.png"}, {"png", "OUT.png"},
  };
  for (const command_options& c : COMMAND_OPTIONS) {
    std::string needs;
    for (const auto& w : operand_words) {
      if (std::string(w.first) == c.command) needs = w.second;
    }
    ASSERT_FALSE(needs.empty()) << c.command;
    for (const char* option : OPTION_WORDS) {
      SCOPED_TRACE(std::string(c.command) + " " + option);
      const run_result r = dulse(dir, {c.command, option});
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_EQ(r.out, "");
      const std::string command = c.command;
      // An option that takes a value, given without one: the value would
      // be the next argument, and there is none.
      bool takes_value = false;
      for (const std::string& taken : c.takes) takes_value = takes_value || taken.rfind(option + std::string("="), 0) == 0;
      if (c.takes.count(option) != 0) {
        EXPECT_EQ(r.err, "dulse: " + command + ": needs " + needs + " (see dulse " + command + " --help)\n");
      } else if (takes_value) {
        EXPECT_EQ(r.err, "dulse: " + command + ": " + option + " needs a value (see dulse " + command + " --help)\n");
      } else {
        EXPECT_EQ(r.err, "dulse: " + command + ": unknown option '" + option + "' (see dulse " + command +
                             " --help)\n");
      }
    }
  }
}

// After "--" an option's word is an operand, here a file that is not there,
// for every command; "--help" too.
TEST(DulseArguments, AfterDoubleDashAnOptionWordIsAnOperand) {
  temp_dir dir("dulse-args");
  write_fixture(dir);
  struct operand_case {
    std::vector<std::string> args;
    std::string missing;  // the operand read as a file
  };
  const operand_case cases[] = {
      {{"compress", "--", "--vram", "out"}, "--vram"},
      {{"compress", "--best", "--", "--pad", "out"}, "--pad"},
      {{"decompress", "--", "--vram", "out"}, "--vram"},
      {{"check", "--", "--vram"}, "--vram"},
      {{"check", "--vram", "--", "--help"}, "--help"},
      {{"pack", "--", "--fast", "out"}, "--fast"},
      {{"info", "--", "--json"}, "--json"},
      {{"embed", "--", "--name", "out.s"}, "--name"},
      {{"embed", "--name", "x", "--", "--c", "out.s"}, "--c"},
      {{"scan", "--", "--json"}, "--json"},
      {{"scan", "--", "--format=lz77"}, "--format=lz77"},
      {{"extract", "--", "--json", "0x200", "out"}, "--json"},
      {{"insert", "--", "--best", "0x200", "in.bin"}, "--best"},
      {{"insert", "rom.gba", "0x200", "--", "--to=0x300"}, "--to=0x300"},
  };
  for (const operand_case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const run_result r = dulse(dir, c.args);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "dulse: " + c.missing + ": No such file or directory\n");
    EXPECT_FALSE(test_support::exists(dir / "out"));
    EXPECT_FALSE(test_support::exists(dir / "out.s"));
  }
  EXPECT_EQ(read_file(dir / "rom.gba"), small_rom());
}

// --help among operands and options prints the command's help alone.
TEST(DulseArguments, HelpAnywhereInTheLine) {
  temp_dir dir("dulse-args");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"embed", "--name", "x", "a", "--help"},
       "Usage: dulse embed [--c | --asm] [--name NAME] [--section SECTION] IN OUT [HEADER]\n"},
      {{"scan", "--json", "rom", "--help", "more"},
       "Usage: dulse scan [--format=F]... [--min-size=N] [--max-size=N] [--pointed] [--pointers] [--no-limit] [--json]\n"
       "                  [--gallery=DIR [--palette=FILE]] ROM\n"},
      {{"extract", "--help", "rom"}, "Usage: dulse extract [--unaligned] [--all-layers] ROM OFFSET OUT\n"},
      {{"decompress", "in", "--all-layers", "--help"}, "Usage: dulse decompress [--all-layers] IN OUT\n"},
      {{"pointers", "rom", "0xC0", "--help"}, "Usage: dulse pointers ROM OFFSET\n"},
      {{"insert", "--to=0x300", "--help"},
       "Usage: dulse insert [--format=F] [--best] [--vram | --no-vram] [--fill=BYTE] [--unaligned] [--dry-run]\n"},
      {{"insert", "--format=lz77", "--format=rle", "--help"},
       "Usage: dulse insert [--format=F] [--best] [--vram | --no-vram] [--fill=BYTE] [--unaligned] [--dry-run]\n"},
      {{"compress", "--format=zip", "--help"}, "Usage: dulse compress [--format=F] [--vram] [--best] [--pad] [--threads=N] IN OUT\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.first));
    const run_result r = dulse(dir, c.first);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.compare(0, c.second.size(), c.second), 0) << r.out;
    EXPECT_EQ(r.out, dulse(dir, {c.first[0], "--help"}).out);
  }
}

// A value is read where it stands: of several mistakes the first in the
// line is reported, even before --help; what needs the operands (the count,
// scan's two sizes together, compress's format) comes after them all.
TEST(DulseArguments, OptionValuesAndTheOrderOfMistakes) {
  temp_dir dir("dulse-args");
  write_fixture(dir);
  struct refusal_case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string SIZE = ": a number from 0 to 16777215\n";
  const refusal_case cases[] = {
      {{"scan", "--min-size=x", "rom.gba"}, "dulse: scan: invalid size 'x'" + SIZE},
      {{"scan", "--min-size=-1", "rom.gba"}, "dulse: scan: invalid size '-1'" + SIZE},
      {{"scan", "--max-size=16777216", "rom.gba"}, "dulse: scan: invalid size '16777216'" + SIZE},
      {{"scan", "--max-size=0x1000000", "rom.gba"}, "dulse: scan: invalid size '0x1000000'" + SIZE},
      {{"scan", "--min-size=", "rom.gba"}, "dulse: scan: invalid size ''" + SIZE},
      {{"scan", "--min-size=16", "--max-size=15", "rom.gba"}, "dulse: scan: --min-size is above --max-size\n"},
      {{"scan", "--max-size=0xF", "--min-size=0x10", "rom.gba"}, "dulse: scan: --min-size is above --max-size\n"},
      {{"scan", "--min-size=16", "--max-size=15"}, "dulse: scan: needs ROM (see dulse scan --help)\n"},
      {{"scan", "--format=zip", "rom.gba"}, "dulse: scan: unknown format 'zip': one of lz77, huff4, huff8, rle, diff8, diff16\n"},
      {{"scan", "--format=lz77", "--format=zip", "--pointed=1"},
       "dulse: scan: unknown format 'zip': one of lz77, huff4, huff8, rle, diff8, diff16\n"},
      {{"scan", "--pointed=1", "--format=zip"}, "dulse: scan: unknown option '--pointed=1' (see dulse scan --help)\n"},
      {{"scan", "--format=zip", "--help"}, "dulse: scan: unknown format 'zip': one of lz77, huff4, huff8, rle, diff8, diff16\n"},
      {{"scan", "--min-size=x", "--help"}, "dulse: scan: invalid size 'x'" + SIZE},
      {{"compress", "--format=zip", "in.bin"}, "dulse: compress: needs IN and OUT (see dulse compress --help)\n"},
      {{"insert", "--format=lz77", "--format=rle", "rom.gba", "0x200", "in.bin"},
       "dulse: insert: --format may be given once (see dulse insert --help)\n"},
      {{"insert", "--format=lz77", "--format=rle", "--format=lz77"},
       "dulse: insert: --format may be given once (see dulse insert --help)\n"},
      {{"insert", "--format=lz77", "--format=rle", "--pad"},
       "dulse: insert: unknown option '--pad' (see dulse insert --help)\n"},
      {{"insert", "--format=zip", "rom.gba", "0x200", "in.bin"},
       "dulse: insert: unknown format 'zip': one of lz77, huff4, huff8, rle, diff8, diff16\n"},
      {{"insert", "--to=zz", "rom.gba", "0x200", "in.bin"}, "dulse: insert: invalid offset 'zz'\n"},
      {{"insert", "--to=", "rom.gba", "0x200", "in.bin"}, "dulse: insert: invalid offset ''\n"},
      {{"insert", "--fill=256", "rom.gba", "0x200", "in.bin"},
       "dulse: insert: invalid fill byte '256': a number from 0 to 255\n"},
      {{"insert", "--fill=0x100", "--to=zz"}, "dulse: insert: invalid fill byte '0x100': a number from 0 to 255\n"},
      {{"insert", "rom.gba", "zz", "in.bin"}, "dulse: insert: invalid offset 'zz'\n"},
      {{"extract", "rom.gba", "zz", "out"}, "dulse: extract: invalid offset 'zz'\n"},
      {{"extract", "missing.gba", "0x", "out"}, "dulse: extract: invalid offset '0x'\n"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const run_result r = dulse(dir, c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(test_support::exists(dir / "out"));
    EXPECT_EQ(read_file(dir / "rom.gba"), small_rom());
  }
}

// --min-size and --max-size each bound their own side of the 8-byte stream.
TEST(DulseArguments, ScanSizesBoundTheirOwnSide) {
  temp_dir dir("dulse-args");
  write_fixture(dir);
  const std::string HEADER = "offset    format  stream  decoded  pointers\n";
  const std::string ROW = "0x000200  lz77        13        8         0\n";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--min-size=8", "--max-size=8"}, HEADER + ROW},
      {{"--max-size=0x8", "--min-size=0x8"}, HEADER + ROW},
      {{"--min-size=9"}, HEADER},
      {{"--min-size=0", "--max-size=7"}, HEADER},
      {{"--min-size=8", "--format=rle"}, HEADER},
      {{"--min-size=8", "--format=rle", "--format=lz77"}, HEADER + ROW},
      {{"--min-size=8", "--pointed"}, HEADER},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"scan"};
    args.insert(args.end(), c.first.begin(), c.first.end());
    args.push_back("rom.gba");
    SCOPED_TRACE(joined(args));
    const run_result r = dulse(dir, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.second);
    EXPECT_EQ(r.err, "");
  }
}

// insert's values reach the ROM: one format named twice is one format, the
// fill byte fills the old stream's space, and --to takes a ROM address.
TEST(DulseArguments, InsertValuesReachTheRom) {
  temp_dir dir("dulse-args");
  write_fixture(dir);
  const run_result in_place =
      dulse(dir, {"insert", "--format=lz77", "rom.gba", "--fill=0xEE", "0x200", "--format=lz77", "in.bin"});
  ASSERT_EQ(in_place.exit_code, 0) << in_place.err;
  // The old stream is padded with zeros to 0x210, so the new one is too;
  // the zero words after it are no fill of 0xEE, so the slot ends there.
  EXPECT_EQ(in_place.out,
            "rom.gba: lz77 stream of 13 bytes at 0x000200, in place in its slot of 16 bytes (3 bytes of padding, 0 "
            "bytes of fill)\n");
  std::vector<uint8_t> wanted = small_rom();  // the same 13 bytes, then the zeros up to 0x210
  EXPECT_EQ(read_file(dir / "rom.gba"), wanted);
  // With --fill=0xEE the padded old stream's slot is the stream and its
  // padding; after a --fill=0 run, the slot also takes every zero word up
  // to the ROM's end.
  write_fixture(dir);
  const run_result zero_fill = dulse(dir, {"insert", "--fill=0", "rom.gba", "0x200", "in.bin"});
  ASSERT_EQ(zero_fill.exit_code, 0) << zero_fill.err;
  EXPECT_EQ(zero_fill.out.substr(0, zero_fill.out.find(" (")),
            "rom.gba: lz77 stream of 13 bytes at 0x000200, in place in its slot of " +
                std::to_string(small_rom().size() - 0x200) + " bytes");
  EXPECT_EQ(read_file(dir / "rom.gba"), wanted);

  write_fixture(dir);
  // No word points at it: moved with --force alone.
  const run_result moved = dulse(dir, {"insert", "--to=0x08000300", "rom.gba", "0x08000200", "--force", "in.bin"});
  ASSERT_EQ(moved.exit_code, 0) << moved.err;
  EXPECT_EQ(moved.out, "rom.gba: lz77 stream of 13 bytes at 0x000300, moved from 0x000200; 0 pointers rewritten\n");
  wanted = small_rom();  // the old stream stays; a copy of it at 0x300, no fill after it
  for (size_t k = 0; k < 13; ++k) wanted[0x300 + k] = wanted[0x200 + k];
  EXPECT_EQ(read_file(dir / "rom.gba"), wanted);
}

}  // namespace
