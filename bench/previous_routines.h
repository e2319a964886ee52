// SPDX-License-Identifier: MIT
// previous_routines.h - the library's smallest run-length parse and LZ77
// decoder before the one-pass parse and the pattern copy: the yardsticks
// that formats_bench and lz77_decode_bench time beside today's routines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/stream_result.h"

namespace romtools {
namespace bench_previous {

// As rle_encode with best and no padding; false when its tables could not
// be had.
bool previous_rle_best(const uint8_t* input, int32_t n, uint8_t* output, int32_t* length);

// As lz77_decode (same contract, same results).
stream_status previous_lz77_decode(const uint8_t* stream, size_t stream_size, uint8_t* out,
                                   stream_result* result);

}  // namespace bench_previous
}  // namespace romtools
