// SPDX-License-Identifier: MIT
// plain_encoder.cpp - plain LZ77 (type 0x10) encoder with a binary-tree
// match finder, written plainly and without shortcuts.
//
// Window: positions 0..4095 plus 17 bytes repeating positions 0..16, so the
// 18-byte string of any position reads straight through. Trees: one binary
// search tree of window positions per first byte, ordered by bytes 1..17 of
// their strings. Node numbers: 0..4095 positions, 4096 "no link", 4097 + b
// the root slot of tree b (only its right link is used). Every node has a
// parent link, so removal needs no search. All state is file-local, so this
// file links beside the real encoder without sharing anything with it.
#include "plain_encoder.h"

namespace {

constexpr int32_t WINDOW_SIZE = 4096;
constexpr int32_t MAX_MATCH = 18;
constexpr int32_t MIN_MATCH = 3;
constexpr int32_t START_POSITION = WINDOW_SIZE - MAX_MATCH;  // 4078
constexpr int32_t NO_LINK = WINDOW_SIZE;                    // 4096
constexpr int32_t ROOT_BASE = WINDOW_SIZE + 1;              // 4097

struct plain_state {
  const uint8_t* input;
  int32_t input_size;
  int32_t input_cursor;
  uint8_t* output;
  int32_t output_position;

  uint8_t window[WINDOW_SIZE + MAX_MATCH - 1];
  int32_t parent[WINDOW_SIZE + 1];
  int32_t left[WINDOW_SIZE + 1];
  int32_t right[WINDOW_SIZE + 1 + 256];
  int32_t best_length;
  int32_t best_position;
};

plain_state s;

int32_t plain_next_input_byte() {
  if (s.input_cursor >= s.input_size) return -1;
  return s.input[s.input_cursor++];
}

void plain_reset_trees() {
  for (int32_t i = ROOT_BASE; i < ROOT_BASE + 256; ++i) s.right[i] = NO_LINK;
  for (int32_t i = 0; i < WINDOW_SIZE; ++i) s.parent[i] = NO_LINK;
}

// Points the link of `node` that points at `old_child` at `new_child`: the
// right link if it holds old_child, the left link otherwise.
void plain_relink(int32_t node, int32_t old_child, int32_t new_child) {
  if (s.right[node] == old_child) {
    s.right[node] = new_child;
  } else {
    s.left[node] = new_child;
  }
}

void plain_insert_position(int32_t p) {
  // p starts as a leaf with no match found; the walk starts at the root
  // slot of the tree of p's first byte.
  s.left[p] = NO_LINK;
  s.right[p] = NO_LINK;
  s.best_length = 0;
  int32_t x = ROOT_BASE + s.window[p];
  bool go_right = true;
  for (;;) {
    // Follow the link chosen by the last comparison; an empty link is
    // where p is entered as a leaf.
    int32_t next = go_right ? s.right[x] : s.left[x];
    if (next == NO_LINK) {
      if (go_right) {
        s.right[x] = p;
      } else {
        s.left[x] = p;
      }
      s.parent[p] = x;
      return;
    }
    x = next;
    // Compare bytes 1..17 of p's string with x's; the first differing
    // byte chooses the side to go on.
    int32_t i = 1;
    while (i < MAX_MATCH && s.window[p + i] == s.window[x + i]) ++i;
    if (i < MAX_MATCH) go_right = s.window[p + i] > s.window[x + i];
    // A strictly longer match replaces the best one (an equally long
    // match met later does not).
    if (i > s.best_length) {
      s.best_length = i;
      s.best_position = x;
      if (i == MAX_MATCH) {
        // A full-length match: p takes x's place and x leaves the tree.
        s.parent[p] = s.parent[x];
        s.left[p] = s.left[x];
        s.right[p] = s.right[x];
        s.parent[s.left[x]] = p;
        s.parent[s.right[x]] = p;
        plain_relink(s.parent[x], x, p);
        s.parent[x] = NO_LINK;
        return;
      }
    }
  }
}

void plain_remove_position(int32_t p) {
  // A position not in a tree has nothing to remove.
  if (s.parent[p] == NO_LINK) return;
  // Choose the node q that takes p's place: its only child, or with two
  // children its in-order predecessor (the rightmost node of its left
  // subtree); when that is deeper than p's left child, it first hands its
  // own left subtree to its parent and takes over p's left subtree.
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
      s.parent[s.left[q]] = s.parent[q];
      s.left[q] = s.left[p];
      s.parent[s.left[p]] = q;
    }
    s.right[q] = s.right[p];
    s.parent[s.right[p]] = q;
  }
  // Hang q where p hung and take p out.
  s.parent[q] = s.parent[p];
  plain_relink(s.parent[p], p, q);
  s.parent[p] = NO_LINK;
}

struct plain_group {
  uint8_t bytes[17];  // flag byte, then up to 8 tokens of 1 or 2 bytes
  int32_t length;
  uint8_t flag_mask;
};

void plain_clear_group(plain_group& group) {
  group.bytes[0] = 0;
  group.length = 1;
  group.flag_mask = 0x80;
}

void plain_flush_group(plain_group& group) {
  group.bytes[0] = static_cast<uint8_t>(~group.bytes[0]);
  for (int32_t i = 0; i < group.length; ++i) s.output[s.output_position + i] = group.bytes[i];
  s.output_position += group.length;
}

}  // namespace

int32_t plain_encode(const uint8_t* input, int32_t n, uint8_t* output) {
  // Set-up: empty trees, the window's starting contents, an empty group.
  s.input = input;
  s.input_size = n;
  s.output = output;
  s.output_position = 4;
  s.input_cursor = 0;
  plain_reset_trees();
  for (int32_t i = 0; i < START_POSITION; ++i) s.window[i] = 0x20;
  for (int32_t i = START_POSITION; i < WINDOW_SIZE + MAX_MATCH - 1; ++i) s.window[i] = 0;
  plain_group group;
  plain_clear_group(group);
  int32_t coding_position = START_POSITION;
  int32_t fill_position = 0;

  // Load the lookahead: up to 18 input bytes at the coding position.
  int32_t lookahead_count = 0;
  while (lookahead_count < MAX_MATCH) {
    int32_t c = plain_next_input_byte();
    if (c < 0) break;
    s.window[START_POSITION + lookahead_count] = static_cast<uint8_t>(c);
    ++lookahead_count;
  }

  // An empty input has no tokens, only the header.
  if (lookahead_count > 0) {
    // The first position enters its tree and finds its match.
    plain_insert_position(START_POSITION);
    // One token per iteration until the lookahead has drained.
    while (lookahead_count > 0) {
      // A match never reaches past the input's end.
      if (s.best_length > lookahead_count) s.best_length = lookahead_count;
      // Fewer than 3 matching bytes are a literal (flag bit set), otherwise
      // a reference: length - 3 and distance - 1 in two bytes.
      if (s.best_length < MIN_MATCH) {
        group.bytes[0] = static_cast<uint8_t>(group.bytes[0] | group.flag_mask);
        group.bytes[group.length++] = s.window[coding_position];
        s.best_length = 1;
      } else {
        int32_t length = s.best_length;
        int32_t distance = (coding_position - s.best_position + WINDOW_SIZE) % WINDOW_SIZE;
        group.bytes[group.length++] =
            static_cast<uint8_t>(((length - 3) << 4) | ((distance - 1) >> 8));
        group.bytes[group.length++] = static_cast<uint8_t>((distance - 1) & 0xFF);
      }
      // Eight tokens fill a group: flush it and start the next.
      group.flag_mask = static_cast<uint8_t>(group.flag_mask >> 1);
      if (group.flag_mask == 0) {
        plain_flush_group(group);
        plain_clear_group(group);
      }
      // Slide over the token's bytes: while input lasts, each byte read
      // replaces the oldest window position; after its end, the lookahead
      // drains by one per byte.
      int32_t token_length = s.best_length;
      bool input_done = false;
      for (int32_t step = 0; step < token_length; ++step) {
        int32_t c = input_done ? -1 : plain_next_input_byte();
        if (c >= 0) {
          plain_remove_position(fill_position);
          s.window[fill_position] = static_cast<uint8_t>(c);
          if (fill_position < MAX_MATCH - 1) {
            s.window[fill_position + WINDOW_SIZE] = static_cast<uint8_t>(c);
          }
          fill_position = (fill_position + 1) % WINDOW_SIZE;
          coding_position = (coding_position + 1) % WINDOW_SIZE;
          plain_insert_position(coding_position);
        } else {
          input_done = true;
          plain_remove_position(fill_position);
          fill_position = (fill_position + 1) % WINDOW_SIZE;
          coding_position = (coding_position + 1) % WINDOW_SIZE;
          --lookahead_count;
          if (lookahead_count > 0) plain_insert_position(coding_position);
        }
      }
    }
    // The last group, if it holds any token.
    if (group.length > 1) plain_flush_group(group);
  }

  // The header: type 0x10 and the input size, written after all groups.
  s.output[0] = 0x10;
  s.output[1] = static_cast<uint8_t>(n & 0xFF);
  s.output[2] = static_cast<uint8_t>((n >> 8) & 0xFF);
  s.output[3] = static_cast<uint8_t>((n >> 16) & 0xFF);
  return s.output_position;
}
