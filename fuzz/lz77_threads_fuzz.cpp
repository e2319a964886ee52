// SPDX-License-Identifier: MIT
// lz77_threads_fuzz.cpp - libFuzzer target: kelp's stream on threads against
// the one-thread encoder.
//
// The first byte picks the thread count (1 + byte % 16) and, with bit 4,
// the largest tree cut into segments of 512 steps or more; the rest is the
// input, in a heap block of exactly its size, as is the output (the
// encoder's worst case), so that AddressSanitizer sees a read or write past
// either. The threaded path is taken whatever the size (encode_on_threads;
// encode_threaded would keep inputs this small on one thread), and its
// stream must
//
// - equal, byte for byte, what encode writes on one thread;
// - decode with the tests' strict decoder to exactly the input, using every
//   byte of it.
//
// Its seeds are the encoder target's (run.sh).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "fuzz_check.h"
#include "kelp_encode.h"
#include "lz77_decode.h"
#include "lz77/lz77.h"
#include "lz77/lz77_encoder.h"

using namespace romtools;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size - 1 > static_cast<size_t>(LZ77_MAX_INPUT_SIZE)) return 0;
  const int32_t threads = 1 + data[0] % 16;
  const bool split = (data[0] & 0x10) != 0;
  const size_t input_size = size - 1;
  const int32_t n = static_cast<int32_t>(input_size);
  const size_t capacity = 4 + input_size + (input_size + 7) / 8;

  std::unique_ptr<uint8_t[]> input(new uint8_t[input_size]);
  if (input_size > 0) std::memcpy(input.get(), data + 1, input_size);
  std::unique_ptr<uint8_t[]> threaded(new uint8_t[capacity]);
  std::unique_ptr<uint8_t[]> one(new uint8_t[capacity]);

  int32_t length = -1;
  FUZZ_CHECK(encode_on_threads(kelp_thread_state(), input.get(), n, threads, threaded.get(), &length,
                               split ? 512 : LZ77_SPLIT_MIN_STEPS, split) == encode_ok);
  FUZZ_CHECK(length >= 4 && static_cast<size_t>(length) <= capacity);
  FUZZ_CHECK(input_size == 0 || std::memcmp(input.get(), data + 1, input_size) == 0);

  const int32_t one_length = kelp_encode(input.get(), n, one.get());
  if (one_length != length || std::memcmp(one.get(), threaded.get(), static_cast<size_t>(length)) != 0) {
    std::fprintf(stderr, "%d threads: the stream differs from the one-thread stream\n", static_cast<int>(threads));
  }
  FUZZ_CHECK(one_length == length);
  FUZZ_CHECK(std::memcmp(one.get(), threaded.get(), static_cast<size_t>(length)) == 0);

  const lz77_reference::decode_result decoded =
      lz77_reference::decode_lz77(threaded.get(), static_cast<size_t>(length));
  FUZZ_CHECK(decoded.status == lz77_reference::decode_status::ok);
  FUZZ_CHECK(decoded.consumed == static_cast<size_t>(length));
  FUZZ_CHECK(decoded.output.size() == input_size);
  FUZZ_CHECK(input_size == 0 || std::memcmp(decoded.output.data(), data + 1, input_size) == 0);
  return 0;
}
