// SPDX-License-Identifier: MIT
// lz77_tokens.h - the LZ77 (type 0x10) stream's pieces: header, token packer, token walk.
//
// Internal to the library. Every part of it that writes a stream (kelp's
// encoder, dulse's compress modes and the VRAM rewrite) packs its header and
// tokens here, and every part that reads a stream it knows to be well formed
// walks it here; the strict decoder, which must check each byte, keeps its
// own loop but reads the header and references with the same helpers.
// docs/lz77-format.md describes the layout:
//
// - a 4-byte header: the type byte 0x10 and the decoded size, 24 bits,
//   little-endian;
// - then groups of a flag byte and up to eight tokens, bit 7 first: a 0 bit
//   is a literal (one byte), a 1 bit a reference of two bytes, length - 3 in
//   the first byte's high nibble, distance - 1 in its low nibble and the
//   second byte. The unused bits of a short last group are written as 1.
//
// Everything here is inline: the encoder packs a token per loop step, and a
// call there would cost more than the packing.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "lz77/lz77.h"
#include "formats/stream_result.h"

namespace romtools {

// The header.
inline void lz77_write_header(uint8_t* stream, uint32_t size) {
  assert(size <= LZ77_MAX_INPUT_SIZE);
  stream_write_header(stream, LZ77_TYPE_BYTE, size);
}

// A reference's two bytes.
inline void lz77_pack_reference(uint8_t* token, uint32_t length, uint32_t distance) {
  assert(length >= LZ77_MIN_MATCH && length <= LZ77_MAX_MATCH);
  assert(distance >= 1 && distance <= LZ77_MAX_DISTANCE);
  token[0] = static_cast<uint8_t>((length - LZ77_MIN_MATCH) << 4 | (distance - 1) >> 8);
  token[1] = static_cast<uint8_t>(distance - 1);
}

inline uint32_t lz77_reference_distance(const uint8_t* token) {
  const uint32_t byte0 = token[0];
  return ((byte0 & 0x0F) << 8 | token[1]) + 1;
}

inline uint32_t lz77_reference_length(const uint8_t* token) {
  const uint32_t byte0 = token[0];
  return (byte0 >> 4) + LZ77_MIN_MATCH;
}

// The token packer: a stream written front to back into a buffer that has
// room for it (at most lz77_worst_case_size of the decoded size). A group's
// flag byte is reserved when its first token comes, starts at 0, and takes a
// 1 for each reference.
struct lz77_token_writer {
  uint8_t* stream;
  size_t position;    // bytes written so far, the header's included
  size_t flag_at;     // the current group's flag byte
  uint32_t flag_bit;  // the next token's bit in it; 0 when a new group must start
};

// Writes the header for a decoded size of size bytes.
inline lz77_token_writer lz77_start_stream(uint8_t* stream, uint32_t size) {
  lz77_write_header(stream, size);
  return lz77_token_writer{stream, LZ77_HEADER_SIZE, 0, 0};
}

// Starts a group when none is open or the open one has its eight tokens.
inline void lz77_open_group(lz77_token_writer* w) {
  if (w->flag_bit == 0) {
    w->flag_at = w->position++;
    w->stream[w->flag_at] = 0;
    w->flag_bit = 0x80;
  }
}

inline void lz77_put_literal(lz77_token_writer* w, uint8_t byte) {
  lz77_open_group(w);
  w->stream[w->position++] = byte;
  w->flag_bit >>= 1;
}

inline void lz77_put_reference(lz77_token_writer* w, uint32_t length, uint32_t distance) {
  lz77_open_group(w);
  w->stream[w->flag_at] = static_cast<uint8_t>(w->stream[w->flag_at] | w->flag_bit);
  lz77_pack_reference(w->stream + w->position, length, distance);
  w->position += 2;
  w->flag_bit >>= 1;
}

// Sets the unused bits of a short last group; returns the stream's length.
inline size_t lz77_finish_stream(lz77_token_writer* w) {
  if (w->flag_bit != 0) w->stream[w->flag_at] = static_cast<uint8_t>(w->stream[w->flag_at] | (w->flag_bit * 2 - 1));
  return w->position;
}

// The token walk: a well-formed stream (one lz77_decode accepts), token by
// token, without checks. It stops when the tokens have produced the size in
// the header, so padding or anything else after the last token is never read.
struct lz77_token {
  uint32_t offset;    // the output offset the token starts at
  uint32_t length;    // 1 for a literal, 3..18 for a reference
  uint32_t distance;  // 0 for a literal, 1..4096 for a reference
  uint8_t literal;    // a literal's byte; 0 for a reference
};

struct lz77_token_walk {
  const uint8_t* stream;
  size_t position;      // offset of the next byte to read
  uint32_t size;        // the header's size
  uint32_t offset;      // output offset of the next token
  uint32_t flags;       // the current group's flag bits not yet used, the next one in bit 7
  uint32_t flags_left;  // how many there are
};

inline lz77_token_walk lz77_start_walk(const uint8_t* stream) {
  return lz77_token_walk{stream, LZ77_HEADER_SIZE, stream_declared_size(stream), 0, 0, 0};
}

// The next token in *token, or false after the last one.
inline bool lz77_walk_token(lz77_token_walk* w, lz77_token* token) {
  if (w->offset >= w->size) return false;
  if (w->flags_left == 0) {
    w->flags = w->stream[w->position++];
    w->flags_left = 8;
  }
  const uint8_t* const at = w->stream + w->position;
  token->offset = w->offset;
  if ((w->flags & 0x80) != 0) {
    token->length = lz77_reference_length(at);
    token->distance = lz77_reference_distance(at);
    token->literal = 0;
    w->position += 2;
  } else {
    token->length = 1;
    token->distance = 0;
    token->literal = at[0];
    w->position += 1;
  }
  w->flags <<= 1;
  --w->flags_left;
  w->offset += token->length;
  assert(w->offset <= w->size);
  return true;
}

}  // namespace romtools
