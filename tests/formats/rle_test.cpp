// SPDX-License-Identifier: MIT
// rle_test.cpp - the run-length stream: the encoder's streams through the
// tests' independent decoder, the smallest stream against a brute-force
// parse, exact greedy streams (hand-written ones, and every stream against a
// byte-at-a-time greedy encoder), and the strict decoder's bad-stream table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "format_inputs.h"
#include "gba_formats_decode.h"
#include "guard_page.h"
#include "rle/rle.h"

using namespace romtools;
using formats_reference::verdict;

namespace {

std::vector<uint8_t> encode(const std::vector<uint8_t>& input, bool best, bool pad) {
  std::vector<uint8_t> out(static_cast<size_t>(rle_encode_capacity(static_cast<int64_t>(input.size()))));
  int32_t length = 0;
  encode_options options;
  options.best = best;
  options.pad = pad;
  EXPECT_EQ(rle_encode(input.data(), static_cast<int32_t>(input.size()), options, out.data(), &length),
            encode_ok);
  out.resize(static_cast<size_t>(length));
  return out;
}

// The fewest bytes that code the input as blocks, by the plainest dynamic
// program over every block the format allows at every position (no window
// queues, no shortcuts), header included.
size_t brute_force_smallest(const std::vector<uint8_t>& in) {
  const size_t n = in.size();
  std::vector<size_t> cost(n + 1, 0);
  for (size_t i = n; i-- > 0;) {
    size_t best = SIZE_MAX;
    for (size_t len = 1; len <= 128 && i + len <= n; ++len) best = std::min(best, 1 + len + cost[i + len]);
    size_t same = 1;
    while (i + same < n && in[i + same] == in[i] && same < 130) ++same;
    for (size_t len = 3; len <= same; ++len) best = std::min(best, 2 + cost[i + len]);
    cost[i] = best;
  }
  return 4 + cost[0];
}

// Every block of a stream the oracle decoded well: a run is never shorter
// than 3 (the format cannot say so) and greedy never leaves 3 equal bytes in
// a literal block.
void expect_greedy_blocks(const std::vector<uint8_t>& stream) {
  size_t pos = 4;
  while (pos < stream.size()) {
    const uint8_t flag = stream[pos++];
    if (flag & 0x80) {
      pos += 1;
      continue;
    }
    const size_t count = flag + 1u;
    for (size_t k = 0; k + 2 < count; ++k) {
      EXPECT_FALSE(stream[pos + k] == stream[pos + k + 1] && stream[pos + k] == stream[pos + k + 2])
          << "three equal bytes in a literal block at stream offset " << pos + k;
    }
    pos += count;
  }
}

// The greedy stream by the plainest loop, byte at a time from the format's
// rule: at each position, 3 or more equal bytes are run blocks of at most
// 130 (a rest of 1 or 2 goes on with the literals), any other byte joins the
// literal stretch, written as blocks of at most 128 before the next run and
// at the end.
std::vector<uint8_t> plain_greedy(const std::vector<uint8_t>& in) {
  const size_t n = in.size();
  std::vector<uint8_t> out = {0x30, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                              static_cast<uint8_t>(n >> 16)};
  std::vector<uint8_t> literals;
  auto flush = [&]() {
    for (size_t k = 0; k < literals.size(); k += 128) {
      const size_t count = std::min<size_t>(128, literals.size() - k);
      out.push_back(static_cast<uint8_t>(count - 1));
      out.insert(out.end(), literals.begin() + static_cast<ptrdiff_t>(k),
                 literals.begin() + static_cast<ptrdiff_t>(k + count));
    }
    literals.clear();
  };
  size_t i = 0;
  while (i < n) {
    size_t same = 1;
    while (i + same < n && in[i + same] == in[i]) ++same;
    if (same < 3) {
      literals.push_back(in[i++]);
      continue;
    }
    flush();
    while (same >= 3) {
      const size_t take = std::min<size_t>(same, 130);
      out.push_back(static_cast<uint8_t>(0x80 | (take - 3)));
      out.push_back(in[i]);
      i += take;
      same -= take;
    }
    // The rest (0..2 bytes) is taken by the literal step above.
  }
  flush();
  return out;
}

// The strict decoder on a copy of the stream that ends where an unreadable
// page begins: a read past the stream's end faults.
stream_result strict(const std::vector<uint8_t>& stream, std::vector<uint8_t>* out) {
  test_support::guarded_buffer in(stream.size(), test_support::guard_side::after_last_byte);
  std::copy(stream.begin(), stream.end(), in.data());
  if (in.size() >= 4 && in.data()[0] == RLE_TYPE_BYTE) out->assign(stream_declared_size(in.data()), 0xEE);
  stream_result r{};
  rle_decode(in.data(), in.size(), out->empty() ? nullptr : out->data(), &r);
  return r;
}

TEST(RunLength, EveryModeRoundTripsThroughTheIndependentDecoder) {
  for (const test_support::labelled_input& input : test_support::format_inputs()) {
    for (const bool best : {false, true}) {
      for (const bool pad : {false, true}) {
        SCOPED_TRACE(input.label + (best ? " best" : " greedy") + (pad ? " pad" : ""));
        const std::vector<uint8_t> stream = encode(input.bytes, best, pad);
        EXPECT_LE(stream.size(), static_cast<size_t>(rle_encode_capacity(static_cast<int64_t>(input.bytes.size()))));
        if (pad) {
          EXPECT_EQ(stream.size() % 4, 0u);
        }
        const formats_reference::decoded d = formats_reference::decode_rle(stream);
        ASSERT_EQ(d.status, verdict::ok) << formats_reference::verdict_name(d.status);
        EXPECT_EQ(d.output, input.bytes);
        if (!best) {
          expect_greedy_blocks(stream);
        }

        std::vector<uint8_t> out;
        const stream_result r = strict(stream, &out);
        ASSERT_EQ(r.status, stream_ok);
        EXPECT_EQ(out, input.bytes);
        EXPECT_EQ(r.decoded, input.bytes.size());
        EXPECT_EQ(r.stream_offset, stream.size());
        EXPECT_EQ(r.blocks, d.blocks);
        EXPECT_EQ(r.padding, pad ? stream.size() - encode(input.bytes, best, false).size() : 0u);
      }
    }
  }
}

TEST(RunLength, BestIsTheBruteForceMinimum) {
  for (const test_support::labelled_input& input : test_support::format_inputs()) {
    SCOPED_TRACE(input.label);
    const size_t best = encode(input.bytes, true, false).size();
    EXPECT_EQ(best, brute_force_smallest(input.bytes));
    EXPECT_LE(best, encode(input.bytes, false, false).size());
  }
  // Inputs made of short runs of a few values, where literal blocks and runs
  // trade against each other at every boundary.
  test_support::random_source random(77);
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<uint8_t> in;
    const size_t size = random.below(400);
    while (in.size() < size) {
      const uint8_t value = static_cast<uint8_t>(random.below(3));
      const size_t run = 1 + random.below(trial % 2 == 0 ? 6 : 200);
      in.insert(in.end(), run, value);
    }
    in.resize(size);
    SCOPED_TRACE(trial);
    const std::vector<uint8_t> stream = encode(in, true, false);
    ASSERT_EQ(stream.size(), brute_force_smallest(in));
    ASSERT_EQ(formats_reference::decode_rle(stream).output, in);
  }
}

// Stretches of distinct bytes and runs at the lengths where a block limit
// bites: literal stretches of 0..2, 127..129 (one block, one full, one over)
// and 256; runs of 2 (literals only), 3 and 4 (the shortest run blocks), 130
// and 131 (one block, or one and a rest), 132, 133, 258, 260 and 261 (two
// blocks and their rests). Every sequence of two stretches and two runs,
// and seeded random sequences of those lengths, against the brute force.
TEST(RunLength, BestAtTheBlockLimits) {
  const size_t stretch_lengths[] = {0, 1, 2, 127, 128, 129, 256};
  const size_t run_lengths[] = {2, 3, 4, 130, 131, 132, 133, 258, 260, 261};
  // Literal bytes never equal their neighbour and never take a run's value.
  uint8_t counter = 0;
  auto add_stretch = [&](std::vector<uint8_t>* in, size_t length) {
    for (size_t k = 0; k < length; ++k) in->push_back(counter++ % 0xF0);
  };
  auto check = [](const std::vector<uint8_t>& in) {
    const std::vector<uint8_t> stream = encode(in, true, false);
    ASSERT_EQ(stream.size(), brute_force_smallest(in));
    ASSERT_EQ(formats_reference::decode_rle(stream).output, in);
  };
  for (const size_t first : stretch_lengths) {
    for (const size_t run : run_lengths) {
      for (const size_t second : stretch_lengths) {
        for (const size_t last_run : {size_t{2}, size_t{3}, size_t{131}, size_t{258}}) {
          std::vector<uint8_t> in;
          add_stretch(&in, first);
          in.insert(in.end(), run, 0xFE);
          add_stretch(&in, second);
          in.insert(in.end(), last_run, 0xFF);
          add_stretch(&in, first % 3);
          SCOPED_TRACE("stretch " + std::to_string(first) + ", run " + std::to_string(run) + ", stretch " +
                       std::to_string(second) + ", run " + std::to_string(last_run));
          check(in);
        }
      }
    }
  }
  test_support::random_source random(131);
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(random.describe() + " trial " + std::to_string(trial));
    std::vector<uint8_t> in;
    const int pieces = 1 + static_cast<int>(random.below(24));
    for (int k = 0; k < pieces; ++k) {
      add_stretch(&in, stretch_lengths[random.below(std::size(stretch_lengths))]);
      // Two run values, so that two runs can also meet with no stretch between.
      in.insert(in.end(), run_lengths[random.below(std::size(run_lengths))],
                static_cast<uint8_t>(0xFE + random.below(2)));
    }
    check(in);
  }
}

TEST(RunLength, GreedyStreams) {
  struct stream_case {
    const char* label;
    std::vector<uint8_t> input;
    std::vector<uint8_t> stream;
  };
  const stream_case cases[] = {
      {"empty", {}, {0x30, 0, 0, 0}},
      {"a literal and a run", {'b', 'a', 'a', 'a'}, {0x30, 4, 0, 0, 0x00, 'b', 0x80, 'a'}},
      {"two equal are literals", {'a', 'a', 'b'}, {0x30, 3, 0, 0, 0x02, 'a', 'a', 'b'}},
      {"run of 132: 130 and a literal rest", test_support::repeated('z', 132),
       {0x30, 132, 0, 0, 0xFF, 'z', 0x01, 'z', 'z'}},
      {"run of 133: 130 and a run of 3", test_support::repeated('z', 133),
       {0x30, 133, 0, 0, 0xFF, 'z', 0x80, 'z'}},
  };
  for (const stream_case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(encode(c.input, false, false), c.stream);
  }
  // 129 distinct bytes: a block of 128 and one of 1.
  const std::vector<uint8_t> stream = encode(test_support::ascending(129), false, false);
  ASSERT_EQ(stream.size(), 4u + 1 + 128 + 1 + 1);
  EXPECT_EQ(stream[4], 0x7F);
  EXPECT_EQ(stream[4 + 129], 0x00);
}

// The encoder finds runs 64 positions at a time and measures the ones that
// pass its window word by word; runs and stretches that start and end at
// every offset against those windows, long runs, literal stretches past 128
// and the input's last bytes must give exactly the plain loop's stream.
TEST(RunLength, GreedyIsThePlainLoopsStream) {
  for (const test_support::labelled_input& input : test_support::format_inputs()) {
    SCOPED_TRACE(input.label);
    EXPECT_EQ(encode(input.bytes, false, false), plain_greedy(input.bytes));
  }
  const std::vector<uint8_t> tiles = test_support::make_tiles(100003);
  EXPECT_EQ(encode(tiles, false, false), plain_greedy(tiles));
  test_support::random_source random(91);
  for (int trial = 0; trial < 2000; ++trial) {
    test_support::random_source r(random.below(1u << 30));
    SCOPED_TRACE("trial " + std::to_string(trial) + ", " + r.describe());
    std::vector<uint8_t> in;
    const size_t size = r.below(trial < 1000 ? 300 : 3000);
    const uint32_t longest = trial % 4 == 0 ? 300 : trial % 4 == 1 ? 40 : 6;
    const uint32_t values = trial % 3 == 0 ? 256 : 3;
    while (in.size() < size) {
      const uint8_t value = static_cast<uint8_t>(r.below(values));
      in.insert(in.end(), 1 + r.below(longest), value);
    }
    in.resize(size);
    ASSERT_EQ(encode(in, false, false), plain_greedy(in));
  }
}

TEST(RunLength, StrictDecoderRefusesEachDefect) {
  struct bad_case {
    const char* label;
    std::vector<uint8_t> stream;
    stream_status status;
    verdict oracle;      // the independent decoder's view
    uint32_t decoded;
    size_t stream_offset;
  };
  // Three runs of 130 (390 bytes in 6 stream bytes) and then `tail`, for a
  // decoded size of 390 + more: the decoder's fast path takes the runs and
  // hands the fault over to its careful loop.
  auto after_runs = [](uint32_t more, std::vector<uint8_t> tail) {
    const uint32_t size = 3 * 130 + more;
    std::vector<uint8_t> stream = {0x30, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), 0,
                                   0xFF, 'x', 0xFF, 'x', 0xFF, 'x'};
    for (uint8_t b : tail) stream.push_back(b);
    return stream;
  };
  std::vector<uint8_t> wide_literals = {0x7F};
  wide_literals.resize(129, 'y');
  // A block of 128 literals with 127 present, for a size of 400: the stream
  // has one byte less than the fast path needs for its longest block, so the
  // careful loop must find the cut (and nothing may read past it).
  std::vector<uint8_t> cut_literals = {0x30, 0x90, 0x01, 0x00, 0x7F};
  cut_literals.resize(5 + 127, 'c');
  const bad_case cases[] = {
      {"no header", {0x30, 1, 0}, stream_short_header, verdict::short_header, 0, 3},
      {"stream ends after long runs", after_runs(200, {}), stream_truncated, verdict::truncated, 390, 10},
      {"literal block cut after long runs", after_runs(4, {0x03, 'a', 'b'}), stream_truncated,
       verdict::truncated, 390, 10},
      {"run past the size after long runs", after_runs(3, {0x81, 'a'}), stream_block_past_end,
       verdict::past_end, 390, 10},
      {"128 literals past the size after long runs", after_runs(100, wide_literals), stream_block_past_end,
       verdict::past_end, 390, 10},
      {"128 literals with one missing, room for no fast block", cut_literals, stream_truncated,
       verdict::truncated, 0, 4},
      {"LZ77 type", {0x10, 0, 0, 0}, stream_bad_type, verdict::bad_type, 0, 0},
      {"no block", {0x30, 2, 0, 0}, stream_truncated, verdict::truncated, 0, 4},
      {"literal block cut", {0x30, 4, 0, 0, 0x03, 'a', 'b'}, stream_truncated, verdict::truncated, 0, 4},
      {"run without its byte", {0x30, 5, 0, 0, 0x00, 'a', 0x81}, stream_truncated, verdict::truncated, 1, 6},
      {"second block missing", {0x30, 5, 0, 0, 0x00, 'a'}, stream_truncated, verdict::truncated, 1, 6},
      {"literals past the size", {0x30, 2, 0, 0, 0x02, 'a', 'b', 'c'}, stream_block_past_end,
       verdict::past_end, 0, 4},
      {"run past the size", {0x30, 4, 0, 0, 0x00, 'x', 0x81, 'a'}, stream_block_past_end, verdict::past_end,
       1, 6},
      {"a byte after the end", {0x30, 1, 0, 0, 0x00, 'a', 0x00}, stream_bytes_left_over,
       verdict::left_over, 1, 6},
      {"nonzero padding", {0x30, 1, 0, 0, 0x00, 'a', 0x00, 0x01}, stream_bytes_left_over,
       verdict::left_over, 1, 6},
      {"four bytes of padding", {0x30, 3, 0, 0, 0x02, 'a', 'b', 'c', 0, 0, 0, 0}, stream_bytes_left_over,
       verdict::left_over, 3, 8},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> out;
    const stream_result r = strict(c.stream, &out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.decoded, c.decoded);
    EXPECT_EQ(r.stream_offset, c.stream_offset);
    EXPECT_EQ(formats_reference::decode_rle(c.stream).status, c.oracle);
  }
  // The block that crosses is named with its length; padding is counted.
  std::vector<uint8_t> out;
  EXPECT_EQ(strict({0x30, 4, 0, 0, 0x00, 'x', 0x81, 'a'}, &out).block_length, 4u);
  const stream_result padded = strict({0x30, 2, 0, 0, 0x01, 'a', 'b', 0}, &out);
  EXPECT_EQ(padded.status, stream_ok);
  EXPECT_EQ(padded.padding, 1u);
  EXPECT_EQ(strict({0x30, 3, 0, 0, 0x80, 'a'}, &out).status, stream_ok);  // an odd size decodes: what each routine does with it is the size rule
}

}  // namespace
