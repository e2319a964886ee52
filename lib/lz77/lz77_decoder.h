// SPDX-License-Identifier: MIT
// lz77_decoder.h - strict, fast decoder of the GBA BIOS LZ77 stream (type 0x10).
//
// The stream is described in docs/lz77-format.md. The decoder refuses every
// stream that is not well formed there, each defect with its own status,
// except that the unused flag bits of a short last group may hold anything
// (the format has them 1, but the BIOS never reads them, and other tools
// leave them 0), and
// writes nothing outside its output buffer: the buffer is the announced size
// plus LZ77_DECODE_SLACK bytes, into which the fast path may copy up to 32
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

#include "lz77/lz77.h"
#include "formats/stream_result.h"
#include "lz77/lz77_tokens.h"  // lz77_reference_distance and lz77_reference_length

namespace romtools {

constexpr size_t LZ77_DECODE_SLACK = 32;

// REQUIRES: out has room for declared size + LZ77_DECODE_SLACK bytes; out
// may be null only when the header is bad. Decodes stream[0..stream_size)
// into out and fills *result (its LZ77 fields and the common ones). Returns
// result->status: stream_ok, or short_header, bad_type, truncated,
// reference_before_start, block_past_end (a reference past the decoded
// size) or bytes_left_over.
stream_status lz77_decode(const uint8_t* stream, size_t stream_size, uint8_t* out,
                        stream_result* result);

}  // namespace romtools
