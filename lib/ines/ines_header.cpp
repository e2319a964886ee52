// SPDX-License-Identifier: MIT
// ines_header.cpp - reading the fields of an iNES or NES 2.0 header.
//
// Sizes are kept in 64 bits and saturate: NES 2.0's exponent form can state
// sizes far beyond any file (2^63 x 7), and a caller compares them with a
// file's length, so a size that does not fit must still compare as larger.
#include "ines/ines_header.h"

#include <cstring>
#include <limits>

namespace romtools {

namespace {

// Decodes the 16-byte header into an ines_header and turns its coded values into display text.
// read_ines_header clears the result, decides between iNES and NES 2.0, and from that choice picks
// how the size bytes are read and whether the NES 2.0 fields are filled. It does not check the
// signature; has_ines_signature is the separate test for that. The name functions work on the
// decoded values alone and return string literals, so the caller frees nothing.
constexpr uint64_t SATURATED = std::numeric_limits<uint64_t>::max();

// Compares against the room left above b, since a + b itself could wrap before it was tested. Once
// one operand is SATURATED the sum stays there.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a > SATURATED - b ? SATURATED : a + b; }

// A section size from its size byte and the NES 2.0 nibble of byte 9 above it.
uint64_t section_size(uint8_t size_byte, uint8_t nibble, uint32_t unit) {
  // The nibble supplies bits 8 to 11 of a unit count: nibble 1 with size byte 0x02 gives 0x102, or
  // 258 units. Twelve bits times a 32-bit unit cannot overflow 64 bits.
  if (nibble != 0x0F) return (static_cast<uint64_t>(nibble) << 8 | size_byte) * unit;
  // Exponent-multiplier form: size_byte is EEEEEEMM, the size 2^E x (2 MM + 1).
  const unsigned exponent = size_byte >> 2;
  const uint64_t multiplier = 2u * (size_byte & 3u) + 1u;
  // Tested before shifting, because the shift would silently drop high bits. With exponent 62 the
  // limit is 3, so multiplier 3 passes and 5 saturates. The exponent is at most 63, which keeps
  // both shifts defined. This form counts bytes, so unit plays no part.
  if (multiplier > (SATURATED >> exponent)) return SATURATED;
  return multiplier << exponent;
}

ines_exponent_size exponent_form(uint8_t size_byte, uint8_t nibble) {
  ines_exponent_size e{};
  // The plain form leaves used false and both numbers zero.
  if (nibble != 0x0F) return e;
  e.used = true;
  e.exponent = size_byte >> 2;
  e.multiplier = 2u * (size_byte & 3u) + 1u;
  return e;
}

// NES 2.0's RAM sizes: a shift count n, 64 << n bytes, and 0 for none.
uint32_t shift_size(unsigned count) { return count == 0 ? 0 : uint32_t{64} << count; }

// The bound check lets a table stop short of the field's full range.
const char* name_in(const char* const* names, size_t count, unsigned value) {
  return value < count ? names[value] : "reserved";
}

}  // namespace

bool has_ines_signature(const uint8_t* data, size_t size) {
  static const uint8_t signature[INES_SIGNATURE_SIZE] = {'N', 'E', 'S', 0x1A};
  // The size test comes first, so a buffer shorter than the signature is never read.
  return size >= INES_SIGNATURE_SIZE && std::memcmp(data, signature, sizeof signature) == 0;
}

void read_ines_header(const uint8_t* header, ines_header* h) {
  *h = ines_header{};
  // Bits 2 and 3 of byte 7 must be exactly binary 10; the other three patterns are read as iNES.
  h->nes2 = (header[7] & 0x0C) == 0x08;
  // A zero nibble for iNES keeps section_size on the plain form, whatever byte 9 holds.
  const uint8_t prg_nibble = h->nes2 ? (header[9] & 0x0F) : 0;
  const uint8_t chr_nibble = h->nes2 ? (header[9] >> 4) : 0;
  h->prg_size = section_size(header[4], prg_nibble, INES_PRG_UNIT);
  h->chr_size = section_size(header[5], chr_nibble, INES_CHR_UNIT);
  h->prg_fits_byte = prg_nibble == 0;
  h->chr_fits_byte = chr_nibble == 0;
  // Byte 6 gives the low four bits and byte 7 the next four: 0x10 and 0x40 make mapper 0x41. In
  // NES 2.0, a byte 8 of 0x21 then raises it to 0x141 and sets submapper 2.
  h->mapper = static_cast<uint32_t>(header[6] >> 4) | (header[7] & 0xF0u);
  if (h->nes2) {
    h->mapper |= static_cast<uint32_t>(header[8] & 0x0F) << 8;
    h->submapper = header[8] >> 4;
  }
  // The four-screen bit overrides bit 0, which is then ignored.
  if (header[6] & 0x08) {
    h->mirroring = ines_mirroring_four_screen;
  } else {
    h->mirroring = (header[6] & 0x01) ? ines_mirroring_vertical : ines_mirroring_horizontal;
  }
  if (h->nes2) {
    h->prg_exponent = exponent_form(header[4], prg_nibble);
    h->chr_exponent = exponent_form(header[5], chr_nibble);
    // A count of 7 gives 64 << 7 = 8192 bytes; the largest, 15, gives 2 MiB and still fits 32
    // bits.
    h->prg_ram_size = shift_size(header[10] & 0x0Fu);
    h->prg_nvram_size = shift_size(header[10] >> 4);
    h->chr_ram_size = shift_size(header[11] & 0x0Fu);
    h->chr_nvram_size = shift_size(header[11] >> 4);
    h->timing = static_cast<ines_timing>(header[12] & 0x03);
    h->console_type = static_cast<ines_console_type>(header[7] & 0x03);
    // Byte 13 means different things per console type, so it is decoded only for these two, and
    // otherwise its fields stay zero.
    if (h->console_type == ines_console_vs_system) {
      h->vs_ppu_type = header[13] & 0x0F;
      h->vs_hardware_type = header[13] >> 4;
    } else if (h->console_type == ines_console_extended) {
      h->extended_console_type = header[13] & 0x0F;
    }
    h->misc_roms = header[14] & 0x03;
    h->expansion_device = header[15] & 0x3F;
  }
  h->battery = (header[6] & 0x02) != 0;
  h->trainer = (header[6] & INES_TRAINER_BIT) != 0;
  // Miscellaneous ROMs are not counted in this total. If either section size is saturated,
  // image_size is too.
  uint64_t total = INES_HEADER_SIZE + (h->trainer ? INES_TRAINER_SIZE : 0);
  total = saturating_add(total, h->prg_size);
  h->image_size = saturating_add(total, h->chr_size);
}

const char* ines_mirroring_name(ines_mirroring mirroring) {
  switch (mirroring) {
    case ines_mirroring_horizontal: return "horizontal";
    case ines_mirroring_vertical: return "vertical";
    case ines_mirroring_four_screen: return "four-screen";
  }
  // Reached only by a value outside the enumerators; the result is empty text, never null.
  return "";
}

const char* ines_console_type_name(ines_console_type type) {
  switch (type) {
    case ines_console_nes: return "NES/Famicom";
    case ines_console_vs_system: return "Vs. System";
    case ines_console_playchoice_10: return "PlayChoice-10";
    case ines_console_extended: return "extended";
  }
  return "";
}

const char* ines_timing_name(ines_timing timing) {
  switch (timing) {
    case ines_timing_ntsc: return "NTSC (RP2C02)";
    case ines_timing_pal: return "PAL (RP2C07)";
    case ines_timing_multiple_region: return "multiple-region";
    case ines_timing_dendy: return "Dendy (UA6538)";
  }
  return "";
}

const char* ines_vs_ppu_name(uint8_t type) {
  static const char* const names[] = {"RP2C03B",     "RP2C03G",     "RP2C04-0001", "RP2C04-0002", "RP2C04-0003",
                                      "RP2C04-0004", "RC2C03B",     "RC2C03C",     "RC2C05-01",   "RC2C05-02",
                                      "RC2C05-03",   "RC2C05-04",   "RC2C05-05"};
  // The array index is the header value, so entries must keep their order; 13 to 15 give
  // "reserved".
  return name_in(names, sizeof names / sizeof names[0], type);
}

const char* ines_vs_hardware_name(uint8_t type) {
  static const char* const names[] = {
      "Vs. Unisystem (normal)",
      "Vs. Unisystem (RBI Baseball protection)",
      "Vs. Unisystem (TKO Boxing protection)",
      "Vs. Unisystem (Super Xevious protection)",
      "Vs. Unisystem (Vs. Ice Climber Japan protection)",
      "Vs. Dual System (normal)",
      "Vs. Dual System (Raid on Bungeling Bay protection)",
  };
  // Seven names cover 0 to 6; the nibble's values from 7 up are reserved.
  return name_in(names, sizeof names / sizeof names[0], type);
}

const char* ines_extended_console_name(uint8_t type) {
  static const char* const names[] = {
      "regular NES/Famicom/Dendy",
      "Nintendo Vs. System",
      "PlayChoice-10",
      "Famiclone with a CPU that has decimal mode",
      "NES/Famicom with an EPSM module or plug-through cartridge",
      "V.R. Technology VT01 with red/cyan STN palette",
      "V.R. Technology VT02",
      "V.R. Technology VT03",
      "V.R. Technology VT09",
      "V.R. Technology VT32",
      "V.R. Technology VT369",
      "UMC UM6578",
      "Famicom Network System",
  };
  return name_in(names, sizeof names / sizeof names[0], type);
}

}  // namespace romtools
