// kelp_match_finder_paths_test.cpp - the match finder's fast paths against
// its plain form, on one window of mixed data (runs that give full matches,
// repeated phrases, random bytes) that slides over every position: each step
// removes the position 2000 back and enters the next one.
//
// The encoder enters the positions a reference slides over without looking
// for their matches (match_finder::insert<false>); that form must build the
// very trees the searching form builds, link for link, and leave the last
// match alone.
#include <cstdint>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "lz77_encoder.h"
#include "match_finder_impl.h"
#include "sample_inputs.h"

namespace {

struct state_deleter {
  void operator()(encoder_state* state) const { delete_encoder_state(state); }
};
using state_ptr = std::unique_ptr<encoder_state, state_deleter>;

constexpr int32_t REMOVE_DISTANCE = 2000;

// A window whose positions start runs, repeats and random strings.
void fill_mixed_window(encoder_state& s) {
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

bool same_links(const encoder_state& a, const encoder_state& b) {
  return std::memcmp(a.parent, b.parent, sizeof a.parent) == 0 && std::memcmp(a.left, b.left, sizeof a.left) == 0 &&
         std::memcmp(a.right, b.right, sizeof a.right) == 0;
}

TEST(MatchFinderPaths, EnteringWithoutSearchBuildsTheSameTrees) {
  state_ptr searching(new_encoder_state());
  state_ptr tree_only(new_encoder_state());
  ASSERT_TRUE(searching && tree_only);
  for (encoder_state* s : {searching.get(), tree_only.get()}) {
    std::memset(s->parent, 0, sizeof s->parent);
    std::memset(s->left, 0, sizeof s->left);
    std::memset(s->right, 0, sizeof s->right);
    fill_mixed_window(*s);
    reset_trees(s);
  }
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

}  // namespace
