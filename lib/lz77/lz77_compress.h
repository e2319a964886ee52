// SPDX-License-Identifier: MIT
// lz77_compress.h - the streams `dulse compress` writes: kelp's, VRAM-safe,
// smallest, padded.
//
// - Plain: exactly kelp's stream (kelp's own encoder).
// - vram: kelp's tokens with every distance-1 reference rewritten (the BIOS
//   routine that writes video memory 16 bits at a time cannot copy from the
//   byte it is about to complete). A distance-1 reference of length L at
//   output offset c becomes a distance-2 reference of length L when the two
//   bytes before c are equal (it copies the same bytes); otherwise a literal
//   of the byte before c, then a distance-2 reference of length L - 1 when
//   that is still 3 or more, or literals when it is shorter. Every other
//   token is kelp's, so a stream of kelp's without distance-1 references is
//   unchanged.
// - best: an optimal parse over the exact longest match at every position
//   (exact_match_finder.h), with distances 1..4096, or 2..4096 with vram: the
//   smallest stream the format allows for the input.
// - pad: zero bytes after the stream up to a multiple of four.
#pragma once

#include <cstdint>

#include "lz77/lz77.h"
#include "formats/stream_result.h"

namespace romtools {

// Room lz77_encode needs for n input bytes: the longest stream (header,
// n literals, a flag byte per eight tokens) and up to three padding bytes.
constexpr int64_t lz77_encode_capacity(int64_t n) { return 4 + n + (n + 7) / 8 + 3; }

// REQUIRES: 0 <= n <= LZ77_MAX_INPUT_SIZE, output has room for
// lz77_encode_capacity(n) bytes, and state (new_lz77_encoder_state), when
// not null, is used by no other call meanwhile: one state serves any number
// of calls (the best mode does not use it); null makes one for the call.
// On encode_ok, output[0..*length) is the stream.
encode_status lz77_encode(lz77_encoder_state* state, const uint8_t* input, int32_t n, const encode_options& options,
                          uint8_t* output, int32_t* length);

}  // namespace romtools
