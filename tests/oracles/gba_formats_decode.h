// SPDX-License-Identifier: MIT
// gba_formats_decode.h - independent decoders of the run-length (0x30) and
// difference-filter (0x81, 0x82) streams, for tests.
//
// Written from the byte-level format description alone, without the
// library's decoders, so that tests can check what the library's encoders
// write and what its strict decoders accept. Each returns the decoded bytes
// and a verdict: well formed, or the first rule the stream breaks. The Vram
// routines' limits (an odd size) are the caller's to check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace formats_reference {

enum class verdict {
  ok,
  short_header,   // fewer than 4 bytes
  bad_type,       // not the format's type byte
  truncated,      // ends inside a block or unit, or before the size
  past_end,       // a run-length block crosses the decoded size
  left_over,      // bytes after the end other than zero padding to a multiple of 4
  odd_size,       // 16-bit filter with an odd decoded size
};

const char* verdict_name(verdict v);

struct decoded {
  verdict status = verdict::ok;
  uint32_t size = 0;            // from the header
  std::vector<uint8_t> output;  // produced up to the fault
  size_t blocks = 0;            // run-length: blocks read
};

decoded decode_rle(const std::vector<uint8_t>& stream);
// type 0x81 or 0x82, as the stream's first byte says.
decoded decode_filter(const std::vector<uint8_t>& stream);

}  // namespace formats_reference
