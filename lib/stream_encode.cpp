// SPDX-License-Identifier: MIT
// stream_encode.cpp - the encoder of each BIOS format, chosen by type byte.
#include "stream_encode.h"

#include "filter.h"
#include "huffman.h"
#include "rle.h"

namespace romtools {

int64_t stream_encode_capacity(uint8_t type_byte, int32_t n) {
  switch (type_byte) {
    case LZ77_TYPE_BYTE: return compress_capacity(n);
    case RLE_TYPE_BYTE: return rle_capacity(n);
    case HUFFMAN_TYPE_4:
    case HUFFMAN_TYPE_8: return huffman_compress_capacity(n);
    default: return filter_capacity(n);
  }
}

bool stream_encode(uint8_t type_byte, const compress_options& options, encoder_state* lz77, const uint8_t* in,
                   int32_t n, uint8_t* out, int64_t capacity, int32_t* length) {
  switch (type_byte) {
    case LZ77_TYPE_BYTE:
      return (lz77 != nullptr ? compress_lz77_with_state(lz77, in, n, options, out, length)
                              : compress_lz77(in, n, options, out, length)) == compress_ok;
    case RLE_TYPE_BYTE:
      return rle_encode(in, n, options.best, options.pad, out, length) == rle_encode_ok;
    case HUFFMAN_TYPE_4:
    case HUFFMAN_TYPE_8:
      // The capacity is at least the encoder's own, so its argument
      // refusals cannot happen here: false is a fallback stage's table that
      // could not be allocated (or a layout that fits no table, never seen).
      return huffman_compress(in, n, type_byte == HUFFMAN_TYPE_4 ? 4 : 8, out, capacity, length) ==
             huffman_compress_ok;
    default:
      *length = filter_encode(in, n, type_byte == FILTER_DIFF8_TYPE_BYTE ? 1 : 2, options.pad, out);
      return true;
  }
}

}  // namespace romtools
