// SPDX-License-Identifier: MIT
// judge_test.cpp - streams decoded on mGBA's GBA BIOS: the library's LZ77
// streams through both routines, and hand-built streams of the other
// formats with the bytes the format description gives them.
//
// The BIOS is the judge a game would face. kelp's, --vram's, --best's and
// --pad's streams must decode to exactly the input through LZ77UnCompWram
// and leave the destination's pattern intact past the decoded size; the
// VRAM-safe streams must do the same through LZ77UnCompVram, where a
// stream with a distance-1 reference must not (the fault --vram avoids).
// The other formats' rows pin the bytes the BIOS stores, including the
// odd-size behaviours measured on this emulator, so that encoders of those
// formats can be judged the same way.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gba_bios_judge.h"
#include "judge_checked.h"
#include "kelp_encode.h"
#include "lz77/lz77_compress.h"
#include "lz77_decode.h"
#include "sample_inputs.h"

using namespace romtools;
using namespace gba_bios_judge;

namespace {

// Bytes past the decoded size that the judge reads back, so that a store
// past the end is seen.
constexpr size_t MARGIN = 8;

std::vector<uint8_t> kelp_stream(const std::vector<uint8_t>& input) {
  std::vector<uint8_t> stream(static_cast<size_t>(lz77_worst_case_size(static_cast<int64_t>(input.size()))));
  stream.resize(static_cast<size_t>(kelp_encode(input.data(), static_cast<int32_t>(input.size()), stream.data())));
  return stream;
}

std::vector<uint8_t> dulse_stream(const std::vector<uint8_t>& input, const encode_options& options) {
  const int32_t n = static_cast<int32_t>(input.size());
  std::vector<uint8_t> stream(static_cast<size_t>(lz77_encode_capacity(n)));
  int32_t length = 0;
  EXPECT_EQ(lz77_encode(nullptr, input.data(), n, options, stream.data(), &length), encode_ok);
  stream.resize(static_cast<size_t>(length));
  return stream;
}

bool has_distance_one(const std::vector<uint8_t>& stream) {
  std::vector<lz77_reference::lz77_token> tokens;
  EXPECT_EQ(lz77_reference::decode_lz77(stream, &tokens).status, lz77_reference::decode_status::ok);
  for (const lz77_reference::lz77_token& t : tokens) {
    if (t.is_reference && t.distance == 1) return true;
  }
  return false;
}

// The first byte where the BIOS's output differs from expected, or where a
// byte not to be stored was (expected[i] < 0: the pattern must be intact),
// as "offset i: ..."; empty when the whole destination is as expected.
std::string first_difference(const judge_result& r, const std::vector<int>& expected) {
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] < 0) {
      if (r.written[i] || r.output[i] != judge_pattern_byte(i)) {
        return "offset " + std::to_string(i) + ": stored " + std::to_string(r.output[i]) + ", expected untouched";
      }
    } else if (!r.written[i] || r.output[i] != expected[i]) {
      return "offset " + std::to_string(i) + ": " + (r.written[i] ? "stored " + std::to_string(r.output[i]) : "never stored") +
             ", expected " + std::to_string(expected[i]);
    }
  }
  return "";
}

// The input's bytes, then `untouched` bytes the BIOS must not store.
std::vector<int> exactly(const std::vector<uint8_t>& input, size_t untouched = MARGIN) {
  std::vector<int> expected(input.begin(), input.end());
  expected.resize(input.size() + untouched, -1);
  return expected;
}

struct lz77_case {
  const char* label;
  encode_options options;
  bool kelp;  // kelp's own encoder rather than lz77_encode
};

// Sizes kept modest: the emulator is slow. Odd and even, a partial flag
// group and the 4096-byte window passed several times.
constexpr size_t SAMPLE_SIZES[] = {1, 7, 4097, 20000, 65536};

TEST(JudgeLz77, EveryModesStreamDecodesThroughWram) {
  const lz77_case cases[] = {
      {"kelp", {}, true},
      {"plain", {}, false},
      {"vram", {true, false, false}, false},
      {"best", {false, true, false}, false},
      {"vram best", {true, true, false}, false},
      {"vram best pad", {true, true, true}, false},
      {"pad", {false, false, true}, false},
  };
  for (const test_support::sample_kind& kind : test_support::SAMPLE_KINDS) {
    for (size_t size : SAMPLE_SIZES) {
      const std::vector<uint8_t> input = kind.make(size);
      for (const lz77_case& c : cases) {
        SCOPED_TRACE(std::string(kind.label) + " " + std::to_string(size) + " " + c.label);
        const std::vector<uint8_t> stream = c.kelp ? kelp_stream(input) : dulse_stream(input, c.options);
        EXPECT_EQ(first_difference(judge(SWI_LZ77_WRAM, stream, size + MARGIN), exactly(input)), "");
      }
    }
  }
}

TEST(JudgeLz77, VramStreamsDecodeThroughVram) {
  const lz77_case cases[] = {
      {"vram", {true, false, false}, false},
      {"vram best", {true, true, false}, false},
      {"vram pad", {true, false, true}, false},
  };
  for (const test_support::sample_kind& kind : test_support::SAMPLE_KINDS) {
    for (size_t size : SAMPLE_SIZES) {
      // An odd size loses its last byte through this routine (below).
      const size_t even = size & ~size_t{1};
      if (even == 0) continue;
      const std::vector<uint8_t> input = kind.make(even);
      for (const lz77_case& c : cases) {
        SCOPED_TRACE(std::string(kind.label) + " " + std::to_string(even) + " " + c.label);
        const std::vector<uint8_t> stream = dulse_stream(input, c.options);
        EXPECT_FALSE(has_distance_one(stream));
        EXPECT_EQ(first_difference(judge(SWI_LZ77_VRAM, stream, even + MARGIN), exactly(input)), "");
      }
    }
  }
}

TEST(JudgeLz77, DistanceOneIsWrongThroughVram) {
  // Runs of one byte: kelp codes them with distance-1 references.
  for (size_t size : {size_t{64}, size_t{4096}}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> input = test_support::make_runs(size);
    const std::vector<uint8_t> kelp = kelp_stream(input);
    ASSERT_TRUE(has_distance_one(kelp));
    // Right through the byte-writing routine, wrong through the 16-bit one.
    EXPECT_EQ(first_difference(judge(SWI_LZ77_WRAM, kelp, size + MARGIN), exactly(input)), "");
    EXPECT_NE(first_difference(judge(SWI_LZ77_VRAM, kelp, size + MARGIN), exactly(input)), "");
    // The same input as --vram writes it is right through both.
    const std::vector<uint8_t> vram = dulse_stream(input, {true, false, false});
    EXPECT_EQ(first_difference(judge(SWI_LZ77_VRAM, vram, size + MARGIN), exactly(input)), "");
  }
}

TEST(JudgeLz77, OddSizeLosesItsLastByteThroughVram) {
  for (size_t size : {size_t{1}, size_t{7}, size_t{4097}}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> input = test_support::make_text(size);
    std::vector<int> expected = exactly(input);
    expected[size - 1] = -1;
    EXPECT_EQ(first_difference(judge(SWI_LZ77_VRAM, dulse_stream(input, {true, false, true}), size + MARGIN), expected),
              "");
  }
}

// Hand-built streams of the other formats, each with the destination the
// format description gives it: a byte value, or N for a byte the BIOS must
// not store. Streams are padded with zeros to a multiple of 4 unless the row
// says what follows.
constexpr int N = -1;

struct format_case {
  const char* label;
  uint8_t swi;
  std::vector<uint8_t> stream;
  std::vector<int> expected;  // the destination, decoded bytes and past them
};

std::vector<uint8_t> repeated(uint8_t value, size_t count) { return std::vector<uint8_t>(count, value); }

std::vector<uint8_t> concat(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const std::vector<uint8_t>& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<int> as_expected(const std::vector<uint8_t>& bytes, std::vector<int> after) {
  std::vector<int> expected(bytes.begin(), bytes.end());
  expected.insert(expected.end(), after.begin(), after.end());
  return expected;
}

void check_rows(const std::vector<format_case>& rows) {
  for (const format_case& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(first_difference(judge(row.swi, row.stream, row.expected.size()), row.expected), "");
  }
}

TEST(JudgeRunLength, HandBuiltStreams) {
  // 128 bytes copied (flag 0x7F), 130 repeats (0xFF), 2 copied (0x01): 260.
  std::vector<uint8_t> literal_bytes;
  for (int k = 0; k < 128; ++k) literal_bytes.push_back(static_cast<uint8_t>(k * 3 + 1));
  const std::vector<uint8_t> longest = concat({{0x30, 0x04, 0x01, 0x00, 0x7F}, literal_bytes, {0xFF, 0xEE, 0x01, 'x', 'y', 0, 0}});
  const std::vector<uint8_t> longest_out = concat({literal_bytes, repeated(0xEE, 130), {'x', 'y'}});
  // 3 repeats (0x80), 2 copied, 3 repeats: 8 bytes.
  const std::vector<uint8_t> shortest = {0x30, 8, 0, 0, 0x80, 'a', 0x01, 'b', 'c', 0x80, 'd', 0};
  const std::vector<int> shortest_out = {'a', 'a', 'a', 'b', 'c', 'd', 'd', 'd', N, N, N, N};
  check_rows({
      {"longest blocks, Wram", SWI_RL_WRAM, longest, as_expected(longest_out, {N, N, N, N})},
      {"longest blocks, Vram", SWI_RL_VRAM, longest, as_expected(longest_out, {N, N, N, N})},
      {"shortest blocks, Wram", SWI_RL_WRAM, shortest, shortest_out},
      {"shortest blocks, Vram", SWI_RL_VRAM, shortest, shortest_out},
      // Measured: the Vram routine does not store an odd size's last byte.
      // Measured here too: it then stores the 16-bit unit after that byte's
      // as zeros when that unit is in the same 4-byte word.
      {"odd size 7, Vram", SWI_RL_VRAM, {0x30, 7, 0, 0, 0x81, 'a', 0x02, 'x', 'y', 'z', 0, 0},
       {'a', 'a', 'a', 'a', 'x', 'y', N, N, N, N}},
      {"odd size 5, Vram", SWI_RL_VRAM, {0x30, 5, 0, 0, 0x81, 'a', 0x00, 'x', 0, 0, 0, 0},
       {'a', 'a', 'a', 'a', N, N, 0, 0, N, N}},
      // Measured: a block crossing the decoded size is cut there (7 repeats
      // into 5 bytes). Measured too: the Wram routine stores zeros after a
      // size that is not a multiple of 4, up to the next multiple.
      {"run crossing the size, Wram", SWI_RL_WRAM, {0x30, 5, 0, 0, 0x84, 'a', 0, 0},
       {'a', 'a', 'a', 'a', 'a', 0, 0, 0, N, N, N, N}},
      {"copy crossing the size, Wram", SWI_RL_WRAM, {0x30, 6, 0, 0, 0x07, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0, 0, 0},
       {'a', 'b', 'c', 'd', 'e', 'f', 0, 0, N, N, N, N}},
      {"run crossing the size, Vram", SWI_RL_VRAM, {0x30, 6, 0, 0, 0x84, 'a', 0, 0},
       {'a', 'a', 'a', 'a', 'a', 'a', 0, 0, N, N, N, N}},
  });
}

TEST(JudgeFilters, HandBuiltStreams) {
  check_rows({
      // 8-bit units: 0x10, +0x05, +0xFB (-5), +0xF0 wraps past 0, ...
      {"8-bit, Wram", SWI_DIFF8_WRAM, {0x81, 8, 0, 0, 0x10, 0x05, 0xFB, 0xF0, 0x00, 0x01, 0xFF, 0x80},
       {0x10, 0x15, 0x10, 0x00, 0x00, 0x01, 0x00, 0x80, N, N, N, N}},
      {"8-bit, Vram", SWI_DIFF8_VRAM, {0x81, 8, 0, 0, 0x10, 0x05, 0xFB, 0xF0, 0x00, 0x01, 0xFF, 0x80},
       {0x10, 0x15, 0x10, 0x00, 0x00, 0x01, 0x00, 0x80, N, N, N, N}},
      {"8-bit odd size, Wram", SWI_DIFF8_WRAM, {0x81, 5, 0, 0, 1, 1, 1, 1, 1, 0x10, 0x20, 0x30},
       {1, 2, 3, 4, 5, N, N, N, N, N, N, N}},
      // Measured: the 8-bit Vram routine with an odd size stores one byte
      // past it, the sum carried on with the stream's next byte.
      {"8-bit odd size, Vram", SWI_DIFF8_VRAM, {0x81, 5, 0, 0, 1, 1, 1, 1, 1, 0x10, 0x20, 0x30},
       {1, 2, 3, 4, 5, 0x15, N, N, N, N, N, N}},
      // 16-bit units, little-endian: 0x1234, +0x0102, +0xFFFF (-1), +0xEDCC wraps past 0xFFFF.
      {"16-bit", SWI_DIFF16, {0x82, 8, 0, 0, 0x34, 0x12, 0x02, 0x01, 0xFF, 0xFF, 0xCC, 0xED},
       {0x34, 0x12, 0x36, 0x13, 0x35, 0x13, 0x01, 0x01, N, N, N, N}},
      // Measured: with an odd size the whole last unit is stored, one byte
      // past the size.
      {"16-bit odd size", SWI_DIFF16, {0x82, 5, 0, 0, 1, 0, 1, 0, 1, 0x10, 0, 0},
       {1, 0, 2, 0, 3, 0x10, N, N, N, N}},
  });
}

TEST(JudgeHuffman, HandBuiltStreams) {
  // T = 1: the table is bytes 4..7 and the bit stream starts at byte 8. The
  // root (byte 5, offset 0, both children leaves: 0xC0) has its children at
  // bytes 6 (bit 0) and 7 (bit 1).
  check_rows({
      // "abbaabab": bits 0 1 1 0 0 1 0 1 from bit 31 down: 0x65000000.
      {"8-bit symbols", SWI_HUFFMAN, {0x28, 8, 0, 0, 0x01, 0xC0, 'a', 'b', 0x00, 0x00, 0x00, 0x65},
       {'a', 'b', 'b', 'a', 'a', 'b', 'a', 'b', N, N, N, N}},
      // Measured: a size that is not a multiple of 4 still stores the whole
      // last word (here "abbaab" then the symbols of the word's next bits, 0 0).
      {"8-bit symbols, size 6", SWI_HUFFMAN, {0x28, 6, 0, 0, 0x01, 0xC0, 'a', 'b', 0x00, 0x00, 0x00, 0x64},
       {'a', 'b', 'b', 'a', 'a', 'b', 'a', 'a', N, N, N, N}},
      // 4-bit symbols 1 and 2, low nibble first: bits 0 1 1 0 0 0 1 1 give
      // nibbles 1 2 2 1 1 1 2 2, bytes 0x21 0x12 0x11 0x22.
      {"4-bit symbols", SWI_HUFFMAN, {0x24, 4, 0, 0, 0x01, 0xC0, 0x01, 0x02, 0x00, 0x00, 0x00, 0x63},
       {0x21, 0x12, 0x11, 0x22, N, N, N, N}},
  });
}

TEST(Judge, RefusesWhatItCannotRun) {
  const uint8_t stream[] = {0x10, 0, 0, 0};
  EXPECT_EQ(judge_decode(0x10, stream, sizeof stream, 4).status, judge_bad_request);  // not a decompression call
  EXPECT_EQ(judge_decode(0x19, stream, sizeof stream, 4).status, judge_bad_request);
  EXPECT_EQ(judge_decode(SWI_LZ77_VRAM, stream, sizeof stream, VRAM_SIZE + 1).status, judge_bad_request);
  EXPECT_EQ(judge_decode(SWI_LZ77_WRAM, stream, sizeof stream, EWRAM_SIZE + 1).status, judge_bad_request);
  EXPECT_EQ(judge_decode(SWI_LZ77_WRAM, stream, sizeof stream, 4).status, judge_finished);
}

}  // namespace
