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
#include "filter.h"

#include <cstring>

#include "byte_order.h"

namespace romtools {

namespace {

uint8_t* put_header(uint8_t* op, uint8_t type, int32_t n) {
  op[0] = type;
  op[1] = static_cast<uint8_t>(n);
  op[2] = static_cast<uint8_t>(n >> 8);
  op[3] = static_cast<uint8_t>(n >> 16);
  return op + FILTER_HEADER_SIZE;
}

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

filter_status filter_declared_size(const uint8_t* stream, size_t stream_size, int32_t* unit,
                                   uint32_t* size) {
  if (stream_size < static_cast<size_t>(FILTER_HEADER_SIZE)) return filter_short_header;
  if (stream[0] != FILTER_DIFF8_TYPE_BYTE && stream[0] != FILTER_DIFF16_TYPE_BYTE) return filter_bad_type;
  *unit = stream[0] == FILTER_DIFF8_TYPE_BYTE ? 1 : 2;
  *size = static_cast<uint32_t>(stream[1]) | static_cast<uint32_t>(stream[2]) << 8 |
          static_cast<uint32_t>(stream[3]) << 16;
  return filter_ok;
}

filter_status filter_decode(const uint8_t* stream, size_t stream_size, bool vram, uint8_t* out,
                            filter_decode_result* result) {
  filter_decode_result r{};
  r.status = filter_declared_size(stream, stream_size, &r.unit, &r.declared_size);
  if (r.status != filter_ok) {
    r.unit = 0;
    r.stream_offset = r.status == filter_short_header ? stream_size : 0;
    *result = r;
    return r.status;
  }
  const uint32_t n = r.declared_size;
  if (r.unit == 2 && n % 2 != 0) {
    r.status = filter_odd_size;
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
    r.status = filter_truncated;
    r.stream_offset = FILTER_HEADER_SIZE + whole;
    *result = r;
    return r.status;
  }
  const size_t rest = available - n;
  if (rest > 0) {
    bool padding = rest < 4 && stream_size % 4 == 0;
    for (size_t k = 0; padding && k < rest; ++k) padding = in[n + k] == 0;
    if (!padding) {
      r.status = filter_bytes_left_over;
      r.stream_offset = FILTER_HEADER_SIZE + n;
      *result = r;
      return r.status;
    }
    r.padding = rest;
  }
  r.stream_offset = stream_size;
  r.status = vram && r.unit == 1 && n % 2 != 0 ? filter_vram_odd_size : filter_ok;
  *result = r;
  return r.status;
}

int32_t filter_encode(const uint8_t* input, int32_t n, int32_t unit, bool pad, uint8_t* output) {
  uint8_t* op = put_header(output, unit == 1 ? FILTER_DIFF8_TYPE_BYTE : FILTER_DIFF16_TYPE_BYTE, n);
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
  if (pad) {
    while ((op - output) % 4 != 0) *op++ = 0;
  }
  return static_cast<int32_t>(op - output);
}

}  // namespace romtools
