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
  uint64_t input_size;     // the size given to pack_npc
  int lzo_error;           // pack_lzo_failed: what liblzo2 returned
};

// REQUIRES: lzo_init() has been called.
// Packs an iNES image into an NPC container: each non-empty section is
// compressed with lzo1x_999_compress (lzo1x_1_compress when fast) and stored
// as a block {8 + stream length, 0, stream} when that block is smaller than
// the plain section; otherwise it is stored plain. At least one section must
// be a block: when neither gains, the one whose block costs the fewest extra
// bytes is compressed (an empty section's block, the bare end marker, costs
// 11), the PRG-ROM on a tie. Returns result->status.
// The checks run in the order of pack_status, and the first that fails is
// the status: a short file or one without the signature, a trainer, an
// NES 2.0 size in byte 9 (PRG-ROM first), a section of 128 units or more
// (PRG-ROM first), then the file's length. An NES 2.0 image whose sizes are
// in bytes 4 and 5 alone is packed like any other; every header byte but the
// two flags is kept, so sorrel gives back the image byte for byte.
pack_status pack_npc(const uint8_t* image, size_t size, bool fast, pack_result* result);

// Room that pack_failure_reason needs, terminating zero included.
constexpr size_t PACK_REASON_MAX = 128;

// REQUIRES: result->status != pack_ok; buffer has PACK_REASON_MAX bytes.
// Writes why the image was refused, one line without a line end, exactly:
//   pack_not_ines       "not an iNES image (no \"NES\" 0x1A signature)"
//   pack_trainer        "the image has a trainer, which an NPC container cannot carry"
//   pack_nes2_prg_size  "NES 2.0 PRG-ROM size beyond what header byte 4 can state"
//   pack_nes2_chr_size  "NES 2.0 CHR-ROM size beyond what header byte 5 can state"
//   pack_prg_too_large  "PRG-ROM of U units; an NPC container holds at most 127"
//   pack_chr_too_large  "CHR-ROM of U units; an NPC container holds at most 127"
//   pack_wrong_length   "the file is N bytes, its header announces E"
//   pack_out_of_memory  "out of memory"
//   pack_lzo_failed     "liblzo2 failed to compress a section (error C)"
// where U is result->units, N result->input_size, E result->expected_size
// and C result->lzo_error, in decimal.
void pack_failure_reason(const pack_result* result, char* buffer);

// "horizontal", "vertical" or "four-screen".
const char* ines_mirroring_name(ines_mirroring mirroring);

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
  uint64_t stream_length;   // a block that decodes: block offset 8 through the end-of-stream
                            // marker (the shortest input from block offset 8 that decodes)
  bool block_length_past_end;  // a PRG-ROM block: block_length places the CHR-ROM section
                               // beyond the end of the file (the CHR-ROM is then not reached)
};

struct npc_info {
  npc_section_info prg;
  npc_section_info chr;
  uint64_t end;             // where the CHR-ROM section ends (when both are ok): after its
                            // plain bytes, or after its stream's end-of-stream marker
  bool valid;               // sorrel turns it into an image: a section flagged, both ok
};

// REQUIRES: lzo_init() has been called; 16 bytes or more.
// Describes each section of a container the way sorrel reads it, the
// CHR-ROM section even when the PRG-ROM block does not decode (it is located
// by block_length all the same). Returns false, with *info unspecified, when
// a buffer for decoding a block cannot be allocated.
// Fields that do not apply are 0 (false): a plain section's block fields,
// an unreached section's offset. A section flagged with size 0 is a block
// like any other (its stream must be the bare end-of-stream marker).
bool describe_npc(const uint8_t* data, size_t size, npc_info* info);

// Room that npc_decode_failure_reason needs, terminating zero included.
constexpr size_t NPC_REASON_MAX = 96;

// REQUIRES: section->state == section_does_not_decode; buffer has
// NPC_REASON_MAX bytes. Writes why the block's stream fails, one line
// without a line end, exactly (D is section->decoded, S section->size, C
// section->lzo_error, in decimal):
//   stream that ends properly but short    "decodes to D bytes, not S"
//   LZO_E_OUTPUT_OVERRUN                   "decodes to more than S bytes"
//   LZO_E_INPUT_OVERRUN                    "runs into the end of the file after D bytes"
//   LZO_E_LOOKBEHIND_OVERRUN               "refers back before the section's start after D bytes"
//   LZO_E_EOF_NOT_FOUND                    "has no end-of-stream marker after D bytes"
//   any other result                       "is not an LZO1X stream (liblzo2 error C after D bytes)"
void npc_decode_failure_reason(const npc_section_info* section, char* buffer);
