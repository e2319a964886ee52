// ines_header.cpp - reading the fields of an iNES or NES 2.0 header.
//
// Sizes are kept in 64 bits and saturate: NES 2.0's exponent form can state
// sizes far beyond any file (2^63 x 7), and a caller compares them with a
// file's length, so a size that does not fit must still compare as larger.
#include "ines_header.h"

#include <cstring>
#include <limits>

namespace romtools {

namespace {

constexpr uint64_t SATURATED = std::numeric_limits<uint64_t>::max();

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > SATURATED - b ? SATURATED : a + b; }

// A section size from its size byte and the NES 2.0 nibble of byte 9 above it.
uint64_t section_size(uint8_t size_byte, uint8_t nibble, uint32_t unit) {
  if (nibble != 0x0F) return (static_cast<uint64_t>(nibble) << 8 | size_byte) * unit;
  // Exponent-multiplier form: size_byte is EEEEEEMM, the size 2^E x (2 MM + 1).
  const unsigned exponent = size_byte >> 2;
  const uint64_t multiplier = 2u * (size_byte & 3u) + 1u;
  if (multiplier > (SATURATED >> exponent)) return SATURATED;
  return multiplier << exponent;
}

}  // namespace

bool has_ines_signature(const uint8_t* data, size_t size) {
  static const uint8_t signature[INES_SIGNATURE_SIZE] = {'N', 'E', 'S', 0x1A};
  return size >= INES_SIGNATURE_SIZE && std::memcmp(data, signature, sizeof signature) == 0;
}

void read_ines_header(const uint8_t* header, ines_header* h) {
  *h = ines_header{};
  h->nes2 = (header[7] & 0x0C) == 0x08;
  const uint8_t prg_nibble = h->nes2 ? (header[9] & 0x0F) : 0;
  const uint8_t chr_nibble = h->nes2 ? (header[9] >> 4) : 0;
  h->prg_size = section_size(header[4], prg_nibble, INES_PRG_UNIT);
  h->chr_size = section_size(header[5], chr_nibble, INES_CHR_UNIT);
  h->prg_fits_byte = prg_nibble == 0;
  h->chr_fits_byte = chr_nibble == 0;
  h->mapper = static_cast<uint32_t>(header[6] >> 4) | (header[7] & 0xF0u);
  if (h->nes2) {
    h->mapper |= static_cast<uint32_t>(header[8] & 0x0F) << 8;
    h->submapper = header[8] >> 4;
  }
  if (header[6] & 0x08) {
    h->mirroring = ines_mirroring_four_screen;
  } else {
    h->mirroring = (header[6] & 0x01) ? ines_mirroring_vertical : ines_mirroring_horizontal;
  }
  h->battery = (header[6] & 0x02) != 0;
  h->trainer = (header[6] & INES_TRAINER_BIT) != 0;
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
  return "";
}

}  // namespace romtools
