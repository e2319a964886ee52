// SPDX-License-Identifier: MIT
// rom_fixture.h - generated GBA ROMs for the scan, extract and insert tests
// and the scan benchmark.
//
// A ROM with a valid cartridge header (fixed byte, header checksum), filler
// of random bytes, zeros and 0xFF, and one stream of every format at an
// aligned offset, each made by the library's encoders from data of its own;
// some of them pointed at by aligned words placed in the filler.
#pragma once

#include <cstdint>
#include <vector>

#include "rom/rom_scan.h"

namespace rom_fixture {

struct placed_stream {
  uint32_t offset;
  romtools::stream_format format;
  uint32_t stream_size;        // as the encoder wrote it, without padding
  std::vector<uint8_t> data;   // what it decodes to
  uint32_t pointers;           // words placed that point at it
  std::vector<uint32_t> pointer_offsets;  // where they are, in increasing order
};

struct generated_rom {
  std::vector<uint8_t> bytes;
  std::vector<placed_stream> streams;  // in offset order
  uint32_t free_offset;                // a 64 KiB run of 0xFF, 4-byte aligned
};

// The stream of data in a format, unpadded (the library's encoders).
std::vector<uint8_t> encode(romtools::stream_format format, const std::vector<uint8_t>& data);

// The ROM: 1 MiB, the same for the same seed.
generated_rom make_rom(uint32_t seed);

}  // namespace rom_fixture
