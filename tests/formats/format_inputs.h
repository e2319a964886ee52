// SPDX-License-Identifier: MIT
// format_inputs.h - the table of inputs that every run-length and filter
// test runs over: the block boundaries of the run-length format (runs of 2,
// 3, 130, 131, 132, 133; literal stretches of 128 and 129), odd and even
// sizes, and prefixes of the benchmarks' sample inputs and tile data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sample_inputs.h"
#include "tile_input.h"

namespace test_support {

struct labelled_input {
  std::string label;
  std::vector<uint8_t> bytes;
};

inline std::vector<uint8_t> repeated(uint8_t value, size_t count) { return std::vector<uint8_t>(count, value); }

inline std::vector<uint8_t> ascending(size_t count) {
  std::vector<uint8_t> v(count);
  for (size_t k = 0; k < count; ++k) v[k] = static_cast<uint8_t>(k * 7 + 1);
  return v;
}

inline std::vector<uint8_t> joined(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

inline std::vector<labelled_input> format_inputs() {
  std::vector<labelled_input> inputs = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"two equal", repeated(9, 2)},
      {"three equal", repeated(9, 3)},
      {"run 130", repeated(5, 130)},
      {"run 131", repeated(5, 131)},
      {"run 132", repeated(5, 132)},
      {"run 133", repeated(5, 133)},
      {"run 1000", repeated(0, 1000)},
      {"literals 128", ascending(128)},
      {"literals 129", ascending(129)},
      {"literals 257", ascending(257)},
      {"pairs", joined({repeated(1, 2), repeated(2, 2), repeated(3, 2), repeated(4, 2), repeated(5, 3)})},
      {"run between literals", joined({ascending(5), repeated(7, 4), ascending(3)})},
      {"literals, run 2, literals", joined({ascending(127), repeated(8, 2), ascending(1)})},
      {"odd 16-bit tail", joined({ascending(9), repeated(0xFF, 6)})},
  };
  for (const sample_kind& kind : SAMPLE_KINDS) {
    inputs.push_back({std::string(kind.label) + " 4000", kind.make(4000)});
    inputs.push_back({std::string(kind.label) + " 4001", kind.make(4001)});
  }
  inputs.push_back({"tiles 6000", make_tiles(6000)});
  inputs.push_back({"tiles 6001", make_tiles(6001)});
  return inputs;
}

}  // namespace test_support
