/* pair_walk_layout.h - what the assembly pair walk knows of encoder_state and
 * of its own argument, as plain numbers an assembler can read. The C++ side
 * (pair_walk.h) checks every one of them against the real layout. */
#ifndef KELP_PAIR_WALK_LAYOUT_H
#define KELP_PAIR_WALK_LAYOUT_H

#define KELP_STATE_WINDOW 28   /* offsetof(encoder_state, window) */
#define KELP_STATE_PARENT 4144 /* offsetof(encoder_state, parent) */
#define KELP_STATE_LEFT 20532  /* offsetof(encoder_state, left) */
#define KELP_STATE_RIGHT 36920 /* offsetof(encoder_state, right) */
#define KELP_STATE_BEST_LENGTH 54332      /* offsetof(encoder_state, best_length) */
#define KELP_STATE_BEST_POSITION 54336    /* offsetof(encoder_state, best_position) */
#define KELP_STATE_NEXT_BEST_LENGTH 54340 /* offsetof(encoder_state, next_best_length) */
#define KELP_STATE_NEXT_BEST_POSITION 54344
#define KELP_NO_LINK 4096      /* NO_LINK */
#define KELP_PAIR_BUDGET 32    /* steps before the pair hands its walks back */

#define KELP_PAIR_KEY_A 0  /* offsetof(pair_walk, key[0]) */
#define KELP_PAIR_KEY_B 8
#define KELP_PAIR_NODE_A 16 /* offsetof(pair_walk, node[0]) */
#define KELP_PAIR_NODE_B 20
#define KELP_PAIR_LAST_A 24 /* offsetof(pair_walk, last[0]) */
#define KELP_PAIR_LAST_B 28
#define KELP_PAIR_TAIL_A 32 /* offsetof(pair_walk, tail[0]) */
#define KELP_PAIR_TAIL_B 40
#define KELP_PAIR_END_A 48 /* offsetof(pair_walk, end[0]) */
#define KELP_PAIR_END_B 52
#define KELP_PAIR_POSITION_A 56 /* offsetof(pair_walk, position[0]) */
#define KELP_PAIR_POSITION_B 60

/* pair_search: the same key[] and node[], then best[] */
#define KELP_PAIR_BEST_A 24 /* offsetof(pair_search, best[0]) */
#define KELP_PAIR_BEST_B 28
#define KELP_SEARCH_POSITION_A 32 /* offsetof(pair_search, position[0]) */
#define KELP_SEARCH_POSITION_B 36

#endif
