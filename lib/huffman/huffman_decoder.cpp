// SPDX-License-Identifier: MIT
// huffman_decoder.cpp - strict, table-driven decoder of GBA BIOS Huffman streams.
//
// First the tree: a walk from the root over every reachable node, checking
// each child pair against the table's end, each pair against being reached
// a second time and each 4-bit leaf against its width; the nodes get dense
// indices on the way. Then one lookup table, indexed by the next 12 bits of
// the stream for 4-bit symbols and 11 for 8-bit ones: each entry says how
// many bits of output the whole symbols in those bits (from the root) make
// (up to 4 symbols of 8 bits or 8 of 4 bits, held in the entry's upper
// half), which they are, and how many bits they take. Bits that only begin
// a longer code are walked on, bit by bit, through the bits already loaded;
// only when those run out (or near the stream's end, whose last symbols
// are always decoded this way so that the bits counted, and so truncation
// and bytes left over, are exact) the careful path walks it word by word as
// the format describes. 8-bit symbols are stored a word of up to four at a
// time at any byte; nibbles are gathered low bits first into a 64-bit
// accumulator and stored a word at a time, as the BIOS stores them. A tree
// whose every code is as long as a symbol (random data's) skips all that:
// each byte of the bit stream is then one lookup in a 256-entry table.
#include "huffman_decoder.h"

#include <cstring>
#include <type_traits>

#include "byte_order.h"

namespace romtools {

namespace {

// Bits per lookup: 12 for 4-bit symbols (three codes of 4 bits, as in
// random data, in one step), 11 for 8-bit ones, whose codes rarely come two
// to 12 bits and whose table is then half as large.
constexpr int32_t lookup_bits(int32_t symbol_bits) { return symbol_bits == 4 ? 12 : 11; }
constexpr uint32_t LOOKUP_SIZE = 1u << 12;
constexpr uint16_t LEAF = 0x100;  // a child LEAF + s is symbol s; below, an internal node's index


constexpr int32_t HUFFMAN_MAX_PENDING_NODES = 1 + 2 * 255;

struct decode_tree {
  // Node 0 is the root. A tree has at most 255 internal nodes (each owns
  // one of the table's at most 255 pairs), but a damaged table may name up
  // to 1 + 2 x 255 of them before read_tree meets its first defect.
  uint16_t child[HUFFMAN_MAX_PENDING_NODES][2];
  int32_t nodes;
};

// Checks the tree in stream[4 .. 4 + table_size) and fills *tree; on a
// defect returns its status and the offset of the node that shows it.
stream_status read_tree(const uint8_t* stream, int32_t table_size, int32_t symbol_bits, decode_tree* tree,
                         size_t* fault_offset) {
  const size_t table_end = HUFFMAN_HEADER_SIZE + static_cast<size_t>(table_size);
  bool reached[HUFFMAN_HEADER_SIZE + HUFFMAN_MAX_TABLE_SIZE];
  std::memset(reached, 0, table_end);  // only the table's own bytes are ever marked
  // Waiting internal nodes: their byte's offset and their index.
  size_t stack_offset[HUFFMAN_MAX_PENDING_NODES];
  int32_t stack_node[HUFFMAN_MAX_PENDING_NODES];
  int32_t depth = 0;
  tree->nodes = 1;
  stack_offset[depth] = 5;
  stack_node[depth++] = 0;
  while (depth > 0) {
    --depth;
    const size_t at = stack_offset[depth];
    const int32_t node = stack_node[depth];
    const uint8_t byte = stream[at];
    const size_t pair = (at & ~size_t{1}) + static_cast<size_t>(byte & 0x3F) * 2 + 2;
    if (pair + 1 >= table_end) {
      *fault_offset = at;
      return stream_child_outside_tree;
    }
    if (reached[pair]) {
      *fault_offset = at;
      return stream_node_reached_twice;
    }
    reached[pair] = reached[pair + 1] = true;
    for (int bit = 0; bit < 2; ++bit) {
      const size_t child_at = pair + static_cast<size_t>(bit);
      const bool leaf = (byte & (bit == 0 ? 0x80 : 0x40)) != 0;
      if (leaf) {
        if (symbol_bits == 4 && stream[child_at] > 15) {
          *fault_offset = child_at;
          return stream_leaf_too_wide;
        }
        tree->child[node][bit] = static_cast<uint16_t>(LEAF + stream[child_at]);
      } else {
        // Every pair processed so far was reached once and gave two
        // children, so at most 1 + 2 x 255 nodes are ever numbered; only a
        // damaged table numbers more than 255, and it fails before any
        // lookup is built from it.
        const int32_t fresh = tree->nodes++;
        tree->child[node][bit] = static_cast<uint16_t>(fresh);
        stack_offset[depth] = child_at;
        stack_node[depth++] = fresh;
      }
    }
  }
  return stream_ok;
}

// Entry: bits 0-7 the bits taken, 8-15 the bits of output they give (the
// whole symbols times their width; 0: the code is longer than the lookup),
// 32-63 the symbols, the first in the lowest bits (up to 4 of 8 bits or 8 of
// 4 bits); with no whole symbol, bits 32-63 are the node reached after
// the lookup's bits.
void build_lookup(const decode_tree* tree, int32_t symbol_bits, uint64_t* lookup) {
  const uint32_t most = 32 / static_cast<uint32_t>(symbol_bits);
  const int32_t LOOKUP_BITS = lookup_bits(symbol_bits);
  for (uint32_t index = 0; index < 1u << LOOKUP_BITS; ++index) {
    uint32_t node = 0, count = 0, symbols = 0, taken = 0;
    for (int32_t b = 0; b < LOOKUP_BITS; ++b) {
      const uint16_t c = tree->child[node][index >> (LOOKUP_BITS - 1 - b) & 1];
      if (c >= LEAF) {
        symbols |= static_cast<uint32_t>(c - LEAF) << (symbol_bits * static_cast<int32_t>(count));
        ++count;
        taken = static_cast<uint32_t>(b + 1);
        node = 0;
        if (count == most) break;
      } else {
        node = c;
      }
    }
    lookup[index] = count > 0 ? taken | (count * static_cast<uint32_t>(symbol_bits)) << 8 |
                                    static_cast<uint64_t>(symbols) << 32
                              : static_cast<uint64_t>(LOOKUP_BITS) | static_cast<uint64_t>(node) << 32;
  }
}

// A tree whose every code is exactly symbol_bits long (all 16 or 256
// symbols, as random data gives): then each byte of the bit stream, taken
// from a word's top byte down, is one 8-bit symbol or two 4-bit ones, and
// the decode is a table lookup per byte with no chain from one code to the
// next. Fills byte_table[b] with the output byte of stream byte b (for
// 4-bit symbols: the high nibble's symbol in the low nibble, as the BIOS
// gathers them) and returns true for such a tree.
bool fixed_length_table(const decode_tree* tree, int32_t symbol_bits, uint8_t* byte_table) {
  const uint32_t codes = 1u << symbol_bits;
  if (tree->nodes != static_cast<int32_t>(codes) - 1) return false;  // not 2^w leaves
  uint8_t symbol_of[256];
  for (uint32_t code = 0; code < codes; ++code) {
    uint32_t node = 0;
    for (int32_t b = symbol_bits - 1; b >= 0; --b) {
      const uint16_t c = tree->child[node][code >> b & 1];
      if ((c >= LEAF) != (b == 0)) return false;  // a leaf above the last bit, or a node at it
      if (c >= LEAF) symbol_of[code] = static_cast<uint8_t>(c - LEAF);
      node = c;
    }
  }
  for (uint32_t b = 0; b < 256; ++b) {
    byte_table[b] = symbol_bits == 8 ? symbol_of[b] : static_cast<uint8_t>(symbol_of[b >> 4] | symbol_of[b & 15] << 4);
  }
  return true;
}

}  // namespace

stream_status huffman_decode(const uint8_t* stream, size_t stream_size, uint8_t* out,
                              stream_result* result) {
  stream_result r = empty_stream_result();
  auto finish = [&](stream_status status, size_t offset) {
    r.status = status;
    r.stream_offset = offset;
    *result = r;
    return status;
  };
  if (stream_size < static_cast<size_t>(HUFFMAN_HEADER_SIZE)) return finish(stream_short_header, stream_size);
  if (stream[0] != HUFFMAN_TYPE_4 && stream[0] != HUFFMAN_TYPE_8) return finish(stream_bad_type, 0);
  r.declared_size = stream_declared_size(stream);
  stream_status status = stream_ok;
  r.symbol_bits = stream[0] & 0x0F;
  if (stream_size < 5) return finish(stream_truncated_tree, stream_size);
  const uint8_t t = stream[4];
  r.table_size = (t + 1) * 2;
  if (t % 2 == 0) return finish(stream_even_tree_size, 4);
  const size_t table_end = HUFFMAN_HEADER_SIZE + static_cast<size_t>(r.table_size);
  if (stream_size < table_end) return finish(stream_truncated_tree, stream_size);

  decode_tree tree;
  size_t fault = 0;
  status = read_tree(stream, r.table_size, r.symbol_bits, &tree, &fault);
  if (status != stream_ok) return finish(status, fault);

  const int32_t w = r.symbol_bits;
  const uint8_t* const words = stream + table_end;
  const size_t word_count = (stream_size - table_end) / 4;
  const uint64_t total_symbols = huffman_decode_capacity(r.declared_size) * 8 / static_cast<uint32_t>(w);
  uint64_t symbols_left = total_symbols;
  uint8_t* op = out;
  uint64_t gathered = 0;  // decoded bits not yet stored, the first in bit 0
  int32_t gathered_bits = 0;
  auto emit = [&](uint32_t symbols, uint32_t count) {
    gathered |= static_cast<uint64_t>(symbols) << gathered_bits;
    gathered_bits += w * static_cast<int32_t>(count);
    symbols_left -= count;
    if (gathered_bits >= 32) {
      store32_le(op, static_cast<uint32_t>(gathered));
      op += 4;
      gathered >>= 32;
      gathered_bits -= 32;
    }
  };
  // The 8-bit fast path leaves op anywhere in a word, so that the last
  // symbols (or those before a fault) may not fill one: their whole bytes.
  auto store_last_bytes = [&]() {
    for (; gathered_bits >= 8; gathered_bits -= 8, gathered >>= 8) *op++ = static_cast<uint8_t>(gathered);
  };
  // The careful path: one symbol from `node`, bit by bit from bit `pos` of
  // the bit stream. Returns false when the stream ends first.
  auto walk = [&](uint32_t node, uint64_t* pos) {
    for (;;) {
      if (*pos / 32 >= word_count) return false;
      const uint32_t word = load32_le(words + *pos / 32 * 4);
      const uint16_t c = tree.child[node][word >> (31 - *pos % 32) & 1];
      ++*pos;
      if (c >= LEAF) {
        emit(static_cast<uint32_t>(c - LEAF), 1);
        return true;
      }
      node = c;
    }
  };

  uint64_t pos = 0;  // bits of the bit stream taken
  uint8_t byte_table[256];
  const size_t fixed_words = huffman_decode_capacity(r.declared_size) / 4;  // a word of codes per word of output
  if (total_symbols > 0 && word_count >= fixed_words && fixed_length_table(&tree, w, byte_table)) {
    // (A stream too short for its codes takes the loops below, which say
    // where it ends.)
    for (size_t k = 0; k < fixed_words; ++k) {
      const uint32_t word = load32_le(words + k * 4);
      uint8_t* const at = out + k * 4;
      at[0] = byte_table[word >> 24];
      at[1] = byte_table[word >> 16 & 0xFF];
      at[2] = byte_table[word >> 8 & 0xFF];
      at[3] = byte_table[word & 0xFF];
    }
    pos = static_cast<uint64_t>(fixed_words) * 32;
  } else if (total_symbols > 0) {
    // The lookup costs about as much to build as walking as many symbols
    // as it has entries, so a short stream is walked bit by bit instead:
    // a decode's work then follows its stream's length, not the table's
    // (a ROM scan tries millions of small candidates).
    const bool use_lookup = total_symbols >= uint64_t{1} << lookup_bits(w);
    uint64_t lookup[LOOKUP_SIZE];
    if (use_lookup) build_lookup(&tree, w, lookup);
    // The fast loop runs while at least two words of output are left to
    // store: a step's symbols (at most 32 bits) then never reach the last
    // symbol, and the word at op is inside the output.
    uint8_t* const out_end = out + huffman_decode_capacity(r.declared_size);
    auto symbols_not_decoded = [&]() {
      return (static_cast<uint64_t>(out_end - op) * 8 - static_cast<uint64_t>(gathered_bits)) /
             static_cast<uint32_t>(w);
    };
    // The bits not yet taken, from bit 63 down, and the next word to load.
    uint64_t bits = 0;
    int32_t bit_count = 0;
    size_t next_word = 0;
    bool truncated = false;
    if (word_count > 0) {
      bits = static_cast<uint64_t>(load32_le(words)) << 32;
      bit_count = 32;
      next_word = 1;
    }
    // The loop is compiled once per symbol width (the store differs).
    auto fast_loop = [&](auto width) {
      constexpr int32_t W = decltype(width)::value;
      constexpr int32_t LOOKUP_BITS = lookup_bits(W);
      while (next_word + 1 < word_count && out_end - op >= 8) {
        // The lookup before the refill: at least 21 bits are at hand here
        // (33 or more after a refill, less at most 12 taken), and keeping
        // the refill off the lookup's index shortens the chain of
        // dependent steps from one symbol to the next.
        const uint64_t entry = lookup[bits >> (64 - LOOKUP_BITS)];
        if constexpr (W == 8) {
          // The refill without a branch (it comes every three to five
          // steps, at no pattern a predictor learns): the next word is
          // always loaded (the loop's condition keeps it inside the
          // stream) and ORed in as zero when 33 or more bits are at hand.
          // With 4-bit symbols, whose steps take more bits and more evenly,
          // the branch is faster (runs 4-bit 12% slower without it).
          const uint32_t refill = bit_count <= 32 ? 1u : 0u;
          const uint64_t next = static_cast<uint64_t>(load32_le(words + next_word * 4)) & (0 - uint64_t{refill});
          bits |= next << ((32 - bit_count) & 63);
          next_word += refill;
          bit_count += static_cast<int32_t>(refill << 5);
        } else if (bit_count <= 32) {
          bits |= static_cast<uint64_t>(load32_le(words + next_word * 4)) << (32 - bit_count);
          ++next_word;
          bit_count += 32;
        }
        int32_t taken = static_cast<int32_t>(entry & 0xFF);
        uint64_t shift = entry & 63;  // taken, as the shift masks it: no extra step on the chain
        int32_t out_bits = static_cast<int32_t>(entry >> 8 & 0xFF);
        uint32_t symbols = static_cast<uint32_t>(entry >> 32);
        if (__builtin_expect(out_bits == 0, 0)) {
          // A code longer than the lookup's bits: walk it from where they
          // end through the bits at hand (at least 21 more after a refill),
          // and take the careful path only when they run out first.
          uint32_t node = symbols;
          uint64_t rest = bits << LOOKUP_BITS;
          while (taken < bit_count) {
            const uint16_t c = tree.child[node][rest >> 63];
            rest <<= 1;
            ++taken;
            if (c >= LEAF) {
              symbols = static_cast<uint32_t>(c - LEAF);
              out_bits = W;
              break;
            }
            node = c;
          }
          if (out_bits != 0) {
            // Taken here rather than below, with a refill (two when the code
            // took nearly all the bits at hand) so that the next lookup
            // still has its bits.
            bits = taken < 64 ? bits << taken : 0;
            bit_count -= taken;
            taken = 0;
            shift = 0;
            while (bit_count <= 32 && next_word < word_count) {
              bits |= static_cast<uint64_t>(load32_le(words + next_word * 4)) << (32 - bit_count);
              ++next_word;
              bit_count += 32;
            }
          }
          if (out_bits == 0) {
            pos = next_word * 32 - static_cast<uint64_t>(bit_count) + static_cast<uint64_t>(taken);
            symbols_left = symbols_not_decoded();
            if (!walk(node, &pos)) {
              truncated = true;
              return;
            }
            if constexpr (W == 8) store_last_bytes();  // the loop stores bytes at op itself
            next_word = pos / 32;
            bits = 0;
            bit_count = 0;
            if (next_word < word_count) {  // else pos is the bit stream's end, on a word boundary
              bits = static_cast<uint64_t>(load32_le(words + next_word * 4)) << (32 + pos % 32);
              bit_count = 32 - static_cast<int32_t>(pos % 32);
              ++next_word;
            }
            if (next_word < word_count) {  // else the loop ends here
              bits |= static_cast<uint64_t>(load32_le(words + next_word * 4)) << (32 - bit_count);
              ++next_word;
              bit_count += 32;
            }
            continue;
          }
        }
        if constexpr (W == 8) {
          // Whole bytes: the step's symbols stored as a word, of which the
          // bytes past them are stored again by the next step.
          store32_le(op, symbols);
          op += out_bits >> 3;
        } else {
          // Nibbles, gathered; the store without a branch on whether a
          // word is full: a word stored before it is full is stored again
          // when it is.
          gathered |= static_cast<uint64_t>(symbols) << gathered_bits;
          gathered_bits += out_bits;
          store32_le(op, static_cast<uint32_t>(gathered));
          const int32_t full = gathered_bits >> 5;  // 0 or 1: at most 31 + 32 bits
          op += full << 2;
          gathered >>= full << 5;
          gathered_bits &= 31;
        }
        if constexpr (W == 8) {
          bits <<= shift;
        } else {
          bits <<= taken;
        }
        bit_count -= taken;
      }
    };
    // Without the lookup the careful path below decodes every symbol.
    if (use_lookup && w == 8) {
      fast_loop(std::integral_constant<int32_t, 8>());
    } else if (use_lookup) {
      fast_loop(std::integral_constant<int32_t, 4>());
    }
    symbols_left = symbols_not_decoded();
    if (!truncated) pos = next_word * 32 - static_cast<uint64_t>(bit_count);
    while (symbols_left > 0 || truncated) {
      if (truncated || !walk(0, &pos)) {
        store_last_bytes();
        r.decoded = static_cast<uint32_t>((total_symbols - symbols_left) * static_cast<uint32_t>(w) / 8);
        if (r.decoded > r.declared_size) r.decoded = r.declared_size;
        return finish(stream_truncated, table_end + pos / 32 * 4);
      }
    }
  }

  store_last_bytes();
  r.decoded = r.declared_size;
  const size_t end = table_end + (pos + 31) / 32 * 4;
  if (end < stream_size) return finish(stream_bytes_left_over, end);
  return finish(stream_ok, stream_size);
}

}  // namespace romtools
