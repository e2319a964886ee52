// SPDX-License-Identifier: MIT
// dulse_insert_test.cpp - what dulse insert and extract refuse because it
// would break the game, and what insert keeps of the stream it replaces:
// the built binary on small hand-built ROMs, exact messages and exit codes,
// and the ROM's bytes after every run.
//
// The ROMs are 0x600 bytes: a zero header, 0x5A filler (no type byte, not
// zero, not a fill byte the tests use), free 0xFF at 0x400..0x500, and the
// streams each test places. Difference-filter streams (0x81) are built by
// hand here: their bytes are the header and the data's differences, so a
// stream of a chosen length is easy to make, and the oracle decoders
// (tests/oracles) read back what insert wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gba_formats_decode.h"
#include "lz77_decode.h"
#include "rom/rom_scan.h"
#include "run_program.h"
#include "test_files.h"

using namespace romtools;
using namespace test_support;

namespace {

run_result dulse(const std::vector<std::string>& args) { return run_tool(DULSE_PATH, "dulse", args); }

std::string hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "0x%06X", v);
  return text;
}

constexpr size_t ROM_SIZE = 0x600;
constexpr uint32_t FREE_AT = 0x400;  // 0x100 bytes of 0xFF

std::vector<uint8_t> filler_rom() {
  std::vector<uint8_t> rom(ROM_SIZE, 0x5A);
  std::fill(rom.begin(), rom.begin() + ROM_HEADER_SIZE, 0x00);
  std::fill(rom.begin() + FREE_AT, rom.begin() + FREE_AT + 0x100, 0xFF);
  return rom;
}

void put(std::vector<uint8_t>* rom, size_t at, const std::vector<uint8_t>& bytes) {
  std::copy(bytes.begin(), bytes.end(), rom->begin() + static_cast<long>(at));
}

void put_word(std::vector<uint8_t>* rom, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) (*rom)[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// n bytes of data: k * 7 + 3, so no two neighbours are equal.
std::vector<uint8_t> data_of(size_t n) {
  std::vector<uint8_t> d(n);
  for (size_t k = 0; k < n; ++k) d[k] = static_cast<uint8_t>(k * 7 + 3);
  return d;
}

// The 8-bit difference stream of data: the header, the first byte, then
// each byte less the one before it.
std::vector<uint8_t> diff8(const std::vector<uint8_t>& data) {
  const size_t n = data.size();
  std::vector<uint8_t> s = {0x81, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16)};
  for (size_t k = 0; k < n; ++k) s.push_back(static_cast<uint8_t>(data[k] - (k == 0 ? 0 : data[k - 1])));
  return s;
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& rom, size_t at, size_t n) {
  return std::vector<uint8_t>(rom.begin() + static_cast<long>(at), rom.begin() + static_cast<long>(at + n));
}

struct insert_case : ::testing::Test {
  temp_dir dir{"dulse-insert"};
  std::string rom_path = dir / "game.gba";
  std::string in_path = dir / "in.bin";
  std::vector<uint8_t> rom = filler_rom();
  void write_rom() { write_file(rom_path, rom); }
};

// --- what insert keeps of the old stream ---

// A literal-only LZ77 stream of 8 bytes: 13 bytes, VRAM-safe.
const std::vector<uint8_t> LZ77_SAFE = {0x10, 0x08, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
// 'a' and a reference of length 7 at distance 1: "aaaaaaaa", 8 bytes, not
// VRAM-safe.
const std::vector<uint8_t> LZ77_DISTANCE_1 = {0x10, 0x08, 0x00, 0x00, 0x40, 'a', 0x40, 0x00};

bool has_distance_one(const std::vector<uint8_t>& stream) {
  std::vector<lz77_reference::lz77_token> tokens;
  const lz77_reference::decode_result r = lz77_reference::decode_lz77(stream, &tokens);
  EXPECT_EQ(r.status, lz77_reference::decode_status::ok);
  for (const auto& t : tokens) {
    if (t.is_reference && t.distance == 1) return true;
  }
  return false;
}

// Over a VRAM-safe old stream, a run is written without distance-1
// references, and padded with zeros to 4 as the old one is (the 0xEE fill
// after that); over one with a distance-1 reference, the plain encoding
// (which has one) is written.
TEST_F(insert_case, KeepsVramSafetyAndPadding) {
  const std::vector<uint8_t> run(64, 'a');
  write_file(in_path, run);
  struct row {
    const char* label;
    std::vector<uint8_t> old_stream;
    bool vram_safe_written;
  };
  const row rows[] = {{"vram-safe old", LZ77_SAFE, true}, {"distance-1 old", LZ77_DISTANCE_1, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    rom = filler_rom();
    put(&rom, 0x200, r.old_stream);
    std::fill(rom.begin() + 0x200 + static_cast<long>(r.old_stream.size()), rom.begin() + 0x220, 0x00);
    write_rom();
    // The slot: the stream, its zeros to 0x210 (LZ77_SAFE) or 0x208, then
    // zero words (the fill is 0) to 0x220.
    const run_result got = dulse({"insert", rom_path, "0x200", in_path});
    ASSERT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.err, "");
    const std::vector<uint8_t> after = read_file(rom_path);
    // The new stream's length, from the oracle.
    lz77_reference::decode_result back = lz77_reference::decode_lz77(slice(after, 0x200, 0x20));
    ASSERT_EQ(back.status, lz77_reference::decode_status::ok);
    EXPECT_EQ(back.output, run);
    const std::vector<uint8_t> written = slice(after, 0x200, back.consumed);
    EXPECT_EQ(has_distance_one(written), !r.vram_safe_written);
    // Padding only after a padded old stream (LZ77_SAFE's 13 bytes); the
    // rest of the 32-byte slot is fill.
    const size_t padding = r.vram_safe_written ? (4 - back.consumed % 4) % 4 : 0;
    const std::string padding_text =
        padding == 0 ? "" : std::to_string(padding) + (padding == 1 ? " byte" : " bytes") + " of padding, ";
    const size_t fill = 0x20 - back.consumed - padding;
    EXPECT_EQ(got.out, rom_path + ": lz77 stream of " + std::to_string(back.consumed) +
                           " bytes at 0x000200, in place in its slot of 32 bytes (" + padding_text +
                           std::to_string(fill) + (fill == 1 ? " byte" : " bytes") + " of fill)\n");
    std::vector<uint8_t> expected = filler_rom();
    put(&expected, 0x200, written);
    std::fill(expected.begin() + 0x200 + static_cast<long>(back.consumed), expected.begin() + 0x220, 0x00);
    EXPECT_EQ(after, expected);
  }
}

// Padding is zeros even where the fill is not: a padded old stream, then
// the 0xEE fill.
TEST_F(insert_case, PaddedOldStreamGivesAPaddedNewOne) {
  put(&rom, 0x200, diff8(data_of(37)));  // 41 bytes, then three zeros
  std::fill(rom.begin() + 0x229, rom.begin() + 0x22C, 0x00);
  write_rom();
  write_file(in_path, data_of(29));  // 33 bytes
  const run_result got = dulse({"insert", "--fill=0xEE", rom_path, "0x200", in_path});
  ASSERT_EQ(got.exit_code, 0) << got.err;
  EXPECT_EQ(got.out, rom_path + ": diff8 stream of 33 bytes at 0x000200, in place in its slot of 44 bytes (3 bytes "
                                "of padding, 8 bytes of fill)\n");
  std::vector<uint8_t> expected = filler_rom();
  put(&expected, 0x200, diff8(data_of(29)));
  std::fill(expected.begin() + 0x221, expected.begin() + 0x224, 0x00);
  std::fill(expected.begin() + 0x224, expected.begin() + 0x22C, 0xEE);
  EXPECT_EQ(read_file(rom_path), expected);
  // Unpadded (0x5A after it), the same insert fills from the stream's end.
  rom = filler_rom();
  put(&rom, 0x200, diff8(data_of(40)));  // 44 bytes
  write_rom();
  // (That old stream is VRAM-safe, an even size; the new one's is odd.)
  const run_result plain = dulse({"insert", "--fill=0xEE", "--no-vram", rom_path, "0x200", in_path});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(plain.out, rom_path + ": diff8 stream of 33 bytes at 0x000200, in place in its slot of 44 bytes (11 "
                                  "bytes of fill)\n");
  std::fill(expected.begin() + 0x221, expected.begin() + 0x224, 0xEE);
  EXPECT_EQ(read_file(rom_path), expected);
}

// An odd size cannot be VRAM-safe: refused over a VRAM-safe stream, with
// the reason, unless --no-vram; written over one that is not.
TEST_F(insert_case, VramSafeOldStreamRefusesAnOddNewOne) {
  put(&rom, 0x200, LZ77_SAFE);
  std::fill(rom.begin() + 0x20D, rom.begin() + 0x240, 0x00);
  write_rom();
  write_file(in_path, to_bytes("abcdefg"));
  const run_result refused = dulse({"insert", rom_path, "0x200", in_path});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "dulse: " + in_path +
                             ": the stream at 0x000200 is VRAM-safe and the new one would not be: odd decoded size of "
                             "7 bytes (--no-vram to write it anyway)\n");
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(read_file(rom_path), rom);
  const run_result allowed = dulse({"insert", "--no-vram", rom_path, "0x200", in_path});
  EXPECT_EQ(allowed.exit_code, 0) << allowed.err;
  const lz77_reference::decode_result back = lz77_reference::decode_lz77(slice(read_file(rom_path), 0x200, 0x40));
  EXPECT_EQ(back.output, to_bytes("abcdefg"));

  rom = filler_rom();
  put(&rom, 0x200, LZ77_DISTANCE_1);
  std::fill(rom.begin() + 0x208, rom.begin() + 0x240, 0x00);
  write_rom();
  const run_result unsafe_old = dulse({"insert", rom_path, "0x200", in_path});
  EXPECT_EQ(unsafe_old.exit_code, 0) << unsafe_old.err;
  const run_result both = dulse({"insert", "--vram", "--no-vram", rom_path, "0x200", in_path});
  EXPECT_EQ(both.exit_code, 2);
  EXPECT_EQ(both.err, "dulse: insert: --vram and --no-vram contradict each other (see dulse insert --help)\n");
}

// Too long once VRAM-safe: the refusal says why it is VRAM-safe.
TEST_F(insert_case, TooLongVramSafeSaysSo) {
  put(&rom, 0x200, LZ77_SAFE);
  write_rom();
  write_file(in_path, std::vector<uint8_t>(200, 'a'));
  const run_result got = dulse({"insert", rom_path, "0x200", in_path});
  EXPECT_EQ(got.exit_code, 1);
  const std::string prefix = "dulse: " + rom_path + ": needs ";
  const std::string suffix = " bytes, the old stream has 13 (written VRAM-safe, as the old stream is; --no-vram to "
                             "drop that): --best may make it fit, --to=free moves it\n";
  ASSERT_GT(got.err.size(), prefix.size() + suffix.size()) << got.err;
  EXPECT_EQ(got.err.substr(0, prefix.size()), prefix);
  EXPECT_EQ(got.err.substr(got.err.size() - suffix.size()), suffix);
  EXPECT_EQ(read_file(rom_path), rom);
}

TEST_F(insert_case, FormatChangeIsAWarning) {
  put(&rom, 0x200, diff8(data_of(60)));  // 64 bytes
  write_rom();
  write_file(in_path, std::vector<uint8_t>(40, 0x11));
  const run_result got = dulse({"insert", "--format=rle", rom_path, "0x200", in_path});
  ASSERT_EQ(got.exit_code, 0) << got.err;
  EXPECT_EQ(got.err, "dulse: " + rom_path + ": warning: the stream at 0x000200 is diff8, the new one rle\n");
  const std::vector<uint8_t> after = read_file(rom_path);
  EXPECT_EQ(after[0x200], 0x30);
  const formats_reference::decoded back = formats_reference::decode_rle(slice(after, 0x200, 64));
  EXPECT_EQ(back.output, std::vector<uint8_t>(40, 0x11));
  // The same format named: no warning.
  write_rom();
  write_file(in_path, data_of(60));
  const run_result same = dulse({"insert", "--format=diff8", rom_path, "0x200", in_path});
  EXPECT_EQ(same.exit_code, 0);
  EXPECT_EQ(same.err, "");
}

// --- the slot ---

// Shorter, then longer again: the fill the first insert wrote is the slot
// the second one takes; then as long as the first stream, exactly.
TEST_F(insert_case, FillWrittenByInsertIsPartOfTheSlot) {
  put(&rom, 0x200, diff8(data_of(40)));  // 44 bytes to 0x22C, then 0x5A
  write_rom();
  struct step {
    size_t data;
    std::string out;
  };
  const step steps[] = {
      {16, "diff8 stream of 20 bytes at 0x000200, in place in its slot of 44 bytes (24 bytes of fill)\n"},
      {30, "diff8 stream of 34 bytes at 0x000200, in place in its slot of 44 bytes (10 bytes of fill)\n"},
      {40, "diff8 stream of 44 bytes at 0x000200, in place in its slot of 44 bytes (0 bytes of fill)\n"},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.data);
    write_file(in_path, data_of(s.data));
    const run_result got = dulse({"insert", "--fill=0xEE", rom_path, "0x200", in_path});
    ASSERT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.out, rom_path + ": " + s.out);
    std::vector<uint8_t> expected = filler_rom();
    put(&expected, 0x200, diff8(data_of(s.data)));
    std::fill(expected.begin() + 0x200 + 4 + static_cast<long>(s.data), expected.begin() + 0x22C, 0xEE);
    EXPECT_EQ(read_file(rom_path), expected);
  }
  // More does not fit: the word at 0x22C is the game's.
  write_file(in_path, data_of(42));
  const run_result over = dulse({"insert", "--fill=0xEE", rom_path, "0x200", in_path});
  EXPECT_EQ(over.exit_code, 1);
  EXPECT_EQ(over.err, "dulse: " + rom_path + ": needs 46 bytes, the old stream has 44: --to=free moves it\n");

  // An old stream that ends inside a word, the game's byte after it: the
  // fill in that last word is not known for insert's once a shorter stream
  // is in, so the slot ends at the word boundary before it.
  rom = filler_rom();
  put(&rom, 0x200, diff8(data_of(41)));  // 45 bytes to 0x22D
  write_rom();
  write_file(in_path, data_of(17));
  const run_result first = dulse({"insert", "--fill=0xEE", rom_path, "0x200", in_path});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, rom_path + ": diff8 stream of 21 bytes at 0x000200, in place in its slot of 45 bytes (24 bytes "
                                  "of fill)\n");
  const run_result again = dulse({"insert", "--fill=0xEE", rom_path, "0x200", in_path});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, rom_path + ": diff8 stream of 21 bytes at 0x000200, in place in its slot of 44 bytes (23 bytes "
                                  "of fill)\n");
}

// Only zero or fill bytes up to the next word boundary count: a byte of
// anything else after the stream ends the slot where it stands.
TEST_F(insert_case, SlotStopsAtTheGamesBytes) {
  struct row {
    const char* label;
    std::vector<uint8_t> after;  // the bytes at 0x229.., after a 41-byte stream
    const char* fill;
    size_t slot;
  };
  const row rows[] = {
      {"game byte at once", {0x77, 0x00, 0x00}, "0", 41},
      {"zero then a game byte", {0x00, 0x77, 0x00}, "0", 42},
      {"zeros to the word, then a game word", {0x00, 0x00, 0x00, 0x5A}, "0", 44},
      {"zero padding, then fill words", {0x00, 0x00, 0x00, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0x01}, "0xEE",
       48},
      {"fill, then zero words that are not fill", {0xEE, 0xEE, 0xEE, 0x00, 0x00, 0x00, 0x00}, "0xEE", 44},
      {"a part word of fill is not the slot", {0x00, 0x00, 0x00, 0xEE, 0xEE, 0xEE, 0x5A}, "0xEE", 44},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    rom = filler_rom();
    put(&rom, 0x200, diff8(data_of(37)));
    put(&rom, 0x229, r.after);
    write_rom();
    // One byte more than the slot: refused, nothing written.
    write_file(in_path, data_of(r.slot - 4 + 1));
    const run_result over = dulse({"insert", std::string("--fill=") + r.fill, rom_path, "0x200", in_path});
    EXPECT_EQ(over.exit_code, 1);
    EXPECT_EQ(over.err, "dulse: " + rom_path + ": needs " + std::to_string(r.slot + 1) + " bytes, the old stream has " +
                            std::to_string(r.slot) + ": --to=free moves it\n");
    EXPECT_EQ(read_file(rom_path), rom);
    // The slot exactly: written, the bytes after it as they were.
    write_file(in_path, data_of(r.slot - 4));
    const run_result fits = dulse({"insert", std::string("--fill=") + r.fill, rom_path, "0x200", in_path});
    ASSERT_EQ(fits.exit_code, 0) << fits.err;
    std::vector<uint8_t> expected = rom;
    put(&expected, 0x200, diff8(data_of(r.slot - 4)));
    EXPECT_EQ(read_file(rom_path), expected);
  }
}

// A stream that ends the ROM has no room after it: 43 bytes into the 41 of
// a stream whose last byte is the ROM's are refused (not cut), and 41 fit.
TEST_F(insert_case, SlotEndsAtTheEndOfTheRom) {
  put(&rom, 0x200, diff8(data_of(37)));
  rom.resize(0x229);
  write_rom();
  for (const size_t n : {38u, 39u}) {
    SCOPED_TRACE(n);
    write_file(in_path, data_of(n));
    const run_result got = dulse({"insert", rom_path, "0x200", in_path});
    EXPECT_EQ(got.exit_code, 1);
    EXPECT_EQ(got.err, "dulse: " + rom_path + ": needs " + std::to_string(n + 4) + " bytes, the old stream has 41: --to=free moves it\n");
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(read_file(rom_path), rom);
  }
  write_file(in_path, data_of(36));
  const run_result fits = dulse({"insert", rom_path, "0x200", in_path});
  ASSERT_EQ(fits.exit_code, 0) << fits.err;
  EXPECT_EQ(fits.out, rom_path + ": diff8 stream of 40 bytes at 0x000200, in place in its slot of 41 bytes (1 byte of "
                                 "fill)\n");
  std::vector<uint8_t> expected = rom;
  put(&expected, 0x200, diff8(data_of(36)));
  expected[0x228] = 0x00;
  EXPECT_EQ(read_file(rom_path), expected);
}

// --- offsets ---

// A stream at 0x200 of 64 bytes' data that a word at 0x300 points at, and
// a stream header of its own inside its data at 0x210.
TEST_F(insert_case, OffsetInsideAPointedStreamIsRefused) {
  std::vector<uint8_t> outer = diff8(data_of(64));
  const std::vector<uint8_t> inner = diff8(data_of(4));
  std::copy(inner.begin(), inner.end(), outer.begin() + 0x10);
  put(&rom, 0x200, outer);
  put_word(&rom, 0x300, ROM_BASE_ADDRESS + 0x200);
  write_rom();
  write_file(in_path, data_of(4));
  const run_result got = dulse({"insert", rom_path, "0x210", in_path});
  EXPECT_EQ(got.exit_code, 1);
  EXPECT_EQ(got.err, "dulse: " + rom_path + ": offset 0x210 is inside the diff8 stream at 0x000200 (1 word points at it)\n");
  EXPECT_EQ(read_file(rom_path), rom);
  // --to into it is refused the same way.
  const run_result to = dulse({"insert", "--to=0x220", rom_path, "0x210", in_path});
  EXPECT_EQ(to.exit_code, 1);
  EXPECT_EQ(read_file(rom_path), rom);
  // With no pointer, the outer stream may be chance: the inner one is taken.
  put_word(&rom, 0x300, 0x5A5A5A5A);
  write_rom();
  const run_result unpointed = dulse({"insert", rom_path, "0x210", in_path});
  EXPECT_EQ(unpointed.exit_code, 0) << unpointed.err;
}

TEST_F(insert_case, UnalignedOffsetsAreRefusedUnlessAsked) {
  put(&rom, 0x202, diff8(data_of(40)));
  write_rom();
  write_file(in_path, data_of(40));
  const std::string out = dir / "out";
  const std::string refusal = "dulse: " + rom_path +
                              ": offset 0x202 is not 4-byte aligned: the BIOS decodes from an aligned address "
                              "(--unaligned for data the game copies before decoding it)\n";
  const run_result x = dulse({"extract", rom_path, "0x202", out});
  EXPECT_EQ(x.exit_code, 1);
  EXPECT_EQ(x.err, refusal);
  EXPECT_FALSE(exists(out));
  const run_result i = dulse({"insert", rom_path, "0x08000202", in_path});
  EXPECT_EQ(i.exit_code, 1);
  EXPECT_EQ(i.err, refusal);
  EXPECT_EQ(read_file(rom_path), rom);

  const run_result x2 = dulse({"extract", "--unaligned", rom_path, "0x202", out});
  EXPECT_EQ(x2.exit_code, 0) << x2.err;
  EXPECT_EQ(read_file(out), data_of(40));
  write_file(in_path, data_of(38));
  const run_result i2 = dulse({"insert", "--unaligned", rom_path, "0x202", in_path});
  EXPECT_EQ(i2.exit_code, 0) << i2.err;
  std::vector<uint8_t> expected = rom;
  put(&expected, 0x202, diff8(data_of(38)));
  expected[0x22C] = 0x00;  // the slot's fill; the next byte (0x5A) is the game's
  expected[0x22D] = 0x00;
  EXPECT_EQ(read_file(rom_path), expected);
}

TEST_F(insert_case, PastTheEndOfAOneByteRom) {
  write_file(rom_path, {0x10});
  const run_result x = dulse({"extract", rom_path, "0x4", dir / "out"});
  EXPECT_EQ(x.exit_code, 1);
  EXPECT_EQ(x.err, "dulse: " + rom_path + ": offset 0x4 is past the end of the ROM (1 byte)\n");
}

// --- moving a stream ---

// The stream at 0x200 (68 bytes) has pointers in the header (0x04), in
// plain filler (0x300) and inside another pointed stream (at 0x340, its
// data from 0x344; a word at 0x3F0 points at it).
struct move_case : insert_case {
  void SetUp() override {
    put(&rom, 0x200, diff8(data_of(64)));
    put(&rom, 0x340, diff8(data_of(64)));
    put_word(&rom, 0x3F0, ROM_BASE_ADDRESS + 0x340);
    for (const size_t at : {0x04, 0x300, 0x344}) put_word(&rom, at, ROM_BASE_ADDRESS + 0x200);
    write_rom();
    write_file(in_path, data_of(60));
  }
  // The ROM after a move of data_of(60) to FREE_AT with the words given
  // rewritten.
  std::vector<uint8_t> moved(std::initializer_list<size_t> rewritten) const {
    std::vector<uint8_t> expected = rom;
    put(&expected, FREE_AT, diff8(data_of(60)));
    for (const size_t at : rewritten) put_word(&expected, at, ROM_BASE_ADDRESS + FREE_AT);
    return expected;
  }
};

TEST_F(move_case, ListsEveryPointerWordAndSkipsTheHeaderAndOtherStreams) {
  const run_result got = dulse({"insert", "--to=" + hex(FREE_AT), rom_path, "0x200", in_path});
  ASSERT_EQ(got.exit_code, 0) << got.err;
  EXPECT_EQ(got.out, rom_path +
                         ": diff8 stream of 64 bytes at 0x000400, moved from 0x000200; 1 pointer rewritten\n"
                         "pointer at 0x000004: skipped (inside the cartridge header)\n"
                         "pointer at 0x000300: rewritten\n"
                         "pointer at 0x000344: skipped (inside the diff8 stream at 0x000340)\n");
  const std::vector<uint8_t> after = read_file(rom_path);
  EXPECT_EQ(after, moved({0x300}));
  EXPECT_EQ(slice(after, 0, ROM_HEADER_SIZE), slice(rom, 0, ROM_HEADER_SIZE));
}

TEST_F(move_case, PointerOptionRewritesExactlyTheWordsGiven) {
  const run_result got = dulse({"insert", "--to=" + hex(FREE_AT), "--pointer=0x344", rom_path, "0x200", in_path});
  ASSERT_EQ(got.exit_code, 0) << got.err;
  EXPECT_EQ(got.out, rom_path +
                         ": diff8 stream of 64 bytes at 0x000400, moved from 0x000200; 1 pointer rewritten\n"
                         "pointer at 0x000004: skipped (inside the cartridge header)\n"
                         "pointer at 0x000300: skipped (not a --pointer)\n"
                         "pointer at 0x000344: rewritten\n");
  EXPECT_EQ(read_file(rom_path), moved({0x344}));
  write_rom();
  const run_result both = dulse({"insert", "--to=" + hex(FREE_AT), "--pointer=0x344", "--pointer=0x08000300",
                                 rom_path, "0x200", in_path});
  ASSERT_EQ(both.exit_code, 0) << both.err;
  EXPECT_EQ(read_file(rom_path), moved({0x300, 0x344}));
}

TEST_F(move_case, RefusalsLeaveTheRomUnchanged) {
  const std::string to = "--to=" + hex(FREE_AT);
  const std::string name = "dulse: " + rom_path + ": ";
  // 75 free bytes and one 0x55 for a 76-byte stream.
  std::vector<uint8_t> almost = rom;
  almost[FREE_AT + 75] = 0x55;
  struct row {
    const char* label;
    std::vector<uint8_t> rom;
    std::vector<std::string> options;
    size_t data;
    int exit_code;
    std::string err;
  };
  const row rows[] = {
      {"pointer holds another address", rom, {to, "--pointer=0x308"}, 60, 1,
       name + "--pointer=0x308 does not hold the old stream's address (0x08000200)\n"},
      {"pointer not aligned", rom, {to, "--pointer=0x302"}, 60, 1,
       name + "--pointer=0x302 is not 4-byte aligned (0x08000200)\n"},
      {"pointer in the header", rom, {to, "--pointer=0x4"}, 60, 1,
       name + "--pointer=0x4 is inside the cartridge header (the first 0xC0 bytes) (0x08000200)\n"},
      {"pointer past the end", rom, {to, "--pointer=0x600"}, 60, 1,
       name + "--pointer=0x600 is past the end of the ROM (0x08000200)\n"},
      {"to the header's last word", rom, {"--to=0xBC"}, 60, 1,
       name + "--to=0xBC is inside the cartridge header (the first 0xC0 bytes)\n"},
      {"last byte not free", almost, {to}, 72, 1,
       name + "--to=0x400 is not free (all 0x00 or all 0xFF) for the stream's length (76 bytes)\n"},
      {"inside a pointed stream", rom, {"--to=0x360"}, 4, 1,
       name + "--to=0x360 is inside the diff8 stream at 0x000340 (8 bytes)\n"},
      {"onto the old stream", rom, {"--to=0x240"}, 4, 1,
       name + "--to=0x240 overlaps the old stream (8 bytes)\n"},
      {"--free without --to", rom, {"--free"}, 60, 2, "dulse: insert: --free is for --to (see dulse insert --help)\n"},
      {"--pointer without --to", rom, {"--pointer=0x300"}, 60, 2,
       "dulse: insert: --pointer is for --to (see dulse insert --help)\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    write_file(rom_path, r.rom);
    write_file(in_path, data_of(r.data));
    std::vector<std::string> args = {"insert"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    args.insert(args.end(), {rom_path, "0x200", in_path});
    const run_result got = dulse(args);
    EXPECT_EQ(got.exit_code, r.exit_code);
    EXPECT_EQ(got.err, r.err);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(read_file(rom_path), r.rom);
  }
  // The last byte free: the 76-byte stream fits.
  almost[FREE_AT + 75] = 0xFF;
  almost[FREE_AT + 76] = 0x55;
  write_file(rom_path, almost);
  write_file(in_path, data_of(72));
  EXPECT_EQ(dulse({"insert", to, rom_path, "0x200", in_path}).exit_code, 0);
}

TEST_F(move_case, NothingToRewriteWarnsUnlessForced) {
  // Only the header's and the other stream's words point at it now.
  put_word(&rom, 0x300, 0x5A5A5A5A);
  write_rom();
  const std::string to = "--to=" + hex(FREE_AT);
  const std::string warning = "dulse: " + rom_path +
                              ": warning: no pointer to 0x000200 to rewrite: the game would not find the stream at "
                              "0x000400 (--force to move it anyway)\n";
  const run_result got = dulse({"insert", to, rom_path, "0x200", in_path});
  EXPECT_EQ(got.exit_code, 1);
  EXPECT_EQ(got.err, warning);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(read_file(rom_path), rom);
  const run_result forced = dulse({"insert", to, "--force", rom_path, "0x200", in_path});
  ASSERT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(forced.err, "");
  EXPECT_EQ(forced.out, rom_path +
                            ": diff8 stream of 64 bytes at 0x000400, moved from 0x000200; 0 pointers rewritten\n"
                            "pointer at 0x000004: skipped (inside the cartridge header)\n"
                            "pointer at 0x000344: skipped (inside the diff8 stream at 0x000340)\n");
  EXPECT_EQ(read_file(rom_path), moved({}));
}

TEST_F(move_case, FreeFillsTheOldSlot) {
  const run_result got = dulse({"insert", "--to=" + hex(FREE_AT), "--free", "--fill=0xEE", rom_path, "0x200", in_path});
  ASSERT_EQ(got.exit_code, 0) << got.err;
  EXPECT_EQ(got.out.substr(0, got.out.find('\n') + 1),
            rom_path + ": diff8 stream of 64 bytes at 0x000400, moved from 0x000200; 1 pointer rewritten; its old "
                       "slot of 68 bytes filled with 0xEE\n");
  std::vector<uint8_t> expected = moved({0x300});
  std::fill(expected.begin() + 0x200, expected.begin() + 0x244, 0xEE);
  EXPECT_EQ(read_file(rom_path), expected);
}

TEST_F(move_case, DryRunWritesNothing) {
  const run_result got = dulse({"insert", "--to=" + hex(FREE_AT), "--dry-run", rom_path, "0x200", in_path});
  ASSERT_EQ(got.exit_code, 0) << got.err;
  EXPECT_EQ(got.out, "dry run, nothing written: " + rom_path +
                         ": diff8 stream of 64 bytes at 0x000400, moved from 0x000200; 1 pointer rewritten\n"
                         "pointer at 0x000004: skipped (inside the cartridge header)\n"
                         "pointer at 0x000300: rewritten\n"
                         "pointer at 0x000344: skipped (inside the diff8 stream at 0x000340)\n");
  EXPECT_EQ(read_file(rom_path), rom);
  const run_result in_place = dulse({"insert", "--dry-run", rom_path, "0x200", in_path});
  ASSERT_EQ(in_place.exit_code, 0) << in_place.err;
  EXPECT_EQ(in_place.out, "dry run, nothing written: " + rom_path +
                              ": diff8 stream of 64 bytes at 0x000200, in place in its slot of 68 bytes (4 bytes of "
                              "fill)\n");
  EXPECT_EQ(read_file(rom_path), rom);
}

// --- the scan's pointer count ---

// A word 0x080000C2 points at no aligned offset: it is not a pointer to the
// stream at 0xC0, which the word 0x080000C0 is.
TEST_F(insert_case, UnalignedTargetIsNoPointer) {
  put(&rom, 0xC0, diff8(data_of(64)));
  put_word(&rom, 0x300, ROM_BASE_ADDRESS + 0xC2);
  put_word(&rom, 0x304, ROM_BASE_ADDRESS + 0xC0);
  write_rom();
  EXPECT_EQ(rom_pointers_to(rom.data(), rom.size(), 0xC0, nullptr), 1u);
  const run_result got = dulse({"scan", rom_path});
  ASSERT_EQ(got.exit_code, 0) << got.err;
  char line[128];
  snprintf(line, sizeof line, "0x%06X  %-6s %7u %8u %9u\n", 0xC0u, "diff8", 68u, 64u, 1u);
  EXPECT_EQ(got.out, std::string("offset    format  stream  decoded  pointers\n") + line);
}

}  // namespace
