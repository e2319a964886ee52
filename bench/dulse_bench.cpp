// SPDX-License-Identifier: MIT
// dulse_bench.cpp - dulse's decoder and compress modes on the kelp
// benchmark's inputs.
//
// The five labelled 1 MiB inputs of kelp_bench (tests/support's
// sample_inputs: text, code, random, runs, tree_chain) each get:
//
//   decompress    lz77_decode of kelp's stream (MB/s of decoded bytes)
//   kelp          lz77_encode with no option: kelp's own encoder, the yardstick
//   vram          compress --vram (kelp's encoder and the rewrite)
//   best          compress --best (exact matches and the optimal parse)
//   best_vram     compress --best --vram
//
// Goals: decompress at least 1 GB/s on text and code; vram within 1.1x and
// best within 2x of kelp's time. Before anything is timed every mode runs
// once on every input and its stream must decode, with the tests'
// independent decoder, back to the input (and dulse's decoder must give the
// same bytes); a benchmark whose check fails is skipped with an error.
//
// The built dulse, on each input and on tile data written to a scratch
// directory, times `compress --best` (program_best) against `compress
// --format=auto --best` (program_auto_best), which writes the smallest of
// the best LZ77, run-length and Huffman streams: the goal is auto within
// 2.5x of --best alone. Auto's stream is checked first with the oracle of
// the format its type byte names, and must be no larger than --best's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "auto_compress.h"
#include "gba_formats_decode.h"
#include "huffman_decode.h"
#include "lz77/lz77_compress.h"
#include "lz77_decode.h"
#include "lz77/lz77_decoder.h"
#include "sample_inputs.h"
#include "tile_input.h"

extern char** environ;

using namespace romtools;

namespace {

constexpr size_t INPUT_SIZE = size_t{1} << 20;

struct mode {
  const char* label;
  encode_options options;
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

std::vector<uint8_t> compress(const std::vector<uint8_t>& input, const encode_options& options) {
  const int32_t n = static_cast<int32_t>(input.size());
  std::vector<uint8_t> stream(static_cast<size_t>(lz77_encode_capacity(n)));
  int32_t length = 0;
  if (lz77_encode(nullptr, input.data(), n, options, stream.data(), &length) != encode_ok) return {};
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
  std::vector<uint8_t> out(in.bytes.size() + LZ77_DECODE_SLACK);
  stream_result r;
  if (lz77_decode(kelp.data(), kelp.size(), out.data(), &r) != stream_ok ||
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
  std::vector<uint8_t> out(in->bytes.size() + LZ77_DECODE_SLACK);
  for (auto _ : state) {
    stream_result r;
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
  std::vector<uint8_t> out(static_cast<size_t>(lz77_encode_capacity(n)));
  for (auto _ : state) {
    int32_t length = 0;
    lz77_encode(nullptr, in->bytes.data(), n, MODES[m].options, out.data(), &length);
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
  state.counters["ratio"] = static_cast<double>(in->streams[m].size()) / n;
  state.counters["vs_kelp"] = static_cast<double>(in->streams[m].size()) / static_cast<double>(in->streams[0].size());
}

// --- the built program: --best against --format=auto --best ---

struct program_input {
  std::string label;
  std::vector<uint8_t> bytes;
  std::string path;   // the input file in the scratch directory
  std::string error;  // empty when the check passed
};

std::string& scratch_dir() {
  static std::string dir;
  return dir;
}

std::vector<program_input>& program_inputs() {
  static std::vector<program_input> all;
  return all;
}

// The dulse that program_auto_best_baseline runs, or empty.
std::string& baseline_path() {
  static std::string path;
  return path;
}

// Runs `dulse compress [--format=auto] --best IN OUT` (the built dulse, or
// program) with standard error sent to /dev/null (auto names its choice
// there); the exit status, or -1.
int run_dulse_compress(const std::string& in, const std::string& out, bool automatic,
                       const char* program = DULSE_PATH) {
  std::vector<const char*> argv = {program, "compress"};
  if (automatic) argv.push_back("--format=auto");
  argv.push_back("--best");
  argv.push_back(in.c_str());
  argv.push_back(out.c_str());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool read_file(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bytes->clear();
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
  return fclose(f) == 0;
}

// The stream decoded by the oracle of the format its type byte names; with
// layered, a filter's stream decoded back to the input by the filter's
// oracle is taken too.
bool decodes_to(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& input, bool layered = true) {
  if (stream.empty()) return false;
  std::vector<uint8_t> output;
  switch (stream[0]) {
    case 0x10: {
      const lz77_reference::decode_result r = lz77_reference::decode_lz77(stream);
      if (r.status != lz77_reference::decode_status::ok) return false;
      output = r.output;
      break;
    }
    case 0x30: {
      const formats_reference::decoded d = formats_reference::decode_rle(stream);
      if (d.status != formats_reference::verdict::ok) return false;
      output = d.output;
      break;
    }
    case 0x24:
    case 0x28: {
      const huffman_reference::decode_result r = huffman_reference::decode_huffman(stream.data(), stream.size());
      if (r.status != huffman_reference::decode_status::ok) return false;
      output = r.output;
      output.resize(r.declared_size);
      break;
    }
    case 0x81:
    case 0x82: {
      const formats_reference::decoded d = formats_reference::decode_filter(stream);
      return d.status == formats_reference::verdict::ok && d.output == input;
    }
    default:
      return false;
  }
  return output == input || (layered && decodes_to(output, input, false));
}

void prepare_program_input(program_input& in) {
  in.path = scratch_dir() + "/" + in.label;
  FILE* f = fopen(in.path.c_str(), "wb");
  if (f == nullptr || fwrite(in.bytes.data(), 1, in.bytes.size(), f) != in.bytes.size() || fclose(f) != 0) {
    in.error = "cannot write the input";
    return;
  }
  std::vector<uint8_t> best, automatic;
  if (run_dulse_compress(in.path, in.path + ".best", false) != 0 ||
      run_dulse_compress(in.path, in.path + ".auto", true) != 0 || !read_file(in.path + ".best", &best) ||
      !read_file(in.path + ".auto", &automatic)) {
    in.error = "dulse compress failed";
  } else if (!decodes_to(automatic, in.bytes)) {
    in.error = "auto's stream does not decode to the input";
  } else if (automatic.size() > best.size()) {
    in.error = "auto's stream is larger than --best's";
  }
}

void run_program(benchmark::State& state, const program_input* in, bool automatic, const char* program) {
  if (!in->error.empty()) {
    state.SkipWithError(in->error.c_str());
    return;
  }
  const std::string out = in->path + (automatic ? ".auto" : ".best");
  for (auto _ : state) {
    if (run_dulse_compress(in->path, out, automatic, program) != 0) {
      state.SkipWithError("dulse compress failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in->bytes.size()));
}

// auto_compress in-process on size bytes of tile data, with threads (0:
// the machine's, whatever the size); the stream must decode to the input.
void run_auto_threads(benchmark::State& state, int64_t size, unsigned threads) {
  const std::vector<uint8_t> input = test_support::make_tiles(static_cast<size_t>(size));
  const unsigned used = threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : threads;
  encode_options options;
  options.best = true;
  malloc_ptr<uint8_t[]> stream;
  int32_t length = 0;
  auto_choice chosen;
  if (!auto_compress(input.data(), static_cast<int32_t>(size), options, used, &stream, &length, &chosen) ||
      !decodes_to(std::vector<uint8_t>(stream.get(), stream.get() + length), input)) {
    state.SkipWithError("auto's stream does not decode to the input");
    return;
  }
  for (auto _ : state) {
    auto_compress(input.data(), static_cast<int32_t>(size), options, used, &stream, &length, &chosen);
    benchmark::DoNotOptimize(stream.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void remove_scratch() {
  if (scratch_dir().empty()) return;
  for (const program_input& in : program_inputs()) {
    for (const char* suffix : {"", ".best", ".auto"}) unlink((in.path + suffix).c_str());
  }
  rmdir(scratch_dir().c_str());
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
  char pattern[] = "/tmp/dulse-bench-XXXXXX";
  if (mkdtemp(pattern) != nullptr) scratch_dir() = pattern;
  for (const test_support::sample_kind& kind : test_support::SAMPLE_KINDS) {
    program_inputs().push_back({kind.label, kind.make(INPUT_SIZE), "", ""});
  }
  program_inputs().push_back({"tiles", test_support::make_tiles(INPUT_SIZE), "", ""});
  for (program_input& in : program_inputs()) {
    if (scratch_dir().empty()) {
      in.error = "no scratch directory";
    } else {
      prepare_program_input(in);
    }
  }
  const char* baseline = getenv("DULSE_BENCH_BASELINE");
  if (baseline != nullptr) baseline_path() = baseline;
  for (const program_input& in : program_inputs()) {
    for (const bool automatic : {false, true}) {
      benchmark::RegisterBenchmark(((automatic ? "program_auto_best/" : "program_best/") + in.label).c_str(),
                                   run_program, &in, automatic, DULSE_PATH)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
    if (!baseline_path().empty()) {
      benchmark::RegisterBenchmark(("program_auto_best_baseline/" + in.label).c_str(), run_program, &in, true,
                                   baseline_path().c_str())
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  for (const int64_t size : {1024, 4096, 8192, 16384, 65536}) {
    for (const unsigned threads : {1u, 0u}) {
      benchmark::RegisterBenchmark(
          ("auto_threads/" + std::to_string(size) + "/" + (threads == 1 ? "1" : "all")).c_str(), run_auto_threads,
          size, threads)
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    remove_scratch();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  remove_scratch();
  return 0;
}
