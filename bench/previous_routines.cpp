// SPDX-License-Identifier: MIT
// previous_routines.cpp - the smallest run-length parse and the LZ77
// decoder as the library had them before the one-pass parse and the pattern
// copy, kept as the benchmarks' yardsticks so that old and new run in one
// interleaved process. Not used by the library or the tests.
//
// The parse: cost[i] is the fewest stream bytes that code input[i..n), over
// literal blocks (1 + (j - i) + cost[j], j in i+1..i+128) and run blocks
// (2 + cost[j], j in i+3..i+130 inside a run), each minimum kept in a
// monotone queue; two int32 tables of n + 1 entries. The decoder copies
// references at distances 2 and 3 byte by byte and 4..7 in 4-byte chunks.
#include "previous_routines.h"

#include <cstdlib>
#include <cstring>

#include "formats/stream_result.h"
#include "lz77/lz77_decoder.h"
#include "lz77/lz77_tokens.h"
#include "rle/rle.h"

namespace romtools {
namespace bench_previous {

namespace {

inline uint8_t* put_literals(uint8_t* op, const uint8_t* from, int32_t count) {
  while (count > 0) {
    const int32_t take = count < RLE_MAX_LITERALS ? count : RLE_MAX_LITERALS;
    *op++ = static_cast<uint8_t>(take - 1);
    std::memcpy(op, from, static_cast<size_t>(take));
    op += take;
    from += take;
    count -= take;
  }
  return op;
}

inline uint8_t* put_run(uint8_t* op, uint8_t value, int32_t length) {
  op[0] = static_cast<uint8_t>(0x80 | (length - RLE_MIN_RUN));
  op[1] = value;
  return op + 2;
}

// A monotone queue of positions over a sliding window, in a ring of 256.
struct window_queue {
  int32_t at[256];
  uint32_t head = 0, tail = 0;
  bool empty() const { return head == tail; }
  int32_t front() const { return at[head & 255]; }
  int32_t back() const { return at[(tail - 1) & 255]; }
  void pop_front() { ++head; }
  void pop_back() { --tail; }
  void push(int32_t j) { at[tail++ & 255] = j; }
  void clear() { head = tail = 0; }
};

bool previous_rle_best_body(const uint8_t* input, int32_t n, uint8_t** op) {
  const size_t count = static_cast<size_t>(n) + 1;
  int32_t* cost = static_cast<int32_t*>(malloc(count * sizeof(int32_t)));
  int32_t* next = static_cast<int32_t*>(malloc(count * sizeof(int32_t)));  // negative: a run to -next
  if (cost == nullptr || next == nullptr) {
    free(cost);
    free(next);
    return false;
  }
  cost[n] = 0;
  window_queue literals;  // j in i+1..i+128, smallest j + cost[j] first
  window_queue runs;      // j in i+3..min(i+130, run end), smallest cost[j] first
  for (int32_t i = n - 1; i >= 0; --i) {
    const int32_t j = i + 1;
    while (!literals.empty() && literals.back() + cost[literals.back()] >= j + cost[j]) literals.pop_back();
    literals.push(j);
    if (literals.front() > i + RLE_MAX_LITERALS) literals.pop_front();
    int32_t best_next = literals.front();
    int32_t best_cost = 1 + best_next - i + cost[best_next];

    if (i + 1 < n && input[i + 1] == input[i]) {
      if (i + 2 < n && input[i + 2] == input[i]) {
        const int32_t r = i + RLE_MIN_RUN;
        while (!runs.empty() && cost[runs.back()] >= cost[r]) runs.pop_back();
        runs.push(r);
        if (runs.front() > i + RLE_MAX_RUN) runs.pop_front();
        const int32_t run_next = runs.front();
        if (2 + cost[run_next] < best_cost) {
          best_cost = 2 + cost[run_next];
          best_next = -run_next;
        }
      }
    } else {
      runs.clear();
    }
    cost[i] = best_cost;
    next[i] = best_next;
  }
  uint8_t* out = *op;
  for (int32_t i = 0; i < n;) {
    if (next[i] < 0) {
      out = put_run(out, input[i], -next[i] - i);
      i = -next[i];
    } else {
      out = put_literals(out, input + i, next[i] - i);
      i = next[i];
    }
  }
  *op = out;
  free(cost);
  free(next);
  return true;
}

constexpr size_t LONGEST_GROUP = 1 + 8 * 2 + 8;   // flag byte, eight references, a literal run's copy
constexpr size_t LONGEST_GROUP_OUTPUT = 8 * 18;
static_assert(LZ77_DECODE_SLACK >= 32, "a 16-byte chunk pair from the last reference");

inline void copy16(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 16); }
inline void copy8(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 8); }

// REQUIRES: 1 <= distance <= op - out, length <= 18, and 32 writable bytes at op.
inline void copy_reference(uint8_t* op, uint32_t distance, uint32_t length) {
  const uint8_t* from = op - distance;
  if (distance >= 16) {
    copy16(op, from);
    copy16(op + 16, from + 16);
  } else if (distance >= 8) {
    copy8(op, from);
    copy8(op + 8, from + 8);
    copy8(op + 16, from + 16);
  } else if (distance >= 4) {
    for (int k = 0; k < 20; k += 4) std::memcpy(op + k, from + k, 4);
  } else if (distance == 1) {
    std::memset(op, op[-1], 18);
  } else {
    for (uint32_t k = 0; k < length; ++k) op[k] = from[k];
  }
}

}  // namespace

bool previous_rle_best(const uint8_t* input, int32_t n, uint8_t* output, int32_t* length) {
  stream_write_header(output, RLE_TYPE_BYTE, static_cast<uint32_t>(n));
  uint8_t* op = output + RLE_HEADER_SIZE;
  if (!previous_rle_best_body(input, n, &op)) return false;
  *length = static_cast<int32_t>(op - output);
  return true;
}

stream_status previous_lz77_decode(const uint8_t* stream, size_t stream_size, uint8_t* out,
                                  stream_result* result) {
  stream_result r = empty_stream_result();
  if (stream_size < static_cast<size_t>(LZ77_HEADER_SIZE) || stream[0] != LZ77_TYPE_BYTE) {
    r.status = stream_size < static_cast<size_t>(LZ77_HEADER_SIZE) ? stream_short_header : stream_bad_type;
    r.stream_offset = r.status == stream_short_header ? stream_size : 0;
    *result = r;
    return r.status;
  }
  r.declared_size = stream_declared_size(stream);

  const uint8_t* in = stream + LZ77_HEADER_SIZE;
  const uint8_t* const in_end = stream + stream_size;
  uint8_t* op = out;
  uint8_t* const out_end = out + r.declared_size;
  uint32_t references = 0;
  int64_t first_distance_one = -1;

  auto fail = [&](stream_status status, const uint8_t* at) {
    r.status = status;
    r.stream_offset = static_cast<size_t>(at - stream);
    r.decoded = static_cast<uint32_t>(op - out);
    r.references = references;
    r.first_distance_one = first_distance_one;
    *result = r;
    return status;
  };

  while (op < out_end) {
    if (static_cast<size_t>(in_end - in) >= LONGEST_GROUP &&
        static_cast<size_t>(out_end - op) >= LONGEST_GROUP_OUTPUT) {
      uint32_t flags = *in++;
      if (flags == 0) {  // eight literals
        std::memcpy(op, in, 8);
        op += 8;
        in += 8;
        continue;
      }
      // A 1 bit below the eight flags ends every run of literals there.
      flags = flags << 24 | 1u << 23;
      for (;;) {
        if (static_cast<int32_t>(flags) >= 0) {  // a run of literals: 8 bytes copied, as many kept
          const uint32_t run = static_cast<uint32_t>(__builtin_clz(flags));
          std::memcpy(op, in, 8);
          op += run;
          in += run;
          flags <<= run;
          if (flags == 1u << 31) break;  // the group is done
        }
        flags <<= 1;
        const uint32_t distance = lz77_reference_distance(in);
        const uint32_t length = lz77_reference_length(in);
        if (distance > static_cast<size_t>(op - out)) {
          r.distance = distance;
          return fail(stream_reference_before_start, in);
        }
        if (distance == 1 && first_distance_one < 0) first_distance_one = op - out;
        in += 2;
        ++references;
        copy_reference(op, distance, length);
        op += length;
        if (flags == 1u << 31) break;
      }
      continue;
    }

    // Careful path: near the end of either buffer.
    if (in == in_end) return fail(stream_truncated, in);
    const uint32_t flags = *in++;
    for (int bit = 7; bit >= 0; --bit) {
      // The announced size is reached: the group's remaining flag bits are
      // unused. kelp writes them as 1; the BIOS never reads them, so any
      // value is accepted.
      if (op == out_end) break;
      if ((flags >> bit & 1) == 0) {
        if (in == in_end) return fail(stream_truncated, in);
        *op++ = *in++;
        continue;
      }
      if (in_end - in < 2) return fail(stream_truncated, in_end);
      const uint32_t distance = lz77_reference_distance(in);
      const uint32_t length = lz77_reference_length(in);
      if (distance > static_cast<size_t>(op - out)) {
        r.distance = distance;
        return fail(stream_reference_before_start, in);
      }
      if (length > static_cast<size_t>(out_end - op)) return fail(stream_block_past_end, in);
      if (distance == 1 && first_distance_one < 0) first_distance_one = op - out;
      in += 2;
      ++references;
      const uint8_t* from = op - distance;
      for (uint32_t k = 0; k < length; ++k) op[k] = from[k];
      op += length;
    }
  }

  // After the last token: nothing, or zero padding up to a multiple of four.
  const int padding = stream_padding(in, static_cast<size_t>(in_end - in), stream_size);
  if (padding < 0) return fail(stream_bytes_left_over, in);
  r.padding = static_cast<size_t>(padding);
  r.status = stream_ok;
  r.stream_offset = stream_size;
  r.decoded = r.declared_size;
  r.references = references;
  r.first_distance_one = first_distance_one;
  *result = r;
  return stream_ok;
}

}  // namespace bench_previous
}  // namespace romtools
