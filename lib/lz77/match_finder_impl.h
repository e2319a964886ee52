// SPDX-License-Identifier: MIT
// match_finder_impl.h - the match finder's tree walk and removal as inline
// functions, shared by match_finder.cpp (the public insert_position and
// remove_position) and the encoder's loop, which calls them without a call.
//
// The trees and every rule that fixes their shape are described in
// match_finder.cpp; this file only makes the same steps fast:
//
// - Strings are compared eight bytes at a time. Bytes 1..8 of a position's
//   string, read as one big-endian number, compare like the bytes themselves
//   (the first differing byte decides), and the leading zero bits of the XOR
//   of two such numbers count their equal leading bytes. Bytes 9..16 and 17
//   are only looked at when bytes 1..8 are all equal. The reads stay inside
//   `window`: a position is at most 4095 and its string ends at 4112.
// - The best match is kept as "miss" = 8 - length (the index, from the low
//   end, of the first differing byte of bytes 1..8; negative for matches of
//   9 bytes and more). The tie rule, that a node met later replaces the best
//   only with a strictly longer match, is `improves_on` below; both walks
//   and the equal-head step use it or a form derived from it.
// - In a tree of a few thousand positions the walk turns left or right as a
//   coin would, and a mispredicted branch per node costs more than the node
//   itself; so the first SELECT_WALK_LIMIT nodes of a walk load both child
//   links up front and pick one with a select instead of a branch. A walk
//   that goes deeper is in a degenerate, list-like stretch of a tree (the
//   same direction again and again, as with ascending counters), where the
//   branch predicts well and a select would only lengthen the chain of
//   dependent loads; from there on it branches.
#pragma once

#include <cstring>

#include "byte_order.h"
#include "lz77/lz77_encoder.h"

namespace romtools {

// The encoder's loop calls insert once per input byte; inlining it there
// saves the call and its register saves (2-6% on the labelled inputs).
#if defined(__GNUC__)
#define MATCH_FINDER_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define MATCH_FINDER_ALWAYS_INLINE inline
#endif

static_assert(MAX_MATCH == 18, "the compare covers bytes 1..8, 9..16 and 17 of the string");
#if !defined(__BYTE_ORDER__) || \
    (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__ && __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__)
#error "load64_be needs to know the byte order"
#endif

namespace match_finder {

// Measured on the 00 hi lo counter input (walks of ~1360 nodes) and on text
// (walks of ~10): a select-only walk is 2.5x slower on the first, a
// branch-only walk 1.2x slower on the second.
constexpr int32_t SELECT_WALK_LIMIT = 32;

// Length (9..18) of the match of two strings whose bytes 0..8 are equal, and
// the direction when it is below 18.
inline int32_t tail_match_length(const uint8_t* key, const uint8_t* node, bool* greater) {
  const uint64_t key_tail = load64_be(key + 9);
  const uint64_t node_tail = load64_be(node + 9);
  if (key_tail != node_tail) {
    *greater = key_tail > node_tail;
    return 9 + (__builtin_clzll(key_tail ^ node_tail) >> 3);
  }
  *greater = key[MAX_MATCH - 1] > node[MAX_MATCH - 1];
  return key[MAX_MATCH - 1] != node[MAX_MATCH - 1] ? MAX_MATCH - 1 : MAX_MATCH;
}

// Whether the key's string is greater than node's (they differ).
inline bool key_is_greater(const uint8_t* key, uint64_t key_head, const uint8_t* node) {
  const uint64_t node_head = load64_be(node + 1);
  if (node_head != key_head) return key_head > node_head;
  bool greater = false;
  tail_match_length(key, node, &greater);
  return greater;
}

// The tie rule. A node met on the walk becomes the best match only when its
// match is strictly longer (its miss strictly smaller) than the best so far,
// so among equally long matches the first one met, nearest the top of the
// tree, wins. This choice fixes which distance is coded.
inline bool improves_on(int32_t miss, int32_t best_miss) { return miss < best_miss; }

// a when c, otherwise b, with a mask: a select that gcc does not turn into
// a branch.
inline int32_t pick(bool c, int32_t a, int32_t b) {
  const uint32_t mask = 0u - static_cast<uint32_t>(c);
  return static_cast<int32_t>(static_cast<uint32_t>(b) ^ ((static_cast<uint32_t>(a ^ b)) & mask));
}

// The same rule for the branching walk, on the XOR of bytes 1..8 instead of
// the miss: the largest XOR whose miss still improves_on best_miss. A node
// whose XOR is at most this has its first difference below byte index
// best_miss, so its miss is strictly smaller.
inline uint64_t improve_below_for(int32_t best_miss) {
  if (best_miss >= 8) return ~uint64_t{0};
  if (best_miss <= 0) return 0;
  return (uint64_t{1} << (8 * best_miss)) - 1;
}

// The child-link table for a direction: right when "greater". Picked with a
// mask, not a branch, which would mispredict about every other time: gcc
// makes a branch of `greater ? s.right : s.left`, and a table of the two
// pointers in the state costs a reload after every store to the links.
inline int32_t* child_links(lz77_encoder_state& s, bool greater) {
  const uintptr_t left = reinterpret_cast<uintptr_t>(s.left);
  const uintptr_t right = reinterpret_cast<uintptr_t>(s.right);
  return reinterpret_cast<int32_t*>(left ^ ((left ^ right) & (uintptr_t{0} - greater)));
}

// The link in node's parent that points to node: the parent's right link if
// it holds node (always so for a root slot), otherwise its left link. The
// select form is for removal, where either is as likely; the branching form
// is for full matches, which come in runs that take the same side again and
// again (there, the select's later store address costs more than it saves:
// 13.8 against 10.9 ms on the runs input).
inline int32_t* link_from_parent_select(lz77_encoder_state& s, int32_t node) {
  const int32_t up = s.parent[node];
  return &child_links(s, s.right[up] == node)[up];
}

inline int32_t* link_from_parent_branch(lz77_encoder_state& s, int32_t node) {
  const int32_t up = s.parent[node];
  if (s.right[up] == node) return &s.right[up];
  return &s.left[up];
}

// A node whose bytes 1..8 equal the key's: the bytes after them decide.
// True for a full match; otherwise a longer match than the best so far is
// recorded and *greater tells the direction.
MATCH_FINDER_ALWAYS_INLINE bool equal_head_step(const lz77_encoder_state& s, const uint8_t* key, int32_t x,
                                                int32_t* best_miss, int32_t* best_position, bool* greater) {
  const int32_t length = tail_match_length(key, s.window + x, greater);
  if (length == MAX_MATCH) return true;
  if (improves_on(8 - length, *best_miss)) {
    *best_miss = 8 - length;
    *best_position = x;
  }
  return false;
}

// p as a child of x, where a walk that met no equal string ended. The
// side is found again by one more comparison rather than carried through
// every step of the walk.
MATCH_FINDER_ALWAYS_INLINE void place_below(lz77_encoder_state& s, int32_t p, uint64_t key_head, int32_t x) {
  child_links(s, key_is_greater(s.window + p, key_head, s.window + x))[x] = p;
  s.parent[p] = x;
}

// p's walk down its tree from x, the top of the tree, the first
// SELECT_WALK_LIMIT nodes of it with selects, and p's placement: below the
// node the walk ends at, or in place of a node with an equal string. See
// insert for the rest.
template <bool find_best>
MATCH_FINDER_ALWAYS_INLINE void walk_and_place(lz77_encoder_state& s, int32_t p, int32_t x) {
  const uint8_t* const key = s.window + p;
  // Bytes 1..8 of a node's string are at heads + node. Written so, gcc
  // allocates the walks' registers better than for s.window + node + 1 (6%
  // faster on text with gcc 12, measured).
  const uint8_t* const heads = s.window + 1;
  const uint64_t key_head = load64_be(key + 1);
  // 8 - the best length so far, and its position (the top, met first,
  // always improves on 8).
  int32_t best_miss = 8;
  int32_t best_position = x;
  bool full_match = false;
  int32_t next = x;

  // Select walk: both children loaded before the comparison, one picked.
  for (int32_t budget = SELECT_WALK_LIMIT; budget > 0; x = next) {
    // Unsigned, so that a node number needs no sign extension before it
    // indexes: one cycle less on the walk's chain of dependent loads.
    const uint32_t node = static_cast<uint32_t>(x);
    const int32_t smaller_child = s.left[node];
    const int32_t greater_child = s.right[node];
    const uint64_t node_head = load64_be(heads + node);
    if (__builtin_expect(node_head != key_head, 1)) {
      if constexpr (find_best) {
        const int32_t miss = (63 ^ __builtin_clzll(key_head ^ node_head)) >> 3;
        // Two selects on one test, each with a mask: gcc turns them into a
        // branch, which mispredicts on about every other node, when they are
        // written as `?:`, shared bool or not, in some of the places this
        // walk is inlined.
        const bool better = improves_on(miss, best_miss);
        best_position = pick(better, x, best_position);
        best_miss = pick(better, miss, best_miss);
      }
      next = key_head > node_head ? greater_child : smaller_child;
    } else {
      bool greater = false;
      if (equal_head_step(s, key, x, &best_miss, &best_position, &greater)) {
        full_match = true;
        break;
      }
      next = greater ? greater_child : smaller_child;
    }
    if (next == NO_LINK || --budget == 0) break;
  }

  // Branching walk, for the rest of a deep one.
  if (!full_match && next != NO_LINK) {
    uint64_t improve_below = improve_below_for(best_miss);
    // Unsigned for the same reason as above: on a walk of a thousand nodes
    // the sign extension is a cycle on every one of them.
    uint32_t node = static_cast<uint32_t>(next);
    for (;; node = static_cast<uint32_t>(next)) {
      x = static_cast<int32_t>(node);
      const uint64_t node_head = load64_be(heads + node);
      bool greater;
      if (__builtin_expect(node_head != key_head, 1)) {
        if constexpr (find_best) {
          const uint64_t difference = key_head ^ node_head;
          if (difference <= improve_below) {  // improves_on(miss of this node, best_miss)
            best_miss = (63 ^ __builtin_clzll(difference)) >> 3;
            best_position = x;
            improve_below = improve_below_for(best_miss);
          }
        }
        greater = key_head > node_head;
      } else {
        if (equal_head_step(s, key, x, &best_miss, &best_position, &greater)) {
          full_match = true;
          break;
        }
        if (find_best) improve_below = improve_below_for(best_miss);
      }
      if (greater) {
        next = s.right[node];
      } else {
        next = s.left[node];
      }
      if (next == NO_LINK) break;
    }
  }

  if (full_match) {
    // x's string equals p's: p takes x's place, x leaves the tree.
    if (find_best) {
      s.best_length = MAX_MATCH;
      s.best_position = x;
    }
    const int32_t x_left = s.left[x];
    const int32_t x_right = s.right[x];
    s.parent[p] = s.parent[x];
    s.left[p] = x_left;
    s.right[p] = x_right;
    s.parent[x_left] = p;  // may write parent[NO_LINK], never read
    s.parent[x_right] = p;
    *link_from_parent_branch(s, x) = p;
    s.parent[x] = NO_LINK;
    return;
  }
  place_below(s, p, key_head, x);
  if (find_best) {
    s.best_length = 8 - best_miss;
    s.best_position = best_position;
  }
}

// Enters p into the tree of its first byte. With find_best it also leaves
// the longest match met on the way in best_length / best_position; without,
// it only updates the tree (the same walk, the same node placement, the same
// replacement on a full match) and leaves best_length / best_position as
// they were. The encoder uses the second form for the positions a reference
// slides over, whose matches are never coded.
template <bool find_best>
MATCH_FINDER_ALWAYS_INLINE void insert(lz77_encoder_state& s, int32_t p) {
  s.left[p] = NO_LINK;
  s.right[p] = NO_LINK;
  const int32_t root = ROOT_BASE + s.window[p];
  const int32_t x = s.right[root];
  if (x == NO_LINK) {
    s.right[root] = p;
    s.parent[p] = root;
    if (find_best) s.best_length = 0;
    return;
  }
  walk_and_place<find_best>(s, p, x);
}

// Makes gcc forget what it knows about value's origin. After a select
// `q = next != NO_LINK ? next : q`, gcc knows on one side that right[q] is
// NO_LINK and threads the following tests through a branch per select;
// with the value hidden, the selects stay selects.
inline void hide_value(int32_t& value) {
#if defined(__GNUC__)
  __asm__("" : "+r"(value));
#else
  (void)value;
#endif
}

// Levels of the in-order predecessor's search that the removal takes with
// selects; below them, a loop follows the rest.
constexpr int32_t PREDECESSOR_SELECT_LEVELS = 2;

// Takes p out of its tree; nothing when p is in no tree.
inline void remove(lz77_encoder_state& s, int32_t p) {
  const int32_t up = s.parent[p];
  if (up == NO_LINK) return;
  const int32_t smaller_child = s.left[p];
  const int32_t greater_child = s.right[p];
  int32_t q;
  if (smaller_child == NO_LINK || greater_child == NO_LINK) {
    // At most one child, which moves up (NO_LINK when p is a leaf).
    q = smaller_child == NO_LINK ? greater_child : smaller_child;
  } else {
    // Two children: the in-order predecessor, the rightmost position of the
    // left subtree, takes p's place. Whether it is the left child itself
    // or lies further down is as likely one way as the other, so it is
    // found with selects over the first levels rather than with branches,
    // and one sequence of stores serves both cases.
    q = smaller_child;
    for (int32_t level = 0; level < PREDECESSOR_SELECT_LEVELS; ++level) {
      const int32_t next = s.right[q];
      q = next != NO_LINK ? next : q;
      hide_value(q);
    }
    if (__builtin_expect(s.right[q] != NO_LINK, 0)) {
      do {
        q = s.right[q];
      } while (s.right[q] != NO_LINK);
    }
    // When q is further down, it is unhooked (its parent's right link takes
    // its left subtree) and takes over p's left subtree. When q is the left
    // child, the same stores with q_up = q change nothing that is not set
    // again below: right[q] is set to p's right subtree, and parent[q_left]
    // and left[q] keep their values.
    const int32_t q_left = s.left[q];
    const int32_t q_parent = s.parent[q];
    // Picked with a mask: gcc makes a branch of a test shared by two
    // selects, however they are written.
    const uint32_t below_mask = 0u - static_cast<uint32_t>(q != smaller_child);
    const int32_t q_up = static_cast<int32_t>(static_cast<uint32_t>(q) ^
                                              ((static_cast<uint32_t>(q_parent ^ q)) & below_mask));
    const int32_t q_new_left = static_cast<int32_t>(static_cast<uint32_t>(q_left) ^
                                                    ((static_cast<uint32_t>(smaller_child ^ q_left)) & below_mask));
    s.right[q_up] = q_left;
    s.parent[q_left] = q_up;  // may write parent[NO_LINK], never read
    s.left[q] = q_new_left;
    s.parent[smaller_child] = q;  // when q is the left child, set again below
    s.right[q] = greater_child;
    s.parent[greater_child] = q;
  }
  s.parent[q] = up;  // may write parent[NO_LINK], never read
  *link_from_parent_select(s, p) = q;
  s.parent[p] = NO_LINK;
}

}  // namespace match_finder

}  // namespace romtools
