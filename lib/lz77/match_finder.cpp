// SPDX-License-Identifier: MIT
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
// reported, so these rules are fixed: the first node met on the walk
// that reaches the best length wins (a later one must be strictly longer);
// a full 18-byte match makes the new position take the old one's place; a
// removed node with two children is replaced by its in-order predecessor.
//
// The operations themselves are in match_finder_impl.h, inline, so that the
// encoder's loop can use them without calls; this file gives them their
// public names and checks their preconditions in debug builds.
#include <cassert>

#include "lz77/lz77_encoder.h"
#include "lz77/match_finder_impl.h"

namespace romtools {

void reset_trees(lz77_encoder_state* state) {
  for (int32_t slot = ROOT_BASE; slot < ROOT_BASE + 256; ++slot) state->right[slot] = NO_LINK;
  for (int32_t p = 0; p < WINDOW_SIZE; ++p) state->parent[p] = NO_LINK;
}

void insert_position(lz77_encoder_state* state, int32_t p) {
  assert(p >= 0 && p < WINDOW_SIZE);
  assert(state->parent[p] == NO_LINK);
  match_finder::insert<true>(*state, p);
}

void remove_position(lz77_encoder_state* state, int32_t p) {
  assert(p >= 0 && p < WINDOW_SIZE);
  match_finder::remove(*state, p);
}

}  // namespace romtools
