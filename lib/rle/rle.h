// SPDX-License-Identifier: MIT
// rle.h - the GBA BIOS run-length stream (type 0x30): encoder and strict decoder.
//
// After the 4-byte header (type byte 0x30, 24-bit little-endian decoded
// size) come blocks until the decoded size is reached. A flag byte with bit
// 7 clear is followed by (flag & 0x7F) + 1 bytes (1..128) copied as they
// are; with bit 7 set, by one byte repeated (flag & 0x7F) + 3 times
// (3..130). The decoder refuses every stream that is not exactly that, each
// defect with its own status: one that ends inside a block, a block that
// crosses the decoded size (the emulator's BIOS cuts it there; a strict
// checker refuses it), and bytes after the last block other than up to three
// zero bytes padding the stream to a multiple of 4. What the BIOS routines
// do at sizes that are not a multiple of 4 (RLUnCompWram stores zeros past
// the size, RLUnCompVram loses an odd size's last byte) is the size rule of
// formats.h, not the decoder's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/stream_result.h"

namespace romtools {

constexpr uint8_t RLE_TYPE_BYTE = 0x30;
constexpr int32_t RLE_HEADER_SIZE = 4;
constexpr int32_t RLE_MAX_LITERALS = 128;  // longest block of bytes copied as they are
constexpr int32_t RLE_MIN_RUN = 3;         // shortest run block
constexpr int32_t RLE_MAX_RUN = 130;       // longest run block

// Longest stream rle_encode writes for n bytes (literal blocks of 128 all
// through), before padding.
constexpr int64_t rle_worst_case_size(int64_t n) {
  return RLE_HEADER_SIZE + n + (n + RLE_MAX_LITERALS - 1) / RLE_MAX_LITERALS;
}
// Room rle_encode needs: the longest stream and three padding bytes.
constexpr int64_t rle_encode_capacity(int64_t n) { return rle_worst_case_size(n) + 3; }
// Longest stream the strict decoder accepts for the largest decoded size,
// padding included. A literal byte costs at least one stream byte, and every
// block at least one flag byte per 128 decoded bytes.
constexpr int64_t RLE_MAX_STREAM_SIZE = (rle_worst_case_size((int64_t{1} << 24) - 1) + 3) / 4 * 4;

// REQUIRES: out has room for the declared size; out may be null only when
// the header is bad. Decodes stream[0..stream_size) into out and fills
// *result (blocks, runs, block_length and the common fields). Writes nothing
// past the declared size. Returns result->status: stream_ok, or
// short_header, bad_type, truncated, block_past_end or bytes_left_over.
stream_status rle_decode(const uint8_t* stream, size_t stream_size, uint8_t* out, stream_result* result);

// REQUIRES: 0 <= n < 2^24, output has room for rle_encode_capacity(n) bytes.
// Writes the stream of input[0..n) to output and its length to *length.
// Greedy by default: every run of 3 or more equal bytes is a run block (130
// at most each, a rest of 1 or 2 joins the next literal block), everything
// else literal blocks of up to 128. With best, the smallest stream the
// format allows for the input: the same search, with a decision for each run
// of more than 130 bytes, and no memory beyond the output (rle.cpp says why
// that is exact). Returns encode_ok (neither mode allocates).
// With pad, zero bytes after the stream up to a multiple of 4.
encode_status rle_encode(const uint8_t* input, int32_t n, const encode_options& options, uint8_t* output,
                         int32_t* length);

}  // namespace romtools
