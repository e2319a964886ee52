// SPDX-License-Identifier: MIT
// kelp_match_finder_paths_test.cpp - the match finder's fast paths against
// plain forms of the same steps.
//
// - The encoder enters the positions a reference slides over without looking
//   for their matches (match_finder::insert<false>); that form must build the
//   very trees the searching form builds, link for link, and leave the last
//   match alone. Checked on one window of mixed data (runs that give full
//   matches, repeated phrases, random bytes) that slides over every
//   position: each step removes the position 2000 back and enters the next.
// - The removal picks its case with selects and follows the in-order
//   predecessor's first levels without branches; on trees of many shapes,
//   removing any position must give the links that the plain steps give
//   (the test's own remove_plainly).
#include <cstdint>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "lz77/lz77_encoder.h"
#include "lz77/match_finder_impl.h"
#include "sample_inputs.h"

using namespace romtools;

namespace {

struct state_deleter {
  void operator()(lz77_encoder_state* state) const { delete_lz77_encoder_state(state); }
};
using state_ptr = std::unique_ptr<lz77_encoder_state, state_deleter>;

constexpr int32_t REMOVE_DISTANCE = 2000;

// A window whose positions start runs, repeats and random strings.
void fill_mixed_window(lz77_encoder_state& s) {
  test_support::random_source rng(0x5EED);
  const char phrase[] = "the quick brown fox jumps over the lazy dog, ";
  int32_t i = 0;
  while (i < WINDOW_SIZE) {
    const uint64_t pick = rng.next() >> 61;
    const int32_t length = 1 + static_cast<int32_t>((rng.next() >> 58) & 63);
    for (int32_t k = 0; k < length && i < WINDOW_SIZE; ++k, ++i) {
      uint8_t byte;
      if (pick < 3) {
        byte = static_cast<uint8_t>(pick == 0 ? 'a' : 0);  // runs: full matches
      } else if (pick < 6) {
        byte = static_cast<uint8_t>(phrase[(static_cast<size_t>(k) + pick) % (sizeof phrase - 1)]);
      } else {
        byte = static_cast<uint8_t>(rng.next() >> 56);
      }
      s.window[i] = byte;
    }
  }
  for (int32_t k = 0; k < REPEAT_BYTES; ++k) s.window[WINDOW_SIZE + k] = s.window[k];
}

// Empty trees over a window that fill writes, with every link set to 0
// first, so that a link the operations forget to set shows.
void start_trees(lz77_encoder_state& s, void (*fill)(lz77_encoder_state&)) {
  std::memset(s.parent, 0, sizeof s.parent);
  std::memset(s.left, 0, sizeof s.left);
  std::memset(s.right, 0, sizeof s.right);
  fill(s);
  reset_trees(&s);
}

bool same_links(const lz77_encoder_state& a, const lz77_encoder_state& b) {
  return std::memcmp(a.parent, b.parent, sizeof a.parent) == 0 && std::memcmp(a.left, b.left, sizeof a.left) == 0 &&
         std::memcmp(a.right, b.right, sizeof a.right) == 0;
}

TEST(MatchFinderPaths, EnteringWithoutSearchBuildsTheSameTrees) {
  state_ptr searching(new_lz77_encoder_state());
  state_ptr tree_only(new_lz77_encoder_state());
  ASSERT_TRUE(searching && tree_only);
  for (lz77_encoder_state* s : {searching.get(), tree_only.get()}) start_trees(*s, fill_mixed_window);
  int32_t full_matches = 0;
  for (int32_t p = 0; p < WINDOW_SIZE; ++p) {
    if (p >= REMOVE_DISTANCE) {
      remove_position(searching.get(), p - REMOVE_DISTANCE);
      remove_position(tree_only.get(), p - REMOVE_DISTANCE);
    }
    tree_only->best_length = -7;
    tree_only->best_position = -9;
    match_finder::insert<true>(*searching, p);
    match_finder::insert<false>(*tree_only, p);
    if (searching->best_length == MAX_MATCH) ++full_matches;
    ASSERT_TRUE(same_links(*searching, *tree_only)) << "trees differ after entering position " << p;
    ASSERT_EQ(tree_only->best_length, -7) << "position " << p;
    ASSERT_EQ(tree_only->best_position, -9) << "position " << p;
  }
  // The window gave the replacement of equal strings something to do.
  EXPECT_GT(full_matches, 100);
}

// The removal as plain steps: the node that takes p's place is its only
// child, or with two children the rightmost position of its left subtree.
void remove_plainly(lz77_encoder_state& s, int32_t p) {
  if (s.parent[p] == NO_LINK) return;
  int32_t q;
  if (s.right[p] == NO_LINK) {
    q = s.left[p];
  } else if (s.left[p] == NO_LINK) {
    q = s.right[p];
  } else {
    q = s.left[p];
    if (s.right[q] != NO_LINK) {
      while (s.right[q] != NO_LINK) q = s.right[q];
      s.right[s.parent[q]] = s.left[q];
      if (s.left[q] != NO_LINK) s.parent[s.left[q]] = s.parent[q];
      s.left[q] = s.left[p];
      s.parent[s.left[p]] = q;
    }
    s.right[q] = s.right[p];
    s.parent[s.right[p]] = q;
  }
  if (q != NO_LINK) s.parent[q] = s.parent[p];
  const int32_t up = s.parent[p];
  if (s.right[up] == p) {
    s.right[up] = q;
  } else {
    s.left[up] = q;
  }
  s.parent[p] = NO_LINK;
}

// The links of the positions and the root slots: what a tree is made of.
bool same_nodes(const lz77_encoder_state& a, const lz77_encoder_state& b) {
  return std::memcmp(a.parent, b.parent, WINDOW_SIZE * sizeof a.parent[0]) == 0 &&
         std::memcmp(a.left, b.left, WINDOW_SIZE * sizeof a.left[0]) == 0 &&
         std::memcmp(a.right, b.right, WINDOW_SIZE * sizeof a.right[0]) == 0 &&
         std::memcmp(a.right + ROOT_BASE, b.right + ROOT_BASE, 256 * sizeof a.right[0]) == 0;
}

TEST(MatchFinderPaths, RemovalGivesThePlainStepsLinks) {
  struct shape_case {
    const char* label;
    uint64_t seed;
    int order;  // 0: random strings, 1: ascending, 2: descending, 3: zigzag
  };
  const shape_case cases[] = {
      {"random strings", 1, 0},   {"random strings, another seed", 2, 0},
      {"ascending (a right spine)", 3, 1}, {"descending (a left spine)", 4, 2},
      {"zigzag (deep predecessors)", 5, 3},
  };
  constexpr int32_t NODES = 150;
  constexpr int32_t SPACING = 20;  // strings of 18 bytes do not overlap
  state_ptr built(new_lz77_encoder_state());
  state_ptr fast(new_lz77_encoder_state());
  state_ptr plain(new_lz77_encoder_state());
  ASSERT_TRUE(built && fast && plain);
  for (const shape_case& c : cases) {
    SCOPED_TRACE(c.label);
    test_support::random_source rng(c.seed);
    SCOPED_TRACE(rng.describe());
    std::memset(built->window, 0, sizeof built->window);
    std::memset(built->parent, 0, sizeof built->parent);
    std::memset(built->left, 0, sizeof built->left);
    std::memset(built->right, 0, sizeof built->right);
    reset_trees(built.get());
    for (int32_t k = 0; k < NODES; ++k) {
      const int32_t p = k * SPACING;
      uint8_t* string = built->window + p;
      string[0] = 'a';
      // Byte 1 orders the strings; bytes 2..3 break ties.
      int32_t rank;
      if (c.order == 0) {
        rank = static_cast<int32_t>(rng.below(250));
      } else if (c.order == 1) {
        rank = k;
      } else if (c.order == 2) {
        rank = NODES - k;
      } else {
        // Outwards from the middle, alternately below and above, with the
        // odd steps reversed: long right spines inside left subtrees.
        rank = k % 2 == 0 ? 75 - k / 2 : 76 + k / 2;
        if (k % 4 == 1) rank = 75 - k / 4;
      }
      string[1] = static_cast<uint8_t>(rank);
      string[2] = static_cast<uint8_t>(rng.next() >> 56);
      string[3] = static_cast<uint8_t>(k);
      insert_position(built.get(), p);
    }
    for (int32_t k = 0; k < NODES; ++k) {
      const int32_t p = k * SPACING;
      std::memcpy(fast.get(), built.get(), sizeof *built);
      std::memcpy(plain.get(), built.get(), sizeof *built);
      remove_position(fast.get(), p);
      remove_plainly(*plain, p);
      ASSERT_TRUE(same_nodes(*fast, *plain)) << "removing position " << p;
      // And the tree stays whole for the next removal.
      const int32_t next = ((k + 1) % NODES) * SPACING;
      remove_position(fast.get(), next);
      remove_plainly(*plain, next);
      ASSERT_TRUE(same_nodes(*fast, *plain)) << "removing position " << next << " after " << p;
    }
  }
}

}  // namespace
