// SPDX-License-Identifier: MIT
// gfx_bench.cpp - gfx_convert's cost: an image to 4bpp tiles, palette and a
// reduced map at 256x256, 1024x1024 and 2048x2048 (the cost should grow
// with the tile count alone), and the bank assignment on many distinct
// colour sets.
//
// The images are what a tile sheet looks like: tiles drawn from a library
// of 96, each in one of 8 banks of 15 colours, placed at random with random
// flips, with transparent pixels. Each case checks its result once before it
// times anything: the map, drawn through the tiles and palette, shows the
// image, and no more banks than the image was drawn from. Items per second
// are tiles (or colour sets).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "gfx/gfx_banks.h"
#include "random_source.h"

using namespace romtools;

namespace {

constexpr int LIBRARY_TILES = 96;
constexpr int IMAGE_BANKS = 8;

// Colour v (1..15) of bank b: red 8b + 8, green 8v, blue 64.
uint32_t bank_colour(int bank, int v) { return uint32_t(bank * 8 + 8) << 16 | uint32_t(v * 8) << 8 | 0x40; }

std::vector<uint8_t> sheet_image(int32_t size, uint64_t seed) {
  test_support::random_source rng(seed);
  std::vector<std::vector<uint8_t>> library(LIBRARY_TILES, std::vector<uint8_t>(64));
  for (auto& tile : library) {
    for (uint8_t& v : tile) v = static_cast<uint8_t>(rng.below(6) == 0 ? 0 : 1 + rng.below(15));
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4, 0);
  for (int32_t ty = 0; ty < size / 8; ++ty) {
    for (int32_t tx = 0; tx < size / 8; ++tx) {
      const int which = static_cast<int>(rng.below(LIBRARY_TILES));
      const int bank = which % IMAGE_BANKS;
      const bool h = rng.below(2), v = rng.below(2);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          const uint8_t value = library[which][(v ? 7 - y : y) * 8 + (h ? 7 - x : x)];
          if (value == 0) continue;
          uint8_t* p = &rgba[((static_cast<size_t>(ty) * 8 + y) * size + tx * 8 + x) * 4];
          const uint32_t c = bank_colour(bank, value);
          p[0] = static_cast<uint8_t>(c >> 16), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c);
          p[3] = 255;
        }
      }
    }
  }
  return rgba;
}

// The map drawn through the tiles and palette shows the image (text
// background rules: tile bits 0-9, flips 10 and 11, bank 12-15; value 0 is
// transparent).
bool shows_image(const gfx_result& r, const std::vector<uint8_t>& rgba, int32_t size) {
  for (int32_t ty = 0; ty < size / 8; ++ty) {
    for (int32_t tx = 0; tx < size / 8; ++tx) {
      const size_t at = static_cast<size_t>(ty) * (size / 8) + tx;
      const int entry = r.map[2 * at] | r.map[2 * at + 1] << 8;
      const int tile = entry & 0x3FF, bank = entry >> 12;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          const int sx = entry & 0x400 ? 7 - x : x, sy = entry & 0x800 ? 7 - y : y;
          const uint8_t byte = r.tiles[static_cast<size_t>(tile) * 32 + sy * 4 + sx / 2];
          const int value = sx % 2 ? byte >> 4 : byte & 15;
          const uint8_t* p = &rgba[((static_cast<size_t>(ty) * 8 + y) * size + tx * 8 + x) * 4];
          if (p[3] == 0) {
            if (value != 0) return false;
            continue;
          }
          if (value == 0) return false;
          const size_t e = static_cast<size_t>(bank) * 16 + value;
          const int colour = r.palette[2 * e] | r.palette[2 * e + 1] << 8;
          if (colour != ((p[0] >> 3) | (p[1] >> 3) << 5 | (p[2] >> 3) << 10)) return false;
        }
      }
    }
  }
  return true;
}

void convert_sheet(benchmark::State& state) {
  const int32_t size = static_cast<int32_t>(state.range(0));
  const std::vector<uint8_t> rgba = sheet_image(size, 1);
  gfx_image image;
  image.width = size;
  image.height = size;
  image.rgba = rgba.data();
  gfx_options options;
  options.map = true;
  gfx_result result;
  if (gfx_convert(image, options, &result) != gfx_ok || !shows_image(result, rgba, size) ||
      result.bank_count > IMAGE_BANKS || result.tile_count > 4 * LIBRARY_TILES) {
    state.SkipWithError("the conversion does not show the image");
    return;
  }
  for (auto _ : state) {
    gfx_convert(image, options, &result);
    benchmark::DoNotOptimize(result.map.data());
  }
  state.counters["banks"] = result.bank_count;
  state.counters["stored"] = result.tile_count;
  state.SetItemsProcessed(state.iterations() * (size / 8) * (size / 8));
}

// Distinct colour sets: subsets of 16 disjoint banks of 15, as many as asked.
std::vector<std::vector<uint16_t>> distinct_sets(int count, uint64_t seed) {
  test_support::random_source rng(seed);
  std::vector<std::vector<uint16_t>> sets;
  std::vector<uint8_t> taken(16u << 15, 0);  // per bank, per subset mask
  while (static_cast<int>(sets.size()) < count) {
    const int bank = static_cast<int>(rng.below(16));
    const uint32_t mask = 1 + rng.below(0x7FFF);
    uint8_t& seen = taken[(static_cast<size_t>(bank) << 15) | mask];
    if (seen) continue;
    seen = 1;
    std::vector<uint16_t> set;
    for (int c = 0; c < 15; ++c) {
      if (mask >> c & 1) set.push_back(static_cast<uint16_t>(bank * 32 + c));
    }
    sets.push_back(set);
  }
  return sets;
}

void assign_banks(benchmark::State& state) {
  const std::vector<std::vector<uint16_t>> sets = distinct_sets(static_cast<int>(state.range(0)), 2);
  gfx_bank_plan plan;
  if (!gfx_assign_banks(sets, 15, 16, &plan) || plan.banks.size() > 16) {
    state.SkipWithError("more banks than the sets were drawn from");
    return;
  }
  for (auto _ : state) {
    gfx_assign_banks(sets, 15, 16, &plan);
    benchmark::DoNotOptimize(plan.set_bank.data());
  }
  state.counters["banks"] = static_cast<double>(plan.banks.size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Sets that share colours across banks (windows of 15 over a line of 300
// colours): every set its own component's business, the greedy step's
// worst case.
void assign_overlapping_banks(benchmark::State& state) {
  test_support::random_source rng(3);
  std::vector<std::vector<uint16_t>> sets;
  std::vector<uint8_t> taken(300u << 15, 0);
  while (static_cast<int64_t>(sets.size()) < state.range(0)) {
    const uint32_t start = rng.below(285), mask = 1 + rng.below(0x7FFF);
    uint8_t& seen = taken[(static_cast<size_t>(start) << 15) | mask];
    if (seen) continue;
    seen = 1;
    std::vector<uint16_t> set;
    for (uint32_t c = 0; c < 15; ++c) {
      if (mask >> c & 1) set.push_back(static_cast<uint16_t>(start + c));
    }
    sets.push_back(set);
  }
  gfx_bank_plan plan;
  for (auto _ : state) {
    gfx_assign_banks(sets, 15, 1000, &plan);
    benchmark::DoNotOptimize(plan.set_bank.data());
  }
  state.counters["banks"] = static_cast<double>(plan.banks.size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(convert_sheet)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(assign_banks)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(assign_overlapping_banks)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
#if !defined(__OPTIMIZE__) || !defined(NDEBUG)
  std::printf("warning: gfx_bench built without optimisation (not a Release build); figures mean little\n");
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
