// match_finder.cpp - binary search trees of window positions, one per first byte.
//
// Node numbers: 0..4095 are window positions, 4096 is NO_LINK, 4097 + b is
// the root slot of tree b (only its `right` entry is used; it holds the top
// position of the tree). Within a tree the positions are ordered by bytes
// 1..17 of their 18-byte strings, compared as unsigned bytes; byte 0 is the
// tree's own. Every position keeps a parent link, so the encoder can take
// any position out in place without a search.
//
// The shape of the trees decides which of several equally long matches is
// reported, so every rule below is fixed: the first node met on the walk
// that reaches the best length wins (a later one must be strictly longer);
// a full 18-byte match makes the new position take the old one's place; a
// removed node with two children is replaced by its in-order predecessor.
#include "lz77_encoder.h"

#include <cassert>

namespace {

// Points the link in `node`'s parent that pointed at `node` to `replacement`.
// A root slot has only a right link, and a parent's right link pointing at
// `node` means that is the one; otherwise it is the left link.
inline void relink_parent(int32_t node, int32_t replacement) {
  int32_t up = encoder.parent[node];
  if (encoder.right[up] == node) {
    encoder.right[up] = replacement;
  } else {
    encoder.left[up] = replacement;
  }
}

}  // namespace

void reset_trees() {
  for (int32_t slot = ROOT_BASE; slot < ROOT_BASE + 256; ++slot) encoder.right[slot] = NO_LINK;
  for (int32_t p = 0; p < WINDOW_SIZE; ++p) encoder.parent[p] = NO_LINK;
}

void insert_position(int32_t p) {
  assert(p >= 0 && p < WINDOW_SIZE);
  assert(encoder.parent[p] == NO_LINK);
  const uint8_t* key = encoder.window + p;
  encoder.left[p] = NO_LINK;
  encoder.right[p] = NO_LINK;
  encoder.best_length = 0;

  int32_t x = ROOT_BASE + key[0];
  bool go_right = true;
  for (;;) {
    int32_t* link = go_right ? &encoder.right[x] : &encoder.left[x];
    if (*link == NO_LINK) {
      *link = p;
      encoder.parent[p] = x;
      return;
    }
    x = *link;

    const uint8_t* candidate = encoder.window + x;
    int32_t i = 1;
    while (i < MAX_MATCH && key[i] == candidate[i]) ++i;
    if (i < MAX_MATCH) go_right = key[i] > candidate[i];

    if (i > encoder.best_length) {
      encoder.best_length = i;
      encoder.best_position = x;
      if (i == MAX_MATCH) break;
    }
  }

  // x's string equals p's: p takes x's place and x leaves the tree.
  encoder.parent[p] = encoder.parent[x];
  encoder.left[p] = encoder.left[x];
  encoder.right[p] = encoder.right[x];
  encoder.parent[encoder.left[x]] = p;   // may write parent[NO_LINK], never read
  encoder.parent[encoder.right[x]] = p;
  relink_parent(x, p);
  encoder.parent[x] = NO_LINK;
}

void remove_position(int32_t p) {
  assert(p >= 0 && p < WINDOW_SIZE);
  if (encoder.parent[p] == NO_LINK) return;

  int32_t q;
  if (encoder.right[p] == NO_LINK) {
    q = encoder.left[p];
  } else if (encoder.left[p] == NO_LINK) {
    q = encoder.right[p];
  } else {
    // Two children: the in-order predecessor, the rightmost position of the
    // left subtree, takes p's place.
    q = encoder.left[p];
    if (encoder.right[q] != NO_LINK) {
      do {
        q = encoder.right[q];
      } while (encoder.right[q] != NO_LINK);
      int32_t q_parent = encoder.parent[q];
      encoder.right[q_parent] = encoder.left[q];
      encoder.parent[encoder.left[q]] = q_parent;
      encoder.left[q] = encoder.left[p];
      encoder.parent[encoder.left[p]] = q;
    }
    encoder.right[q] = encoder.right[p];
    encoder.parent[encoder.right[p]] = q;
  }
  encoder.parent[q] = encoder.parent[p];  // may write parent[NO_LINK], never read
  relink_parent(p, q);
  encoder.parent[p] = NO_LINK;
}
