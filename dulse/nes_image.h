// nes_image.h - iNES images and NPC containers: reading a header, packing an
// image into a container, describing a container.
//
// The container is the one sorrel reads (docs/npc-format.md): an iNES header
// whose bytes 4 and 5 carry, in bit 7, whether the PRG-ROM and CHR-ROM
// sections are LZO1X blocks ({block_length, block_reserved, stream}) rather
// than plain bytes. Its unit counts have 7 bits, and the PRG-ROM section
// always starts at offset 16, so an image with 128 units or more of either
// ROM, or with a trainer, has no container.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t INES_HEADER_SIZE = 16;
constexpr uint32_t INES_PRG_UNIT = 16384;
constexpr uint32_t INES_CHR_UNIT = 8192;
constexpr uint32_t INES_TRAINER_SIZE = 512;
constexpr uint32_t NPC_MAX_UNITS = 127;

enum ines_mirroring { mirroring_horizontal, mirroring_vertical, mirroring_four_screen };

struct ines_header {
  bool nes2;                 // byte 7 bits 2-3 are binary 10
  uint64_t prg_size;         // bytes, as the header states them (NES 2.0 size bytes included)
  uint64_t chr_size;
  bool prg_fits_byte;        // the size is byte 4 (byte 5) units alone: NES 2.0 byte 9's nibble is 0
  bool chr_fits_byte;
  uint32_t mapper;           // byte 6 high nibble, byte 7 high nibble (NES 2.0: byte 8 low nibble too)
  uint32_t submapper;        // NES 2.0 only, byte 8 high nibble
  ines_mirroring mirroring;  // byte 6 bit 0, or four-screen (bit 3)
  bool battery;              // byte 6 bit 1
  bool trainer;              // byte 6 bit 2
  uint64_t image_size;       // 16 + trainer + PRG-ROM + CHR-ROM (saturates for absurd NES 2.0 sizes)
};

// The four bytes "NES" 0x1A at offset 0.
bool has_ines_signature(const uint8_t* data, size_t size);

// REQUIRES: 16 header bytes.
void read_ines_header(const uint8_t* header, ines_header* h);

enum pack_status {
  pack_ok,
  pack_not_ines,          // shorter than 16 bytes, or no signature
  pack_trainer,           // byte 6 bit 2
  pack_nes2_prg_size,     // NES 2.0 size beyond byte 4 (byte 9 low nibble not 0)
  pack_nes2_chr_size,     // NES 2.0 size beyond byte 5 (byte 9 high nibble not 0)
  pack_prg_too_large,     // 128 units or more
  pack_chr_too_large,
  pack_wrong_length,      // the file is not 16 + PRG-ROM + CHR-ROM bytes
  pack_out_of_memory,
  pack_lzo_failed,        // liblzo2 returned an error (never seen)
};

struct pack_result {
  pack_status status;
  uint8_t* container;      // malloc'ed, the caller frees it (pack_ok only)
  size_t container_size;
  bool prg_compressed;
  bool chr_compressed;
  uint64_t units;          // pack_prg/chr_too_large: the units the header states
  uint64_t expected_size;  // pack_wrong_length: 16 + PRG-ROM + CHR-ROM
};

// REQUIRES: lzo_init() has been called.
// Packs an iNES image into an NPC container: each non-empty section is
// compressed with lzo1x_999_compress (lzo1x_1_compress when fast) and stored
// as a block {8 + stream length, 0, stream} when that block is smaller than
// the plain section; otherwise it is stored plain. At least one section must
// be a block: when neither gains, the one whose block costs the fewest extra
// bytes is compressed (an empty section's block, the bare end marker, costs
// 11), the PRG-ROM on a tie. Returns result->status.
pack_status pack_npc(const uint8_t* image, size_t size, bool fast, pack_result* result);

enum npc_section_state {
  section_ok,               // plain and complete, or a block that decodes to the announced size
  section_not_reached,      // the section before it does not say where it starts
  section_truncated,        // plain bytes or block header past the end of the file
  section_does_not_decode,  // the block's stream does not give exactly the announced size
};

struct npc_section_info {
  bool compressed;          // bit 7 of its size byte
  uint32_t size;            // announced size in bytes
  npc_section_state state;
  uint64_t offset;          // where it starts in the file (when reached)
  uint32_t block_length;    // a reached block's block_length
  size_t decoded;           // bytes its stream gave (section_does_not_decode: up to the error)
  int lzo_error;            // liblzo2's result for section_does_not_decode
};

struct npc_info {
  npc_section_info prg;
  npc_section_info chr;
  uint64_t end;             // where the CHR-ROM section ends (when both are ok)
};

// REQUIRES: lzo_init() has been called; 16 bytes or more.
// Describes each section of a container the way sorrel reads it, the
// CHR-ROM section even when the PRG-ROM block does not decode (it is located
// by block_length all the same).
void describe_npc(const uint8_t* data, size_t size, npc_info* info);
