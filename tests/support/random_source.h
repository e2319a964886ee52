// SPDX-License-Identifier: MIT
// random_source.h - the one pseudo-random generator of the tests, the
// benchmarks' inputs and the fixtures.
//
// splitmix64: a fixed function of its seed, so an input depends neither on
// the standard library's engines nor on the platform, and every run, and
// every machine, sees the same bytes. A test that draws from one names the
// seed in its failure messages (SCOPED_TRACE(rng.describe())), so that any
// failure can be replayed from that seed alone.
#pragma once

#include <cstdint>
#include <string>

namespace test_support {

class random_source {
 public:
  explicit random_source(uint64_t seed) : seed_(seed), state_(seed) {}

  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // 0 .. limit - 1 (limit at least 1).
  uint32_t below(uint32_t limit) { return static_cast<uint32_t>(next() % limit); }
  uint8_t byte() { return static_cast<uint8_t>(next() >> 56); }

  uint64_t seed() const { return seed_; }
  // "seed N", for a failure message.
  std::string describe() const { return "seed " + std::to_string(seed_); }

 private:
  uint64_t seed_;
  uint64_t state_;
};

}  // namespace test_support
