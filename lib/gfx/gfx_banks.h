// SPDX-License-Identifier: MIT
// gfx_banks.h - palette bank assignment: colour sets into as few banks as
// can be found.
//
// A 4bpp tile draws through one bank of 15 colours (besides the transparent
// entry 0); a NES tile through one of 3. Given the distinct colour sets of
// the tiles (each at most a bank's capacity), gfx_assign_banks gives each
// set a bank and each bank its colours, so that every set is a subset of its
// bank. Fewest banks is bin packing with shared items, which no fast method
// solves exactly in general; this one is exact on the case that matters
// (tiles drawn from disjoint banks) and greedy where banks overlap:
//
//  1. Sets that share a colour, directly or through others, form a
//     component (union-find over colours: linear in the sets' sizes). A
//     component whose colours fit one bank is kept whole: one item.
//  2. A component too large for one bank came from overlapping banks. Its
//     sets go in by size, largest first, each into the bank it is already a
//     subset of, else the one it adds fewest new colours to and still fits
//     (ties: the fullest), else a new bank: banks x sets x capacity steps.
//  3. The items, colour-disjoint, are bin packing by size: best fit
//     decreasing into the banks of step 2 and new ones; when that is above
//     the lower bound (the banks of step 2, and all colours over the
//     capacity), a branch and bound search with a fixed node budget tries
//     each smaller count from the bound up (bins of equal room are tried
//     once; one-colour items fill whatever room is left at the end).
//
// On tiles whose sets each lie in one of K disjoint banks, every component
// lies in one of them, so a packing into K exists, and the search finds it
// within its budget on any image a person draws. The cost is never more
// than quadratic in the distinct sets: steps 1 and 3's greedy are linear
// (times the 16 banks), step 2 is sets x banks, and the search is bounded.
#pragma once

#include <cstdint>
#include <vector>

namespace romtools {

struct gfx_bank_plan {
  std::vector<int32_t> set_bank;             // the bank of each set
  std::vector<std::vector<uint16_t>> banks;  // each bank's colours, in the order they went in
  int32_t needed = 0;                        // banks used; on failure, banks found (at least max_banks + 1)
  int32_t failed_set = -1;                   // on failure, a set that does not fit within max_banks
};

// REQUIRES: each set sorted ascending, without repeats, of at most capacity
// colours below 0x8000; sets distinct; max_banks at least 1. Fills *plan
// with as few banks as it finds; returns false when that is more than
// max_banks (plan->failed_set names a set past the cap). Throws
// std::bad_alloc only.
bool gfx_assign_banks(const std::vector<std::vector<uint16_t>>& sets, int32_t capacity, int32_t max_banks,
                      gfx_bank_plan* plan);

}  // namespace romtools
