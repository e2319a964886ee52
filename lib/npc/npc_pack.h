// SPDX-License-Identifier: MIT
// npc_pack.h - packing an iNES image into the NPC container sorrel reads.
//
// The container (npc_format.h, docs/npc-format.md) is the image's own header
// with bit 7 of bytes 4 and 5 saying which sections are LZO1X blocks
// ({block_length, block_reserved, stream}) rather than plain bytes. Its unit
// counts have 7 bits, and the PRG-ROM section always starts at offset 16, so
// an image with 128 units or more of either ROM, or with a trainer, has no
// container.
#pragma once

#include <cstddef>
#include <cstdint>

namespace romtools {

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
//   pack_not_ines       "not an iNES image: N bytes, shorter than the 16-byte header"
//                       ("1 byte" for one), or, for 16 bytes or more,
//                       "not an iNES image (no \"NES\" 0x1A signature)"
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

}  // namespace romtools
