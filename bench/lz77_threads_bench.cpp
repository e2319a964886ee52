// SPDX-License-Identifier: MIT
// lz77_threads_bench.cpp - kelp's stream on several threads beside the one
// thread, and 64 assets compressed at once with threads and without.
//
// Three groups, each pair side by side (run with
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=N to
// interleave them):
//
// - LABEL/one_thread and LABEL/threads: `encode` against `encode_threaded`
//   (with the cores this process may use, or --threads=N) on 4 MiB of each
//   sample kind. The threaded stream must equal encode's and decode back to
//   the input through the tests' independent decoder before anything is
//   timed; a pair whose input fails is skipped with an error.
// - threshold/text_SIZE/one_thread and .../on_threads: encode against the
//   threaded path taken whatever the size (encode_on_threads), on text of
//   16 KiB to 1 MiB: where threads start to pay (LZ77_THREADS_MIN_INPUT).
// - make64_KIND/threads and make64_KIND/threads_1: 64 assets, each
//   compressed by its own `dulse compress` process, all 64 started at once
//   as `make -j` would, with dulse's default thread count and with
//   --threads=1; wall time from the first start to the last exit. "small" is
//   assets of 1 to 64 KiB; "mixed" has a quarter of 256 KiB to 1 MiB, which
//   go on threads.
//
// Times are wall-clock (UseRealTime): the threads' CPU time is not the cost.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lz77_decode.h"
#include "lz77/lz77.h"
#include "lz77/lz77_encoder.h"
#include "sample_inputs.h"
#include "usable_cores.h"

extern char** environ;

using namespace romtools;

namespace {

constexpr size_t INPUT_SIZE = size_t{4} << 20;

int32_t bench_threads = 0;  // --threads=N; 0 until main sets the usable cores

struct labelled_input {
  std::string label;
  std::vector<uint8_t> bytes;
  std::string check_error;  // empty when the threaded stream is encode's and decodes
};

struct state_deleter {
  void operator()(lz77_encoder_state* state) const { delete_lz77_encoder_state(state); }
};
using state_ptr = std::unique_ptr<lz77_encoder_state, state_deleter>;

using output_ptr = std::unique_ptr<uint8_t, decltype(&std::free)>;

// A page-aligned output buffer, as kelp_bench has it, so that both sides
// meet the same cache aliasing.
output_ptr output_for(int32_t n) {
  const size_t capacity = static_cast<size_t>(lz77_worst_case_size(n) + 4095) / 4096 * 4096;
  return output_ptr(static_cast<uint8_t*>(std::aligned_alloc(4096, capacity)), &std::free);
}

enum class path { one_thread, threaded, forced_threads };

int32_t run_path(path which, lz77_encoder_state* state, const std::vector<uint8_t>& in, uint8_t* out) {
  const int32_t n = static_cast<int32_t>(in.size());
  int32_t length = 0;
  switch (which) {
    case path::one_thread: return encode(state, in.data(), n, out);
    case path::threaded:
      return encode_threaded(state, in.data(), n, bench_threads, out, &length) == encode_ok ? length : -1;
    case path::forced_threads:
      return encode_on_threads(state, in.data(), n, bench_threads, out, &length) == encode_ok ? length : -1;
  }
  return -1;
}

// Outside any timing: the threaded paths give encode's stream, and it
// decodes to the input.
std::string check_paths(const std::vector<uint8_t>& in) {
  state_ptr state(new_lz77_encoder_state());
  const int32_t n = static_cast<int32_t>(in.size());
  output_ptr expected = output_for(n);
  output_ptr got = output_for(n);
  if (!state || !expected || !got) return "no memory";
  const int32_t expected_length = run_path(path::one_thread, state.get(), in, expected.get());
  for (path which : {path::threaded, path::forced_threads}) {
    const int32_t length = run_path(which, state.get(), in, got.get());
    if (length != expected_length || std::memcmp(got.get(), expected.get(), static_cast<size_t>(length)) != 0) {
      return "the threaded stream differs from encode's";
    }
  }
  const lz77_reference::decode_result decoded =
      lz77_reference::decode_lz77(expected.get(), static_cast<size_t>(expected_length));
  if (decoded.status != lz77_reference::decode_status::ok || decoded.output != in) {
    return "the stream does not decode to the input";
  }
  return "";
}

void run_encoder(benchmark::State& bench, const labelled_input* in, path which) {
  if (!in->check_error.empty()) {
    bench.SkipWithError(in->check_error.c_str());
    return;
  }
  state_ptr state(new_lz77_encoder_state());
  output_ptr out = output_for(static_cast<int32_t>(in->bytes.size()));
  if (!state || !out) {
    bench.SkipWithError("no memory");
    return;
  }
  for (auto _ : bench) {
    int32_t length = run_path(which, state.get(), in->bytes, out.get());
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) * static_cast<int64_t>(in->bytes.size()));
  bench.counters["threads"] = which == path::one_thread ? 1 : bench_threads;
}

// --- 64 assets at once ---

struct asset_set {
  std::string label;
  std::string dir;
  std::vector<std::string> names;
  std::string error;
};

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// 64 assets of the five sample kinds in turn, of sizes from small_sizes, or
// for every fourth one from large_sizes.
asset_set make_assets(const std::string& label, const std::vector<size_t>& small_sizes,
                      const std::vector<size_t>& large_sizes) {
  asset_set set;
  set.label = label;
  char dir_template[] = "/tmp/lz77_threads_bench.XXXXXX";
  if (mkdtemp(dir_template) == nullptr) {
    set.error = "cannot create a temporary directory";
    return set;
  }
  set.dir = dir_template;
  for (int k = 0; k < 64; ++k) {
    const test_support::sample_kind& kind = test_support::SAMPLE_KINDS[k % std::size(test_support::SAMPLE_KINDS)];
    const bool large = !large_sizes.empty() && k % 4 == 3;
    const size_t size = large ? large_sizes[static_cast<size_t>(k / 4) % large_sizes.size()]
                              : small_sizes[static_cast<size_t>(k) % small_sizes.size()];
    const std::string name = set.dir + "/asset" + std::to_string(k);
    if (!write_file(name, kind.make(size))) {
      set.error = "cannot write " + name;
      return set;
    }
    set.names.push_back(name);
  }
  return set;
}

void remove_assets(const asset_set& set) {
  for (const std::string& name : set.names) {
    unlink(name.c_str());
    unlink((name + ".lz").c_str());
  }
  if (!set.dir.empty()) rmdir(set.dir.c_str());
}

// Starts every compress at once and waits for all; false when one fails.
bool compress_all(const asset_set& set, bool one_thread) {
  std::vector<pid_t> children;
  bool ok = true;
  for (const std::string& name : set.names) {
    const std::string out = name + ".lz";
    std::vector<char*> argv = {const_cast<char*>(DULSE_PATH), const_cast<char*>("compress")};
    if (one_thread) argv.push_back(const_cast<char*>("--threads=1"));
    argv.push_back(const_cast<char*>(name.c_str()));
    argv.push_back(const_cast<char*>(out.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, DULSE_PATH, nullptr, nullptr, argv.data(), environ) != 0) {
      ok = false;
      continue;
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
  }
  return ok;
}

// The 64 streams of one setting decode to their assets.
bool check_assets(const asset_set& set) {
  for (const std::string& name : set.names) {
    FILE* in = fopen(name.c_str(), "rb");
    FILE* lz = fopen((name + ".lz").c_str(), "rb");
    std::vector<uint8_t> input, stream;
    for (FILE* f : {in, lz}) {
      if (f == nullptr) return false;
    }
    for (int c; (c = fgetc(in)) != EOF;) input.push_back(static_cast<uint8_t>(c));
    for (int c; (c = fgetc(lz)) != EOF;) stream.push_back(static_cast<uint8_t>(c));
    fclose(in);
    fclose(lz);
    const lz77_reference::decode_result decoded = lz77_reference::decode_lz77(stream);
    if (decoded.status != lz77_reference::decode_status::ok || decoded.output != input) return false;
  }
  return true;
}

void run_assets(benchmark::State& bench, const asset_set* set, bool one_thread) {
  if (!set->error.empty()) {
    bench.SkipWithError(set->error.c_str());
    return;
  }
  for (auto _ : bench) {
    if (!compress_all(*set, one_thread)) {
      bench.SkipWithError("a dulse compress failed");
      return;
    }
  }
  if (!check_assets(*set)) bench.SkipWithError("a stream does not decode to its asset");
}

}  // namespace

int main(int argc, char** argv) {
#if !defined(__OPTIMIZE__) || !defined(NDEBUG)
  printf("WARNING: lz77_threads_bench was built without optimisation or with assertions on;"
         " its figures are not meaningful. Use a Release build.\n\n");
#endif
  benchmark::Initialize(&argc, argv);
  bench_threads = usable_cores();
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--threads=", 10) == 0 && std::atoi(argv[i] + 10) >= 1) {
      bench_threads = std::atoi(argv[i] + 10);
    } else {
      printf("unknown argument %s (besides Google Benchmark's own: --threads=N)\n", argv[i]);
      return 1;
    }
  }
  printf("threads: %d (of %d usable cores)\n", static_cast<int>(bench_threads), static_cast<int>(usable_cores()));

  static std::vector<labelled_input> inputs;
  inputs.reserve(std::size(test_support::SAMPLE_KINDS) + 8);
  for (const test_support::sample_kind& kind : test_support::SAMPLE_KINDS) {
    inputs.push_back({kind.label, kind.make(INPUT_SIZE), {}});
  }
  const std::vector<uint8_t> text = test_support::make_text(size_t{1} << 20);
  const size_t threshold_sizes[] = {16 << 10, 32 << 10, 64 << 10, 128 << 10, 256 << 10, 512 << 10, 1 << 20};
  const size_t first_threshold = inputs.size();
  for (size_t size : threshold_sizes) {
    inputs.push_back({"threshold/text_" + std::to_string(size >> 10) + "K",
                      std::vector<uint8_t>(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size)), {}});
  }
  for (size_t k = 0; k < inputs.size(); ++k) {
    labelled_input& in = inputs[k];
    in.check_error = check_paths(in.bytes);
    const path threaded = k < first_threshold ? path::threaded : path::forced_threads;
    benchmark::RegisterBenchmark((in.label + "/one_thread").c_str(), run_encoder, &in, path::one_thread)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((in.label + (k < first_threshold ? "/threads" : "/on_threads")).c_str(), run_encoder,
                                 &in, threaded)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }

  static std::vector<asset_set> asset_sets;
  asset_sets.push_back(make_assets("small", {1 << 10, 4 << 10, 16 << 10, 64 << 10, 8 << 10, 32 << 10}, {}));
  asset_sets.push_back(make_assets("mixed", {1 << 10, 4 << 10, 16 << 10, 64 << 10, 8 << 10, 32 << 10},
                                   {256 << 10, 512 << 10, 1 << 20}));
  for (const asset_set& set : asset_sets) {
    benchmark::RegisterBenchmark(("make64_" + set.label + "/threads").c_str(), run_assets, &set, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("make64_" + set.label + "/threads_1").c_str(), run_assets, &set, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const asset_set& set : asset_sets) remove_assets(set);
  return 0;
}
