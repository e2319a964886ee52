// SPDX-License-Identifier: MIT
// huffman_decoder.h - strict, table-driven decoder of GBA BIOS Huffman streams.
//
// Types 0x24 (4-bit symbols) and 0x28 (8-bit symbols), as huffman.h
// describes them. The whole tree reachable from the
// root is checked before any bit is decoded, each defect with its own
// status; then the bit stream is decoded into the announced size rounded up
// to a whole word, as the BIOS stores it. A size that is not a multiple of
// 4 decodes like any other: HuffUnComp then stores the rest of the last
// word past the size, which is the size rule of formats.h, not a fault.
//
// The bit stream is whole 32-bit words right after the table, which ends on
// a multiple of 4; a stream that ends inside a needed word is truncated, and
// any byte after the last needed word is left over (zero padding to a
// multiple of 4 has nothing to pad).
#pragma once

#include <cstddef>
#include <cstdint>

#include "huffman/huffman.h"
#include "formats/stream_result.h"

namespace romtools {

// Output bytes huffman_decode needs for a declared size: whole words.
constexpr size_t huffman_decode_capacity(uint32_t declared_size) {
  return (static_cast<size_t>(declared_size) + 3) / 4 * 4;
}

// REQUIRES: out has huffman_decode_capacity(declared size) bytes; it may be
// null only when the header is bad or the size 0.
// Decodes stream[0..stream_size) into out and fills *result (symbol_bits,
// table_size and the common fields). Returns result->status: stream_ok, or
// short_header, bad_type, truncated_tree, even_tree_size,
// child_outside_tree, node_reached_twice, leaf_too_wide, truncated or
// bytes_left_over.
stream_status huffman_decode(const uint8_t* stream, size_t stream_size, uint8_t* out,
                              stream_result* result);

}  // namespace romtools
