// SPDX-License-Identifier: MIT
// dulse_bench.cpp - dulse's decoder and compress modes on the kelp
// benchmark's inputs.
//
// The five labelled 1 MiB inputs of kelp_bench (tests/support's
// sample_inputs: text, code, random, runs, tree_chain) each get:
//
//   decompress    lz77_decode of kelp's stream (MB/s of decoded bytes)
//   kelp          compress_lz77 with no option: kelp's own encoder, the yardstick
//   vram          compress --vram (kelp's encoder and the rewrite)
//   best          compress --best (exact matches and the optimal parse)
//   best_vram     compress --best --vram
//
// Goals: decompress at least 1 GB/s on text and code; vram within 1.1x and
// best within 2x of kelp's time. Before anything is timed every mode runs
// once on every input and its stream must decode, with the tests'
// independent decoder, back to the input (and dulse's decoder must give the
// same bytes); a benchmark whose check fails is skipped with an error.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lz77_compress.h"
#include "lz77_decode.h"
#include "lz77_decoder.h"
#include "sample_inputs.h"

using namespace romtools;

namespace {

constexpr size_t INPUT_SIZE = size_t{1} << 20;

struct mode {
  const char* label;
  compress_options options;
};

const mode MODES[] = {
    {"kelp", {false, false, false}},
    {"vram", {true, false, false}},
    {"best", {false, true, false}},
    {"best_vram", {true, true, false}},
};
constexpr int MODE_COUNT = sizeof MODES / sizeof MODES[0];

struct labelled_input {
  const char* label;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> streams[MODE_COUNT];  // each mode's stream
  std::string check_error;                   // empty when every stream decodes to the input
};

std::vector<labelled_input>& inputs() {
  static std::vector<labelled_input> all;
  return all;
}

std::vector<uint8_t> compress(const std::vector<uint8_t>& input, const compress_options& options) {
  const int32_t n = static_cast<int32_t>(input.size());
  std::vector<uint8_t> stream(static_cast<size_t>(compress_capacity(n)));
  int32_t length = 0;
  if (compress_lz77(input.data(), n, options, stream.data(), &length) != compress_ok) return {};
  stream.resize(static_cast<size_t>(length));
  return stream;
}

void check_input(labelled_input& in) {
  for (int m = 0; m < MODE_COUNT; ++m) {
    in.streams[m] = compress(in.bytes, MODES[m].options);
    const lz77_reference::decode_result r = lz77_reference::decode_lz77(in.streams[m]);
    if (r.status != lz77_reference::decode_status::ok || r.output != in.bytes ||
        r.consumed != in.streams[m].size()) {
      in.check_error = std::string(MODES[m].label) + ": the stream does not decode to the input";
      return;
    }
  }
  const std::vector<uint8_t>& kelp = in.streams[0];
  std::vector<uint8_t> out(in.bytes.size() + DULSE_DECODE_SLACK);
  lz77_decode_result r;
  if (lz77_decode(kelp.data(), kelp.size(), out.data(), &r) != lz77_ok ||
      std::memcmp(out.data(), in.bytes.data(), in.bytes.size()) != 0) {
    in.check_error = "lz77_decode does not give the input back";
  }
}

void run_decompress(benchmark::State& state, const labelled_input* in) {
  if (!in->check_error.empty()) {
    state.SkipWithError(in->check_error.c_str());
    return;
  }
  const std::vector<uint8_t>& stream = in->streams[0];
  std::vector<uint8_t> out(in->bytes.size() + DULSE_DECODE_SLACK);
  for (auto _ : state) {
    lz77_decode_result r;
    lz77_decode(stream.data(), stream.size(), out.data(), &r);
    benchmark::DoNotOptimize(r.status);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in->bytes.size()));
}

void run_compress(benchmark::State& state, const labelled_input* in, int m) {
  if (!in->check_error.empty()) {
    state.SkipWithError(in->check_error.c_str());
    return;
  }
  const int32_t n = static_cast<int32_t>(in->bytes.size());
  std::vector<uint8_t> out(static_cast<size_t>(compress_capacity(n)));
  for (auto _ : state) {
    int32_t length = 0;
    compress_lz77(in->bytes.data(), n, MODES[m].options, out.data(), &length);
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
  state.counters["ratio"] = static_cast<double>(in->streams[m].size()) / n;
  state.counters["vs_kelp"] = static_cast<double>(in->streams[m].size()) / static_cast<double>(in->streams[0].size());
}

}  // namespace

int main(int argc, char** argv) {
#ifndef NDEBUG
  printf("warning: dulse_bench built without optimisation (not a Release build); figures mean little\n");
#endif
  for (const test_support::sample_kind& kind : test_support::SAMPLE_KINDS) {
    labelled_input in;
    in.label = kind.label;
    in.bytes = kind.make(INPUT_SIZE);
    inputs().push_back(std::move(in));
  }
  for (labelled_input& in : inputs()) check_input(in);
  for (const labelled_input& in : inputs()) {
    benchmark::RegisterBenchmark((std::string("decompress/") + in.label).c_str(), run_decompress, &in);
    for (int m = 0; m < MODE_COUNT; ++m) {
      benchmark::RegisterBenchmark((std::string(MODES[m].label) + "/" + in.label).c_str(), run_compress, &in, m)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
