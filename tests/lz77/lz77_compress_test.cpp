// SPDX-License-Identifier: MIT
// lz77_compress_test.cpp - dulse's compress modes: every mode round-trips
// through the tests' independent decoder over the benchmarks' kinds of
// input; plain is kelp's stream byte for byte; --vram holds no distance-1
// reference and differs from kelp's tokens only where kelp has one; --best
// is as small as a brute-force optimal parse over a naive match search, and
// takes the same tokens by its tie rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "lz77/exact_match_finder.h"
#include "lz77/lz77_compress.h"
#include "lz77_decode.h"
#include "kelp_encode.h"
#include "sample_inputs.h"

using namespace romtools;

namespace {

using lz77_reference::lz77_token;

std::vector<uint8_t> compress(const std::vector<uint8_t>& input, const encode_options& options) {
  const int32_t n = static_cast<int32_t>(input.size());
  std::vector<uint8_t> stream(static_cast<size_t>(lz77_encode_capacity(n)));
  int32_t length = 0;
  EXPECT_EQ(lz77_encode(nullptr, input.data(), n, options, stream.data(), &length), encode_ok);
  stream.resize(static_cast<size_t>(length));
  return stream;
}

std::vector<uint8_t> kelp_stream(const std::vector<uint8_t>& input) {
  std::vector<uint8_t> stream(static_cast<size_t>(lz77_worst_case_size(static_cast<int64_t>(input.size()))));
  stream.resize(static_cast<size_t>(kelp_encode(input.data(), static_cast<int32_t>(input.size()), stream.data())));
  return stream;
}

// Decodes with the independent decoder; checks the result is the input,
// and that whatever follows the last token is the padding --pad asks for.
// Returns the tokens.
std::vector<lz77_token> decode_checked(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& input,
                                       bool padded) {
  std::vector<lz77_token> tokens;
  const lz77_reference::decode_result r = lz77_reference::decode_lz77(stream, &tokens);
  EXPECT_EQ(r.status, lz77_reference::decode_status::ok) << lz77_reference::decode_status_name(r.status);
  EXPECT_TRUE(r.output == input);
  if (padded) {
    EXPECT_EQ(stream.size() % 4, 0u);
    EXPECT_LT(stream.size() - r.consumed, 4u);
    for (size_t k = r.consumed; k < stream.size(); ++k) EXPECT_EQ(stream[k], 0) << "padding byte " << k;
  } else {
    EXPECT_EQ(r.consumed, stream.size());
  }
  return tokens;
}

bool has_distance_one(const std::vector<lz77_token>& tokens) {
  return std::any_of(tokens.begin(), tokens.end(),
                     [](const lz77_token& t) { return t.is_reference && t.distance == 1; });
}

// --vram's tokens against kelp's: walking both by output offset, each kelp
// token without distance 1 is there unchanged, and each distance-1
// reference of length L at offset c is replaced by one of the three
// rewrites over the same L bytes: D = 2 of length L (the two bytes before c
// are equal), a literal then D = 2 of length L - 1 (L - 1 >= 3), or L literals.
void expect_vram_rewrite_of_kelp(const std::vector<lz77_token>& kelp, const std::vector<lz77_token>& vram,
                                 const std::vector<uint8_t>& input) {
  size_t v = 0;
  int32_t c = 0;
  for (const lz77_token& k : kelp) {
    ASSERT_LT(v, vram.size());
    if (!k.is_reference || k.distance != 1) {
      EXPECT_EQ(vram[v].is_reference, k.is_reference) << "offset " << c;
      EXPECT_EQ(vram[v].length, k.length) << "offset " << c;
      EXPECT_EQ(vram[v].distance, k.distance) << "offset " << c;
      ++v;
    } else if (c >= 2 && input[c - 2] == input[c - 1]) {
      EXPECT_TRUE(vram[v].is_reference && vram[v].distance == 2 && vram[v].length == k.length) << "offset " << c;
      ++v;
    } else if (k.length - 1 >= 3) {
      ASSERT_LT(v + 1, vram.size());
      EXPECT_TRUE(!vram[v].is_reference && vram[v].literal == input[c - 1]) << "offset " << c;
      EXPECT_TRUE(vram[v + 1].is_reference && vram[v + 1].distance == 2 && vram[v + 1].length == k.length - 1)
          << "offset " << c;
      v += 2;
    } else {
      for (int32_t j = 0; j < k.length; ++j, ++v) {
        ASSERT_LT(v, vram.size());
        EXPECT_FALSE(vram[v].is_reference) << "offset " << c + j;
      }
    }
    c += k.length;
  }
  EXPECT_EQ(v, vram.size());
}

struct named_input {
  std::string label;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The benchmarks' kinds (64 KiB prefixes) and the edge cases of the format.
std::vector<named_input> round_trip_inputs() {
  std::vector<named_input> inputs;
  for (const test_support::sample_kind& kind : test_support::SAMPLE_KINDS) {
    inputs.push_back({kind.label, kind.make(64 * 1024)});
  }
  inputs.push_back({"empty", {}});
  inputs.push_back({"one byte", bytes_of("a")});
  inputs.push_back({"ten a", std::vector<uint8_t>(10, 'a')});
  inputs.push_back({"three a (D = 1 of L = 3 after an odd start)", bytes_of("xaaaa")});
  inputs.push_back({"abcdabceabc", bytes_of("abcdabceabc")});
  inputs.push_back({"70000 zero bytes", std::vector<uint8_t>(70000, 0)});
  std::vector<uint8_t> pairs;  // runs after a pair of different bytes: every vram rewrite
  test_support::random_source rng(0xAB);
  while (pairs.size() < 20000) {
    pairs.push_back(static_cast<uint8_t>(rng.below(4)));
    pairs.insert(pairs.end(), 1 + rng.below(30), static_cast<uint8_t>(rng.below(4)));
  }
  inputs.push_back({"short runs over four values", pairs});
  return inputs;
}

TEST(DulseCompress, EveryModeRoundTripsOverTheBenchmarkInputs) {
  for (const named_input& in : round_trip_inputs()) {
    SCOPED_TRACE(in.label);
    const std::vector<uint8_t> kelp = kelp_stream(in.bytes);
    std::vector<lz77_token> kelp_tokens;
    lz77_reference::decode_lz77(kelp, &kelp_tokens);
    std::vector<uint8_t> streams[8];  // by mode: bit 0 --vram, bit 1 --best, bit 2 --pad
    for (int mode = 0; mode < 8; ++mode) {
      encode_options options;
      options.vram = (mode & 1) != 0;
      options.best = (mode & 2) != 0;
      options.pad = (mode & 4) != 0;
      SCOPED_TRACE(std::string(options.vram ? " --vram" : "") + (options.best ? " --best" : "") +
                   (options.pad ? " --pad" : ""));
      streams[mode] = compress(in.bytes, options);
      const std::vector<uint8_t>& stream = streams[mode];
      const std::vector<lz77_token> tokens = decode_checked(stream, in.bytes, options.pad);
      if (options.vram) {
        EXPECT_FALSE(has_distance_one(tokens));
      }
      std::vector<uint8_t> unpadded = kelp;
      if (options.pad) unpadded.resize((kelp.size() + 3) / 4 * 4, 0);
      if (!options.vram && !options.best) {
        EXPECT_TRUE(stream == unpadded) << "not kelp's stream";
      }
      if (options.vram && !options.best) {
        expect_vram_rewrite_of_kelp(kelp_tokens, tokens, in.bytes);
        if (!has_distance_one(kelp_tokens)) {
          EXPECT_TRUE(stream == unpadded) << "kelp's stream has no distance-1 reference to rewrite";
        }
      }
      if (options.best) {  // no larger than the greedy stream of the same options
        EXPECT_LE(stream.size(), streams[mode & ~2].size());
      }
    }
  }
}

// --- the exact match finder and --best against brute force ---

// The longest match at i over every distance min_distance..4096, found by
// trying them in turn until one has all the bytes a match can have; 0 when
// shorter than 3.
int32_t naive_longest(const std::vector<uint8_t>& in, int32_t i, int32_t min_distance) {
  const int32_t n = static_cast<int32_t>(in.size());
  const int32_t limit = std::min(18, n - i);
  int32_t best = 0;
  for (int32_t d = min_distance; d <= std::min(4096, i) && best < limit; ++d) {
    int32_t l = 0;
    while (l < limit && in[i + l] == in[i - d + l]) ++l;
    best = std::max(best, l);
  }
  return best >= 3 ? best : 0;
}

// The fewest bits of any parse: a DP over every (position, length) pair
// that the naive search allows. choices[i] becomes the token it takes at i
// by the tie rule of --best: of equal costs, the longest reference, and a
// reference before a literal (1).
int64_t brute_force_bits(const std::vector<uint8_t>& in, int32_t min_distance,
                         std::vector<int32_t>* choices = nullptr) {
  const int32_t n = static_cast<int32_t>(in.size());
  std::vector<int64_t> bits(static_cast<size_t>(n) + 1, 0);
  if (choices != nullptr) choices->assign(static_cast<size_t>(n), 1);
  for (int32_t i = n - 1; i >= 0; --i) {
    int64_t best = 9 + bits[i + 1];
    int32_t choice = 1;
    const int32_t longest = naive_longest(in, i, min_distance);
    for (int32_t l = 3; l <= longest; ++l) {
      if (17 + bits[i + l] <= best) {
        best = 17 + bits[i + l];
        choice = l;
      }
    }
    bits[i] = best;
    if (choices != nullptr) (*choices)[i] = choice;
  }
  return bits[0];
}

std::vector<named_input> brute_force_inputs() {
  std::vector<named_input> inputs;
  for (const test_support::sample_kind& kind : test_support::SAMPLE_KINDS) {
    inputs.push_back({kind.label, kind.make(3000)});
  }
  test_support::random_source rng(0xBE57);
  std::vector<uint8_t> two_letters(3000);  // matches everywhere, of every length
  for (uint8_t& b : two_letters) b = static_cast<uint8_t>('a' + rng.below(2));
  inputs.push_back({"two letters", two_letters});
  std::vector<uint8_t> far(4096);  // a copy exactly 4096 bytes back, which kelp cannot reach
  for (uint8_t& b : far) b = static_cast<uint8_t>(rng.below(256));
  std::vector<uint8_t> far_copy = far;
  far_copy.insert(far_copy.end(), far.begin(), far.begin() + 300);
  inputs.push_back({"copy 4096 back", far_copy});
  std::vector<uint8_t> beyond = far;  // and one byte too far
  beyond.push_back(0xA5);
  beyond.insert(beyond.end(), far.begin(), far.begin() + 300);
  inputs.push_back({"copy 4097 back", beyond});
  // Greedy (kelp) codes the last word as "abc" and "defghijk", two
  // references; a literal "a" and one reference "bcdefghijk" is a byte shorter.
  inputs.push_back({"greedy is not optimal", bytes_of("abc_bcdefghijk_abcdefghijk")});
  inputs.push_back({"runs", std::vector<uint8_t>(200, 'r')});
  // Inside runs of one byte the finder skips its walks; where a run starts,
  // ends, is too short (19 or 20 bytes make the first such step), is cut by
  // the end of the input, meets an older run of its byte (in reach or not),
  // or outlasts the finder's ring of 8192 positions.
  std::vector<uint8_t> run_lengths;
  for (int32_t length = 16; length <= 24; ++length) {
    run_lengths.insert(run_lengths.end(), static_cast<size_t>(length), static_cast<uint8_t>(length & 1 ? 'a' : 'b'));
  }
  run_lengths.insert(run_lengths.end(), 17, 'c');  // the last run ends with the input
  inputs.push_back({"runs of 16 to 24 bytes", run_lengths});
  std::vector<uint8_t> short_runs;
  while (short_runs.size() < 3000) {
    short_runs.insert(short_runs.end(), 1 + rng.below(40), static_cast<uint8_t>('a' + rng.below(2)));
  }
  inputs.push_back({"runs of 1 to 40 over two values", short_runs});
  for (int32_t gap : {4000, 4070, 4075, 4076, 4077, 4078, 4100}) {
    std::vector<uint8_t> two_runs(300, 'r');  // a run, other bytes, the run's byte again
    for (int32_t k = 0; k < gap; ++k) two_runs.push_back(static_cast<uint8_t>(rng.below(200)));
    two_runs.insert(two_runs.end(), 300, 'r');
    two_runs.insert(two_runs.end(), far.begin(), far.begin() + 40);
    inputs.push_back({"two runs " + std::to_string(gap) + " bytes apart", two_runs});
  }
  std::vector<uint8_t> long_run(9000, 0);  // then what came before the run, after it
  long_run.insert(long_run.begin(), far.begin(), far.begin() + 50);
  long_run.insert(long_run.end(), far.begin(), far.begin() + 50);
  long_run.insert(long_run.end(), 30, 0);
  inputs.push_back({"9000 zero bytes between copies", long_run});
  return inputs;
}

TEST(DulseCompress, ExactMatchFinderFindsTheLongestMatchEverywhere) {
  static exact_match_finder finder;
  for (const named_input& in : brute_force_inputs()) {
    for (int32_t min_distance = 1; min_distance <= 2; ++min_distance) {
      SCOPED_TRACE(in.label + (min_distance == 2 ? " (distance 2 or more)" : ""));
      const int32_t n = static_cast<int32_t>(in.bytes.size());
      std::vector<uint8_t> lengths(in.bytes.size());
      std::vector<uint16_t> distances(in.bytes.size());
      find_longest_matches(&finder, in.bytes.data(), n, min_distance, lengths.data(), distances.data());
      for (int32_t i = 0; i < n; ++i) {
        ASSERT_EQ(lengths[i], naive_longest(in.bytes, i, min_distance)) << "position " << i;
        if (lengths[i] == 0) continue;
        const int32_t d = distances[i];
        ASSERT_GE(d, min_distance) << "position " << i;
        ASSERT_LE(d, std::min(4096, i)) << "position " << i;
        ASSERT_TRUE(std::equal(in.bytes.begin() + i, in.bytes.begin() + i + lengths[i], in.bytes.begin() + i - d))
            << "position " << i;
      }
    }
  }
}

TEST(DulseCompress, BestIsAsSmallAsTheBruteForceOptimalParse) {
  for (const named_input& in : brute_force_inputs()) {
    for (bool vram : {false, true}) {
      SCOPED_TRACE(in.label + (vram ? " --vram" : ""));
      encode_options options;
      options.best = true;
      options.vram = vram;
      const std::vector<uint8_t> stream = compress(in.bytes, options);
      const std::vector<lz77_token> tokens = decode_checked(stream, in.bytes, false);
      if (vram) {
        EXPECT_FALSE(has_distance_one(tokens));
      }
      std::vector<int32_t> choices;
      const int64_t bits = brute_force_bits(in.bytes, vram ? 2 : 1, &choices);
      EXPECT_EQ(static_cast<int64_t>(stream.size()), 4 + (bits + 7) / 8);
      // The same tokens as the brute force's by the tie rule, each
      // reference at the distance the exact match finder gives.
      static exact_match_finder finder;
      std::vector<uint8_t> lengths(in.bytes.size());
      std::vector<uint16_t> distances(in.bytes.size());
      find_longest_matches(&finder, in.bytes.data(), static_cast<int32_t>(in.bytes.size()), vram ? 2 : 1,
                           lengths.data(), distances.data());
      size_t at = 0;
      for (const lz77_token& token : tokens) {
        ASSERT_EQ(token.length, choices[at]) << "position " << at;
        if (token.is_reference) {
          ASSERT_EQ(token.distance, distances[at]) << "position " << at;
        }
        at += static_cast<size_t>(token.length);
      }
      encode_options greedy;
      greedy.vram = vram;
      EXPECT_LE(stream.size(), compress(in.bytes, greedy).size());
      if (in.label == "greedy is not optimal") {
        EXPECT_LT(stream.size(), compress(in.bytes, greedy).size());
      }
    }
  }
}

}  // namespace
