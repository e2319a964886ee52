// SPDX-License-Identifier: MIT
// gba_header.h - the Game Boy Advance cartridge header at the start of a
// ROM: how a file is recognised as one, and the fields dulse reports.
//
// The header is the first 0xC0 bytes: an ARM branch to the entry point
// (a 32-bit word whose top byte, at offset 3, is 0xEA: "B" with condition
// "always"), the logo, the title (0xA0, 12 bytes), game code (0xAC, 4),
// maker code (0xB0, 2), the fixed value 0x96 (0xB2), the version (0xBC) and
// the header checksum (0xBD), the complement check over 0xA0..0xBC that the
// BIOS makes before it boots the cartridge.
#pragma once

#include <cstddef>
#include <cstdint>

namespace romtools {

constexpr size_t GBA_HEADER_SIZE = 0xC0;
constexpr size_t GBA_MAX_ROM_SIZE = size_t{32} << 20;  // the cartridge's address space, 0x08000000-0x09FFFFFF
constexpr size_t GBA_TITLE_SIZE = 12;
constexpr size_t GBA_GAME_CODE_SIZE = 4;
constexpr size_t GBA_MAKER_CODE_SIZE = 2;
constexpr size_t GBA_FIXED_OFFSET = 0xB2;
constexpr uint8_t GBA_FIXED_VALUE = 0x96;
constexpr size_t GBA_CHECKSUM_OFFSET = 0xBD;

struct gba_header {
  // The text fields without their trailing zeros, each zero-terminated.
  char title[GBA_TITLE_SIZE + 1];
  char game_code[GBA_GAME_CODE_SIZE + 1];
  char maker_code[GBA_MAKER_CODE_SIZE + 1];
  uint8_t version;            // 0xBC
  uint8_t checksum;           // 0xBD, as the header holds it
  uint8_t expected_checksum;  // what 0xA0..0xBC call for: -(sum + 0x19) & 0xFF
};

// A file of at least the header's 0xC0 bytes whose offset 3 is 0xEA (an ARM
// branch), whose 0xB2 is 0x96, and whose title, game code and maker code
// are each printable ASCII padded with trailing zeros. The checksum is not
// asked for: a ROM with a wrong one is still a ROM, and is reported so.
bool looks_like_gba_rom(const uint8_t* data, size_t size);

// REQUIRES: looks_like_gba_rom(data, size).
void read_gba_header(const uint8_t* data, gba_header* h);

// REQUIRES: data holds at least GBA_HEADER_SIZE bytes.
// The complement check that the bytes 0xA0..0xBC call for (0xBD's right
// value): -(their sum + 0x19) & 0xFF.
uint8_t gba_header_checksum(const uint8_t* data);

// What gba_header_repair found and changed: the fixed value at 0xB2 and
// the checksum at 0xBD, each as it was and as it is now.
struct gba_header_repair {
  uint8_t fixed_was;
  uint8_t checksum_was;
  uint8_t checksum_now;
  bool fixed_changed;
  bool checksum_changed;
};

// A file of at least 0xC0 bytes that has a cartridge header as
// looks_like_gba_rom sees one, but for the fixed value at 0xB2, which may
// be wrong: a header gba_header_repair can set right.
bool has_gba_header_shape(const uint8_t* data, size_t size);

// REQUIRES: has_gba_header_shape(data, size).
// Writes the fixed value 0x96 at 0xB2 and then the checksum those bytes
// call for at 0xBD (0xB2 is one of the bytes it sums), and says what
// changed. Nothing else is touched: not the logo, which the BIOS compares
// with its own copy, nor the entry branch. True when anything changed.
bool repair_gba_header(uint8_t* data, gba_header_repair* repair);

}  // namespace romtools
