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
// size). Asked for the Vram routine's view, also an odd decoded size for
// 8-bit units (Diff8bitUnFilterVram also stores one byte past it).
#pragma once

#include <cstddef>
#include <cstdint>

namespace romtools {

constexpr uint8_t FILTER_DIFF8_TYPE_BYTE = 0x81;
constexpr uint8_t FILTER_DIFF16_TYPE_BYTE = 0x82;
constexpr int32_t FILTER_HEADER_SIZE = 4;

// The stream's length for n decoded bytes, before padding (n even for
// 16-bit units), and the room filter_encode needs with padding.
constexpr int64_t filter_stream_size(int64_t n) { return FILTER_HEADER_SIZE + n; }
constexpr int64_t filter_capacity(int64_t n) { return filter_stream_size(n) + 3; }
constexpr int64_t FILTER_MAX_STREAM_SIZE = (filter_stream_size((int64_t{1} << 24) - 1) + 3) / 4 * 4;

enum filter_status {
  filter_ok,
  filter_short_header,         // fewer than 4 bytes
  filter_bad_type,             // byte 0 is neither 0x81 nor 0x82
  filter_truncated,            // the stream ends inside a unit or before the decoded size
  filter_bytes_left_over,      // bytes after the last unit that are not padding
  filter_odd_size,             // 16-bit units and an odd decoded size: one byte stored past it
  filter_vram_odd_size,        // (vram only) 8-bit units and an odd decoded size: the same
};

struct filter_decode_result {
  filter_status status;
  int32_t unit;            // 1 or 2 (0 for short_header and bad_type)
  uint32_t declared_size;  // n from the header (0 for short_header and bad_type)
  uint32_t decoded;        // bytes produced: n on success, up to the fault otherwise
  size_t stream_offset;    // offset of the faulty unit or byte; the stream's end on success
  size_t padding;          // zero bytes accepted as padding after the last unit
};

// The unit size (1 or 2) and announced size, when the stream has a header
// of either type. Returns filter_ok, filter_short_header or filter_bad_type.
filter_status filter_declared_size(const uint8_t* stream, size_t stream_size, int32_t* unit,
                                   uint32_t* size);

// REQUIRES: out has room for the declared size; out may be null only when
// the header is bad. Decodes stream[0..stream_size) into out and fills
// *result. An odd 16-bit size is refused before anything is decoded; with
// vram, an odd 8-bit size after the whole stream has been decoded and
// checked. Writes nothing past the declared size. Returns result->status.
filter_status filter_decode(const uint8_t* stream, size_t stream_size, bool vram, uint8_t* out,
                            filter_decode_result* result);

// REQUIRES: unit is 1 or 2, 0 <= n < 2^24, n even when unit is 2, output has
// room for filter_capacity(n) bytes. Writes the stream of input[0..n) and
// returns its length; with pad, zero bytes up to a multiple of 4 follow.
int32_t filter_encode(const uint8_t* input, int32_t n, int32_t unit, bool pad, uint8_t* output);

}  // namespace romtools
