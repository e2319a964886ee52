// SPDX-License-Identifier: MIT
// huffman_encoder.cpp - optimal Huffman code, its table layout, the bit stream.
//
// The tree comes from the classic two-queue merge over the symbols sorted by
// count (ties by symbol value). The layout is a schedule: the child pairs are
// placed in table slots 1, 2, 3, ... (slot 0 holds T and the root); a pair
// whose parent node sits in slot p must land in p + 1 .. p + 64. Each slot
// takes the pending pair that was made pending last (depth first, which
// keeps few pairs waiting) unless placing it would leave the others unable
// to meet their deadlines in earliest-deadline order; then it takes the
// pending pair with the earliest deadline. Pairs made pending later always
// have later deadlines than every pair already waiting, so that check needs
// only the waiting pairs, and the schedule fails exactly when more than 64
// pairs wait at once, which a few rare trees make happen
// (docs/huffman-layout.md). Then the encoder runs the same schedule taking
// the smaller subtree first (it fits every tree of at most 128 leaves and
// every tree tried), and should that fail too it writes the cheaper of two
// trees that always fit: the cheapest code with at most 64 internal nodes
// per level, breadth first, and the balanced tree.
//
// The bit stream is written through a 64-bit accumulator; each input byte
// is one lookup in a table of codes per byte value (for 4-bit symbols the
// low nibble's code followed by the high nibble's), so both widths share
// one loop.
#include "huffman/huffman.h"

#include <cassert>
#include <cstring>
#include <new>

#include "byte_order.h"

namespace romtools {

namespace {

constexpr int32_t SLOT_WINDOW = HUFFMAN_MAX_OFFSET + 1;  // slots a child pair may lie ahead
constexpr int32_t MAX_CODE_LENGTH = 64;                  // codes are built and written in 64 bits


// Insertion sort of at most 256 symbols. (std::sort and std::stable_sort
// would be instantiated in namespace std with default visibility, and so
// exported from the shared library beside its C API.)
template <typename less_than>
void sort_symbols(int32_t* order, int count, less_than less) {
  for (int k = 1; k < count; ++k) {
    const int32_t item = order[k];
    int j = k;
    for (; j > 0 && less(item, order[j - 1]); --j) order[j] = order[j - 1];
    order[j] = item;
  }
}

// Fills code[s], length[s] for every leaf (length 0: not in the tree).
void tree_codes(const huffman_tree* tree, uint64_t* code, int32_t* length, int symbol_count) {
  for (int s = 0; s < symbol_count; ++s) length[s] = 0;
  struct item { uint64_t code; uint16_t node; int32_t length; };  // 16 bytes: 4 KiB of stack in all
  item stack[256];
  int depth = 0;
  stack[depth++] = {0, static_cast<uint16_t>(tree->root), 0};
  while (depth > 0) {
    const item it = stack[--depth];
    for (int bit = 0; bit < 2; ++bit) {
      const uint16_t c = tree->child[it.node][bit];
      const uint64_t child_code = it.code << 1 | static_cast<uint64_t>(bit);
      if (c >= HUFFMAN_LEAF) {
        code[c - HUFFMAN_LEAF] = child_code;
        length[c - HUFFMAN_LEAF] = it.length + 1;
      } else {
        stack[depth++] = {child_code, c, it.length + 1};
      }
    }
  }
}

// The tree of the canonical code of the given lengths (a complete code:
// the sum of 2^-length is 1, over at least two leaves).
void canonical_tree(const int32_t* length, int symbol_count, huffman_tree* tree) {
  int32_t order[256];
  int leaves = 0;
  for (int s = 0; s < symbol_count; ++s)
    if (length[s] > 0) order[leaves++] = s;
  sort_symbols(order, leaves, [&](int32_t a, int32_t b) {
    return length[a] != length[b] ? length[a] < length[b] : a < b;
  });
  tree->internal_count = 1;
  tree->root = 0;
  tree->child[0][0] = tree->child[0][1] = 0;  // 0: not yet filled (the root is never a child)
  // Walk each code from the root, creating internal nodes on the way.
  uint64_t code = 0;
  int32_t previous = length[order[0]];
  for (int k = 0; k < leaves; ++k) {
    const int32_t len = length[order[k]];
    if (k > 0) code = (code + 1) << (len - previous);
    previous = len;
    int32_t node = 0;
    for (int32_t d = len - 1; d > 0; --d) {
      const int bit = static_cast<int>(code >> d & 1);
      if (tree->child[node][bit] == 0) {
        const int32_t fresh = tree->internal_count++;
        tree->child[fresh][0] = tree->child[fresh][1] = 0;
        tree->child[node][bit] = static_cast<uint16_t>(fresh);
      }
      node = tree->child[node][bit];
    }
    tree->child[node][code & 1] = static_cast<uint16_t>(HUFFMAN_LEAF + order[k]);
  }
}

}  // namespace

void huffman_build_tree(const uint64_t* counts, int symbol_count, huffman_tree* tree) {
  int32_t order[256];
  int leaves = 0;
  for (int s = 0; s < symbol_count; ++s)
    if (counts[s] > 0) order[leaves++] = s;
  // Fewer than two symbols: the lowest symbol values that do not occur
  // join them with count 0, so that the root still has two children.
  for (int s = 0; leaves < 2; ++s)
    if (counts[s] == 0) order[leaves++] = s;
  sort_symbols(order, leaves, [&](int32_t a, int32_t b) {
    return counts[a] != counts[b] ? counts[a] < counts[b] : a < b;
  });
  // Two queues: the sorted leaves, and the merged nodes in the order made
  // (their weights never decrease). A tie takes the leaf first.
  uint64_t weight[255];
  int next_leaf = 0, next_node = 0, made = 0;
  auto take = [&]() -> uint16_t {
    if (next_leaf < leaves && (next_node == made || counts[order[next_leaf]] <= weight[next_node])) {
      return static_cast<uint16_t>(HUFFMAN_LEAF + order[next_leaf++]);
    }
    return static_cast<uint16_t>(next_node++);
  };
  auto weight_of = [&](uint16_t c) { return c >= HUFFMAN_LEAF ? counts[c - HUFFMAN_LEAF] : weight[c]; };
  while (made < leaves - 1) {
    const uint16_t a = take();
    const uint16_t b = take();
    tree->child[made][0] = a;
    tree->child[made][1] = b;
    weight[made] = weight_of(a) + weight_of(b);
    ++made;
  }
  tree->internal_count = made;
  tree->root = made - 1;
}

namespace {

// Where each internal node lies: pair_of[v] is the slot of the pair that
// holds v and side_of[v] its byte in it; children_slot[v] is the slot of
// v's own child pair. Slot 0 holds T and the root.
struct pair_places {
  int32_t pair_of[255];
  int32_t side_of[255];
  int32_t children_slot[255];
};

// Internal nodes in each internal node's subtree, itself included.
void subtree_sizes(const huffman_tree* tree, int32_t* size) {
  // A preorder, then sizes from its end back (a child always after its parent).
  int32_t preorder[255], stack[255];
  int32_t count = 0, depth = 0;
  stack[depth++] = tree->root;
  while (depth > 0) {
    const int32_t v = stack[--depth];
    preorder[count++] = v;
    for (int bit = 0; bit < 2; ++bit)
      if (tree->child[v][bit] < HUFFMAN_LEAF) stack[depth++] = tree->child[v][bit];
  }
  for (int32_t k = count - 1; k >= 0; --k) {
    const int32_t v = preorder[k];
    size[v] = 1;
    for (int bit = 0; bit < 2; ++bit)
      if (tree->child[v][bit] < HUFFMAN_LEAF) size[v] += size[tree->child[v][bit]];
  }
}

// The schedule: each slot takes the waiting node that began to wait last
// unless the others could then no longer all meet their deadlines, and
// then the one with the earliest deadline. A node's two internal children
// begin to wait together; `lighter_first` decides which of them is taken
// first when nothing is due: child 0 (false: the order every stream was
// written in so far) or the one with the smaller subtree (ties: child 0).
//
// Every waiting node's deadline lies in slot .. slot + 63, so the waiting
// nodes can all be placed in time exactly when, for every d, at most
// d - slot + 1 of them are due by slot d. The choice above keeps that true
// for the nodes already waiting, and children that begin to wait at slot
// p are due at p + 64, later than all of those: the schedule fails exactly
// when more than 64 nodes wait at once (docs/huffman-layout.md). A node
// that misses its deadline is placed all the same; write_table refuses the
// schedule then.
void schedule_pairs(const huffman_tree* tree, bool lighter_first, pair_places* places) {
  const int32_t internal = tree->internal_count;
  int32_t size[255];
  if (lighter_first) subtree_sizes(tree, size);
  int32_t* const pair_of = places->pair_of;
  pair_of[tree->root] = 0;
  places->side_of[tree->root] = 1;
  // Waiting internal nodes (their child pair not yet placed), in the order
  // they began to wait, and how many wait per deadline slot.
  int32_t waiting[255];
  int32_t waiting_count = 0;
  int32_t per_deadline[255 + SLOT_WINDOW + 1] = {};
  auto deadline = [&](int32_t v) { return pair_of[v] + SLOT_WINDOW; };
  waiting[waiting_count++] = tree->root;
  ++per_deadline[deadline(tree->root)];

  for (int32_t slot = 1; slot <= internal; ++slot) {
    // Could the waiting nodes but `skip` still all be placed from slot + 1
    // on, earliest deadline first? (Every deadline lies in slot .. slot + 63.)
    auto others_fit = [&](int32_t skip) {
      int32_t due = 0;
      for (int32_t d = slot; d < slot + SLOT_WINDOW; ++d) {
        due += per_deadline[d] - (deadline(skip) == d ? 1 : 0);
        if (due > d - slot) return false;
      }
      return true;
    };
    int32_t pick = waiting_count - 1;
    if (!others_fit(waiting[pick])) {
      pick = 0;
      for (int32_t k = 1; k < waiting_count; ++k)
        if (deadline(waiting[k]) < deadline(waiting[pick])) pick = k;
    }
    const int32_t v = waiting[pick];
    for (int32_t k = pick; k + 1 < waiting_count; ++k) waiting[k] = waiting[k + 1];
    --waiting_count;
    --per_deadline[deadline(v)];
    places->children_slot[v] = slot;
    // The child taken first joins the list last.
    int first = 0;
    if (lighter_first && tree->child[v][0] < HUFFMAN_LEAF && tree->child[v][1] < HUFFMAN_LEAF &&
        size[tree->child[v][1]] < size[tree->child[v][0]])
      first = 1;
    for (int turn = 0; turn < 2; ++turn) {
      const int bit = turn == 0 ? 1 - first : first;
      const uint16_t c = tree->child[v][bit];
      if (c >= HUFFMAN_LEAF) continue;
      pair_of[c] = slot;
      places->side_of[c] = bit;
      waiting[waiting_count++] = c;
      ++per_deadline[deadline(c)];
    }
  }
}

// Breadth first: the child pairs in the order of their nodes level by
// level, child 0 before child 1. Some child pair may lie more than 64 pairs
// after its node's (write_table refuses the places then); never for a tree
// from huffman_build_limited_tree (docs/huffman-layout.md).
void breadth_first_pairs(const huffman_tree* tree, pair_places* places) {
  int32_t queue[255];
  int32_t head = 0, tail = 0;
  queue[tail++] = tree->root;
  places->pair_of[tree->root] = 0;
  places->side_of[tree->root] = 1;
  while (head < tail) {
    const int32_t v = queue[head++];
    const int32_t slot = head;  // slot 1 for the root's pair, and so on
    places->children_slot[v] = slot;
    for (int bit = 0; bit < 2; ++bit) {
      const uint16_t c = tree->child[v][bit];
      if (c >= HUFFMAN_LEAF) continue;
      places->pair_of[c] = slot;
      places->side_of[c] = bit;
      queue[tail++] = c;
    }
  }
}

// The table of a tree whose pairs are placed: slots 0..internal, one more
// when that count is odd: (T + 1) / 2 pairs, T odd. False, the table left
// unfinished, when some child pair lies more than 64 pairs after its
// node's, where its offset does not fit the node's 6 bits. This is the one
// check of that bound, in every build: a placement that misses it is
// refused here rather than written as a table that points elsewhere.
bool write_table(const huffman_tree* tree, const pair_places* places, uint8_t* table, int32_t* table_size) {
  const int32_t internal = tree->internal_count;
  int32_t pairs = internal + 1;
  if (pairs % 2 != 0) ++pairs;
  *table_size = pairs * 2;
  std::memset(table, 0, static_cast<size_t>(pairs) * 2);
  table[0] = static_cast<uint8_t>(pairs - 1);
  for (int32_t v = 0; v < internal; ++v) {
    const int32_t offset = places->children_slot[v] - places->pair_of[v] - 1;
    if (offset < 0 || offset > HUFFMAN_MAX_OFFSET) return false;
    uint8_t node = static_cast<uint8_t>(offset);
    for (int bit = 0; bit < 2; ++bit) {
      const uint16_t c = tree->child[v][bit];
      if (c >= HUFFMAN_LEAF) {
        node = static_cast<uint8_t>(node | (bit == 0 ? 0x80 : 0x40));
        table[places->children_slot[v] * 2 + bit] = static_cast<uint8_t>(c - HUFFMAN_LEAF);
      }
    }
    table[places->pair_of[v] * 2 + places->side_of[v]] = node;
  }
  return true;
}

}  // namespace

bool huffman_layout(const huffman_tree* tree, uint8_t* table, int32_t* table_size) {
  pair_places places;
  schedule_pairs(tree, false, &places);
  return write_table(tree, &places, table, table_size);
}

bool huffman_layout_lighter_first(const huffman_tree* tree, uint8_t* table, int32_t* table_size) {
  pair_places places;
  schedule_pairs(tree, true, &places);
  return write_table(tree, &places, table, table_size);
}

bool huffman_layout_breadth_first(const huffman_tree* tree, uint8_t* table, int32_t* table_size) {
  pair_places places;
  breadth_first_pairs(tree, &places);
  return write_table(tree, &places, table, table_size);
}

namespace {

// limited_lengths' tables over the levels (w, k) below, 150 KiB: on the
// heap, since a caller's thread may have as little as 32 KiB of stack.
// They are made for each call of the stage that needs them, which only a
// tree both schedules fail on reaches (none tried so far), rather than
// kept in every compressor object for a path so rare.
struct limited_tables {
  static constexpr int32_t WIDEST = SLOT_WINDOW;
  // cost[w][k]: the fewest bits from (w, k) down; next_leaves[w][k]: its f.
  uint64_t cost[WIDEST + 1][257];
  uint8_t next_leaves[WIDEST + 1][257];
};

// Code lengths for leaves of weight[0..leaves) (not increasing): the
// cheapest complete code with at most 64 internal nodes on every level,
// rank_length[j] the j-th leaf's. Returns the longest length.
int32_t limited_lengths(const uint64_t* weight, int leaves, limited_tables* tables, int32_t* rank_length) {
  // unplaced[k]: the total weight of leaves k..leaves-1, which every level
  // passed below the first k leaves costs once more.
  uint64_t unplaced[257];
  unplaced[leaves] = 0;
  for (int k = leaves - 1; k >= 0; --k) unplaced[k] = unplaced[k + 1] + weight[k];
  // A level is (w, k): w internal nodes on it (1..64), k leaves on it and
  // above. The next level has 2w nodes, f of them leaves and 2w - f internal
  // (at most 64, and each of them needs two leaves of its own below).
  constexpr int32_t WIDEST = limited_tables::WIDEST;
  constexpr uint64_t NONE = ~uint64_t{0};
  static_assert(WIDEST * 2 <= 255, "f fits a byte");
  uint64_t (&cost)[WIDEST + 1][257] = tables->cost;
  uint8_t (&next_leaves)[WIDEST + 1][257] = tables->next_leaves;
  for (int k = leaves; k >= 0; --k) {
    for (int32_t w = WIDEST; w >= 1; --w) {  // (2w, k) before (w, k)
      cost[w][k] = NONE;
      next_leaves[w][k] = 0;
      for (int32_t f = 0; f <= 2 * w && k + f <= leaves; ++f) {
        const int32_t below = 2 * w - f;
        uint64_t rest = 0;
        if (below == 0) {
          if (k + f != leaves) continue;
        } else {
          if (below > WIDEST || leaves - k - f < 2 * below) continue;
          rest = cost[below][k + f];
          if (rest == NONE) continue;
        }
        if (rest + unplaced[k] < cost[w][k]) {
          cost[w][k] = rest + unplaced[k];
          next_leaves[w][k] = static_cast<uint8_t>(f);
        }
      }
    }
  }
  // A chain (one internal node per level) always qualifies, so cost[1][0]
  // is set; walk its choices down.
  int32_t w = 1, k = 0, depth = 0;
  while (w > 0) {
    const int32_t f = next_leaves[w][k];
    ++depth;
    for (int32_t j = k; j < k + f; ++j) rank_length[j] = depth;
    k += f;
    w = 2 * w - f;
  }
  return depth;
}

}  // namespace

namespace {

// The leaves of huffman_build_tree's tree (at least two), most frequent
// first, ties by symbol value. Returns their number.
int leaves_by_count(const uint64_t* counts, int symbol_count, int32_t* order) {
  int leaves = 0;
  for (int s = 0; s < symbol_count; ++s)
    if (counts[s] > 0) order[leaves++] = s;
  for (int s = 0; leaves < 2; ++s)
    if (counts[s] == 0) order[leaves++] = s;
  sort_symbols(order, leaves, [&](int32_t a, int32_t b) {
    return counts[a] != counts[b] ? counts[a] > counts[b] : a < b;
  });
  return leaves;
}

// The total bits of the counts under the tree's code.
uint64_t tree_cost(const huffman_tree* tree, const uint64_t* counts, int symbol_count) {
  uint64_t code[256];
  int32_t length[256];
  tree_codes(tree, code, length, symbol_count);
  uint64_t cost = 0;
  for (int s = 0; s < symbol_count; ++s) cost += counts[s] * static_cast<uint64_t>(length[s]);
  return cost;
}

}  // namespace

namespace {

enum class limited_outcome { built, too_long, no_memory };

limited_outcome build_limited_tree(const uint64_t* counts, int symbol_count, huffman_tree* tree) {
  int32_t order[256];
  const int leaves = leaves_by_count(counts, symbol_count, order);
  uint64_t weight[256] = {};
  int32_t rank_length[256] = {};
  for (int j = 0; j < leaves; ++j) weight[j] = counts[order[j]];
  limited_tables* const tables = new (std::nothrow) limited_tables;
  if (tables == nullptr) return limited_outcome::no_memory;
  const int32_t longest = limited_lengths(weight, leaves, tables, rank_length);
  delete tables;
  // Longer than the 64 bits the canonical tree and the bit writer build
  // codes in: only counts far apart (growing like Fibonacci numbers) ask
  // for that.
  if (longest > MAX_CODE_LENGTH) return limited_outcome::too_long;
  int32_t length[256] = {};
  for (int j = 0; j < leaves; ++j) length[order[j]] = rank_length[j];
  canonical_tree(length, symbol_count, tree);
  return limited_outcome::built;
}

}  // namespace

bool huffman_build_limited_tree(const uint64_t* counts, int symbol_count, huffman_tree* tree) {
  return build_limited_tree(counts, symbol_count, tree) == limited_outcome::built;
}

void huffman_build_balanced_tree(const uint64_t* counts, int symbol_count, huffman_tree* tree) {
  int32_t order[256];
  const int leaves = leaves_by_count(counts, symbol_count, order);
  int32_t depth = 1;
  while ((1 << depth) < leaves) ++depth;
  // 2^depth - leaves leaves one level up, the most frequent ones.
  const int shorter = (1 << depth) - leaves;
  int32_t length[256] = {};
  for (int j = 0; j < leaves; ++j) length[order[j]] = j < shorter ? depth - 1 : depth;
  canonical_tree(length, symbol_count, tree);
}

namespace {

// Lays out the optimal tree, starting at `first_stage`: the schedule, then
// the schedule with the smaller subtree first. Should both fail, the tree
// is replaced (*replaced) by the cheaper of the limited tree (breadth
// first) and the balanced tree (the schedule with the smaller subtree
// first), both of which always fit; the balanced one costs at most 8 bits a
// symbol, which keeps the stream within huffman_encode_capacity. Should
// the limited tree not fit after all, the balanced one is written; should
// that not fit either (never: the tests lay it out for every leaf count),
// encode_no_layout, as no table can be written. Kept out of
// line: inlined into huffman_encode_from, it cost the bit writer's loop
// 5 to 12% (huffman_bench, 1 MiB inputs).
[[gnu::noinline]] encode_status lay_out(const uint64_t* counts, int symbol_count, huffman_layout_stage first_stage,
                                huffman_tree* tree, uint8_t* table, int32_t* table_size, bool* replaced) {
  *replaced = false;
  if (first_stage <= huffman_layout_stage_schedule && huffman_layout(tree, table, table_size))
    return encode_ok;
  if (first_stage <= huffman_layout_stage_lighter_first && huffman_layout_lighter_first(tree, table, table_size))
    return encode_ok;
  *replaced = true;
  huffman_build_balanced_tree(counts, symbol_count, tree);
  if (first_stage <= huffman_layout_stage_limited) {
    huffman_tree limited;
    const limited_outcome built = build_limited_tree(counts, symbol_count, &limited);
    if (built == limited_outcome::no_memory) return encode_out_of_memory;
    if (built == limited_outcome::built &&
        tree_cost(&limited, counts, symbol_count) <= tree_cost(tree, counts, symbol_count) &&
        huffman_layout_breadth_first(&limited, table, table_size)) {
      *tree = limited;
      return encode_ok;
    }
  }
  return huffman_layout_lighter_first(tree, table, table_size) ? encode_ok : encode_no_layout;
}

}  // namespace

encode_status huffman_encode(const uint8_t* in, int32_t n, int symbol_bits, uint8_t* out,
                                         int64_t capacity, int32_t* length) {
  return huffman_encode_from(in, n, symbol_bits, out, capacity, length, huffman_layout_stage_schedule);
}

encode_status huffman_encode_from(const uint8_t* in, int32_t n, int symbol_bits, uint8_t* out,
                                              int64_t capacity, int32_t* length, huffman_layout_stage first_stage) {
  if (symbol_bits != 4 && symbol_bits != 8) return encode_bad_argument;
  if (n < 0 || n > HUFFMAN_MAX_INPUT_SIZE) return encode_bad_argument;
  if (capacity < huffman_encode_capacity(n)) return encode_no_room;

  const int symbol_count = symbol_bits == 4 ? 16 : 256;
  uint64_t counts[256] = {};
  {
    // Byte counts in four tables (stores to one counter from consecutive
    // equal bytes would otherwise wait on each other), then symbol counts.
    // (A block of its own, so that the tables' 4 KiB of stack serves the
    // code tables below too.)
    uint32_t byte_counts[4][256] = {};
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
      ++byte_counts[0][in[i]];
      ++byte_counts[1][in[i + 1]];
      ++byte_counts[2][in[i + 2]];
      ++byte_counts[3][in[i + 3]];
    }
    for (; i < n; ++i) ++byte_counts[0][in[i]];
    for (int b = 0; b < 256; ++b) {
      const uint64_t c = uint64_t{byte_counts[0][b]} + byte_counts[1][b] + byte_counts[2][b] + byte_counts[3][b];
      if (symbol_bits == 8) {
        counts[b] = c;
      } else {
        counts[b & 15] += c;
        counts[b >> 4] += c;
      }
    }
  }

  huffman_tree tree;
  huffman_build_tree(counts, symbol_count, &tree);
  uint8_t* const table = out + HUFFMAN_HEADER_SIZE;
  int32_t table_size = 0;
  uint64_t code[256];
  int32_t code_length[256];
  tree_codes(&tree, code, code_length, symbol_count);
  bool replaced = false;
  const encode_status laid_out =
      lay_out(counts, symbol_count, first_stage, &tree, table, &table_size, &replaced);
  if (laid_out != encode_ok) return laid_out;
  if (replaced) tree_codes(&tree, code, code_length, symbol_count);

  const uint32_t header = static_cast<uint32_t>(symbol_bits == 4 ? HUFFMAN_TYPE_4 : HUFFMAN_TYPE_8) |
                          static_cast<uint32_t>(n) << 8;
  store32_le(out, header);

  // Codes per byte value; the stream has at most 2^25 symbols, so by the
  // Fibonacci bound on Huffman code lengths none is longer than 36 bits and
  // a byte's code (two nibbles' for 4-bit symbols: at most 2 * 15) fits 64.
  uint64_t byte_code[256];
  int32_t byte_length[256];
  for (int b = 0; b < 256; ++b) {
    if (symbol_bits == 8) {
      byte_code[b] = code[b];
      byte_length[b] = code_length[b];
    } else {
      byte_code[b] = code[b & 15] << code_length[b >> 4] | code[b >> 4];
      byte_length[b] = code_length[b & 15] + code_length[b >> 4];
    }
  }
  // The bytes the BIOS stores past the decoded size: the shortest code's symbol.
  int pad_symbol = -1;
  for (int s = 0; s < symbol_count; ++s)
    if (code_length[s] > 0 && (pad_symbol < 0 || code_length[s] < code_length[pad_symbol])) pad_symbol = s;
  const uint8_t pad_byte = static_cast<uint8_t>(symbol_bits == 8 ? pad_symbol : pad_symbol << 4 | pad_symbol);

  uint8_t* op = table + table_size;
  uint64_t pending = 0;  // the low `pending_bits` bits are the next bits to write
  int32_t pending_bits = 0;
  auto put = [&](uint64_t bits, int32_t count) {
    assert(count <= 64);
    if (count > 32) {  // only with codes longer than 16 bits
      pending = pending << (count - 32) | bits >> 32;
      pending_bits += count - 32;
      if (pending_bits >= 32) {
        pending_bits -= 32;
        store32_le(op, static_cast<uint32_t>(pending >> pending_bits));
        op += 4;
      }
      bits &= 0xFFFFFFFFu;
      count = 32;
    }
    pending = pending << count | bits;
    pending_bits += count;
    if (pending_bits >= 32) {
      pending_bits -= 32;
      store32_le(op, static_cast<uint32_t>(pending >> pending_bits));
      op += 4;
    }
  };
  for (int32_t k = 0; k < n; ++k) put(byte_code[in[k]], byte_length[in[k]]);
  for (int32_t k = n; k % 4 != 0; ++k) put(byte_code[pad_byte], byte_length[pad_byte]);
  if (pending_bits > 0) {  // the last word, its unused low bits zero
    store32_le(op, static_cast<uint32_t>(pending << (32 - pending_bits)));
    op += 4;
  }
  *length = static_cast<int32_t>(op - out);
  return encode_ok;
}

}  // namespace romtools
