// SPDX-License-Identifier: MIT
// lz77.h - GBA BIOS LZ77 (type 0x10) encoder: what a caller needs.
//
// `encode` turns n bytes into the stream that the BIOS routines accept as
// compression type 1: a 4-byte header (type byte, 24-bit little-endian size)
// and flag groups of literals and 3..18-byte back-references. The stream is
// fixed byte for byte by the input. docs/lz77-format.md describes it.
//
// The caller owns the encoder's working state (about 50 KiB): one state per
// thread, reused for any number of calls, so that encodes on different states
// run at once without sharing anything.
#pragma once

#include <cstdint>

#include "formats/stream_result.h"

namespace romtools {

constexpr uint8_t LZ77_TYPE_BYTE = 0x10;
constexpr int32_t LZ77_HEADER_SIZE = 4;
constexpr int32_t LZ77_MIN_MATCH = 3;    // shortest reference
constexpr int32_t LZ77_MAX_MATCH = 18;   // longest reference
constexpr int32_t LZ77_MAX_DISTANCE = 4096;   // farthest reference the format can state
constexpr int64_t LZ77_MAX_INPUT_SIZE = (int64_t{1} << 24) - 1;  // the header's 24-bit size field

// Longest stream `encode` can produce from n input bytes: the header, n
// literals and one flag byte per group of eight.
constexpr int64_t lz77_worst_case_size(int64_t n) { return LZ77_HEADER_SIZE + n + (n + 7) / 8; }

// Longest stream a strict decoder accepts, and so the most that is worth
// reading of an input that should hold one. Eight literals per flag byte is
// the longest coding of any input: a literal costs one byte for one byte, a
// reference two bytes for at least three, and a flag byte serves at most
// eight tokens. The largest input coded so takes 4 + 16,777,215 +
// ceil(16,777,215 / 8) = 18,874,371 bytes; zero padding may then round a
// stream up to a multiple of four, one byte here: 18,874,372.
constexpr int64_t LZ77_MAX_STREAM_SIZE = (lz77_worst_case_size(LZ77_MAX_INPUT_SIZE) + 3) / 4 * 4;
static_assert(LZ77_MAX_STREAM_SIZE == 18874372, "the longest padded stream of the largest input");

struct lz77_encoder_state;

// A new state, or nullptr when it cannot be allocated.
lz77_encoder_state* new_lz77_encoder_state();
void delete_lz77_encoder_state(lz77_encoder_state* state);

// REQUIRES: 0 <= input_size <= LZ77_MAX_INPUT_SIZE, output has room for
// lz77_worst_case_size(input_size) bytes, and no other call is using state.
// Writes the stream to output and returns its length L,
// 4 <= L <= lz77_worst_case_size(input_size). Keeps no pointer to either
// buffer; the state's contents are reset at the start of every call.
int32_t encode(lz77_encoder_state* state, const uint8_t* input, int32_t input_size, uint8_t* output);

// The same stream, computed on up to `threads` threads (lz77_threaded.cpp
// says how, and why it is byte for byte encode's) when lz77_threads_pay
// says they pay; otherwise it is encode on state, on this thread alone.
// REQUIRES: as encode's; threads >= 1. The threads are joined before it
// returns; beyond the caller's state it takes 6 to 10 bytes per input byte
// and 50 to 100 KiB per further thread. On encode_ok, output[0..*length) is
// the stream; encode_out_of_memory when that memory cannot be had.
encode_status encode_threaded(lz77_encoder_state* state, const uint8_t* input, int32_t input_size, int32_t threads,
                              uint8_t* output, int32_t* length);

// Below this size threads save too little to be worth starting: on text
// with 15 threads they are slower at 16 KiB, even at 32 KiB and 1.7x faster
// at 64 KiB (bench/lz77_threads_bench.cpp's threshold series,
// docs/performance.md).
constexpr int32_t LZ77_THREADS_MIN_INPUT = 64 * 1024;
// The busiest thread holds at least the largest tree; when that tree holds
// more than this share of the positions (3/5), the threads would save too
// little to pay for themselves, and the input stays on one thread.
constexpr int64_t LZ77_THREADS_MIN_GAIN_MULTIPLE = 3;
constexpr int64_t LZ77_THREADS_MIN_GAIN_DIVISOR = 5;

// Whether encode_threaded would use more than one thread for this input.
bool lz77_threads_pay(const uint8_t* input, int32_t input_size, int32_t threads);

}  // namespace romtools
