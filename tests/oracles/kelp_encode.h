// SPDX-License-Identifier: MIT
// kelp_encode.h - kelp's encoder in the three-argument form of plain_encode,
// for the tests, the benchmark and the fuzzer, which run both side by side.
//
// Each thread reuses one state of its own for all its calls, as a
// multi-file caller would; encode resets it at the start of every call.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "lz77/lz77.h"
#include "lz77/lz77_encoder.h"

inline romtools::lz77_encoder_state* kelp_thread_state() {
  using namespace romtools;
  struct state_deleter {
    void operator()(lz77_encoder_state* state) const { delete_lz77_encoder_state(state); }
  };
  thread_local std::unique_ptr<lz77_encoder_state, state_deleter> state(new_lz77_encoder_state());
  if (!state) std::abort();
  return state.get();
}

inline int32_t kelp_encode(const uint8_t* input, int32_t input_size, uint8_t* output) {
  return romtools::encode(kelp_thread_state(), input, input_size, output);
}

// The threaded encoder's own path on `threads` shares of the trees, whatever
// the input's size (encode_threaded keeps small inputs on one thread).
template <int32_t threads>
inline int32_t kelp_encode_on_threads(const uint8_t* input, int32_t input_size, uint8_t* output) {
  int32_t length = 0;
  if (romtools::encode_on_threads(kelp_thread_state(), input, input_size, threads, output, &length) !=
      romtools::encode_ok) {
    std::abort();
  }
  return length;
}

// The same with the largest tree always cut into segments of at least 2048
// steps (on threads / 2 threads): each segment's guessed start is checked
// and, when wrong, replayed from the true tree.
template <int32_t threads>
inline int32_t kelp_encode_split(const uint8_t* input, int32_t input_size, uint8_t* output) {
  int32_t length = 0;
  if (romtools::encode_on_threads(kelp_thread_state(), input, input_size, threads, output, &length, 2048, true) !=
      romtools::encode_ok) {
    std::abort();
  }
  return length;
}
