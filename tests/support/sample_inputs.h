// SPDX-License-Identifier: MIT
// sample_inputs.h - the labelled kinds of input that kelp's benchmark, dulse's
// benchmark and dulse's tests share: English-like text, GBA-style machine
// code, random bytes, runs of one byte, and the match finder's worst case.
//
// Each generator is seeded and sequential: the first k bytes of a larger
// input are the input of size k, so tests can use small prefixes of exactly
// what the benchmarks measure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "random_source.h"

namespace test_support {

// English-like prose: Zipf-distributed common words, sentences and lines.
std::vector<uint8_t> make_text(size_t size);
// Thumb functions built from recurring idioms, literal pools, a few ARM functions.
std::vector<uint8_t> make_code(size_t size);
std::vector<uint8_t> make_random(size_t size);
// Runs of one byte value, 256 to 65535 bytes each.
std::vector<uint8_t> make_runs(size_t size);
// 00 hi lo for a 16-bit counter: the degenerate tree of kelp's match finder.
std::vector<uint8_t> make_tree_chain(size_t size);

struct sample_kind {
  const char* label;  // text, code, random, runs, tree_chain
  std::vector<uint8_t> (*make)(size_t size);
};

// The five kinds, in the benchmarks' order.
extern const sample_kind SAMPLE_KINDS[5];

}  // namespace test_support
