// SPDX-License-Identifier: MIT
// rle.cpp - the run-length stream's strict decoder, greedy encoder and
// smallest-stream parse.
//
// The greedy encoder works on 64 positions at a time: a mask whose bit i says
// that byte i equals byte i + 1 (SSE2 compares where the build has them, a
// word-wise zero-byte test and a multiply that gathers the bytes' flags
// elsewhere). A run block starts where two consecutive bits are set and the
// one below is clear; the run ends at the next clear bit. Both come from
// counting zero bits, so a block costs no search loop of its own and tile
// data's short runs and literal stretches (4 to 32 bytes each) no
// mispredicted loop exit per block. Near the input's end (and for a run
// that passes the mask) the word-at-a-time search and run measure take
// over: the next three equal bytes eight positions at a time (a zero byte
// of (a ^ b) | (a ^ c), for the words at p, p + 1 and p + 2, is such a
// place; the lowest zero byte the word trick reports is exact) and runs
// eight bytes at a time.
//
// The smallest stream is one pass with one decision per run of 3 or more
// equal bytes and no table (encode_best says why that is exact): it costs
// the greedy encoder's search for runs and a few comparisons per run.
#include "rle/rle.h"

#include <cstring>

#include "byte_order.h"

#if defined(__SSE2__) && !defined(ROMTOOLS_PORTABLE)
#include <emmintrin.h>
#define ROMTOOLS_RLE_SSE2 1
#endif

namespace romtools {

namespace {

// The scans below find the first byte in memory order as the lowest set
// bits of a load64_le.

constexpr uint64_t LOW_BITS = 0x0101010101010101u;
constexpr uint64_t HIGH_BITS = 0x8080808080808080u;

// The decoder's fast path runs while the longest block, rounded up to whole
// 16-byte steps, fits in the output room left (a run of 130 fills 144
// bytes) and the longest literal block with its flag fits in the stream
// left (a block of 128 reads 128 bytes in its 16-byte steps).
constexpr ptrdiff_t FAST_OUTPUT_ROOM = (RLE_MAX_RUN + 15) / 16 * 16;
constexpr ptrdiff_t FAST_INPUT_ROOM = 1 + RLE_MAX_LITERALS;

// Offset of the first zero byte of v that the word trick flags (exact for the
// lowest one), or 8 when none.
inline int first_zero_byte(uint64_t v) {
  const uint64_t z = (v - LOW_BITS) & ~v & HIGH_BITS;
  return z == 0 ? 8 : __builtin_ctzll(z) / 8;
}

// The first p in [from, n - 2) with input[p] == input[p+1] == input[p+2], or n.
int32_t next_run(const uint8_t* input, int32_t from, int32_t n) {
  int32_t p = from;
  while (p + 10 <= n) {
    const uint64_t a = load64_le(input + p);
    const int k = first_zero_byte((a ^ load64_le(input + p + 1)) | (a ^ load64_le(input + p + 2)));
    if (k < 8) return p + k;
    p += 8;
  }
  for (; p + 2 < n; ++p) {
    if (input[p] == input[p + 1] && input[p] == input[p + 2]) return p;
  }
  return n;
}

// Length of the run of input[p]'s value from p, at most n - p.
int32_t run_length(const uint8_t* input, int32_t p, int32_t n) {
  const uint64_t pattern = input[p] * LOW_BITS;
  int32_t q = p + 1;
  while (q + 8 <= n) {
    const uint64_t diff = load64_le(input + q) ^ pattern;
    if (diff != 0) return q + __builtin_ctzll(diff) / 8 - p;
    q += 8;
  }
  while (q < n && input[q] == input[p]) ++q;
  return q - p;
}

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

// Bit i set when p[i] == p[i + 1], for i in 0..63 (reads p[0..65)).
inline uint64_t equal_next_mask(const uint8_t* p) {
#ifdef ROMTOOLS_RLE_SSE2
  uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
    const uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
    mask |= static_cast<uint64_t>(bits) << (16 * k);
  }
  return mask;
#else
  // Per word: the high bit of every byte of a ^ b that is not zero (exact:
  // no borrow crosses bytes), inverted to flag the equal bytes, then the
  // eight flags gathered into the top byte by one multiply (each lands on
  // its own bit, no two products overlap).
  constexpr uint64_t LOW_SEVEN = 0x7F7F7F7F7F7F7F7Fu;
  constexpr uint64_t GATHER = 0x0102040810204080u;
  uint64_t mask = 0;
  for (int k = 0; k < 8; ++k) {
    const uint64_t x = load64_le(p + 8 * k) ^ load64_le(p + 8 * k + 1);
    const uint64_t equal = ~(((x & LOW_SEVEN) + LOW_SEVEN) | x) & HIGH_BITS;
    mask |= ((equal >> 7) * GATHER >> 56) << (8 * k);
  }
  return mask;
#endif
}

// The literal stretch before a run, in the greedy encoder's mask loop: a
// stretch of up to 32 bytes (none at all included) is two fixed-size copies
// when 32 bytes can be read from the input and 33 written to the output
// (whose room, rle_encode_capacity(n), is past the stream's worst case). An empty
// stretch writes a flag and bytes that the run block written next covers.
inline uint8_t* put_gap_literals(uint8_t* op, const uint8_t* from, int32_t count, const uint8_t* input_end,
                                 const uint8_t* output_end) {
  if (count <= 32 && input_end - from >= 32 && output_end - op >= 33) {
    op[0] = static_cast<uint8_t>(count - 1);
    std::memcpy(op + 1, from, 16);
    std::memcpy(op + 17, from + 16, 16);
    return op + count + (count != 0 ? 1 : 0);
  }
  return put_literals(op, from, count);
}

// Run blocks for a run of `length` (3 or more) equal bytes: 130 at most
// each; returns how many of the last bytes (0..2) are left to the next
// literal stretch.
inline int32_t put_runs(uint8_t** op, uint8_t value, int32_t length) {
  while (length >= RLE_MIN_RUN) {
    const int32_t take = length < RLE_MAX_RUN ? length : RLE_MAX_RUN;
    *op = put_run(*op, value, take);
    length -= take;
  }
  return length;
}

// The positions a mask decides run starts for: the start needs its bit and
// the next, so the last of the 64 waits for the next mask.
constexpr int32_t MASK_STEP = 63;
// Bytes equal_next_mask reads.
constexpr int32_t MASK_READ = 65;

// Blocks a literal stretch of `length` bytes takes, greedy: ceil(length / 128).
inline int32_t literal_blocks(int32_t length) { return (length + RLE_MAX_LITERALS - 1) / RLE_MAX_LITERALS; }

// Bytes the stretch's last block can still take without a new flag: 0 for
// an empty stretch, and for one whose last block is full.
inline int32_t literal_room(int32_t length) {
  return (RLE_MAX_LITERALS - length % RLE_MAX_LITERALS) % RLE_MAX_LITERALS;
}

// Run blocks that code a run of `length` equal bytes, 3 <= length.
inline int32_t run_blocks(int32_t length) { return (length + RLE_MAX_RUN - 1) / RLE_MAX_RUN; }

// The run blocks for `length` (3 or more) equal bytes, run_blocks(length) of
// them: 130 at a time, except that a rest of 1 or 2 is not left alone (the
// block before it gives up the bytes the last block needs to reach 3).
uint8_t* put_run_blocks(uint8_t* op, uint8_t value, int32_t length) {
  while (length > RLE_MAX_RUN) {
    const int32_t take = length - RLE_MAX_RUN >= RLE_MIN_RUN ? RLE_MAX_RUN : length - RLE_MIN_RUN;
    op = put_run(op, value, take);
    length -= take;
  }
  return put_run(op, value, length);
}

// The smallest stream, in one pass over the input with no table.
//
// A parse is a sequence of literal stretches (consecutive literal blocks)
// and run blocks. A stretch of g bytes costs at least g + ceil(g / 128)
// stream bytes, which greedy blocks of 128 reach; so after each byte the
// parse so far is described by its cost c and its open stretch's room r
// (literal_room). One such state dominates another at the same position
// when it costs less, or the same with at least as much room: (c, r) can
// follow every continuation of (c, r' <= r) at no more cost, and every
// continuation of (c + 1, any): to that state's next literal byte it answers
// with a new block (c + 2, room 127), to a run block with the same run block
// (c + 2 against c + 3). So one state per position is enough, and the best
// parse is the chain of those states.
//
// Run blocks need 3 equal bytes, so they lie inside the maximal runs of 3 or
// more; between those (the gaps, pairs of equal bytes included) every byte
// is a literal, the state moves by itself, and the chain passes through
// every gap position. The decisions are therefore one per maximal run
// [start, end) of length L, from the state on entering it (its open stretch
// of `open` bytes):
// - inside the run, the run blocks cover one interval [start + u, end - v):
//   two groups of blocks with g literals between cost 2 (ceil(x / 130) +
//   ceil(y / 130)) + g + 1 against 2 ceil((x + g + y) / 130) for one group,
//   never less, and leave the same state at the run's end;
// - that interval, X = L - u - v bytes, takes ceil(X / 130) blocks (each of
//   3..130: X >= 3 and X > 130 (k - 1) >= 3 k for k >= 2 blocks);
// - u + v <= 2 or no run block at all: w = u + v >= 3 bytes given to
//   literals cost at least w and save at most 2 ceil(w / 130) < w, so the
//   state is worse in cost than with those bytes back in the run blocks,
//   which decides dominance whatever the room.
// A run of 3..130 is then one block, as greedy writes it: that costs 2, all
// literal at least 3, and u + v > 0 the same block and u + v bytes more. A
// longer run weighs at most ten candidates: all literal (the open stretch
// goes on), or u, v in 0..2 (the open stretch takes u more bytes and ends,
// the run blocks follow, a new stretch opens with the last v bytes). The
// cheapest, then the roomiest, is the run's state; its blocks are written at
// once, since the chain passes through it. So the smallest stream is the
// greedy one but for runs of more than 130, and shares its search.
//
// split_long_run is that decision for a run of `length` > 130 met with an
// open stretch of `open` bytes: false for all literal, or true with the u
// bytes the stretch takes first and the v bytes a new stretch takes last.
bool split_long_run(int32_t open, int32_t length, int32_t* u_out, int32_t* v_out) {
  int32_t best_cost = length + literal_blocks(open + length) - literal_blocks(open);
  int32_t best_room = literal_room(open + length);
  bool blocks = false;
  for (int32_t u = 0; u <= 2; ++u) {
    for (int32_t v = 0; u + v <= 2; ++v) {
      const int32_t cost =
          u + literal_blocks(open + u) - literal_blocks(open) + 2 * run_blocks(length - u - v) + v + literal_blocks(v);
      const int32_t room = literal_room(v);
      if (cost < best_cost || (cost == best_cost && room > best_room)) {
        best_cost = cost;
        best_room = room;
        blocks = true;
        *u_out = u;
        *v_out = v;
      }
    }
  }
  return blocks;
}

// The greedy stream, or with smallest the smallest one: the two differ only
// in runs of more than 130 (split_long_run), so they share the search.
template <bool smallest>
uint8_t* encode_blocks(const uint8_t* input, int32_t n, uint8_t* op) {
  const uint8_t* const input_end = input + n;
  const uint8_t* const output_end = op - RLE_HEADER_SIZE + rle_encode_capacity(n);
  int32_t literal_start = 0;
  int32_t p = 0;
  // The blocks for the maximal run input[start..end), after the literal
  // stretch from literal_start.
  auto write_run = [&](int32_t start, int32_t end) {
    int32_t u = 0, v = 0;
    if (smallest && end - start > RLE_MAX_RUN) {
      if (!split_long_run(start - literal_start, end - start, &u, &v)) return;
      op = put_gap_literals(op, input + literal_start, start + u - literal_start, input_end, output_end);
      op = put_run_blocks(op, input[start], end - start - u - v);
      literal_start = end - v;
      return;
    }
    op = put_gap_literals(op, input + literal_start, start - literal_start, input_end, output_end);
    literal_start = end - put_runs(&op, input[start], end - start);
  };
  // Every run start below p has been written, and the byte before p never
  // equals p's and the next (p is 0, a run's end, or past a mask's
  // positions, all of whose run starts were taken), so a set pair of bits
  // with a clear one below, or bit 0 clear below, is a run's first byte.
  while (p + MASK_READ <= n) {
    const uint64_t equal = equal_next_mask(input + p);
    uint64_t starts = equal & (equal >> 1) & ~(equal << 1) & ((uint64_t{1} << MASK_STEP) - 1);
    int32_t next_p = p + MASK_STEP;
    while (starts != 0) {
      const int32_t start = p + __builtin_ctzll(starts);
      // No start lies inside a run (the bit below is set there), so the
      // next set bit of starts is past this run's end.
      const uint64_t unequal = ~equal >> (start - p);
      const int32_t end = unequal != 0 ? start + 1 + __builtin_ctzll(unequal) : start + run_length(input, start, n);
      write_run(start, end);
      if (end - p >= MASK_STEP) {
        next_p = end;
        break;
      }
      starts &= starts - 1;
    }
    p = next_p;
  }
  for (;;) {
    p = next_run(input, p, n);
    if (p >= n) break;
    const int32_t end = p + run_length(input, p, n);
    write_run(p, end);
    p = end;  // a rest of 1 or 2 equal bytes (in the next literals) cannot start a run
  }
  return put_literals(op, input + literal_start, n - literal_start);
}

}  // namespace

stream_status rle_decode(const uint8_t* stream, size_t stream_size, uint8_t* out, stream_result* result) {
  stream_result r = empty_stream_result();
  if (stream_size < static_cast<size_t>(RLE_HEADER_SIZE) || stream[0] != RLE_TYPE_BYTE) {
    r.status = stream_size < static_cast<size_t>(RLE_HEADER_SIZE) ? stream_short_header : stream_bad_type;
    r.stream_offset = r.status == stream_short_header ? stream_size : 0;
    *result = r;
    return r.status;
  }
  r.declared_size = stream_declared_size(stream);
  const uint8_t* in = stream + RLE_HEADER_SIZE;
  const uint8_t* const in_end = stream + stream_size;
  uint8_t* op = out;
  uint8_t* const out_end = out + r.declared_size;
  uint32_t blocks = 0, runs = 0;

  auto fail = [&](stream_status status, const uint8_t* at) {
    r.status = status;
    r.stream_offset = static_cast<size_t>(at - stream);
    r.decoded = static_cast<uint32_t>(op - out);
    r.blocks = blocks;
    r.runs = runs;
    *result = r;
    return status;
  };

  // The fast path, while the longest block cannot reach either end: no
  // block can then cross the decoded size or the stream's end, and each
  // block is copied or filled in whole 16-byte steps, which may write up to
  // 15 bytes beyond the block but never beyond the decoded size (those bytes
  // are written again by the blocks that follow). Fixed-size copies instead
  // of a memcpy or memset call per block: tile data is mostly blocks of 4 to
  // 32 bytes.
  while (out_end - op >= FAST_OUTPUT_ROOM && in_end - in >= FAST_INPUT_ROOM) {
    const uint32_t flag = *in++;
    if (flag & 0x80) {
      const uint32_t length = (flag & 0x7F) + RLE_MIN_RUN;
      const uint64_t pattern = *in++ * LOW_BITS;
      uint8_t* const end = op + length;
      do {
        std::memcpy(op, &pattern, 8);
        std::memcpy(op + 8, &pattern, 8);
        op += 16;
      } while (op < end);
      op = end;
      ++runs;
    } else {
      const uint32_t length = flag + 1;
      uint8_t* const end = op + length;
      const uint8_t* from = in;
      do {
        std::memcpy(op, from, 16);
        op += 16;
        from += 16;
      } while (op < end);
      op = end;
      in += length;
    }
    ++blocks;
  }

  while (op < out_end) {
    if (in == in_end) return fail(stream_truncated, in);
    const uint8_t* const block = in;
    const uint32_t flag = *in++;
    if (flag & 0x80) {
      const uint32_t length = (flag & 0x7F) + RLE_MIN_RUN;
      if (length > static_cast<size_t>(out_end - op)) {
        r.block_length = length;
        return fail(stream_block_past_end, block);
      }
      if (in == in_end) return fail(stream_truncated, block);
      std::memset(op, *in++, length);
      op += length;
      ++runs;
    } else {
      const uint32_t length = flag + 1;
      if (length > static_cast<size_t>(out_end - op)) {
        r.block_length = length;
        return fail(stream_block_past_end, block);
      }
      if (length > static_cast<size_t>(in_end - in)) return fail(stream_truncated, block);
      std::memcpy(op, in, length);
      op += length;
      in += length;
    }
    ++blocks;
  }

  const int padding = stream_padding(in, static_cast<size_t>(in_end - in), stream_size);
  if (padding < 0) return fail(stream_bytes_left_over, in);
  r.padding = static_cast<size_t>(padding);
  r.status = stream_ok;
  r.stream_offset = stream_size;
  r.decoded = r.declared_size;
  r.blocks = blocks;
  r.runs = runs;
  *result = r;
  return r.status;
}

encode_status rle_encode(const uint8_t* input, int32_t n, const encode_options& options, uint8_t* output,
                         int32_t* length) {
  stream_write_header(output, RLE_TYPE_BYTE, static_cast<uint32_t>(n));
  uint8_t* op = output + RLE_HEADER_SIZE;
  op = options.best ? encode_blocks<true>(input, n, op) : encode_blocks<false>(input, n, op);
  if (options.pad) {
    while ((op - output) % 4 != 0) *op++ = 0;
  }
  *length = static_cast<int32_t>(op - output);
  return encode_ok;
}

}  // namespace romtools
