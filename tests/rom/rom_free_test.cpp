// SPDX-License-Identifier: MIT
// rom_free_test.cpp - rom_free_space and the cartridge header's repair.
//
// The free runs are checked against a model written from what a free run
// is, not from the walk: mark every byte a run may hold (after the header,
// outside every listed stream, before the scan's limit), take each maximal
// stretch of one fill byte among them, start it at the first aligned
// offset in it, and keep it when what is left is long enough. The streams
// are a hand-made scan result, so that the search is tested apart from the
// scan; one case runs the real scan over a stream of zeros. The header's
// repair is checked with the BIOS's own condition: the bytes 0xA0..0xBD
// and 0x19 sum to 0 modulo 256.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "random_source.h"
#include "rom/gba_header.h"
#include "rom/rom_free.h"
#include "rom/rom_scan.h"

using namespace romtools;

namespace {

struct run {
  uint32_t offset;
  uint32_t size;
  uint8_t byte;
  bool operator==(const run& o) const { return offset == o.offset && size == o.size && byte == o.byte; }
};

std::ostream& operator<<(std::ostream& os, const run& r) {
  return os << "{0x" << std::hex << r.offset << ", " << std::dec << r.size << ", 0x" << std::hex << int{r.byte}
            << std::dec << "}";
}

// A scan result that lists the given streams (offset, stream size), the
// rest of each record left as a real scan would not care for here.
struct fake_scan {
  std::vector<rom_stream> streams;
  rom_scan_result result;
  fake_scan(std::initializer_list<std::pair<uint32_t, uint32_t>> listed, size_t unchecked = 0,
            uint32_t first_unchecked = 0) {
    for (const auto& s : listed) streams.push_back(rom_stream{s.first, format_diff8, s.second, s.second, 0});
    result.streams = streams.empty() ? nullptr : streams.data();
    result.count = streams.size();
    result.unchecked = unchecked;
    result.first_unchecked = first_unchecked;
  }
};

std::vector<run> free_runs(const std::vector<uint8_t>& rom, const rom_scan_result& listed,
                           const rom_free_options& options) {
  rom_free_result result;
  EXPECT_EQ(rom_free_space(rom.data(), rom.size(), listed, options, &result), rom_scan_ok);
  std::vector<run> out;
  for (size_t k = 0; k < result.count; ++k) out.push_back({result.runs[k].offset, result.runs[k].size, result.runs[k].byte});
  rom_free_space_free(&result);
  return out;
}

// The model of the file's comment.
std::vector<run> model_runs(const std::vector<uint8_t>& rom, const rom_scan_result& listed,
                            const rom_free_options& options) {
  const size_t limit = listed.unchecked > 0 ? std::min<size_t>(listed.first_unchecked, rom.size()) : rom.size();
  std::vector<bool> allowed(rom.size(), false);
  for (size_t i = ROM_HEADER_SIZE; i < limit; ++i) allowed[i] = true;
  for (size_t k = 0; k < listed.count; ++k) {
    const rom_stream& s = listed.streams[k];
    for (size_t i = s.offset; i < s.offset + s.stream_size && i < rom.size(); ++i) allowed[i] = false;
  }
  const auto fill = [&](uint8_t b) {
    return options.fill == ROM_FREE_ANY_FILL ? (b == 0x00 || b == 0xFF) : b == options.fill;
  };
  const size_t min_size = options.min_size == 0 ? 1 : options.min_size;
  std::vector<run> out;
  size_t i = 0;
  while (i < rom.size()) {
    if (!allowed[i] || !fill(rom[i])) {
      ++i;
      continue;
    }
    size_t e = i;
    while (e < rom.size() && allowed[e] && rom[e] == rom[i]) ++e;
    const size_t start = (i + 3) / 4 * 4;
    if (start < e && e - start >= min_size) {
      out.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(e - start), rom[i]});
    }
    i = e;
  }
  return out;
}

std::vector<uint8_t> filler(size_t n) { return std::vector<uint8_t>(n, 0x5A); }

void set(std::vector<uint8_t>* rom, size_t from, size_t to, uint8_t b) {
  std::fill(rom->begin() + static_cast<long>(from), rom->begin() + static_cast<long>(to), b);
}

TEST(RomFreeSpace, HandBuiltCases) {
  struct row {
    const char* label;
    std::vector<uint8_t> rom;
    fake_scan listed;
    rom_free_options options;
    std::vector<run> expected;
  };
  std::vector<uint8_t> zeros_from_0 = filler(0x400);
  set(&zeros_from_0, 0, 0x200, 0x00);
  std::vector<uint8_t> unaligned = filler(0x400);
  set(&unaligned, 0x101, 0x180, 0xFF);  // starts inside a word: listed from 0x104
  std::vector<uint8_t> exact = filler(0x400);
  set(&exact, 0x100, 0x140, 0xFF);  // 64 bytes
  set(&exact, 0x200, 0x23F, 0x00);  // 63 bytes
  std::vector<uint8_t> both = filler(0x400);
  set(&both, 0x100, 0x180, 0x00);
  set(&both, 0x180, 0x200, 0xFF);  // a 0x00 run, then a 0xFF run
  std::vector<uint8_t> to_end = filler(0x402);
  set(&to_end, 0x300, 0x402, 0xFF);  // ends the ROM, not on a word
  std::vector<uint8_t> other = filler(0x400);
  set(&other, 0x100, 0x200, 0xEE);
  rom_free_options ff_only;
  ff_only.fill = 0xFF;
  rom_free_options ee_only;
  ee_only.fill = 0xEE;
  rom_free_options min_one;
  min_one.min_size = 0;
  std::vector<uint8_t> tiny = filler(0x200);
  set(&tiny, 0x100, 0x101, 0x00);
  const row rows[] = {
      {"the header is never free", zeros_from_0, fake_scan({}), {}, {{0xC0, 0x140, 0x00}}},
      {"an unaligned start moves to the next word", unaligned, fake_scan({}), {}, {{0x104, 0x7C, 0xFF}}},
      {"exactly the minimum, and one short of it", exact, fake_scan({}), {}, {{0x100, 64, 0xFF}}},
      {"two bytes side by side are two runs", both, fake_scan({}), {}, {{0x100, 0x80, 0x00}, {0x180, 0x80, 0xFF}}},
      {"--fill keeps one byte", both, fake_scan({}), ff_only, {{0x180, 0x80, 0xFF}}},
      {"any byte may be the fill", other, fake_scan({}), ee_only, {{0x100, 0x100, 0xEE}}},
      {"0xEE is not free by default", other, fake_scan({}), {}, {}},
      {"the ROM's end ends a run", to_end, fake_scan({}), {}, {{0x300, 0x102, 0xFF}}},
      {"a stream inside a run cuts it", zeros_from_0, fake_scan({{0x120, 0x21}}), {},
       {{0xC0, 0x60, 0x00}, {0x144, 0xBC, 0x00}}},
      {"a run cut before a stream, and resumed after it", zeros_from_0, fake_scan({{0x180, 0x10}}), {},
       {{0xC0, 0xC0, 0x00}, {0x190, 0x70, 0x00}}},
      {"overlapping streams block their union", zeros_from_0, fake_scan({{0xC0, 0x40}, {0xD0, 0x100}}), {},
       {}},  // 0xC0..0x1D0 blocked; 0x1D0..0x200 is 48 bytes
      {"nothing past the scan's limit", zeros_from_0, fake_scan({}, 3, 0x150), {}, {{0xC0, 0x90, 0x00}}},
      {"min 0 lists a single byte", tiny, fake_scan({}), min_one, {{0x100, 1, 0x00}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    const std::vector<run> got = free_runs(r.rom, r.listed.result, r.options);
    EXPECT_EQ(got, r.expected);
    EXPECT_EQ(model_runs(r.rom, r.listed.result, r.options), r.expected);  // the model agrees with the table
  }
}

// Random ROMs of stretches of random bytes, zeros and 0xFF, with random
// listed streams (some overlapping): the search is the model's.
TEST(RomFreeSpace, MatchesTheModelOnRandomRoms) {
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    test_support::random_source rng(seed);
    SCOPED_TRACE(rng.describe());
    std::vector<uint8_t> rom(0x800 + rng.below(0x800));
    for (size_t i = 0; i < rom.size();) {
      const size_t n = 1 + rng.below(200);
      const uint32_t kind = rng.below(3);
      for (size_t k = 0; k < n && i < rom.size(); ++k, ++i) rom[i] = kind == 0 ? rng.byte() : kind == 1 ? 0x00 : 0xFF;
    }
    fake_scan listed({}, rng.below(4) == 0 ? 1 : 0, rng.below(static_cast<uint32_t>(rom.size())));
    uint32_t at = 0xC0;
    while (listed.streams.size() < 8) {
      at += rng.below(0x200) / 4 * 4;
      if (at >= rom.size()) break;
      listed.streams.push_back(rom_stream{at, format_lz77, 1 + rng.below(0x180), 0, 0});
    }
    listed.result.streams = listed.streams.empty() ? nullptr : listed.streams.data();
    listed.result.count = listed.streams.size();
    rom_free_options options;
    options.min_size = rng.below(100);
    if (rng.below(3) == 0) options.fill = rng.below(2) == 0 ? 0x00 : 0xFF;
    EXPECT_EQ(free_runs(rom, listed.result, options), model_runs(rom, listed.result, options));
  }
}

// A diff8 stream of 256 zeros, which the scan lists: its zeros are data.
TEST(RomFreeSpace, AStreamOfZerosIsNotFree) {
  std::vector<uint8_t> rom(0x800, 0x00);
  const uint8_t header[] = {0x81, 0x00, 0x01, 0x00};
  std::copy(header, header + 4, rom.begin() + 0x400);
  rom_scan_result listed;
  ASSERT_EQ(rom_scan(rom.data(), rom.size(), rom_scan_options(), &listed), rom_scan_ok);
  ASSERT_EQ(listed.count, 1u);
  EXPECT_EQ(free_runs(rom, listed, rom_free_options()),
            (std::vector<run>{{0xC0, 0x340, 0x00}, {0x504, 0x2FC, 0x00}}));
  rom_scan_free(&listed);
}

// --- the cartridge header ---

std::vector<uint8_t> header_rom() {
  std::vector<uint8_t> rom(0x200, 0x00);
  const uint8_t branch[] = {0x2E, 0x00, 0x00, 0xEA};
  std::copy(branch, branch + 4, rom.begin());
  const std::string title = "FIXTEST";
  std::copy(title.begin(), title.end(), rom.begin() + 0xA0);
  const std::string code = "AFXE01";
  std::copy(code.begin(), code.end(), rom.begin() + 0xAC);
  rom[0xBC] = 0x03;  // version
  return rom;
}

// What the BIOS asks of a header before it boots the cartridge.
bool bios_accepts_checksum(const std::vector<uint8_t>& rom) {
  unsigned sum = 0x19;
  for (size_t i = 0xA0; i <= 0xBD; ++i) sum += rom[i];
  return sum % 256 == 0;
}

TEST(GbaHeaderRepair, SetsTheFixedValueAndTheChecksum) {
  struct row {
    const char* label;
    uint8_t fixed;
    int checksum;  // -1: the right one
    bool fixed_changed;
    bool checksum_changed;
  };
  const row rows[] = {
      {"both wrong", 0x00, 0x00, true, true},
      {"checksum wrong", 0x96, 0x12, false, true},
      {"fixed value wrong, checksum right for it", 0x95, -1, true, true},
      {"both right", 0x96, -1, false, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    std::vector<uint8_t> rom = header_rom();
    rom[0xB2] = r.fixed;
    if (r.checksum < 0) {
      for (int c = 0; c < 256; ++c) {
        rom[0xBD] = static_cast<uint8_t>(c);
        if (bios_accepts_checksum(rom)) break;
      }
      ASSERT_TRUE(bios_accepts_checksum(rom));
    } else {
      rom[0xBD] = static_cast<uint8_t>(r.checksum);
    }
    const std::vector<uint8_t> before = rom;
    ASSERT_TRUE(has_gba_header_shape(rom.data(), rom.size()));
    EXPECT_EQ(looks_like_gba_rom(rom.data(), rom.size()), r.fixed == 0x96);
    gba_header_repair repair;
    EXPECT_EQ(repair_gba_header(rom.data(), &repair), r.fixed_changed || r.checksum_changed);
    EXPECT_EQ(repair.fixed_changed, r.fixed_changed);
    EXPECT_EQ(repair.checksum_changed, r.checksum_changed);
    EXPECT_EQ(repair.fixed_was, r.fixed);
    EXPECT_EQ(repair.checksum_was, before[0xBD]);
    EXPECT_EQ(repair.checksum_now, rom[0xBD]);
    EXPECT_EQ(rom[0xB2], 0x96);
    EXPECT_TRUE(bios_accepts_checksum(rom));
    EXPECT_TRUE(looks_like_gba_rom(rom.data(), rom.size()));
    // Only those two bytes change.
    for (size_t i = 0; i < rom.size(); ++i) {
      if (i != 0xB2 && i != 0xBD) {
        EXPECT_EQ(rom[i], before[i]) << i;
      }
    }
  }
}

TEST(GbaHeaderRepair, ShapeWithoutTheFixedValue) {
  std::vector<uint8_t> rom = header_rom();
  EXPECT_TRUE(has_gba_header_shape(rom.data(), rom.size()));
  EXPECT_FALSE(has_gba_header_shape(rom.data(), 0xBF));  // shorter than the header
  rom[3] = 0xEB;                                          // no branch
  EXPECT_FALSE(has_gba_header_shape(rom.data(), rom.size()));
  rom = header_rom();
  rom[0xA1] = 0x01;  // a control byte in the title
  EXPECT_FALSE(has_gba_header_shape(rom.data(), rom.size()));
}

}  // namespace
