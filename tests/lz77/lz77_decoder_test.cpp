// SPDX-License-Identifier: MIT
// lz77_decoder_test.cpp - dulse's strict decoder: the bad-stream table on
// hand-built streams, and long streams (fast path) decoded, cut short and
// damaged, each compared with the tests' independent decoder.
//
// Every output starts right after a guard page and every stream ends right
// before one, so that a reference the decoder lets through although it
// reaches before the first byte, or a copy that reads past the stream's
// end, faults even in a build without the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dulse_verdict.h"
#include "guard_page.h"
#include "lz77_decode.h"
#include "lz77/lz77_decoder.h"
#include "kelp_encode.h"
#include "sample_inputs.h"

using namespace romtools;

namespace {

struct decoded {
  stream_result result;
  std::vector<uint8_t> bytes;  // result.decoded bytes
};

// Decodes a copy of the stream that ends at a guard page into a buffer of
// exactly the size the decoder asks for, which starts at one.
decoded decode(const std::vector<uint8_t>& stream) {
  using test_support::guard_side;
  decoded d{};
  test_support::guarded_buffer in(stream.size(), guard_side::after_last_byte);
  if (!stream.empty()) std::memcpy(in.data(), stream.data(), stream.size());
  if (in.size() < 4 || in.data()[0] != LZ77_TYPE_BYTE) {
    lz77_decode(in.data(), in.size(), nullptr, &d.result);
    return d;
  }
  test_support::guarded_buffer out(stream_declared_size(in.data()) + LZ77_DECODE_SLACK, guard_side::before_first_byte);
  lz77_decode(in.data(), in.size(), out.data(), &d.result);
  d.bytes.assign(out.data(), out.data() + d.result.decoded);
  return d;
}

// Compares dulse's decoder with the independent one on one stream.
void expect_same_verdict(const std::vector<uint8_t>& stream) {
  std::vector<lz77_reference::lz77_token> tokens;
  const lz77_reference::decode_result want = lz77_reference::decode_lz77(stream, &tokens);
  const decoded got = decode(stream);
  const stream_status status = expected_dulse_status(want, stream.data(), stream.size());
  ASSERT_EQ(got.result.status, status);
  if (status == stream_ok) {
    ASSERT_EQ(got.bytes, want.output);
    uint32_t references = 0;
    int64_t first_distance_one = -1;
    int64_t offset = 0;
    for (const lz77_reference::lz77_token& t : tokens) {
      if (t.is_reference) {
        ++references;
        if (t.distance == 1 && first_distance_one < 0) first_distance_one = offset;
      }
      offset += t.length;
    }
    EXPECT_EQ(got.result.references, references);
    EXPECT_EQ(got.result.first_distance_one, first_distance_one);
  } else if (status != stream_bytes_left_over) {
    // Everything up to the fault, as far as both produced it.
    ASSERT_LE(got.bytes.size(), want.output.size());
    EXPECT_TRUE(std::equal(got.bytes.begin(), got.bytes.end(), want.output.begin()));
  }
}

// A stream long enough that its first group takes the decoder's fast path
// (at least 25 stream bytes and 8 * 18 output bytes to go): `before`
// literals, one reference of 18 bytes at `distance`, then literals up to 200
// bytes of output; unused flag bits of the last group are 1.
std::vector<uint8_t> literals_then_a_long_reference(uint32_t before, uint32_t distance) {
  constexpr uint32_t OUTPUT = 200;
  constexpr uint32_t LENGTH = 18;
  std::vector<uint8_t> stream = {0x10, OUTPUT, 0, 0};
  size_t flag_at = 0;
  uint32_t tokens = 0;
  for (uint32_t produced = 0; produced < OUTPUT; ++tokens) {
    if (tokens % 8 == 0) {
      flag_at = stream.size();
      stream.push_back(0);
    }
    if (produced == before) {
      stream[flag_at] = static_cast<uint8_t>(stream[flag_at] | 0x80u >> (tokens % 8));
      stream.push_back(static_cast<uint8_t>((LENGTH - 3) << 4 | (distance - 1) >> 8));
      stream.push_back(static_cast<uint8_t>(distance - 1));
      produced += LENGTH;
    } else {
      stream.push_back(static_cast<uint8_t>(0x41 + produced % 26));
      ++produced;
    }
  }
  if (tokens % 8 != 0) stream[flag_at] = static_cast<uint8_t>(stream[flag_at] | ((1u << (8 - tokens % 8)) - 1));
  return stream;
}

struct bad_stream_case {
  std::string label;
  std::vector<uint8_t> stream;
  stream_status status;
  uint32_t decoded;        // bytes produced up to the fault (all of them on success)
  size_t stream_offset;    // the faulty token or byte; the stream's length on success
  uint32_t references;
  int64_t first_distance_one;
  size_t padding;
};

TEST(DulseDecoder, BadStreamTable) {
  std::vector<bad_stream_case> cases = {
      // Well formed, for contrast.
      {"header alone", {0x10, 0, 0, 0}, stream_ok, 0, 4, 0, -1, 0},
      {"literal then a distance-1 run",  // "a" and L = 9, D = 1
       {0x10, 0x0A, 0, 0, 0x7F, 0x61, 0x60, 0x00}, stream_ok, 10, 8, 1, 1, 0},
      {"two zero bytes pad to eight", {0x10, 1, 0, 0, 0x7F, 0x61, 0, 0}, stream_ok, 1, 8, 0, -1, 2},
      {"one zero byte pads to eight", {0x10, 2, 0, 0, 0x3F, 0x61, 0x62, 0}, stream_ok, 2, 8, 0, -1, 1},
      {"three zero bytes pad to twelve", {0x10, 4, 0, 0, 0x0F, 0x61, 0x62, 0x63, 0x64, 0, 0, 0}, stream_ok, 4, 12, 0,
       -1, 3},
      // Header.
      {"empty file", {}, stream_short_header, 0, 0, 0, -1, 0},
      {"three bytes", {0x10, 0, 0}, stream_short_header, 0, 3, 0, -1, 0},
      {"type 0x11", {0x11, 1, 0, 0, 0x7F, 0x61}, stream_bad_type, 0, 0, 0, -1, 0},
      {"type 0x00", {0x00, 0, 0, 0}, stream_bad_type, 0, 0, 0, -1, 0},
      // Ends early.
      {"no group after a size of 1", {0x10, 1, 0, 0}, stream_truncated, 0, 4, 0, -1, 0},
      {"second literal missing", {0x10, 2, 0, 0, 0x3F, 0x61}, stream_truncated, 1, 6, 0, -1, 0},
      {"reference cut after its first byte", {0x10, 4, 0, 0, 0x7F, 0x61, 0x00}, stream_truncated, 1, 7, 0, -1, 0},
      {"flag byte of the second group missing",
       {0x10, 9, 0, 0, 0x00, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68}, stream_truncated, 8, 13, 0, -1, 0},
      // References before the start.
      {"first token a reference", {0x10, 3, 0, 0, 0xFF, 0x00, 0x00}, stream_reference_before_start, 0, 5, 0, -1, 0},
      {"distance 2 after one byte", {0x10, 4, 0, 0, 0x7F, 0x61, 0x00, 0x01}, stream_reference_before_start, 1, 6, 0, -1, 0},
      {"distance 4096 after three bytes",
       {0x10, 6, 0, 0, 0x1F, 0x61, 0x62, 0x63, 0x0F, 0xFF}, stream_reference_before_start, 3, 8, 0, -1, 0},
      // More than announced.
      {"reference past the announced size", {0x10, 4, 0, 0, 0x7F, 0x61, 0x10, 0x00}, stream_block_past_end, 1, 6, 0, -1, 0},
      // Unused flag bits of the last group: the BIOS ignores them, so do we.
      {"unused flag bits 0", {0x10, 1, 0, 0, 0x00, 0x61}, stream_ok, 1, 6, 0, -1, 0},
      {"unused flag bits partly 0", {0x10, 1, 0, 0, 0x7E, 0x61}, stream_ok, 1, 6, 0, -1, 0},
      {"unused flag bits 0, then a leftover byte", {0x10, 1, 0, 0, 0x00, 0x61, 0x62}, stream_bytes_left_over, 1, 6,
       0, -1, 0},
      // Bytes after the last token.
      {"one zero byte, length 7", {0x10, 1, 0, 0, 0x7F, 0x61, 0}, stream_bytes_left_over, 1, 6, 0, -1, 0},
      {"a non-zero padding byte", {0x10, 1, 0, 0, 0x7F, 0x61, 0, 1}, stream_bytes_left_over, 1, 6, 0, -1, 0},
      {"two zero bytes, length 10", {0x10, 3, 0, 0, 0x1F, 0x61, 0x62, 0x63, 0, 0}, stream_bytes_left_over, 3, 8, 0, -1,
       0},
      {"four zero bytes after the header", {0x10, 0, 0, 0, 0, 0, 0, 0}, stream_bytes_left_over, 0, 4, 0, -1, 0},
      {"a flag byte after a full group",
       {0x10, 8, 0, 0, 0x00, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0xFF}, stream_bytes_left_over, 8, 13, 0, -1, 0},
      {"token bytes after the announced size",
       {0x10, 1, 0, 0, 0x7F, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67}, stream_bytes_left_over, 1, 6, 0, -1, 0},
  };
  // A reference that reaches exactly the first byte, and one that reaches a
  // byte before it, in the fast path: at each distance from which the fast
  // path copies differently (a run, byte by byte, 4-, 8- and 16-byte
  // chunks). The faulty reference follows the header, a flag byte per eight
  // tokens and d - 1 literals.
  for (uint32_t d : {1u, 2u, 4u, 8u, 16u}) {
    const std::string distance = "distance " + std::to_string(d);
    const std::vector<uint8_t> reaching_first = literals_then_a_long_reference(d, d);
    cases.push_back({distance + " after as many bytes, fast path", reaching_first, stream_ok, 200,
                     reaching_first.size(), 1, d == 1 ? 1 : -1, 0});
    cases.push_back({distance + " after one byte fewer, fast path", literals_then_a_long_reference(d - 1, d),
                     stream_reference_before_start, d - 1, 4 + (d - 1) / 8 + 1 + (d - 1), 0, -1, 0});
  }
  // A group of eight 18-byte references that starts with 144 bytes to go
  // ends at the announced size in the fast path; with 143 to go it must be
  // left to the careful path, where its last reference is past the end.
  // Eight zero bytes after the group make the stream long enough for the fast
  // path; after references that end at the announced size they are left over.
  for (uint32_t to_go : {144u, 143u}) {
    std::vector<uint8_t> stream = {0x10, static_cast<uint8_t>(8 + to_go), 0, 0, 0x00};
    for (uint8_t k = 0; k < 8; ++k) stream.push_back(static_cast<uint8_t>(0x61 + k));
    stream.push_back(0xFF);
    for (int k = 0; k < 8; ++k) stream.insert(stream.end(), {0xF0, 0x07});  // L = 18, D = 8
    stream.insert(stream.end(), 8, 0x00);
    if (to_go == 144) {
      cases.push_back({"eight long references with 144 bytes to go, fast path", stream, stream_bytes_left_over, 152,
                       30, 8, -1, 0});
    } else {
      cases.push_back({"eight long references with 143 bytes to go", stream, stream_block_past_end, 134, 28, 7, -1,
                       0});
    }
  }
  // A group of seven references and a literal that starts 22 bytes before
  // the stream's end: a fast-path literal copy there would read 8 bytes from
  // the group's 16th byte on, one past the end, so it must be decoded
  // carefully although 164 bytes are still to go. Eight literals before it,
  // two references and a literal after it.
  {
    std::vector<uint8_t> stream = {0x10, 172, 0, 0, 0x00};
    for (uint8_t k = 0; k < 8; ++k) stream.push_back(static_cast<uint8_t>(0x61 + k));
    stream.push_back(0xFE);
    for (int k = 0; k < 7; ++k) stream.insert(stream.end(), {0xF0, 0x07});  // L = 18, D = 8
    stream.insert(stream.end(), {0x79, 0xDF, 0xF0, 0x07, 0xF0, 0x07, 0x7A});
    cases.push_back({"a group ending in a literal 22 bytes before the end", stream, stream_ok, 172, 35, 9, -1, 0});
  }
  for (const bad_stream_case& c : cases) {
    SCOPED_TRACE(c.label);
    expect_same_verdict(c.stream);
    const decoded d = decode(c.stream);
    EXPECT_EQ(d.result.status, c.status);
    EXPECT_EQ(d.result.decoded, c.decoded);
    EXPECT_EQ(d.result.stream_offset, c.stream_offset);
    EXPECT_EQ(d.result.references, c.references);
    EXPECT_EQ(d.result.first_distance_one, c.first_distance_one);
    EXPECT_EQ(d.result.padding, c.padding);
    if (c.status == stream_reference_before_start) {
      EXPECT_GT(d.result.distance, d.result.decoded);
    }
  }
  const decoded run = decode({0x10, 0x0A, 0, 0, 0x7F, 0x61, 0x60, 0x00});
  EXPECT_EQ(run.bytes, std::vector<uint8_t>(10, 0x61));
}

std::vector<uint8_t> kelp_stream(const std::vector<uint8_t>& input) {
  std::vector<uint8_t> stream(static_cast<size_t>(lz77_worst_case_size(static_cast<int64_t>(input.size()))));
  stream.resize(static_cast<size_t>(kelp_encode(input.data(), static_cast<int32_t>(input.size()), stream.data())));
  return stream;
}

// kelp's streams of the sample kinds decode through the fast path to their input.
TEST(DulseDecoder, DecodesKelpStreamsOfEveryKind) {
  for (const test_support::sample_kind& kind : test_support::SAMPLE_KINDS) {
    SCOPED_TRACE(kind.label);
    const std::vector<uint8_t> input = kind.make(96 * 1024);
    const std::vector<uint8_t> stream = kelp_stream(input);
    const decoded d = decode(stream);
    ASSERT_EQ(d.result.status, stream_ok);
    EXPECT_EQ(d.bytes, input);
    EXPECT_EQ(d.result.stream_offset, stream.size());
    expect_same_verdict(stream);
  }
}

// Every way a long stream can be cut short or damaged ends in the same
// verdict as the independent decoder's, in the fast path as in the careful one.
TEST(DulseDecoder, CutAndDamagedStreamsAgreeWithTheReferenceDecoder) {
  for (const test_support::sample_kind& kind : test_support::SAMPLE_KINDS) {
    SCOPED_TRACE(kind.label);
    const std::vector<uint8_t> input = kind.make(16 * 1024);
    const std::vector<uint8_t> stream = kelp_stream(input);
    test_support::random_source rng(0xD15E);
    for (int trial = 0; trial < 300; ++trial) {
      SCOPED_TRACE(trial);
      std::vector<uint8_t> damaged = stream;
      const size_t at = 4 + rng.below(static_cast<uint32_t>(stream.size() - 4));
      switch (trial % 3) {
        case 0: damaged.resize(at); break;                                       // cut
        case 1: damaged[at] = static_cast<uint8_t>(rng.below(256)); break;       // one byte changed
        default: damaged[at] ^= static_cast<uint8_t>(1u << rng.below(8)); break;  // one bit flipped
      }
      expect_same_verdict(damaged);
    }
    for (size_t cut = stream.size() > 200 ? stream.size() - 200 : 4; cut < stream.size(); ++cut) {
      SCOPED_TRACE(cut);
      expect_same_verdict(std::vector<uint8_t>(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut)));
    }
  }
}

// Long runs of distance-1 references and overlapping copies at every small
// distance, in the fast path: 18-byte references at distances 1..20.
TEST(DulseDecoder, OverlappingReferencesAtEveryShortDistance) {
  for (uint32_t distance = 1; distance <= 20; ++distance) {
    SCOPED_TRACE(distance);
    std::vector<uint8_t> stream = {0x10, 0, 0, 0};
    std::vector<uint8_t> want;
    // `distance` literals, then 80 references of 18 bytes each.
    std::vector<bool> is_reference;
    for (uint32_t k = 0; k < distance; ++k) is_reference.push_back(false);
    for (int k = 0; k < 80; ++k) is_reference.push_back(true);
    size_t flag_at = 0;
    for (size_t t = 0; t < is_reference.size(); ++t) {
      if (t % 8 == 0) {
        flag_at = stream.size();
        stream.push_back(0);
      }
      if (is_reference[t]) {
        stream[flag_at] = static_cast<uint8_t>(stream[flag_at] | 0x80u >> (t % 8));
        stream.push_back(static_cast<uint8_t>(15 << 4 | (distance - 1) >> 8));
        stream.push_back(static_cast<uint8_t>(distance - 1));
        for (int k = 0; k < 18; ++k) want.push_back(want[want.size() - distance]);
      } else {
        stream.push_back(static_cast<uint8_t>(0x30 + t));
        want.push_back(static_cast<uint8_t>(0x30 + t));
      }
    }
    if (is_reference.size() % 8 != 0) stream[flag_at] = static_cast<uint8_t>(stream[flag_at] | ((0x80u >> (is_reference.size() % 8 - 1)) - 1));
    stream[1] = static_cast<uint8_t>(want.size());
    stream[2] = static_cast<uint8_t>(want.size() >> 8);
    const decoded d = decode(stream);
    ASSERT_EQ(d.result.status, stream_ok);
    EXPECT_EQ(d.bytes, want);
    EXPECT_EQ(d.result.references, 80u);
    EXPECT_EQ(d.result.first_distance_one, distance == 1 ? 1 : -1);
    expect_same_verdict(stream);
  }
}

// References of every length (3..18) at distances 1..9, a few literals
// between them, from a start of 1..9 literals (so that the first references
// decode in the output's first 8 bytes and later ones after them): seeded
// streams decoded into an output that ends right before a guard page, at the
// decoder's announced room (size + LZ77_DECODE_SLACK), against the
// independent decoder's bytes.
TEST(DulseDecoder, ShortDistancesOfEveryLengthAndPhase) {
  using test_support::guard_side;
  test_support::random_source random(2718);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(random.describe() + " trial " + std::to_string(trial));
    std::vector<uint8_t> stream = {0x10, 0, 0, 0};
    size_t produced = 0;
    size_t flag_at = 0;
    int tokens = 0;
    auto add_token = [&](bool reference, uint32_t length, uint32_t distance) {
      if (tokens % 8 == 0) {
        flag_at = stream.size();
        stream.push_back(0);
      }
      if (reference) {
        stream[flag_at] = static_cast<uint8_t>(stream[flag_at] | 0x80u >> (tokens % 8));
        stream.push_back(static_cast<uint8_t>((length - 3) << 4 | (distance - 1) >> 8));
        stream.push_back(static_cast<uint8_t>(distance - 1));
        produced += length;
      } else {
        stream.push_back(random.byte());
        ++produced;
      }
      ++tokens;
    };
    const uint32_t start = 1 + random.below(9);
    for (uint32_t k = 0; k < start; ++k) add_token(false, 1, 0);
    const int references = 40 + static_cast<int>(random.below(80));
    for (int r = 0; r < references; ++r) {
      const uint32_t distance = 1 + random.below(static_cast<uint32_t>(std::min<size_t>(produced, 9)));
      add_token(true, 3 + random.below(16), distance);
      for (uint32_t k = random.below(4); k > 0; --k) add_token(false, 1, 0);
    }
    // Unused flag bits of the last group are 1, as kelp writes them.
    if (tokens % 8 != 0) stream[flag_at] = static_cast<uint8_t>(stream[flag_at] | ((0x80u >> (tokens % 8 - 1)) - 1));
    stream[1] = static_cast<uint8_t>(produced);
    stream[2] = static_cast<uint8_t>(produced >> 8);
    stream[3] = static_cast<uint8_t>(produced >> 16);

    const lz77_reference::decode_result want = lz77_reference::decode_lz77(stream);
    ASSERT_EQ(want.status, lz77_reference::decode_status::ok);
    test_support::guarded_buffer out(produced + LZ77_DECODE_SLACK, guard_side::after_last_byte);
    stream_result r{};
    ASSERT_EQ(lz77_decode(stream.data(), stream.size(), out.data(), &r), stream_ok);
    EXPECT_EQ(std::vector<uint8_t>(out.data(), out.data() + produced), want.output);
    EXPECT_EQ(r.references, static_cast<uint32_t>(references));
    expect_same_verdict(stream);
  }
}

}  // namespace
