// SPDX-License-Identifier: MIT
// exact_match_finder.cpp - binary-tree match finder with exact results.
//
// insert_and_find() is the usual walk: it enters the position as its tree's
// new root and, on the way down, hands each node it passes to the root's
// left spine (strings smaller than the key) or right spine (greater), while
// tracking how many leading bytes the key shares with every node on each side
// (all nodes still to come share at least the smaller of the two, so each
// comparison starts there). With distance 1 excluded, a position that shares
// its tree with the next one is searched with find_only(), which walks
// without changing anything, and entered after the next one's search (see
// find_all): the trees keep their newest-on-top order, and
// distance 1 is never even looked at. Inside a run of one byte every walk
// would end at its first node, and enter_run() does what it would.
#include "lz77/exact_match_finder.h"

#include <cassert>
#include <cstring>

#include "byte_order.h"

namespace romtools {

namespace {

constexpr int32_t NO_POSITION = -(1 << 30);  // fails every distance test
constexpr int32_t RING_MASK = EXACT_RING - 1;
static_assert((EXACT_RING & RING_MASK) == 0, "the ring is a power of two");
static_assert(EXACT_RING > LZ77_MAX_DISTANCE + 1, "a slot outlives its position's reach");

inline uint32_t hash3(const uint8_t* p) {
  const uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
  return (v * 0x9E3779B1u) >> (32 - EXACT_HASH_BITS);
}

// Bytes a and b share from `from` on, up to `limit` in all.
inline int32_t extend(const uint8_t* a, const uint8_t* b, int32_t from, int32_t limit) {
  int32_t len = from;
  while (len + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    if (x != y) return len + first_difference(x ^ y);
    len += 8;
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

// REQUIRES: 3 <= limit <= 18 and limit <= bytes left at cur.
// Enters cur into its tree; returns its longest match (0 when none) and sets
// *distance. Nodes more than 4096 back end the walk.
inline int32_t insert_and_find(exact_match_finder* f, const uint8_t* input, int32_t cur,
                               int32_t limit, int32_t* distance) {
  const uint8_t* const key = input + cur;
  int32_t* const head = &f->heads[hash3(key)];
  int32_t node = *head;
  *head = cur;
  int32_t* pending_smaller = &f->children[2 * (cur & RING_MASK)];
  int32_t* pending_greater = pending_smaller + 1;
  int32_t shared_smaller = 0, shared_greater = 0, best = 0;
  while (cur - node <= LZ77_MAX_DISTANCE) {
    const uint8_t* const match = input + node;
    int32_t* const node_children = &f->children[2 * (node & RING_MASK)];
    int32_t len = shared_smaller < shared_greater ? shared_smaller : shared_greater;
    if (match[len] == key[len]) {
      len = extend(key, match, len + 1, limit);
      if (len > best) {
        best = len;
        *distance = cur - node;
      }
      if (len >= limit) {  // equal strings: cur takes node's place
        *pending_smaller = node_children[0];
        *pending_greater = node_children[1];
        return best;
      }
    }
    if (match[len] < key[len]) {
      *pending_smaller = node;
      pending_smaller = &node_children[1];
      node = *pending_smaller;
      shared_smaller = len;
    } else {
      *pending_greater = node;
      pending_greater = &node_children[0];
      node = *pending_greater;
      shared_greater = len;
    }
  }
  *pending_smaller = NO_POSITION;
  *pending_greater = NO_POSITION;
  return best;
}

// The same walk without entering cur: the trees stay as they are.
inline int32_t find_only(const exact_match_finder* f, const uint8_t* input, int32_t cur,
                         int32_t limit, int32_t* distance) {
  const uint8_t* const key = input + cur;
  int32_t node = f->heads[hash3(key)];
  int32_t shared_smaller = 0, shared_greater = 0, best = 0;
  while (cur - node <= LZ77_MAX_DISTANCE) {
    const uint8_t* const match = input + node;
    const int32_t* const node_children = &f->children[2 * (node & RING_MASK)];
    int32_t len = shared_smaller < shared_greater ? shared_smaller : shared_greater;
    if (match[len] == key[len]) {
      len = extend(key, match, len + 1, limit);
      if (len > best) {
        best = len;
        *distance = cur - node;
      }
      if (len >= limit) return best;
    }
    if (match[len] < key[len]) {
      node = node_children[1];
      shared_smaller = len;
    } else {
      node = node_children[0];
      shared_greater = len;
    }
  }
  return best;
}

inline int32_t limit_at(int32_t n, int32_t p) {
  return n - p < LZ77_MAX_MATCH ? n - p : LZ77_MAX_MATCH;
}

inline uint64_t load8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// REQUIRES: 17 <= count <= 25. Whether p[0..count) are all one byte: every
// byte equals the next, by three overlapping 8-byte comparisons.
inline bool one_byte(const uint8_t* p, int32_t count) {
  return load8(p) == load8(p + 1) && load8(p + 8) == load8(p + 9) &&
         load8(p + count - 9) == load8(p + count - 8);
}

// REQUIRES: step i - 1 was taken, and with min_distance 2 left i - 1
// deferred.
// Inside a run of one byte. The position entered at step i, e = i + 1 -
// min_distance (i itself, or the deferred i - 1), has the same 18 bytes as
// e - 1, the root of their tree; the walk for e meets it first and e takes
// its place, and the search for i (that same walk, or find_only with
// distance 2, which starts at e - 1) stops at it with all 18 bytes. This is
// that outcome without the walks, for steps i, i + 1, ... while the bytes
// from e - 1 to i + 17 are one byte; it returns the first step it did not
// take. With distance 1 excluded, i + 1 shares i's tree (the same bytes), so
// i stays deferred. Out of line: inlined into find_all's loop, it slows the
// walks of every other input (random bytes: 7.5 ms per MiB against 6.0).
__attribute__((noinline)) int32_t enter_run(exact_match_finder* f, const uint8_t* input, int32_t n,
                                            int32_t min_distance, int32_t i, uint8_t* lengths,
                                            uint16_t* distances) {
  for (; i + LZ77_MAX_MATCH <= n; ++i) {
    const int32_t root = i - min_distance;
    if (!one_byte(input + root, LZ77_MAX_MATCH + min_distance)) break;
    // root is the last position entered, and its tree is i's (the same
    // first three bytes): it is that tree's root.
    int32_t* const head = &f->heads[hash3(input + i)];
    assert(*head == root);
    const int32_t entered = root + 1;
    f->children[2 * (entered & RING_MASK)] = f->children[2 * (root & RING_MASK)];
    f->children[2 * (entered & RING_MASK) + 1] = f->children[2 * (root & RING_MASK) + 1];
    *head = entered;
    lengths[i] = static_cast<uint8_t>(LZ77_MAX_MATCH);
    distances[i] = static_cast<uint16_t>(min_distance);
  }
  return i;
}

template <int32_t min_distance>
void find_all(exact_match_finder* finder, const uint8_t* input, int32_t n, uint8_t* lengths,
              uint16_t* distances) {
  for (int32_t& head : finder->heads) head = NO_POSITION;
  for (int32_t& child : finder->children) child = NO_POSITION;
  const int32_t last_with_match = n - LZ77_MIN_MATCH;  // later positions have < 3 bytes left
  // With distance 1 excluded, position i - 1 must not be in i's tree when i
  // is searched. It can only be there when both have the same hash (the
  // trees are by hash), so a position whose successor has its hash is
  // entered one step late (`deferred`), after the successor's search; every
  // other position is searched and entered in one walk.
  bool deferred = false;  // min_distance 2: position i - 1 is still to be entered
  for (int32_t i = 0; i < n; ++i) {
    int32_t length = 0;
    int32_t distance = 0;
    if (i <= last_with_match) {
      // Perhaps inside a run (enter_run). Reading m(i - 1) back from lengths
      // rather than keeping it in a variable costs the other inputs' walks
      // less (random bytes, distance 2 or more: 6.3 ms per MiB against 6.7,
      // 6.0 without this test).
      if ((min_distance == 1 || deferred) && i > 0 && lengths[i - 1] == LZ77_MAX_MATCH) {
        const int32_t end = enter_run(finder, input, n, min_distance, i, lengths, distances);
        if (end > i) {
          i = end - 1;
          continue;
        }
      }
      const bool next_shares_tree =
          min_distance != 1 && i + 1 <= last_with_match && hash3(input + i + 1) == hash3(input + i);
      if (deferred) {
        length = find_only(finder, input, i, limit_at(n, i), &distance);
        int32_t ignored;
        insert_and_find(finder, input, i - 1, limit_at(n, i - 1), &ignored);
        deferred = next_shares_tree;
        if (!deferred) insert_and_find(finder, input, i, limit_at(n, i), &ignored);
      } else if (next_shares_tree) {
        length = find_only(finder, input, i, limit_at(n, i), &distance);
        deferred = true;
      } else {
        length = insert_and_find(finder, input, i, limit_at(n, i), &distance);
      }
    }
    if (length < LZ77_MIN_MATCH) length = 0;
    lengths[i] = static_cast<uint8_t>(length);
    distances[i] = static_cast<uint16_t>(length > 0 ? distance : 0);
  }
}

}  // namespace

void find_longest_matches(exact_match_finder* finder, const uint8_t* input, int32_t n,
                          int32_t min_distance, uint8_t* lengths, uint16_t* distances) {
  // A loop for each minimum distance, free of the other's tests.
  if (min_distance == 1) {
    find_all<1>(finder, input, n, lengths, distances);
  } else {
    find_all<2>(finder, input, n, lengths, distances);
  }
}

}  // namespace romtools
