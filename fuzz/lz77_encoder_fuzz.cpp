// SPDX-License-Identifier: MIT
// lz77_encoder_fuzz.cpp - libFuzzer target: arbitrary bytes through encode.
//
// The input and the output buffer are heap blocks of exactly the sizes the
// encoder's contract names (n bytes, and 4 + n + ceil(n/8) bytes), so that a
// read past the input or a write past the worst-case capacity is caught by
// AddressSanitizer. For every input the target checks that the stream
//
// - has a length L with 4 <= L <= 4 + n + ceil(n/8);
// - decodes with the tests' strict decoder, written independently of the
//   encoder, to exactly the input, using all L bytes and nothing more;
// - equals, byte for byte, what the plain byte-at-a-time encoder writes.
//
// Inputs of 2^24 bytes or more cannot be described by the stream's 24-bit
// size field and are not given to the encoder.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_check.h"
#include "lz77_decode.h"
#include "kelp_encode.h"
#include "lz77/lz77.h"
#include "plain_encoder.h"

using namespace romtools;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(LZ77_MAX_INPUT_SIZE)) return 0;
  const int32_t n = static_cast<int32_t>(size);
  // The bound written out here rather than taken from the encoder's header.
  const size_t capacity = 4 + size + (size + 7) / 8;

  std::unique_ptr<uint8_t[]> input(new uint8_t[size]);
  if (size > 0) std::memcpy(input.get(), data, size);
  std::unique_ptr<uint8_t[]> output(new uint8_t[capacity]);
  std::unique_ptr<uint8_t[]> plain(new uint8_t[capacity]);

  const int32_t length = kelp_encode(input.get(), n, output.get());
  FUZZ_CHECK(length >= 4);
  FUZZ_CHECK(static_cast<size_t>(length) <= capacity);
  // The encoder reads its input and leaves it alone.
  FUZZ_CHECK(size == 0 || std::memcmp(input.get(), data, size) == 0);

  const lz77_reference::decode_result decoded =
      lz77_reference::decode_lz77(output.get(), static_cast<size_t>(length));
  if (decoded.status != lz77_reference::decode_status::ok) {
    std::fprintf(stderr, "decoder: %s\n", lz77_reference::decode_status_name(decoded.status));
  }
  FUZZ_CHECK(decoded.status == lz77_reference::decode_status::ok);
  FUZZ_CHECK(decoded.declared_size == n);
  FUZZ_CHECK(decoded.consumed == static_cast<size_t>(length));
  FUZZ_CHECK(decoded.output.size() == size);
  FUZZ_CHECK(size == 0 || std::memcmp(decoded.output.data(), data, size) == 0);

  const int32_t plain_length = plain_encode(input.get(), n, plain.get());
  FUZZ_CHECK(plain_length == length);
  FUZZ_CHECK(std::memcmp(plain.get(), output.get(), static_cast<size_t>(length)) == 0);
  return 0;
}
