// SPDX-License-Identifier: MIT
// lz77_decode_bench.cpp - the strict LZ77 decoder on references at each
// short distance and on --vram streams, beside the decoder as it was before
// its pattern copy (previous_routines), in one process.
//
//   distance/D     D literals, then 18-byte references at distance D up to
//                  1 MiB of output (D = 1..8, 16, 64); items are references,
//                  so items_per_second gives the cost of one
//   vram/K         dulse compress --vram's stream of 1 MiB of K (runs,
//                  tiles), whose references never have distance 1
//   default/tiles  the default stream of 1 MiB of tile data
//
// Each case is decode/... (today's lz77_decode) and previous/... (the
// yardstick). Goal: distances 2..7 within 1.5x of distance 8. Every stream
// is first decoded by the tests' independent decoder, and both decoders
// must give its bytes; a case whose check fails is skipped with an error.
// Run with --benchmark_enable_random_interleaving=true so that the two
// decoders' repetitions alternate.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lz77/lz77_compress.h"
#include "lz77/lz77_decoder.h"
#include "lz77_decode.h"
#include "previous_routines.h"
#include "sample_inputs.h"
#include "tile_input.h"

using namespace romtools;

namespace {

constexpr size_t OUTPUT_SIZE = size_t{1} << 20;

struct decode_case {
  std::string label;
  std::vector<uint8_t> stream;
  std::vector<uint8_t> want;  // the independent decoder's output
  int64_t references = 0;
  std::string error;
};

std::vector<decode_case>& cases() {
  static std::vector<decode_case> all;
  return all;
}

std::vector<uint8_t> references_at(uint32_t distance) {
  std::vector<uint8_t> stream = {0x10, 0, 0, 0};
  size_t produced = 0;
  size_t flag_at = 0;
  int token = 0;
  for (; produced < OUTPUT_SIZE; ++token) {
    if (token % 8 == 0) {
      flag_at = stream.size();
      stream.push_back(0);
    }
    if (static_cast<uint32_t>(token) < distance) {
      stream.push_back(static_cast<uint8_t>(0x41 + token));
      produced += 1;
    } else {
      stream[flag_at] = static_cast<uint8_t>(stream[flag_at] | 0x80u >> (token % 8));
      stream.push_back(static_cast<uint8_t>(15 << 4 | (distance - 1) >> 8));
      stream.push_back(static_cast<uint8_t>(distance - 1));
      produced += 18;
    }
  }
  stream[1] = static_cast<uint8_t>(produced);
  stream[2] = static_cast<uint8_t>(produced >> 8);
  stream[3] = static_cast<uint8_t>(produced >> 16);
  // A short last group's unused flag bits are 1, as kelp writes them.
  if (token % 8 != 0) stream[flag_at] = static_cast<uint8_t>(stream[flag_at] | ((0x80u >> (token % 8 - 1)) - 1));
  return stream;
}

std::vector<uint8_t> compress(const std::vector<uint8_t>& input, bool vram) {
  const int32_t n = static_cast<int32_t>(input.size());
  std::vector<uint8_t> stream(static_cast<size_t>(lz77_encode_capacity(n)));
  encode_options options;
  options.vram = vram;
  int32_t length = 0;
  if (lz77_encode(nullptr, input.data(), n, options, stream.data(), &length) != encode_ok) return {};
  stream.resize(static_cast<size_t>(length));
  return stream;
}

using decoder = stream_status (*)(const uint8_t*, size_t, uint8_t*, stream_result*);

void add_case(std::string label, std::vector<uint8_t> stream) {
  decode_case c;
  c.label = std::move(label);
  c.stream = std::move(stream);
  std::vector<lz77_reference::lz77_token> tokens;
  const lz77_reference::decode_result r = lz77_reference::decode_lz77(c.stream, &tokens);
  if (r.status != lz77_reference::decode_status::ok) c.error = "the independent decoder refuses the stream";
  c.want = r.output;
  for (const lz77_reference::lz77_token& t : tokens) c.references += t.is_reference ? 1 : 0;
  for (const decoder decode : {decoder{lz77_decode}, decoder{bench_previous::previous_lz77_decode}}) {
    std::vector<uint8_t> out(c.want.size() + LZ77_DECODE_SLACK);
    stream_result result;
    if (decode(c.stream.data(), c.stream.size(), out.data(), &result) != stream_ok ||
        std::memcmp(out.data(), c.want.data(), c.want.size()) != 0) {
      c.error = "a decoder does not give the independent decoder's bytes";
    }
  }
  cases().push_back(std::move(c));
}

void run_decode(benchmark::State& state, const decode_case* c, decoder decode) {
  if (!c->error.empty()) {
    state.SkipWithError(c->error.c_str());
    return;
  }
  std::vector<uint8_t> out(c->want.size() + LZ77_DECODE_SLACK);
  for (auto _ : state) {
    stream_result r;
    decode(c->stream.data(), c->stream.size(), out.data(), &r);
    benchmark::DoNotOptimize(r.status);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c->want.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * c->references);
}

}  // namespace

int main(int argc, char** argv) {
#ifndef NDEBUG
  printf("warning: lz77_decode_bench built without optimisation (not a Release build); figures mean little\n");
#endif
  for (const uint32_t distance : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 16u, 64u}) {
    add_case("distance/" + std::to_string(distance), references_at(distance));
  }
  add_case("vram/runs", compress(test_support::make_runs(OUTPUT_SIZE), true));
  add_case("vram/tiles", compress(test_support::make_tiles(OUTPUT_SIZE), true));
  add_case("default/tiles", compress(test_support::make_tiles(OUTPUT_SIZE), false));
  for (const decode_case& c : cases()) {
    benchmark::RegisterBenchmark(("decode/" + c.label).c_str(), run_decode, &c, decoder{lz77_decode});
    benchmark::RegisterBenchmark(("previous/" + c.label).c_str(), run_decode, &c,
                                 decoder{bench_previous::previous_lz77_decode});
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
