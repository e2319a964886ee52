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

#include "lz77.h"

namespace romtools {


struct compress_options {
  bool vram = false;  // no reference with distance 1
  bool best = false;  // the smallest stream
  bool pad = false;   // length a multiple of 4
};

enum compress_status {
  compress_ok,
  compress_out_of_memory,
};

// Room compress_lz77 needs for n input bytes: the longest stream (header,
// n literals, a flag byte per eight tokens) and up to three padding bytes.
constexpr int64_t compress_capacity(int64_t n) { return 4 + n + (n + 7) / 8 + 3; }

// REQUIRES: 0 <= n <= LZ77_MAX_INPUT_SIZE, output has room for
// compress_capacity(n) bytes. On compress_ok, output[0..*length) is the stream.
compress_status compress_lz77(const uint8_t* input, int32_t n, const compress_options& options,
                              uint8_t* output, int32_t* length);

// REQUIRES: as compress_lz77, and state (new_encoder_state) is used by no
// other call meanwhile. The same streams as compress_lz77, with the encoder's
// working state owned by the caller, so that one state serves any number of
// calls (the best mode does not use it). compress_lz77 is this with a state
// of its own for the one call.
compress_status compress_lz77_with_state(encoder_state* state, const uint8_t* input, int32_t n,
                                         const compress_options& options, uint8_t* output,
                                         int32_t* length);

}  // namespace romtools
