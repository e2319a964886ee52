// SPDX-License-Identifier: MIT
// dulse_verdict.h - what dulse's strict decoder must answer where the tests'
// independent decoder (tests/oracles/lz77_decode) gives `r`: the same
// status, except that unused flag bits of a short last group may hold
// anything (the independent decoder insists on 1s, as kelp writes them),
// and that bytes after the last token are "bytes left over" unless they are
// padding (fewer than four zero bytes that bring the stream's length to a
// multiple of four). Shared by dulse's decoder test and its fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lz77_decode.h"
#include "lz77/lz77_decoder.h"

inline romtools::stream_status expected_dulse_status(const lz77_reference::decode_result& r, const uint8_t* stream,
                                         size_t size) {
  using lz77_reference::decode_status;
  using namespace romtools;
  switch (r.status) {
    case decode_status::bad_unused_flag_bits:  // consumed ends after the last token, as for ok
    case decode_status::ok: {
      const size_t rest = size - r.consumed;
      bool padding = rest < 4 && size % 4 == 0;
      for (size_t k = r.consumed; k < size; ++k) padding = padding && stream[k] == 0;
      return rest == 0 || padding ? stream_ok : stream_bytes_left_over;
    }
    case decode_status::short_header: return stream_short_header;
    case decode_status::bad_type: return stream_bad_type;
    case decode_status::truncated: return stream_truncated;
    case decode_status::reference_before_start: return stream_reference_before_start;
    case decode_status::reference_past_end: return stream_block_past_end;
  }
  return stream_ok;
}
