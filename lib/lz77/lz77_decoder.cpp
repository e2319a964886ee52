// SPDX-License-Identifier: MIT
// lz77_decoder.cpp - strict, fast decoder of the GBA BIOS LZ77 stream.
//
// Two paths per flag group. The fast one runs while the group cannot reach
// the end of either buffer (at least 25 stream bytes left: the longest
// group and 8 bytes that a literal copy may read past it; at least 8 * 18 =
// 144 output bytes to go), so it checks nothing but each reference's
// distance. A group of eight literals is one 8-byte copy; otherwise each run
// of literals is one 8-byte copy of which as many bytes are kept as the flag
// bits say (counted with a leading-zero count), which decodes the machine-code
// stream at about 1020 MiB/s against 950 literal by literal. A reference
// is copied in fixed chunks that may run past its end into bytes the next
// tokens overwrite, or into the slack after the announced size: 16-byte
// chunks when the distance is at least 16, 8-byte chunks from 8, 4-byte
// chunks at 4, and at distances 1, 2, 3, 5, 6 and 7 a word of the repeating
// pattern stored four times at a multiple of the distance (in the output's
// first 8 bytes, where the word before op cannot be read, a run is one
// store of 18 bytes and other distances go byte by byte). The
// careful path checks every byte and copies byte by byte; it takes the last
// groups of every stream and every group of a damaged one.
#include "lz77/lz77_decoder.h"

#include <cstring>

#include "byte_order.h"
#include "lz77/lz77_tokens.h"

namespace romtools {

namespace {

constexpr size_t LONGEST_GROUP = 1 + 8 * 2 + 8;   // flag byte, eight references, a literal run's copy
constexpr size_t LONGEST_GROUP_OUTPUT = 8 * 18;
static_assert(LZ77_DECODE_SLACK >= 32, "a 16-byte chunk pair from the last reference");

inline void copy16(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 16); }
inline void copy8(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 8); }

// The 8 bytes a reference at distance d (1..7 but 4) writes first, as a pattern
// word: its d source bytes repeated, d * k bytes up for each k with
// 8 d k < 64 (the products do not overlap, and the top copy is cut where the
// word ends). A pattern store at any multiple of d from the reference's
// start continues it, so PATTERN_STEP is the largest multiple of d that a
// word holds.
constexpr uint64_t PATTERN_REPEAT[8] = {0, 0x0101010101010101u, 0x0001000100010001u, 0x0001000001000001u,
                                        0x0000000100000001u, 0x0000010000000001u, 0x0001000000000001u,
                                        0x0100000000000001u};
constexpr uint32_t PATTERN_STEP[8] = {0, 8, 8, 6, 8, 5, 6, 7};
// Four stores from the smallest step reach 3 * 5 + 8 = 23 >= 18 bytes, and
// from the largest 3 * 8 + 8 = 32, the room every copy may write.
static_assert(3 * 5 + 8 >= 18 && 3 * 8 + 8 <= 32, "four pattern stores cover a reference and stay in its room");

// REQUIRES: 1 <= distance <= written, where written = op - out, length <= 18,
// and 32 writable bytes at op.
inline void copy_reference(uint8_t* op, uint32_t distance, uint32_t length, ptrdiff_t written) {
  const uint8_t* from = op - distance;
  if (distance >= 16) {
    copy16(op, from);
    copy16(op + 16, from + 16);
  } else if (distance >= 8) {
    copy8(op, from);
    copy8(op + 8, from + 8);
    copy8(op + 16, from + 16);
  } else if (distance == 4) {
    // Each 4-byte chunk reads exactly the one stored before it, which the
    // store forwards: 3.9 ns a reference against 4.5 for the pattern word,
    // whose load spans the previous token's stores.
    for (int k = 0; k < 20; k += 4) std::memcpy(op + k, from + k, 4);
  } else if (written >= 8) {
    // The source bytes are the top ones of the word that ends at op (never a
    // byte not yet written), moved down and repeated, then stored four times
    // at steps that keep the period: four independent stores in place of a
    // copy whose every chunk waits for the one before (below distance 8
    // each chunk reads what the previous one wrote). A run (distance 1)
    // takes it too: 5.3 ns a reference against 7.3 for a memset of 18.
    const uint64_t source = load64_le(op - 8) >> (8 * (8 - distance));
    const uint64_t pattern = source * PATTERN_REPEAT[distance];
    const uint32_t step = PATTERN_STEP[distance];
    store64_le(op, pattern);
    store64_le(op + step, pattern);
    store64_le(op + 2 * step, pattern);
    store64_le(op + 3 * step, pattern);
  } else if (distance == 1) {
    std::memset(op, op[-1], 18);
  } else {
    for (uint32_t k = 0; k < length; ++k) op[k] = from[k];
  }
}

}  // namespace

stream_status lz77_decode(const uint8_t* stream, size_t stream_size, uint8_t* out,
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
        copy_reference(op, distance, length, op - out);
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

}  // namespace romtools
