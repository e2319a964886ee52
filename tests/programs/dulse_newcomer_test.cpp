// SPDX-License-Identifier: MIT
// dulse_newcomer_test.cpp - the mistakes a new user of dulse makes first, each
// with the exact words and exit code it gets: a file of another kind given
// to a stream command (a ROM, an NPC container, an iNES image, text), a
// container to pack, a file that is no ROM to scan, insert's operands
// swapped or its stream too long, a format word that is none, an option's
// value after a space, -h and -V, --quiet, and standard input left on a
// terminal. The files are hand-built in a scratch directory.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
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

const char TYPE_BYTES[] = "0x10, 0x24, 0x28, 0x30, 0x81, 0x82";
const char FORMAT_WORDS[] = "lz77, huff4, huff8, rle, diff8, diff16";

// A 1 KiB GBA ROM: a cartridge header with empty titles (the entry
// branch's top byte 0xEA, the fixed value 0x96 at 0xB2), one LZ77 stream
// at 0x200 ("abcdefgh" as eight literals, 13 bytes, then zeros to 0x210)
// and the game's bytes (0x5A) from 0x210 on, so the stream's slot is 16
// bytes; 0x300..0x3FF is free (0xFF).
std::vector<uint8_t> small_rom() {
  std::vector<uint8_t> rom(0x400, 0);
  rom[3] = 0xEA;
  rom[0xB2] = 0x96;
  const uint8_t stream[] = {
      0x10, 0x08, 0x00, 0x00,  // type 0x10, decoded size 8
      0x00,                    // flag byte: eight literals
      'a',  'b',  'c',  'd', 'e', 'f', 'g', 'h',
  };
  for (size_t k = 0; k < sizeof stream; ++k) rom[0x200 + k] = stream[k];
  for (size_t k = 0x210; k < 0x300; ++k) rom[k] = 0x5A;
  for (size_t k = 0x300; k < 0x400; ++k) rom[k] = 0xFF;
  return rom;
}

// An iNES image: the header ("NES" 1A, one 16 KiB PRG-ROM unit, one 8 KiB
// CHR-ROM unit, mapper 0), then the units' bytes.
std::vector<uint8_t> nes_image() {
  std::vector<uint8_t> image = {'N', 'E', 'S', 0x1A, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (size_t k = 0; k < 16384 + 8192; ++k) image.push_back(static_cast<uint8_t>(k * 7 / 5));
  return image;
}

// The files of the table: game.gba, game.nes, game.npc (packed by dulse
// from game.nes), notes.txt, zero.bin (type byte 0x00), short.bin (2
// bytes), tiles.bin (64 bytes that LZ77 cannot shorten), five.bin and
// six.bin.
void write_fixture(const temp_dir& dir) {
  write_file(dir / "game.gba", small_rom());
  write_file(dir / "game.nes", nes_image());
  const run_result packed = dulse(dir, {"pack", "game.nes", "game.npc"});
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  write_file(dir / "notes.txt", test_support::to_bytes("remember the milk\n"));
  write_file(dir / "zero.bin", {0x00, 0x01, 0x02, 0x03, 0x04});
  write_file(dir / "short.bin", {0x10, 0x00});
  std::vector<uint8_t> tiles;
  for (int k = 0; k < 64; ++k) tiles.push_back(static_cast<uint8_t>(k));
  write_file(dir / "tiles.bin", tiles);
  write_file(dir / "five.bin", {'a', 'a', 'a', 'a', 'a'});
  write_file(dir / "six.bin", {'a', 'b', 'c', 'd', 'e', 'f'});
}

struct mistake {
  std::vector<std::string> args;
  int exit_code;
  std::string out;
  std::string err;
};

// Each mistake, what dulse says and its exit code; the ROM is never changed.
TEST(DulseNewcomer, EachMistakeHasItsWordsAndExitCode) {
  temp_dir dir("dulse-newcomer");
  write_fixture(dir);
  const std::string types = TYPE_BYTES;
  const std::string words = FORMAT_WORDS;
  const std::string no_header =
      "not a GBA ROM: no cartridge header (an ARM branch at 0, then text for the title, game code and maker code)";
  const mistake cases[] = {
      // A file that is not a stream, to a stream command.
      {{"decompress", "zero.bin", "out"}, 1, "",
       "dulse: zero.bin: not a stream: type byte 0x00 is none of " + types + "\n"},
      {{"check", "zero.bin"}, 1, "zero.bin: not a stream: type byte 0x00 is none of " + types + "\n", ""},
      {{"decompress", "short.bin", "out"}, 1, "",
       "dulse: short.bin: not a stream: 2 bytes, shorter than the 4-byte header\n"},
      {{"info", "notes.txt"}, 1,
       "notes.txt: not a stream (type byte " + types + "), GBA ROM, NPC container or iNES image\n", ""},
      {{"decompress", "game.gba", "out"}, 1, "",
       "dulse: game.gba: a GBA ROM, not a stream (dulse scan lists its streams, dulse extract decodes one)\n"},
      {{"check", "game.gba"}, 1,
       "game.gba: a GBA ROM, not a stream (dulse scan lists its streams, dulse extract decodes one)\n", ""},
      {{"decompress", "game.npc", "out"}, 1, "",
       "dulse: game.npc: an NPC container, not a stream (sorrel unpacks it, dulse info describes it)\n"},
      {{"check", "game.npc"}, 1,
       "game.npc: an NPC container, not a stream (sorrel unpacks it, dulse info describes it)\n", ""},
      {{"decompress", "game.nes", "out"}, 1, "",
       "dulse: game.nes: an iNES image, not a stream (dulse pack makes an NPC container of it)\n"},
      // A container to pack.
      {{"pack", "game.npc", "out"}, 1, "", "dulse: game.npc: already an NPC container (sorrel unpacks it)\n"},
      // A file that is no GBA ROM, to scan.
      {{"scan", "notes.txt"}, 1, "", "dulse: notes.txt: " + no_header + "\n"},
      {{"scan", "game.nes"}, 1, "", "dulse: game.nes: an iNES image, not a GBA ROM (dulse info describes it)\n"},
      {{"scan", "game.npc"}, 1, "",
       "dulse: game.npc: an NPC container, not a GBA ROM (sorrel unpacks it, dulse info describes it)\n"},
      {{"fix", "game.nes"}, 1, "", "dulse: game.nes: an iNES image, not a GBA ROM (dulse info describes it)\n"},
      // insert: the operands swapped, a stream too long, --to misaligned.
      {{"insert", "game.gba", "tiles.bin", "0x123400"}, 2, "", "dulse: insert: invalid offset 'tiles.bin'\n"},
      {{"insert", "game.gba", "font.bin", "0x123400"}, 2, "", "dulse: insert: invalid offset 'font.bin'\n"},
      {{"insert", "game.gba", "0x200", "tiles.bin"}, 1, "",
       "dulse: game.gba: needs 76 bytes, the old stream has 16 (written VRAM-safe, as the old stream is; --no-vram "
       "to drop that): --best may make it fit, --to=free moves it\n"},
      {{"insert", "--best", "--no-vram", "game.gba", "0x200", "tiles.bin"}, 1, "",
       "dulse: game.gba: needs 76 bytes, the old stream has 16: --to=free moves it\n"},
      {{"insert", "--format=diff8", "game.gba", "0x200", "tiles.bin"}, 1, "",
       "dulse: game.gba: needs 68 bytes, the old stream has 16: --to=free moves it\n"},
      {{"insert", "--to=0x301", "game.gba", "0x200", "tiles.bin"}, 1, "",
       "dulse: game.gba: --to=0x301 is not 4-byte aligned\n"},
      {{"insert", "--to", "0x80", "game.gba", "0x200", "tiles.bin"}, 1, "",
       "dulse: game.gba: --to=0x80 is inside the cartridge header (the first 0xC0 bytes)\n"},
      // A format word that is none: the words are listed.
      {{"compress", "--format=huff9", "tiles.bin", "out"}, 2, "",
       "dulse: compress: unknown format 'huff9': one of " + words + ", auto\n"},
      {{"compress", "--format", "LZ77", "tiles.bin", "out"}, 2, "",
       "dulse: compress: unknown format 'LZ77': one of " + words + ", auto\n"},
      {{"scan", "--format", "zip", "game.gba"}, 2, "", "dulse: scan: unknown format 'zip': one of " + words + "\n"},
      {{"insert", "--format=auto", "game.gba", "0x200", "tiles.bin"}, 2, "",
       "dulse: insert: unknown format 'auto': one of " + words + "\n"},
      // An option's value after a space, and missing.
      {{"compress", "tiles.bin", "out", "--format"}, 2, "",
       "dulse: compress: --format needs a value (see dulse compress --help)\n"},
      {{"scan", "--min-size", "x", "game.gba"}, 2, "",
       "dulse: scan: invalid size 'x': a number from 0 to 16777215\n"},
      {{"scan", "--min-size", "9", "--format", "lz77", "game.gba"}, 0,
       "offset    format  stream  decoded  pointers\n", ""},
      {{"scan", "--min-size", "8", "--format", "lz77", "game.gba"}, 0,
       "offset    format  stream  decoded  pointers\n0x000200  lz77        13        8         0\n", ""},
      // --quiet keeps the warnings and the status lines back, not the errors.
      {{"compress", "--format=rle", "five.bin", "out"}, 0, "",
       "dulse: five.bin: warning: size not a multiple of 4 (5 bytes): RLUnCompWram stores 3 zero bytes past the "
       "decoded size\n"},
      {{"compress", "-q", "--format=rle", "five.bin", "out"}, 0, "", ""},
      {{"compress", "--format=auto", "--quiet", "five.bin", "out"}, 0, "", ""},
      {{"compress", "--quiet", "missing.bin", "out"}, 3, "", "dulse: missing.bin: No such file or directory\n"},
      {{"check", "-q", "zero.bin"}, 1, "zero.bin: not a stream: type byte 0x00 is none of " + types + "\n", ""},
      {{"pad", "--size=0x400", "game.gba"}, 0, "game.gba: already 1024 bytes, nothing to change\n", ""},
      {{"pad", "-q", "--size=0x400", "game.gba"}, 0, "", ""},
      // A refusal worded as a warning is an error: --quiet keeps it.
      {{"insert", "-q", "--to=0x300", "game.gba", "0x200", "six.bin"}, 1, "",
       "dulse: game.gba: warning: no pointer to 0x000200 to rewrite: the game would not find the stream at 0x000300 "
       "(--force to move it anyway)\n"},
      // A dry run's lines are what it is run for: --quiet keeps them.
      {{"insert", "-q", "--dry-run", "--to=0x300", "--force", "game.gba", "0x200", "six.bin"}, 0,
       "dry run, nothing written: game.gba: lz77 stream of 11 bytes at 0x000300, moved from 0x000200; 0 pointers "
       "rewritten\n",
       ""},
  };
  for (const mistake& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const run_result r = dulse(dir, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(dir / "game.gba"), small_rom());
    if (c.exit_code != 0) {
      EXPECT_FALSE(test_support::exists(dir / "out"));
    }
    std::remove((dir / "out").c_str());
  }
}

// Every option that takes a value takes it after '=' and as the next
// argument, in every command: both spellings give the same run. With no
// operands the value is read and checked, then the operands are missing;
// had the value been taken for an operand, the run would differ.
TEST(DulseNewcomer, EveryValueTakesBothSpellings) {
  temp_dir dir("dulse-newcomer");
  struct value_option {
    std::vector<std::string> command;  // with a sub-command
    std::string option;
    std::string value;
    std::string needs;  // the operands, as the usage error names them
  };
  const value_option options[] = {
      {{"compress"}, "--format", "rle", "IN and OUT"},
      {{"embed"}, "--name", "tiles", "IN, OUT and optionally HEADER"},
      {{"embed"}, "--section", ".ewram", "IN, OUT and optionally HEADER"},
      {{"scan"}, "--format", "lz77", "ROM"},
      {{"scan"}, "--min-size", "16", "ROM"},
      {{"scan"}, "--max-size", "0x100", "ROM"},
      {{"scan"}, "--gallery", "pictures", "ROM"},
      {{"scan"}, "--palette", "game.pal", "ROM"},
      {{"insert"}, "--format", "huff8", "ROM, OFFSET and IN"},
      {{"insert"}, "--to", "0x300", "ROM, OFFSET and IN"},
      {{"insert"}, "--fill", "0xFF", "ROM, OFFSET and IN"},
      {{"insert"}, "--pointer", "0x304", "ROM, OFFSET and IN"},
      {{"insert"}, "--patch", "game.bps", "ROM, OFFSET and IN"},
      {{"free"}, "--min", "64", "ROM"},
      {{"free"}, "--fill", "0", "ROM"},
      {{"pad"}, "--size", "0x400000", "ROM"},
      {{"pad"}, "--fill", "0", "ROM"},
      {{"gfx"}, "--tiles", "t.bin", "IMAGE.png"},
      {{"gfx"}, "--palette", "p.bin", "IMAGE.png"},
      {{"gfx"}, "--map", "m.bin", "IMAGE.png"},
      {{"gfx"}, "--bpp", "8", "IMAGE.png"},
      {{"gfx"}, "--transparent", "00FF00", "IMAGE.png"},
      {{"gfx"}, "--banks", "2", "IMAGE.png"},
      {{"gfx"}, "--tile-base", "1", "IMAGE.png"},
      {{"gfx"}, "--sprite", "16x16", "IMAGE.png"},
      {{"png"}, "--tiles", "t.bin", "OUT.png"},
      {{"png"}, "--palette", "p.bin", "OUT.png"},
      {{"png"}, "--map", "m.bin", "OUT.png"},
      {{"png"}, "--map-width", "32", "OUT.png"},
      {{"png"}, "--width", "4", "OUT.png"},
      {{"png"}, "--bpp", "4", "OUT.png"},
      {{"png"}, "--tile-base", "2", "OUT.png"},
      {{"png"}, "--sprite", "8x8", "OUT.png"},
      {{"png"}, "--bitmap", "240x160", "OUT.png"},
      {{"patch", "create"}, "--format", "ips", "ORIGINAL, MODIFIED and PATCH"},
  };
  for (const value_option& o : options) {
    const std::string name = joined(o.command);
    std::vector<std::string> joined_form = o.command;
    joined_form.push_back(o.option + "=" + o.value);
    std::vector<std::string> spaced_form = o.command;
    spaced_form.insert(spaced_form.end(), {o.option, o.value});
    const std::string needs = "dulse: " + name + ": needs " + o.needs + " (see dulse " + name + " --help)\n";
    for (const auto& args : {joined_form, spaced_form}) {
      SCOPED_TRACE(joined(args));
      const run_result r = dulse(dir, args);
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, needs);
    }
  }
  // And with the operands, one run each way that does the work.
  write_file(dir / "tiles.bin", {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4});
  ASSERT_EQ(dulse(dir, {"compress", "--format", "huff8", "tiles.bin", "a"}).exit_code, 0);
  ASSERT_EQ(dulse(dir, {"compress", "--format=huff8", "tiles.bin", "b"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "a")[0], 0x28);
  EXPECT_EQ(read_file(dir / "a"), read_file(dir / "b"));
  ASSERT_EQ(dulse(dir, {"embed", "--section", ".iwram", "--name", "art", "tiles.bin", "art.s"}).exit_code, 0);
  ASSERT_EQ(dulse(dir, {"embed", "--section=.iwram", "--name=art", "tiles.bin", "art2.s"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "art.s"), read_file(dir / "art2.s"));
}

// -h is --help and -V is --version, for dulse and for each command.
TEST(DulseNewcomer, ShortHelpAndVersion) {
  temp_dir dir("dulse-newcomer");
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> pairs = {
      {{"-h"}, {"--help"}},
      {{"-V"}, {"--version"}},
      {{"compress", "-h"}, {"compress", "--help"}},
      {{"insert", "-h", "rom"}, {"insert", "--help", "rom"}},
      {{"scan", "-h"}, {"scan", "--help"}},
      {{"patch", "-h"}, {"patch", "--help"}},
      {{"patch", "apply", "-h"}, {"patch", "apply", "--help"}},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(joined(p.first));
    const run_result short_form = dulse(dir, p.first);
    const run_result long_form = dulse(dir, p.second);
    EXPECT_EQ(long_form.exit_code, 0);
    EXPECT_GT(long_form.out.size(), 20u);
    EXPECT_EQ(short_form.exit_code, 0);
    EXPECT_EQ(short_form.out, long_form.out);
    EXPECT_EQ(short_form.err, "");
  }
  EXPECT_EQ(dulse(dir, {"-V"}).out, std::string("dulse (romtools) ") + ROMTOOLS_VERSION + "\n");
  EXPECT_EQ(dulse(dir, {"-v"}).err, "dulse: -v: unknown option (see dulse --help)\n");
}

// Standard input on a terminal: dulse refuses it at once rather than wait
// for bytes that nobody types. The terminal is a pseudo-terminal of the
// test's own; a run that still waits after 20 seconds is killed and fails.
TEST(DulseNewcomer, StandardInputOnATerminalIsRefused) {
  temp_dir dir("dulse-newcomer");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"decompress", "-", "out"}, {"check", "-"}, {"compress", "-", "out"}}) {
    SCOPED_TRACE(joined(args));
    const std::string program = test_support::shell_program(DULSE_PATH);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> c_argv;
    for (std::string& a : argv) c_argv.push_back(&a[0]);
    c_argv.push_back(nullptr);
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      execv(program.c_str(), c_argv.data());
      _exit(127);
    }
    std::string text;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buffer[256];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) text.append(buffer, static_cast<size_t>(n));
      }
    }
    if (done == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "still waiting for standard input after 20 seconds";
    }
    // What is left in the terminal once the child is gone.
    for (pollfd p = {master, POLLIN, 0}; poll(&p, 1, 0) > 0;) {
      char buffer[256];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(text, "dulse: -: standard input is a terminal\r\n");  // the terminal ends a line with CR LF
    EXPECT_FALSE(test_support::exists(dir / "out"));
  }
}

}  // namespace
