// SPDX-License-Identifier: MIT
// dulse_round_trip_test.cpp - the README's ROM hack round trip, run as it
// stands: the block under "## Changing a ROM" is taken from README.md and
// run by sh, line by line with set -e, on a ROM made here (a cartridge
// header, a font of 4bpp tiles in an LZ77 stream at 0x123400 that one word
// points at, free space of 0xFF), with the built dulse first on PATH.
// Then the files are checked with the tests' own decoders: the original
// untouched, the font moved and its pointer rewritten in the copy, the
// header checksum right, and the patch turning the original into the copy
// through the oracles' plain applier.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/formats.h"
#include "lz77_decode.h"
#include "patch_oracle.h"
#include "run_program.h"
#include "test_files.h"

using namespace test_support;

namespace {

constexpr size_t ROM_SIZE = 2u << 20;
constexpr size_t FONT_OFFSET = 0x123400;
constexpr size_t POINTER_AT = 0x1000;
constexpr uint32_t ROM_BASE = 0x08000000;

uint32_t word_at(const std::vector<uint8_t>& rom, size_t at) {
  return static_cast<uint32_t>(rom[at]) | static_cast<uint32_t>(rom[at + 1]) << 8 |
         static_cast<uint32_t>(rom[at + 2]) << 16 | static_cast<uint32_t>(rom[at + 3]) << 24;
}

void put_word(std::vector<uint8_t>* rom, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) (*rom)[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// The BIOS's condition on the header: 0xA0..0xBD and 0x19 sum to 0.
bool checksum_right(const std::vector<uint8_t>& rom) {
  unsigned sum = 0x19;
  for (size_t i = 0xA0; i <= 0xBD; ++i) sum += rom[i];
  return sum % 256 == 0;
}

// 64 tiles whose pixels are any of the 16 values.
std::vector<uint8_t> font() {
  std::vector<uint8_t> tiles(64 * 32);
  for (size_t k = 0; k < tiles.size(); ++k) tiles[k] = static_cast<uint8_t>((k * 37 + k / 32) & 0xFF);
  return tiles;
}

std::vector<uint8_t> game(const std::vector<uint8_t>& font_bytes) {
  std::vector<uint8_t> rom(ROM_SIZE, 0xFF);
  std::fill(rom.begin(), rom.begin() + 0xC0, 0x00);
  put_word(&rom, 0, 0xEA00002E);
  const std::string title = "ROUNDTRIP";
  std::copy(title.begin(), title.end(), rom.begin() + 0xA0);
  const std::string code = "ARTE01";
  std::copy(code.begin(), code.end(), rom.begin() + 0xAC);
  rom[0xB2] = 0x96;
  rom[0xBD] = 0x00;  // wrong on purpose unless it happens to be right: fix sets it
  // The fixture's stream: any encoder serves, the checks decode with the
  // oracle.
  std::vector<uint8_t> stream(static_cast<size_t>(romtools::format_encode_capacity(romtools::format_lz77, 2048)));
  int32_t length = 0;
  EXPECT_EQ(romtools::format_encode(romtools::format_lz77, romtools::encode_options(), nullptr, font_bytes.data(),
                                    static_cast<int32_t>(font_bytes.size()), stream.data(),
                                    static_cast<int64_t>(stream.size()), &length),
            romtools::encode_ok);
  std::copy(stream.begin(), stream.begin() + length, rom.begin() + FONT_OFFSET);
  // What follows the stream in a game: the next asset, so that the slot is
  // the stream's own.
  std::fill(rom.begin() + FONT_OFFSET + ((length + 3) & ~3), rom.begin() + FONT_OFFSET + 0x1000, 0x5A);
  put_word(&rom, POINTER_AT, ROM_BASE + FONT_OFFSET);
  std::fill(rom.begin() + 0xC0, rom.begin() + POINTER_AT, 0x5A);  // the game's code and data
  return rom;
}

std::string readme_block() {
  const std::vector<uint8_t> bytes = read_file(README_PATH);
  const std::string readme(bytes.begin(), bytes.end());
  const size_t heading = readme.find("\n## Changing a ROM\n");
  EXPECT_NE(heading, std::string::npos) << "README.md has no section \"Changing a ROM\"";
  if (heading == std::string::npos) return "";
  const std::string open = "```sh\n";
  const size_t start = readme.find(open, heading);
  const size_t end = readme.find("```", start + open.size());
  EXPECT_NE(start, std::string::npos);
  EXPECT_NE(end, std::string::npos);
  return readme.substr(start + open.size(), end - start - open.size());
}

TEST(DulseRoundTrip, TheReadmesRomHackRoundTripRunsAsItStands) {
  const std::string block = readme_block();
  ASSERT_NE(block.find("dulse insert"), std::string::npos);
  ASSERT_NE(block.find("dulse patch create"), std::string::npos);
  temp_dir dir("dulse-round-trip");
  const std::vector<uint8_t> tiles = font();
  const std::vector<uint8_t> original = game(tiles);
  write_file(dir / "game.gba", original);
  // The folder of the name a shell starts dulse by: in a cross build, the
  // wrapper that runs it through the emulator.
  const std::string dulse_path = shell_program(DULSE_PATH);
  const std::string bin = dulse_path.substr(0, dulse_path.rfind('/'));
  write_file(dir / "round-trip.sh", to_bytes("set -eu\nPATH='" + bin + "':\"$PATH\"\n" + block));
  run_options options;
  options.cwd = dir.path();
  const run_result run = run_program("/bin/sh", {"sh", dir / "round-trip.sh"}, options);
  ASSERT_TRUE(run.started) << run.start_error;
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

  EXPECT_EQ(read_file(dir / "game.gba"), original);
  const std::vector<uint8_t> hack = read_file(dir / "hack.gba");
  ASSERT_EQ(hack.size(), original.size());
  EXPECT_TRUE(checksum_right(hack));
  const uint32_t moved_to = word_at(hack, POINTER_AT);
  ASSERT_GE(moved_to, ROM_BASE);
  const size_t at = moved_to - ROM_BASE;
  EXPECT_NE(at, FONT_OFFSET);
  ASSERT_LT(at, hack.size());
  const lz77_reference::decode_result font_back = lz77_reference::decode_lz77(hack.data() + at, hack.size() - at);
  ASSERT_EQ(font_back.status, lz77_reference::decode_status::ok);
  EXPECT_EQ(font_back.output, tiles);
  EXPECT_EQ(hack[FONT_OFFSET], 0x00) << "the old slot filled (--free)";

  const patch_reference::apply_result applied = patch_reference::apply_bps(original, read_file(dir / "hack.bps"));
  ASSERT_TRUE(applied.ok) << applied.fault;
  EXPECT_EQ(applied.output, hack);
}

}  // namespace
