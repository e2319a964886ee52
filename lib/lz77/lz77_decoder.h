// SPDX-License-Identifier: MIT
// lz77_decoder.h - strict, fast decoder of the GBA BIOS LZ77 stream (type 0x10).
//
// The stream is described in docs/lz77-format.md. The decoder refuses every
// stream that is not well formed there, each defect with its own status,
// except that the unused flag bits of a short last group may hold anything
// (the format has them 1, but the BIOS never reads them, and other tools
// leave them 0), and
// writes nothing outside its output buffer: the buffer is the announced size
// plus DULSE_DECODE_SLACK bytes, into which the fast path may copy up to 32
// bytes past a reference's end (they are overwritten by the next tokens or
// lie beyond the announced size). Besides the bytes it counts the references
// and notes the first one with distance 1, which the BIOS routine that writes
// video memory 16 bits at a time decodes wrongly.
//
// Up to three zero bytes after the last token are accepted as padding when
// they bring the stream's length to a multiple of four (what
// `dulse compress --pad` writes); any other byte after the last token is
// "bytes left over".
#pragma once

#include <cstddef>
#include <cstdint>

#include "lz77.h"
#include "lz77_tokens.h"  // lz77_reference_distance and lz77_reference_length

namespace romtools {

constexpr size_t DULSE_DECODE_SLACK = 32;

enum lz77_status {
  lz77_ok,
  lz77_short_header,            // fewer than 4 bytes
  lz77_bad_type,                // byte 0 is not 0x10
  lz77_truncated,               // the stream ends before the announced size is produced
  lz77_reference_before_start,  // a reference's distance exceeds the bytes produced so far
  lz77_reference_past_end,      // a reference would produce more than the announced size
  lz77_bytes_left_over,         // bytes after the last token that are not padding
};

struct lz77_decode_result {
  lz77_status status;
  uint32_t declared_size;       // n from the header (0 for short_header)
  uint32_t decoded;             // bytes produced: n on success, up to the fault otherwise
  size_t stream_offset;         // offset of the faulty token or byte; the stream's end on success
  uint32_t distance;            // for reference_before_start: the reference's distance
  uint32_t references;          // references decoded (up to the fault)
  int64_t first_distance_one;   // output offset of the first distance-1 reference, or -1
  size_t padding;               // zero bytes accepted as padding after the last token
};

// The announced size, when the stream has a header of the right type.
// Returns lz77_ok, lz77_short_header or lz77_bad_type.
lz77_status lz77_declared_size(const uint8_t* stream, size_t stream_size, uint32_t* size);

// REQUIRES: out has room for declared size + DULSE_DECODE_SLACK bytes (see
// lz77_declared_size); out may be null only when the header is bad.
// Decodes stream[0..stream_size) into out and fills *result. Returns
// result->status.
lz77_status lz77_decode(const uint8_t* stream, size_t stream_size, uint8_t* out,
                        lz77_decode_result* result);

}  // namespace romtools
