// SPDX-License-Identifier: MIT
// kelp_threaded_test.cpp - kelp's stream computed on threads is the stream.
//
// The encoder tables and differential tests (kelp_encoder_test.cpp) already
// run the threaded path on 1, 2, 3, 7 and 16 threads. These are the inputs
// built to break it: one tree holding nearly every position, every tree in
// use, lengths around the window's edges, the counter whose trees are lists,
// and sizes on both sides of the size where threads start. Each stream must
// equal the plain second encoder's and decode back through the independent
// decoder.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelp_encode.h"
#include "lz77_decode.h"
#include "lz77/lz77.h"
#include "lz77/lz77_compress.h"
#include "lz77/lz77_encoder.h"
#include "plain_encoder.h"
#include "random_source.h"
#include "sample_inputs.h"

using namespace romtools;

namespace {

using bytes = std::vector<uint8_t>;

constexpr int32_t THREAD_COUNTS[] = {1, 2, 3, 7, 16};

bytes plain_stream(const bytes& input) {
  bytes out(static_cast<size_t>(lz77_worst_case_size(static_cast<int64_t>(input.size()))));
  out.resize(static_cast<size_t>(plain_encode(input.data(), static_cast<int32_t>(input.size()), out.data())));
  return out;
}

bytes random_bytes(size_t n, uint32_t alphabet, uint32_t seed) {
  test_support::random_source rng(seed);
  bytes out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>((rng.next() >> 33) % alphabet);
  return out;
}

bytes counter(uint32_t values) {
  bytes b;
  for (uint32_t v = 0; v < values; ++v) {
    b.push_back(0);
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  }
  return b;
}

struct stress_case {
  std::string label;
  bytes input;
};

std::vector<stress_case> stress_inputs() {
  std::vector<stress_case> cases;
  {
    // 'A' at 19 positions of 20, anything else between: one tree holds
    // almost every position, the others a few.
    test_support::random_source rng(31);
    bytes b(200000);
    for (uint8_t& x : b) x = rng.next() % 20 == 0 ? static_cast<uint8_t>(rng.next() >> 56) : 'A';
    cases.push_back({"one byte value at 95% of positions", b});
  }
  {
    bytes once(256);
    for (int v = 0; v < 256; ++v) once[static_cast<size_t>(v)] = static_cast<uint8_t>((v * 167) & 0xFF);
    cases.push_back({"every byte value once", once});
    bytes shuffled;
    test_support::random_source rng(32);
    for (int round = 0; round < 300; ++round) {
      bytes row = once;
      for (size_t k = row.size() - 1; k > 0; --k) std::swap(row[k], row[rng.next() % (k + 1)]);
      shuffled.insert(shuffled.end(), row.begin(), row.end());
    }
    cases.push_back({"every byte value, 300 shuffled rounds", shuffled});
  }
  // Around the lookahead, the history (4078), the ring (4096), one ring
  // and a lookahead (4114), and two rings.
  for (size_t n : {17u, 18u, 19u, 4077u, 4078u, 4079u, 4095u, 4096u, 4097u, 4113u, 4114u, 4115u, 8174u, 8192u,
                   8210u, 12289u}) {
    cases.push_back({"alphabet 3, " + std::to_string(n) + " bytes", random_bytes(n, 3, static_cast<uint32_t>(n))});
  }
  {
    // A block, then the block again 4078 and 4079 bytes after its start:
    // the farthest reference and the first out of reach.
    const bytes block = random_bytes(4078, 256, 33);
    bytes b = block;
    b.insert(b.end(), block.begin(), block.begin() + 300);
    b.push_back(0x55);
    b.insert(b.end(), block.begin(), block.end());
    cases.push_back({"blocks at distances 4078 and 4079", b});
  }
  cases.push_back({"00 hi lo counter, 70000 values (past the wrap)", counter(70000)});
  cases.push_back({"text, 300000 bytes", test_support::make_text(300000)});
  cases.push_back({"code, 200000 bytes", test_support::make_code(200000)});
  cases.push_back({"runs, 300000 bytes", test_support::make_runs(300000)});
  // The sizes threads start at, and one byte either side.
  for (int32_t delta : {-1, 0, 1}) {
    const size_t n = static_cast<size_t>(LZ77_THREADS_MIN_INPUT + delta);
    cases.push_back({"text, threshold " + std::to_string(delta), test_support::make_text(n)});
  }
  return cases;
}

void expect_decodes_to(const bytes& stream, const bytes& input) {
  const lz77_reference::decode_result r = lz77_reference::decode_lz77(stream);
  EXPECT_EQ(r.status, lz77_reference::decode_status::ok) << lz77_reference::decode_status_name(r.status);
  EXPECT_EQ(r.consumed, stream.size());
  EXPECT_TRUE(r.output == input);
}

TEST(ThreadedEncoder, StressInputsOnEveryThreadCount) {
  lz77_encoder_state* state = kelp_thread_state();
  for (const stress_case& c : stress_inputs()) {
    SCOPED_TRACE(c.label);
    const bytes expected = plain_stream(c.input);
    expect_decodes_to(expected, c.input);
    const int32_t n = static_cast<int32_t>(c.input.size());
    for (int32_t threads : THREAD_COUNTS) {
      SCOPED_TRACE("threads=" + std::to_string(threads));
      bytes forced(static_cast<size_t>(lz77_worst_case_size(n)));
      int32_t length = -1;
      ASSERT_EQ(encode_on_threads(state, c.input.data(), n, threads, forced.data(), &length), encode_ok);
      forced.resize(static_cast<size_t>(length));
      EXPECT_TRUE(forced == expected) << "encode_on_threads";

      bytes split(static_cast<size_t>(lz77_worst_case_size(n)));
      ASSERT_EQ(encode_on_threads(state, c.input.data(), n, threads, split.data(), &length, 4096, true), encode_ok);
      split.resize(static_cast<size_t>(length));
      EXPECT_TRUE(split == expected) << "encode_on_threads, the largest tree in segments";

      bytes chosen(static_cast<size_t>(lz77_worst_case_size(n)));
      ASSERT_EQ(encode_threaded(state, c.input.data(), n, threads, chosen.data(), &length), encode_ok);
      chosen.resize(static_cast<size_t>(length));
      EXPECT_TRUE(chosen == expected) << "encode_threaded";
    }
  }
}

// The rule that keeps inputs on one thread: one thread asked for, fewer than
// LZ77_THREADS_MIN_INPUT bytes, or one byte value at more than 3/5 of the
// positions.
TEST(ThreadedEncoder, WhenThreadsAreUsed) {
  const bytes text = test_support::make_text(static_cast<size_t>(LZ77_THREADS_MIN_INPUT));
  const int32_t n = static_cast<int32_t>(text.size());
  EXPECT_TRUE(lz77_threads_pay(text.data(), n, 2));
  EXPECT_TRUE(lz77_threads_pay(text.data(), n, 16));
  EXPECT_FALSE(lz77_threads_pay(text.data(), n, 1));
  EXPECT_FALSE(lz77_threads_pay(text.data(), n - 1, 16));

  // 3/5 of the positions exactly still pays; one more does not.
  bytes shares(100000);
  for (size_t k = 0; k < shares.size(); ++k) shares[k] = k < 60000 ? 'a' : static_cast<uint8_t>(k % 90 + 128);  // never 'a'
  EXPECT_TRUE(lz77_threads_pay(shares.data(), 100000, 8));
  shares[60000] = 'a';
  EXPECT_FALSE(lz77_threads_pay(shares.data(), 100000, 8));
}

// dulse's modes with a thread count: the plain, VRAM-safe and padded
// streams are the one-thread ones.
TEST(ThreadedEncoder, CompressModesGiveTheOneThreadStreams) {
  const bytes inputs[] = {test_support::make_text(200000), test_support::make_runs(200000), counter(30000)};
  for (const bytes& input : inputs) {
    const int32_t n = static_cast<int32_t>(input.size());
    for (int mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE("n=" + std::to_string(n) + " mode=" + std::to_string(mode));
      encode_options one;
      one.vram = mode == 1;
      one.pad = mode == 2;
      bytes expected(static_cast<size_t>(lz77_encode_capacity(n)));
      int32_t expected_length = 0;
      ASSERT_EQ(lz77_encode(nullptr, input.data(), n, one, expected.data(), &expected_length), encode_ok);
      expected.resize(static_cast<size_t>(expected_length));
      for (int32_t threads : {2, 7}) {
        encode_options many = one;
        many.threads = threads;
        bytes got(static_cast<size_t>(lz77_encode_capacity(n)));
        int32_t length = 0;
        ASSERT_EQ(lz77_encode(nullptr, input.data(), n, many, got.data(), &length), encode_ok);
        got.resize(static_cast<size_t>(length));
        EXPECT_TRUE(got == expected) << "threads=" << threads;
      }
      if (mode == 0) {
        EXPECT_TRUE(expected == plain_stream(input));
      }
    }
  }
}

}  // namespace
