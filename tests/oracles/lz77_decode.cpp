// SPDX-License-Identifier: MIT
// lz77_decode.cpp - strict decoder for the LZ77 (type 0x10) stream.
//
// Header: 0x10, then n as 24 bits little-endian. Then groups: a flag byte
// whose bits, most significant first, tell literal (0) from reference (1)
// for up to 8 tokens. A literal is one byte; a reference is two bytes,
// L - 3 in the high nibble of the first, D - 1 in the remaining 12 bits. The
// decoder stops once n bytes exist; the flag bits that a short last group
// leaves unused must then be 1.
#include "lz77_decode.h"

namespace lz77_reference {

const char* decode_status_name(decode_status status) {
  switch (status) {
    case decode_status::ok: return "ok";
    case decode_status::short_header: return "short_header";
    case decode_status::bad_type: return "bad_type";
    case decode_status::truncated: return "truncated";
    case decode_status::reference_before_start: return "reference_before_start";
    case decode_status::reference_past_end: return "reference_past_end";
    case decode_status::bad_unused_flag_bits: return "bad_unused_flag_bits";
  }
  return "?";
}

decode_result decode_lz77(const uint8_t* stream, size_t stream_size,
                          std::vector<lz77_token>* tokens) {
  decode_result result;
  if (stream_size < 4) {
    result.status = decode_status::short_header;
    result.consumed = stream_size;
    return result;
  }
  if (stream[0] != 0x10) {
    result.status = decode_status::bad_type;
    result.consumed = 1;
    return result;
  }
  const size_t n = size_t{stream[1]} | size_t{stream[2]} << 8 | size_t{stream[3]} << 16;
  result.declared_size = static_cast<int32_t>(n);
  std::vector<uint8_t>& out = result.output;
  out.reserve(n);

  size_t in = 4;
  while (out.size() < n) {
    if (in >= stream_size) {
      result.status = decode_status::truncated;
      result.consumed = in;
      return result;
    }
    const uint8_t flags = stream[in++];
    for (int bit = 7; bit >= 0; --bit) {
      if (out.size() == n) {
        // The group ended early: every bit left must be 1.
        const uint8_t unused_mask = static_cast<uint8_t>((1u << (bit + 1)) - 1);
        if ((flags & unused_mask) != unused_mask) {
          result.status = decode_status::bad_unused_flag_bits;
          result.consumed = in;
          return result;
        }
        break;
      }
      const size_t token_offset = in;
      if ((flags >> bit & 1) == 0) {
        if (in >= stream_size) {
          result.status = decode_status::truncated;
          result.consumed = in;
          return result;
        }
        const uint8_t literal = stream[in++];
        out.push_back(literal);
        if (tokens) tokens->push_back({false, literal, 1, 0, token_offset});
        continue;
      }
      if (in + 2 > stream_size) {
        result.status = decode_status::truncated;
        result.consumed = stream_size;
        return result;
      }
      const uint8_t byte0 = stream[in];
      const uint8_t byte1 = stream[in + 1];
      in += 2;
      const size_t length = static_cast<size_t>(byte0 >> 4) + 3;
      const size_t distance = (static_cast<size_t>(byte0 & 0x0Fu) << 8 | byte1) + 1;
      if (tokens) {
        tokens->push_back({true, 0, static_cast<int32_t>(length),
                           static_cast<int32_t>(distance), token_offset});
      }
      if (distance > out.size()) {
        result.status = decode_status::reference_before_start;
        result.consumed = in;
        return result;
      }
      if (out.size() + length > n) {
        result.status = decode_status::reference_past_end;
        result.consumed = in;
        return result;
      }
      // One byte at a time: with D < L the copy reads what it has just written.
      for (size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
    }
  }
  result.consumed = in;
  return result;
}

}  // namespace lz77_reference
