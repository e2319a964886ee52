// SPDX-License-Identifier: MIT
// rom_scan_limit_test.cpp - the scan's work limit: where it stops, what it
// still reports, and that ROMs like a game's never reach it.
//
// The limit is a budget of decoded bytes for the whole scan. The tests check
// it against a model written here from that rule alone: the candidates are
// walked in offset order with rom_decode_at, their decoded bytes summed, and
// the first candidate met with the budget spent is where the scan must
// stop decoding; the streams before it, and every difference filter (which
// needs no decode), are the unlimited scan's. A listed stream whose decoded
// bytes start like a stream is followed through its layers at the cost of
// their decodes (the filter's own decode first, for a filter): with the
// budget spent, that inner stream is a candidate not decoded too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/stream_layers.h"
#include "rom_fixture.h"
#include "rom/rom_scan.h"

using namespace romtools;

namespace {

struct scan_outcome {
  std::vector<rom_stream> streams;
  std::vector<std::string> layers;  // each stream's layers, as "format:size ..." ("" for none)
  rom_scan_result summary;  // streams moved out
};

scan_outcome scan(const std::vector<uint8_t>& rom, const rom_scan_options& options) {
  rom_scan_result result;
  EXPECT_EQ(rom_scan(rom.data(), rom.size(), options, &result), rom_scan_ok);
  scan_outcome out;
  out.streams.assign(result.streams, result.streams + result.count);
  for (size_t k = 0; k < result.count; ++k) {
    std::string text;
    const stream_layer_list* list = rom_stream_layers(result, k);
    for (int l = 0; list != nullptr && l < list->count; ++l) {
      text += std::string(format_row(list->layers[l].format).word) + ":" +
              std::to_string(list->layers[l].decoded_size) + " ";
    }
    out.layers.push_back(text);
  }
  out.summary = result;
  out.summary.streams = nullptr;
  out.summary.layered = nullptr;
  rom_scan_free(&result);
  return out;
}

bool same(const rom_stream& a, const rom_stream& b) {
  return a.offset == b.offset && a.format == b.format && a.stream_size == b.stream_size &&
         a.decoded_size == b.decoded_size && a.pointers == b.pointers;
}

bool is_filter(stream_format f) { return f == format_diff8 || f == format_diff16; }

struct model_outcome {
  size_t unchecked = 0;
  uint32_t first_unchecked = 0;
  bool first_is_listed = false;  // the first unchecked is a listed stream's inner stream
  uint64_t spent = 0;
};

// The first 4 bytes a stream of the format decodes to, from the stream
// alone for a filter (its first units summed) and from out otherwise.
void first_decoded(stream_format format, const uint8_t* stream, const uint8_t* out, uint8_t head[4]) {
  const uint8_t* u = stream + 4;
  if (format == format_diff8) {
    head[0] = u[0];
    head[1] = static_cast<uint8_t>(head[0] + u[1]);
    head[2] = static_cast<uint8_t>(head[1] + u[2]);
    head[3] = static_cast<uint8_t>(head[2] + u[3]);
  } else if (format == format_diff16) {
    const unsigned first = u[0] | u[1] << 8;
    const unsigned second = (first + (u[2] | u[3] << 8)) & 0xFFFF;
    head[0] = static_cast<uint8_t>(first);
    head[1] = static_cast<uint8_t>(first >> 8);
    head[2] = static_cast<uint8_t>(second);
    head[3] = static_cast<uint8_t>(second >> 8);
  } else {
    for (int k = 0; k < 4; ++k) head[k] = out[k];
  }
}

// The rule, walked candidate by candidate.
model_outcome model(const std::vector<uint8_t>& rom, const rom_scan_options& options, uint64_t limit) {
  model_outcome m;
  std::vector<uint8_t> out(rom_decode_capacity(options.max_size));
  for (size_t offset = ROM_HEADER_SIZE; offset + 4 <= rom.size(); offset += 4) {
    stream_format format;
    if (!format_of_type(rom[offset], &format) || (options.formats >> format & 1) == 0) continue;
    const uint32_t declared = static_cast<uint32_t>(rom[offset + 1] | rom[offset + 2] << 8 | rom[offset + 3] << 16);
    if (declared < options.min_size || declared > options.max_size) continue;
    rom_stream_info info;
    if (is_filter(format)) {
      const uint32_t unit = format == format_diff8 ? 1 : 2;
      if (declared % unit != 0 || rom.size() - offset - 4 < declared) continue;
    } else {
      if (limit != 0 && m.spent >= limit) {
        if (m.unchecked++ == 0) m.first_unchecked = static_cast<uint32_t>(offset);
        continue;
      }
      rom_decode_at(rom.data(), rom.size(), offset, out.data(), &info);
      m.spent += info.result.decoded + ROM_DECODE_COST;
      if (info.result.status != stream_ok) continue;
      const size_effect effect = stream_size_effect(format, false, declared);
      if (effect.stored_past > 0 && !effect.stores_zeros) continue;
    }
    // Listed: its layers.
    uint8_t head[4];
    stream_format inner;
    uint32_t inner_size = 0;
    if (declared <= 4) continue;
    first_decoded(format, &rom[offset], out.data(), head);
    if (!stream_layer_candidate(head, declared, options.max_size, &inner, &inner_size)) continue;
    if (limit != 0 && m.spent >= limit) {
      if (m.unchecked++ == 0) {
        m.first_unchecked = static_cast<uint32_t>(offset);
        m.first_is_listed = true;
      }
      continue;
    }
    if (is_filter(format)) {
      rom_decode_at(rom.data(), rom.size(), offset, out.data(), &info);
      m.spent += info.result.decoded;
    }
    stream_layer_scratch scratch;
    stream_layers_found found;
    EXPECT_EQ(find_stream_layers(out.data(), declared, options.max_size, &scratch, &found), stream_layers_ok);
    stream_layer_scratch_free(&scratch);
    m.spent += found.decoded;
  }
  return m;
}

std::vector<uint8_t> repeated(const std::vector<uint32_t>& words, size_t size) {
  std::vector<uint8_t> rom(size);
  for (size_t k = 0; k + 4 <= size; k += 4) {
    const uint32_t w = words[k / 4 % words.size()];
    for (int b = 0; b < 4; ++b) rom[k + b] = static_cast<uint8_t>(w >> (8 * b));
  }
  return rom;
}

// Checks a limited scan against the model and the unlimited scan.
void check_against_model(const std::vector<uint8_t>& rom, rom_scan_options options, uint64_t limit) {
  options.work_limit = ROM_WORK_LIMIT_NONE;
  const scan_outcome unlimited = scan(rom, options);
  EXPECT_EQ(unlimited.summary.unchecked, 0u);
  EXPECT_EQ(unlimited.summary.work_limit, 0u);
  options.work_limit = limit;
  const scan_outcome limited = scan(rom, options);
  const model_outcome m = model(rom, options, limit);
  EXPECT_EQ(limited.summary.unchecked, m.unchecked);
  EXPECT_EQ(limited.summary.first_unchecked, m.first_unchecked);
  EXPECT_EQ(limited.summary.work_done, m.spent);
  EXPECT_EQ(limited.summary.work_limit, limit);
  std::vector<rom_stream> expected;
  // The layers of the streams before the first unchecked candidate are the
  // unlimited scan's too; after it none are looked at.
  std::vector<std::string> expected_layers;
  for (size_t k = 0; k < unlimited.streams.size(); ++k) {
    const rom_stream& s = unlimited.streams[k];
    if (m.unchecked == 0 || s.offset < m.first_unchecked || is_filter(s.format) ||
        (m.first_is_listed && s.offset == m.first_unchecked)) {
      expected.push_back(s);
      expected_layers.push_back(m.unchecked == 0 || s.offset < m.first_unchecked ? unlimited.layers[k] : "");
    }
  }
  ASSERT_EQ(limited.streams.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_TRUE(same(limited.streams[k], expected[k])) << "stream " << k << " at 0x" << std::hex
                                                       << expected[k].offset;
    EXPECT_EQ(limited.layers[k], expected_layers[k]) << "stream " << k;
  }
}

// 10 00 04 00 on every word: each candidate is a 1 KiB LZ77 stream that
// decodes in full, costing C = 1024 + ROM_DECODE_COST, so a limit of L
// lets exactly ceil(L / C) of them be decoded, and the next one is the
// first unchecked.
TEST(RomScanLimit, StopsAtTheCandidateAfterTheBudgetIsSpent) {
  const std::vector<uint8_t> rom = repeated({0x00040010}, 64 * 1024);
  const size_t candidates = (rom.size() - ROM_HEADER_SIZE) / 4;
  std::vector<uint8_t> out(rom_decode_capacity(1024));
  for (size_t k = 0; k < 8; ++k) {
    rom_stream_info info;
    ASSERT_EQ(rom_decode_at(rom.data(), rom.size(), ROM_HEADER_SIZE + 4 * k, out.data(), &info), stream_ok);
    ASSERT_EQ(info.result.decoded, 1024u);
  }
  struct row {
    uint64_t limit;
    size_t decoded;  // candidates decoded
  };
  constexpr uint64_t C = 1024 + ROM_DECODE_COST;
  const row rows[] = {{1, 1}, {C - 1, 1}, {C, 1}, {C + 1, 2}, {3 * C, 3}, {3 * C + 1, 4}, {7 * C, 7}};
  for (const row& r : rows) {
    SCOPED_TRACE("limit " + std::to_string(r.limit));
    rom_scan_options options;
    options.work_limit = r.limit;
    const scan_outcome s = scan(rom, options);
    EXPECT_EQ(s.summary.first_unchecked, ROM_HEADER_SIZE + 4 * r.decoded);
    EXPECT_EQ(s.summary.unchecked, candidates - r.decoded);
    EXPECT_EQ(s.summary.work_done, C * r.decoded);
    ASSERT_EQ(s.streams.size(), r.decoded);
    for (size_t k = 0; k < r.decoded; ++k) EXPECT_EQ(s.streams[k].offset, ROM_HEADER_SIZE + 4 * k);
    check_against_model(rom, options, r.limit);
  }
}

// Difference filters are decided from their header, and headers outside the
// window are turned away before any decode: neither costs anything, and
// filters are still reported after the limit is reached.
TEST(RomScanLimit, FiltersAndRejectedHeadersCostNothing) {
  struct row {
    const char* label;
    std::vector<uint32_t> words;
  };
  const row rows[] = {
      {"8-bit filters", {0x00040081}},
      {"LZ77 headers above the window", {0x08000010}},
      {"LZ77 headers below the window", {0x00001010}},
      {"LZ77 and 16-bit filters in turn", {0x00040010, 0x00040082}},
      {"run-length and 8-bit filters in turn", {0x00020030, 0x00010081, 0x00020030}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    const std::vector<uint8_t> rom = repeated(r.words, 32 * 1024);
    for (uint64_t limit : {uint64_t{1}, uint64_t{5000}, uint64_t{40000}}) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      check_against_model(rom, rom_scan_options(), limit);
    }
  }
  rom_scan_options options;
  options.work_limit = 1;
  const scan_outcome filters = scan(repeated({0x00040081}, 32 * 1024), options);
  EXPECT_EQ(filters.summary.unchecked, 0u);
  EXPECT_EQ(filters.summary.work_done, 0u);
  EXPECT_EQ(filters.streams.size(), (32 * 1024 - ROM_HEADER_SIZE) / 4 - 256);  // all but those that run off the end
  // After LZ77 candidates that reach the limit, the filters are still there.
  std::vector<uint8_t> mixed_rom = repeated({0x00040010}, 8 * 1024);
  const std::vector<uint8_t> filters_part = repeated({0x00040082}, 24 * 1024);
  mixed_rom.insert(mixed_rom.end(), filters_part.begin(), filters_part.end());
  check_against_model(mixed_rom, rom_scan_options(), 1);
  const scan_outcome mixed = scan(mixed_rom, options);
  EXPECT_GT(mixed.summary.unchecked, 0u);
  EXPECT_TRUE(mixed.streams.back().format == format_diff16);
  EXPECT_GT(mixed.streams.back().offset, mixed.summary.first_unchecked);
}

// A ROM of streams that have layers (a 16-bit filter's stream of a ramp
// under LZ77, one copy after another): the inner decodes are charged, and
// a limit that cuts through them agrees with the model, layers included.
TEST(RomScanLimit, InnerStreamsAreCharged) {
  std::vector<uint8_t> ramp;
  for (uint32_t i = 0; i < 256; ++i) {
    ramp.push_back(static_cast<uint8_t>(i));
    ramp.push_back(static_cast<uint8_t>(i / 4));
  }
  std::vector<uint8_t> stream = rom_fixture::encode(format_lz77, rom_fixture::encode(format_diff16, ramp));
  stream.resize((stream.size() + 3) / 4 * 4, 0);
  std::vector<uint8_t> rom(ROM_HEADER_SIZE, 0xFF);
  while (rom.size() < 64 * 1024) rom.insert(rom.end(), stream.begin(), stream.end());
  rom_scan_options options;
  options.work_limit = ROM_WORK_LIMIT_NONE;
  const scan_outcome all = scan(rom, options);
  const size_t copies = (rom.size() - ROM_HEADER_SIZE) / stream.size();
  size_t layered = 0;
  for (const std::string& l : all.layers) layered += l == "diff16:512 " ? 1 : 0;
  EXPECT_EQ(layered, copies);
  // Each copy costs its own decode and its inner one.
  EXPECT_GE(all.summary.work_done, copies * (516 + ROM_DECODE_COST + 512));
  for (uint64_t limit : {uint64_t{1}, uint64_t{516 + ROM_DECODE_COST}, uint64_t{5000}, uint64_t{40000}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    check_against_model(rom, rom_scan_options(), limit);
  }
}

// Generated ROMs like a game's: limits that cut through their streams agree
// with the model, and the default limit is never reached.
TEST(RomScanLimit, GeneratedRomsNeverReachTheDefaultLimit) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const rom_fixture::generated_rom rom = rom_fixture::make_rom(seed);
    const scan_outcome s = scan(rom.bytes, rom_scan_options());
    EXPECT_EQ(s.summary.unchecked, 0u);
    EXPECT_EQ(s.summary.work_limit, 8 * uint64_t{rom.bytes.size()} + (uint64_t{64} << 20));
    EXPECT_GT(s.summary.work_done, 0u);
    EXPECT_LT(s.summary.work_done, s.summary.work_limit);
    rom_scan_options none;
    none.work_limit = ROM_WORK_LIMIT_NONE;
    const scan_outcome unlimited = scan(rom.bytes, none);
    ASSERT_EQ(s.streams.size(), unlimited.streams.size());
    for (size_t k = 0; k < s.streams.size(); ++k) EXPECT_TRUE(same(s.streams[k], unlimited.streams[k]));
    for (uint64_t limit : {uint64_t{1}, s.summary.work_done / 3, s.summary.work_done - 1, s.summary.work_done}) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      check_against_model(rom.bytes, rom_scan_options(), limit);
    }
  }
}

}  // namespace
