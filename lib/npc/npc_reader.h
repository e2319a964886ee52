// SPDX-License-Identifier: MIT
// npc_reader.h - reads an NPC container (an iNES image whose PRG-ROM and
// CHR-ROM sections may be LZO1X-compressed) held in memory: the one reader
// behind both sorrel (unpack_npc) and dulse info (describe_npc).
//
// Both calls walk the container with the same code and the same rules
// (docs/npc-format.md), so describe_npc's status is, for every input, the
// status unpack_npc returns. They differ only in what they keep: unpack_npc
// stops at the first fault and keeps the decoded sections; describe_npc
// keeps nothing, reads on past a fault wherever the layout still says where
// the next section is, and measures each stream's length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace romtools {

enum npc_status {
  npc_ok,
  npc_not_compressed,     // neither header byte 4 nor 5 has bit 7 set
  npc_out_of_memory,      // a compressed section's buffer could not be allocated
  npc_prg_size_mismatch,  // the PRG-ROM block did not decode to exactly prg_size bytes
  npc_chr_size_mismatch,  // the CHR-ROM block did not decode to exactly chr_size bytes
  npc_truncated,          // the stated layout does not fit in the container
  npc_corrupt,            // the PRG-ROM block is shorter than 8 + its stream: the sections overlap
};

struct nes_image {
  const uint8_t* header;   // 16 bytes: a view of the container's first 16 bytes
  const uint8_t* prg_rom;  // prg_size bytes: a view of the container, or prg_owned
  uint32_t prg_size;
  const uint8_t* chr_rom;  // chr_size bytes: a view of the container, or chr_owned
  uint32_t chr_size;
  uint8_t* prg_owned;      // buffer the reader allocated for a compressed section, or null
  uint8_t* chr_owned;
};

// REQUIRES: lzo_init() has been called. On npc_ok, *image is filled and bit 7
// of container bytes 4 and 5 is cleared; the container must outlive the
// image. On any other status nothing is left allocated and the container is
// unchanged.
npc_status unpack_npc(uint8_t* container, size_t container_size, nes_image* image);

// Frees the buffers the image owns; safe on a zero-initialised image.
void release_image(nes_image* image);

// What the reader found in one section.
enum npc_section_state {
  npc_section_not_reached,      // not read: the header is short, or the PRG-ROM section does not
                                // say where this one starts (see block_length_past_end)
  npc_section_ok,               // plain and complete, or a block that decodes to the announced size
  npc_section_truncated,        // plain bytes or the 8-byte block header run past the end of the file
  npc_section_no_memory,        // the block's buffer could not be allocated
  npc_section_does_not_decode,  // the block's stream does not give exactly the announced size
  npc_section_overlaps,         // a PRG-ROM stream that decodes only with input past block_length:
                                // the CHR-ROM section would begin inside it
};

struct npc_section_layout {
  bool compressed;          // bit 7 of its header byte
  uint32_t size;            // announced size in bytes (what a block must decode to)
  npc_section_state state;
  uint64_t offset;          // where it starts in the file (once reached)
  // The rest concerns a block whose 8-byte header is in the file.
  uint32_t block_length;
  bool block_length_past_end;  // a PRG-ROM block: block_length places the CHR-ROM section
                               // beyond the end of the file (the CHR-ROM is then not reached)
  uint64_t stream_room;     // input given to the decode reported below, from block offset 8:
                            // a good PRG-ROM block's ends at its block_length (or the end of
                            // the file, if that comes first); every other decode's, including
                            // the second one that tells an overlap from a bad stream, at the
                            // end of the file
  int lzo_result;           // what lzo1x_decompress_safe returned
  uint64_t decoded;         // bytes it gave (npc_section_does_not_decode: up to the error)
  uint64_t stream_length;   // describe_npc, a stream that decodes (ok or overlaps): block offset
                            // 8 through its end-of-stream marker; 0 otherwise
};

struct npc_layout {
  npc_status status;        // the first fault in reading order: what unpack_npc returns
  npc_section_layout prg;
  npc_section_layout chr;
  uint64_t end;             // describe_npc, both sections ok: where the CHR-ROM section ends
                            // (after its plain bytes, or after its end-of-stream marker)
};

// REQUIRES: lzo_init() has been called.
// Reads the container as unpack_npc does and returns the same status, also
// in *layout. Fields that do not apply are 0 (false). Unlike unpack_npc it
// does not stop at the first fault: a section is read wherever the layout
// before it places it (a PRG-ROM block that does not decode still has a
// block_length; a plain iNES image still has sections), and the first fault
// alone decides the status. A stream's length costs nothing more when the
// decoder used its input to the end; when input is left after the
// end-of-stream marker (filler, or data after the CHR-ROM block), liblzo2
// does not say where the stream ended, and a few more decodes find it. A
// section in npc_section_no_memory could not be described.
npc_status describe_npc(const uint8_t* container, size_t container_size, npc_layout* layout);

// Room that npc_decode_failure_reason needs, terminating zero included.
constexpr size_t NPC_REASON_MAX = 96;

// REQUIRES: section->state == npc_section_does_not_decode; buffer has
// NPC_REASON_MAX bytes. Writes why the block's stream fails, one line
// without a line end, exactly (D is section->decoded, S section->size, C
// section->lzo_result, in decimal):
//   stream that ends properly but short    "decodes to D bytes, not S"
//   LZO_E_OUTPUT_OVERRUN                   "decodes to more than S bytes"
//   LZO_E_INPUT_OVERRUN                    "runs into the end of the file after D bytes"
//   LZO_E_LOOKBEHIND_OVERRUN               "refers back before the section's start after D bytes"
//   LZO_E_EOF_NOT_FOUND                    "has no end-of-stream marker after D bytes"
//   any other result                       "is not an LZO1X stream (liblzo2 error C after D bytes)"
void npc_decode_failure_reason(const npc_section_layout* section, char* buffer);

}  // namespace romtools
