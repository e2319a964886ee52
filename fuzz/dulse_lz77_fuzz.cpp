// SPDX-License-Identifier: MIT
// dulse_lz77_fuzz.cpp - libFuzzer target: dulse's decoder and compress modes.
//
// The first byte chooses what the rest is:
//
// - bit 7 clear: a stream. dulse's strict decoder must give the verdict of
//   the tests' independent decoder (tests/oracles/lz77_decode), the same
//   bytes when both accept it, and never touch memory outside its buffers
//   (the stream is a heap block of exactly its size, the output exactly the
//   announced size plus the documented slack).
// - bit 7 set: an input to compress, bits 0..2 the options --vram, --best,
//   --pad. The stream must decode with the independent decoder to exactly
//   the input, with nothing after the last token but --pad's zero bytes; no
//   reference may have distance 1 with --vram; without --vram and --best it
//   must be kelp's stream byte for byte; with --best it is never larger than
//   the greedy stream of the same options and, for inputs up to 1 KiB, as
//   small as a brute-force parse over every match a naive search finds.
//   dulse's own decoder must give the input back too.
//
// Seeds: the encoder target's corpus (fuzz/corpus/lz77_encoder), whose first
// bytes pick both kinds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "kelp_encode.h"
#include "lz77/lz77.h"
#include "lz77/lz77_compress.h"
#include "lz77_decode.h"
#include "lz77/lz77_decoder.h"
#include "dulse_verdict.h"

using namespace romtools;

namespace {

using lz77_reference::decode_status;

// dulse's decoder on an exact-size copy; returns its result and bytes.
stream_result dulse_decode(const uint8_t* data, size_t size, std::vector<uint8_t>* bytes) {
  std::vector<uint8_t> stream(data, data + size);
  std::vector<uint8_t> out;
  if (stream.size() >= 4 && stream[0] == LZ77_TYPE_BYTE) out.resize(stream_declared_size(stream.data()) + LZ77_DECODE_SLACK);
  stream_result r;
  lz77_decode(stream.data(), stream.size(), out.empty() ? nullptr : out.data(), &r);
  FUZZ_CHECK(r.decoded <= out.size());
  bytes->assign(out.begin(), out.begin() + r.decoded);
  return r;
}

void check_stream(const uint8_t* data, size_t size) {
  const lz77_reference::decode_result want = lz77_reference::decode_lz77(data, size);
  std::vector<uint8_t> got;
  const stream_result r = dulse_decode(data, size, &got);
  const stream_status status = expected_dulse_status(want, data, size);
  FUZZ_CHECK(r.status == status);
  if (status == stream_ok) {
    FUZZ_CHECK(got == want.output);
  } else if (status != stream_bytes_left_over) {
    FUZZ_CHECK(got.size() <= want.output.size());
    FUZZ_CHECK(std::equal(got.begin(), got.end(), want.output.begin()));
  }
}

// The fewest bits of any parse, over every match a naive search finds.
int64_t brute_force_bits(const uint8_t* in, int32_t n, int32_t min_distance) {
  std::vector<int64_t> bits(static_cast<size_t>(n) + 1, 0);
  for (int32_t i = n - 1; i >= 0; --i) {
    const int32_t limit = std::min(LZ77_MAX_MATCH, n - i);
    int32_t longest = 0;
    for (int32_t d = min_distance; d <= std::min(LZ77_MAX_DISTANCE, i); ++d) {
      int32_t l = 0;
      while (l < limit && in[i + l] == in[i - d + l]) ++l;
      longest = std::max(longest, l);
    }
    int64_t best = 9 + bits[i + 1];
    for (int32_t l = LZ77_MIN_MATCH; l <= longest; ++l) best = std::min(best, 17 + bits[i + l]);
    bits[i] = best;
  }
  return bits[0];
}

std::vector<uint8_t> compress(const std::vector<uint8_t>& input, const encode_options& options) {
  const int32_t n = static_cast<int32_t>(input.size());
  std::vector<uint8_t> stream(static_cast<size_t>(lz77_encode_capacity(n)));
  int32_t length = 0;
  FUZZ_CHECK(lz77_encode(nullptr, input.data(), n, options, stream.data(), &length) == encode_ok);
  FUZZ_CHECK(length >= 4 && static_cast<size_t>(length) <= stream.size());
  stream.resize(static_cast<size_t>(length));
  return stream;
}

void check_compress(const uint8_t* data, size_t size, uint8_t mode) {
  if (size > 256 * 1024) return;  // --best's brute force aside, keep runs quick
  encode_options options;
  options.vram = (mode & 1) != 0;
  options.best = (mode & 2) != 0;
  options.pad = (mode & 4) != 0;
  const std::vector<uint8_t> input(data, data + size);
  const int32_t n = static_cast<int32_t>(size);
  const std::vector<uint8_t> stream = compress(input, options);

  std::vector<lz77_reference::lz77_token> tokens;
  const lz77_reference::decode_result r = lz77_reference::decode_lz77(stream, &tokens);
  FUZZ_CHECK(r.status == decode_status::ok);
  FUZZ_CHECK(r.output == input);
  if (options.pad) {
    FUZZ_CHECK(stream.size() % 4 == 0 && stream.size() - r.consumed < 4);
    for (size_t k = r.consumed; k < stream.size(); ++k) FUZZ_CHECK(stream[k] == 0);
  } else {
    FUZZ_CHECK(r.consumed == stream.size());
  }
  if (options.vram) {
    for (const lz77_reference::lz77_token& t : tokens) FUZZ_CHECK(!t.is_reference || t.distance != 1);
  }
  const size_t unpadded = r.consumed;
  if (!options.best && !options.vram) {
    std::vector<uint8_t> kelp(static_cast<size_t>(lz77_worst_case_size(n)));
    kelp.resize(static_cast<size_t>(kelp_encode(input.data(), n, kelp.data())));
    FUZZ_CHECK(unpadded == kelp.size() && std::equal(kelp.begin(), kelp.end(), stream.begin()));
  }
  if (options.best) {
    encode_options greedy;
    greedy.vram = options.vram;
    FUZZ_CHECK(unpadded <= compress(input, greedy).size());
    if (size <= 1024) {
      const int64_t bits = brute_force_bits(input.data(), n, options.vram ? 2 : 1);
      FUZZ_CHECK(static_cast<int64_t>(unpadded) == 4 + (bits + 7) / 8);
    }
  }
  std::vector<uint8_t> back;
  FUZZ_CHECK(dulse_decode(stream.data(), stream.size(), &back).status == stream_ok);
  FUZZ_CHECK(back == input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 0x80) == 0) {
    check_stream(data + 1, size - 1);
  } else {
    check_compress(data + 1, size - 1, data[0]);
  }
  return 0;
}
