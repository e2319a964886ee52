// SPDX-License-Identifier: MIT
// huffman_decoder.h - strict, table-driven decoder of GBA BIOS Huffman streams.
//
// Types 0x24 (4-bit symbols) and 0x28 (8-bit symbols), as huffman.h
// describes them. The whole tree reachable from the
// root is checked before any bit is decoded, each defect with its own
// status; then the bit stream is decoded into the announced size rounded up
// to a whole word, as the BIOS stores it. A size that is not a multiple of
// 4 is a status of its own, huffman_stores_past_end, returned only when the
// stream is otherwise sound, with the bytes decoded in full and `stored_past`
// saying how many bytes the BIOS writes beyond the size: a caller may take
// it as a warning (after compressing) or a refusal (when checking).
//
// The bit stream is whole 32-bit words right after the table, which ends on
// a multiple of 4; a stream that ends inside a needed word is truncated, and
// any byte after the last needed word is left over (zero padding to a
// multiple of 4 has nothing to pad).
#pragma once

#include <cstddef>
#include <cstdint>

#include "huffman.h"

namespace romtools {

enum huffman_status {
  huffman_ok,
  huffman_short_header,        // fewer than 4 bytes
  huffman_bad_type,            // byte 0 is neither 0x24 nor 0x28
  huffman_truncated_tree,      // the stream ends before T or inside the tree table
  huffman_even_tree_size,      // T is even: the bit stream would not start on a multiple of 4
  huffman_child_outside_tree,  // a node's child pair lies past the tree table
  huffman_node_reached_twice,  // two nodes lead to the same child pair: not a tree
  huffman_leaf_too_wide,       // a 4-bit stream's leaf has upper bits set
  huffman_truncated,           // the stream ends inside the bit stream
  huffman_bytes_left_over,     // bytes after the last word the decode needs
  huffman_stores_past_end,     // sound, but the size is not a multiple of 4
};

struct huffman_decode_result {
  huffman_status status;
  uint32_t declared_size;  // from the header (0 for short_header, bad_type)
  int32_t symbol_bits;     // 4 or 8 (0 for short_header, bad_type)
  uint32_t decoded;        // bytes decoded: all of them (and the word's rest) on ok and
                           // stores_past_end, those before the fault otherwise
  size_t stream_offset;    // the faulty byte, node or word; the stream's end when sound
  uint32_t stored_past;    // bytes the BIOS stores past the declared size (0..3)
  int32_t table_size;      // (T + 1) * 2, once T is read
};

// Output bytes huffman_decode needs for a declared size: whole words.
constexpr size_t huffman_decode_capacity(uint32_t declared_size) {
  return (static_cast<size_t>(declared_size) + 3) / 4 * 4;
}

// The announced size, when the stream has a header of one of the two types.
// Returns huffman_ok, huffman_short_header or huffman_bad_type.
huffman_status huffman_declared_size(const uint8_t* stream, size_t stream_size, uint32_t* size);

// REQUIRES: out has huffman_decode_capacity(declared size) bytes; it may be
// null only when the header is bad or the size 0.
// Decodes stream[0..stream_size) into out and fills *result. Returns
// result->status.
huffman_status huffman_decode(const uint8_t* stream, size_t stream_size, uint8_t* out,
                              huffman_decode_result* result);

}  // namespace romtools
