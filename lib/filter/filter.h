// SPDX-License-Identifier: MIT
// filter.h - the GBA BIOS difference filters (types 0x81 and 0x82): encoder
// and strict decoder.
//
// After the 4-byte header (type byte 0x81 for 8-bit units or 0x82 for
// 16-bit little-endian units, 24-bit little-endian decoded size) come the
// units: the first as it is, every later one the difference from the unit
// before it, modulo 2^8 or 2^16. Decoding adds them up again. Not a
// compressor: a filter that turns gradients, audio and height maps into
// small values for a compressor that follows it.
//
// The strict decoder refuses, each with its own status: a stream that ends
// inside a unit or before the decoded size, bytes after the last unit other
// than zero padding to a multiple of 4, and an odd decoded size for 16-bit
// units (Diff16bitUnFilter stores a whole last unit, one byte past the
// size). Diff8bitUnFilterVram also stores one byte past an odd size, but
// the stream is sound: that is the size rule of formats.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/stream_result.h"

namespace romtools {

constexpr uint8_t FILTER_DIFF8_TYPE_BYTE = 0x81;
constexpr uint8_t FILTER_DIFF16_TYPE_BYTE = 0x82;
constexpr int32_t FILTER_HEADER_SIZE = 4;

// The stream's length for n decoded bytes, before padding (n even for
// 16-bit units), and the room filter_encode needs with padding.
constexpr int64_t filter_stream_size(int64_t n) { return FILTER_HEADER_SIZE + n; }
constexpr int64_t filter_encode_capacity(int64_t n) { return filter_stream_size(n) + 3; }
constexpr int64_t FILTER_MAX_STREAM_SIZE = (filter_stream_size((int64_t{1} << 24) - 1) + 3) / 4 * 4;

// REQUIRES: out has room for the declared size; out may be null only when
// the header is bad. Decodes stream[0..stream_size) into out and fills
// *result (unit and the common fields). An odd 16-bit size is refused before
// anything is decoded. Writes nothing past the declared size. Returns
// result->status: stream_ok, or short_header, bad_type, odd_size, truncated
// or bytes_left_over.
stream_status filter_decode(const uint8_t* stream, size_t stream_size, uint8_t* out, stream_result* result);

// REQUIRES: unit is 1 or 2, 0 <= n < 2^24, n even when unit is 2, output has
// room for filter_encode_capacity(n) bytes. Writes the stream of input[0..n)
// to output[0..*length); with options.pad, zero bytes up to a multiple of 4
// follow. Always encode_ok.
encode_status filter_encode(const uint8_t* input, int32_t n, int32_t unit, const encode_options& options,
                            uint8_t* output, int32_t* length);

}  // namespace romtools
