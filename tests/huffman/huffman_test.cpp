// SPDX-License-Identifier: MIT
// huffman_test.cpp - Huffman encoder, layout and strict decoder.
//
// Every stream the encoder writes is decoded by the oracles' plain decoder
// (tests/oracles/huffman_decode), which must give back the input, take for
// the input's symbols exactly the optimal cost computed here from the
// symbol counts (a priority-queue merge, not the library's), and end where
// the header, the table and those bits in whole words end. The library's
// decoder must agree on the same streams and on a table of hand-built bad
// ones, each defect with its own status.
#include <algorithm>
#include <cstring>
#include <functional>
#include <queue>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "guard_page.h"
#include "huffman/huffman.h"
#include "huffman_decode.h"
#include "formats/formats.h"
#include "huffman/huffman_decoder.h"
#include "sample_inputs.h"

using namespace romtools;
using huffman_reference::decode_status;

namespace {

using bytes = std::vector<uint8_t>;

// The optimal total code length for symbols of these counts, by a
// priority-queue merge (not the library's two queues). A code has two
// leaves at least, so a single symbol value costs one bit per symbol.
uint64_t optimal_cost(const uint64_t* counts, int symbol_count) {
  std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> q;
  uint64_t total = 0;
  for (int s = 0; s < symbol_count; ++s)
    if (counts[s] > 0) q.push(counts[s]), total += counts[s];
  if (q.size() < 2) return total;
  uint64_t cost = 0;
  while (q.size() > 1) {
    const uint64_t a = q.top(); q.pop();
    const uint64_t b = q.top(); q.pop();
    cost += a + b;
    q.push(a + b);
  }
  return cost;
}

// The optimal total code length for the symbols of `in`.
uint64_t optimal_bits(const bytes& in, int symbol_bits) {
  std::vector<uint64_t> counts(symbol_bits == 8 ? 256 : 16, 0);
  for (uint8_t b : in) {
    if (symbol_bits == 8) ++counts[b];
    else ++counts[b & 15], ++counts[b >> 4];
  }
  return optimal_cost(counts.data(), int(counts.size()));
}

bytes compress(const bytes& in, int symbol_bits) {
  bytes out(static_cast<size_t>(huffman_encode_capacity(static_cast<int64_t>(in.size()))));
  int32_t length = -1;
  EXPECT_EQ(huffman_encode(in.data(), static_cast<int32_t>(in.size()), symbol_bits, out.data(),
                             static_cast<int64_t>(out.size()), &length),
            encode_ok);
  out.resize(static_cast<size_t>(std::max(length, 0)));
  return out;
}

// The library's decoder on an exact-size copy of the stream.
stream_result library_decode(const bytes& stream, bytes* out) {
  out->clear();
  if (stream.size() >= 4 && (stream[0] == HUFFMAN_TYPE_4 || stream[0] == HUFFMAN_TYPE_8))
    out->resize(huffman_decode_capacity(stream_declared_size(stream.data())));
  stream_result r;
  huffman_decode(stream.data(), stream.size(), out->empty() ? nullptr : out->data(), &r);
  return r;
}

bytes fibonacci_input() {
  // Symbol k occurs F(k + 1) times (1, 1, 2, 3, 5, ...): every merge takes
  // the last merged node and the next leaf, a tree as deep as it has leaves.
  bytes in;
  uint64_t a = 1, b = 1;
  for (int k = 0; k < 29; ++k) {
    in.insert(in.end(), a, static_cast<uint8_t>(k * 7));
    const uint64_t c = a + b;
    a = b;
    b = c;
  }
  return in;
}

bytes tile_input(size_t size) {
  // 4bpp tiles (32 bytes each) drawn from a small set, with repeats and a
  // few palette indices.
  test_support::random_source rng(44);
  std::vector<bytes> tiles(24, bytes(32));
  for (bytes& t : tiles)
    for (uint8_t& b : t) b = static_cast<uint8_t>(rng.below(5) | rng.below(5) << 4);
  bytes in;
  while (in.size() < size) {
    const bytes& t = tiles[rng.below(static_cast<uint32_t>(tiles.size()))];
    in.insert(in.end(), t.begin(), t.end());
  }
  in.resize(size);
  return in;
}

struct labelled { std::string label; bytes data; };

std::vector<labelled> round_trip_inputs() {
  std::vector<labelled> v;
  for (size_t n = 0; n <= 9; ++n) {
    bytes small(n);
    for (size_t k = 0; k < n; ++k) small[k] = static_cast<uint8_t>(0x31 * k + 3);
    v.push_back({"size " + std::to_string(n), small});
  }
  bytes every(256 * 64);
  for (size_t k = 0; k < every.size(); ++k) every[k] = static_cast<uint8_t>(k);
  v.push_back({"all 256 values equally often", every});
  v.push_back({"fibonacci counts", fibonacci_input()});
  v.push_back({"one value", bytes(1001, 0xA5)});
  v.push_back({"one value, both nibbles", bytes(64, 0x77)});
  v.push_back({"tiles", tile_input(8195)});
  for (const auto& kind : test_support::SAMPLE_KINDS) v.push_back({kind.label, kind.make(20003)});
  return v;
}

TEST(huffman_encode, round_trips_at_the_optimal_size) {
  for (const labelled& input : round_trip_inputs()) {
    for (int symbol_bits : {4, 8}) {
      SCOPED_TRACE(input.label + ", " + std::to_string(symbol_bits) + "-bit symbols");
      const bytes stream = compress(input.data, symbol_bits);
      ASSERT_GE(stream.size(), 8u);
      const huffman_reference::decode_result ref = huffman_reference::decode_huffman(stream);
      ASSERT_EQ(ref.status, decode_status::ok);
      EXPECT_EQ(ref.symbol_bits, symbol_bits);
      ASSERT_EQ(ref.declared_size, input.data.size());
      ASSERT_EQ(ref.output.size(), (input.data.size() + 3) / 4 * 4);
      EXPECT_TRUE(std::equal(input.data.begin(), input.data.end(), ref.output.begin()));
      EXPECT_EQ(ref.bits_for_size, optimal_bits(input.data, symbol_bits));
      // 4 + the table + the bit stream in whole words, nothing more.
      const size_t table = (size_t(stream[4]) + 1) * 2;
      EXPECT_EQ(stream.size(), 4 + table + (ref.bits_taken + 31) / 32 * 4);
      // The table holds the leaves and the pairs, rounded up to an even count.
      std::vector<bool> seen(256);
      size_t leaves = 0;
      for (size_t k = 0; k < input.data.size(); ++k) {
        const uint8_t b = input.data[k];
        for (int s : symbol_bits == 8 ? std::vector<int>{b} : std::vector<int>{b & 15, b >> 4})
          if (!seen[s]) seen[s] = true, ++leaves;
      }
      leaves = std::max<size_t>(leaves, 2);
      EXPECT_EQ(table, (leaves + 1) / 2 * 4);

      bytes out;
      const stream_result r = library_decode(stream, &out);
      EXPECT_EQ(r.status, stream_ok);
      // HuffUnComp stores the rest of the last word, as the size rule says.
      EXPECT_EQ(stream_size_effect(symbol_bits == 4 ? format_huff4 : format_huff8, false,
                                   static_cast<uint32_t>(input.data.size()))
                    .stored_past,
                ref.stored_past);
      EXPECT_EQ(r.decoded, input.data.size());
      EXPECT_EQ(out, ref.output);
    }
  }
}

// Exact streams, written out from the format and the encoder's tree rule
// (a two-queue merge over the symbols sorted by count, ties by symbol
// value; a tie between a leaf and a merged node takes the leaf; the merged
// node's first pick is child 0) and its layout (the child pairs in slots
// 1, 2, ... depth first, child 0's subtree first). Any other tie-break
// still decodes, so only bytes pin it.
TEST(huffman_encode, writes_exact_streams) {
  struct golden { const char* label; bytes input; int symbol_bits; bytes stream; };
  const golden cases[] = {
      // Counts 0:1, 1:1, 2:2. Merge 1: leaf 0 + leaf 1 = node a (2). Merge 2:
      // leaf 2 (2) ties node a (2), the leaf first: root = (leaf 2, a).
      // Codes: 2 = 0, 0 = 10, 1 = 11.
      {"8-bit, 00 01 02 02", {0x00, 0x01, 0x02, 0x02}, 8,
       {0x28, 0x04, 0x00, 0x00,   // type 2, 8-bit symbols; size 4
        0x03,                     // T = 3: 8 table bytes, bits from offset 12
        0x80,                     // root (5): child 0 a leaf, its pair at 6 (offset 0)
        0x02, 0xC0,               // 6: symbol 2; 7: node a, both leaves, pair at 8 (offset 0)
        0x00, 0x01,               // 8: symbol 0; 9: symbol 1
        0x00, 0x00,               // the pair that makes T odd
        // 0 -> 10, 1 -> 11, 2 -> 0, 2 -> 0: 1011 00, then zeros: 0xB0000000
        0x00, 0x00, 0x00, 0xB0}},
      // Nibbles low first: 0, 1, 2, 2, 3, 3, 3, 3; counts 0:1, 1:1, 2:2, 3:4.
      // a = (leaf 0, leaf 1) = 2; b = (leaf 2, a) = 4 (leaf 2 ties a: leaf
      // first); root = (leaf 3, b) (leaf 3 ties b: leaf first).
      // Codes: 3 = 0, 2 = 10, 0 = 110, 1 = 111.
      {"4-bit, 10 22 33 33", {0x10, 0x22, 0x33, 0x33}, 4,
       {0x24, 0x04, 0x00, 0x00,   // type 2, 4-bit symbols; size 4
        0x03,                     // T = 3: 8 table bytes (4 pairs, already even)
        0x80,                     // root (5): child 0 a leaf, pair at 6
        0x03, 0x80,               // 6: symbol 3; 7: node b, child 0 a leaf, pair at 8
        0x02, 0xC0,               // 8: symbol 2; 9: node a, both leaves, pair at 10
        0x00, 0x01,               // 10: symbol 0; 11: symbol 1
        // 110 111 10 10 0 0 0 0 = 1101 1110 1000 00, then zeros: 0xDE800000
        0x00, 0x00, 0x80, 0xDE}},
  };
  for (const golden& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(compress(c.input, c.symbol_bits), c.stream);
    const huffman_reference::decode_result ref = huffman_reference::decode_huffman(c.stream);
    ASSERT_EQ(ref.status, decode_status::ok);
    EXPECT_EQ(ref.output, c.input);
  }
}

// 34 symbols with counts 1, 1, 2, 3, 5, ..., F(34) (14,930,351 bytes in
// all): the tree is a chain, the most frequent symbol's code is 1 bit and
// the two rarest symbols' codes are 33 bits, which the bit writer puts out
// in two steps. The input opens with 31 of the 1-bit symbol and then the
// two rarest, so that their 66 bits meet a word holding 31 bits already:
// the hardest case for a 64-bit accumulator. Both decoders must give the
// input back.
TEST(huffman_encode, writes_codes_longer_than_32_bits) {
  std::vector<uint64_t> count{1, 1};
  while (count.size() < 34) count.push_back(count[count.size() - 1] + count[count.size() - 2]);
  auto symbol = [](size_t k) { return static_cast<uint8_t>(k * 7 + 1); };
  bytes in;
  in.reserve(14930351);
  in.insert(in.end(), 31, symbol(33));
  in.push_back(symbol(0));
  in.push_back(symbol(1));
  for (size_t k = 2; k < 34; ++k) in.insert(in.end(), count[k] - (k == 33 ? 31 : 0), symbol(k));
  ASSERT_EQ(in.size(), 14930351u);
  const bytes stream = compress(in, 8);
  const huffman_reference::decode_result ref = huffman_reference::decode_huffman(stream);
  ASSERT_EQ(ref.status, decode_status::ok);
  EXPECT_EQ(ref.bits_for_size, optimal_bits(in, 8));
  ASSERT_GE(ref.output.size(), in.size());
  EXPECT_TRUE(std::equal(in.begin(), in.end(), ref.output.begin()));
  bytes out;
  const stream_result r = library_decode(stream, &out);
  EXPECT_EQ(r.status, stream_ok);  // 14,930,351 is 3 past a multiple of 4: stored whole, decoded right
  ASSERT_GE(out.size(), in.size());
  EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
}

TEST(huffman_encode, refuses_bad_arguments) {
  uint8_t in[4] = {1, 2, 3, 4};
  bytes out(static_cast<size_t>(huffman_encode_capacity(4)));
  int32_t length = 0;
  EXPECT_EQ(huffman_encode(in, 4, 6, out.data(), int64_t(out.size()), &length),
            encode_bad_argument);
  EXPECT_EQ(huffman_encode(in, -1, 8, out.data(), int64_t(out.size()), &length), encode_bad_argument);
  EXPECT_EQ(huffman_encode(in, int32_t{1} << 24, 8, out.data(), int64_t(out.size()), &length),
            encode_bad_argument);
  EXPECT_EQ(huffman_encode(in, 4, 8, out.data(), int64_t(out.size()) - 1, &length), encode_no_room);
}

// --- Layout: the table must hold exactly the tree, every offset in 6 bits. ---

// Walks the table beside the tree; false on the first difference.
bool table_holds_tree(const uint8_t* table, int32_t table_size, const huffman_tree& tree) {
  if (table_size % 4 != 0 || (table[0] + 1) * 2 != table_size) return false;
  std::vector<std::pair<size_t, int>> todo{{1, tree.root}};  // table index of a node, its tree node
  std::vector<bool> reached(static_cast<size_t>(table_size));
  while (!todo.empty()) {
    const auto [at, v] = todo.back();
    todo.pop_back();
    const uint8_t node = table[at];
    const size_t pair = (at & ~size_t(1)) + size_t(node & 63) * 2 + 2;
    if (pair + 1 >= size_t(table_size) || reached[pair]) return false;
    reached[pair] = true;
    for (int side = 0; side < 2; ++side) {
      const uint16_t c = tree.child[v][side];
      const bool leaf = node & (side == 0 ? 0x80 : 0x40);
      if (leaf != (c >= HUFFMAN_LEAF)) return false;
      if (leaf && table[pair + side] != c - HUFFMAN_LEAF) return false;
      if (!leaf) todo.push_back({pair + side, c});
    }
  }
  return true;
}

// A full tree of `leaves` leaves (symbols 0, 1, ...), each internal node
// splitting its leaves as `split` says.
int grow(huffman_tree* t, int leaves, int* next_symbol, const std::function<int(int)>& split) {
  const int v = t->internal_count++;
  const int left = split(leaves);
  const int sides[2] = {left, leaves - left};
  for (int b = 0; b < 2; ++b) {
    if (sides[b] == 1) t->child[v][b] = static_cast<uint16_t>(HUFFMAN_LEAF + (*next_symbol)++);
    else t->child[v][b] = static_cast<uint16_t>(grow(t, sides[b], next_symbol, split));
  }
  return v;
}

huffman_tree make_tree(int leaves, const std::function<int(int)>& split) {
  huffman_tree t{};
  int symbol = 0;
  t.root = grow(&t, leaves, &symbol, split);
  return t;
}

TEST(huffman_layout, lays_out_the_hard_trees) {
  struct shape { const char* label; std::function<int(int)> split; };
  const shape shapes[] = {
      {"complete (128 nodes wide)", [](int n) { return n / 2; }},
      {"chain to the right (255 deep)", [](int) { return 1; }},
      {"chain to the left", [](int n) { return n - 1; }},
      {"wide left, chain right", [](int n) { return n > 128 ? n - 128 : n / 2; }},
      {"chain of complete 16-leaf trees", [](int n) { return n > 16 ? 16 : n / 2; }},
      {"chain of complete 64-leaf trees, chain last", [](int n) { return n > 64 ? n - 64 : n / 2; }},
  };
  for (const shape& s : shapes) {
    for (int leaves : {2, 3, 64, 65, 127, 128, 129, 255, 256}) {
      SCOPED_TRACE(std::string(s.label) + ", " + std::to_string(leaves) + " leaves");
      const huffman_tree tree = make_tree(leaves, s.split);
      uint8_t table[HUFFMAN_MAX_TABLE_SIZE];
      int32_t size = 0;
      ASSERT_TRUE(huffman_layout(&tree, table, &size));
      EXPECT_TRUE(table_holds_tree(table, size, tree));
    }
  }
}

TEST(huffman_layout, lays_out_random_trees) {
  // Random splits, biased towards chains and towards halves; the seed is
  // fixed and printed on failure.
  for (uint64_t seed = 1; seed <= 3000; ++seed) {
    test_support::random_source rng(seed);
    const int leaves = seed % 3 == 0 ? 256 : 2 + int(rng.below(255));
    const int mode = int(seed % 4);
    const huffman_tree tree = make_tree(leaves, [&](int n) {
      const uint32_t r = rng.below(4);
      if (mode == 1 || (mode == 3 && r == 0)) return rng.below(2) ? 1 : n - 1;
      if (mode == 2 || (mode == 3 && r == 1)) return n / 2;
      return 1 + int(rng.below(uint32_t(n - 1)));
    });
    uint8_t table[HUFFMAN_MAX_TABLE_SIZE];
    int32_t size = 0;
    ASSERT_TRUE(huffman_layout(&tree, table, &size)) << "seed " << seed;
    ASSERT_TRUE(table_holds_tree(table, size, tree)) << "seed " << seed;
  }
}

TEST(huffman_layout, builds_optimal_trees_of_every_width) {
  // Counts that make the two hard shapes of an optimal tree: all equal (the
  // complete tree) and Fibonacci-like (each merge takes the last one: the
  // chain, 255 deep with 64-bit counts that only the tree builder sees).
  uint64_t equal[256], fib[256];
  uint64_t a = 1, b = 1;
  for (int s = 0; s < 256; ++s) {
    equal[s] = 5;
    fib[s] = a;
    const uint64_t c = a + b > a ? a + b : a;  // saturates: the chain stays a chain
    a = b > a ? b : a;
    b = c;
  }
  for (const uint64_t* counts : {equal, fib}) {
    huffman_tree tree;
    huffman_build_tree(counts, 256, &tree);
    uint8_t table[HUFFMAN_MAX_TABLE_SIZE];
    int32_t size = 0;
    ASSERT_TRUE(huffman_layout(&tree, table, &size));
    EXPECT_TRUE(table_holds_tree(table, size, tree));
    EXPECT_EQ(size, 512);
  }
}

// A tree from its preorder in hex digits, 4 bits each from the top: 1 an
// internal node (then its child 0's subtree, then child 1's), 0 a leaf.
huffman_tree tree_from_preorder(const char* hex) {
  std::vector<int> bits;
  for (const char* c = hex; *c; ++c) {
    const int digit = *c <= '9' ? *c - '0' : *c - 'a' + 10;
    for (int b = 3; b >= 0; --b) bits.push_back(digit >> b & 1);
  }
  huffman_tree t{};
  size_t at = 0;
  int symbol = 0;
  std::function<int()> node = [&]() -> int {
    const int v = t.internal_count++;
    for (int b = 0; b < 2; ++b) {
      if (bits.at(++at) == 1) t.child[v][b] = static_cast<uint16_t>(node());
      else t.child[v][b] = static_cast<uint16_t>(HUFFMAN_LEAF + symbol++);
    }
    return v;
  };
  EXPECT_EQ(bits.at(0), 1);
  t.root = node();
  return t;
}

// Two trees found by a hill-climbing search over tree shapes (rotations,
// scored by the most nodes waiting at once) on which the schedule that
// takes child 0 first has 65 nodes waiting: one of them misses its slot.
// They are 30 and 33 levels deep, depths real inputs reach.
const char* const SCHEDULE_BREAKERS[] = {
    "f9ff24924ffa493fff492493ff94d18653264cc924fff24924924992649ffa6249249294c9fffe5324d264926313263193e324d2"
    "7264e4cb0",
    "ffff7d7a988489de44925249127dfca653268a74991a264afff27fef4924913ffcc94989924989fff99264c492492d138a53e924c5"
    "63264c525327c4998e6330",
};

TEST(huffman_layout, child_zero_first_fails_where_lighter_first_fits) {
  for (const char* hex : SCHEDULE_BREAKERS) {
    const huffman_tree tree = tree_from_preorder(hex);
    SCOPED_TRACE(std::to_string(tree.internal_count + 1) + " leaves");
    uint8_t table[HUFFMAN_MAX_TABLE_SIZE];
    int32_t size = 0;
    EXPECT_FALSE(huffman_layout(&tree, table, &size));
    ASSERT_TRUE(huffman_layout_lighter_first(&tree, table, &size));
    EXPECT_TRUE(table_holds_tree(table, size, tree));
  }
}

TEST(huffman_layout, lighter_first_lays_out_hard_and_random_trees) {
  // Every tree of at most 128 leaves fits (docs/huffman-layout.md); larger
  // ones are the hard shapes and random ones, seed printed on failure.
  std::vector<std::pair<std::string, huffman_tree>> trees;
  for (int leaves : {2, 3, 64, 65, 127, 128, 129, 255, 256}) {
    const std::string n = std::to_string(leaves) + " leaves";
    trees.push_back({"complete, " + n, make_tree(leaves, [](int k) { return k / 2; })});
    trees.push_back({"chain, " + n, make_tree(leaves, [](int) { return 1; })});
    trees.push_back({"wide beside a chain, " + n, make_tree(leaves, [](int k) { return k > 128 ? k - 128 : k / 2; })});
    trees.push_back({"64-leaf trees chained, " + n, make_tree(leaves, [](int k) { return k > 64 ? k - 64 : k / 2; })});
  }
  for (uint64_t seed = 1; seed <= 2000; ++seed) {
    test_support::random_source rng(seed);
    const int leaves = seed % 2 == 0 ? 2 + int(rng.below(127)) : 129 + int(rng.below(128));
    const int mode = int(seed % 3);
    trees.push_back({"seed " + std::to_string(seed), make_tree(leaves, [&](int k) {
                       if (mode == 1 && rng.below(3) == 0) return rng.below(2) ? 1 : k - 1;
                       if (mode == 2 && rng.below(3) == 0) return k / 2;
                       return 1 + int(rng.below(uint32_t(k - 1)));
                     })});
  }
  for (const auto& [label, tree] : trees) {
    SCOPED_TRACE(label);
    uint8_t table[HUFFMAN_MAX_TABLE_SIZE];
    int32_t size = 0;
    ASSERT_TRUE(huffman_layout_lighter_first(&tree, table, &size));
    ASSERT_TRUE(table_holds_tree(table, size, tree));
  }
}

// Internal nodes per level of a tree, the root's level first.
std::vector<int> level_widths(const huffman_tree& tree) {
  std::vector<int> widths;
  std::vector<int> level{tree.root};
  while (!level.empty()) {
    widths.push_back(int(level.size()));
    std::vector<int> next;
    for (int v : level)
      for (int b = 0; b < 2; ++b)
        if (tree.child[v][b] < HUFFMAN_LEAF) next.push_back(tree.child[v][b]);
    level = next;
  }
  return widths;
}

// Total bits of the counts under the tree's code, its leaves and depth.
uint64_t tree_cost(const huffman_tree& tree, const uint64_t* counts, int* leaves, int* depth) {
  uint64_t cost = 0;
  *leaves = 0;
  *depth = 0;
  std::function<void(int, int)> walk = [&](int v, int d) {
    for (int b = 0; b < 2; ++b) {
      const uint16_t c = tree.child[v][b];
      if (c < HUFFMAN_LEAF) {
        walk(c, d + 1);
      } else {
        cost += counts[c - HUFFMAN_LEAF] * uint64_t(d + 1);
        ++*leaves;
        *depth = std::max(*depth, d + 1);
      }
    }
  };
  walk(tree.root, 0);
  return cost;
}

TEST(huffman_layout, last_stage_fits_for_every_leaf_count) {
  // The last stage's two trees for 2..256 leaves under equal counts (the
  // widest code), random counts, and counts growing like Fibonacci numbers
  // (whose cheapest code in the class is longer than 64 bits from about
  // 70 leaves on: no limited tree then).
  for (int leaves = 2; leaves <= 256; ++leaves) {
    test_support::random_source rng{uint64_t(leaves)};
    uint64_t equal[256] = {}, random[256] = {}, fib[256] = {};
    uint64_t a = 1, b = 1;
    for (int k = 0; k < leaves; ++k) {
      const int s = 255 - k;  // the highest symbols, so the lowest occur nowhere
      equal[s] = 3;
      random[s] = 1 + rng.below(rng.below(2) ? 1000 : 50000);
      fib[s] = a;
      const uint64_t c = a + b < (uint64_t{1} << 54) / 256 ? a + b : b;
      a = b;
      b = c;
    }
    for (const auto& [label, counts] : {std::pair<std::string, const uint64_t*>{"equal", equal},
                                        {"random", random}, {"fibonacci", fib}}) {
      SCOPED_TRACE(std::to_string(leaves) + " leaves, " + label + " counts");
      const uint64_t optimal = optimal_cost(counts, 256);
      uint8_t table[HUFFMAN_MAX_TABLE_SIZE];
      int32_t size = 0;
      int tree_leaves = 0, depth = 0;

      huffman_tree balanced;
      huffman_build_balanced_tree(counts, 256, &balanced);
      const uint64_t balanced_cost = tree_cost(balanced, counts, &tree_leaves, &depth);
      ASSERT_EQ(tree_leaves, leaves);
      EXPECT_LE(1 << (depth - 1), leaves - 1);
      ASSERT_TRUE(huffman_layout_lighter_first(&balanced, table, &size));
      EXPECT_TRUE(table_holds_tree(table, size, balanced));
      EXPECT_EQ(size, (leaves + 1) / 2 * 4);

      huffman_tree limited;
      if (!huffman_build_limited_tree(counts, 256, &limited)) {
        EXPECT_EQ(label, "fibonacci");
        EXPECT_GT(leaves, 64);
        continue;
      }
      const uint64_t cost = tree_cost(limited, counts, &tree_leaves, &depth);
      ASSERT_EQ(tree_leaves, leaves);
      EXPECT_LE(depth, 64);
      for (int w : level_widths(limited)) EXPECT_LE(w, 64);
      ASSERT_TRUE(huffman_layout_breadth_first(&limited, table, &size));
      EXPECT_TRUE(table_holds_tree(table, size, limited));
      EXPECT_EQ(size, (leaves + 1) / 2 * 4);
      EXPECT_GE(cost, optimal);
      if (leaves < 130) {
        // No level can hold 65 internal nodes: the class holds the optimal
        // code, and the limited tree must cost exactly as much.
        EXPECT_EQ(cost, optimal);
      }
      if (label == "equal") {
        // The balanced tree is optimal here; the class's best is close.
        EXPECT_EQ(balanced_cost, optimal);
        EXPECT_LE(cost, optimal + 3 * uint64_t(leaves) / 4);
      }
    }
  }
}

TEST(huffman_layout, breadth_first_refuses_a_level_of_65_internal_nodes) {
  // The balanced tree of n leaves, 129..256, holds n - 128 internal nodes
  // on its level 7: breadth first fits it up to 192 leaves, and from 193
  // on the last of them has its pair 65 pairs after its node's.
  for (int leaves = 2; leaves <= 256; ++leaves) {
    SCOPED_TRACE(std::to_string(leaves) + " leaves");
    uint64_t equal[256] = {};
    for (int s = 0; s < leaves; ++s) equal[s] = 1;
    huffman_tree tree;
    huffman_build_balanced_tree(equal, 256, &tree);
    const std::vector<int> widths = level_widths(tree);
    EXPECT_EQ(*std::max_element(widths.begin(), widths.end()) <= 64, leaves <= 192);
    uint8_t table[HUFFMAN_MAX_TABLE_SIZE];
    int32_t size = 0;
    ASSERT_EQ(huffman_layout_breadth_first(&tree, table, &size), leaves <= 192);
    if (leaves <= 192) {
      EXPECT_TRUE(table_holds_tree(table, size, tree));
    }
  }
}

TEST(huffman_encode, every_stage_round_trips) {
  // Each stage forced through huffman_encode_from: the stream decodes to
  // the input on the oracles' decoder, ends where 4 + the table + the bits
  // in whole words end, and costs what the stage promises: the optimal
  // code for the first two, for the last two at least that and at most a
  // fixed-length code, and for the limited stage exactly the optimum below
  // 130 symbols.
  const huffman_layout_stage stages[] = {huffman_layout_stage_schedule, huffman_layout_stage_lighter_first,
                                         huffman_layout_stage_limited, huffman_layout_stage_balanced};
  std::vector<labelled> inputs = round_trip_inputs();
  bytes flat(256 * 40);
  for (size_t k = 0; k < flat.size(); ++k) flat[k] = static_cast<uint8_t>(k * 7);
  inputs.push_back({"256 values equally often, odd size", bytes(flat.begin(), flat.end() - 3)});
  for (const labelled& input : inputs) {
    for (int symbol_bits : {4, 8}) {
      for (huffman_layout_stage stage : stages) {
        SCOPED_TRACE(input.label + ", " + std::to_string(symbol_bits) + "-bit symbols, stage " +
                     std::to_string(int(stage)));
        bytes stream(static_cast<size_t>(huffman_encode_capacity(int64_t(input.data.size()))));
        int32_t length = -1;
        ASSERT_EQ(huffman_encode_from(input.data.data(), int32_t(input.data.size()), symbol_bits, stream.data(),
                                        int64_t(stream.size()), &length, stage),
                  encode_ok);
        stream.resize(size_t(length));
        const huffman_reference::decode_result ref = huffman_reference::decode_huffman(stream);
        ASSERT_EQ(ref.status, decode_status::ok);
        ASSERT_EQ(ref.declared_size, input.data.size());
        EXPECT_TRUE(std::equal(input.data.begin(), input.data.end(), ref.output.begin()));
        EXPECT_EQ(stream.size(), 4 + (size_t(stream[4]) + 1) * 2 + (ref.bits_taken + 31) / 32 * 4);
        const uint64_t optimal = optimal_bits(input.data, symbol_bits);
        std::vector<bool> seen(256);
        int distinct = 0;
        for (uint8_t byte : input.data)
          for (int s : symbol_bits == 8 ? std::vector<int>{byte} : std::vector<int>{byte & 15, byte >> 4})
            if (!seen[s]) seen[s] = true, ++distinct;
        if (stage < huffman_layout_stage_limited || (stage == huffman_layout_stage_limited && distinct < 130)) {
          EXPECT_EQ(ref.bits_for_size, optimal);
        } else {
          EXPECT_GE(ref.bits_for_size, optimal);
          int bits = 1;
          while ((1 << bits) < std::max(distinct, 2)) ++bits;
          EXPECT_LE(ref.bits_for_size, uint64_t(bits) * input.data.size() * (symbol_bits == 4 ? 2 : 1));
        }
        if (stage == huffman_layout_stage_schedule) {
          EXPECT_EQ(stream, compress(input.data, symbol_bits));
        }
      }
    }
  }
}

// --- The strict decoder's bad-stream table. ---

TEST(huffman_decode, names_each_defect) {
  struct bad_case {
    const char* label;
    bytes stream;
    stream_status status;
    decode_status reference;
    size_t offset;
  };
  const bad_case cases[] = {
      {"three bytes", {0x28, 0x04, 0x00}, stream_short_header, decode_status::short_header, 3},
      {"LZ77 type byte", {0x10, 0x04, 0x00, 0x00, 0x01, 0xC0, 0x41, 0x42}, stream_bad_type,
       decode_status::bad_type, 0},
      {"width 6", {0x26, 0x04, 0x00, 0x00, 0x01, 0xC0, 0x41, 0x42}, stream_bad_type, decode_status::bad_type, 0},
      {"ends before T", {0x28, 0x04, 0x00, 0x00}, stream_truncated_tree, decode_status::truncated_tree, 4},
      {"ends inside the table",
       {0x28, 0x04, 0x00, 0x00,
        0x01, 0xC0, 0x41},  // T = 1: four table bytes, three present
       stream_truncated_tree, decode_status::truncated_tree, 7},
      {"even T",
       {0x28, 0x04, 0x00, 0x00,
        0x02, 0xC0, 0x41, 0x42, 0x00, 0x00,  // T = 2: the bit stream would start at 10
        0x00, 0x00, 0x00, 0x00},
       stream_even_tree_size, decode_status::even_tree_size, 4},
      {"child outside the table",
       {0x28, 0x04, 0x00, 0x00,
        0x01, 0xC1,   // T = 1; root: both leaves, offset 1 -> pair at 8, past the table's end at 8
        0x41, 0x42,
        0x00, 0x00, 0x00, 0x00},
       stream_child_outside_tree, decode_status::child_outside_tree, 5},
      {"node reached twice",
       {0x28, 0x04, 0x00, 0x00,
        0x03, 0x00,   // T = 3; root: two internal children at 6, 7
        0x00, 0xC0,   // 6: internal, pair at 8; 7: both leaves, pair at 8 too
        0x41, 0x42, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00},
       stream_node_reached_twice, decode_status::node_reached_twice, 6},
      {"4-bit leaf of 0x12",
       {0x24, 0x04, 0x00, 0x00,
        0x01, 0xC0,   // T = 1; root: both leaves at 6, 7
        0x01, 0x12,   // symbol 1, and 0x12: wider than 4 bits
        0x00, 0x00, 0x00, 0x00},
       stream_leaf_too_wide, decode_status::leaf_too_wide, 7},
      {"no bit stream",
       {0x28, 0x04, 0x00, 0x00,
        0x01, 0xC0, 0x41, 0x42},  // four symbols of one bit each, and no word
       stream_truncated, decode_status::truncated, 8},
      {"bit stream ends inside a word",
       {0x28, 0x04, 0x00, 0x00,
        0x01, 0xC0, 0x41, 0x42,
        0x00, 0x00, 0x00},  // three bytes of the word
       stream_truncated, decode_status::truncated, 8},
      {"a second word",
       {0x28, 0x04, 0x00, 0x00,
        0x01, 0xC0, 0x41, 0x42,
        0x00, 0x00, 0x00, 0x50,   // bits 0101: "ABAB"
        0x00, 0x00, 0x00, 0x00},  // not needed
       stream_bytes_left_over, decode_status::bytes_left_over, 12},
      {"one zero byte after the last word",
       {0x28, 0x04, 0x00, 0x00, 0x01, 0xC0, 0x41, 0x42, 0x00, 0x00, 0x00, 0x50, 0x00},
       stream_bytes_left_over, decode_status::bytes_left_over, 12},
      {"size 3: one byte stored past it",
       {0x28, 0x03, 0x00, 0x00, 0x01, 0xC0, 0x41, 0x42, 0x00, 0x00, 0x00, 0x50},
       stream_ok, decode_status::ok, 12},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.label);
    bytes out;
    const stream_result r = library_decode(c.stream, &out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.stream_offset, c.offset);
    EXPECT_EQ(huffman_reference::decode_huffman(c.stream).status, c.reference);
  }
}

TEST(huffman_decode, decodes_a_hand_built_stream) {
  // 4-bit symbols, size 4: root -> (leaf 3, node) -> (leaf 0xA, leaf 5).
  const bytes stream = {
      0x24, 0x04, 0x00, 0x00,
      0x03, 0x80,   // T = 3; root: 0 child a leaf, pair at 6
      0x03, 0xC0,   // 6: symbol 3; 7: node, both leaves, pair at 8
      0x0A, 0x05,   // 8: symbol 0xA (bits 10), 9: symbol 5 (bits 11)
      0x00, 0x00,   // the pair that makes T odd
      // nibbles 3, A, 5, 3, A, A, 5, 3: 0 10 11 0 10 10 11 0 = 0101 1010 1011 0...
      0x00, 0x00, 0xB0, 0x5A};
  bytes out;
  const stream_result r = library_decode(stream, &out);
  ASSERT_EQ(r.status, stream_ok);
  EXPECT_EQ(out, (bytes{0xA3, 0x35, 0xAA, 0x35}));
  EXPECT_EQ(huffman_reference::decode_huffman(stream).output, out);
}

TEST(huffman_decode, reports_where_the_bits_run_out) {
  // A stream cut a word short at every length: the decoder says truncated
  // at the first missing word, with the bytes before it decoded.
  const bytes input = test_support::make_text(4000);
  const bytes stream = compress(input, 8);
  const size_t table_end = 4 + (size_t(stream[4]) + 1) * 2;
  for (size_t cut = table_end; cut < stream.size(); cut += 37) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    bytes out;
    const bytes shorter(stream.begin(), stream.begin() + long(cut));
    const stream_result r = library_decode(shorter, &out);
    ASSERT_EQ(r.status, stream_truncated);
    EXPECT_EQ(r.stream_offset, table_end + (cut - table_end) / 4 * 4);
    EXPECT_LT(r.decoded, input.size());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + r.decoded / 4 * 4, input.begin()));
    EXPECT_EQ(huffman_reference::decode_huffman(shorter).status, decode_status::truncated);
  }
}

}  // namespace

TEST(huffman_decode, decodes_fixed_length_codes_as_any_tree) {
  // Every symbol value equally often gives a tree whose every code is as
  // long as a symbol (8 or 4 bits); the decoder reads such a stream a byte
  // at a time. Its bytes, truncation, bytes left over and stores past the
  // size must be what any other tree gets.
  bytes even(4096 + 2);
  for (size_t k = 0; k < even.size(); ++k) even[k] = static_cast<uint8_t>(k * 97 + 13);
  for (const int width : {4, 8}) {
    for (const size_t size : {size_t{4096}, size_t{4096 + 2}}) {
      SCOPED_TRACE("width " + std::to_string(width) + ", size " + std::to_string(size));
      const bytes input(even.begin(), even.begin() + long(size));
      const bytes stream = compress(input, width);
      const size_t table_end = 4 + (size_t(stream[4]) + 1) * 2;
      ASSERT_EQ(stream.size(), table_end + (size + 3) / 4 * 4);  // every code width bits long
      bytes out;
      stream_result r = library_decode(stream, &out);
      EXPECT_EQ(r.status, stream_ok);
      EXPECT_EQ(huffman_reference::decode_huffman(stream).stored_past, (4 - size % 4) % 4);
      ASSERT_TRUE(std::equal(input.begin(), input.end(), out.begin()));
      const bytes reference = huffman_reference::decode_huffman(stream).output;
      ASSERT_GE(reference.size(), size);
      EXPECT_TRUE(std::equal(input.begin(), input.end(), reference.begin()));

      bytes longer = stream;
      longer.insert(longer.end(), 4, 0);
      r = library_decode(longer, &out);
      EXPECT_EQ(r.status, stream_bytes_left_over);
      EXPECT_EQ(r.stream_offset, stream.size());
      for (size_t cut = table_end; cut < stream.size(); cut += 251) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const bytes shorter(stream.begin(), stream.begin() + long(cut));
        r = library_decode(shorter, &out);
        ASSERT_EQ(r.status, stream_truncated);
        EXPECT_EQ(r.stream_offset, table_end + (cut - table_end) / 4 * 4);
        EXPECT_EQ(r.decoded, (cut - table_end) / 4 * 4);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + r.decoded, input.begin()));
      }
    }
  }
}

TEST(huffman_decode, a_fixed_length_stream_a_word_short_is_truncated) {
  // Every code as long as a symbol, the stream cut by exactly its last
  // word: the byte-at-a-time path needs a word per word of output and
  // must not be taken, and the decoder must say truncated at the missing
  // word. The cut stream ends right before a guard page, so that reading
  // the missing word faults instead of reading whatever follows.
  struct fixed_case { const char* label; int width; bytes input; };
  bytes nibbles(8);  // the 16 nibbles once each: a complete 4-bit tree, two words
  for (size_t k = 0; k < nibbles.size(); ++k) nibbles[k] = static_cast<uint8_t>(2 * k | (2 * k + 1) << 4);
  bytes even(4096 + 2);  // every byte value 16 or 17 times: a complete tree for both widths
  for (size_t k = 0; k < even.size(); ++k) even[k] = static_cast<uint8_t>(k * 97 + 13);
  const fixed_case cases[] = {
      {"4-bit, size 8 (no lookup)", 4, nibbles},
      {"4-bit, size 4096", 4, bytes(even.begin(), even.begin() + 4096)},
      {"4-bit, size 4098", 4, even},
      {"8-bit, size 256 (no lookup)", 8, bytes(even.begin(), even.begin() + 256)},
      {"8-bit, size 4096", 8, bytes(even.begin(), even.begin() + 4096)},
      {"8-bit, size 4098", 8, even},
  };
  for (const fixed_case& c : cases) {
    SCOPED_TRACE(c.label);
    const bytes stream = compress(c.input, c.width);
    const size_t table_end = 4 + (size_t(stream[4]) + 1) * 2;
    const size_t words = (c.input.size() + 3) / 4;
    // A word of bits per word of output: every code is c.width bits long.
    ASSERT_EQ(stream.size(), table_end + words * 4);
    ASSERT_EQ(huffman_reference::decode_huffman(stream).status, decode_status::ok);

    const size_t cut = stream.size() - 4;
    ASSERT_EQ(huffman_reference::decode_huffman(bytes(stream.begin(), stream.begin() + long(cut))).status,
              decode_status::truncated);
    test_support::guarded_buffer in(cut, test_support::guard_side::after_last_byte);
    std::memcpy(in.data(), stream.data(), cut);
    bytes out(huffman_decode_capacity(uint32_t(c.input.size())));
    stream_result r;
    EXPECT_EQ(huffman_decode(in.data(), cut, out.data(), &r), stream_truncated);
    EXPECT_EQ(r.status, stream_truncated);
    EXPECT_EQ(r.stream_offset, cut);  // the missing word's offset
    EXPECT_EQ(r.decoded, (words - 1) * 4);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + r.decoded, c.input.begin()));
  }
}
