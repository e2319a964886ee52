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
//
// huffman_decode runs the parts in order: check_tree; then either
// fixed_length_path alone, or fast_loop (streams long enough to pay for the
// lookup) followed by careful_path, which decodes whatever the fast loop
// left. Between them passes one bit position into the bit stream (the
// first bit not yet taken) and the output's state (symbol_sink); what each
// part may read and what it leaves are asserted in debug builds: no part
// loads a word beyond the stream's last whole one, the fixed-length path
// runs only on a stream with a word for each word of output, the fast loop
// leaves at least the output's last word to the careful path and a
// position inside the stream, and the stream's end is only ever met by
// walking a code bit by bit (walk_code), so that the bits counted are
// exact.
#include "huffman/huffman_decoder.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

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

// The bit stream: word_count whole 32-bit little-endian words, each read
// from bit 31 down, so that bit p of the stream is bit 31 - p % 32 of word
// p / 32. The careful path reads it a bit at a time by position; the fast
// loop through a window of the bits loaded and not yet taken. Every load
// goes through word(), whose assert is the bound all the paths keep.
struct bit_reader {
  const uint8_t* words;
  size_t word_count;
  uint64_t window;    // the loaded bits not yet taken, the next in bit 63; zeros below them
  int32_t bit_count;  // how many bits the window holds, 0..64
  size_t next_word;   // the next word to load into the window

  uint64_t end() const { return static_cast<uint64_t>(word_count) * 32; }

  uint32_t word(size_t k) const {
    assert(k < word_count);
    return load32_le(words + k * 4);
  }

  uint32_t bit(uint64_t pos) const { return word(static_cast<size_t>(pos / 32)) >> (31 - pos % 32) & 1; }

  // The stream position of the window's first bit.
  uint64_t position() const { return static_cast<uint64_t>(next_word) * 32 - static_cast<uint64_t>(bit_count); }

  // REQUIRES: bit_count <= 32 and a word left to load. The next word below
  // the bits at hand.
  void append_word() {
    assert(bit_count <= 32 && next_word < word_count);
    window |= static_cast<uint64_t>(word(next_word)) << (32 - bit_count);
    ++next_word;
    bit_count += 32;
  }

  // REQUIRES: a word left to load. append_word without a branch: the word
  // is always loaded and ORed in as zero when 33 or more bits are at hand.
  void append_word_if_room() {
    assert(next_word < word_count);
    const uint32_t refill = bit_count <= 32 ? 1u : 0u;
    const uint64_t next = static_cast<uint64_t>(word(next_word)) & (0 - uint64_t{refill});
    window |= next << ((32 - bit_count) & 63);
    next_word += refill;
    bit_count += static_cast<int32_t>(refill << 5);
  }

  // REQUIRES: pos <= end(). The window at bit pos, with up to two words
  // (pos's own and the next) loaded.
  void seek(uint64_t pos) {
    assert(pos <= end());
    next_word = static_cast<size_t>(pos / 32);
    window = 0;
    bit_count = 0;
    if (next_word < word_count) {  // else pos is the bit stream's end, on a word boundary
      window = static_cast<uint64_t>(word(next_word)) << (32 + pos % 32);
      bit_count = 32 - static_cast<int32_t>(pos % 32);
      ++next_word;
    }
    if (next_word < word_count) append_word();
    assert(position() == pos);
  }

  // What the window holds is the stream from position() on, zeros below
  // it; nothing is loaded past the last word. For asserts.
  bool is_consistent() const {
    if (bit_count < 0 || bit_count > 64 || next_word > word_count) return false;
    if (static_cast<uint64_t>(bit_count) > static_cast<uint64_t>(next_word) * 32) return false;
    if (bit_count < 64 && window << bit_count != 0) return false;
    for (int32_t k = 0; k < bit_count; ++k) {
      if ((window >> (63 - k) & 1) != bit(position() + static_cast<uint64_t>(k))) return false;
    }
    return true;
  }
};

// The bit stream of `word_count` words at `words`, with its window at bit
// 0 holding the first word, if there is one.
bit_reader open_bit_stream(const uint8_t* words, size_t word_count) {
  bit_reader in{words, word_count, 0, 0, 0};
  if (word_count > 0) {
    in.window = static_cast<uint64_t>(in.word(0)) << 32;
    in.bit_count = 32;
    in.next_word = 1;
  }
  return in;
}

// The output, out[0 .. out_end): symbols gathered low bits first, as the
// BIOS gathers them, and stored a word at a time at op. The fast loop for
// 8-bit symbols stores bytes at op itself and leaves op anywhere in a
// word; the others keep op on a word.
struct symbol_sink {
  uint8_t* op;            // the next byte to store
  uint8_t* out_end;       // out + huffman_decode_capacity(declared size)
  uint64_t gathered;      // decoded bits not yet stored, the first in bit 0
  int32_t gathered_bits;  // 0..31 between symbols
  int32_t symbol_bits;

  // The symbols still to decode: the output's rest, less those gathered.
  uint64_t symbols_not_decoded() const {
    return (static_cast<uint64_t>(out_end - op) * 8 - static_cast<uint64_t>(gathered_bits)) /
           static_cast<uint32_t>(symbol_bits);
  }

  // REQUIRES: a symbol left to decode.
  void put(uint32_t symbol) {
    assert(symbols_not_decoded() > 0);
    gathered |= static_cast<uint64_t>(symbol) << gathered_bits;
    gathered_bits += symbol_bits;
    if (gathered_bits >= 32) {
      store32_le(op, static_cast<uint32_t>(gathered));
      op += 4;
      gathered >>= 32;
      gathered_bits -= 32;
    }
  }

  // The gathered whole bytes stored: the last symbols (or those before a
  // fault) when they do not fill a word, since op may be anywhere in one.
  void store_last_bytes() {
    for (; gathered_bits >= 8; gathered_bits -= 8, gathered >>= 8) *op++ = static_cast<uint8_t>(gathered);
  }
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

// The tree check. Reads the header, T and the table of
// stream[0 .. stream_size), checks the tree reachable from the root and
// fills *tree; fills r's declared_size, symbol_bits and table_size as far
// as the stream gives them. On a defect returns its status with
// *fault_offset the byte that shows it (the stream's end when it is too
// short); on stream_ok, 4 + r->table_size <= stream_size and the bit
// stream starts there, on a multiple of 4.
static stream_status check_tree(const uint8_t* stream, size_t stream_size, stream_result* r,
                                 decode_tree* tree, size_t* fault_offset) {
  if (stream_size < static_cast<size_t>(HUFFMAN_HEADER_SIZE) || (stream[0] != HUFFMAN_TYPE_4 && stream[0] != HUFFMAN_TYPE_8)) {
    const bool short_header = stream_size < static_cast<size_t>(HUFFMAN_HEADER_SIZE);
    *fault_offset = short_header ? stream_size : 0;
    return short_header ? stream_short_header : stream_bad_type;
  }
  r->declared_size = stream_declared_size(stream);
  r->symbol_bits = stream[0] & 0x0F;
  if (stream_size < 5) {
    *fault_offset = stream_size;
    return stream_truncated_tree;
  }
  const uint8_t t = stream[4];
  r->table_size = (t + 1) * 2;
  if (t % 2 == 0) {
    *fault_offset = 4;
    return stream_even_tree_size;
  }
  if (stream_size < HUFFMAN_HEADER_SIZE + static_cast<size_t>(r->table_size)) {
    *fault_offset = stream_size;
    return stream_truncated_tree;
  }
  return read_tree(stream, r->table_size, r->symbol_bits, tree, fault_offset);
}

// The fixed-length path: every code is a symbol wide, so each word of the
// bit stream is one word of output, its bytes from the top down.
// REQUIRES: fixed_words <= in.word_count (the words it reads: the stream
// has all it needs, which the caller checks before it comes here); out has
// fixed_words * 4 bytes; byte_table is fixed_length_table's.
// Fills out and returns the bit position it leaves, fixed_words * 32: the
// whole output decoded, nothing for another path.
static uint64_t fixed_length_path(const bit_reader in, size_t fixed_words, const uint8_t* byte_table, uint8_t* out) {
  assert(fixed_words <= in.word_count);
  for (size_t k = 0; k < fixed_words; ++k) {
    const uint32_t word = in.word(k);
    uint8_t* const at = out + k * 4;
    at[0] = byte_table[word >> 24];
    at[1] = byte_table[word >> 16 & 0xFF];
    at[2] = byte_table[word >> 8 & 0xFF];
    at[3] = byte_table[word & 0xFF];
  }
  return static_cast<uint64_t>(fixed_words) * 32;
}

// One symbol, walked bit by bit from `node` at bit *pos of the stream, as
// the format describes it.
// REQUIRES: *pos <= in.end().
// Returns true with *symbol and *pos past its code, or false with *pos at
// the stream's end when it ends inside the code.
static bool walk_code(const decode_tree* tree, const bit_reader& in, uint32_t node, uint64_t* pos,
                      uint32_t* symbol) {
  assert(*pos <= in.end());
  for (;;) {
    if (*pos / 32 >= in.word_count) return false;
    const uint16_t c = tree->child[node][in.bit(*pos)];
    ++*pos;
    if (c >= LEAF) {
      *symbol = static_cast<uint32_t>(c - LEAF);
      return true;
    }
    node = c;
  }
}

// The fast loop, compiled once per symbol width W (the store differs): a
// lookup per step, a refill of the window every few steps.
// REQUIRES: in is open_bit_stream's (its window at bit 0); lookup is
// build_lookup's for this tree and W; sink is at the output's start.
// Runs while a word is left after the next one and at least two words of
// output are left to store: a step's symbols (at most 32 bits) then never
// reach the last symbol, the word stored at op is inside the output, and
// every word it loads is inside the stream. Returns true with *pos the
// first bit it did not take, or false (truncated) with *pos at the
// stream's end when a code longer than the bits at hand runs past it.
// Leaves *sink with its symbols stored or gathered (fewer than 32 bits,
// none for 8-bit symbols) and the rest of the output to the careful path.
template <int32_t W>
static bool fast_loop(const decode_tree* tree, const uint64_t* lookup, bit_reader in, symbol_sink* sink,
                      uint64_t* pos) {
  constexpr int32_t LOOKUP_BITS = lookup_bits(W);
  assert(in.position() == 0 && in.is_consistent());
  assert(sink->symbol_bits == W && sink->gathered_bits == 0);
  symbol_sink out = *sink;  // a copy the stores at op cannot reach, so that it stays in registers
  while (in.next_word + 1 < in.word_count && out.out_end - out.op >= 8) {
    // The lookup before the refill: at least 21 bits are at hand here
    // (33 or more after a refill, less at most 12 taken), and keeping
    // the refill off the lookup's index shortens the chain of
    // dependent steps from one symbol to the next.
    assert(in.bit_count >= 21);
    const uint64_t entry = lookup[in.window >> (64 - LOOKUP_BITS)];
    if constexpr (W == 8) {
      // The refill without a branch (it comes every three to five
      // steps, at no pattern a predictor learns); the loop's condition
      // keeps the word it loads inside the stream.
      // With 4-bit symbols, whose steps take more bits and more evenly,
      // the branch was faster (runs 4-bit 12% slower without it).
      in.append_word_if_room();
    } else if (in.bit_count <= 32) {
      in.append_word();
    }
    assert(in.bit_count >= 33);
    int32_t taken = static_cast<int32_t>(entry & 0xFF);
    uint64_t shift = entry & 63;  // taken, as the shift masks it: no extra step on the chain
    int32_t out_bits = static_cast<int32_t>(entry >> 8 & 0xFF);
    uint32_t symbols = static_cast<uint32_t>(entry >> 32);
    if (__builtin_expect(out_bits == 0, 0)) {
      // A code longer than the lookup's bits: walk it from where they
      // end through the bits at hand (at least 21 more after a refill),
      // and take the careful path only when they run out first.
      uint32_t node = symbols;
      uint64_t rest = in.window << LOOKUP_BITS;
      while (taken < in.bit_count) {
        const uint16_t c = tree->child[node][rest >> 63];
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
        in.window = taken < 64 ? in.window << taken : 0;
        in.bit_count -= taken;
        taken = 0;
        shift = 0;
        while (in.bit_count <= 32 && in.next_word < in.word_count) in.append_word();
      } else {
        // Every bit at hand taken: the code goes on in the words not yet
        // loaded, walked as the careful path walks, and the window
        // starts again where it ends.
        assert(taken == in.bit_count);
        uint64_t at = in.position() + static_cast<uint64_t>(taken);
        uint32_t symbol = 0;
        if (!walk_code(tree, in, node, &at, &symbol)) {
          assert(at == in.end());
          *sink = out;
          *pos = at;
          return false;
        }
        out.put(symbol);
        if constexpr (W == 8) out.store_last_bytes();  // the loop stores bytes at op itself
        in.seek(at);
        assert(in.is_consistent());
        continue;
      }
    }
    if constexpr (W == 8) {
      // Whole bytes: the step's symbols stored as a word, of which the
      // bytes past them are stored again by the next step.
      store32_le(out.op, symbols);
      out.op += out_bits >> 3;
    } else {
      // Nibbles, gathered; the store without a branch on whether a
      // word is full: a word stored before it is full is stored again
      // when it is.
      out.gathered |= static_cast<uint64_t>(symbols) << out.gathered_bits;
      out.gathered_bits += out_bits;
      store32_le(out.op, static_cast<uint32_t>(out.gathered));
      const int32_t full = out.gathered_bits >> 5;  // 0 or 1: at most 31 + 32 bits
      out.op += full << 2;
      out.gathered >>= full << 5;
      out.gathered_bits &= 31;
    }
    if constexpr (W == 8) {
      in.window <<= shift;
    } else {
      in.window <<= taken;
    }
    in.bit_count -= taken;
  }
  // What the careful path is left: the last word of the stream at least
  // (or the output's last two words), and a position inside the stream.
  assert(in.is_consistent());
  assert(in.next_word + 1 >= in.word_count || out.out_end - out.op < 8);
  assert(out.out_end - out.op >= 4 && (W == 4 ? out.gathered_bits < 32 : out.gathered_bits == 0));
  *sink = out;
  *pos = in.position();
  return true;
}

// The careful path: the symbols the output still lacks, each walked bit by
// bit from the root, from bit *pos on; every bit it takes is counted, so
// that truncation and bytes left over are exact.
// REQUIRES: *pos <= in.end(); sink as the fast loop leaves it (or at the
// output's start).
// Returns true with the whole output decoded (its last whole bytes still
// gathered in *sink) and *pos the first bit after the last code, or false
// (truncated) with *pos at the stream's end and the symbols before it put.
static bool careful_path(const decode_tree* tree, const bit_reader in, symbol_sink* sink, uint64_t* pos) {
  assert(*pos <= in.end());
  symbol_sink out = *sink;  // as in the fast loop: kept from the stores' reach
  uint64_t at = *pos;
  bool sound = true;
  for (uint64_t left = out.symbols_not_decoded(); left > 0; --left) {
    uint32_t symbol = 0;
    if (!walk_code(tree, in, 0, &at, &symbol)) {
      sound = false;
      break;
    }
    out.put(symbol);
  }
  assert(sound ? out.symbols_not_decoded() == 0 : at == in.end());
  *sink = out;
  *pos = at;
  return sound;
}

static stream_status finish(stream_result* result, stream_result* r, stream_status status,
                             size_t offset) {
  r->status = status;
  r->stream_offset = offset;
  *result = *r;
  return status;
}

stream_status huffman_decode(const uint8_t* stream, size_t stream_size, uint8_t* out,
                              stream_result* result) {
  stream_result r = empty_stream_result();
  decode_tree tree;
  size_t fault = 0;
  const stream_status status = check_tree(stream, stream_size, &r, &tree, &fault);
  if (status != stream_ok) return finish(result, &r, status, fault);

  const int32_t w = r.symbol_bits;
  const size_t table_end = HUFFMAN_HEADER_SIZE + static_cast<size_t>(r.table_size);
  const bit_reader in = open_bit_stream(stream + table_end, (stream_size - table_end) / 4);
  const size_t capacity = huffman_decode_capacity(r.declared_size);
  const uint64_t total_symbols = capacity * 8 / static_cast<uint32_t>(w);
  const size_t fixed_words = capacity / 4;  // a word of codes per word of output
  uint64_t pos = 0;                         // bits of the bit stream taken
  // On a cache line of its own: where the table fell on the stack moved
  // the fixed-length path by 10% (random data, 4.1 against 4.6 GB/s).
  alignas(64) uint8_t byte_table[256];
  if (total_symbols > 0 && in.word_count >= fixed_words && fixed_length_table(&tree, w, byte_table)) {
    // (A stream too short for its codes takes the loops below, which say
    // where it ends.)
    pos = fixed_length_path(in, fixed_words, byte_table, out);
  } else if (total_symbols > 0) {
    symbol_sink sink{out, out + capacity, 0, 0, w};
    bool sound = true;
    // The lookup costs about as much to build as walking as many symbols
    // as it has entries, so a short stream is walked bit by bit instead:
    // a decode's work then follows its stream's length, not the table's
    // (a ROM scan tries millions of small candidates).
    if (total_symbols >= uint64_t{1} << lookup_bits(w)) {
      // The lookup's 32 KiB come from the heap, so that a decode runs on a
      // small stack (a caller's worker thread may have 32 KiB); without
      // them the careful path decodes the whole stream, slower but alike.
      uint64_t* const lookup = static_cast<uint64_t*>(std::malloc(LOOKUP_SIZE * sizeof(uint64_t)));
      if (lookup != nullptr) {
        build_lookup(&tree, w, lookup);
        sound = w == 8 ? fast_loop<8>(&tree, lookup, in, &sink, &pos) : fast_loop<4>(&tree, lookup, in, &sink, &pos);
        std::free(lookup);
      }
    }
    if (sound) sound = careful_path(&tree, in, &sink, &pos);
    sink.store_last_bytes();
    if (!sound) {
      r.decoded = static_cast<uint32_t>((total_symbols - sink.symbols_not_decoded()) * static_cast<uint32_t>(w) / 8);
      if (r.decoded > r.declared_size) r.decoded = r.declared_size;
      return finish(result, &r, stream_truncated, table_end + pos / 32 * 4);
    }
    assert(sink.op == sink.out_end && sink.gathered_bits == 0);
  }

  assert(pos <= in.end());
  r.decoded = r.declared_size;
  const size_t end = table_end + (pos + 31) / 32 * 4;
  if (end < stream_size) return finish(result, &r, stream_bytes_left_over, end);
  return finish(result, &r, stream_ok, stream_size);
}

}  // namespace romtools
