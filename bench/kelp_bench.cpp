// SPDX-License-Identifier: MIT
// kelp_bench.cpp - kelp's encoder against the plain second implementation,
// and the peak memory of a kelp run.
//
// Each labelled input (1 MiB, generated from a fixed seed by tests/support's
// sample_inputs, so every run and every machine measures the same bytes) gets
// two benchmarks side by side: `encode` (kelp's encoder) and `plain_encode`
// (the plain byte-at-a-time implementation the tests use as a second
// opinion). Before anything is timed, both encoders run once on every input
// and their streams must be identical and decode back to the input; a
// benchmark whose input fails that check is skipped with an error instead of
// being measured.
//
// Unless --kelp_memory=off is given, a table of kelp's peak memory comes
// first: the built kelp program is run on generated files and its peak
// resident set (VmHWM) is read from /proc at the moment it exits, with the
// process held under ptrace exit tracing. The wait4 figure (ru_maxrss) is not
// used, since Linux folds the forking parent's resident set into it. The run
// on an empty file is the baseline (loader and C library); "net" is the raw
// peak less that baseline, and the goal is net <= n + (4 + n + ceil(n/8)) +
// 1 MiB.
//
// --once=LABEL/ENCODER (ENCODER is encode or plain_encode) runs that encoder
// once on that input and exits, for instruction counts under callgrind.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "lz77_decode.h"
#include "kelp_encode.h"
#include "lz77/lz77.h"
#include "plain_encoder.h"
#include "sample_inputs.h"

using namespace romtools;

namespace {

constexpr size_t INPUT_SIZE = size_t{1} << 20;

using test_support::random_source;

struct labelled_input {
  const char* label;
  std::vector<uint8_t> (*make)(size_t size);
  std::vector<uint8_t> bytes;
  std::string check_error;  // empty when both encoders agree and the stream decodes
  int32_t stream_length = 0;
};

std::vector<labelled_input>& inputs() {
  static std::vector<labelled_input> all = {
      {"text", test_support::make_text, {}, {}},
      {"code", test_support::make_code, {}, {}},
      {"random", test_support::make_random, {}, {}},
      {"runs", test_support::make_runs, {}, {}},
      {"tree_chain", test_support::make_tree_chain, {}, {}},
  };
  return all;
}

using encoder_function = int32_t (*)(const uint8_t*, int32_t, uint8_t*);

// Both encoders once, outside any timing: same bytes, and a stream that
// decodes to the input.
void check_input(labelled_input& in) {
  const int32_t n = static_cast<int32_t>(in.bytes.size());
  std::vector<uint8_t> mine(static_cast<size_t>(lz77_worst_case_size(n)));
  std::vector<uint8_t> plain(mine.size());
  int32_t mine_length = kelp_encode(in.bytes.data(), n, mine.data());
  int32_t plain_length = plain_encode(in.bytes.data(), n, plain.data());
  in.stream_length = mine_length;
  if (mine_length != plain_length ||
      std::memcmp(mine.data(), plain.data(), static_cast<size_t>(mine_length)) != 0) {
    in.check_error = "encode and plain_encode give different streams";
    return;
  }
  lz77_reference::decode_result decoded = lz77_reference::decode_lz77(mine.data(), static_cast<size_t>(mine_length));
  if (decoded.status != lz77_reference::decode_status::ok || decoded.output != in.bytes ||
      decoded.consumed != static_cast<size_t>(mine_length)) {
    in.check_error = "the stream does not decode to the input";
  }
}

void run_encoder(benchmark::State& state, const labelled_input* in, encoder_function fn) {
  if (!in->check_error.empty()) {
    state.SkipWithError(in->check_error.c_str());
    return;
  }
  const int32_t n = static_cast<int32_t>(in->bytes.size());
  // The output buffer starts on a page of its own, for both encoders and in
  // every build. From wherever the heap happens to put it, its address
  // modulo 4096 against the encoder's arrays can move the runs figure by 40%
  // between builds with the same encoder.
  const size_t capacity = static_cast<size_t>(lz77_worst_case_size(n) + 4095) / 4096 * 4096;
  std::unique_ptr<uint8_t, decltype(&std::free)> out(static_cast<uint8_t*>(std::aligned_alloc(4096, capacity)), &std::free);
  if (!out) {
    state.SkipWithError("no memory for the output buffer");
    return;
  }
  for (auto _ : state) {
    int32_t length = fn(in->bytes.data(), n, out.get());
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
  state.counters["ratio"] = static_cast<double>(in->stream_length) / n;
}

// --- peak memory of the kelp program ---

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

long read_vm_hwm_kib(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE* f = fopen(path, "r");
  if (f == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
  }
  fclose(f);
  return kib;
}

// Runs `kelp in out` with its output discarded and returns its VmHWM in KiB
// as it exits, or -1 when that cannot be measured or kelp fails.
long kelp_peak_kib(const char* kelp, const std::string& in, const std::string& out) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, STDOUT_FILENO);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    raise(SIGSTOP);
    execl(kelp, kelp, in.c_str(), out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return -1;
  ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
  ptrace(PTRACE_CONT, child, nullptr, nullptr);
  long peak = -1;
  for (;;) {
    if (waitpid(child, &status, 0) != child) return -1;
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    long signal_to_pass = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      peak = read_vm_hwm_kib(child);
    } else if (WSTOPSIG(status) != SIGTRAP) {
      signal_to_pass = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(signal_to_pass));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return peak;
}

// Returns false when a run is over its budget.
bool report_kelp_memory(const char* kelp) {
  char dir_template[] = "/tmp/kelp_bench.XXXXXX";
  if (mkdtemp(dir_template) == nullptr) {
    printf("kelp memory: cannot create a temporary directory\n");
    return true;
  }
  const std::string dir = dir_template;
  const std::string out_path = dir + "/out.lz";

  struct memory_case {
    std::string label;
    std::vector<uint8_t> bytes;
  };
  std::vector<memory_case> cases;
  cases.push_back({"empty", {}});
  for (const labelled_input& in : inputs()) cases.push_back({in.label, in.bytes});
  {
    // The largest input kelp accepts, incompressible: the output buffer is
    // filled to its worst case.
    random_source rng(0xB16);
    std::vector<uint8_t> big(static_cast<size_t>(LZ77_MAX_INPUT_SIZE));
    for (uint8_t& b : big) b = static_cast<uint8_t>(rng.next() >> 56);
    cases.push_back({"random_16M", std::move(big)});
  }

  printf("kelp peak memory (VmHWM at exit, KiB; net = raw - empty-input baseline;\n"
         "budget = (n + worst-case output) / 1024 + 1024):\n");
  printf("%-12s %10s %10s %10s %10s %10s  %s\n", "input", "n", "stream", "raw", "net", "budget", "");
  long baseline = -1;
  bool all_ok = true;
  for (const memory_case& c : cases) {
    const std::string in_path = dir + "/" + c.label;
    if (!write_file(in_path, c.bytes)) {
      printf("%-12s cannot write the input file\n", c.label.c_str());
      continue;
    }
    long raw = kelp_peak_kib(kelp, in_path, out_path);
    struct stat st;
    long long stream = stat(out_path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    unlink(in_path.c_str());
    unlink(out_path.c_str());
    if (raw < 0) {
      printf("%-12s not measured (kelp failed, or ptrace is not allowed here)\n", c.label.c_str());
      continue;
    }
    if (baseline < 0) baseline = raw;
    const int64_t n = static_cast<int64_t>(c.bytes.size());
    const long budget = static_cast<long>((n + lz77_worst_case_size(n)) / 1024 + 1024);
    const long net = raw - baseline;
    const bool ok = net <= budget;
    all_ok = all_ok && ok;
    printf("%-12s %10lld %10lld %10ld %10ld %10ld  %s\n", c.label.c_str(), static_cast<long long>(n), stream,
           raw, net, budget, ok ? "ok" : "OVER BUDGET");
  }
  rmdir(dir.c_str());
  printf("\n");
  fflush(stdout);
  return all_ok;
}

int run_once(const std::string& run_name) {
  size_t slash = run_name.find('/');
  std::string label = run_name.substr(0, slash);
  std::string which = slash == std::string::npos ? "" : run_name.substr(slash + 1);
  encoder_function fn = which == "encode" ? kelp_encode : which == "plain_encode" ? plain_encode : nullptr;
  for (labelled_input& in : inputs()) {
    if (label != in.label || fn == nullptr) continue;
    in.bytes = in.make(INPUT_SIZE);
    const int32_t n = static_cast<int32_t>(in.bytes.size());
    std::vector<uint8_t> out(static_cast<size_t>(lz77_worst_case_size(n)));
    int32_t length = fn(in.bytes.data(), n, out.data());
    printf("%s: %d bytes -> %d bytes\n", run_name.c_str(), n, length);
    return 0;
  }
  printf("--once=LABEL/ENCODER: LABEL is text, code, random, runs or tree_chain;"
         " ENCODER is encode or plain_encode\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
#if !defined(__OPTIMIZE__) || !defined(NDEBUG)
  printf("WARNING: kelp_bench was built without optimisation or with assertions on;"
         " its figures are not meaningful. Use a Release build.\n\n");
#endif
  benchmark::Initialize(&argc, argv);
  bool measure_memory = true;
  const char* kelp = KELP_PATH;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--once=", 0) == 0) return run_once(arg.substr(7));
    if (arg == "--kelp_memory=off") {
      measure_memory = false;
    } else if (arg.rfind("--kelp=", 0) == 0) {
      kelp = argv[i] + 7;
    } else {
      printf("unknown argument %s (besides Google Benchmark's own: --once=LABEL/ENCODER,"
             " --kelp=PATH, --kelp_memory=off)\n", argv[i]);
      return 1;
    }
  }

  for (labelled_input& in : inputs()) {
    in.bytes = in.make(INPUT_SIZE);
    check_input(in);
    benchmark::RegisterBenchmark((std::string(in.label) + "/encode").c_str(), run_encoder, &in, kelp_encode)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(in.label) + "/plain_encode").c_str(), run_encoder, &in, plain_encode)
        ->Unit(benchmark::kMillisecond);
  }

  bool memory_ok = measure_memory ? report_kelp_memory(kelp) : true;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return memory_ok ? 0 : 1;
}
