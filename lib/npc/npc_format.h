// SPDX-License-Identifier: MIT
// npc_format.h - the NPC container's constants and header rules, in one
// place for the reader, the packer and whoever else needs them.
//
// A container is an iNES image (ines_header.h) whose header bytes 4 and 5
// say in bit 7 whether the PRG-ROM and CHR-ROM sections are stored as
// compressed blocks {block_length (LE32), block_reserved (4 bytes), LZO1X
// stream} rather than plain bytes, and in bits 0-6 how many iNES units each
// section has once decoded. The PRG-ROM section always starts right after
// the header; docs/npc-format.md describes every byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ines/ines_header.h"

namespace romtools {

constexpr size_t NPC_PRG_OFFSET = INES_HEADER_SIZE;  // no trainer is ever skipped
constexpr size_t NPC_BLOCK_HEADER_SIZE = 8;          // block_length, block_reserved
constexpr uint8_t NPC_COMPRESSED_FLAG = 0x80;        // bit 7 of header byte 4 or 5
constexpr uint8_t NPC_UNIT_MASK = 0x7F;              // bits 0-6: the section's units
constexpr uint32_t NPC_MAX_UNITS = NPC_UNIT_MASK;

constexpr uint32_t NPC_MAX_PRG_SIZE = NPC_MAX_UNITS * INES_PRG_UNIT;  // 2,080,768
constexpr uint32_t NPC_MAX_CHR_SIZE = NPC_MAX_UNITS * INES_CHR_UNIT;  // 1,040,384
// The largest image a container can hold, and so the largest one worth
// packing: 3,121,168 bytes.
constexpr size_t NPC_MAX_IMAGE_SIZE = INES_HEADER_SIZE + size_t{NPC_MAX_PRG_SIZE} + NPC_MAX_CHR_SIZE;

// liblzo2's bound on what LZO1X makes of n bytes at worst (its examples,
// /usr/share/doc/liblzo2-dev): n + n/16 + 64 + 3.
constexpr size_t npc_lzo_worst_case(size_t n) { return n + n / 16 + 64 + 3; }
// The largest container a liblzo2 compressor writes: the header, then both
// sections of the largest image as blocks grown to that worst case,
// 3,316,390 bytes. The reader takes only what the header and blocks say, and
// a file may carry trailing data after them; this bounds what is read of an
// input that reports no size (a pipe, a device), where only trailing data
// could go past it, and that much of it is more likely a wrong input than a
// container.
constexpr size_t NPC_MAX_CONTAINER_SIZE = INES_HEADER_SIZE + NPC_BLOCK_HEADER_SIZE +
                                          npc_lzo_worst_case(NPC_MAX_PRG_SIZE) + NPC_BLOCK_HEADER_SIZE +
                                          npc_lzo_worst_case(NPC_MAX_CHR_SIZE);
static_assert(NPC_MAX_CONTAINER_SIZE == 3316390, "16 + (8 + 2,210,883) + (8 + 1,105,475)");

// The stream liblzo2's compressors write for no bytes at all: LZO1X's
// end-of-stream marker alone. A flagged section of size 0 holds it.
constexpr uint8_t NPC_EMPTY_STREAM[3] = {0x11, 0x00, 0x00};

// Whether a section is a compressed block, from its header byte (4 or 5).
inline bool npc_section_flagged(uint8_t size_byte) { return (size_byte & NPC_COMPRESSED_FLAG) != 0; }

// A section's decoded size in bytes, from its header byte.
inline uint32_t npc_prg_size(uint8_t byte4) {
  return static_cast<uint32_t>(byte4 & NPC_UNIT_MASK) << INES_PRG_UNIT_SHIFT;
}
inline uint32_t npc_chr_size(uint8_t byte5) {
  return static_cast<uint32_t>(byte5 & NPC_UNIT_MASK) << INES_CHR_UNIT_SHIFT;
}

}  // namespace romtools
