// SPDX-License-Identifier: MIT
// dulse_romfix_test.cpp - dulse free, fix, pad, insert --to=free, --grow and
// --manifest: the built binary on a small hand-built ROM, exact messages
// and exit codes, the ROM's bytes after every run (untouched after every
// refusal), free --json parsed.
//
// The ROM is 0x800 bytes: a cartridge header, 0x5A filler (no type byte,
// not a fill byte), a 64-byte difference-filter stream at 0x200 that a
// word at 0x180 points at, 64 zeros at 0x300, 256 bytes of 0xFF at 0x400,
// and at 0x700 a stream of 128 zeros (a diff8 stream whose data is all
// zeros: data the game decodes, not free space). The streams written are
// read back with the oracles' decoder (tests/oracles).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gba_formats_decode.h"
#include "patch_oracle.h"
#include "run_program.h"
#include "test_files.h"

using namespace test_support;

namespace {

// DULSE_PATH names the built program, so each call is a real process: the tests see its exit code,
// its two output streams and the files it leaves, nothing inside it.
run_result dulse(const std::vector<std::string>& args) { return run_tool(DULSE_PATH, "dulse", args); }

constexpr uint32_t ROM_BASE = 0x08000000;
constexpr size_t ROM_SIZE = 0x800;

// Overwrites in place and never lengthens the ROM: at + bytes.size() must not pass rom->size().
// Tests that expect a grown ROM therefore resize their expected bytes before they call this.
void put(std::vector<uint8_t>* rom, size_t at, const std::vector<uint8_t>& bytes) {
  std::copy(bytes.begin(), bytes.end(), rom->begin() + static_cast<long>(at));
}

// Low byte first, as the GBA reads words: 0x04000010 lands as 10 00 00 04. All four bytes must lie
// inside the ROM.
void put_word(std::vector<uint8_t>* rom, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) (*rom)[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// The inverse of put_word: it starts at the highest byte and shifts, so 00 02 00 08 gives
// 0x08000200.
uint32_t word_at(const std::vector<uint8_t>& rom, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | rom[at + k];
  return v;
}

// Neighbouring bytes always differ by 7 modulo 256 (3, 10, 17, 24...), so the difference stream of
// this data is 03 07 07 07... and holds no run of 0x00 or 0xFF that could pass for free space.
std::vector<uint8_t> data_of(size_t n) {
  std::vector<uint8_t> d(n);
  for (size_t k = 0; k < n; ++k) d[k] = static_cast<uint8_t>(k * 7 + 3);
  return d;
}

// The 8-bit difference stream of data, built by hand.
std::vector<uint8_t> diff8(const std::vector<uint8_t>& data) {
  // The length goes into three bytes, so it must stay below 1 << 24. The result is n + 4 bytes
  // with no padding: 3, 10, 17 becomes 81 03 00 00 03 07 07. The inputs whose streams the tests
  // place have lengths divisible by 4, which keeps stream ends on word boundaries.
  const size_t n = data.size();
  std::vector<uint8_t> s = {0x81, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16)};
  // The first byte is stored as its difference from 0, that is, as itself. The cast wraps negative
  // differences modulo 256, and a decoder's 8-bit addition undoes that.
  for (size_t k = 0; k < n; ++k) s.push_back(static_cast<uint8_t>(data[k] - (k == 0 ? 0 : data[k - 1])));
  return s;
}

// The BIOS's condition on the header: 0xA0..0xBD and 0x19 sum to 0.
bool checksum_right(const std::vector<uint8_t>& rom) {
  // For test_rom's header 0x19 and the bytes 0xA0..0xBC add up to 0x549, so the byte at 0xBD must
  // be 0xB7 to bring the sum to 0x600.
  unsigned sum = 0x19;
  for (size_t i = 0xA0; i <= 0xBD; ++i) sum += rom[i];
  return sum % 256 == 0;
}

std::vector<uint8_t> test_rom() {
  std::vector<uint8_t> rom(ROM_SIZE, 0x5A);
  std::fill(rom.begin(), rom.begin() + 0xC0, 0x00);
  // An ARM branch counts words from 8 bytes past itself: 8 + 0x2E * 4 = 0xC0, the first byte after
  // the header. Its top byte 0xEA, at offset 3, is what FixRefusesAFileWithoutAHeader clears.
  put_word(&rom, 0, 0xEA00002E);
  put(&rom, 0xA0, to_bytes("ROMFIXTEST"));
  put(&rom, 0xAC, to_bytes("AFXE01"));
  rom[0xB2] = 0x96;
  // This must come after the title, the codes and 0xB2, since the sum covers them all. Exactly one
  // value of the last byte makes the sum right, so the loop always ends with a right checksum.
  for (int c = 0; c < 256 && !checksum_right(rom); ++c) rom[0xBD] = static_cast<uint8_t>(c);
  // 4 + 60 bytes, so the stream fills 0x200..0x23F and its slot is 64 bytes; the 84-byte streams
  // used later cannot stay there.
  put(&rom, 0x200, diff8(data_of(60)));
  // The one word that points at the stream. Moving the stream must rewrite it, which is the "1
  // pointer rewritten" in the expected messages.
  put_word(&rom, 0x180, ROM_BASE + 0x200);
  std::fill(rom.begin() + 0x300, rom.begin() + 0x340, 0x00);
  std::fill(rom.begin() + 0x400, rom.begin() + 0x500, 0xFF);
  // 4 + 128 bytes end at 0x784, and 124 bytes of filler follow. As the ROM does not end in 0x00 or
  // 0xFF, space added by growing starts exactly at 0x800.
  put(&rom, 0x700, diff8(std::vector<uint8_t>(128, 0x00)));
  return rom;
}

// The range must lie inside the ROM: the iterators are not checked against its end.
std::vector<uint8_t> slice(const std::vector<uint8_t>& rom, size_t at, size_t n) {
  return std::vector<uint8_t>(rom.begin() + static_cast<long>(at), rom.begin() + static_cast<long>(at + n));
}

// What the oracle decodes from the diff8 stream of n data bytes at `at`
// (the oracle takes the stream's bytes alone).
std::vector<uint8_t> decoded_at(const std::vector<uint8_t>& rom, size_t at, size_t n) {
  // n must be the decoded length, because a diff8 stream holds one byte for each decoded byte
  // after its 4-byte header.
  const formats_reference::decoded d = formats_reference::decode_filter(slice(rom, at, 4 + n));
  // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, so they do not compile in
  // a function that returns one.
  EXPECT_EQ(d.status, formats_reference::verdict::ok);
  return std::vector<uint8_t>(d.output.begin(), d.output.begin() + d.size);
}

// Tells a file left alone from one replaced by a rename, which equal contents cannot show.
ino_t inode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_ino;
}

// dir is declared first because the paths are built from it as the members are initialized. rom is
// the test's own copy of what the file should hold: a test that changes rom must write it to
// rom_path again before it runs the program.
struct romfix_case : ::testing::Test {
  temp_dir dir{"dulse-romfix"};
  std::string rom_path = dir / "game.gba";
  std::string in_path = dir / "in.bin";
  std::vector<uint8_t> rom = test_rom();
  void SetUp() override { write_file(rom_path, rom); }
};

// --- free ---

TEST_F(romfix_case, FreeListsTheRunsOutsideTheHeaderAndTheStreams) {
  const std::string header = "offset    end           size  byte\n";
  struct row {
    const char* label;
    std::vector<std::string> options;
    std::string out;
  };
  // The end column is exclusive: 0x340 - 0x300 = 64. The limits sit next to the run lengths, so an
  // off-by-one shows: 65 just drops the 64 zeros, 257 just drops the 256 bytes of 0xFF, and 124
  // just keeps the two shortest filler runs. The 0x5A rows also show the pointer at 0x180
  // splitting the filler.
  const row rows[] = {
      {"default", {}, header + "0x000300  0x000340         64  0x00\n0x000400  0x000500        256  0xFF\n"},
      {"--min above the zeros", {"--min=65"}, header + "0x000400  0x000500        256  0xFF\n"},
      {"--fill=0", {"--fill=0"}, header + "0x000300  0x000340         64  0x00\n"},
      // After the stream at 0x200, from its end; none inside the stream of zeros.
      {"--fill=0x5A", {"--fill=0x5A", "--min=124"},
       header + "0x0000C0  0x000180        192  0x5A\n0x000184  0x000200        124  0x5A\n"
                "0x000240  0x000300        192  0x5A\n0x000340  0x000400        192  0x5A\n"
                "0x000500  0x000700        512  0x5A\n0x000784  0x000800        124  0x5A\n"},
      {"nothing that long", {"--min=257"}, header},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    std::vector<std::string> args = {"free"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    args.push_back(rom_path);
    const run_result got = dulse(args);
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.out, r.out);
  }
  // One check after the loop is enough: free has no reason to write, and a write by any of the
  // runs would still show here.
  EXPECT_EQ(read_file(rom_path), rom);
}

// 300 LZ77 candidates of 256 KiB each (10 00 00 04), zeros after them so
// that each decodes to its end: more than the scan's default work limit
// for 1 MiB (72 MiB). No run from the first candidate left undecoded on is
// listed, so not the 0xFF at 0x80000, and a warning says so; --no-limit
// lists it.
TEST(dulse_free, NothingPastTheScansWorkLimit) {
  temp_dir dir{"dulse-free"};
  const std::string rom_path = dir / "game.gba";
  std::vector<uint8_t> rom(0x100000, 0x5A);
  std::fill(rom.begin(), rom.begin() + 0xC0, 0x00);
  // This run lies before the first candidate, so it is listed whether or not the limit is reached.
  std::fill(rom.begin() + 0x1000, rom.begin() + 0x2000, 0xFF);
  // Each word is type 0x10 with a decoded size of 0x040000, or 262144 bytes. The limit of 75497472
  // holds 288 of those, so 300 candidates go past it.
  for (size_t k = 0; k < 300; ++k) put_word(&rom, 0x10000 + 4 * k, 0x04000010);
  // In zeros an LZ77 flag byte announces 8 literals, so 9 bytes give 8: 262144 decoded bytes take
  // 0x48000. From the end of the candidates at 0x104B0 that reaches 0x584B0, well before the zeros
  // end at 0x70000.
  std::fill(rom.begin() + 0x10000 + 4 * 300, rom.begin() + 0x70000, 0x00);
  std::fill(rom.begin() + 0x80000, rom.begin() + 0x90000, 0xFF);
  write_file(rom_path, rom);
  const std::string header = "offset    end           size  byte\n";
  const std::string first = "0x001000  0x002000       4096  0xFF\n";
  const std::string last = "0x080000  0x090000      65536  0xFF\n";
  const run_result limited = dulse({"free", rom_path});
  // The incomplete list is still printed, but the exit code is 1, so a script does not take it for
  // the whole answer.
  EXPECT_EQ(limited.exit_code, 1);
  EXPECT_EQ(limited.out, header + first);
  const std::string prefix = "dulse: " + rom_path + ": warning: nothing from offset 0x";
  const std::string suffix = " on is listed: the scan's work limit (75497472 decoded bytes) was reached there, so its "
                             "streams are not known; use --no-limit\n";
  // Longer than both parts together, so the substr calls below stay in range and there is
  // something between them to read as the offset.
  ASSERT_GT(limited.err.size(), prefix.size() + suffix.size()) << limited.err;
  EXPECT_EQ(limited.err.substr(0, prefix.size()), prefix);
  EXPECT_EQ(limited.err.substr(limited.err.size() - suffix.size()), suffix);
  // The prefix ends in 0x, so the six characters after it are the hexadecimal offset alone.
  const uint32_t stopped = static_cast<uint32_t>(std::stoul(limited.err.substr(prefix.size(), 6), nullptr, 16));
  // Only bounds are checked, not the exact offset: at least the first candidate was decoded, and
  // the scan stopped before the last word of the table was behind it.
  EXPECT_GT(stopped, 0x10000u);
  EXPECT_LT(stopped, 0x10000u + 4 * 300);

  const run_result all = dulse({"free", "--no-limit", rom_path});
  EXPECT_EQ(all.exit_code, 0) << all.err;
  EXPECT_EQ(all.err, "");
  // Strictly greater: besides guarding the substr calls, it demands more output between the first
  // row and the last. What those rows are is left open, as it depends on where the decoded streams
  // end in the zeros.
  ASSERT_GT(all.out.size(), header.size() + first.size() + last.size());
  EXPECT_EQ(all.out.substr(0, header.size() + first.size()), header + first);
  EXPECT_EQ(all.out.substr(all.out.size() - last.size()), last);
}

TEST_F(romfix_case, FreeJsonIsTheSameList) {
  const run_result got = dulse({"free", "--json", "--min=64", rom_path});
  ASSERT_EQ(got.exit_code, 0) << got.err;
  const nlohmann::json whole = nlohmann::json::parse(got.out);
  // The default 0 makes a missing schema fail this comparison. The exit code is checked before
  // parsing, since parse throws on text that is not JSON.
  ASSERT_EQ(whole.value("schema", 0), 1) << got.out;
  const nlohmann::json doc = whole.value("runs", nlohmann::json());
  ASSERT_TRUE(doc.is_array());
  ASSERT_EQ(doc.size(), 2u);
  const uint32_t expected[2][4] = {{0x300, 0x340, 64, 0x00}, {0x400, 0x500, 256, 0xFF}};
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(doc[k]["offset"], expected[k][0]);
    // The address is the offset as the game sees it: 0x300 becomes 0x08000300.
    EXPECT_EQ(doc[k]["address"], ROM_BASE + expected[k][0]);
    EXPECT_EQ(doc[k]["end"], expected[k][1]);
    EXPECT_EQ(doc[k]["size"], expected[k][2]);
    EXPECT_EQ(doc[k]["byte"], expected[k][3]);
  }
  // No run is 1000 bytes long. The list is then an empty array, not null or a missing key, so a
  // reader can loop over it without a special case.
  const run_result none = dulse({"free", "--json", "--min=1000", rom_path});
  EXPECT_EQ(nlohmann::json::parse(none.out), nlohmann::json({{"schema", 1}, {"runs", nlohmann::json::array()}}));
}

TEST_F(romfix_case, UsageErrors) {
  struct row {
    std::vector<std::string> args;
    std::string err;
  };
  // The sizes sit at the edges of the rule: 33554433 is one past the largest, 3000 is no power of
  // two, 0x4000000 is one but too large, and 0 is none. The messages repeat the number as it was
  // typed, hexadecimal included.
  const row rows[] = {
      {{"free", "--min=x", rom_path}, "dulse: free: invalid size 'x': a number from 0 to 33554432\n"},
      {{"free", "--min=33554433", rom_path}, "dulse: free: invalid size '33554433': a number from 0 to 33554432\n"},
      {{"free", "--fill=256", rom_path}, "dulse: free: invalid fill byte '256': a number from 0 to 255\n"},
      {{"pad", rom_path}, "dulse: pad: needs --size=N (see dulse pad --help)\n"},
      {{"pad", "--size=3000", rom_path}, "dulse: pad: invalid size '3000': a power of two up to 33554432 (32 MiB)\n"},
      {{"pad", "--size=0x4000000", rom_path},
       "dulse: pad: invalid size '0x4000000': a power of two up to 33554432 (32 MiB)\n"},
      {{"pad", "--size=0", rom_path}, "dulse: pad: invalid size '0': a power of two up to 33554432 (32 MiB)\n"},
      {{"fix", rom_path, rom_path}, "dulse: fix: needs ROM (see dulse fix --help)\n"},
      {{"insert", "--grow", rom_path, "0x200", in_path}, "dulse: insert: --grow is for --to (see dulse insert --help)\n"},
  };
  // The input exists, so the --grow row can fail only for its option and not for a file that
  // cannot be opened.
  write_file(in_path, data_of(10));
  for (const row& r : rows) {
    SCOPED_TRACE(r.err);
    const run_result got = dulse(r.args);
    // Exit code 2 marks a wrong command line; the refusals that depend on what the ROM holds give
    // 1 in the other tests.
    EXPECT_EQ(got.exit_code, 2);
    EXPECT_EQ(got.err, r.err);
    EXPECT_EQ(got.out, "");
  }
  EXPECT_EQ(read_file(rom_path), rom);
}

// --- fix ---

TEST_F(romfix_case, FixSetsTheChecksumAndTheFixedValue) {
  struct row {
    const char* label;
    uint8_t fixed;
    uint8_t checksum_delta;  // added to the right checksum
    std::string out;         // with the ROM's name before each line
  };
  std::vector<uint8_t> right = rom;
  const uint8_t good = right[0xBD];
  char line[96];
  // The cast wraps the sum to a byte, as the one that builds the broken header does. With the
  // checksum 0xB7 the line reads 0xC8 -> 0xB7.
  snprintf(line, sizeof line, ": header checksum 0x%02X -> 0x%02X\n", static_cast<uint8_t>(good + 0x11), good);
  const std::string checksum_line = line;
  // With 0xB2 wrong by one, the checksum right for it is one less than the
  // right one for 0x96... so setting 0xB2 back changes the checksum too.
  snprintf(line, sizeof line, ": header checksum 0x%02X -> 0x%02X\n", static_cast<uint8_t>(good + 1), good);
  const std::string fixed_checksum_line = line;
  // In the second row the header still sums to 0, as 0x95 is one too low and the checksum one too
  // high. The checksum becomes wrong only once 0xB2 is set to 0x96, so fix must set 0xB2 first and
  // then compute the checksum.
  const row rows[] = {
      {"checksum wrong", 0x96, 0x11, checksum_line},
      {"fixed value wrong", 0x95, 0x01, ": fixed value at 0xB2 0x95 -> 0x96\n" + fixed_checksum_line},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    std::vector<uint8_t> broken = right;
    broken[0xB2] = r.fixed;
    broken[0xBD] = static_cast<uint8_t>(good + r.checksum_delta);
    write_file(rom_path, broken);
    const run_result got = dulse({"fix", rom_path});
    ASSERT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.err, "");
    std::string expected;
    // Puts the ROM's name before each line of r.out. Every line there must end in a newline:
    // otherwise find gives npos, end wraps to 0 and the loop never finishes.
    for (size_t at = 0; at < r.out.size();) {
      const size_t end = r.out.find('\n', at) + 1;
      expected += rom_path + r.out.substr(at, end - at);
      at = end;
    }
    EXPECT_EQ(got.out, expected);
    const std::vector<uint8_t> after = read_file(rom_path);
    EXPECT_TRUE(checksum_right(after));
    // Comparing the whole file shows that fix changed no byte other than 0xB2 and 0xBD.
    EXPECT_EQ(after, right);
  }
  // Nothing to change: said, and the file is not rewritten (the same inode;
  // a replacement is a new file renamed over it).
  const ino_t before = inode_of(rom_path);
  const run_result again = dulse({"fix", rom_path});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  snprintf(line, sizeof line, ": header checksum 0x%02X is right, nothing to change\n", good);
  EXPECT_EQ(again.out, rom_path + line);
  EXPECT_EQ(inode_of(rom_path), before);
  EXPECT_EQ(read_file(rom_path), right);
}

TEST_F(romfix_case, FixRefusesAFileWithoutAHeader) {
  std::vector<uint8_t> not_rom = rom;
  // The word at 0 is stored low byte first, so byte 3 holds the 0xEA that makes it a branch. The
  // title and codes stay, so the branch alone decides the refusal.
  not_rom[3] = 0x00;  // no branch
  write_file(rom_path, not_rom);
  const run_result got = dulse({"fix", rom_path});
  EXPECT_EQ(got.exit_code, 1);
  EXPECT_EQ(got.err, "dulse: " + rom_path +
                         ": not a GBA ROM: no cartridge header (an ARM branch at 0, then text for the title, game "
                         "code and maker code)\n");
  EXPECT_EQ(read_file(rom_path), not_rom);
}

// --- pad ---

TEST_F(romfix_case, PadGrowsWithTheFillByteAndNeverCuts) {
  // A wrong checksum stays wrong: pad changes no byte of the ROM.
  rom[0xBD] = static_cast<uint8_t>(rom[0xBD] + 1);
  write_file(rom_path, rom);
  const run_result got = dulse({"pad", "--size=4096", rom_path});
  ASSERT_EQ(got.exit_code, 0) << got.err;
  EXPECT_EQ(got.out, rom_path + ": padded from 2048 to 4096 bytes with 0xFF\n");
  // expected is carried through the whole test, as each pad works on the file the one before it
  // left: 2048 bytes of ROM, 2048 of 0xFF, then 4096 of 0x00.
  std::vector<uint8_t> expected = rom;
  expected.resize(4096, 0xFF);
  EXPECT_EQ(read_file(rom_path), expected);

  const run_result zeros = dulse({"pad", "--size=0x2000", "--fill=0", rom_path});
  ASSERT_EQ(zeros.exit_code, 0) << zeros.err;
  EXPECT_EQ(zeros.out, rom_path + ": padded from 4096 to 8192 bytes with 0x00\n");
  // resize fills only the new bytes, so the 0xFF from the first pad must still be there: --fill
  // applies to what is added, not to earlier padding.
  expected.resize(8192, 0x00);
  EXPECT_EQ(read_file(rom_path), expected);

  const ino_t before = inode_of(rom_path);
  const run_result same = dulse({"pad", "--size=8192", rom_path});
  ASSERT_EQ(same.exit_code, 0) << same.err;
  EXPECT_EQ(same.out, rom_path + ": already 8192 bytes, nothing to change\n");
  EXPECT_EQ(inode_of(rom_path), before);

  const run_result smaller = dulse({"pad", "--size=4096", rom_path});
  // 4096 is a valid size, so this is no usage error: it is refused with 1 because of the file's
  // length.
  EXPECT_EQ(smaller.exit_code, 1);
  EXPECT_EQ(smaller.err, "dulse: " + rom_path + ": 8192 bytes, more than --size=4096: pad never cuts a ROM\n");
  EXPECT_EQ(smaller.out, "");
  EXPECT_EQ(read_file(rom_path), expected);
}

// --- insert --to=free and --grow ---

TEST_F(romfix_case, ToFreeTakesTheFirstRunThatFits) {
  struct row {
    size_t data;
    uint32_t at;
  };
  // 44 bytes fit the zeros at 0x300; 84 do not, and go to the 0xFF at 0x400.
  const row rows[] = {{40, 0x300}, {80, 0x400}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.data);
    // The insert before it moved the stream and its pointer, so each row needs the first ROM
    // again.
    write_file(rom_path, rom);
    write_file(in_path, data_of(r.data));
    const run_result got = dulse({"insert", "--to=free", rom_path, "0x200", in_path});
    ASSERT_EQ(got.exit_code, 0) << got.err;
    char line[160];
    snprintf(line, sizeof line, ": diff8 stream of %zu bytes at 0x%06X, moved from 0x000200; 1 pointer rewritten\n",
             r.data + 4, r.at);
    EXPECT_EQ(got.out, rom_path + line + "pointer at 0x000180: rewritten\n");
    const std::vector<uint8_t> after = read_file(rom_path);
    EXPECT_EQ(word_at(after, 0x180), ROM_BASE + r.at);
    EXPECT_EQ(decoded_at(after, r.at, r.data), data_of(r.data));
    // Built from the old ROM with just two changes. The old stream's 64 bytes at 0x200 must still
    // be there, since without --free a move does not clear them.
    std::vector<uint8_t> expected = rom;
    put(&expected, r.at, diff8(data_of(r.data)));
    put_word(&expected, 0x180, ROM_BASE + r.at);
    EXPECT_EQ(after, expected);
  }
}

// An old stream too small for the scan to list (20 zeros decoded) holds a
// run of zeros in its data; the new stream does not go there, over the
// stream it replaces, but to the next run.
TEST_F(romfix_case, ToFreeSkipsTheOldStreamsOwnBytes) {
  // The stream fills 0x244..0x25B, with 20 zeros from the aligned offset 0x248. The new stream
  // needs only 8 bytes, so a search that looked at bytes alone would stop here and not at 0x300.
  put(&rom, 0x244, diff8(std::vector<uint8_t>(20, 0x00)));  // before the first run, at 0x300
  put_word(&rom, 0x184, ROM_BASE + 0x244);
  write_file(rom_path, rom);
  write_file(in_path, data_of(4));
  const run_result got = dulse({"insert", "--to=free", "--min=1", rom_path, "0x244", in_path});
  EXPECT_EQ(got.exit_code, 2);  // --min is free's, not insert's
  const run_result moved = dulse({"insert", "--to=free", rom_path, "0x244", in_path});
  ASSERT_EQ(moved.exit_code, 0) << moved.err;
  EXPECT_EQ(moved.out, rom_path + ": diff8 stream of 8 bytes at 0x000300, moved from 0x000244; 1 pointer rewritten\n"
                                  "pointer at 0x000184: rewritten\n");
  std::vector<uint8_t> expected = rom;
  put(&expected, 0x300, diff8(data_of(4)));
  put_word(&expected, 0x184, ROM_BASE + 0x300);
  EXPECT_EQ(read_file(rom_path), expected);
}

TEST_F(romfix_case, ToFreeWithNoRoomSaysSoUnlessItMayGrow) {
  // 300 + 4 = 304 bytes, more than the longest run of 256.
  write_file(in_path, data_of(300));
  const run_result refused = dulse({"insert", "--to=free", rom_path, "0x200", in_path});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "dulse: " + rom_path +
                             ": --to=free: no free run of 304 bytes (4-byte aligned, all 0x00 or all 0xFF); --grow "
                             "makes the ROM larger for it, and so does dulse pad\n");
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(read_file(rom_path), rom);

  // A checksum that insert does not touch stays as it was, wrong or not.
  rom[0xBD] = static_cast<uint8_t>(rom[0xBD] + 1);
  struct row {
    size_t data;
    size_t grown;
  };
  // 304 bytes fit in the first 2048 added; 5004 need two doublings.
  const row rows[] = {{300, 4096}, {5000, 8192}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.data);
    write_file(rom_path, rom);
    write_file(in_path, data_of(r.data));
    const run_result got = dulse({"insert", "--to=free", "--grow", rom_path, "0x200", in_path});
    ASSERT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.out, rom_path + ": diff8 stream of " + std::to_string(r.data + 4) +
                           " bytes at 0x000800, moved from 0x000200; 1 pointer rewritten\nROM grown from 2048 to " +
                           std::to_string(r.grown) + " bytes (0xFF after the old end)\npointer at 0x000180: rewritten\n");
    std::vector<uint8_t> expected = rom;
    // The resize comes before put, which cannot write past the end.
    expected.resize(r.grown, 0xFF);
    put(&expected, 0x800, diff8(data_of(r.data)));
    put_word(&expected, 0x180, ROM_BASE + 0x800);
    const std::vector<uint8_t> after = read_file(rom_path);
    // Equality with rom's bytes also shows that the wrong checksum was kept; the last check of the
    // loop says so by itself.
    EXPECT_EQ(after, expected);
    EXPECT_EQ(decoded_at(after, 0x800, r.data), data_of(r.data));
    EXPECT_FALSE(checksum_right(after));
  }
  // --grow when a run fits already: no growth.
  write_file(rom_path, rom);
  // 84 bytes fit the 0xFF at 0x400, so --grow is a permission and not an order.
  write_file(in_path, data_of(80));
  const run_result fits = dulse({"insert", "--to=free", "--grow", rom_path, "0x200", in_path});
  ASSERT_EQ(fits.exit_code, 0) << fits.err;
  EXPECT_EQ(read_file(rom_path).size(), ROM_SIZE);
}

TEST_F(romfix_case, ToAnOffsetPastTheEndGrows) {
  write_file(in_path, data_of(80));
  const run_result refused = dulse({"insert", "--to=0x1000", rom_path, "0x200", in_path});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "dulse: " + rom_path +
                             ": --to=0x1000 leaves no room for the stream before the end of the ROM (84 bytes)\n");
  EXPECT_EQ(read_file(rom_path), rom);
  // 0x1000 + 84 = 4180 is just past 4096, so one doubling is too little and the ROM grows to 8192.
  // The bytes between the old end and the stream are 0xFF too.
  const run_result grown = dulse({"insert", "--to=0x1000", "--grow", rom_path, "0x200", in_path});
  ASSERT_EQ(grown.exit_code, 0) << grown.err;
  EXPECT_EQ(grown.out, rom_path + ": diff8 stream of 84 bytes at 0x001000, moved from 0x000200; 1 pointer rewritten\n"
                                  "ROM grown from 2048 to 8192 bytes (0xFF after the old end)\n"
                                  "pointer at 0x000180: rewritten\n");
  std::vector<uint8_t> expected = rom;
  expected.resize(8192, 0xFF);
  put(&expected, 0x1000, diff8(data_of(80)));
  put_word(&expected, 0x180, ROM_BASE + 0x1000);
  EXPECT_EQ(read_file(rom_path), expected);

  // The grown ROM is replaced by the first one, so that the refusal can be compared with rom.
  write_file(rom_path, rom);
  // 0x1FFFFF0 is 16 bytes below 32 MiB and the stream needs 84, so no allowed size could hold it.
  const run_result past = dulse({"insert", "--to=0x1FFFFF0", "--grow", rom_path, "0x200", in_path});
  EXPECT_EQ(past.exit_code, 1);
  EXPECT_EQ(past.err, "dulse: " + rom_path +
                          ": --to=0x1FFFFF0 --grow: the stream would end past 33554432 bytes, the largest ROM (84 "
                          "bytes)\n");
  EXPECT_EQ(read_file(rom_path), rom);
}

// --- insert --manifest ---

struct manifest_case : romfix_case {
  std::string mods = dir / "mods";
  std::string list = mods + "/list.txt";
  void SetUp() override {
    // The base runs first because it writes the ROM; an override replaces it otherwise.
    romfix_case::SetUp();
    ASSERT_EQ(mkdir(mods.c_str(), 0755), 0);
    // As streams the inputs take 84, 124 and 204 bytes. The first is too long for the 64-byte slot
    // at 0x200, the second fits the 132-byte slot at 0x700, and the third does not.
    write_file(mods + "/tiles.bin", data_of(80));
    write_file(mods + "/zeros.bin", data_of(120));
    write_file(mods + "/long.bin", data_of(200));
  }
  void write_list(const std::string& text) { write_file(list, to_bytes(text)); }
  // The ROM after the two replacements of the good manifest.
  std::vector<uint8_t> both_applied() const {
    std::vector<uint8_t> expected = rom;
    put(&expected, 0x400, diff8(data_of(80)));
    put_word(&expected, 0x180, ROM_BASE + 0x400);
    // The stream has moved to 0x400, and --free clears the slot it left, 64 bytes.
    std::fill(expected.begin() + 0x200, expected.begin() + 0x240, 0x00);  // --free
    put(&expected, 0x700, diff8(data_of(120)));
    // The new stream ends at 0x700 + 124 = 0x77C, 8 bytes before the old one's end at 0x784.
    std::fill(expected.begin() + 0x77C, expected.begin() + 0x784, 0x00);  // the slot's fill
    return expected;
  }
};

const char GOOD_LIST[] =
    "# the tiles move out of their slot; the zeros' slot takes new data\n"
    "0x200 tiles.bin --to=free --free\n"
    "\n"
    "   0x08000700\tzeros.bin   # a ROM address, as a pointer holds it\n";

TEST_F(manifest_case, AppliesEveryLineInOneWrite) {
  write_list(GOOD_LIST);
  const run_result got = dulse({"insert", "--manifest=" + list, rom_path});
  ASSERT_EQ(got.exit_code, 0) << got.err;
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out, list + ":2: " + rom_path +
                         ": diff8 stream of 84 bytes at 0x000400, moved from 0x000200; 1 pointer rewritten; its old "
                         "slot of 64 bytes filled with 0x00\n" +
                         list + ":2: pointer at 0x000180: rewritten\n" + list + ":4: " + rom_path +
                         ": diff8 stream of 124 bytes at 0x000700, in place in its slot of 132 bytes (8 bytes of "
                         "fill)\n" +
                         rom_path + ": 2 replacements from " + list + "\n");
  const std::vector<uint8_t> after = read_file(rom_path);
  EXPECT_EQ(after, both_applied());
  EXPECT_EQ(decoded_at(after, 0x400, 80), data_of(80));
  EXPECT_EQ(decoded_at(after, 0x700, 120), data_of(120));
}

// Each line works on the ROM the lines before it left: the stream moved by
// line 1 is where line 2 finds it.
TEST_F(manifest_case, LinesSeeTheLinesBefore) {
  // The moved stream's slot takes the 0xFF words after it with --fill=0xFF.
  write_list("0x200 tiles.bin --to=free\n0x400 zeros.bin --fill=0xFF\n");
  const run_result got = dulse({"insert", "--manifest=" + list, rom_path});
  ASSERT_EQ(got.exit_code, 0) << got.err;
  const std::vector<uint8_t> after = read_file(rom_path);
  EXPECT_EQ(decoded_at(after, 0x400, 120), data_of(120));
  EXPECT_EQ(word_at(after, 0x180), ROM_BASE + 0x400);
}

TEST_F(manifest_case, DryRunWritesNothing) {
  write_list(GOOD_LIST);
  const run_result got = dulse({"insert", "--dry-run", "--manifest=" + list, rom_path});
  ASSERT_EQ(got.exit_code, 0) << got.err;
  const std::string dry = "dry run, nothing written: ";
  EXPECT_EQ(got.out.substr(0, got.out.find('\n') + 1),
            list + ":2: " + dry + rom_path +
                ": diff8 stream of 84 bytes at 0x000400, moved from 0x000200; 1 pointer rewritten; its old slot of 64 "
                "bytes filled with 0x00\n");
  // The search starts before the final newline, so it finds the one that ends the line before the
  // last.
  EXPECT_EQ(got.out.substr(got.out.rfind('\n', got.out.size() - 2) + 1),
            dry + rom_path + ": 2 replacements from " + list + "\n");
  EXPECT_EQ(read_file(rom_path), rom);
}

// Any refusal names its line, and nothing is written, not even the lines
// before it.
TEST_F(manifest_case, ARefusalWritesNothing) {
  // A line that would succeed alone. It stands before the bad line in every row but the last, so
  // an unchanged ROM shows that its work was dropped too.
  const std::string first = "0x200 tiles.bin --to=free\n";
  struct row {
    const char* label;
    std::string text;
    int exit_code;
    std::string err;
  };
  // The exit code tells the kinds apart: 1 for a ROM or manifest that cannot be worked on as
  // asked, 2 for wrong usage inside a line, 3 for an input that cannot be opened. The comment in
  // the first row moves its bad line to number 3.
  const row rows[] = {
      {"too long for its slot", first + "# then\n0x700 long.bin\n", 1,
       "dulse: " + list + ":3: " + rom_path + ": needs 204 bytes, the old stream has 132: --to=free moves it\n"},
      {"an unknown option", first + "0x700 zeros.bin --bogus\n", 2,
       "dulse: " + list + ":2: insert: unknown option '--bogus' (see dulse insert --help)\n"},
      {"no IN", first + "0x700\n", 2, "dulse: " + list + ":2: insert: needs OFFSET and IN (see dulse insert --help)\n"},
      {"--dry-run in a line", first + "0x700 zeros.bin --dry-run\n", 2,
       "dulse: " + list + ":2: insert: --dry-run is for the command line, not a manifest's line (see dulse insert "
       "--help)\n"},
      {"an input that is not there", first + "0x700 nope.bin\n", 3,
       "dulse: " + list + ":2: " + mods + "/nope.bin: No such file or directory\n"},
      {"usage error of insert's own", first + "0x700 zeros.bin --vram --no-vram\n", 2,
       "dulse: " + list + ":2: insert: --vram and --no-vram contradict each other (see dulse insert --help)\n"},
      {"standard input", first + "0x700 -\n", 2,
       "dulse: " + list + ":2: insert: standard input is no IN of a manifest's line\n"},
      {"comments and blanks only", "# nothing\n\n   \n", 1,
       "dulse: " + list + ": no replacement in it (a line is OFFSET IN [OPTION]...)\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    write_list(r.text);
    const run_result got = dulse({"insert", "--manifest=" + list, rom_path});
    EXPECT_EQ(got.exit_code, r.exit_code);
    EXPECT_EQ(got.err, r.err);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(read_file(rom_path), rom);
  }
}

TEST_F(manifest_case, CommandLineRefusals) {
  // The manifest itself is good, so the refusals can come only from the command line.
  write_list(GOOD_LIST);
  struct row {
    std::vector<std::string> args;
    std::string err;
  };
  const row rows[] = {
      {{"insert", "--manifest=" + list, rom_path, "0x200"},
       "dulse: insert: --manifest takes ROM alone, the offsets and inputs being the manifest's (see dulse insert "
       "--help)\n"},
      {{"insert", "--fill=0xEE", "--manifest=" + list, rom_path},
       "dulse: insert: with --manifest, a replacement's options go in its line (see dulse insert --help)\n"},
      {{"insert", "--manifest=-", "-"}, "dulse: insert: ROM and the manifest cannot both be standard input\n"},
      {{"insert", rom_path, "0x200"}, "dulse: insert: needs ROM, OFFSET and IN (see dulse insert --help)\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.err);
    const run_result got = dulse(r.args);
    EXPECT_EQ(got.exit_code, 2);
    EXPECT_EQ(got.err, r.err);
    EXPECT_EQ(read_file(rom_path), rom);
  }
}

}  // namespace

// --- insert --patch ---

// insert --patch leaves the ROM as it is and writes the change as a patch:
// the oracles' plain applier turns the untouched ROM into exactly what the
// same insert writes into a copy, for a single replacement and a manifest,
// in both formats.
TEST_F(manifest_case, PatchIsTheChangeAndTheRomStaysAsItWas) {
  write_list(GOOD_LIST);
  // 120 bytes make a stream of 124, too long for the zeros at 0x300, so the single inserts move it
  // to 0x400 and, with --free, clear the old slot: the patch must carry three separate changes.
  write_file(in_path, data_of(120));
  struct row {
    const char* label;
    std::vector<std::string> args;  // without ROM, where the ROM goes last
    const char* patch_name;
  };
  const std::string copy = dir / "copy.gba";
  // The extension of the patch's name chooses the format, and hack.IPS shows that its case does
  // not matter.
  const row rows[] = {
      {"one insert, BPS", {"insert", "--to=free", "--free", "ROM", "0x200", in_path}, "hack.bps"},
      {"one insert, IPS", {"insert", "--to=free", "--free", "ROM", "0x200", in_path}, "hack.IPS"},
      {"a manifest, BPS", {"insert", "--manifest=" + list, "ROM"}, "all.bps"},
      {"a manifest, IPS", {"insert", "--manifest=" + list, "ROM"}, "all.ips"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    // The plain insert changes the copy, so every row starts it again from the first ROM.
    write_file(copy, rom);
    std::vector<std::string> plain = r.args;
    std::vector<std::string> patched = r.args;
    // Only an argument that is exactly ROM is replaced, so paths that contain those letters stay
    // whole.
    for (std::string& a : plain) a = a == "ROM" ? copy : a;
    const std::string patch_path = dir / r.patch_name;
    for (std::string& a : patched) a = a == "ROM" ? rom_path : a;
    // Right after the subcommand, which must stay the first argument.
    patched.insert(patched.begin() + 1, "--patch=" + patch_path);
    const run_result made = dulse(plain);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const run_result got = dulse(patched);
    ASSERT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(read_file(rom_path), rom);  // untouched
    const std::vector<uint8_t> patch = read_file(patch_path);
    const bool ips = std::string(r.patch_name).find(".bps") == std::string::npos;
    // The longer of the two signatures is 5 bytes, so the slice on the next line stays in range
    // for both formats.
    ASSERT_GE(patch.size(), 5u);
    EXPECT_EQ(std::string(patch.begin(), patch.begin() + (ips ? 5 : 4)), ips ? "PATCH" : "BPS1");
    const patch_reference::apply_result applied = patch_reference::apply_any(rom, patch);
    ASSERT_TRUE(applied.ok) << applied.fault;
    EXPECT_EQ(applied.output, read_file(copy));
    // The same lines as the plain insert's, with the ROM's name, then the
    // patch's.
    const std::string tail = patch_path + ": " + (ips ? "IPS" : "BPS") + " patch of " + std::to_string(patch.size()) +
                             " bytes; " + rom_path + " left as it was\n";
    std::string expected_lines = made.out;
    // The search goes on from the replaced name. It ends because rom_path does not contain the
    // copy's name, so no new match appears.
    for (size_t at = expected_lines.find(copy); at != std::string::npos; at = expected_lines.find(copy, at)) {
      expected_lines.replace(at, copy.size(), rom_path);
    }
    EXPECT_EQ(got.out, expected_lines + tail);
  }
}

TEST_F(manifest_case, PatchRefusals) {
  write_file(in_path, data_of(120));
  const std::string patch_path = dir / "hack.bps";
  struct row {
    const char* label;
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  // A manifest whose only line is wrong; just the row that passes --manifest reads it.
  write_list("0x200 tiles.bin --patch=" + patch_path + "\n");
  // The second row spells the ROM's path with an extra /./, so comparing the names as text would
  // miss that it is the same file. The last row asks for a stream at 0x300, where there are only
  // zeros.
  const row rows[] = {
      {"the ROM as PATCH", {"insert", "--patch=" + rom_path, rom_path, "0x200", in_path}, 2,
       "dulse: insert: --patch=" + rom_path + " is the ROM, which --patch leaves as it is: name another file\n"},
      {"the ROM under another name",
       {"insert", "--patch=" + dir.path() + "/./game.gba", rom_path, "0x200", in_path}, 2,
       "dulse: insert: --patch=" + dir.path() + "/./game.gba is the ROM, which --patch leaves as it is: name another "
       "file\n"},
      {"--patch in a manifest's line", {"insert", "--manifest=" + list, rom_path}, 2,
       "dulse: " + list + ":1: insert: --patch is for the command line, not a manifest's line (see dulse insert "
       "--help)\n"},
      {"a refused insert", {"insert", "--patch=" + patch_path, rom_path, "0x300", in_path}, 1, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    const run_result got = dulse(r.args);
    EXPECT_EQ(got.exit_code, r.exit_code);
    // An empty err means the message is not compared, only the exit code and the files.
    if (!r.err.empty()) {
      EXPECT_EQ(got.err, r.err);
    }
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(read_file(rom_path), rom);
    // A refused insert must not leave a patch behind, not even an empty one, that could be taken
    // for a result.
    EXPECT_FALSE(exists(patch_path));
  }
  // --dry-run writes no patch either.
  const run_result dry = dulse({"insert", "--dry-run", "--to=free", "--patch=" + patch_path, rom_path, "0x200", in_path});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_FALSE(exists(patch_path));
  EXPECT_EQ(read_file(rom_path), rom);
}
