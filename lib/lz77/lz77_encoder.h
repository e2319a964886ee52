// SPDX-License-Identifier: MIT
// lz77_encoder.h - the encoder's state and the match finder's operations on it.
//
// Internal to the encoder: its own sources and its tests include this; other
// callers use lz77.h.
//
// The encoder parses its input greedily into literals and back-references of
// 3..18 bytes into a 4096-position ring window. The match finder keeps the
// window positions in 256 binary search trees, one per first byte, ordered by
// the 18-byte strings that start at them. Both work on one `lz77_encoder_state`,
// which the caller owns and `encode` resets at the start of every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lz77/lz77.h"

namespace romtools {

constexpr int32_t WINDOW_SIZE = 4096;  // the ring window: 4078 bytes of history, 18 of lookahead
constexpr int32_t MAX_MATCH = LZ77_MAX_MATCH;
constexpr int32_t MIN_MATCH = LZ77_MIN_MATCH;
constexpr int32_t START_POSITION = WINDOW_SIZE - MAX_MATCH;  // 4078: where input byte 0 is stored
constexpr int32_t NO_LINK = WINDOW_SIZE;                      // 4096: no node
constexpr int32_t ROOT_BASE = WINDOW_SIZE + 1;                // 4097 + b: root slot of tree b
constexpr int32_t REPEAT_BYTES = MAX_MATCH - 1;               // window positions 0..16 are stored twice

static_assert((WINDOW_SIZE & (WINDOW_SIZE - 1)) == 0, "window positions wrap with a mask");

// Page-aligned, so that its arrays sit at the same addresses modulo 4096 in
// every process: placed wherever the heap has room, the state makes the runs
// input encode up to 40% slower in some builds (loads the CPU takes to
// depend on stores to another array at the same address modulo 4096).
struct alignas(4096) lz77_encoder_state {
  const uint8_t* input;     // the bytes being compressed, owned by the caller
  int32_t input_size;       // n
  int32_t input_cursor;     // index of the next byte next_input_byte() delivers

  // Positions 0..4095, then REPEAT_BYTES more, so that the 18-byte string of
  // any position reads straight through without wrapping. Every input byte
  // stored at a position below 17 is stored at position + 4096 too, so once
  // input has reached them the extra bytes repeat positions 0..16. Until
  // then they do not: `encode` starts positions 0..4077 at 0x20 and the rest,
  // the extra bytes included, at 0. Near the end of a short input the strings
  // that are compared run into these bytes, and the difference decides which
  // of several equally long candidates is met first.
  uint8_t window[WINDOW_SIZE + REPEAT_BYTES];
  int32_t parent[WINDOW_SIZE + 1];        // node above a position; NO_LINK when in no tree
  int32_t left[WINDOW_SIZE + 1];          // subtree of smaller strings
  int32_t right[WINDOW_SIZE + 1 + 256];   // subtree of greater strings; 4097..4352 are root slots
  int32_t best_length;                    // result of the last insert_position: 0..18
  int32_t best_position;                  // its position, meaningful when best_length > 0
};

// The input byte at input_cursor (0..255), advancing the cursor; -1 once all
// bytes have been delivered, and on every later call.
int32_t next_input_byte(lz77_encoder_state* state);

// The window as every encode starts it: positions 0..4077 hold 0x20, the
// rest (the repeat bytes included) 0.
inline void reset_window(lz77_encoder_state* state) {
  std::memset(state->window, 0x20, START_POSITION);
  std::memset(state->window + START_POSITION, 0, sizeof state->window - START_POSITION);
}

// Stores an input byte at window position p, and at p + 4096 too for a
// position below 17, whose string the positions before 4096 read on.
inline void store_byte(lz77_encoder_state& s, int32_t p, int32_t c) {
  s.window[p] = static_cast<uint8_t>(c);
  if (p < REPEAT_BYTES) s.window[p + WINDOW_SIZE] = static_cast<uint8_t>(c);
}

// Segments of the largest tree are at least this many steps long.
constexpr int32_t LZ77_SPLIT_MIN_STEPS = 65536;

// encode_threaded's own path, whatever the input: the trees dealt to
// `threads` shares (threads >= 1), each replayed on a state of its own,
// state for the first, and the largest tree cut into segments of at least
// split_min_steps steps (0: never) when it holds more than twice a thread's
// share, or with split_always whenever two segments fit. The tests run it
// on inputs of every size.
encode_status encode_on_threads(lz77_encoder_state* state, const uint8_t* input, int32_t input_size, int32_t threads,
                                uint8_t* output, int32_t* length, int32_t split_min_steps = LZ77_SPLIT_MIN_STEPS,
                                bool split_always = false);

// Match finder.
void reset_trees(lz77_encoder_state* state);
// REQUIRES: p in no tree. Leaves best_length / best_position.
void insert_position(lz77_encoder_state* state, int32_t p);
// Nothing when p is in no tree.
void remove_position(lz77_encoder_state* state, int32_t p);

}  // namespace romtools
