// SPDX-License-Identifier: MIT
// huffman_decode.h - plain decoder of GBA BIOS Huffman streams, for tests.
//
// Written from the format's description alone (header, T, the node bytes'
// 6-bit offsets and leaf flags, 32-bit words read from bit 31 down), not
// from the library: it walks the tree one bit at a time from the root for
// every symbol, as the BIOS does, and checks the tree as it meets it plus
// once in full (every reachable pair reached once). It never crashes on bad
// input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace huffman_reference {

enum class decode_status {
  ok,                   // also when the size is not a multiple of 4: see stored_past
  short_header,
  bad_type,             // not 0x24 or 0x28
  truncated_tree,       // the stream ends before T or inside the table
  even_tree_size,       // T even
  child_outside_tree,   // a child pair past the table's end
  node_reached_twice,
  leaf_too_wide,        // 4-bit stream, leaf value above 15
  truncated,            // the stream ends inside the bit stream
  bytes_left_over,      // anything after the last word the decode needs
};

struct decode_result {
  decode_status status = decode_status::ok;
  uint32_t declared_size = 0;
  int symbol_bits = 0;
  std::vector<uint8_t> output;  // whole words as the BIOS stores them (up to the fault)
  uint32_t stored_past = 0;     // output bytes past declared_size
  uint64_t bits_for_size = 0;   // bits taken by the symbols of the first declared_size bytes
  uint64_t bits_taken = 0;      // bits taken in all
  size_t stream_end = 0;        // where the stream's last needed word ends
};

decode_result decode_huffman(const uint8_t* stream, size_t stream_size);

inline decode_result decode_huffman(const std::vector<uint8_t>& stream) {
  return decode_huffman(stream.data(), stream.size());
}

}  // namespace huffman_reference
