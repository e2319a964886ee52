// SPDX-License-Identifier: MIT
// lz77_tokens_test.cpp - the stream's header writer, token packer and token walk.
//
// One table of hand-built streams, worked out from docs/lz77-format.md, is
// read in both directions: the walk must give each stream's tokens, and the
// packer, given those tokens, must write the stream byte for byte (for the
// streams in the form the library writes: unused flag bits 1, nothing after
// the last token). Then, on the sample inputs, the tokens of kelp's, the
// VRAM-safe and the smallest streams must be what the tests' independent
// decoder reads, and packing that decoder's tokens again must give each
// stream back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lz77/lz77_compress.h"
#include "lz77_decode.h"
#include "lz77/lz77_tokens.h"
#include "sample_inputs.h"

using namespace romtools;

namespace {

using bytes = std::vector<uint8_t>;

struct expected_token {
  uint32_t length;    // 1 for a literal
  uint32_t distance;  // 0 for a literal
  uint8_t literal;
};

expected_token lit(char c) { return {1, 0, static_cast<uint8_t>(c)}; }
expected_token ref(uint32_t length, uint32_t distance) { return {length, distance, 0}; }

struct stream_case {
  const char* label;
  bytes stream;
  std::vector<expected_token> tokens;
  bool as_written;  // the packer writes exactly this stream
};

std::vector<stream_case> stream_cases() {
  std::vector<stream_case> cases = {
      {"header alone", {0x10, 0, 0, 0}, {}, true},
      {"one literal, seven unused 1-bits", {0x10, 1, 0, 0, 0x7F, 0x61}, {lit('a')}, true},
      {"abc then L=3 D=3", {0x10, 6, 0, 0, 0x1F, 0x61, 0x62, 0x63, 0x00, 0x02},
       {lit('a'), lit('b'), lit('c'), ref(3, 3)}, true},
      {"a then L=9 D=1", {0x10, 10, 0, 0, 0x7F, 0x61, 0x60, 0x00}, {lit('a'), ref(9, 1)}, true},
      {"eight literals fill a group, the ninth starts one",
       {0x10, 9, 0, 0, 0x00, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x7F, 0x69},
       {lit('a'), lit('b'), lit('c'), lit('d'), lit('e'), lit('f'), lit('g'), lit('h'), lit('i')}, true},
      // Not well formed (the first reference reaches before the start), but
      // the walk and the packer only see its bytes.
      {"references in bits 7 and 0 of a group",
       {0x10, 12, 0, 0, 0x81, 0x00, 0x00, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x00, 0x00},
       {ref(3, 1), lit('a'), lit('b'), lit('c'), lit('d'), lit('e'), lit('f'), ref(3, 1)}, true},
      {"longest and farthest reference: F F", {0x10, 19, 0, 0, 0x7F, 0x61, 0xFF, 0xFF}, {lit('a'), ref(18, 4096)},
       true},
      {"distance 0x123 = 291, length 7", {0x10, 8, 0, 0, 0x7F, 0x61, 0x41, 0x22}, {lit('a'), ref(7, 0x123)}, true},
      {"unused flag bits 0", {0x10, 1, 0, 0, 0x00, 0x61}, {lit('a')}, false},
      {"padding after the last token is not read", {0x10, 2, 0, 0, 0x3F, 0x61, 0x62, 0x00}, {lit('a'), lit('b')},
       false},
  };
  // A size that needs all three header bytes: a literal and 0x010202 bytes
  // of references (3669 of length 18, then one of 8): 3671 tokens, so the
  // last group holds seven and one unused 1-bit.
  stream_case big{"size 0x010203 in three bytes", {0x10, 0x03, 0x02, 0x01, 0x00, 0x61}, {lit('a')}, true};
  size_t flag_at = 4;
  int32_t in_group = 1;
  for (uint32_t left = 0x010202; left > 0;) {
    const uint32_t length = left >= 18 ? 18 : left;
    if (in_group == 8) {
      flag_at = big.stream.size();
      big.stream.push_back(0);
      in_group = 0;
    }
    big.stream[flag_at] = static_cast<uint8_t>(big.stream[flag_at] | (0x80 >> in_group));
    big.stream.push_back(static_cast<uint8_t>((length - 3) << 4));
    big.stream.push_back(0x00);
    big.tokens.push_back(ref(length, 1));
    ++in_group;
    left -= length;
  }
  for (; in_group < 8; ++in_group) big.stream[flag_at] = static_cast<uint8_t>(big.stream[flag_at] | (0x80 >> in_group));
  cases.push_back(big);
  return cases;
}

TEST(Lz77Tokens, WalkReadsEveryToken) {
  for (const stream_case& c : stream_cases()) {
    SCOPED_TRACE(c.label);
    lz77_token_walk walk = lz77_start_walk(c.stream.data());
    uint32_t offset = 0;
    size_t k = 0;
    lz77_token token;
    while (lz77_walk_token(&walk, &token)) {
      ASSERT_LT(k, c.tokens.size()) << "more tokens than the stream holds";
      const expected_token& want = c.tokens[k];
      EXPECT_EQ(token.offset, offset) << "token " << k;
      EXPECT_EQ(token.length, want.length) << "token " << k;
      EXPECT_EQ(token.distance, want.distance) << "token " << k;
      EXPECT_EQ(token.literal, want.literal) << "token " << k;
      offset += want.length;
      ++k;
    }
    EXPECT_EQ(k, c.tokens.size());
    EXPECT_EQ(walk.offset, stream_declared_size(c.stream.data()));
  }
}

TEST(Lz77Tokens, PackerWritesTheStream) {
  for (const stream_case& c : stream_cases()) {
    if (!c.as_written) continue;
    SCOPED_TRACE(c.label);
    uint32_t size = 0;
    for (const expected_token& t : c.tokens) size += t.length;
    // Filled with a byte the packer must overwrite or leave past the end.
    bytes out(c.stream.size() + 8, 0xA5);
    lz77_token_writer w = lz77_start_stream(out.data(), size);
    for (const expected_token& t : c.tokens) {
      if (t.distance == 0) {
        lz77_put_literal(&w, t.literal);
      } else {
        lz77_put_reference(&w, t.length, t.distance);
      }
    }
    const size_t length = lz77_finish_stream(&w);
    ASSERT_EQ(length, c.stream.size());
    EXPECT_EQ(bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length)), c.stream);
    for (size_t k = length; k < out.size(); ++k) EXPECT_EQ(out[k], 0xA5) << "byte " << k << " past the end";
  }
}

TEST(Lz77Tokens, HeaderSizes) {
  const struct {
    uint32_t size;
    bytes header;
  } cases[] = {
      {0, {0x10, 0x00, 0x00, 0x00}},
      {1, {0x10, 0x01, 0x00, 0x00}},
      {0x123456, {0x10, 0x56, 0x34, 0x12}},
      {0xFFFFFF, {0x10, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size));
    bytes header(4, 0);
    lz77_write_header(header.data(), c.size);
    EXPECT_EQ(header, c.header);
    EXPECT_EQ(stream_declared_size(c.header.data()), c.size);
  }
}

// The library's streams of the sample inputs, against the independent
// decoder's reading of them.
TEST(Lz77Tokens, LibraryStreamsAgainstTheIndependentDecoder) {
  const encode_options modes[] = {{false, false, false}, {true, false, false}, {false, true, false}};
  const char* const mode_names[] = {"kelp", "vram", "best"};
  for (const test_support::sample_kind& kind : test_support::SAMPLE_KINDS) {
    const bytes input = kind.make(20000);
    for (size_t m = 0; m < 3; ++m) {
      SCOPED_TRACE(std::string(kind.label) + ", " + mode_names[m]);
      const int32_t n = static_cast<int32_t>(input.size());
      bytes stream(static_cast<size_t>(lz77_encode_capacity(n)));
      int32_t length = 0;
      ASSERT_EQ(lz77_encode(nullptr, input.data(), n, modes[m], stream.data(), &length), encode_ok);
      stream.resize(static_cast<size_t>(length));

      std::vector<lz77_reference::lz77_token> want;
      const lz77_reference::decode_result decoded = lz77_reference::decode_lz77(stream, &want);
      ASSERT_EQ(decoded.status, lz77_reference::decode_status::ok);
      ASSERT_EQ(decoded.output, input);

      lz77_token_walk walk = lz77_start_walk(stream.data());
      ::lz77_token token;
      size_t k = 0;
      uint32_t offset = 0;
      while (lz77_walk_token(&walk, &token)) {
        ASSERT_LT(k, want.size());
        const lz77_reference::lz77_token& t = want[k];
        ASSERT_EQ(token.offset, offset) << "token " << k;
        ASSERT_EQ(token.length, static_cast<uint32_t>(t.length)) << "token " << k;
        ASSERT_EQ(token.distance, t.is_reference ? static_cast<uint32_t>(t.distance) : 0u) << "token " << k;
        if (!t.is_reference) {
          ASSERT_EQ(token.literal, t.literal) << "token " << k;
        }
        offset += token.length;
        ++k;
      }
      ASSERT_EQ(k, want.size());

      bytes repacked(stream.size() + 8, 0);
      lz77_token_writer w = lz77_start_stream(repacked.data(), static_cast<uint32_t>(n));
      for (const lz77_reference::lz77_token& t : want) {
        if (t.is_reference) {
          lz77_put_reference(&w, static_cast<uint32_t>(t.length), static_cast<uint32_t>(t.distance));
        } else {
          lz77_put_literal(&w, t.literal);
        }
      }
      repacked.resize(lz77_finish_stream(&w));
      EXPECT_EQ(repacked, stream);
    }
  }
}

}  // namespace
