// SPDX-License-Identifier: MIT
// sorrel_bench.cpp - speed and peak memory of sorrel on the largest container.
//
// The input is the largest container there is: header bytes 4 and 5 both
// 0xFF (PRG-ROM 2,080,768 bytes, CHR-ROM 1,040,384 bytes), both sections
// compressed with lzo1x_1. The image is generated from a fixed seed: PRG-ROM
// made of 1 KiB pieces of code-like bytes, lookup tables, copies of earlier
// pieces and 0xFF fill; CHR-ROM made of tiles drawn from a pool of 384, a
// quarter of them blank.
//
// Speed: unpack_npc against a floor of the same two lzo1x_decompress_safe
// calls alone. unpack_npc allocates its two section buffers on every call,
// so the fair floor ("floor_malloc_each") allocates and frees two buffers of
// the same sizes in every iteration too; "floor_preallocated" decodes into
// buffers allocated once and shows what the allocation costs. Goal:
// unpack_npc within 1.2 times floor_malloc_each.
//
// Memory: the built sorrel is run on the container written to a temporary
// directory, and its ru_maxrss is compared with a baseline run of sorrel that
// only prints its usage line. Goal: net peak (run minus baseline) no more than
// container + both section buffers + 1 MiB. A child forked from this process
// would inherit this process's resident memory into its ru_maxrss (Linux
// keeps the high-water mark of the memory image it replaces at exec), so
// sorrel is started by a small probe: this same program re-executed with
// --rss-probe before it builds any data; the probe forks and execs sorrel,
// waits for it with wait4 and reports the child's ru_maxrss.
//
// Every benchmark checks its output against the generated image once,
// outside the timed loop, and fails the run when it differs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <lzo/lzo1x.h>

#include "npc/npc_reader.h"

using namespace romtools;

extern char** environ;

namespace {

constexpr size_t HEADER_SIZE = 16;
constexpr size_t PRG_SIZE = 127u << 14;  // 2,080,768
constexpr size_t CHR_SIZE = 127u << 13;  // 1,040,384
constexpr const char* RSS_PROBE_FLAG = "--rss-probe";

using bytes = std::vector<uint8_t>;

uint32_t rng_state;
uint32_t next_random() {  // xorshift32
  rng_state ^= rng_state << 13;
  rng_state ^= rng_state >> 17;
  rng_state ^= rng_state << 5;
  return rng_state;
}

bytes make_prg() {
  static const uint8_t opcodes[] = {0xA9, 0x85, 0xA5, 0x8D, 0xAD, 0x20, 0x60, 0xD0, 0xF0, 0xE8,
                                    0xC8, 0x4C, 0x18, 0x69, 0x38, 0xE9, 0xBD, 0x9D, 0xCA, 0x10};
  constexpr size_t PIECE = 1024;
  bytes prg(PRG_SIZE, 0xFF);
  for (size_t piece = 0; piece < PRG_SIZE / PIECE; ++piece) {
    uint8_t* at = &prg[piece * PIECE];
    const uint32_t kind = piece == 0 ? 0 : next_random() % 10;
    if (kind < 4) {  // code: opcodes with random operands, absolute addresses in 0x8000-0xBFFF
      for (size_t i = 0; i < PIECE;) {
        const uint8_t op = opcodes[next_random() % sizeof opcodes];
        at[i++] = op;
        const bool absolute = op == 0x20 || op == 0x4C || op == 0x8D || op == 0xAD || op == 0xBD ||
                              op == 0x9D;
        if (absolute && i + 2 <= PIECE) {
          at[i++] = static_cast<uint8_t>(next_random());
          at[i++] = static_cast<uint8_t>(0x80 + next_random() % 0x40);
        } else if (op != 0x60 && op != 0xE8 && op != 0xC8 && op != 0x18 && op != 0x38 &&
                   op != 0xCA && i < PIECE) {
          at[i++] = static_cast<uint8_t>(next_random());
        }
      }
    } else if (kind < 6) {  // table: a smooth curve with a little noise
      const uint32_t step = 1 + next_random() % 7;
      for (size_t i = 0; i < PIECE; ++i) {
        at[i] = static_cast<uint8_t>((i * step) / 3 + (next_random() & 3));
      }
    } else if (kind < 8) {  // a routine or table repeated from an earlier piece
      std::memcpy(at, &prg[(next_random() % piece) * PIECE], PIECE);
    }  // else: unused space, left 0xFF
  }
  return prg;
}

bytes make_chr() {
  constexpr size_t TILE = 16;
  constexpr size_t POOL = 384;
  bytes pool(POOL * TILE);
  for (size_t t = 0; t < POOL; ++t) {
    for (size_t row = 0; row < 8; ++row) {
      const uint8_t plane0 = static_cast<uint8_t>(next_random());
      pool[t * TILE + row] = plane0;
      pool[t * TILE + 8 + row] = static_cast<uint8_t>(plane0 & next_random());
    }
  }
  bytes chr(CHR_SIZE, 0);
  for (size_t t = 0; t < CHR_SIZE / TILE; ++t) {
    if (next_random() % 4 == 0) continue;  // blank tile
    std::memcpy(&chr[t * TILE], &pool[(next_random() % POOL) * TILE], TILE);
  }
  return chr;
}

void append_block(const bytes& section, bytes* container) {
  static uint8_t work[LZO1X_1_MEM_COMPRESS];
  bytes stream(section.size() + section.size() / 16 + 64 + 3);
  lzo_uint stream_len = stream.size();
  if (lzo1x_1_compress(section.data(), section.size(), stream.data(), &stream_len, work) !=
      LZO_E_OK) {
    std::fprintf(stderr, "lzo1x_1_compress failed\n");
    std::abort();
  }
  const uint32_t block_length = static_cast<uint32_t>(8 + stream_len);
  for (unsigned i = 0; i < 4; ++i) container->push_back(static_cast<uint8_t>(block_length >> (8 * i)));
  for (unsigned i = 0; i < 4; ++i) container->push_back(0);  // block_reserved
  container->insert(container->end(), stream.begin(), stream.begin() + static_cast<long>(stream_len));
}

struct fixture {
  bytes image;      // the plain iNES image: header (bytes 4 and 5 = 0x7F), PRG-ROM, CHR-ROM
  bytes container;  // header with bytes 4 and 5 = 0xFF, PRG-ROM block, CHR-ROM block
  size_t prg_block = 0;  // offset of each block in the container
  size_t chr_block = 0;
  std::string error;     // set when unpack_npc does not restore the image
};

bool image_equals(const nes_image& got, const bytes& image) {
  return got.prg_size == PRG_SIZE && got.chr_size == CHR_SIZE &&
         std::memcmp(got.header, image.data(), HEADER_SIZE) == 0 &&
         std::memcmp(got.prg_rom, image.data() + HEADER_SIZE, PRG_SIZE) == 0 &&
         std::memcmp(got.chr_rom, image.data() + HEADER_SIZE + PRG_SIZE, CHR_SIZE) == 0;
}

const fixture& largest() {
  static const fixture f = [] {
    fixture f;
    rng_state = 0x9E3779B9u;
    const bytes prg = make_prg();
    const bytes chr = make_chr();
    bytes header = {'N', 'E', 'S', 0x1A, 0x7F, 0x7F, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    f.image = header;
    f.image.insert(f.image.end(), prg.begin(), prg.end());
    f.image.insert(f.image.end(), chr.begin(), chr.end());

    header[4] = 0xFF;
    header[5] = 0xFF;
    f.container = header;
    f.prg_block = f.container.size();
    append_block(prg, &f.container);
    f.chr_block = f.container.size();
    append_block(chr, &f.container);

    bytes copy = f.container;
    nes_image got{};
    const npc_status status = unpack_npc(copy.data(), copy.size(), &got);
    if (status != npc_ok) {
      f.error = "unpack_npc returned status " + std::to_string(status);
    } else if (!image_equals(got, f.image)) {
      f.error = "unpack_npc did not restore the image";
    }
    release_image(&got);
    return f;
  }();
  return f;
}

void add_sizes(benchmark::State& state, const fixture& f) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(PRG_SIZE + CHR_SIZE));
  state.counters["container_bytes"] = static_cast<double>(f.container.size());
}

void BM_unpack_npc(benchmark::State& state) {
  const fixture& f = largest();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  bytes container = f.container;
  for (auto _ : state) {
    // unpack_npc cleared the two flags on the previous success.
    container[4] = 0xFF;
    container[5] = 0xFF;
    nes_image image{};
    const npc_status status = unpack_npc(container.data(), container.size(), &image);
    benchmark::DoNotOptimize(image.prg_rom);
    benchmark::DoNotOptimize(image.chr_rom);
    release_image(&image);
    if (status != npc_ok) {
      state.SkipWithError("unpack_npc failed");
      break;
    }
  }
  add_sizes(state, f);
}

// The two calls unpack_npc makes: input from block offset 8 to the end of
// the container, output capacity the announced size, no work memory.
bool decode_both(const fixture& f, uint8_t* prg, uint8_t* chr) {
  const uint8_t* base = f.container.data();
  const size_t size = f.container.size();
  lzo_uint prg_len = PRG_SIZE;
  lzo_uint chr_len = CHR_SIZE;
  const int prg_rc = lzo1x_decompress_safe(base + f.prg_block + 8, size - f.prg_block - 8, prg,
                                           &prg_len, nullptr);
  const int chr_rc = lzo1x_decompress_safe(base + f.chr_block + 8, size - f.chr_block - 8, chr,
                                           &chr_len, nullptr);
  return (prg_rc == LZO_E_OK || prg_rc == LZO_E_INPUT_NOT_CONSUMED) && prg_len == PRG_SIZE &&
         (chr_rc == LZO_E_OK || chr_rc == LZO_E_INPUT_NOT_CONSUMED) && chr_len == CHR_SIZE;
}

bool floor_output_ok(const fixture& f) {
  bytes prg(PRG_SIZE), chr(CHR_SIZE);
  return decode_both(f, prg.data(), chr.data()) &&
         std::memcmp(prg.data(), f.image.data() + HEADER_SIZE, PRG_SIZE) == 0 &&
         std::memcmp(chr.data(), f.image.data() + HEADER_SIZE + PRG_SIZE, CHR_SIZE) == 0;
}

void BM_floor_malloc_each(benchmark::State& state) {
  const fixture& f = largest();
  if (!floor_output_ok(f)) {
    state.SkipWithError("lzo1x_decompress_safe did not restore the image");
    return;
  }
  for (auto _ : state) {
    uint8_t* prg = static_cast<uint8_t*>(std::malloc(PRG_SIZE));
    uint8_t* chr = static_cast<uint8_t*>(std::malloc(CHR_SIZE));
    const bool ok = prg != nullptr && chr != nullptr && decode_both(f, prg, chr);
    benchmark::DoNotOptimize(prg);
    benchmark::DoNotOptimize(chr);
    std::free(prg);
    std::free(chr);
    if (!ok) {
      state.SkipWithError("decode failed");
      break;
    }
  }
  add_sizes(state, f);
}

void BM_floor_preallocated(benchmark::State& state) {
  const fixture& f = largest();
  if (!floor_output_ok(f)) {
    state.SkipWithError("lzo1x_decompress_safe did not restore the image");
    return;
  }
  bytes prg(PRG_SIZE), chr(CHR_SIZE);
  for (auto _ : state) {
    const bool ok = decode_both(f, prg.data(), chr.data());
    benchmark::DoNotOptimize(prg.data());
    benchmark::DoNotOptimize(chr.data());
    if (!ok) {
      state.SkipWithError("decode failed");
      break;
    }
  }
  add_sizes(state, f);
}

// --- runs of the built sorrel program ---

struct temp_files {
  std::string dir, npc, nes;
  temp_files() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/sorrel_bench.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    dir = pattern;
    npc = dir + "/largest.npc";
    nes = dir + "/largest.nes";
  }
  ~temp_files() {
    if (dir.empty()) return;
    unlink(npc.c_str());
    unlink(nes.c_str());
    rmdir(dir.c_str());
  }
};

bool write_file(const std::string& name, const bytes& data) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  return std::fclose(file) == 0 && ok;
}

bool file_equals(const std::string& name, const bytes& data) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return false;
  bytes got(data.size() + 1);
  const size_t n = std::fread(got.data(), 1, got.size(), file);
  std::fclose(file);
  return n == data.size() && std::memcmp(got.data(), data.data(), n) == 0;
}

// Starts argv[0] with argv, standard output to /dev/null; returns its exit
// status (-1 when it could not run). posix_spawn is quick from a large
// process, but its child inherits the whole of this process's resident set
// into ru_maxrss; fork copies only the private pages, which in the small
// probe are a few hundred KiB.
int run_quietly(char* const* argv, struct rusage* usage, bool use_fork) {
  pid_t pid;
  if (use_fork) {
    pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      const int null_fd = open("/dev/null", O_WRONLY);
      if (null_fd >= 0) dup2(null_fd, STDOUT_FILENO);
      execv(argv[0], argv);
      _exit(127);
    }
  } else {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
  }
  int status = 0;
  if (wait4(pid, &status, 0, usage) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The probe: argv is "--rss-probe PROGRAM ARGS...". Runs PROGRAM and prints
// "<exit status> <ru_maxrss in KiB> <probe's own anonymous RSS in KiB>".
int rss_probe(char** argv) {
  long anon_kib = -1;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::strncmp(line, "RssAnon:", 8) == 0) anon_kib = std::atol(line + 8);
    }
    std::fclose(status);
  }
  struct rusage usage {};
  const int code = run_quietly(argv, &usage, true);
  std::printf("%d %ld %ld\n", code, usage.ru_maxrss, anon_kib);
  return 0;
}

struct probe_result {
  int exit_code = -1;
  long maxrss_kib = -1;
  long probe_anon_kib = -1;
};

// Runs the probe (this program, re-executed) on PROGRAM ARGS and reads its line.
probe_result probe(std::vector<std::string> args) {
  probe_result result;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return result;
  self[n] = '\0';
  args.insert(args.begin(), {self, RSS_PROBE_FLAG});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe(fds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc == 0) {
    char line[128] = {};
    size_t got = 0;
    ssize_t r;
    while (got < sizeof line - 1 && (r = read(fds[0], line + got, sizeof line - 1 - got)) > 0) {
      got += static_cast<size_t>(r);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (std::sscanf(line, "%d %ld %ld", &result.exit_code, &result.maxrss_kib,
                    &result.probe_anon_kib) != 3) {
      result = probe_result{};
    }
  }
  close(fds[0]);
  return result;
}

// Wall time of a whole sorrel run on the largest container: start, read,
// decode, write, exit.
void BM_sorrel_run(benchmark::State& state) {
  const fixture& f = largest();
  temp_files files;
  if (files.dir.empty() || !write_file(files.npc, f.container)) {
    state.SkipWithError("cannot write the container to a temporary directory");
    return;
  }
  std::string program = SORREL_PATH;
  char* argv[] = {program.data(), files.npc.data(), files.nes.data(), nullptr};
  for (auto _ : state) {
    struct rusage usage {};
    if (run_quietly(argv, &usage, false) != 0) {
      state.SkipWithError("sorrel did not exit with 0");
      break;
    }
  }
  if (!file_equals(files.nes, f.image)) state.SkipWithError("sorrel's output differs from the image");
  add_sizes(state, f);
}

// Peak resident memory of a sorrel run on the largest container, against a
// run that only prints the usage line. Counters in KiB.
void BM_sorrel_peak_memory(benchmark::State& state) {
  const fixture& f = largest();
  temp_files files;
  if (files.dir.empty() || !write_file(files.npc, f.container)) {
    state.SkipWithError("cannot write the container to a temporary directory");
    return;
  }
  probe_result baseline, run;
  for (auto _ : state) {
    baseline = probe({SORREL_PATH});
    run = probe({SORREL_PATH, files.npc, files.nes});
  }
  if (baseline.exit_code != 1 || run.exit_code != 0) {
    state.SkipWithError("sorrel runs did not end with the expected exit codes");
    return;
  }
  if (!file_equals(files.nes, f.image)) {
    state.SkipWithError("sorrel's output differs from the image");
    return;
  }
  const double budget_kib =
      static_cast<double>(f.container.size() + PRG_SIZE + CHR_SIZE + (1u << 20)) / 1024.0;
  const double net_kib = static_cast<double>(run.maxrss_kib - baseline.maxrss_kib);
  state.counters["run_KiB"] = static_cast<double>(run.maxrss_kib);
  state.counters["baseline_KiB"] = static_cast<double>(baseline.maxrss_kib);
  state.counters["net_KiB"] = net_kib;
  state.counters["budget_KiB"] = budget_kib;
  state.counters["net_per_budget"] = net_kib / budget_kib;
  state.counters["probe_anon_KiB"] = static_cast<double>(run.probe_anon_kib);
}

}  // namespace

BENCHMARK(BM_unpack_npc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_floor_malloc_each)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_floor_preallocated)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sorrel_run)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sorrel_peak_memory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
  // The probe must start before any data is built, so its own resident
  // memory stays small.
  if (argc >= 3 && std::strcmp(argv[1], RSS_PROBE_FLAG) == 0) return rss_probe(argv + 2);

#ifndef __OPTIMIZE__
  benchmark::AddCustomContext("warning", "built without optimisation; timings are not meaningful");
#endif
  lzo_init();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
