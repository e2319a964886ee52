// SPDX-License-Identifier: MIT
// kelp_encoder_test.cpp - the LZ77 encoder's output, byte for byte.
//
// Every case runs against both `encode` (kelp's encoder) and `plain_encode`
// (the plain second implementation under tests/), so the stream tables check
// both. Expected streams are worked out from the stream format and the
// encoder's rules; everything else is checked by decoding with the strict
// test decoder and by comparing the two encoders.
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lz77_decode.h"
#include "kelp_encode.h"
#include "lz77/lz77.h"
#include "plain_encoder.h"
#include "random_source.h"

using namespace romtools;

namespace {

using lz77_reference::decode_lz77;
using lz77_reference::decode_result;
using lz77_reference::decode_status;
using lz77_reference::decode_status_name;
using lz77_reference::lz77_token;

using bytes = std::vector<uint8_t>;
using encoder_fn = int32_t (*)(const uint8_t*, int32_t, uint8_t*);

struct named_encoder {
  const char* name;
  encoder_fn fn;
};

// Test names and failure messages show the encoder by name.
void PrintTo(const named_encoder& e, std::ostream* os) { *os << e.name; }

size_t length_bound(size_t n) { return 4 + n + (n + 7) / 8; }

bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

bytes repeat(size_t count, uint8_t value) { return bytes(count, value); }

bytes concat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Random bytes over the first `alphabet` byte values; random_source is
// fixed by its seed on every platform.
bytes random_bytes(size_t n, uint32_t alphabet, uint32_t seed) {
  test_support::random_source rng(seed);
  bytes out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng.next() % alphabet);
  return out;
}

// Random data with structure an LZ77 parser can use: literals mixed with
// copies of earlier stretches, near and far.
bytes lz_like_bytes(size_t n, uint32_t alphabet, uint32_t seed) {
  test_support::random_source rng(seed);
  bytes out;
  while (out.size() < n) {
    if (out.size() < 4 || rng.next() % 3 == 0) {
      out.push_back(static_cast<uint8_t>(rng.next() % alphabet));
      continue;
    }
    size_t max_back = std::min<size_t>(out.size(), rng.next() % 2 ? 64 : 5000);
    size_t distance = 1 + rng.next() % max_back;
    size_t length = 1 + rng.next() % 40;
    for (size_t k = 0; k < length && out.size() < n; ++k) out.push_back(out[out.size() - distance]);
  }
  return out;
}

bytes periodic(size_t period, size_t n, uint32_t seed) {
  bytes block = random_bytes(period, 256, seed);
  bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = block[i % period];
  return out;
}

bytes english_text(size_t n) {
  static const char* const words[] = {
      "the", "window", "holds", "four", "thousand", "bytes", "and", "a", "match", "of",
      "three", "to", "eighteen", "is", "coded", "as", "reference", "literal", "group", "flag",
      "tree", "position", "compress", "data", "cartridge", "sprite", "tile", "map", "sound"};
  test_support::random_source rng(2024);
  std::string s;
  while (s.size() < n) {
    s += words[rng.next() % (sizeof words / sizeof words[0])];
    s += rng.next() % 9 == 0 ? ".\n" : " ";
  }
  s.resize(n);
  return text(s);
}

bytes all_byte_values(size_t copies) {
  bytes out;
  for (size_t c = 0; c < copies; ++c) {
    for (int v = 0; v < 256; ++v) out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

// Runs an encoder with an output buffer of exactly the worst-case size plus
// a guard zone that must stay untouched; returns the stream.
bytes run_encoder(encoder_fn fn, const bytes& input) {
  const size_t bound = length_bound(input.size());
  constexpr size_t GUARD = 64;
  bytes out(bound + GUARD, 0xA5);
  const int32_t length = fn(input.data(), static_cast<int32_t>(input.size()), out.data());
  EXPECT_GE(length, 4);
  EXPECT_LE(static_cast<size_t>(length), bound);
  for (size_t i = bound; i < out.size(); ++i) {
    if (out[i] != 0xA5) {
      ADD_FAILURE() << "wrote past the worst-case output size at offset " << i;
      break;
    }
  }
  out.resize(length < 4 ? 4 : static_cast<size_t>(length));
  return out;
}

std::string hex(const bytes& b, size_t limit = 64) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < b.size() && i < limit; ++i) {
    if (i) s += ' ';
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
  }
  if (b.size() > limit) s += " ...";
  return s;
}

// What every stream this encoder writes must satisfy: it decodes strictly to
// the input, is used up exactly, stays within the length bound, starts with a
// literal and never refers more than 4078 bytes back.
void check_stream(const bytes& input, const bytes& stream) {
  std::vector<lz77_token> tokens;
  const decode_result r = decode_lz77(stream, &tokens);
  ASSERT_EQ(r.status, decode_status::ok) << decode_status_name(r.status) << " at stream offset "
                                         << r.consumed;
  EXPECT_EQ(r.consumed, stream.size()) << "bytes follow the last token";
  EXPECT_EQ(r.declared_size, static_cast<int32_t>(input.size()));
  EXPECT_TRUE(r.output == input) << "decoded bytes differ from the input";
  EXPECT_LE(stream.size(), length_bound(input.size()));
  if (!tokens.empty()) {
    EXPECT_FALSE(tokens.front().is_reference) << "first token is a reference";
  }
  for (const lz77_token& t : tokens) {
    if (t.is_reference) {
      ASSERT_LE(t.distance, 4078) << "at stream offset " << t.stream_offset;
    }
  }
}

class EncoderOutput : public ::testing::TestWithParam<named_encoder> {
 protected:
  bytes encode_with_param(const bytes& input) { return run_encoder(GetParam().fn, input); }
};

struct stream_case {
  const char* label;
  bytes input;
  bytes expected;      // the whole stream, or its first bytes when prefix_only
  bool prefix_only = false;
};

// The stream format's edge cases, with the streams they must give.
std::vector<stream_case> stream_format_cases() {
  bytes values_stream = {0x10, 0x00, 0x01, 0x00};  // n = 256
  for (int group = 0; group < 32; ++group) {
    values_stream.push_back(0x00);
    for (int k = 0; k < 8; ++k) values_stream.push_back(static_cast<uint8_t>(group * 8 + k));
  }
  return {
      {"empty", {}, {0x10, 0x00, 0x00, 0x00}},
      {"\"a\"", text("a"), {0x10, 0x01, 0x00, 0x00, 0x7F, 0x61}},
      {"\"abc\"", text("abc"), {0x10, 0x03, 0x00, 0x00, 0x1F, 0x61, 0x62, 0x63}},
      {"\"abcdefgh\": one full group, nothing after it",
       text("abcdefgh"),
       {0x10, 0x08, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68}},
      {"\"abcdefghi\": ninth token opens a second group",
       text("abcdefghi"),
       {0x10, 0x09, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x7F,
        0x69}},
      {"ten \"a\": overlapping L=9 D=1", repeat(10, 'a'),
       {0x10, 0x0A, 0x00, 0x00, 0x7F, 0x61, 0x60, 0x00}},
      {"18 \"x\": L=17 covers the rest", repeat(18, 'x'),
       {0x10, 0x12, 0x00, 0x00, 0x7F, 0x78, 0xE0, 0x00}},
      {"19 \"x\": L=18, the longest", repeat(19, 'x'),
       {0x10, 0x13, 0x00, 0x00, 0x7F, 0x78, 0xF0, 0x00}},
      {"21 \"a\": two bytes left become literals", repeat(21, 'a'),
       {0x10, 0x15, 0x00, 0x00, 0x4F, 0x61, 0xF0, 0x00, 0x61, 0x61}},
      {"\"abcabcabcabc\": L=9 D=3", text("abcabcabcabc"),
       {0x10, 0x0C, 0x00, 0x00, 0x1F, 0x61, 0x62, 0x63, 0x60, 0x02}},
      {"\"abcdefghijklmnopabc\": two full groups, then one reference",
       text("abcdefghijklmnopabc"),
       {0x10, 0x13, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x00,
        0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0xFF, 0x00, 0x0F}},
      {"\"abcdabceabc\": the first match on the walk wins", text("abcdabceabc"),
       {0x10, 0x0B, 0x00, 0x00, 0x0B, 0x61, 0x62, 0x63, 0x64, 0x00, 0x03, 0x65, 0x00, 0x07}},
      {"three spaces, then \"abc\": nothing refers into the initial window",
       text("   abc"),
       {0x10, 0x06, 0x00, 0x00, 0x03, 0x20, 0x20, 0x20, 0x61, 0x62, 0x63}},
      {"\"hello world, hello\": no reference before the first byte",
       text("hello world, hello"),
       {0x10, 0x12, 0x00, 0x00, 0x00, 0x68, 0x65, 0x6C, 0x6C, 0x6F, 0x20, 0x77, 0x6F, 0x07,
        0x72, 0x6C, 0x64, 0x2C, 0x20, 0x20, 0x0C}},
      {"40 zeros: 0x20 beyond the end, last reference D=15", repeat(40, 0x00),
       {0x10, 0x28, 0x00, 0x00, 0x7F, 0x00, 0xF0, 0x00, 0xF0, 0x00, 0x00, 0x0E}},
      {"\"abcQabc Zxyzwvutsrabc\": the byte after the end extends a candidate",
       text("abcQabc Zxyzwvutsrabc"),
       {0x10, 0x15, 0x00, 0x00, 0x08, 0x61, 0x62, 0x63, 0x51, 0x00, 0x03, 0x20, 0x5A, 0x78,
        0x00, 0x79, 0x7A, 0x77, 0x76, 0x75, 0x74, 0x73, 0x72, 0xFF, 0x00, 0x0D}},
      {"the 256 byte values: 292 bytes, 32 groups of 8 literals", all_byte_values(1),
       values_stream},
      {"70,000 zeros: the size field holds 70,000", repeat(70000, 0x00),
       {0x10, 0x70, 0x11, 0x01}, true},
  };
}

TEST_P(EncoderOutput, StreamFormatTable) {
  for (const stream_case& c : stream_format_cases()) {
    SCOPED_TRACE(c.label);
    const bytes stream = encode_with_param(c.input);
    if (c.prefix_only) {
      ASSERT_GE(stream.size(), c.expected.size());
      EXPECT_EQ(hex(bytes(stream.begin(), stream.begin() + c.expected.size())), hex(c.expected));
    } else {
      EXPECT_EQ(hex(stream, 400), hex(c.expected, 400));
    }
    check_stream(c.input, stream);
  }
}

// Tie-breaks of the match finder, seen in the streams they lead to. The
// walk's first-met rule for "abcdabceabc" and the top-of-tree rule for 40
// zeros are rows of the table above.
TEST_P(EncoderOutput, MatchFinderTieBreaks) {
  const stream_case cases[] = {
      {"\"abcdabcbabc\": an equally long match met later does not win", text("abcdabcbabc"),
       {0x10, 0x0B, 0x00, 0x00, 0x0B, 0x61, 0x62, 0x63, 0x64, 0x00, 0x03, 0x62, 0x00, 0x07}},
      {"20 \"a\", \"b\", 20 \"a\": equal strings replace older ones, D=19 not 21",
       concat({repeat(20, 'a'), text("b"), repeat(20, 'a')}),
       {0x10, 0x29, 0x00, 0x00, 0x49, 0x61, 0xF0, 0x00, 0x61, 0x62, 0xF0, 0x12, 0x61, 0x61}},
  };
  for (const stream_case& c : cases) {
    SCOPED_TRACE(c.label);
    const bytes stream = encode_with_param(c.input);
    EXPECT_EQ(hex(stream), hex(c.expected));
    check_stream(c.input, stream);
  }
}

// The same first-met rule where the two equally long candidates lie below
// the walk's first SELECT_WALK_LIMIT (32) nodes, which the match finder
// walks differently. "A 01 A 02 ... A 21" puts 33 strings into the tree of
// 'A', each greater than the last, so they form a chain that every later
// string of "AB..." walks down whole. Then X1 = X "1", X2 = X "2" and the
// key X "3" follow, for a body X of T bytes; the key meets X1 at node 34 and
// X2 at node 35, both matching T bytes, and X1, met first, gives the
// distance. Without the chain the same tie falls in the first nodes. T = 4
// differs within bytes 1..8 of the strings, T = 10 only after them.
struct deep_tie_case {
  const char* label;
  int chain;          // strings before the candidates in the walk
  const char* body;   // X
};

TEST_P(EncoderOutput, MatchFinderTieBreaksDeepInAWalk) {
  const deep_tie_case cases[] = {
      {"4-byte tie at nodes 1 and 2", 0, "ABCD"},
      {"10-byte tie at nodes 1 and 2", 0, "ABCDEFGHIJ"},
      {"4-byte tie at nodes 34 and 35", 33, "ABCD"},
      {"10-byte tie at nodes 34 and 35", 33, "ABCDEFGHIJ"},
  };
  for (const deep_tie_case& c : cases) {
    SCOPED_TRACE(c.label);
    const bytes body = text(c.body);
    const int32_t t = static_cast<int32_t>(body.size());
    bytes input;
    for (int k = 1; k <= c.chain; ++k) input.insert(input.end(), {'A', static_cast<uint8_t>(k)});
    const size_t literal_count = input.size() + body.size() + 1;
    input = concat({input, body, text("1"), body, text("2"), body, text("3")});

    const bytes stream = encode_with_param(input);
    check_stream(input, stream);
    std::vector<lz77_token> tokens;
    ASSERT_EQ(decode_lz77(stream, &tokens).status, decode_status::ok);
    // The chain, X and "1" as literals; X2 refers to X1; "2"; the key
    // refers to X1, 2T + 2 back, not to X2, T + 1 back; "3".
    ASSERT_EQ(tokens.size(), literal_count + 4);
    for (size_t i = 0; i < literal_count; ++i) ASSERT_FALSE(tokens[i].is_reference) << "token " << i;
    const lz77_token* rest = &tokens[literal_count];
    EXPECT_TRUE(rest[0].is_reference && rest[0].length == t && rest[0].distance == t + 1);
    EXPECT_FALSE(rest[1].is_reference);
    EXPECT_TRUE(rest[2].is_reference);
    EXPECT_EQ(rest[2].length, t);
    EXPECT_EQ(rest[2].distance, 2 * t + 2) << "the equally long match met later won";
    EXPECT_FALSE(rest[3].is_reference);
  }
}

// Below its first SELECT_WALK_LIMIT nodes the walk tests a node's bytes 1..8
// by their XOR with the key's against the largest XOR that still improves on
// the best so far: 2^(8 * miss) - 1, every byte after the best length
// different in every bit. The ties above never meet that bound exactly, so
// an off-by-one there changes no stream they make. Here the walk meets
// Y = "ABQ" (2 bytes), then X1 = "ABC" and the key's next six bytes with
// every bit flipped (3 bytes, an XOR of exactly the bound), then X2 = "ABCZ"
// (3 bytes), and the key "ABCDEFGHI" must refer to X1, 13 back, not to X2,
// 4 back. The chain "A 01" .. "A k" before them (each string greater than
// the last) puts the three at nodes k + 1 .. k + 3; it is k / 4 groups of
// eight literals, so the rest of the stream is the same for every k.
TEST_P(EncoderOutput, MatchFinderTieAfterAGainOfExactlyOneByte) {
  const bytes tail_input = concat({text("ABQ"), text("ABC"), {0xBB, 0xBA, 0xB9, 0xB8, 0xB7, 0xB6},
                                   text("ABCZ"), text("ABCDEFGHI")});
  const bytes tail_stream = {
      0x00, 0x41, 0x42, 0x51, 0x41, 0x42, 0x43, 0xBB, 0xBA,  // Y, X1 and two flipped bytes
      0x0A, 0xB9, 0xB8, 0xB7, 0xB6,                          // X1's last four
      0x00, 0x08,                                            // X2's "ABC": L=3 D=9, X1
      0x5A,                                                  // "Z"
      0x00, 0x0C,                                            // the key's "ABC": L=3 D=13, X1
      0x44,                                                  // "D"
      0x07, 0x45, 0x46, 0x47, 0x48, 0x49};                   // "EFGHI", unused flag bits 1
  const struct {
    const char* label;
    int chain;
  } cases[] = {
      {"Y, X1, X2 at nodes 1..3: the select walk", 0},
      {"Y, X1, X2 at nodes 33..35: the branching walk's first nodes", 32},
      {"Y, X1, X2 at nodes 41..43", 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    bytes input;
    bytes expected = {0x10, 0, 0, 0};
    for (int k = 1; k <= c.chain; ++k) {
      if (k % 4 == 1) expected.push_back(0x00);  // eight literals follow
      for (uint8_t b : {uint8_t{'A'}, static_cast<uint8_t>(k)}) {
        input.push_back(b);
        expected.push_back(b);
      }
    }
    input = concat({input, tail_input});
    expected = concat({expected, tail_stream});
    expected[1] = static_cast<uint8_t>(input.size());
    const bytes stream = encode_with_param(input);
    EXPECT_EQ(hex(stream, 200), hex(expected, 200));
    check_stream(input, stream);
  }
}

// A block of n bytes in which no 3-byte sequence occurs twice, also across
// the join with a following copy of itself. Built greedily from seeded
// random bytes, so it is the same on every run.
bytes block_without_repeated_trigrams(size_t n) {
  for (uint32_t seed = 1;; ++seed) {
    test_support::random_source rng(seed);
    std::vector<bool> seen(1u << 24, false);
    auto key = [](uint8_t a, uint8_t b, uint8_t c) { return uint32_t{a} << 16 | uint32_t{b} << 8 | c; };
    bytes block = {static_cast<uint8_t>(rng.next()), static_cast<uint8_t>(rng.next())};
    bool stuck = false;
    while (block.size() < n && !stuck) {
      stuck = true;
      for (int attempt = 0; attempt < 1000; ++attempt) {
        const uint8_t c = static_cast<uint8_t>(rng.next());
        const uint32_t k = key(block[block.size() - 2], block.back(), c);
        if (!seen[k]) {
          seen[k] = true;
          block.push_back(c);
          stuck = false;
          break;
        }
      }
    }
    if (stuck) continue;
    if (seen[key(block[n - 2], block[n - 1], block[0])] ||
        seen[key(block[n - 1], block[0], block[1])] ||
        key(block[n - 2], block[n - 1], block[0]) == key(block[n - 1], block[0], block[1])) {
      continue;
    }
    return block;
  }
}

// True when every 3-byte sequence of `input` occurs once, or twice exactly
// `period` bytes apart.
bool trigrams_repeat_only_at(const bytes& input, size_t period) {
  std::vector<int32_t> first(1u << 24, -1);
  for (size_t i = 0; i + 2 < input.size(); ++i) {
    const uint32_t k = uint32_t{input[i]} << 16 | uint32_t{input[i + 1]} << 8 | input[i + 2];
    if (first[k] < 0) {
      first[k] = static_cast<int32_t>(i);
    } else if (i != static_cast<size_t>(first[k]) + period) {
      return false;
    }
  }
  return true;
}

// A block without a repeated 3-byte sequence, then the block again: its
// copy is found from 4078 bytes back, the farthest a reference reaches, and
// not from 4079.
TEST_P(EncoderOutput, BlockCopiedFrom4078BytesBackIsFoundAndFrom4079IsNot) {
  const struct {
    size_t n;
    bool found;
  } far_copies[] = {{4078, true}, {4079, false}};
  for (const auto& c : far_copies) {
    SCOPED_TRACE("block of " + std::to_string(c.n) + " bytes");
    const bytes block = block_without_repeated_trigrams(c.n);
    const bytes input = concat({block, block});
    ASSERT_TRUE(trigrams_repeat_only_at(input, c.n));

    const bytes stream = encode_with_param(input);
    check_stream(input, stream);
    std::vector<lz77_token> tokens;
    ASSERT_EQ(decode_lz77(stream, &tokens).status, decode_status::ok);

    if (!c.found) {
      for (const lz77_token& t : tokens) ASSERT_FALSE(t.is_reference) << "at " << t.stream_offset;
      EXPECT_EQ(stream.size(), length_bound(input.size()));
      continue;
    }
    // The block: literals only. The copy: references 4078 back, 18 bytes each
    // (greedy, longest), the last one covering the 4078 mod 18 = 10 bytes left.
    ASSERT_EQ(tokens.size(), c.n + 227);
    for (size_t i = 0; i < c.n; ++i) {
      ASSERT_FALSE(tokens[i].is_reference) << "token " << i;
      ASSERT_EQ(tokens[i].literal, block[i]) << "token " << i;
    }
    for (size_t i = c.n; i < tokens.size(); ++i) {
      SCOPED_TRACE("token " + std::to_string(i));
      ASSERT_TRUE(tokens[i].is_reference);
      EXPECT_EQ(tokens[i].distance, 4078);
      EXPECT_EQ(tokens[i].length, i + 1 == tokens.size() ? 10 : 18);
      // Stored D - 1 = 0xFED: low nibble of the first byte, then the second.
      EXPECT_EQ(stream[tokens[i].stream_offset] & 0x0F, 0x0F);
      EXPECT_EQ(stream[tokens[i].stream_offset + 1], 0xED);
    }
  }
}

// Seeded random inputs of sizes around the lookahead, the window and a few
// windows, over a small and the full alphabet.
TEST_P(EncoderOutput, RandomRoundTrips) {
  const size_t sizes[] = {0, 1, 2, 3, 17, 18, 19, 35, 36, 37, 4077, 4078, 4079, 4095, 4096,
                          4097, 8191, 8192, 8193, 100003};
  const uint32_t alphabets[] = {2, 256};
  uint32_t seed = 1000;
  for (size_t n : sizes) {
    for (uint32_t alphabet : alphabets) {
      ++seed;
      SCOPED_TRACE("n=" + std::to_string(n) + " alphabet=" + std::to_string(alphabet) +
                   " seed=" + std::to_string(seed));
      const bytes input = random_bytes(n, alphabet, seed);
      check_stream(input, encode_with_param(input));
    }
  }
}

struct structured_case {
  std::string label;
  bytes input;
};

std::vector<structured_case> structured_inputs() {
  std::vector<structured_case> cases = {
      {"run of 5000 \"a\"", repeat(5000, 'a')},
      {"run of 4078 spaces (the window's fill byte)", repeat(4078, 0x20)},
      {"run of 9000 zeros", repeat(9000, 0x00)},
      {"runs of growing length",
       [] {
         bytes b;
         for (int len = 1; len < 60; ++len) b.insert(b.end(), len, static_cast<uint8_t>(len * 7));
         return b;
       }()},
      {"English-like text, 30000 bytes", english_text(30000)},
      {"all 256 byte values, 40 times", all_byte_values(40)},
      {"byte values descending", [] {
         bytes b = all_byte_values(3);
         return bytes(b.rbegin(), b.rend());
       }()},
      {"random, then 30 spaces", concat({random_bytes(5000, 256, 7), repeat(30, 0x20)})},
      {"random, then 30 zeros", concat({random_bytes(5000, 256, 8), repeat(30, 0x00)})},
      {"short input ending in spaces", concat({text("ab"), repeat(5, 0x20)})},
      {"short input ending in zeros", concat({text("ab"), repeat(5, 0x00)})},
      {"17 spaces", repeat(17, 0x20)},
      {"17 zeros", repeat(17, 0x00)},
      {"00 hi lo counter", [] {
         bytes b;
         for (int v = 0; v < 6000; ++v) {
           b.push_back(0);
           b.push_back(static_cast<uint8_t>(v >> 8));
           b.push_back(static_cast<uint8_t>(v));
         }
         return b;
       }()},
  };
  for (size_t period : {3, 4077, 4078, 4079, 4096, 4097}) {
    cases.push_back({"period " + std::to_string(period) + " over 20000 bytes",
                     periodic(period, 20000, static_cast<uint32_t>(period))});
  }
  return cases;
}

TEST_P(EncoderOutput, StructuredRoundTrips) {
  for (const structured_case& c : structured_inputs()) {
    SCOPED_TRACE(c.label);
    check_stream(c.input, encode_with_param(c.input));
  }
}

TEST_P(EncoderOutput, RepeatedCallsDoNotShareState) {
  // A call after a different, larger input gives the same stream as a first call.
  const bytes small = text("abcdabceabc");
  const bytes first = encode_with_param(small);
  encode_with_param(random_bytes(9000, 4, 77));
  EXPECT_EQ(hex(encode_with_param(small)), hex(first));
  EXPECT_EQ(hex(first), "10 0B 00 00 0B 61 62 63 64 00 03 65 00 07");
}

INSTANTIATE_TEST_SUITE_P(Encoders, EncoderOutput,
                         ::testing::Values(named_encoder{"encode", kelp_encode},
                                           named_encoder{"plain_encode", plain_encode},
                                           named_encoder{"on_1_thread", kelp_encode_on_threads<1>},
                                           named_encoder{"on_2_threads", kelp_encode_on_threads<2>},
                                           named_encoder{"on_3_threads", kelp_encode_on_threads<3>},
                                           named_encoder{"on_7_threads", kelp_encode_on_threads<7>},
                                           named_encoder{"on_16_threads", kelp_encode_on_threads<16>},
                                           named_encoder{"split_on_4_threads", kelp_encode_split<4>},
                                           named_encoder{"split_on_16_threads", kelp_encode_split<16>}),
                         [](const ::testing::TestParamInfo<named_encoder>& info) {
                           return std::string(info.param.name);
                         });

// encode, and the threaded path on 1, 2, 3, 7 and 16 threads, against
// plain_encode, byte for byte.
void expect_same_streams(const bytes& input) {
  const bytes plain = run_encoder(plain_encode, input);
  const named_encoder encoders[] = {
      {"encode", kelp_encode},
      {"on_1_thread", kelp_encode_on_threads<1>},
      {"on_2_threads", kelp_encode_on_threads<2>},
      {"on_3_threads", kelp_encode_on_threads<3>},
      {"on_7_threads", kelp_encode_on_threads<7>},
      {"on_16_threads", kelp_encode_on_threads<16>},
      {"split_on_4_threads", kelp_encode_split<4>},
      {"split_on_7_threads", kelp_encode_split<7>},
      {"split_on_16_threads", kelp_encode_split<16>},
  };
  for (const named_encoder& e : encoders) {
    const bytes real = run_encoder(e.fn, input);
    if (real != plain) {
      size_t i = 0;
      while (i < real.size() && i < plain.size() && real[i] == plain[i]) ++i;
      ADD_FAILURE() << "streams differ first at offset " << i << " (" << e.name << " " << real.size()
                    << " bytes, plain_encode " << plain.size() << " bytes)";
    }
  }
}

// Seeded inputs over the alphabets 2, 4, 16 and 256: tiny random inputs
// (0..64 bytes, four each), random inputs of a few sizes, and inputs with
// copies near and far.
TEST(EncoderDifferential, SeededInputs) {
  struct seeded_input {
    const char* kind;
    bytes (*make)(size_t n, uint32_t alphabet, uint32_t seed);
    uint32_t n;
    uint32_t seed;
  };
  for (uint32_t a : {2u, 4u, 16u, 256u}) {
    std::vector<seeded_input> inputs;
    for (uint32_t n = 0; n <= 64; ++n) {
      for (uint32_t t = 0; t < 4; ++t) {
        inputs.push_back({"tiny", random_bytes, n, a * 100000 + n * 10 + t});
      }
    }
    for (uint32_t n : {100, 1000, 4078, 4100, 12000, 50000}) {
      inputs.push_back({"random", random_bytes, n, 7000000 + a * 1000 + n % 997});
    }
    for (uint32_t t = 0; t < 3; ++t) {
      inputs.push_back({"copies", lz_like_bytes, 3000 + 9000 * t, 9000000 + a * 10 + t});
    }
    for (const seeded_input& in : inputs) {
      SCOPED_TRACE(std::string(in.kind) + " n=" + std::to_string(in.n) + " alphabet=" +
                   std::to_string(a) + " seed=" + std::to_string(in.seed));
      expect_same_streams(in.make(in.n, a, in.seed));
    }
  }
}

// The bytes 00 hi lo of an ascending 16-bit counter chain the tree of byte 0
// into a list, so walks run hundreds of nodes deep; copies of the counter's
// tail, intact and with one byte changed, then give long and full matches at
// the bottom of those walks.
TEST(EncoderDifferential, DeepWalksWithLongAndFullMatches) {
  for (uint32_t count : {1000u, 3000u}) {
    SCOPED_TRACE("counter values=" + std::to_string(count));
    bytes input;
    for (uint32_t k = 0; k < count; ++k) {
      input.push_back(0);
      input.push_back(static_cast<uint8_t>(k >> 8));
      input.push_back(static_cast<uint8_t>(k));
    }
    const bytes tail(input.end() - 600, input.end());
    input.insert(input.end(), tail.begin(), tail.end());
    bytes changed = tail;
    changed[301] ^= 0x40;
    input.insert(input.end(), changed.begin(), changed.end());
    expect_same_streams(input);
  }
}

// Encoders on states of their own share nothing: threads that compress
// different inputs at once, each call on its thread's state, give every
// stream as plain_encode gives it alone. Under the sanitizer build, a shared
// write would also be caught as a data race or as corruption.
TEST(EncoderStates, ThreadsEncodingAtOnceGetTheStreamsOfSingleCalls) {
  std::vector<bytes> inputs;
  for (uint32_t k = 0; k < 8; ++k) {
    inputs.push_back(k % 2 == 0 ? lz_like_bytes(20000 + 3000 * k, 4u << (k % 4), 500 + k)
                                : random_bytes(9000 + 1000 * k, 16, 600 + k));
  }
  std::vector<bytes> expected;
  for (const bytes& input : inputs) expected.push_back(run_encoder(plain_encode, input));

  constexpr int ROUNDS = 3;
  std::vector<std::vector<bytes>> got(inputs.size());
  std::vector<std::thread> threads;
  for (size_t t = 0; t < inputs.size(); ++t) {
    threads.emplace_back([&, t] {
      lz77_encoder_state* state = new_lz77_encoder_state();
      if (state == nullptr) return;
      // Each thread also runs its neighbour's input, so that one state
      // serves inputs of several sizes in turn.
      const bytes& other = inputs[(t + 1) % inputs.size()];
      for (int round = 0; round < ROUNDS; ++round) {
        for (const bytes* input : {static_cast<const bytes*>(&inputs[t]), &other}) {
          bytes out(length_bound(input->size()));
          const int32_t length =
              encode(state, input->data(), static_cast<int32_t>(input->size()), out.data());
          out.resize(static_cast<size_t>(length));
          got[t].push_back(out);
        }
      }
      delete_lz77_encoder_state(state);
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (size_t t = 0; t < inputs.size(); ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    ASSERT_EQ(got[t].size(), 2u * ROUNDS) << "the thread could not allocate its state";
    for (int round = 0; round < ROUNDS; ++round) {
      EXPECT_TRUE(got[t][2 * round] == expected[t]) << "round " << round << ", own input";
      EXPECT_TRUE(got[t][2 * round + 1] == expected[(t + 1) % inputs.size()])
          << "round " << round << ", neighbour's input";
    }
  }
}

TEST(EncoderDifferential, StructuredInputs) {
  for (const structured_case& c : structured_inputs()) {
    SCOPED_TRACE(c.label);
    expect_same_streams(c.input);
  }
}

}  // namespace
