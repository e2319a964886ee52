// SPDX-License-Identifier: MIT
// patch_create_test.cpp - bps_create and ips_create: every patch they
// write for seeded ROM-like pairs (changed, moved, inserted, deleted
// regions; empty, one-byte, equal, shorter, longer files) is applied by the
// oracles' plain appliers and by the library's, and must give the modified
// file; then what each format's users trip on: IPS's "EOF" offset, its cut,
// its 16 MiB end, its runs and record splits, and BPS's size for a moved
// stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "patch/patch.h"
#include "patch_builder.h"
#include "patch_oracle.h"
#include "random_source.h"

using namespace romtools;
using patch_test_support::ips_record;
using patch_test_support::ips_records;
using test_support::random_source;

namespace {

using bytes = std::vector<uint8_t>;

bytes make_bps(const bytes& source, const bytes& target) {
  patch_output out;
  const patch_status status = bps_create(source.data(), source.size(), target.data(), target.size(), &out);
  EXPECT_EQ(status, patch_ok) << patch_status_phrase(status);
  bytes patch(out.bytes, out.bytes + out.size);
  patch_output_free(&out);
  return patch;
}

bytes make_ips(const bytes& original, const bytes& modified) {
  patch_output out;
  const patch_status status = ips_create(original.data(), original.size(), modified.data(), modified.size(), &out);
  EXPECT_EQ(status, patch_ok) << patch_status_phrase(status);
  bytes patch(out.bytes, out.bytes + out.size);
  patch_output_free(&out);
  return patch;
}

bytes library_apply(const bytes& source, const bytes& patch) {
  patch_output out;
  const patch_result r = patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out);
  EXPECT_EQ(r.status, patch_ok) << patch_status_phrase(r.status);
  bytes result(out.bytes, out.bytes + out.size);
  patch_output_free(&out);
  return result;
}

// Both appliers give `modified` from `original` with `patch`.
void expect_applies(const bytes& original, const bytes& patch, const bytes& modified) {
  const patch_reference::apply_result oracle = patch_reference::apply_any(original, patch);
  ASSERT_TRUE(oracle.ok) << oracle.fault;
  EXPECT_TRUE(oracle.output == modified) << "oracle's output differs (" << oracle.output.size() << " bytes, "
                                         << modified.size() << " expected)";
  EXPECT_TRUE(library_apply(original, patch) == modified);
}

// ROM-like bytes: runs of 0x00 and 0xFF fill, random data, and pieces that
// repeat earlier ones (tiles, tables, text).
bytes rom_like(random_source& rng, size_t size) {
  bytes out;
  out.reserve(size);
  while (out.size() < size) {
    const size_t piece = std::min<size_t>(size - out.size(), 16 + rng.below(2000));
    switch (rng.below(4)) {
      case 0: out.insert(out.end(), piece, rng.below(2) ? 0xFF : 0x00); break;
      case 1:
        if (out.size() > piece) {
          const size_t from = rng.below(static_cast<uint32_t>(out.size() - piece));
          for (size_t k = 0; k < piece; ++k) out.push_back(out[from + k]);
          break;
        }
        [[fallthrough]];  // too little yet to repeat
      default:
        for (size_t k = 0; k < piece; ++k) out.push_back(rng.byte());
    }
  }
  return out;
}

// One edit of a ROM hacker's: a changed region, a moved block, an inserted
// or deleted block, a grown or cut end.
bytes edited(random_source& rng, const bytes& original, int edits) {
  bytes m = original;
  for (int e = 0; e < edits; ++e) {
    const size_t size = m.size();
    const size_t at = size == 0 ? 0 : rng.below(static_cast<uint32_t>(size));
    const size_t length = std::min<size_t>(size - at, 1 + rng.below(3000));
    switch (rng.below(6)) {
      case 0:  // changed bytes in place
        for (size_t k = 0; k < length; ++k) m[at + k] = rng.byte();
        break;
      case 1: {  // a block moved elsewhere, its old place filled
        const bytes block(m.begin() + at, m.begin() + at + length);
        std::fill(m.begin() + at, m.begin() + at + length, 0xFF);
        const size_t to = size - length == 0 ? 0 : rng.below(static_cast<uint32_t>(size - length + 1));
        std::copy(block.begin(), block.end(), m.begin() + to);
        break;
      }
      case 2: {  // new bytes inserted
        bytes fresh(1 + rng.below(2000));
        for (uint8_t& b : fresh) b = rng.byte();
        m.insert(m.begin() + at, fresh.begin(), fresh.end());
        break;
      }
      case 3:  // bytes deleted
        m.erase(m.begin() + at, m.begin() + at + length);
        break;
      case 4:  // the end grown, with fill or data
        m.insert(m.end(), 1 + rng.below(4000), rng.below(2) ? 0xFF : rng.byte());
        break;
      default:  // the end cut
        m.resize(size - length);
        break;
    }
  }
  return m;
}

TEST(PatchCreate, RoundTripsOfEditedRomLikeFiles) {
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    random_source rng(seed);
    SCOPED_TRACE(rng.describe());
    const bytes original = rom_like(rng, rng.below(4) == 0 ? rng.below(64) : 1000 + rng.below(200000));
    const bytes modified = edited(rng, original, 1 + static_cast<int>(rng.below(8)));
    const bytes bps = make_bps(original, modified);
    expect_applies(original, bps, modified);
    const bytes ips = make_ips(original, modified);
    expect_applies(original, ips, modified);
  }
}

TEST(PatchCreate, EdgeSizes) {
  random_source rng(99);
  const bytes some = rom_like(rng, 5000);
  bytes one_changed = some;
  one_changed[4321] ^= 0x5A;
  struct size_case {
    const char* label;
    bytes original;
    bytes modified;
  } cases[] = {
      {"both empty", {}, {}},
      {"from nothing", {}, some},
      {"to nothing", some, {}},
      {"one byte to one byte", {0x11}, {0x22}},
      {"one byte to the same", {0x11}, {0x11}},
      {"one byte grown", {0x11}, {0x11, 0x22}},
      {"equal files", some, some},
      {"one byte changed", some, one_changed},
      {"shorter", some, bytes(some.begin(), some.begin() + 4000)},
      {"one byte shorter", some, bytes(some.begin(), some.end() - 1)},
      {"longer by zeros", some, [&] { bytes m = some; m.resize(9000, 0); return m; }()},
      {"longer by data", some, [&] { bytes m = some; m.insert(m.end(), some.begin(), some.begin() + 3000); return m; }()},
      {"shorter than a window", {1, 2, 3}, {3, 2, 1, 0, 9}},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.label);
    expect_applies(c.original, make_bps(c.original, c.modified), c.modified);
    expect_applies(c.original, make_ips(c.original, c.modified), c.modified);
  }
  // Equal files: BPS is a header, one SourceRead and its footer; IPS
  // "PATCH" and "EOF" alone.
  EXPECT_LE(make_bps(some, some).size(), 4u + 3 * 2 + 1 + 2 + 12);
  EXPECT_EQ(make_ips(some, some), (bytes{'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F'}));
}

// A stream moved to a new place, and a new stream put at a new place: the
// patch carries at most the new stream's bytes and 64 more.
TEST(BpsCreate, MovedStreamCostsAtMostItsSizePlus64) {
  random_source rng(7);
  const bytes rom = rom_like(rng, 1 << 20);
  const size_t old_at = 0x40000, new_at = 0xC0000, length = 6000;
  struct moved_case {
    const char* label;
    bool fresh;  // new bytes, not the old stream's
  } cases[] = {{"the same stream moved", false}, {"a new stream in a new place", true}};
  for (const moved_case& c : cases) {
    SCOPED_TRACE(c.label);
    bytes stream(rom.begin() + old_at, rom.begin() + old_at + length);
    if (c.fresh) {
      for (uint8_t& b : stream) b = rng.byte();
    }
    bytes modified = rom;
    std::fill(modified.begin() + old_at, modified.begin() + old_at + length, 0xFF);
    std::copy(stream.begin(), stream.end(), modified.begin() + new_at);
    const bytes patch = make_bps(rom, modified);
    expect_applies(rom, patch, modified);
    EXPECT_LE(patch.size(), length + 64);
    if (!c.fresh) {
      EXPECT_LE(patch.size(), 64u);  // the moved bytes are a copy from the source
    }
  }
}

// The source is indexed at every 4th position: a stream that moves from an
// unaligned place is found a few bytes into it, and the copy must still
// start where the stream does.
TEST(BpsCreate, AMovedStreamIsOneCopyFromWhereItStarts) {
  random_source rng(8);
  const bytes rom = rom_like(rng, 1 << 19);
  const size_t length = 3000;
  for (const size_t old_at : {size_t{0x20001}, size_t{0x20002}, size_t{0x20003}}) {
    SCOPED_TRACE(old_at);
    const size_t new_at = 0x60000;
    bytes modified = rom;
    std::copy(rom.begin() + old_at, rom.begin() + old_at + length, modified.begin() + new_at);
    const bytes patch = make_bps(rom, modified);
    expect_applies(rom, patch, modified);
    bool found = false;
    for (const patch_test_support::bps_action& a : patch_test_support::bps_actions(patch)) {
      if (a.kind != 2) continue;
      // Bytes on either side may happen to match too; the copy covers the stream.
      EXPECT_LE(a.at, new_at);
      EXPECT_EQ(static_cast<uint64_t>(a.from) + (new_at - a.at), old_at);
      EXPECT_GE(a.at + a.length, new_at + length);
      found = true;
    }
    EXPECT_TRUE(found) << "no source copy";
  }
}

// After a few KiB of new bytes the creator looks for matches at every 7th
// position only: what follows the new bytes, unchanged bytes or a block
// copied from elsewhere, must still be read from the first byte it starts
// at, so that the literal bytes are the new ones and no more.
TEST(BpsCreate, LongNewDataCarriesNoMoreLiteralsThanItsBytes) {
  random_source rng(12);
  const bytes rom = rom_like(rng, 1 << 19);
  const size_t at = 0x30000, fresh = 5000 + rng.below(64);
  struct tail_case {
    const char* label;
    bool copied;  // a block from elsewhere after the new bytes, or the ROM's own bytes
  } cases[] = {{"unchanged bytes after", false}, {"a copied block after", true}};
  for (const tail_case& c : cases) {
    SCOPED_TRACE(c.label);
    bytes modified = rom;
    for (size_t k = 0; k < fresh; ++k) modified[at + k] = rng.byte();
    // New bytes that happen to equal the old ones at either end would be
    // read from the source: keep both ends different.
    modified[at] = static_cast<uint8_t>(rom[at] ^ 0x80);
    modified[at + fresh - 1] = static_cast<uint8_t>(rom[at + fresh - 1] ^ 0x80);
    if (c.copied) {
      std::copy(rom.begin() + 0x50001, rom.begin() + 0x50001 + 3000, modified.begin() + at + fresh);
    }
    const bytes patch = make_bps(rom, modified);
    expect_applies(rom, patch, modified);
    uint64_t literals = 0;
    for (const patch_test_support::bps_action& a : patch_test_support::bps_actions(patch)) {
      if (a.kind == 1) literals += a.length;
    }
    EXPECT_EQ(literals, fresh);
  }
}

TEST(BpsCreate, InsertedBytesShiftTheRestAsOneCopy) {
  random_source rng(11);
  const bytes rom = rom_like(rng, 300000);
  bytes modified = rom;
  const bytes fresh = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  modified.insert(modified.begin() + 1000, fresh.begin(), fresh.end());
  const bytes patch = make_bps(rom, modified);
  expect_applies(rom, patch, modified);
  EXPECT_LE(patch.size(), 64u);
  patch_info info;
  ASSERT_EQ(patch_describe(patch.data(), patch.size(), &info).status, patch_ok);
  EXPECT_EQ(info.metadata_size, 0u);
  EXPECT_GE(info.source_copies, 1u);
}

// --- IPS ---

constexpr uint32_t EOF_OFFSET = 0x454F46;

TEST(IpsCreate, NoRecordStartsAtTheOffsetThatReadsEof) {
  const bytes original(EOF_OFFSET + 0x20, 0x00);
  struct eof_case {
    const char* label;
    size_t begin, end;  // the changed bytes
    bool random;        // random bytes, or one repeated byte (a run record)
  } cases[] = {
      {"one byte at it", EOF_OFFSET, EOF_OFFSET + 1, true},
      {"data from it", EOF_OFFSET, EOF_OFFSET + 10, true},
      {"a run from it", EOF_OFFSET, EOF_OFFSET + 30, false},
      {"a 65535-byte split landing on it", EOF_OFFSET - 0xFFFF, EOF_OFFSET + 8, true},
      {"a run split landing on it", EOF_OFFSET - 0xFFFF, EOF_OFFSET + 8, false},
  };
  random_source rng(5);
  for (const eof_case& c : cases) {
    SCOPED_TRACE(c.label);
    bytes modified = original;
    for (size_t k = c.begin; k < c.end; ++k) modified[k] = c.random ? static_cast<uint8_t>(1 + rng.below(255)) : 0x42;
    const bytes patch = make_ips(original, modified);
    expect_applies(original, patch, modified);
    for (const ips_record& r : ips_records(patch)) EXPECT_NE(r.offset, EOF_OFFSET);
    // The records read to "EOF" end three bytes before the patch does.
    EXPECT_EQ(patch[patch.size() - 3], 'E');
  }
}

TEST(IpsCreate, CutsAShorterFileAndGrowsALongerOne) {
  const bytes original = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Shorter, nothing else changed: no record, "EOF" and the size 6.
  const bytes shorter(original.begin(), original.begin() + 6);
  EXPECT_EQ(make_ips(original, shorter), (bytes{'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F', 0, 0, 6}));
  // Longer: the new bytes are a record at the old end.
  bytes longer = original;
  longer.push_back(0);
  longer.push_back(0xEE);
  EXPECT_EQ(make_ips(original, longer), (bytes{'P', 'A', 'T', 'C', 'H', 0, 0, 10, 0, 2, 0, 0xEE, 'E', 'O', 'F'}));
}

TEST(IpsCreate, GapsRunsAndSplits) {
  const bytes original(200000, 0x00);
  struct layout_case {
    const char* label;
    std::vector<std::pair<size_t, uint8_t>> changes;  // offset, new byte
    bytes patch;  // exact, when not empty
    size_t records;  // data records
    size_t runs;
  } cases[] = {
      // Two changes 3 bytes apart: one record of 5 bytes (the gap's 3
      // unchanged bytes cost less than a second header).
      {"a short gap merged", {{100, 1}, {104, 2}}, {'P', 'A', 'T', 'C', 'H', 0, 0, 100, 0, 5, 1, 0, 0, 0, 2, 'E', 'O', 'F'}, 1, 0},
      // Five unchanged bytes between: two records.
      {"a long gap kept", {{100, 1}, {106, 2}},
       {'P', 'A', 'T', 'C', 'H', 0, 0, 100, 0, 1, 1, 0, 0, 106, 0, 1, 2, 'E', 'O', 'F'}, 2, 0},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.label);
    bytes modified = original;
    for (const auto& change : c.changes) modified[change.first] = change.second;
    const bytes patch = make_ips(original, modified);
    expect_applies(original, patch, modified);
    EXPECT_EQ(patch, c.patch);
  }

  // A run of 1000 bytes: one run record, 8 bytes.
  bytes run = original;
  std::fill(run.begin() + 5000, run.begin() + 6000, 0x33);
  const bytes run_patch = make_ips(original, run);
  expect_applies(original, run_patch, run);
  EXPECT_EQ(run_patch, (bytes{'P', 'A', 'T', 'C', 'H', 0, 0x13, 0x88, 0, 0, 0x03, 0xE8, 0x33, 'E', 'O', 'F'}));

  // Runs inside data: a long one becomes a run record, a short one stays data.
  random_source rng(3);
  bytes mixed = original;
  for (size_t k = 1000; k < 1100; ++k) mixed[k] = static_cast<uint8_t>(1 + rng.below(255));
  std::fill(mixed.begin() + 1040, mixed.begin() + 1060, 0x44);  // 20: worth a run record between data
  std::fill(mixed.begin() + 1080, mixed.begin() + 1090, 0x55);  // 10: not
  const bytes mixed_patch = make_ips(original, mixed);
  expect_applies(original, mixed_patch, mixed);
  const std::vector<ips_record> mixed_records = ips_records(mixed_patch);
  ASSERT_EQ(mixed_records.size(), 3u);
  EXPECT_EQ(mixed_records[1].size, 0u);
  EXPECT_EQ(mixed_records[1].offset, 1040u);
  EXPECT_EQ(mixed_records[1].count, 20u);

  // 70000 changed bytes: records of at most 65535.
  bytes wide = original;
  for (size_t k = 10; k < 70010; ++k) wide[k] = static_cast<uint8_t>(1 + rng.below(255));
  const bytes wide_patch = make_ips(original, wide);
  expect_applies(original, wide_patch, wide);
  const std::vector<ips_record> wide_records = ips_records(wide_patch);
  ASSERT_EQ(wide_records.size(), 2u);
  EXPECT_EQ(wide_records[0].size, 0xFFFFu);
  EXPECT_EQ(wide_records[1].offset, 10u + 0xFFFF);
  EXPECT_EQ(wide_records[1].size, 70000u - 0xFFFF);
}

TEST(IpsCreate, RefusesWhatThreeByteOffsetsCannotReach) {
  const size_t mib16 = size_t{1} << 24;
  const bytes small(16, 0);
  bytes full(mib16, 0);
  full.back() = 1;  // the last byte IPS can address: 0xFFFFFF
  expect_applies(small, make_ips(small, full), full);

  const bytes over(mib16 + 1, 0);
  struct refusal_case {
    const char* label;
    const bytes* original;
    const bytes* modified;
  } cases[] = {
      {"a modified file past 16 MiB", &small, &over},
      // 16 MiB exactly, from a longer file: the cut size 0x1000000 has no 3 bytes.
      {"a cut to 16 MiB", &over, &full},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.label);
    patch_output out;
    EXPECT_EQ(ips_create(c.original->data(), c.original->size(), c.modified->data(), c.modified->size(), &out),
              patch_ips_file_too_large);
    EXPECT_EQ(out.bytes, nullptr);
  }
}

}  // namespace
