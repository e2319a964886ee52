// SPDX-License-Identifier: MIT
// lz77_compress.cpp - kelp's stream, its VRAM-safe rewrite, the optimal parse.
//
// The streams are packed, and kelp's is walked for the rewrite, with the
// stream's own pieces in lz77_tokens.h, which kelp's encoder uses too.
#include "lz77/lz77_compress.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) && !defined(ROMTOOLS_PORTABLE)
#include <emmintrin.h>
#endif

#include "lz77/exact_match_finder.h"
#include "lz77/lz77_decoder.h"
#include "lz77/lz77.h"
#include "lz77/lz77_tokens.h"

namespace romtools {

namespace {

// The plain stream: the greedy encoder's (kelp's), on the caller's state,
// and the one place the modes call it. output has room for
// lz77_encode_capacity(n) bytes, more than its longest stream.
static_assert(lz77_encode_capacity(0) >= lz77_worst_case_size(0) &&
                  lz77_encode_capacity(LZ77_MAX_INPUT_SIZE) >= lz77_worst_case_size(LZ77_MAX_INPUT_SIZE),
              "the plain encoder's longest stream fits");

encode_status plain_stream(lz77_encoder_state* state, const uint8_t* input, int32_t n, int32_t threads,
                           uint8_t* output, int32_t* length) {
  if (threads <= 1) {
    *length = encode(state, input, n, output);
    return encode_ok;
  }
  return encode_threaded(state, input, n, threads, output, length);
}

// Whether a well-formed stream holds a reference with distance 1.
bool has_distance_one(const uint8_t* stream) {
  lz77_token_walk walk = lz77_start_walk(stream);
  lz77_token token;
  while (lz77_walk_token(&walk, &token)) {
    if (token.distance == 1) return true;
  }
  return false;
}

// kelp's stream with each distance-1 reference rewritten (see the header).
// kelp writes into the output; a stream without distance-1 references (text
// and machine code rarely have one) is the answer as it stands, otherwise
// it is copied aside and rewritten token by token into the output. kelp's
// stream is well formed, so it is read without checks.
encode_status vram_stream(lz77_encoder_state* state, const uint8_t* input, int32_t n, int32_t threads,
                          uint8_t* output, int32_t* length) {
  int32_t plain_length = 0;
  const encode_status plain_status = plain_stream(state, input, n, threads, output, &plain_length);
  if (plain_status != encode_ok) return plain_status;
  if (!has_distance_one(output)) {
    *length = plain_length;
    return encode_ok;
  }
  uint8_t* plain = static_cast<uint8_t*>(malloc(static_cast<size_t>(plain_length)));
  if (plain == nullptr) return encode_out_of_memory;
  std::memcpy(plain, output, static_cast<size_t>(plain_length));

  lz77_token_writer w = lz77_start_stream(output, static_cast<uint32_t>(n));
  lz77_token_walk walk = lz77_start_walk(plain);
  lz77_token token;
  while (lz77_walk_token(&walk, &token)) {
    const uint32_t c = token.offset;
    if (token.distance == 0) {
      lz77_put_literal(&w, token.literal);
    } else if (token.distance != 1) {
      lz77_put_reference(&w, token.length, token.distance);
    } else if (c >= 2 && input[c - 2] == input[c - 1]) {
      lz77_put_reference(&w, token.length, 2);  // the same run of input[c - 1]
    } else {
      lz77_put_literal(&w, input[c - 1]);
      if (token.length - 1 >= LZ77_MIN_MATCH) {
        lz77_put_reference(&w, token.length - 1, 2);
      } else {
        for (uint32_t k = 1; k < token.length; ++k) lz77_put_literal(&w, input[c - 1]);
      }
    }
  }
  free(plain);
  *length = static_cast<int32_t>(lz77_finish_stream(&w));
  return encode_ok;
}

// The optimal parse.
//
// A literal costs 9 bits (8 and its flag bit), a reference 17 (16 and its
// flag bit). With cost[n] = 0 and, from the end,
//   cost[i] = min(9 + cost[i + 1], 17 + cost[i + L] for L = 3..m(i)),
// where m(i) is the longest match at i, cost[0] is the fewest bits any parse
// needs: a reference of length L at i may use any L up to m(i), since a
// prefix of a match is a match at the same distance, and nothing longer
// than m(i) exists.
//
// Fewest bits also means fewest bytes. A parse with l literals and r
// references has t = l + r tokens, takes B = 9l + 17r bits, and its stream
// is 4 + l + 2r + ceil(t / 8) bytes. Since B = 8(l + 2r) + t, that is
// 4 + ceil(B / 8) bytes: the padding of the last flag byte is exactly what
// rounds B up to whole bytes, so the byte count only ever grows with B and
// a parse of fewest bits is also one of fewest bytes.
//
// Ties go to the longest reference, and a reference over a literal. Both
// are in one number, the choice's key: 32 * cost[i + L] + (18 - L) for a
// reference of length L, 32 * (cost[i + 1] - 8) + 17 for the literal. Its
// cost is key / 32 + 17 (rounding down), its length 18 - key % 32; the
// smallest key is the cheapest choice, and among equal costs the longest
// reference (18 - L is smaller), the literal's 17 losing to every reference's
// 0..15.

#if defined(__SSE2__) && !defined(ROMTOOLS_PORTABLE)
// The references' keys as eight 16-bit lanes in each of two registers, lane
// k for L = k + 3. Over the references at i, 32 * cost[i + L] - 32 *
// cost[i + 18] lies in -4896..4320: cost[j] is at most 9 per byte more than
// cost[j + 1] (a literal), and cost[i + 18] at most 153 more than cost[j] for
// j < i + 18 (a parse from j has a token ending at some e of i + 18..i + 35,
// and cost[i + 18] <= 9 (e - i - 18) + cost[e] <= 153 + cost[j]); past the
// end, cost counts as 0, which keeps both bounds. So the lanes hold 32 *
// cost modulo 2^16, and the differences, exact as 16-bit numbers, are
// compared. LANE_ADD[m][k] adds 18 - L when L <= m, and 0x7FFF
// (saturating) otherwise, which puts every unusable length above any real
// key.
struct lane_table {
  alignas(16) int16_t add[LZ77_MAX_MATCH + 1][16];
};

constexpr lane_table make_lane_table() {
  lane_table t{};
  for (int32_t m = 0; m <= LZ77_MAX_MATCH; ++m) {
    for (int32_t k = 0; k < 16; ++k) {
      const int32_t l = k + LZ77_MIN_MATCH;
      t.add[m][k] = static_cast<int16_t>(l <= m ? LZ77_MAX_MATCH - l : 0x7FFF);
    }
  }
  return t;
}

constexpr lane_table LANE_ADD = make_lane_table();

// REQUIRES: cost has room for n + 19 entries, lengths[i] is m(i) (0 or
// 3..18, at most n - i). Sets cost[0..n], cost[n + 1..n + 18] to 0, and
// lengths[i] to the chosen token's length (1 for a literal).
//
// The scalar loop over L is a chain of dependent comparisons, 16 of them at
// every position of a long match; here the 16 keys are formed and reduced
// at once (runs of one byte: 3.4 ms per MiB against 11). The lanes slide along
// with i in registers (cost[i + 3], known three steps before, enters lane
// 0): loading them from memory just after they were stored waits for the
// stores (3.8 ms per MiB on every input). Positions without a match, most of
// random data, only slide them.
void choose_tokens(uint8_t* lengths, uint32_t* cost, int32_t n) {
  for (int32_t k = 0; k <= LZ77_MAX_MATCH; ++k) cost[n + k] = 0;
  int64_t next = 0;                 // 32 * cost[i + 1]
  int64_t after_next = 0;           // 32 * cost[i + 2]
  int64_t third = 0;                // 32 * cost[i + 3]
  // After the slide at the top of step i: 32 * cost[i + 3..i + 10], lane k
  // for i + 3 + k, and 32 * cost[i + 11..i + 18].
  __m128i low = _mm_setzero_si128();
  __m128i high = _mm_setzero_si128();
  for (int32_t i = n - 1; i >= 0; --i) {
    high = _mm_or_si128(_mm_slli_si128(high, 2), _mm_srli_si128(low, 14));
    low = _mm_insert_epi16(_mm_slli_si128(low, 2), static_cast<int>(third & 0xFFFF), 0);
    int64_t key = next - 8 * 32 + 17;  // the literal
    const int32_t longest = lengths[i];
    if (longest != 0) {
      const int64_t base = int64_t{cost[i + LZ77_MAX_MATCH]} * 32;
      const __m128i bases = _mm_set1_epi16(static_cast<int16_t>(base & 0xFFFF));
      const __m128i* const add = reinterpret_cast<const __m128i*>(LANE_ADD.add[longest]);
      __m128i keys = _mm_min_epi16(_mm_adds_epi16(_mm_sub_epi16(low, bases), _mm_load_si128(add)),
                                   _mm_adds_epi16(_mm_sub_epi16(high, bases), _mm_load_si128(add + 1)));
      keys = _mm_min_epi16(keys, _mm_shuffle_epi32(keys, 0x4E));  // lanes 0-3 with 4-7
      keys = _mm_min_epi16(keys, _mm_shuffle_epi32(keys, 0xB1));  // 0-1 with 2-3
      keys = _mm_min_epi16(keys, _mm_srli_epi32(keys, 16));       // 0 with 1
      const int64_t reference = base + static_cast<int16_t>(_mm_cvtsi128_si32(keys));
      if (reference < key) key = reference;
    }
    third = after_next;
    after_next = next;
    next = (key & ~int64_t{31}) + 17 * 32;
    cost[i] = static_cast<uint32_t>(next >> 5);
    lengths[i] = static_cast<uint8_t>(LZ77_MAX_MATCH - (key & 31));
  }
}
#else
// REQUIRES: as above. The same choices, one length at a time: for hosts
// without SSE2, and in a ROMTOOLS_PORTABLE build (CI's sanitizer build), where
// the tests check it.
void choose_tokens(uint8_t* lengths, uint32_t* cost, int32_t n) {
  cost[n] = 0;
  for (int32_t i = n - 1; i >= 0; --i) {
    uint32_t best = 9 + cost[i + 1];
    int32_t choice = 1;
    const int32_t longest = lengths[i];
    for (int32_t l = LZ77_MIN_MATCH; l <= longest; ++l) {
      const uint32_t c = 17 + cost[i + l];
      if (c <= best) {
        best = c;
        choice = l;
      }
    }
    cost[i] = best;
    lengths[i] = static_cast<uint8_t>(choice);
  }
}
#endif

encode_status best_stream(const uint8_t* input, int32_t n, int32_t min_distance,
                            uint8_t* output, int32_t* length) {
  const size_t count = static_cast<size_t>(n) + 1;
  exact_match_finder* finder = static_cast<exact_match_finder*>(malloc(sizeof(exact_match_finder)));
  uint8_t* lengths = static_cast<uint8_t*>(malloc(count));
  uint16_t* distances = static_cast<uint16_t*>(malloc(count * sizeof(uint16_t)));
  uint32_t* cost = static_cast<uint32_t*>(malloc((count + LZ77_MAX_MATCH) * sizeof(uint32_t)));
  if (finder == nullptr || lengths == nullptr || distances == nullptr || cost == nullptr) {
    free(finder);
    free(lengths);
    free(distances);
    free(cost);
    return encode_out_of_memory;
  }

  find_longest_matches(finder, input, n, min_distance, lengths, distances);
  free(finder);

  // Bits are at most 9 * 16777215, well within 32 bits.
  choose_tokens(lengths, cost, n);

  lz77_token_writer w = lz77_start_stream(output, static_cast<uint32_t>(n));
  for (int32_t i = 0; i < n;) {
    const int32_t l = lengths[i];
    if (l == 1) {
      lz77_put_literal(&w, input[i]);
    } else {
      lz77_put_reference(&w, static_cast<uint32_t>(l), distances[i]);
    }
    i += l;
  }
  *length = static_cast<int32_t>(lz77_finish_stream(&w));
  assert(static_cast<int64_t>(*length) == 4 + (int64_t{cost[0]} + 7) / 8);
  free(lengths);
  free(distances);
  free(cost);
  return encode_ok;
}

}  // namespace

encode_status lz77_encode(lz77_encoder_state* state, const uint8_t* input, int32_t n,
                                         const encode_options& options, uint8_t* output,
                                         int32_t* length) {
  if (state == nullptr && !options.best) {
    state = new_lz77_encoder_state();
    if (state == nullptr) return encode_out_of_memory;
    const encode_status status = lz77_encode(state, input, n, options, output, length);
    delete_lz77_encoder_state(state);
    return status;
  }
  encode_status status;
  if (options.best) {
    status = best_stream(input, n, options.vram ? 2 : 1, output, length);
  } else if (options.vram) {
    status = vram_stream(state, input, n, options.threads, output, length);
  } else {
    status = plain_stream(state, input, n, options.threads, output, length);
  }
  if (status != encode_ok) return status;
  if (options.pad) {
    while (*length % 4 != 0) output[(*length)++] = 0;
  }
  return encode_ok;
}

}  // namespace romtools
