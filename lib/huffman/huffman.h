// SPDX-License-Identifier: MIT
// huffman.h - GBA BIOS Huffman streams (types 0x24 and 0x28): the encoder.
//
// A stream is a 4-byte header (0x24 for 4-bit symbols, 0x28 for 8-bit ones,
// then the 24-bit decoded size), the tree table (byte 4 is T, the table's
// size in bytes is (T + 1) * 2 counted from byte 4, byte 5 is the root) and
// the bit stream as 32-bit little-endian words read from bit 31 down.
// docs/huffman-layout.md says
// what each byte means and how the encoder lays out every tree so that
// it fits the table's 6-bit child offsets.
//
// `huffman_encode` writes an optimal code for the input's symbol counts
// (4-bit symbols: each byte's low nibble, then its high nibble), with T odd
// so that the bit stream starts on a multiple of 4. A decoded size that is
// not a multiple of 4 makes the BIOS decode and store a whole last word; the
// encoder codes those bytes too (the leaf with the shortest code), so that
// the BIOS never reads past the stream; HuffUnComp then stores the rest of
// the last word past the size (formats.h's size rule says so).
#pragma once

#include <cstdint>

#include "formats/stream_result.h"

namespace romtools {

constexpr uint8_t HUFFMAN_TYPE_4 = 0x24;
constexpr uint8_t HUFFMAN_TYPE_8 = 0x28;
constexpr int32_t HUFFMAN_HEADER_SIZE = 4;
constexpr int64_t HUFFMAN_MAX_INPUT_SIZE = (int64_t{1} << 24) - 1;  // the header's 24-bit size field
constexpr int32_t HUFFMAN_MAX_OFFSET = 63;                          // a node's 6-bit child offset
constexpr int32_t HUFFMAN_MAX_TABLE_SIZE = 512;                     // 256 leaves: T = 255

// A full binary tree: internal nodes 0..internal_count-1, each with two
// children. A child below HUFFMAN_LEAF is an internal node's index; a child
// HUFFMAN_LEAF + s is the leaf of symbol s. child 0 is the 0 bit.
constexpr uint16_t HUFFMAN_LEAF = 0x100;
struct huffman_tree {
  int32_t internal_count;  // 1..255: leaves - 1
  int32_t root;
  uint16_t child[255][2];
};

// The most `huffman_encode` writes for n bytes (n in 0..HUFFMAN_MAX_INPUT_SIZE):
// the header, the largest table, and the bit stream of a fixed-length code
// (an optimal code is never longer) with the whole last word and one more.
constexpr int64_t huffman_encode_capacity(int64_t n) {
  return HUFFMAN_HEADER_SIZE + HUFFMAN_MAX_TABLE_SIZE + (n + 3) / 4 * 4 + 4;
}

// Compresses in[0..n) with symbol_bits 4 or 8 into out[0..capacity); on
// encode_ok *length is the stream's size (a multiple of 4). Refuses a
// symbol width other than 4 or 8 and an n outside 0..HUFFMAN_MAX_INPUT_SIZE
// (encode_bad_argument), and a capacity below huffman_encode_capacity(n)
// (encode_no_room). Its tables on the stack come to about 20 KiB (26 KiB in
// the limited stage); that stage's one larger table is allocated
// (encode_out_of_memory when it cannot be).
encode_status huffman_encode(const uint8_t* in, int32_t n, int symbol_bits, uint8_t* out, int64_t capacity,
                             int32_t* length);

// The optimal tree for counts[0..symbol_count) (symbol_count 16 or 256):
// at least two leaves, even when fewer than two symbols occur (a symbol that
// does not occur then gets the other leaf). Ties are broken by symbol value,
// so the tree is fixed by the counts.
void huffman_build_tree(const uint64_t* counts, int symbol_count, huffman_tree* tree);

// Lays out the tree as its table: table[0] is T, table[1] the root,
// table[2 + 2k], table[3 + 2k] the k-th child pair (byte 4 of the stream is
// table[0]). Writes *table_size = (T + 1) * 2 with T odd. Returns false,
// writing nothing useful, when some child pair would lie more than 64 pairs
// after its parent's (checked as the table is written, in every build). docs/huffman-layout.md says which trees each fits:
// - huffman_layout: the schedule the encoder tries first, so it fixes the
//   bytes of every stream whose tree it fits (a node's child 0 first when
//   nothing is due); fails on a few rare shapes;
// - huffman_layout_lighter_first: the same schedule taking the smaller
//   subtree first; fits every tree of at most 128 leaves, and every tree
//   tried, hard shapes and adversarial searches included;
// - huffman_layout_breadth_first: level by level; on a canonical code's
//   tree (each level's internal nodes to the right of its leaves, as
//   huffman_build_limited_tree's) it fits exactly when no level holds more
//   than 64 internal nodes.
// REQUIRES: table has HUFFMAN_MAX_TABLE_SIZE bytes.
bool huffman_layout(const huffman_tree* tree, uint8_t* table, int32_t* table_size);
bool huffman_layout_lighter_first(const huffman_tree* tree, uint8_t* table, int32_t* table_size);
bool huffman_layout_breadth_first(const huffman_tree* tree, uint8_t* table, int32_t* table_size);

// The cheapest code for counts[0..symbol_count) (16 or 256 symbols) whose
// tree has at most 64 internal nodes on every level, as the canonical tree
// of its code lengths (the tree huffman_layout_breadth_first always lays
// out); the same leaves as huffman_build_tree. False, leaving *tree as it
// was, when that code is longer than 64 bits, or when there is no memory
// for its tables (150 KiB, allocated for each call).
// REQUIRES: the counts sum to less than 2^55.
bool huffman_build_limited_tree(const uint64_t* counts, int symbol_count, huffman_tree* tree);

// The canonical tree of the shortest fixed-length-like code for the same
// leaves: every code ceil(log2(leaves)) bits or one less, the shorter ones
// for the most frequent symbols. Its shape depends on the leaf count alone,
// and huffman_layout_lighter_first fits it for every count (the tests try
// all of them).
void huffman_build_balanced_tree(const uint64_t* counts, int symbol_count, huffman_tree* tree);

// Where the encoder's layout starts: huffman_encode tries the stages in
// this order and writes the first that fits; the later starts exist so that
// tests can write each fallback's stream.
enum huffman_layout_stage {
  huffman_layout_stage_schedule,       // the optimal tree, huffman_layout
  huffman_layout_stage_lighter_first,  // the optimal tree, huffman_layout_lighter_first
  huffman_layout_stage_limited,        // the cheaper of the limited tree and the balanced tree
  huffman_layout_stage_balanced,       // the balanced tree alone
};

// huffman_encode, starting its layout at `first_stage`.
encode_status huffman_encode_from(const uint8_t* in, int32_t n, int symbol_bits, uint8_t* out,
                                              int64_t capacity, int32_t* length, huffman_layout_stage first_stage);

}  // namespace romtools
