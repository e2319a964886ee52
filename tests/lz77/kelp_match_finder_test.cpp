// SPDX-License-Identifier: MIT
// kelp_match_finder_test.cpp - the match finder's trees, through an
// encoder state of the test's own: window bytes are set by hand, positions are
// entered and removed, and the links are checked against the tree shapes
// that insertion (walk, full-match replacement) and removal (in-order
// predecessor) must produce.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lz77/lz77_encoder.h"

using namespace romtools;

namespace {

lz77_encoder_state encoder;  // the trees under test

// Window positions used by the fixtures, far enough apart that their 18-byte
// strings do not overlap.
constexpr int32_t P_M = 100;
constexpr int32_t P_F = 200;
constexpr int32_t P_T = 300;
constexpr int32_t P_C = 400;
constexpr int32_t P_H = 500;
constexpr int32_t P_G = 600;
constexpr int32_t P_M2 = 700;  // same string as P_M
constexpr int32_t P_UNUSED = 1234;

constexpr int32_t root_of(uint8_t first_byte) { return ROOT_BASE + first_byte; }

class MatchFinderTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(encoder.window, 0, sizeof encoder.window);
    reset_trees(&encoder);
  }

  // Writes the 18-byte string of position p: the text, then 0 bytes.
  static void put(int32_t p, const std::string& text) {
    ASSERT_LE(text.size(), static_cast<size_t>(MAX_MATCH));
    std::memset(encoder.window + p, 0, MAX_MATCH);
    std::memcpy(encoder.window + p, text.data(), text.size());
  }

  static void put_and_insert(int32_t p, const std::string& text) {
    put(p, text);
    insert_position(&encoder, p);
  }

  // Tree 'a' built from the strings "am", "af", "at", "ac" in this order:
  //        m
  //      f   t
  //     c
  static void build_mftc() {
    put_and_insert(P_M, "am");
    put_and_insert(P_F, "af");
    put_and_insert(P_T, "at");
    put_and_insert(P_C, "ac");
  }

  // Checks one node: its parent and both child links.
  static void expect_node(int32_t p, int32_t parent, int32_t left, int32_t right) {
    SCOPED_TRACE("node " + std::to_string(p));
    EXPECT_EQ(encoder.parent[p], parent);
    EXPECT_EQ(encoder.left[p], left);
    EXPECT_EQ(encoder.right[p], right);
  }

  struct links {
    std::vector<int32_t> parent, left, right;
    bool operator==(const links& o) const {
      return parent == o.parent && left == o.left && right == o.right;
    }
  };
  static links snapshot() {
    return {std::vector<int32_t>(std::begin(encoder.parent), std::end(encoder.parent)),
            std::vector<int32_t>(std::begin(encoder.left), std::end(encoder.left)),
            std::vector<int32_t>(std::begin(encoder.right), std::end(encoder.right))};
  }
};

TEST_F(MatchFinderTree, InsertIntoEmptyTreeBecomesTop) {
  put(P_M, "abc");
  encoder.left[P_M] = 7;  // stale links from an earlier life must not survive
  encoder.right[P_M] = 9;
  encoder.best_length = 5;
  insert_position(&encoder, P_M);
  EXPECT_EQ(encoder.best_length, 0);
  EXPECT_EQ(encoder.right[root_of('a')], P_M);
  expect_node(P_M, root_of('a'), NO_LINK, NO_LINK);
  EXPECT_EQ(encoder.right[root_of('b')], NO_LINK);
}

TEST_F(MatchFinderTree, ResetTreesEmptiesEveryTree) {
  build_mftc();
  put_and_insert(P_G, "zz");
  reset_trees(&encoder);
  for (int b = 0; b < 256; ++b) {
    ASSERT_EQ(encoder.right[root_of(static_cast<uint8_t>(b))], NO_LINK) << "root slot " << b;
  }
  for (int32_t p = 0; p < WINDOW_SIZE; ++p) ASSERT_EQ(encoder.parent[p], NO_LINK) << "position " << p;
  // The tree of 'a' is empty again: a new entry meets nothing.
  put_and_insert(P_H, "am");
  EXPECT_EQ(encoder.best_length, 0);
  EXPECT_EQ(encoder.right[root_of('a')], P_H);
}

TEST_F(MatchFinderTree, InsertWalksAndOrdersByString) {
  put_and_insert(P_M, "amx");
  put_and_insert(P_F, "afx");
  EXPECT_EQ(encoder.best_length, 1);  // "af" against "am": byte 1 differs
  EXPECT_EQ(encoder.best_position, P_M);
  put_and_insert(P_T, "amy");
  EXPECT_EQ(encoder.best_length, 2);  // meets m ("amx"): two bytes
  EXPECT_EQ(encoder.best_position, P_M);
  put_and_insert(P_C, "afw");
  EXPECT_EQ(encoder.best_length, 2);  // meets m (1 byte), then f (2 bytes)
  EXPECT_EQ(encoder.best_position, P_F);
  //        m "amx"
  //   f "afx"   t "amy"
  // c "afw"
  EXPECT_EQ(encoder.right[root_of('a')], P_M);
  expect_node(P_M, root_of('a'), P_F, P_T);
  expect_node(P_F, P_M, P_C, NO_LINK);
  expect_node(P_T, P_M, NO_LINK, NO_LINK);
  expect_node(P_C, P_F, NO_LINK, NO_LINK);
}

TEST_F(MatchFinderTree, FullMatchReplacesOlderNodeInPlace) {
  build_mftc();
  put_and_insert(P_M2, "am");  // all 18 bytes equal to m's string
  EXPECT_EQ(encoder.best_length, MAX_MATCH);
  EXPECT_EQ(encoder.best_position, P_M);
  EXPECT_EQ(encoder.right[root_of('a')], P_M2);
  expect_node(P_M2, root_of('a'), P_F, P_T);
  EXPECT_EQ(encoder.parent[P_F], P_M2);
  EXPECT_EQ(encoder.parent[P_T], P_M2);
  EXPECT_EQ(encoder.parent[P_M], NO_LINK);
}

TEST_F(MatchFinderTree, FullMatchReplacesALeftChild) {
  build_mftc();
  put_and_insert(P_H, "af");  // equal to f, the left child of m
  EXPECT_EQ(encoder.best_length, MAX_MATCH);
  EXPECT_EQ(encoder.best_position, P_F);
  expect_node(P_M, root_of('a'), P_H, P_T);
  expect_node(P_H, P_M, P_C, NO_LINK);
  EXPECT_EQ(encoder.parent[P_C], P_H);
  EXPECT_EQ(encoder.parent[P_F], NO_LINK);
}

TEST_F(MatchFinderTree, RemovingAPositionInNoTreeChangesNothing) {
  build_mftc();
  const links before = snapshot();
  remove_position(&encoder, P_UNUSED);
  EXPECT_TRUE(snapshot() == before);
}

TEST_F(MatchFinderTree, RemovingAReplacedPositionChangesNothing) {
  build_mftc();
  put_and_insert(P_M2, "am");
  ASSERT_EQ(encoder.parent[P_M], NO_LINK);
  const links before = snapshot();
  remove_position(&encoder, P_M);
  EXPECT_TRUE(snapshot() == before);
}

TEST_F(MatchFinderTree, RemovingTheOnlyNodeEmptiesTheTree) {
  put_and_insert(P_M, "am");
  remove_position(&encoder, P_M);
  EXPECT_EQ(encoder.right[root_of('a')], NO_LINK);
  EXPECT_EQ(encoder.parent[P_M], NO_LINK);
  // And the tree is usable again.
  put_and_insert(P_F, "am");
  EXPECT_EQ(encoder.best_length, 0);
  EXPECT_EQ(encoder.right[root_of('a')], P_F);
}

TEST_F(MatchFinderTree, RemovingATopWithOneChildLiftsTheChild) {
  struct one_child_case {
    const char* label;
    const char* child_text;
  };
  const one_child_case cases[] = {{"left child only", "af"}, {"right child only", "at"}};
  for (const one_child_case& c : cases) {
    SCOPED_TRACE(c.label);
    reset_trees(&encoder);
    put_and_insert(P_M, "am");
    put_and_insert(P_F, c.child_text);
    put_and_insert(P_C, c.child_text[1] == 'f' ? "ac" : "az");  // grandchild below the child
    remove_position(&encoder, P_M);
    EXPECT_EQ(encoder.right[root_of('a')], P_F);
    EXPECT_EQ(encoder.parent[P_F], root_of('a'));
    EXPECT_EQ(encoder.parent[P_C], P_F);
    EXPECT_EQ(encoder.parent[P_M], NO_LINK);
  }
}

TEST_F(MatchFinderTree, RemovingLeavesClearsTheParentsLink) {
  build_mftc();
  remove_position(&encoder, P_C);  // left child of f
  expect_node(P_F, P_M, NO_LINK, NO_LINK);
  EXPECT_EQ(encoder.parent[P_C], NO_LINK);
  remove_position(&encoder, P_T);  // right child of m
  expect_node(P_M, root_of('a'), P_F, NO_LINK);
  EXPECT_EQ(encoder.parent[P_T], NO_LINK);
}

TEST_F(MatchFinderTree, TwoChildrenLeftChildWithoutRightChildMovesUp) {
  build_mftc();
  remove_position(&encoder, P_M);
  //      f
  //    c   t
  EXPECT_EQ(encoder.right[root_of('a')], P_F);
  expect_node(P_F, root_of('a'), P_C, P_T);
  expect_node(P_C, P_F, NO_LINK, NO_LINK);
  expect_node(P_T, P_F, NO_LINK, NO_LINK);
  EXPECT_EQ(encoder.parent[P_M], NO_LINK);
}

TEST_F(MatchFinderTree, TwoChildrenBelowTheTopRelinksTheParentsLeftLink) {
  build_mftc();
  put_and_insert(P_H, "ah");  // right child of f
  remove_position(&encoder, P_F);       // two children; its left child c has no right child
  //        m
  //      c   t
  //       h
  expect_node(P_M, root_of('a'), P_C, P_T);
  expect_node(P_C, P_M, NO_LINK, P_H);
  expect_node(P_H, P_C, NO_LINK, NO_LINK);
  EXPECT_EQ(encoder.parent[P_F], NO_LINK);
}

TEST_F(MatchFinderTree, TwoChildrenDeepPredecessorIsUnhooked) {
  build_mftc();
  put_and_insert(P_H, "ah");  // right child of f
  put_and_insert(P_G, "ag");  // left child of h
  //        m
  //      f   t
  //     c h
  //      g
  remove_position(&encoder, P_M);
  // h, the greatest string left of m, takes m's place; g takes h's old place.
  //        h
  //      f   t
  //     c g
  EXPECT_EQ(encoder.right[root_of('a')], P_H);
  expect_node(P_H, root_of('a'), P_F, P_T);
  expect_node(P_F, P_H, P_C, P_G);
  expect_node(P_G, P_F, NO_LINK, NO_LINK);
  expect_node(P_C, P_F, NO_LINK, NO_LINK);
  expect_node(P_T, P_H, NO_LINK, NO_LINK);
  EXPECT_EQ(encoder.parent[P_M], NO_LINK);
}

// Two candidates that match the key equally far: the one met first, higher
// in the tree, is the best match, whether the walk meets them among its
// first 32 nodes or below a chain of 33 smaller strings. A tie of 4 bytes is
// decided within bytes 1..8; one of 10 bytes after them.
TEST_F(MatchFinderTree, EquallyLongMatchesKeepTheFirstMetAtAnyDepth) {
  struct tie_case {
    const char* label;
    int chain;
    const char* body;
  };
  const tie_case cases[] = {
      {"4 bytes, nodes 1 and 2", 0, "abcd"},
      {"10 bytes, nodes 1 and 2", 0, "abcdefghij"},
      {"4 bytes, nodes 34 and 35", 33, "abcd"},
      {"10 bytes, nodes 34 and 35", 33, "abcdefghij"},
      {"4 bytes, nodes 41 and 42", 40, "abcd"},
  };
  constexpr int32_t X1 = 3000, X2 = 3100, KEY = 3200;
  for (const tie_case& c : cases) {
    SCOPED_TRACE(c.label);
    std::memset(encoder.window, 0, sizeof encoder.window);
    reset_trees(&encoder);
    // "a 01", "a 02", ...: each greater than the last, a chain down the right.
    for (int k = 1; k <= c.chain; ++k) put_and_insert(20 * k, std::string("a") + static_cast<char>(k));
    const std::string body = c.body;
    put_and_insert(X1, body + "1");
    put_and_insert(X2, body + "2");
    ASSERT_EQ(encoder.parent[X2], X1) << "X2 is not below X1";
    put_and_insert(KEY, body + "3");
    EXPECT_EQ(encoder.best_length, static_cast<int32_t>(body.size()));
    EXPECT_EQ(encoder.best_position, X1) << "the equally long match met later won";
    EXPECT_EQ(encoder.parent[KEY], X2);
  }
}

TEST_F(MatchFinderTree, TreesOfDifferentFirstBytesAreSeparate) {
  put_and_insert(P_M, "am");
  put_and_insert(P_F, "bm");  // equal bytes 1..17, but another first byte
  EXPECT_EQ(encoder.best_length, 0);
  EXPECT_EQ(encoder.right[root_of('a')], P_M);
  EXPECT_EQ(encoder.right[root_of('b')], P_F);
  expect_node(P_F, root_of('b'), NO_LINK, NO_LINK);
}

}  // namespace
