// SPDX-License-Identifier: MIT
// embed_bench.cpp - how fast dulse embed writes its sources.
//
//   asm/LABEL, c/LABEL  embed_write_source into memory, on kelp_bench's five
//                       1 MiB inputs (tests/support's sample_inputs) and on
//                       16 MiB of random bytes, the largest input embed takes
//   program/16MiB       the built dulse, `dulse embed big.bin big.s big.h`,
//                       reading the file and replacing both outputs in a
//                       scratch directory (wall time of the whole run)
//
// Goal: at least 200 MB/s of input for each (MB/s counts input bytes;
// Google Benchmark prints binary units, so 200 MB/s is 191 MiB/s). Before
// anything is timed, each source's data lines are read back and must give
// the input; a benchmark whose check fails is skipped with an error.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "embed/embed.h"
#include "sample_inputs.h"

extern char** environ;

using namespace romtools;

namespace {

struct labelled_input {
  std::string label;
  std::vector<uint8_t> bytes;
  std::string check_error[2];  // per language: empty when the source gives the input back
};

std::vector<labelled_input>& inputs() {
  static std::vector<labelled_input> all;
  return all;
}

const embed_symbol SYMBOLS[2] = {
    {"tiles", EMBED_DEFAULT_SECTION, embed_language_asm},
    {"tiles", EMBED_DEFAULT_SECTION, embed_language_c},
};

int hex_value(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// Every "0xHH" after the first line that opens the data ("tiles:" or "= {"),
// up to the line after the data; what the generator's own tests check in
// detail, here only as a guard that the timed code is the right code.
std::vector<uint8_t> data_of(const std::string& text, bool assembler) {
  std::vector<uint8_t> bytes;
  size_t at = text.find(assembler ? "\ntiles:\n" : "= {\n");
  const size_t end = text.find(assembler ? "\n\t.global tiles_end" : "\n};\n");
  if (at == std::string::npos || end == std::string::npos) return bytes;
  while ((at = text.find("0x", at)) != std::string::npos && at < end) {
    bytes.push_back(static_cast<uint8_t>(hex_value(text[at + 2]) * 16 + hex_value(text[at + 3])));
    at += 4;
  }
  return bytes;
}

void check_input(labelled_input& in) {
  for (int l = 0; l < 2; ++l) {
    std::string text(embed_source_capacity(SYMBOLS[l], in.bytes.size()), '\0');
    text.resize(embed_write_source(SYMBOLS[l], in.bytes.data(), in.bytes.size(), &text[0]));
    if (data_of(text, l == 0) != in.bytes) in.check_error[l] = "the source does not give the input back";
  }
}

void run_source(benchmark::State& state, const labelled_input* in, int l) {
  if (!in->check_error[l].empty()) {
    state.SkipWithError(in->check_error[l].c_str());
    return;
  }
  std::vector<char> text(embed_source_capacity(SYMBOLS[l], in->bytes.size()));
  size_t length = 0;
  for (auto _ : state) {
    length = embed_write_source(SYMBOLS[l], in->bytes.data(), in->bytes.size(), text.data());
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in->bytes.size()));
  state.counters["text_per_byte"] = static_cast<double>(length) / static_cast<double>(in->bytes.size());
}

// The built program on the 16 MiB input in a scratch directory.
struct program_run {
  std::string dir;
  std::string error;
};

program_run& scratch() {
  static program_run run;
  return run;
}

int run_dulse(const std::string& dir) {
  const std::string in = dir + "/big.bin";
  const std::string out = dir + "/big.s";
  const std::string header = dir + "/big.h";
  const char* argv[] = {DULSE_PATH, "embed", in.c_str(), out.c_str(), header.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, DULSE_PATH, nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void run_program(benchmark::State& state, const labelled_input* in) {
  program_run& run = scratch();
  if (!run.error.empty()) {
    state.SkipWithError(run.error.c_str());
    return;
  }
  for (auto _ : state) {
    if (run_dulse(run.dir) != 0) {
      state.SkipWithError("dulse embed failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in->bytes.size()));
}

void prepare_program(const labelled_input& big) {
  program_run& run = scratch();
  char pattern[] = "/tmp/embed-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    run.error = "no scratch directory";
    return;
  }
  run.dir = pattern;
  FILE* f = fopen((run.dir + "/big.bin").c_str(), "wb");
  if (f == nullptr || fwrite(big.bytes.data(), 1, big.bytes.size(), f) != big.bytes.size() || fclose(f) != 0) {
    run.error = "cannot write the input";
    return;
  }
  if (run_dulse(run.dir) != 0) run.error = "dulse embed failed";
}

void remove_scratch() {
  const program_run& run = scratch();
  if (run.dir.empty()) return;
  for (const char* name : {"/big.bin", "/big.s", "/big.h"}) unlink((run.dir + name).c_str());
  rmdir(run.dir.c_str());
}

}  // namespace

int main(int argc, char** argv) {
#ifndef NDEBUG
  printf("warning: embed_bench built without optimisation (not a Release build); figures mean little\n");
#endif
  for (const test_support::sample_kind& kind : test_support::SAMPLE_KINDS) {
    labelled_input in;
    in.label = kind.label;
    in.bytes = kind.make(size_t{1} << 20);
    inputs().push_back(std::move(in));
  }
  labelled_input big;
  big.label = "random_16MiB";
  big.bytes = test_support::make_random(EMBED_MAX_INPUT_SIZE);
  inputs().push_back(std::move(big));
  for (labelled_input& in : inputs()) check_input(in);
  prepare_program(inputs().back());

  for (const labelled_input& in : inputs()) {
    benchmark::RegisterBenchmark(("asm/" + in.label).c_str(), run_source, &in, 0)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("c/" + in.label).c_str(), run_source, &in, 1)->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("program/16MiB", run_program, &inputs().back())
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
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
