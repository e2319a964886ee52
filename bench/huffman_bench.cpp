// SPDX-License-Identifier: MIT
// huffman_bench.cpp - Huffman compress and strict decode, 4- and 8-bit symbols.
//
// On the shared sample inputs (text, code, random, runs, tree_chain) and on
// 4bpp tile data with repeats, 1 MiB each. Every stream is checked once
// with the oracles' plain decoder before it is timed, and each decode's
// bytes against the input. Figures: docs/performance.md.
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "huffman/huffman.h"
#include "huffman_decode.h"
#include "huffman/huffman_decoder.h"
#include "sample_inputs.h"

using namespace romtools;

namespace {

// 1,048,576 bytes, which fits the 32-bit lengths the codec calls take.
constexpr size_t INPUT_SIZE = 1 << 20;

// The fixed seed gives the same bytes on every call, so separate benchmarks measure the same
// tiles. Repeats come from drawing whole 32-byte tiles out of a pool of 48.
std::vector<uint8_t> make_tiles(size_t size) {
  test_support::random_source rng(44);
  std::vector<std::vector<uint8_t>> tiles(48, std::vector<uint8_t>(32));
  // The shift binds tighter than the OR, so each byte packs two 4-bit pixels: 3 and 5 << 4 give
  // 0x53.
  for (auto& t : tiles)
    for (uint8_t& b : t) b = static_cast<uint8_t>(rng.below(6) | rng.below(6) << 4);
  std::vector<uint8_t> in;
  // Whole tiles are appended, so a size that is not a multiple of 32 overshoots and is cut back
  // below. 1 MiB is exactly 32,768 tiles.
  while (in.size() < size) {
    const auto& t = tiles[rng.below(static_cast<uint32_t>(tiles.size()))];
    in.insert(in.end(), t.begin(), t.end());
  }
  in.resize(size);
  return in;
}

// Kind 5 is the tiles; any other value indexes SAMPLE_KINDS unchecked. label_for must keep the
// same numbering.
std::vector<uint8_t> input_for(int kind) {
  if (kind == 5) return make_tiles(INPUT_SIZE);
  return test_support::SAMPLE_KINDS[kind].make(INPUT_SIZE);
}
const char* label_for(int kind) { return kind == 5 ? "tiles" : test_support::SAMPLE_KINDS[kind].label; }

// The buffer starts at the encoder's capacity and is trimmed to the written length. A failed
// encode returns an empty vector.
std::vector<uint8_t> compress(const std::vector<uint8_t>& in, int bits) {
  std::vector<uint8_t> out(static_cast<size_t>(huffman_encode_capacity(static_cast<int64_t>(in.size()))));
  int32_t length = 0;
  if (huffman_encode(in.data(), static_cast<int32_t>(in.size()), bits, out.data(),
                       static_cast<int64_t>(out.size()), &length) != encode_ok)
    return {};
  out.resize(static_cast<size_t>(length));
  return out;
}

void bm_compress(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0)), bits = static_cast<int>(state.range(1));
  const std::vector<uint8_t> in = input_for(kind);
  const std::vector<uint8_t> once = compress(in, bits);
  // An empty stream from a failed compress also stops here, since its output cannot equal the
  // non-empty input.
  const auto ref = huffman_reference::decode_huffman(once);
  if (ref.status != huffman_reference::decode_status::ok || ref.output != in) {
    state.SkipWithError("the stream does not decode to the input");
    return;
  }
  // Allocated once outside the loop, so the timing covers encoding alone.
  std::vector<uint8_t> out(static_cast<size_t>(huffman_encode_capacity(static_cast<int64_t>(in.size()))));
  for (auto _ : state) {
    int32_t length = 0;
    huffman_encode(in.data(), static_cast<int32_t>(in.size()), bits, out.data(),
                     static_cast<int64_t>(out.size()), &length);
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  // to_string writes six decimals, so five characters keep three of them: 0.523456 becomes 0.523.
  state.SetLabel(std::string(label_for(kind)) + ", ratio " +
                 std::to_string(static_cast<double>(once.size()) / static_cast<double>(in.size())).substr(0, 5));
}

void bm_decode(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0)), bits = static_cast<int>(state.range(1));
  const std::vector<uint8_t> in = input_for(kind);
  const std::vector<uint8_t> stream = compress(in, bits);
  std::vector<uint8_t> out(huffman_decode_capacity(static_cast<uint32_t>(in.size())));
  for (auto _ : state) {
    stream_result r;
    huffman_decode(stream.data(), stream.size(), out.data(), &r);
    benchmark::DoNotOptimize(r.status);
  }
  // Compared after the loop to stay out of the timing, and only over the input's length, as the
  // buffer is sized by the decoder's capacity.
  if (std::memcmp(out.data(), in.data(), in.size()) != 0) state.SkipWithError("decoded bytes differ");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.SetLabel(label_for(kind));
}

void all_inputs(benchmark::internal::Benchmark* b) {
  // The order {kind, bits} must match range(0), range(1) and the ArgNames below.
  for (int bits : {4, 8})
    for (int kind = 0; kind < 6; ++kind) b->Args({kind, bits});
}

BENCHMARK(bm_compress)->Apply(all_inputs)->ArgNames({"input", "bits"});
BENCHMARK(bm_decode)->Apply(all_inputs)->ArgNames({"input", "bits"});

}  // namespace

BENCHMARK_MAIN();
