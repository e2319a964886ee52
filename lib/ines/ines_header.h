// SPDX-License-Identifier: MIT
// ines_header.h - the 16-byte iNES header: its signature, its constants and
// the fields dulse reports.
//
// An iNES image is a 16-byte header, an optional 512-byte trainer, the
// PRG-ROM in units of 16,384 bytes and the CHR-ROM in units of 8,192 bytes.
// The NPC container (npc_format.h) reuses this header and these units; its
// own rules (bit 7 of bytes 4 and 5 as flags) live there, not here. The
// reader below knows both the old iNES layout and NES 2.0 (byte 7 bits 2-3
// binary 10), whose byte 9 extends the sizes and byte 8 the mapper, and
// whose bytes 10-15 give RAM sizes, timing, console and expansion device.
#pragma once

#include <cstddef>
#include <cstdint>

namespace romtools {

constexpr size_t INES_HEADER_SIZE = 16;
constexpr uint32_t INES_PRG_UNIT = 16384;  // one unit of header byte 4
constexpr uint32_t INES_CHR_UNIT = 8192;   // one unit of header byte 5
constexpr unsigned INES_PRG_UNIT_SHIFT = 14;
constexpr unsigned INES_CHR_UNIT_SHIFT = 13;
constexpr uint32_t INES_TRAINER_SIZE = 512;
constexpr uint8_t INES_TRAINER_BIT = 0x04;  // in byte 6

static_assert(INES_PRG_UNIT == 1u << INES_PRG_UNIT_SHIFT, "PRG-ROM unit and shift agree");
static_assert(INES_CHR_UNIT == 1u << INES_CHR_UNIT_SHIFT, "CHR-ROM unit and shift agree");

enum ines_mirroring { ines_mirroring_horizontal, ines_mirroring_vertical, ines_mirroring_four_screen };

// NES 2.0 byte 7 bits 0-1.
enum ines_console_type {
  ines_console_nes,            // NES or Famicom
  ines_console_vs_system,      // byte 13: PPU type (low nibble), hardware type (high nibble)
  ines_console_playchoice_10,
  ines_console_extended,       // byte 13's low nibble names it
};

// NES 2.0 byte 12 bits 0-1: the CPU/PPU timing the game is made for.
enum ines_timing { ines_timing_ntsc, ines_timing_pal, ines_timing_multiple_region, ines_timing_dendy };

// A section size in NES 2.0's exponent-multiplier form: 2^exponent x multiplier.
struct ines_exponent_size {
  bool used;            // byte 9's nibble for the section is 0xF
  unsigned exponent;    // the size byte's bits 2-7
  unsigned multiplier;  // 2 x (bits 0-1) + 1: 1, 3, 5 or 7
};

struct ines_header {
  bool nes2;                 // byte 7 bits 2-3 are binary 10
  uint64_t prg_size;         // bytes, as the header states them (NES 2.0 size bytes included):
                             // units of byte 4 (with byte 9's low nibble above them in NES 2.0),
                             // or NES 2.0's 2^E x (2 MM + 1) when that nibble is 0xF,
                             // saturating at UINT64_MAX; CHR-ROM likewise with byte 5 and
                             // byte 9's high nibble
  uint64_t chr_size;
  bool prg_fits_byte;        // the size is byte 4 (byte 5) units alone: NES 2.0 byte 9's nibble is 0
  bool chr_fits_byte;
  uint32_t mapper;           // byte 6 high nibble, byte 7 high nibble (NES 2.0: byte 8 low nibble too);
                             // byte 7 is taken as it stands, even in old headers with text in 7-15
  uint32_t submapper;        // NES 2.0 only, byte 8 high nibble
  ines_mirroring mirroring;  // byte 6 bit 0, or four-screen (bit 3)
  bool battery;              // byte 6 bit 1
  bool trainer;              // byte 6 bit 2
  uint64_t image_size;       // 16 + trainer + PRG-ROM + CHR-ROM (saturates for absurd NES 2.0 sizes)

  // NES 2.0 only (all zero in an old header, whose bytes 8-15 mean other
  // things or nothing):
  ines_exponent_size prg_exponent;  // how bytes 4 and 9 state the PRG-ROM size
  ines_exponent_size chr_exponent;  // and bytes 5 and 9 the CHR-ROM size
  uint32_t prg_ram_size;     // bytes; byte 10 low nibble n: 64 << n, 0 for n = 0 (none)
  uint32_t prg_nvram_size;   // byte 10 high nibble, likewise
  uint32_t chr_ram_size;     // byte 11 low nibble
  uint32_t chr_nvram_size;   // byte 11 high nibble
  ines_timing timing;        // byte 12 bits 0-1
  ines_console_type console_type;  // byte 7 bits 0-1
  uint8_t vs_ppu_type;       // byte 13 low nibble, for the Vs. System
  uint8_t vs_hardware_type;  // byte 13 high nibble, for the Vs. System
  uint8_t extended_console_type;  // byte 13 low nibble, for an extended console type
  uint8_t misc_roms;         // byte 14 bits 0-1: how many miscellaneous ROMs follow CHR-ROM
  uint8_t expansion_device;  // byte 15 bits 0-5: the default expansion device's number
};

constexpr size_t INES_SIGNATURE_SIZE = 4;

// The four bytes "NES" 0x1A at offset 0: a file that starts like an iNES
// image, whether or not it is long enough to hold the 16-byte header (the
// caller checks that, and says so).
bool has_ines_signature(const uint8_t* data, size_t size);

// REQUIRES: 16 header bytes.
void read_ines_header(const uint8_t* header, ines_header* h);

// "horizontal", "vertical" or "four-screen".
const char* ines_mirroring_name(ines_mirroring mirroring);

// The NES 2.0 names: "NES/Famicom", "Vs. System", "PlayChoice-10",
// "extended"; "NTSC (RP2C02)", "PAL (RP2C07)", "multiple-region",
// "Dendy (UA6538)". The byte 13 tables give "reserved" for values the
// format does not define.
const char* ines_console_type_name(ines_console_type type);
const char* ines_timing_name(ines_timing timing);
const char* ines_vs_ppu_name(uint8_t type);
const char* ines_vs_hardware_name(uint8_t type);
const char* ines_extended_console_name(uint8_t type);

}  // namespace romtools
