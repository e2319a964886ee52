// SPDX-License-Identifier: MIT
// patch_bench.cpp - creating and applying patches between two 32 MiB ROMs.
//
//   bps_create   bps_create of the pair
//   bps_apply    bps_apply of that patch (CRC32s of source, patch and
//                target included)
//   ips_create, ips_apply   the same for IPS, over the first 16 MiB of each
//                ROM (IPS's offsets end there)
//
// The pair is a game-like 32 MiB ROM (random data, runs of fill, repeated
// blocks, a free 0xFF area at its end) and the same ROM with 100 of its
// streams (2 to 24 KiB each) changed: 60 rewritten in place, 40 moved to
// the free area, their old slots filled with 0xFF, as dulse insert --to
// --free leaves them. Goals: create under 1 s, apply under 0.2 s. Every
// run's output is compared with the modified ROM, and the patch is applied
// once by the oracles' plain applier before the timings start.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "patch/patch.h"
#include "patch_oracle.h"
#include "random_source.h"

using namespace romtools;

namespace {

using bytes = std::vector<uint8_t>;

constexpr size_t ROM_SIZE = size_t{32} << 20;
constexpr size_t FREE_START = ROM_SIZE - (size_t{2} << 20);  // the last 2 MiB are free
constexpr int STREAMS = 100;
constexpr int MOVED = 40;

struct rom_pair {
  bytes original;
  bytes modified;
};

rom_pair make_pair(size_t rom_size, size_t free_start) {
  test_support::random_source rng(2024);
  rom_pair p;
  bytes& rom = p.original;
  rom.reserve(rom_size);
  while (rom.size() < free_start) {
    const size_t piece = std::min<size_t>(free_start - rom.size(), 256 + rng.below(16384));
    const uint32_t kind = rng.below(4);
    if (kind == 0) {
      rom.insert(rom.end(), piece, rng.below(2) ? 0xFF : 0x00);
    } else if (kind == 1 && rom.size() > piece) {
      const size_t from = rng.below(static_cast<uint32_t>(rom.size() - piece));
      for (size_t k = 0; k < piece; ++k) rom.push_back(rom[from + k]);
    } else {
      for (size_t k = 0; k < piece; ++k) rom.push_back(rng.byte());
    }
  }
  rom.resize(rom_size, 0xFF);
  bytes& m = p.modified;
  m = rom;
  size_t free_at = free_start;
  for (int s = 0; s < STREAMS; ++s) {
    const size_t length = 2048 + rng.below(22 * 1024);
    const size_t at = (rng.below(static_cast<uint32_t>((free_start - length) / 4))) * 4;
    bytes stream(length);
    for (uint8_t& b : stream) b = rng.byte();
    if (s < MOVED && free_at + length <= rom_size) {
      std::fill(m.begin() + at, m.begin() + at + length, 0xFF);
      std::copy(stream.begin(), stream.end(), m.begin() + free_at);
      free_at += (length + 3) / 4 * 4;
    } else {
      std::copy(stream.begin(), stream.end(), m.begin() + at);
    }
  }
  return p;
}

const rom_pair& full_pair() {
  static const rom_pair p = make_pair(ROM_SIZE, FREE_START);
  return p;
}
// For IPS: a 16 MiB pair of the same make.
const rom_pair& ips_pair() {
  static const rom_pair p = make_pair(size_t{16} << 20, (size_t{16} << 20) - (size_t{1} << 20));
  return p;
}

bytes create_with(patch_status (*create)(const uint8_t*, size_t, const uint8_t*, size_t, patch_output*),
                  const rom_pair& p) {
  patch_output out;
  if (create(p.original.data(), p.original.size(), p.modified.data(), p.modified.size(), &out) != patch_ok) {
    fprintf(stderr, "create failed\n");
    abort();
  }
  bytes patch(out.bytes, out.bytes + out.size);
  patch_output_free(&out);
  return patch;
}

void check_with_oracle(const rom_pair& p, const bytes& patch) {
  const patch_reference::apply_result r = patch_reference::apply_any(p.original, patch);
  if (!r.ok || r.output != p.modified) {
    fprintf(stderr, "the oracle's apply does not give the modified ROM: %s\n", r.ok ? "other bytes" : r.fault.c_str());
    abort();
  }
}

void run_create(benchmark::State& state,
                patch_status (*create)(const uint8_t*, size_t, const uint8_t*, size_t, patch_output*),
                const rom_pair& p) {
  check_with_oracle(p, create_with(create, p));
  size_t patch_size = 0;
  for (auto _ : state) {
    patch_output out;
    if (create(p.original.data(), p.original.size(), p.modified.data(), p.modified.size(), &out) != patch_ok) {
      state.SkipWithError("create failed");
      break;
    }
    patch_size = out.size;
    patch_output_free(&out);
  }
  state.counters["patch_bytes"] = static_cast<double>(patch_size);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.modified.size()));
}

void run_apply(benchmark::State& state,
               patch_status (*create)(const uint8_t*, size_t, const uint8_t*, size_t, patch_output*),
               patch_result (*apply)(const uint8_t*, size_t, const uint8_t*, size_t, patch_output*),
               const rom_pair& p) {
  const bytes patch = create_with(create, p);
  check_with_oracle(p, patch);
  for (auto _ : state) {
    patch_output out;
    const patch_result r = apply(p.original.data(), p.original.size(), patch.data(), patch.size(), &out);
    if (r.status != patch_ok || out.size != p.modified.size() ||
        memcmp(out.bytes, p.modified.data(), out.size) != 0) {
      patch_output_free(&out);
      state.SkipWithError("the apply does not give the modified ROM");
      break;
    }
    patch_output_free(&out);
  }
  state.counters["patch_bytes"] = static_cast<double>(patch.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.modified.size()));
}

void BM_bps_create(benchmark::State& state) { run_create(state, bps_create, full_pair()); }
void BM_bps_apply(benchmark::State& state) { run_apply(state, bps_create, bps_apply, full_pair()); }
void BM_ips_create(benchmark::State& state) { run_create(state, ips_create, ips_pair()); }
void BM_ips_apply(benchmark::State& state) { run_apply(state, ips_create, ips_apply, ips_pair()); }

BENCHMARK(BM_bps_create)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_bps_apply)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ips_create)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ips_apply)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
#if !defined(__OPTIMIZE__) || !defined(NDEBUG)
  printf("WARNING: patch_bench was built without optimisation or with assertions on;"
         " its figures are not meaningful. Use a Release build.\n\n");
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
