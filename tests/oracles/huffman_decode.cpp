// SPDX-License-Identifier: MIT
// huffman_decode.cpp - plain, bit-at-a-time decoder of GBA BIOS Huffman streams.
//
// Node addresses are counted from the stream's start: the root is byte 5,
// a node at address a has its children at (a & ~1) + offset * 2 + 2 (the
// 0 child) and the byte after (the 1 child); bit 7 of the node marks the 0
// child a leaf, bit 6 the 1 child.
#include "huffman_decode.h"

#include <set>

namespace huffman_reference {

namespace {

uint32_t read32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

decode_result decode_huffman(const uint8_t* stream, size_t stream_size) {
  decode_result r;
  if (stream_size < 4) {
    r.status = decode_status::short_header;
    return r;
  }
  if (stream[0] != 0x24 && stream[0] != 0x28) {
    r.status = decode_status::bad_type;
    return r;
  }
  r.symbol_bits = stream[0] & 15;
  r.declared_size = read32(stream) >> 8;
  if (stream_size < 5) {
    r.status = decode_status::truncated_tree;
    return r;
  }
  const size_t t = stream[4];
  if (t % 2 == 0) {
    r.status = decode_status::even_tree_size;
    return r;
  }
  const size_t table_end = 4 + (t + 1) * 2;
  if (stream_size < table_end) {
    r.status = decode_status::truncated_tree;
    return r;
  }

  // The whole tree, once: every reachable pair reached once, inside the table.
  std::set<size_t> pairs;
  std::vector<size_t> todo{5};
  while (!todo.empty()) {
    const size_t a = todo.back();
    todo.pop_back();
    const uint8_t node = stream[a];
    const size_t pair = (a & ~size_t(1)) + size_t(node & 63) * 2 + 2;
    if (pair + 1 >= table_end) {
      r.status = decode_status::child_outside_tree;
      return r;
    }
    if (!pairs.insert(pair).second) {
      r.status = decode_status::node_reached_twice;
      return r;
    }
    for (int side = 0; side < 2; ++side) {
      const bool leaf = node & (side == 0 ? 0x80 : 0x40);
      if (!leaf) todo.push_back(pair + side);
      else if (r.symbol_bits == 4 && stream[pair + side] > 15) {
        r.status = decode_status::leaf_too_wide;
        return r;
      }
    }
  }

  // Symbols until whole words cover the declared size.
  const size_t out_size = (size_t(r.declared_size) + 3) / 4 * 4;
  const size_t symbols = out_size * 8 / r.symbol_bits;
  const size_t words = (stream_size - table_end) / 4;  // whole words present
  uint64_t bit = 0;
  uint32_t word = 0;
  int filled = 0;  // bits in `word`
  for (size_t s = 0; s < symbols; ++s) {
    size_t a = 5;
    for (;;) {
      if (bit / 32 >= words) {
        r.status = decode_status::truncated;
        r.bits_taken = bit;
        return r;
      }
      const uint32_t w = read32(stream + table_end + bit / 32 * 4);
      const int b = w >> (31 - bit % 32) & 1;
      ++bit;
      const uint8_t node = stream[a];
      const size_t child = (a & ~size_t(1)) + size_t(node & 63) * 2 + 2 + b;
      if (node & (b == 0 ? 0x80 : 0x40)) {
        word |= uint32_t(stream[child]) << filled;
        filled += r.symbol_bits;
        break;
      }
      a = child;
    }
    if (filled == 32) {
      for (int k = 0; k < 4; ++k) r.output.push_back(uint8_t(word >> (8 * k)));
      word = 0;
      filled = 0;
    }
    if ((s + 1) * r.symbol_bits == size_t(r.declared_size) * 8) r.bits_for_size = bit;
  }
  r.bits_taken = bit;
  r.stored_past = uint32_t(out_size - r.declared_size);
  r.stream_end = table_end + (bit + 31) / 32 * 4;
  if (r.stream_end < stream_size) r.status = decode_status::bytes_left_over;
  return r;
}

}  // namespace huffman_reference
