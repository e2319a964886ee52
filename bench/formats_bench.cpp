// SPDX-License-Identifier: MIT
// formats_bench.cpp - throughput of the run-length and difference-filter
// streams: each encoder (greedy and smallest run-length, both filters) and
// each strict decoder, on the sample inputs and 4bpp tile data.
//
// Bytes per second are of the plain data (input for compress, output for
// decompress). Each case checks its result once with the tests' independent
// decoder before it times anything.
//
// rle_compress_best_previous times the smallest-stream parse the library
// had before its one-pass form (previous_routines), whose stream must be
// as short as today's; both report heap_per_byte, the peak of the heap one
// encode takes beyond what was live before it (the input and output are
// allocated outside), per input byte, counted by this program's malloc
// (glibc's, wrapped; 0 elsewhere). Goal: today's --best at 2 GB/s or more
// on text and code with no heap. Run with
// --benchmark_enable_random_interleaving=true so that old and new alternate.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "filter/filter.h"
#include "gba_formats_decode.h"
#include "previous_routines.h"
#include "rle/rle.h"
#include "sample_inputs.h"
#include "tile_input.h"

using namespace romtools;

#ifdef __GLIBC__
// The heap in use and its peak since heap_peak_reset, counted by usable
// size. The benchmarks run on one thread, but the library's may allocate
// too, so both are atomic.
namespace {
std::atomic<int64_t> heap_live{0};
std::atomic<int64_t> heap_peak{0};
void heap_add(void* p) {
  if (p == nullptr) return;
  const int64_t now = heap_live += static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = heap_peak.load();
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
}
void heap_remove(void* p) {
  if (p != nullptr) heap_live -= static_cast<int64_t>(malloc_usable_size(p));
}
}  // namespace

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) {
  void* p = __libc_malloc(size);
  heap_add(p);
  return p;
}
void* calloc(size_t count, size_t size) {
  void* p = __libc_calloc(count, size);
  heap_add(p);
  return p;
}
void* realloc(void* p, size_t size) {
  heap_remove(p);
  void* q = __libc_realloc(p, size);
  heap_add(q != nullptr ? q : (size != 0 ? p : nullptr));
  return q;
}
void free(void* p) {
  heap_remove(p);
  __libc_free(p);
}
}

namespace {
void heap_peak_reset() { heap_peak = heap_live.load(); }
int64_t heap_peak_above(int64_t before) { return heap_peak.load() - before; }
int64_t heap_now() { return heap_live.load(); }
}  // namespace
#else
namespace {
void heap_peak_reset() {}
int64_t heap_peak_above(int64_t) { return 0; }
int64_t heap_now() { return 0; }
}  // namespace
#endif

namespace {

// Times run-length and filter encoding and decoding on 4 MiB of generated data. Registration hands
// each case a generator's function pointer, and the case builds its own input and stream outside
// the timed loop, so cases share no data. Compress cases decode a stream with the reference
// decoder before timing and skip on a mismatch; decompress cases compare the timed decoder's own
// output after the loop.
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
  int32_t length = 0;
  const int64_t before = heap_now();
  heap_peak_reset();
  rle_encode(in.data(), static_cast<int32_t>(in.size()), with_best(best), out.data(), &length);
  const int64_t heap = heap_peak_above(before);
  for (auto _ : state) {
    rle_encode(in.data(), static_cast<int32_t>(in.size()), with_best(best), out.data(), &length);
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["ratio"] = static_cast<double>(stream.size()) / static_cast<double>(in.size());
  state.counters["heap_per_byte"] = static_cast<double>(heap) / static_cast<double>(in.size());
}

// The parse before the one-pass form, which must find a stream of the same
// length.
void rle_compress_best_previous(benchmark::State& state, std::vector<uint8_t> (*make)(size_t)) {
  const std::vector<uint8_t> in = make(INPUT_SIZE);
  std::vector<uint8_t> out(static_cast<size_t>(rle_encode_capacity(static_cast<int64_t>(in.size()))));
  int32_t length = 0;
  const int64_t before = heap_now();
  heap_peak_reset();
  if (!bench_previous::previous_rle_best(in.data(), static_cast<int32_t>(in.size()), out.data(), &length)) {
    state.SkipWithError("out of memory");
    return;
  }
  const int64_t heap = heap_peak_above(before);
  out.resize(static_cast<size_t>(length));
  if (formats_reference::decode_rle(out).output != in || out.size() != rle_stream(in, true).size()) {
    state.SkipWithError("the stream does not decode to the input, or its length is not today's");
    return;
  }
  for (auto _ : state) {
    bench_previous::previous_rle_best(in.data(), static_cast<int32_t>(in.size()), out.data(), &length);
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["ratio"] = static_cast<double>(length) / static_cast<double>(in.size());
  state.counters["heap_per_byte"] = static_cast<double>(heap) / static_cast<double>(in.size());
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
    benchmark::RegisterBenchmark(("rle_compress_best_previous/" + k.label).c_str(), rle_compress_best_previous,
                                 k.make);
    benchmark::RegisterBenchmark(("rle_decompress/" + k.label).c_str(), rle_decompress, k.make);
    benchmark::RegisterBenchmark(("diff8_compress/" + k.label).c_str(), filter_compress, k.make, 1);
    benchmark::RegisterBenchmark(("diff16_compress/" + k.label).c_str(), filter_compress, k.make, 2);
    benchmark::RegisterBenchmark(("diff8_decompress/" + k.label).c_str(), filter_decompress, k.make, 1);
    benchmark::RegisterBenchmark(("diff16_decompress/" + k.label).c_str(), filter_decompress, k.make, 2);
  }
  return 0;
}

// Initialising this constant is what calls register_all, before main starts; without it
// BENCHMARK_MAIN would have no cases to run.
const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
