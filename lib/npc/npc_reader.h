// npc_reader.h - reads an NPC container (an iNES image whose PRG-ROM and
// CHR-ROM sections may be LZO1X-compressed) held in memory.
#pragma once

#include <cstddef>
#include <cstdint>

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
