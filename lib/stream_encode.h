// SPDX-License-Identifier: MIT
// stream_encode.h - the stream of any of the BIOS's formats, named by its
// type byte.
//
// The one choice of encoder by format, with the room each needs: dulse's
// compress and insert and the C API all write their streams through it.
// The options mean what dulse's do: vram for LZ77 (no distance-1
// reference), best for LZ77 and run-length (the smallest stream), pad for
// LZ77, run-length and the filters (zero bytes to a multiple of 4). The
// other combinations change nothing: a Huffman code is optimal and its
// stream whole words either way, and a filter has one stream per input.
#pragma once

#include <cstdint>

#include "lz77.h"
#include "lz77_compress.h"

namespace romtools {

// Room stream_encode needs for n input bytes (0 <= n <= 2^24 - 1) in the
// format of type_byte (one of 0x10, 0x24, 0x28, 0x30, 0x81, 0x82).
int64_t stream_encode_capacity(uint8_t type_byte, int32_t n);

// REQUIRES: type_byte one of the six; 0 <= n <= 2^24 - 1; out has room for
// capacity >= stream_encode_capacity(type_byte, n) bytes; lz77, when not
// null, is used by no other call meanwhile (null: LZ77 makes a state of its
// own). Writes the stream of in[0..n) to out[0..*length) and returns true;
// false when there is no memory for LZ77's state or parse, run-length's
// smallest parse or a Huffman fallback stage's tables.
bool stream_encode(uint8_t type_byte, const compress_options& options, encoder_state* lz77, const uint8_t* in,
                   int32_t n, uint8_t* out, int64_t capacity, int32_t* length);

}  // namespace romtools
