// pair_walk.h - the assembly loop that takes two tree walks at once.
//
// Only the loop is in assembly (pair_walk_x86_64.S says why); the encoder
// decides when two positions may be entered together, and finishes each
// walk in C++ from where the loop leaves it. KELP_PAIR_WALK is 0 where the
// loop is not built (another target, or ROMTOOLS_PORTABLE), and the encoder
// then enters every position by itself; the trees, and so the output, are
// the same either way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lz77_encoder.h"
#include "pair_walk_layout.h"

#if defined(__x86_64__) && !defined(__ILP32__) && defined(__GNUC__) && !defined(ROMTOOLS_PORTABLE)
#define KELP_PAIR_WALK 1
#else
#define KELP_PAIR_WALK 0
#endif

struct pair_walk {
  uint64_t key[2];   // in: bytes 1..8 of each position's string, big-endian
  uint32_t node[2];  // in: the tops of the two trees; out: where each walk goes on, or NO_LINK
  uint32_t last[2];  // out: the node a walk at NO_LINK ended below
  uint64_t tail[2];  // in: bytes 9..16 of each position's string, big-endian
  uint32_t end[2];   // in: byte 17 of each position's string
  uint32_t position[2];  // in: the two positions, placed by the loop when both walks end below a node
};

struct pair_search {
  uint64_t key[2];   // in: bytes 1..8 of each position's string, big-endian
  uint32_t node[2];  // in: the tops of the two trees; out: where each walk is
  uint32_t best[2];  // in and out: the best match so far, miss << 12 | position
  uint32_t position[2];  // in: the two positions, placed by the loop when both walks end below a node
};

#if KELP_PAIR_WALK
extern "C" int32_t kelp_pair_walk(encoder_state* s, pair_walk* walk);
extern "C" int32_t kelp_pair_search(encoder_state* s, pair_search* walk);
extern "C" int32_t kelp_pair_search_lzcnt(encoder_state* s, pair_search* walk);  // needs LZCNT

static_assert(offsetof(encoder_state, window) == KELP_STATE_WINDOW, "pair_walk_layout.h is out of date");
static_assert(offsetof(encoder_state, parent) == KELP_STATE_PARENT, "pair_walk_layout.h is out of date");
static_assert(offsetof(encoder_state, best_length) == KELP_STATE_BEST_LENGTH &&
                  offsetof(encoder_state, best_position) == KELP_STATE_BEST_POSITION &&
                  offsetof(encoder_state, next_best_length) == KELP_STATE_NEXT_BEST_LENGTH &&
                  offsetof(encoder_state, next_best_position) == KELP_STATE_NEXT_BEST_POSITION,
              "pair_walk_layout.h is out of date");
static_assert(offsetof(encoder_state, left) == KELP_STATE_LEFT, "pair_walk_layout.h is out of date");
static_assert(offsetof(encoder_state, right) == KELP_STATE_RIGHT, "pair_walk_layout.h is out of date");
static_assert(NO_LINK == KELP_NO_LINK, "pair_walk_layout.h is out of date");
static_assert(offsetof(pair_walk, key) == KELP_PAIR_KEY_A && offsetof(pair_walk, key) + 8 == KELP_PAIR_KEY_B,
              "pair_walk_layout.h is out of date");
static_assert(offsetof(pair_walk, node) == KELP_PAIR_NODE_A && offsetof(pair_walk, node) + 4 == KELP_PAIR_NODE_B,
              "pair_walk_layout.h is out of date");
static_assert(offsetof(pair_walk, last) == KELP_PAIR_LAST_A && offsetof(pair_walk, last) + 4 == KELP_PAIR_LAST_B,
              "pair_walk_layout.h is out of date");
static_assert(offsetof(pair_walk, tail) == KELP_PAIR_TAIL_A && offsetof(pair_walk, tail) + 8 == KELP_PAIR_TAIL_B,
              "pair_walk_layout.h is out of date");
static_assert(offsetof(pair_walk, end) == KELP_PAIR_END_A && offsetof(pair_walk, end) + 4 == KELP_PAIR_END_B,
              "pair_walk_layout.h is out of date");
static_assert(offsetof(pair_walk, position) == KELP_PAIR_POSITION_A &&
                  offsetof(pair_walk, position) + 4 == KELP_PAIR_POSITION_B,
              "pair_walk_layout.h is out of date");
static_assert(offsetof(pair_search, position) == KELP_SEARCH_POSITION_A &&
                  offsetof(pair_search, position) + 4 == KELP_SEARCH_POSITION_B,
              "pair_walk_layout.h is out of date");
static_assert(offsetof(pair_search, key) == KELP_PAIR_KEY_A && offsetof(pair_search, node) == KELP_PAIR_NODE_A &&
                  offsetof(pair_search, best) == KELP_PAIR_BEST_A && offsetof(pair_search, best) + 4 == KELP_PAIR_BEST_B,
              "pair_walk_layout.h is out of date");
static_assert(WINDOW_SIZE == 4096, "a best match is kept as miss << 12 | position");
// The loop lets an ended walk sit at NO_LINK: it needs both of NO_LINK's
// links to be NO_LINK (reset_trees sets them; nothing else writes them),
// and NO_LINK's "bytes 1..17" to be inside the state: bytes 1..16 are the
// repeat bytes of positions 1..16, and byte 17 is the first byte after the
// window (padding before `parent`). Whatever they hold, a walk at NO_LINK
// goes on to NO_LINK, or stops as if on a full match, which the caller
// takes as the walk's end.
static_assert(NO_LINK + 16 < WINDOW_SIZE + REPEAT_BYTES && offsetof(encoder_state, window) + NO_LINK + 17 <
                  offsetof(encoder_state, parent),
              "NO_LINK's bytes 1..17 are inside the state");
// A walk's next node is NO_LINK for both walks at once exactly when the AND
// of the two is NO_LINK: positions are below NO_LINK, a single bit.
static_assert((NO_LINK & (NO_LINK - 1)) == 0 && NO_LINK == WINDOW_SIZE, "NO_LINK is the one bit above every position");
#endif
