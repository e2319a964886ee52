// SPDX-License-Identifier: MIT
// formats_bench.cpp - throughput of the run-length and difference-filter
// streams: each encoder (greedy and smallest run-length, both filters) and
// each strict decoder, on the sample inputs and 4bpp tile data.
//
// Bytes per second are of the plain data (input for compress, output for
// decompress). Each case checks its result once with the tests' independent
// decoder before it times anything.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "filter/filter.h"
#include "gba_formats_decode.h"
#include "rle/rle.h"
#include "sample_inputs.h"
#include "tile_input.h"

using namespace romtools;

namespace {

constexpr size_t INPUT_SIZE = 4 << 20;

encode_options with_best(bool best) {
  encode_options options;
  options.best = best;
  return options;
}

std::vector<uint8_t> rle_stream(const std::vector<uint8_t>& in, bool best) {
  std::vector<uint8_t> out(static_cast<size_t>(rle_encode_capacity(static_cast<int64_t>(in.size()))));
  int32_t length = 0;
  rle_encode(in.data(), static_cast<int32_t>(in.size()), with_best(best), out.data(), &length);
  out.resize(static_cast<size_t>(length));
  return out;
}

std::vector<uint8_t> filter_stream(const std::vector<uint8_t>& in, int32_t unit) {
  std::vector<uint8_t> out(static_cast<size_t>(filter_encode_capacity(static_cast<int64_t>(in.size()))));
  int32_t length = 0;
  filter_encode(in.data(), static_cast<int32_t>(in.size()), unit, encode_options(), out.data(), &length);
  out.resize(static_cast<size_t>(length));
  return out;
}

void rle_compress(benchmark::State& state, std::vector<uint8_t> (*make)(size_t), bool best) {
  const std::vector<uint8_t> in = make(INPUT_SIZE);
  const std::vector<uint8_t> stream = rle_stream(in, best);
  if (formats_reference::decode_rle(stream).output != in) {
    state.SkipWithError("the stream does not decode to the input");
    return;
  }
  std::vector<uint8_t> out(static_cast<size_t>(rle_encode_capacity(static_cast<int64_t>(in.size()))));
  for (auto _ : state) {
    int32_t length = 0;
    rle_encode(in.data(), static_cast<int32_t>(in.size()), with_best(best), out.data(), &length);
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["ratio"] = static_cast<double>(stream.size()) / static_cast<double>(in.size());
}

void rle_decompress(benchmark::State& state, std::vector<uint8_t> (*make)(size_t)) {
  const std::vector<uint8_t> in = make(INPUT_SIZE);
  const std::vector<uint8_t> stream = rle_stream(in, false);
  std::vector<uint8_t> out(in.size());
  stream_result r;
  for (auto _ : state) {
    rle_decode(stream.data(), stream.size(), out.data(), &r);
    benchmark::DoNotOptimize(out.data());
  }
  if (r.status != stream_ok || out != in) state.SkipWithError("the stream did not decode to the input");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void filter_compress(benchmark::State& state, std::vector<uint8_t> (*make)(size_t), int32_t unit) {
  const std::vector<uint8_t> in = make(INPUT_SIZE);
  if (formats_reference::decode_filter(filter_stream(in, unit)).output != in) {
    state.SkipWithError("the stream does not decode to the input");
    return;
  }
  std::vector<uint8_t> out(static_cast<size_t>(filter_encode_capacity(static_cast<int64_t>(in.size()))));
  for (auto _ : state) {
    int32_t length = 0;
    filter_encode(in.data(), static_cast<int32_t>(in.size()), unit, encode_options(), out.data(), &length);
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void filter_decompress(benchmark::State& state, std::vector<uint8_t> (*make)(size_t), int32_t unit) {
  const std::vector<uint8_t> in = make(INPUT_SIZE);
  const std::vector<uint8_t> stream = filter_stream(in, unit);
  std::vector<uint8_t> out(in.size());
  stream_result r;
  for (auto _ : state) {
    filter_decode(stream.data(), stream.size(), out.data(), &r);
    benchmark::DoNotOptimize(out.data());
  }
  if (r.status != stream_ok || out != in) state.SkipWithError("the stream did not decode to the input");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

struct kind {
  std::string label;
  std::vector<uint8_t> (*make)(size_t);
};

int register_all() {
  std::vector<kind> kinds;
  for (const test_support::sample_kind& k : test_support::SAMPLE_KINDS) kinds.push_back({k.label, k.make});
  kinds.push_back({"tiles", test_support::make_tiles});
  for (const kind& k : kinds) {
    benchmark::RegisterBenchmark(("rle_compress/" + k.label).c_str(), rle_compress, k.make, false);
    benchmark::RegisterBenchmark(("rle_compress_best/" + k.label).c_str(), rle_compress, k.make, true);
    benchmark::RegisterBenchmark(("rle_decompress/" + k.label).c_str(), rle_decompress, k.make);
    benchmark::RegisterBenchmark(("diff8_compress/" + k.label).c_str(), filter_compress, k.make, 1);
    benchmark::RegisterBenchmark(("diff16_compress/" + k.label).c_str(), filter_compress, k.make, 2);
    benchmark::RegisterBenchmark(("diff8_decompress/" + k.label).c_str(), filter_decompress, k.make, 1);
    benchmark::RegisterBenchmark(("diff16_decompress/" + k.label).c_str(), filter_decompress, k.make, 2);
  }
  return 0;
}

const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
