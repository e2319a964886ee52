// SPDX-License-Identifier: MIT
// rom_fixture.cpp - the generated ROMs of rom_fixture.h.
//
// Each stream's data is tile-like (runs, a few symbols, gradients) so that
// every format has something to compress; the filler around the streams is
// chosen so that no stream's end is taken for padding by accident: the word
// after each stream is random bytes with a nonzero first byte.
#include "rom_fixture.h"

#include <cstdlib>
#include <cstring>

#include "random_source.h"
#include "formats/formats.h"

using namespace romtools;

namespace rom_fixture {

std::vector<uint8_t> encode(stream_format format, const std::vector<uint8_t>& data) {
  const int32_t n = static_cast<int32_t>(data.size());
  const int64_t capacity = format_encode_capacity(format, n);
  std::vector<uint8_t> out(static_cast<size_t>(capacity));
  int32_t length = 0;
  // No memory for LZ77's parse: a broken test machine.
  if (format_encode(format, encode_options(), nullptr, data.data(), n, out.data(), capacity, &length) != encode_ok) {
    std::abort();
  }
  out.resize(static_cast<size_t>(length));
  return out;
}

namespace {

void put32(std::vector<uint8_t>* rom, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) (*rom)[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

std::vector<uint8_t> tile_data(test_support::random_source* rng, size_t n) {
  std::vector<uint8_t> d(n);
  for (size_t k = 0; k < n;) {
    const size_t run = 1 + rng->next() % 24;
    const uint8_t value = static_cast<uint8_t>(rng->next() % 6 * 0x11);
    for (size_t j = 0; j < run && k < n; ++j, ++k) d[k] = static_cast<uint8_t>(value + (j % 3));
  }
  return d;
}

}  // namespace

generated_rom make_rom(uint32_t seed) {
  test_support::random_source rng(seed);
  generated_rom rom;
  rom.bytes.resize(1 << 20);
  for (uint8_t& b : rom.bytes) b = static_cast<uint8_t>(rng.next());
  // Zeros and 0xFF: the padding a game leaves, and the free space insert needs.
  std::fill(rom.bytes.begin() + 0x80000, rom.bytes.begin() + 0x90000, 0x00);
  std::fill(rom.bytes.begin() + 0xC0000, rom.bytes.begin() + 0xD0000, 0xFF);
  rom.free_offset = 0xC0000;
  // The header: an entry branch, a title, a game code, the fixed 0x96 and
  // the checksum over 0xA0..0xBC.
  std::fill(rom.bytes.begin(), rom.bytes.begin() + 0xC0, 0x00);
  put32(&rom.bytes, 0, 0xEA00002E);
  memcpy(&rom.bytes[0xA0], "ROMTOOLSTEST", 12);
  memcpy(&rom.bytes[0xAC], "ATSE01", 6);
  rom.bytes[0xB2] = 0x96;
  uint8_t check = 0;
  for (size_t k = 0xA0; k < 0xBD; ++k) check = static_cast<uint8_t>(check - rom.bytes[k]);
  rom.bytes[0xBD] = static_cast<uint8_t>(check - 0x19);

  // One stream of each format in random filler, one more of each in zeros.
  uint32_t at = 0x1000;
  uint32_t pointer_at = 0x70000;  // the pointers: a table in random filler
  for (int pass = 0; pass < 2; ++pass) {
    for (int f = 0; f < FORMAT_COUNT; ++f) {
      const stream_format format = static_cast<stream_format>(f);
      placed_stream s;
      s.format = format;
      s.data = tile_data(&rng, 64 + rng.next() % 4000 * 4);  // a multiple of 4, even: every format takes it
      const std::vector<uint8_t> stream = encode(format, s.data);
      s.offset = at;
      s.stream_size = static_cast<uint32_t>(stream.size());
      memcpy(&rom.bytes[at], stream.data(), stream.size());
      const uint32_t end = at + s.stream_size;
      rom.bytes[end] = static_cast<uint8_t>(1 + rng.next() % 255);  // never taken for padding
      s.pointers = static_cast<uint32_t>(f % 3);                // 0, 1 or 2
      for (uint32_t p = 0; p < s.pointers; ++p, pointer_at += 4) {
        put32(&rom.bytes, pointer_at, ROM_BASE_ADDRESS + at);
        s.pointer_offsets.push_back(pointer_at);
      }
      rom.streams.push_back(s);
      at = (end + 4 + 0x3FF) / 0x400 * 0x400;
    }
    at = 0x80100;
  }
  return rom;
}

}  // namespace rom_fixture
