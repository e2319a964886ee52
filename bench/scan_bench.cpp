// SPDX-License-Identifier: MIT
// scan_bench.cpp - rom_scan's time on a 32 MiB ROM like a game's and on
// ROMs built to be slow.
//
// The game-like ROM has a valid header, random filler, zeros and 0xFF, and
// streams of every format at aligned offsets (some pointed at); before it
// is timed, the scan must find every stream placed, with its sizes and
// pointers. The slow ones repeat one aligned word: a header of one format
// with a decoded size at the top of the default window, so that every
// aligned offset is a candidate whose stream is the words after it. Those
// whose candidates decode far reach the scan's work limit: their time is
// the time to reach it, and the scan must report candidates left
// unchecked, or the benchmark is skipped with an error. The game-like ROM
// must never reach it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "rom_fixture.h"
#include "rom/rom_scan.h"

using namespace romtools;

namespace {

constexpr size_t MIB = size_t{1} << 20;

struct placed {
  uint32_t offset;
  stream_format format;
  uint32_t stream_size;
  uint32_t decoded_size;
  uint32_t pointers;
};

struct game_rom {
  std::vector<uint8_t> bytes;
  std::vector<placed> streams;
};

void put32(std::vector<uint8_t>* rom, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) (*rom)[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// 32 MiB: a quarter random bytes (code, tables), a sixteenth each of zeros
// and 0xFF, and the rest streams of tile-like data, 64 bytes to 32 KiB,
// every format in turn; a third of them pointed at once, a third twice.
const game_rom& the_game_rom() {
  static const game_rom rom = [] {
    game_rom r;
    std::mt19937 rng(2024);
    r.bytes.resize(32 * MIB);
    for (uint8_t& b : r.bytes) b = static_cast<uint8_t>(rng());
    // No word of the filler is a ROM address: the pointers are the ones placed.
    for (size_t k = 3; k < r.bytes.size(); k += 4) {
      if ((r.bytes[k] & 0xFE) == 0x08) r.bytes[k] ^= 0x40;
    }
    std::fill(r.bytes.begin() + 24 * MIB, r.bytes.begin() + 26 * MIB, 0x00);
    std::fill(r.bytes.begin() + 30 * MIB, r.bytes.end(), 0xFF);
    std::fill(r.bytes.begin(), r.bytes.begin() + 0xC0, 0x00);
    put32(&r.bytes, 0, 0xEA00002E);
    r.bytes[0xB2] = 0x96;
    uint32_t pointer_at = 16 * MIB;  // a pointer table in the random filler
    for (uint32_t at = 8 * MIB; at < 16 * MIB - 40000;) {
      const stream_format format = static_cast<stream_format>(r.streams.size() % FORMAT_COUNT);
      std::vector<uint8_t> data(64 + rng() % 8192 * 4);
      for (size_t k = 0; k < data.size();) {
        const size_t run = 1 + rng() % 24;
        const uint8_t value = static_cast<uint8_t>(rng() % 6 * 0x11);
        for (size_t j = 0; j < run && k < data.size(); ++j, ++k) data[k] = static_cast<uint8_t>(value + j % 3);
      }
      const std::vector<uint8_t> stream = rom_fixture::encode(format, data);
      std::copy(stream.begin(), stream.end(), r.bytes.begin() + at);
      const uint32_t end = at + static_cast<uint32_t>(stream.size());
      r.bytes[end] = static_cast<uint8_t>(1 + rng() % 255);  // never padding
      const uint32_t pointers = static_cast<uint32_t>(r.streams.size() % 3);
      for (uint32_t p = 0; p < pointers; ++p, pointer_at += 4) put32(&r.bytes, pointer_at, ROM_BASE_ADDRESS + at);
      r.streams.push_back({at, format, static_cast<uint32_t>(stream.size()), static_cast<uint32_t>(data.size()),
                           pointers});
      at = (end + 8) / 4 * 4;
    }
    return r;
  }();
  return rom;
}

// Every aligned word the same.
std::vector<uint8_t> repeated_word(uint32_t word, size_t size) {
  std::vector<uint8_t> rom(size);
  for (size_t k = 0; k < size; k += 4) put32(&rom, k, word);
  return rom;
}

// Every byte one of the six type bytes, chosen at random.
std::vector<uint8_t> every_byte_a_type(size_t size) {
  static const uint8_t TYPES[] = {0x10, 0x24, 0x28, 0x30, 0x81, 0x82};
  std::mt19937 rng(7);
  std::vector<uint8_t> rom(size);
  for (uint8_t& b : rom) b = TYPES[rng() % 6];
  return rom;
}

void scan_game(benchmark::State& state) {
  const game_rom& rom = the_game_rom();
  rom_scan_result result;
  if (rom_scan(rom.bytes.data(), rom.bytes.size(), rom_scan_options(), &result) != rom_scan_ok) {
    state.SkipWithError("rom_scan failed");
    return;
  }
  size_t next = 0;
  for (size_t k = 0; k < result.count && next < rom.streams.size(); ++k) {
    const rom_stream& s = result.streams[k];
    const placed& p = rom.streams[next];
    if (s.offset != p.offset) continue;
    if (s.format != p.format || s.stream_size != p.stream_size || s.decoded_size != p.decoded_size ||
        s.pointers != p.pointers) {
      break;
    }
    ++next;
  }
  const size_t found = result.count;
  const size_t unchecked = result.unchecked;
  const uint64_t work = result.work_done;
  rom_scan_free(&result);
  if (next != rom.streams.size()) {
    state.SkipWithError("a placed stream was not found as placed");
    return;
  }
  if (unchecked != 0) {
    state.SkipWithError("a ROM like a game's reached the work limit");
    return;
  }
  for (auto _ : state) {
    rom_scan(rom.bytes.data(), rom.bytes.size(), rom_scan_options(), &result);
    benchmark::DoNotOptimize(result.count);
    rom_scan_free(&result);
  }
  state.counters["streams"] = static_cast<double>(found);
  state.counters["decoded_MiB"] = static_cast<double>(work) / MIB;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rom.bytes.size()));
}

// limited: whether the ROM is built to reach the default work limit.
void scan_built(benchmark::State& state, std::vector<uint8_t> (*make)(size_t), size_t size, bool limited) {
  const std::vector<uint8_t> rom = make(size);
  rom_scan_result result;
  size_t found = 0;
  size_t unchecked = 0;
  uint64_t work = 0;
  for (auto _ : state) {
    if (rom_scan(rom.data(), rom.size(), rom_scan_options(), &result) != rom_scan_ok) {
      state.SkipWithError("rom_scan failed");
      return;
    }
    found = result.count;
    unchecked = result.unchecked;
    work = result.work_done;
    rom_scan_free(&result);
  }
  if ((unchecked > 0) != limited) {
    state.SkipWithError(limited ? "the work limit was not reached" : "the work limit was reached");
    return;
  }
  state.counters["streams"] = static_cast<double>(found);
  state.counters["unchecked"] = static_cast<double>(unchecked);
  state.counters["decoded_MiB"] = static_cast<double>(work) / MIB;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rom.size()));
}

template <uint32_t WORD>
std::vector<uint8_t> words(size_t size) {
  return repeated_word(WORD, size);
}

// Two aligned words repeated: a header and the word after it.
template <uint32_t FIRST, uint32_t SECOND>
std::vector<uint8_t> word_pairs(size_t size) {
  std::vector<uint8_t> rom(size);
  for (size_t k = 0; k + 8 <= size; k += 8) {
    put32(&rom, k, FIRST);
    put32(&rom, k + 4, SECOND);
  }
  return rom;
}

int register_all() {
  benchmark::RegisterBenchmark("scan/game_32MiB", scan_game)->Unit(benchmark::kMillisecond);
  struct built {
    const char* label;
    std::vector<uint8_t> (*make)(size_t);
    size_t size;
    bool limited;
  };
  const built cases[] = {
      // Rejected on the header alone: sizes of 0x101010 and more.
      {"scan/every_byte_a_type_32MiB", every_byte_a_type, 32 * MIB, false},
      // 81 00 00 04: a 256 KiB 8-bit filter at every offset, each accepted
      // from its header; every offset is reported.
      {"scan/diff8_words_32MiB", words<0x04000081>, 32 * MIB, false},
      // 10 00 04 00: LZ77 headers of 1 KiB whose streams decode.
      {"scan/lz77_1KiB_words_32MiB", words<0x00040010>, 32 * MIB, true},
      // 10 00 00 04: LZ77 headers of 256 KiB whose streams decode in full.
      {"scan/lz77_256KiB_words_32MiB", words<0x04000010>, 32 * MIB, true},
      // 30 00 00 04: run-length headers of 256 KiB that decode nearly to
      // the end of the ROM before it ends them.
      {"scan/rle_256KiB_words_32MiB", words<0x04000030>, 32 * MIB, true},
      // 28 20 00 00, 01 C0 41 42: an 8-bit Huffman stream of 32 bytes at
      // every other word (a tree of two leaves; the next header is its bit
      // stream), and the same with 4-bit symbols: 4M small trees, each
      // checked and decoded on its own, which ROM_DECODE_COST charges.
      {"scan/huff8_32B_pairs_32MiB", word_pairs<0x00002028, 0x4241C001>, 32 * MIB, true},
      {"scan/huff4_32B_pairs_32MiB", word_pairs<0x00002024, 0x0201C001>, 32 * MIB, true},
  };
  for (const built& c : cases) {
    benchmark::RegisterBenchmark(c.label, scan_built, c.make, c.size, c.limited)->Unit(benchmark::kMillisecond);
  }
  return 0;
}

const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
