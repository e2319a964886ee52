// SPDX-License-Identifier: MIT
// exact_match_finder.h - the true longest match at every input position, for
// the optimal parse of `dulse compress --best`.
//
// kelp's match finder only sees 4078 bytes back and breaks ties by tree
// shape; an optimal parse needs, for every position i, the longest match m(i)
// (3..18 bytes, capped at the bytes left) among all earlier positions at a
// distance the format allows: 1..4096, or 2..4096 for streams the BIOS VRAM
// routine must decode. This finder gives exactly that, with a distance that
// reaches it.
//
// It keeps binary search trees of positions ordered by the strings that start
// there (up to 18 bytes, or the bytes left), one tree per hash of the first
// three bytes, so any match of 3 bytes or more lies in the key's tree. Each
// new position becomes the root of its tree and the old tree is split around
// it on the way down (the search path is rebuilt as the new root's left and
// right spines), so that every node is newer than all the nodes below it.
// The nodes still within reach therefore form the top of the tree: a walk
// stops at the first node more than 4096 bytes back, because everything below
// it is older still, and the in-window predecessor and successor of the key,
// of which one shares the longest prefix with it, always lie on the path. A
// node whose string the key matches in full is replaced by the key (it is
// nearer, and equal for every later search), so equal strings never pile up.
// No walk is cut short: the result is exact whatever the data.
//
// Child links live in a ring of 8192 slots indexed by position: more than
// the 4097 positions a walk may visit, so a slot is never reused while its
// position is in reach. Links hold absolute positions, so a link older than
// the window simply fails the distance test.
#pragma once

#include <cstdint>

#include "lz77/lz77.h"

namespace romtools {

constexpr int32_t EXACT_HASH_BITS = 16;
constexpr int32_t EXACT_RING = 8192;

struct exact_match_finder {
  int32_t heads[1 << EXACT_HASH_BITS];  // newest position of each first-three-bytes hash: its tree's root
  int32_t children[2 * EXACT_RING];     // [2 * (p % RING)]: smaller strings; [+1]: greater strings
};

// REQUIRES: finder points to writable memory (it is reset here), lengths and
// distances have room for n entries, min_distance is 1 or 2.
// Sets lengths[i] to m(i), the longest match at position i with a distance
// of min_distance..4096 (0 when it is shorter than 3), and distances[i] to a
// distance at which it occurs (when lengths[i] > 0).
void find_longest_matches(exact_match_finder* finder, const uint8_t* input, int32_t n,
                          int32_t min_distance, uint8_t* lengths, uint16_t* distances);

}  // namespace romtools
