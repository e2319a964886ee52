// SPDX-License-Identifier: MIT
// filter.cpp - the difference filters' encoder and strict decoder.
//
// Both directions are one pass without tables. Encoding has no dependence
// between units (each difference reads two input units), so the compiler
// vectorises the loop; decoding is a running sum. The 16-bit sum is one add
// per unit on the critical path; the 8-bit one takes 8 bytes at a time, their
// prefix sums formed inside a 64-bit word by byte-wise adds without carries
// between bytes (three shifted adds), and then the running sum added to
// every byte: one add per 8 bytes on the critical path. The word holds the
// first byte lowest on either byte order (swapped on a big-endian host).
#include "filter/filter.h"

#include <cstring>

#include "byte_order.h"

namespace romtools {

namespace {

constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Fu;
constexpr uint64_t HIGH1 = 0x8080808080808080u;

// Each byte of a plus the same byte of b, modulo 256.
inline uint64_t add_bytes(uint64_t a, uint64_t b) { return ((a & LOW7) + (b & LOW7)) ^ ((a ^ b) & HIGH1); }


inline uint16_t load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void store16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

stream_status filter_decode(const uint8_t* stream, size_t stream_size, uint8_t* out, stream_result* result) {
  stream_result r = empty_stream_result();
  if (stream_size < static_cast<size_t>(FILTER_HEADER_SIZE) ||
      (stream[0] != FILTER_DIFF8_TYPE_BYTE && stream[0] != FILTER_DIFF16_TYPE_BYTE)) {
    r.status = stream_size < static_cast<size_t>(FILTER_HEADER_SIZE) ? stream_short_header : stream_bad_type;
    r.stream_offset = r.status == stream_short_header ? stream_size : 0;
    *result = r;
    return r.status;
  }
  r.unit = stream[0] == FILTER_DIFF8_TYPE_BYTE ? 1 : 2;
  r.declared_size = stream_declared_size(stream);
  const uint32_t n = r.declared_size;
  if (r.unit == 2 && n % 2 != 0) {
    r.status = stream_odd_size;
    *result = r;
    return r.status;
  }
  const uint8_t* const in = stream + FILTER_HEADER_SIZE;
  const size_t available = stream_size - FILTER_HEADER_SIZE;
  // Whole units present, at most the announced size's worth.
  const size_t whole = (available < n ? available : n) / static_cast<size_t>(r.unit) * r.unit;
  if (r.unit == 1) {
    uint8_t sum = 0;
    size_t k = 0;
    for (; k + 8 <= whole; k += 8) {
      uint64_t x = load64_le(in + k);
      x = add_bytes(x, x << 8);
      x = add_bytes(x, x << 16);
      x = add_bytes(x, x << 32);
      x = add_bytes(x, sum * 0x0101010101010101u);
      store64_le(out + k, x);
      sum = static_cast<uint8_t>(x >> 56);
    }
    for (; k < whole; ++k) {
      sum = static_cast<uint8_t>(sum + in[k]);
      out[k] = sum;
    }
  } else {
    uint32_t sum = 0;
    for (size_t k = 0; k < whole; k += 2) {
      sum += load16(in + k);
      store16(out + k, sum);
    }
  }
  r.decoded = static_cast<uint32_t>(whole);
  if (whole < n) {
    r.status = stream_truncated;
    r.stream_offset = FILTER_HEADER_SIZE + whole;
    *result = r;
    return r.status;
  }
  const int padding = stream_padding(in + n, available - n, stream_size);
  if (padding < 0) {
    r.status = stream_bytes_left_over;
    r.stream_offset = FILTER_HEADER_SIZE + n;
    *result = r;
    return r.status;
  }
  r.padding = static_cast<size_t>(padding);
  r.stream_offset = stream_size;
  r.status = stream_ok;
  *result = r;
  return r.status;
}

encode_status filter_encode(const uint8_t* input, int32_t n, int32_t unit, const encode_options& options,
                            uint8_t* output, int32_t* length) {
  stream_write_header(output, unit == 1 ? FILTER_DIFF8_TYPE_BYTE : FILTER_DIFF16_TYPE_BYTE, static_cast<uint32_t>(n));
  uint8_t* op = output + FILTER_HEADER_SIZE;
  if (n > 0) {
    if (unit == 1) {
      op[0] = input[0];
      for (int32_t k = 1; k < n; ++k) op[k] = static_cast<uint8_t>(input[k] - input[k - 1]);
    } else {
      op[0] = input[0];
      op[1] = input[1];
      for (int32_t k = 2; k < n; k += 2) store16(op + k, static_cast<uint32_t>(load16(input + k) - load16(input + k - 2)));
    }
    op += n;
  }
  if (options.pad) {
    while ((op - output) % 4 != 0) *op++ = 0;
  }
  *length = static_cast<int32_t>(op - output);
  return encode_ok;
}

}  // namespace romtools
