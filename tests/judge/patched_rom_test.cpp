// SPDX-License-Identifier: MIT
// patched_rom_test.cpp - a ROM patched by dulse insert runs on the emulator
// with its new asset.
//
// The ROM's code finds its LZ77 stream through a pointer word and decodes
// it into work RAM with the BIOS (judge_pointer_rom). The test runs the
// built dulse on it, as a ROM hacker would, to put a new, longer asset in
// its place: the stream has to move (--to=free, or --grow when the ROM has
// no free run), so the pointer word has to be rewritten, or the game
// would decode the old stream, or garbage. Then the patched ROM runs on
// mGBA and the bytes in work RAM must be the new asset's, every one stored
// by the BIOS (judge_result::written).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/formats.h"
#include "gba_bios_judge.h"
#include "run_program.h"
#include "test_files.h"

using namespace gba_bios_judge;
using namespace test_support;

namespace {

constexpr uint32_t STREAM_AT = 0x200;

// Tile-like data: runs and steps, so that LZ77 has references to make.
std::vector<uint8_t> asset(size_t n, uint8_t seed) {
  std::vector<uint8_t> d(n);
  for (size_t k = 0; k < n; ++k) d[k] = static_cast<uint8_t>((k / 16 % 7) * seed + (k % 3));
  return d;
}

std::vector<uint8_t> lz77(const std::vector<uint8_t>& data) {
  const int32_t n = static_cast<int32_t>(data.size());
  std::vector<uint8_t> out(static_cast<size_t>(romtools::format_encode_capacity(romtools::format_lz77, n)));
  int32_t length = 0;
  EXPECT_EQ(romtools::format_encode(romtools::format_lz77, romtools::encode_options(), nullptr, data.data(), n,
                                    out.data(), static_cast<int64_t>(out.size()), &length),
            romtools::encode_ok);
  out.resize(static_cast<size_t>(length));
  return out;
}

uint32_t word_at(const std::vector<uint8_t>& rom, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | rom[at + k];
  return v;
}

// The first out.size() bytes of work RAM after the ROM ran are `expected`,
// each one stored by the BIOS.
void expect_decodes_to(const std::vector<uint8_t>& rom, const std::vector<uint8_t>& expected) {
  const judge_result r = judge_run_rom(rom, EWRAM_ADDRESS, expected.size());
  ASSERT_EQ(r.status, judge_finished) << judge_status_name(r.status);
  EXPECT_EQ(r.output, expected);
  size_t unwritten = 0;
  for (const bool w : r.written) unwritten += w ? 0 : 1;
  EXPECT_EQ(unwritten, 0u);
}

struct patched_rom : ::testing::Test {
  temp_dir dir{"patched-rom"};
  std::string rom_path = dir / "game.gba";
  std::string in_path = dir / "tiles.bin";
  const std::vector<uint8_t> old_asset = asset(0x400, 5);
  const std::vector<uint8_t> new_asset = asset(0x3000, 11);

  // The game's ROM: 512 KiB of 0x5A filler, the old stream at 0x200, and
  // free_size bytes of 0xFF at 0x10000 (0: none).
  std::vector<uint8_t> game(size_t free_size) {
    const std::vector<uint8_t> stream = lz77(old_asset);
    std::vector<uint8_t> rom = judge_pointer_rom(SWI_LZ77_WRAM, stream.data(), stream.size(), STREAM_AT,
                                                 MIN_ROM_SIZE, 0x5A);
    EXPECT_FALSE(rom.empty());
    std::fill(rom.begin() + 0x10000, rom.begin() + 0x10000 + static_cast<long>(free_size), 0xFF);
    return rom;
  }

  run_result insert(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"dulse", "insert"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {rom_path, "0x200", in_path});
    return run_program(DULSE_PATH, argv);
  }
};

TEST_F(patched_rom, TheGameDecodesItsOwnAsset) {
  expect_decodes_to(game(0x10000), old_asset);
}

// The new asset does not fit the old slot: it moves to the free run at
// 0x10000, the pointer word follows it, and the game decodes it from there.
TEST_F(patched_rom, AMovedAssetArrives) {
  write_file(rom_path, game(0x10000));
  write_file(in_path, new_asset);
  const run_result got = insert({"--to=free", "--free"});
  ASSERT_EQ(got.exit_code, 0) << got.err;
  const std::vector<uint8_t> patched = read_file(rom_path);
  ASSERT_EQ(patched.size(), MIN_ROM_SIZE);
  EXPECT_EQ(word_at(patched, POINTER_OFFSET), 0x08010000u);
  EXPECT_NE(got.out.find("pointer at 0x0000E0: rewritten\n"), std::string::npos) << got.out;
  expect_decodes_to(patched, new_asset);
}

// No free run at all: --grow doubles the ROM, the asset goes into the new
// 0xFF space after the old end, and the grown ROM runs.
TEST_F(patched_rom, AnAssetInAGrownRomArrives) {
  write_file(rom_path, game(0));
  write_file(in_path, new_asset);
  const run_result refused = insert({"--to=free"});
  EXPECT_EQ(refused.exit_code, 1);
  const run_result got = insert({"--to=free", "--grow"});
  ASSERT_EQ(got.exit_code, 0) << got.err;
  const std::vector<uint8_t> patched = read_file(rom_path);
  ASSERT_EQ(patched.size(), 2 * MIN_ROM_SIZE);
  EXPECT_EQ(word_at(patched, POINTER_OFFSET), 0x08000000u + MIN_ROM_SIZE);
  expect_decodes_to(patched, new_asset);
}

}  // namespace
