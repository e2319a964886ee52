// SPDX-License-Identifier: MIT
// formats.cpp - the one switch from a format to its encoder, decoder,
// capacities and size rule (the rows themselves are in formats.h).
#include "formats/formats.h"

#include <cstring>

#include "filter/filter.h"
#include "huffman/huffman.h"
#include "huffman/huffman_decoder.h"
#include "lz77/lz77.h"
#include "lz77/lz77_compress.h"
#include "lz77/lz77_decoder.h"
#include "rle/rle.h"

namespace romtools {

namespace {

// Every format's largest decoded size is the header's.
static_assert(LZ77_MAX_INPUT_SIZE == STREAM_MAX_DECODED_SIZE && HUFFMAN_MAX_INPUT_SIZE == STREAM_MAX_DECODED_SIZE,
              "the header's 24-bit size");
static_assert(LZ77_HEADER_SIZE == STREAM_HEADER_SIZE && RLE_HEADER_SIZE == STREAM_HEADER_SIZE &&
                  FILTER_HEADER_SIZE == STREAM_HEADER_SIZE && HUFFMAN_HEADER_SIZE == STREAM_HEADER_SIZE,
              "one header for all");

static_assert(STREAM_READ_LIMIT == LZ77_MAX_STREAM_SIZE && RLE_MAX_STREAM_SIZE <= STREAM_READ_LIMIT &&
                  FILTER_MAX_STREAM_SIZE <= STREAM_READ_LIMIT &&
                  huffman_encode_capacity(STREAM_MAX_DECODED_SIZE) <= STREAM_READ_LIMIT,
              "the longest stream of any format");

// Bytes a routine that stores whole units of `unit` bytes writes past a
// decoded size.
uint32_t rest_of_unit(uint32_t size, uint32_t unit) { return (unit - size % unit) % unit; }

}  // namespace

bool format_of_word(const char* word, stream_format* format) {
  for (const format_descriptor& row : FORMAT_ROWS) {
    if (std::strcmp(row.word, word) == 0) {
      *format = row.format;
      return true;
    }
  }
  return false;
}

stream_status read_stream_header(const uint8_t* stream, size_t stream_size, stream_format* format,
                                 uint32_t* declared_size) {
  if (stream_size < static_cast<size_t>(STREAM_HEADER_SIZE)) return stream_short_header;
  if (!format_of_type(stream[0], format)) return stream_bad_type;
  *declared_size = stream_declared_size(stream);
  return stream_ok;
}

int64_t format_encode_capacity(stream_format format, int64_t n) {
  switch (format) {
    case format_lz77: return lz77_encode_capacity(n);
    case format_rle: return rle_encode_capacity(n);
    case format_huff4:
    case format_huff8: return huffman_encode_capacity(n);
    case format_diff8:
    case format_diff16: return filter_encode_capacity(n);
  }
  return 0;  // not reached
}

int64_t largest_encode_capacity(int64_t n) {
  int64_t most = 0;
  for (const format_descriptor& row : FORMAT_ROWS) {
    const int64_t room = format_encode_capacity(row.format, n);
    if (room > most) most = room;
  }
  return most;
}

encode_status format_encode(stream_format format, const encode_options& options, lz77_encoder_state* lz77,
                            const uint8_t* in, int32_t n, uint8_t* out, int64_t capacity, int32_t* length) {
  switch (format) {
    case format_lz77: return lz77_encode(lz77, in, n, options, out, length);
    case format_rle: return rle_encode(in, n, options, out, length);
    case format_huff4:
    case format_huff8: return huffman_encode(in, n, format == format_huff4 ? 4 : 8, out, capacity, length);
    case format_diff8:
    case format_diff16: return filter_encode(in, n, format == format_diff8 ? 1 : 2, options, out, length);
  }
  return encode_bad_argument;  // not reached
}

size_t format_decode_room(stream_format format, uint32_t declared_size) {
  switch (format) {
    case format_lz77: return size_t{declared_size} + LZ77_DECODE_SLACK;
    case format_huff4:
    case format_huff8: return huffman_decode_capacity(declared_size);
    case format_rle:
    case format_diff8:
    case format_diff16: return declared_size;
  }
  return declared_size;  // not reached
}

stream_status format_decode(stream_format format, const uint8_t* stream, size_t stream_size, uint8_t* out,
                            stream_result* result) {
  switch (format) {
    case format_lz77: return lz77_decode(stream, stream_size, out, result);
    case format_huff4:
    case format_huff8: return huffman_decode(stream, stream_size, out, result);
    case format_rle: return rle_decode(stream, stream_size, out, result);
    case format_diff8:
    case format_diff16: return filter_decode(stream, stream_size, out, result);
  }
  return stream_bad_type;  // not reached
}

stream_status format_decode_within(stream_format format, const uint8_t* buffer, size_t buffer_size, uint8_t* out,
                                   stream_result* result, size_t* length) {
  format_decode(format, buffer, buffer_size, out, result);
  *length = 0;
  if (result->status == stream_bytes_left_over) {
    // The decoder stopped at the first byte after the stream.
    result->status = stream_ok;
    result->padding = 0;
    *length = result->stream_offset;
  } else if (result->status == stream_ok) {
    *length = result->stream_offset - result->padding;
  }
  return result->status;
}

size_effect stream_size_effect(stream_format format, bool vram, uint32_t declared_size) {
  const format_descriptor& row = FORMAT_ROWS[format];
  size_effect e{vram ? row.vram_routine : row.wram_routine, false, 0, 4, false};
  const uint32_t n = declared_size;
  switch (format) {
    case format_lz77:
      e.drops_last_byte = vram && n % 2 != 0;
      break;
    case format_huff4:
    case format_huff8:
      // Symbols are gathered into 32-bit words and stored a word at a time.
      e.stored_past = rest_of_unit(n, 4);
      break;
    case format_rle:
      e.stores_zeros = true;
      if (!vram) {
        // Measured: RLUnCompWram writes zeros up to the next multiple of 4.
        e.stored_past = rest_of_unit(n, 4);
      } else {
        // Measured: RLUnCompVram never stores an odd size's last byte, and
        // stores the zero 16-bit unit after the size when it shares the
        // size's last word (sizes 4k+1 and 4k+2).
        e.drops_last_byte = n % 2 != 0;
        e.stored_past = n % 4 == 1 || n % 4 == 2 ? 2 : 0;
      }
      break;
    case format_diff8:
      if (vram) {
        e.stored_past = rest_of_unit(n, 2);
        e.store_unit = 2;
      }
      break;
    case format_diff16:
      // Its decoder refuses an odd size, which would store a whole last unit.
      e.stored_past = rest_of_unit(n, 2);
      e.store_unit = 2;
      break;
  }
  return e;
}

}  // namespace romtools
