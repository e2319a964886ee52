// SPDX-License-Identifier: MIT
// dulse_output_test.cpp - what dulse does with the file it writes: insert's
// ROM and status line when the ROM comes from standard input and goes to
// standard output, a ROM that is no regular file, a read-only ROM, and a
// file that cannot be replaced by a rename (rewritten in place at its own
// size, as insert and fix do, refused at another, as pad is).
//
// The rows that need a user who cannot write a directory run the built
// dulse as nobody when the suite runs as root (root writes every
// directory), from a copy in a scratch directory under /tmp that nobody may
// reach, on files nobody owns; otherwise as the user, in directories of
// mode 0555.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "rom_fixture.h"
#include "run_program.h"
#include "test_files.h"

using namespace romtools;
using namespace test_support;

namespace {

constexpr uid_t NOBODY = 65534;

std::string hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "0x%06X", v);
  return text;
}

std::string sh_quoted(const std::string& s) { return "'" + s + "'"; }

run_result shell(const std::string& command) { return run_program("/bin/sh", {"sh", "-c", command}); }

// A ROM with an LZ77 stream, the 64 bytes to insert there, and what the ROM
// must hold afterwards (the stream encoded by the fixture, the fill 0x00).
struct insert_fixture {
  temp_dir dir{"dulse-output", "/tmp"};
  rom_fixture::generated_rom rom = rom_fixture::make_rom(11);
  std::string rom_path = dir / "game.gba";
  std::string small_path = dir / "small";
  uint32_t offset = 0;
  std::vector<uint8_t> expected;
  size_t slot = 0;
  size_t stream_size = 0;
  size_t fill = 0;

  insert_fixture() {
    chmod(dir.path().c_str(), 0755);
    const auto& target = rom.streams[0];
    offset = target.offset;
    // A game byte right after the old stream, so that its slot is the
    // stream alone: what insert may overwrite does not depend on filler.
    const size_t end = offset + target.stream_size;
    for (size_t k = end; k < (end + 4) / 4 * 4 && k < rom.bytes.size(); ++k) rom.bytes[k] = 0x5A;
    write_file(rom_path, rom.bytes);
    const std::vector<uint8_t> small(target.data.begin(), target.data.begin() + 64);
    write_file(small_path, small);
    const std::vector<uint8_t> stream = rom_fixture::encode(target.format, small);
    expected = rom.bytes;
    std::copy(stream.begin(), stream.end(), expected.begin() + offset);
    std::fill(expected.begin() + offset + static_cast<long>(stream.size()), expected.begin() + static_cast<long>(end),
              0x00);
    slot = target.stream_size;
    stream_size = stream.size();
    fill = slot - stream.size();
  }
  std::string status_line(const std::string& name) const {
    return name + ": lz77 stream of " + std::to_string(stream_size) + " bytes at " + hex(offset) +
           ", in place in its slot of " + std::to_string(slot) + (slot == 1 ? " byte" : " bytes") + " (" +
           std::to_string(fill) + (fill == 1 ? " byte" : " bytes") + " of fill)\n";
  }
};

// `dulse insert - OFFSET IN < rom > out`: standard output carries the ROM
// alone; the status line goes to standard error.
TEST(dulse_output, InsertThroughStandardStreamsKeepsTheStatusLineOutOfTheRom) {
  insert_fixture f;
  const std::string out = f.dir / "out.gba";
  const run_result r = shell(sh_quoted(shell_program(DULSE_PATH)) + " insert - " + hex(f.offset) + " " +
                             sh_quoted(f.small_path) + " < " + sh_quoted(f.rom_path) + " > " + sh_quoted(out));
  ASSERT_TRUE(r.started) << r.start_error;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, f.status_line("-"));
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(read_file(out) == f.expected) << "out.gba holds " << read_file(out).size() << " other bytes";
  EXPECT_TRUE(read_file(f.rom_path) == f.rom.bytes) << "the ROM read from standard input was changed";

  // A ROM named on the command line still reports on standard output.
  const run_result named = run_program(DULSE_PATH, {"dulse", "insert", f.rom_path, hex(f.offset), f.small_path});
  EXPECT_EQ(named.exit_code, 0) << named.err;
  EXPECT_EQ(named.out, f.status_line(f.rom_path));
  EXPECT_EQ(named.err, "");
  EXPECT_TRUE(read_file(f.rom_path) == f.expected);
}

// What insert refuses before it reads anything; the ROM is left as it was.
TEST(dulse_output, InsertRefusesWhatItCouldNotRewrite) {
  insert_fixture f;
  const std::string fifo = f.dir / "fifo.gba";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
  const std::string dev_null = "/dev/null";
  struct refusal {
    const char* label;
    std::vector<std::string> args;
    std::string err;
    int exit_code;
  };
  const refusal rows[] = {
      // A FIFO would wait for a writer forever and could not take the ROM back.
      {"fifo", {"insert", fifo, hex(f.offset), f.small_path},
       "dulse: " + fifo + ": not a regular file (insert rewrites the ROM)\n", 3},
      {"device", {"insert", dev_null, hex(f.offset), f.small_path},
       "dulse: /dev/null: not a regular file (insert rewrites the ROM)\n", 3},
      {"both_standard_input", {"insert", "-", hex(f.offset), "-"},
       "dulse: insert: ROM and IN cannot both be standard input\n", 2},
      {"fix_fifo", {"fix", fifo}, "dulse: " + fifo + ": not a regular file (fix rewrites the ROM)\n", 3},
      {"pad_fifo", {"pad", "--size=0x100000", fifo}, "dulse: " + fifo + ": not a regular file (pad rewrites the ROM)\n",
       3},
      {"manifest_fifo", {"insert", "--manifest=" + f.small_path, fifo},
       "dulse: " + fifo + ": not a regular file (insert rewrites the ROM)\n", 3},
  };
  for (const refusal& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<std::string> argv = {"dulse"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const run_result r = run_program(DULSE_PATH, argv);
    EXPECT_EQ(r.exit_code, row.exit_code) << r.err;
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(r.out, "");
  }
  struct stat st {};
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is still one";
}

// The user's own ROM of mode 0444 (nobody's, run as nobody, when root):
// refused as a plain write would refuse it; the ROM and its mode stay.
// insert into a ROM whose directory the user may not write: written in
// place, the same inode; compress into such a file of another size:
// refused, the file as it was.
struct as_user_fixture {
  insert_fixture f;
  temp_dir bin{"dulse-output-bin", "/tmp"};
  std::string dulse = DULSE_PATH;
  run_options options;
  std::string problem;

  as_user_fixture() {
    if (geteuid() != 0) return;
    options.as_nobody = true;
    chmod(bin.path().c_str(), 0755);
    dulse = bin / "dulse";
    std::error_code error;
    std::filesystem::copy_file(DULSE_PATH, dulse, error);
    if (error || chmod(dulse.c_str(), 0755) != 0) problem = "no copy of dulse for nobody: " + error.message();
  }
  // Makes `path` nobody's when root.
  bool give(const std::string& path) const { return geteuid() != 0 || chown(path.c_str(), NOBODY, NOBODY) == 0; }
  run_result run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"dulse"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(dulse, argv, options);
  }
};

TEST(dulse_output, ReadOnlyRomIsRefused) {
  as_user_fixture u;
  ASSERT_EQ(u.problem, "");
  ASSERT_TRUE(u.give(u.f.dir.path()) && u.give(u.f.rom_path)) << std::strerror(errno);
  ASSERT_EQ(chmod(u.f.rom_path.c_str(), 0444), 0);
  struct stat before {};
  ASSERT_EQ(stat(u.f.rom_path.c_str(), &before), 0);
  const run_result r = u.run({"insert", u.f.rom_path, hex(u.f.offset), u.f.small_path});
  ASSERT_TRUE(r.started) << r.start_error;
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "dulse: " + u.f.rom_path + ": " + std::strerror(EACCES) + "\n");
  EXPECT_EQ(r.out, "");
  struct stat after {};
  ASSERT_EQ(stat(u.f.rom_path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_TRUE(read_file(u.f.rom_path) == u.f.rom.bytes) << "the read-only ROM was changed";
}

TEST(dulse_output, UnreplaceableFileIsRewrittenOnlyAtItsOwnSize) {
  as_user_fixture u;
  ASSERT_EQ(u.problem, "");
  const std::string locked = u.f.dir / "locked";
  const std::string rom = locked + "/game.gba";
  const std::string other = locked + "/other.bin";
  const std::vector<uint8_t> other_bytes(5000, 0x33);
  // A header checksum one off, for fix.
  const std::string broken = locked + "/broken.gba";
  std::vector<uint8_t> broken_bytes = u.f.rom.bytes;
  broken_bytes[0xBD] = static_cast<uint8_t>(broken_bytes[0xBD] + 1);
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  write_file(rom, u.f.rom.bytes);
  write_file(other, other_bytes);
  write_file(broken, broken_bytes);
  ASSERT_TRUE(u.give(locked) && u.give(rom) && u.give(other) && u.give(broken)) << std::strerror(errno);
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  if (geteuid() != 0 && access(locked.c_str(), W_OK) == 0) {
    chmod(locked.c_str(), 0755);
    GTEST_SKIP() << "this user writes a directory of mode 0555 and, not being root, cannot become nobody";
  }
  struct stat before {};
  ASSERT_EQ(stat(rom.c_str(), &before), 0);

  const run_result r = u.run({"insert", rom, hex(u.f.offset), u.f.small_path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, u.f.status_line(rom));
  struct stat after {};
  ASSERT_EQ(stat(rom.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the ROM was replaced";
  EXPECT_TRUE(read_file(rom) == u.f.expected);

  const run_result c = u.run({"compress", u.f.small_path, other});
  EXPECT_EQ(c.exit_code, 3);
  EXPECT_EQ(c.err, "dulse: " + other + ": cannot be replaced, and writing it in place would change its size\n");
  EXPECT_TRUE(read_file(other) == other_bytes) << "the file was changed";

  // fix keeps the size: written in place. pad and --grow do not: refused.
  struct stat broken_before {};
  ASSERT_EQ(stat(broken.c_str(), &broken_before), 0);
  const run_result fixed = u.run({"fix", broken});
  EXPECT_EQ(fixed.exit_code, 0) << fixed.err;
  struct stat broken_after {};
  ASSERT_EQ(stat(broken.c_str(), &broken_after), 0);
  EXPECT_EQ(broken_after.st_ino, broken_before.st_ino) << "the ROM was replaced";
  EXPECT_TRUE(read_file(broken) == u.f.rom.bytes) << "the checksum is not the right one";
  const std::vector<uint8_t> before_pad = read_file(rom);
  const run_result padded = u.run({"pad", "--size=0x200000", rom});
  EXPECT_EQ(padded.exit_code, 3);
  EXPECT_EQ(padded.err, "dulse: " + rom + ": cannot be replaced, and writing it in place would change its size\n");
  EXPECT_TRUE(read_file(rom) == before_pad) << "the ROM was changed";
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(locked)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"broken.gba", "game.gba", "other.bin"})) << "a file was left beside them";
  chmod(locked.c_str(), 0755);
}

}  // namespace
