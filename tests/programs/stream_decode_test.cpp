// SPDX-License-Identifier: MIT
// stream_decode_test.cpp - dulse's stream dispatch inside a ROM
// (decode_in_rom, what extract and insert use) against the library's
// rom_decode_at (what scan uses): the same verdict, stream size and bytes
// at every aligned offset of ROMs full of headers.
//
// The ROMs are random bytes with a header of a random format and a small
// size at most aligned offsets, some real streams, and ends of every length
// modulo 4 (zero bytes among them, which may be a stream's padding).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "random_source.h"
#include "rom_fixture.h"
#include "rom_scan.h"
#include "stream_decode.h"

using namespace romtools;

namespace {

std::vector<uint8_t> headers_rom(uint32_t seed, size_t size) {
  test_support::random_source rng(seed);
  std::vector<uint8_t> rom(size);
  for (uint8_t& b : rom) b = static_cast<uint8_t>(rng.next() % 3 == 0 ? 0 : rng.next());
  for (size_t at = 0; at + 4 <= size; at += 4) {
    if (rng.next() % 4 == 0) continue;
    const stream_format format = static_cast<stream_format>(rng.next() % FORMAT_COUNT);
    if (rng.next() % 16 == 0 && at + 2048 < size) {
      std::vector<uint8_t> data(4 * (1 + rng.next() % 64));
      for (uint8_t& b : data) b = static_cast<uint8_t>(rng.next() % 4);
      const std::vector<uint8_t> stream = rom_fixture::encode(format, data);
      std::copy(stream.begin(), stream.end(), rom.begin() + static_cast<long>(at));
      at += stream.size() / 4 * 4;
      continue;
    }
    const uint32_t declared = rng.next() % 300;
    rom[at] = format_row(format).type_byte;
    rom[at + 1] = static_cast<uint8_t>(declared);
    rom[at + 2] = static_cast<uint8_t>(declared >> 8);
    rom[at + 3] = 0;
  }
  return rom;
}

// The ROMs: headers everywhere, and a stream of every format that ends the
// ROM, followed by 0 to 3 zero bytes (its padding when they bring the ROM
// to a multiple of 4) or by three zeros and a nonzero byte.
std::vector<std::vector<uint8_t>> roms() {
  std::vector<std::vector<uint8_t>> all;
  for (uint32_t seed = 1; seed <= 8; ++seed) all.push_back(headers_rom(seed, 16384 + seed % 4));
  for (int f = 0; f < FORMAT_COUNT; ++f) {
    for (const std::vector<uint8_t>& data :
         {std::vector<uint8_t>(60, 0x33), std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}) {
      const std::vector<uint8_t> stream = rom_fixture::encode(static_cast<stream_format>(f), data);
      for (int tail = 0; tail <= 4; ++tail) {
        std::vector<uint8_t> rom(256 + stream.size() + static_cast<size_t>(tail), 0x00);
        std::fill_n(rom.begin(), 256, 0x77);
        std::copy(stream.begin(), stream.end(), rom.begin() + 256);
        if (tail == 4) rom.back() = 0x01;
        all.push_back(rom);
      }
    }
  }
  return all;
}

TEST(StreamDecode, InRomAgreesWithTheScansDecoderAtEveryOffset) {
  size_t accepted = 0;
  size_t refused = 0;
  size_t padded = 0;
  const std::vector<std::vector<uint8_t>> all = roms();
  for (size_t n = 0; n < all.size(); ++n) {
    const std::vector<uint8_t>& rom = all[n];
    SCOPED_TRACE("ROM " + std::to_string(n));
    for (size_t offset = 0; offset + 4 <= rom.size(); offset += 4) {
      stream_format format;
      if (!format_of_type(rom[offset], &format)) continue;
      rom_stream_info info;
      rom_decode_at(rom.data(), rom.size(), offset, nullptr, &info);
      std::vector<uint8_t> out(rom_decode_capacity(info.decoded_size));
      const bool lib_ok = rom_decode_at(rom.data(), rom.size(), offset, out.data(), &info) == stream_ok;
      decoded_stream d;
      ASSERT_TRUE(decode_in_rom(rom.data() + offset, rom.size() - offset, &d));
      SCOPED_TRACE("offset " + std::to_string(offset) + ": " + (d.ok ? "ok" : d.reason));
      EXPECT_EQ(d.ok, lib_ok);
      if (d.ok && lib_ok) {
        EXPECT_EQ(d.stream_size, info.stream_size);
        EXPECT_EQ(d.decoded, info.decoded_size);
        EXPECT_EQ(std::vector<uint8_t>(d.out, d.out + d.decoded),
                  std::vector<uint8_t>(out.begin(), out.begin() + info.decoded_size));
      }
      (d.ok ? accepted : refused) += 1;
      if (d.ok && d.stream_size + offset < rom.size() && rom.size() - offset - d.stream_size < 4 &&
          rom.back() == 0) {
        ++padded;
      }
      free(d.out);
    }
  }
  // The ROMs give both verdicts plenty of times.
  EXPECT_GT(accepted, 500u);
  EXPECT_GT(refused, 500u);
  EXPECT_GT(padded, 10u);
}

}  // namespace
