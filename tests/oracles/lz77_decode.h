// SPDX-License-Identifier: MIT
// lz77_decode.h - strict decoder for the LZ77 (type 0x10) stream, for tests.
//
// Written from docs/lz77-format.md alone, independently of the encoder, so
// that tests (and the benchmark and fuzzer) can check what the encoder
// writes. It never crashes on bad input: every defect of the stream is a
// status. Besides the decoded bytes it reports how many stream bytes it used
// (so a caller can check that nothing follows the last token) and, on
// request, the token sequence (so a caller can check the parse itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lz77_reference {

enum class decode_status {
  ok,
  short_header,            // fewer than 4 bytes
  bad_type,                // first byte is not 0x10
  truncated,               // the stream ends before n bytes were produced
  reference_before_start,  // D exceeds the bytes produced so far
  reference_past_end,      // a reference would produce more than n bytes
  bad_unused_flag_bits,    // a short last group's unused flag bits are not all 1
};

const char* decode_status_name(decode_status status);

struct lz77_token {
  bool is_reference;
  uint8_t literal;      // the byte, for a literal
  int32_t length;       // L (3..18) for a reference, 1 for a literal
  int32_t distance;     // D (1..4096) for a reference, 0 for a literal
  size_t stream_offset; // offset of the token's first byte in the stream
};

struct decode_result {
  decode_status status = decode_status::ok;
  int32_t declared_size = 0;    // n from the header (valid when status != short_header/bad_type)
  size_t consumed = 0;          // stream bytes read, header included, up to the end or the fault
  std::vector<uint8_t> output;  // the bytes produced (up to the fault)
};

// Decodes stream[0..stream_size). When tokens is not null, the tokens are
// appended to it in stream order.
decode_result decode_lz77(const uint8_t* stream, size_t stream_size,
                          std::vector<lz77_token>* tokens = nullptr);

inline decode_result decode_lz77(const std::vector<uint8_t>& stream,
                                 std::vector<lz77_token>* tokens = nullptr) {
  return decode_lz77(stream.data(), stream.size(), tokens);
}

}  // namespace lz77_reference
