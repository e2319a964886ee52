// SPDX-License-Identifier: MIT
// write_sample_inputs.cpp - writes the benchmarks' sample inputs as files.
//
// `write_sample_inputs DIR SIZE` writes DIR/text, DIR/code, DIR/random,
// DIR/runs and DIR/tree_chain, SIZE bytes each, from the same seeded
// generators the benchmarks and tests use. CI's cross check (.ci/cross)
// compresses them with a native build and with each cross build and
// compares the outputs byte for byte; the files are identical on every
// machine, since the generators use only fixed-width integer arithmetic.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sample_inputs.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_sample_inputs DIR SIZE\n");
    return 2;
  }
  const size_t size = std::strtoul(argv[2], nullptr, 10);
  for (const test_support::sample_kind& kind : test_support::SAMPLE_KINDS) {
    const std::string name = std::string(argv[1]) + "/" + kind.label;
    const std::vector<uint8_t> data = kind.make(size);
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
      std::perror(name.c_str());
      return 1;
    }
  }
  return 0;
}
