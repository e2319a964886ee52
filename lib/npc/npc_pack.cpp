// SPDX-License-Identifier: MIT
// npc_pack.cpp - packs an iNES image into an NPC container (npc_pack.h).
//
// Each non-empty section is compressed once into a scratch buffer of
// liblzo2's worst-case size (n + n/16 + 64 + 3); then each section is stored
// as a block {block_length, 0, stream} when that beats the plain bytes, and
// the container is laid out in one buffer of exactly its final size. The
// header is the image's own, with only bit 7 of bytes 4 and 5 added, so
// sorrel, which clears those two bits, gives back the image's header
// unchanged.
#include "npc/npc_pack.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <lzo/lzo1x.h>

#include "ines/ines_header.h"
#include "npc/npc_format.h"

namespace romtools {

namespace {

void store_le32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// One section's compressed form: the stream in a scratch buffer (for an
// empty section, the bare end-of-stream marker, which needs no compressor).
struct packed_section {
  const uint8_t* plain;
  size_t plain_size;
  uint8_t* scratch;         // malloc'ed, or null
  const uint8_t* stream;
  size_t stream_size;
  bool compressed;          // stored as a block
};

int compress_section(packed_section* section, bool fast, void* work) {
  if (section->plain_size == 0) {
    section->stream = NPC_EMPTY_STREAM;
    section->stream_size = sizeof NPC_EMPTY_STREAM;
    return LZO_E_OK;
  }
  const size_t bound = npc_lzo_worst_case(section->plain_size);
  section->scratch = static_cast<uint8_t*>(std::malloc(bound));
  if (section->scratch == nullptr) return LZO_E_OUT_OF_MEMORY;
  lzo_uint out_len = bound;
  const int rc = fast ? lzo1x_1_compress(section->plain, section->plain_size, section->scratch,
                                         &out_len, work)
                      : lzo1x_999_compress(section->plain, section->plain_size, section->scratch,
                                           &out_len, work);
  section->stream = section->scratch;
  section->stream_size = out_len;
  return rc;
}

size_t block_size(const packed_section& section) {
  return NPC_BLOCK_HEADER_SIZE + section.stream_size;
}

size_t stored_size(const packed_section& section) {
  return section.compressed ? block_size(section) : section.plain_size;
}

uint8_t* write_section(uint8_t* at, const packed_section& section) {
  if (!section.compressed) {
    if (section.plain_size > 0) std::memcpy(at, section.plain, section.plain_size);
    return at + section.plain_size;
  }
  store_le32(at, static_cast<uint32_t>(block_size(section)));
  store_le32(at + 4, 0);
  std::memcpy(at + NPC_BLOCK_HEADER_SIZE, section.stream, section.stream_size);
  return at + block_size(section);
}

// The checks before any compression, in the order of pack_status.
pack_status check_image(const uint8_t* image, size_t size, pack_result* result) {
  if (size < INES_HEADER_SIZE || !has_ines_signature(image, size)) return pack_not_ines;
  ines_header h;
  read_ines_header(image, &h);
  if (h.trainer) return pack_trainer;
  if (!h.prg_fits_byte) return pack_nes2_prg_size;
  if (!h.chr_fits_byte) return pack_nes2_chr_size;
  if (image[4] > NPC_MAX_UNITS) {
    result->units = image[4];
    return pack_prg_too_large;
  }
  if (image[5] > NPC_MAX_UNITS) {
    result->units = image[5];
    return pack_chr_too_large;
  }
  if (size != h.image_size) {
    result->expected_size = h.image_size;
    return pack_wrong_length;
  }
  return pack_ok;
}

pack_status pack_sections(const uint8_t* image, packed_section* prg, packed_section* chr,
                          bool fast, pack_result* result) {
  void* work = std::malloc(fast ? LZO1X_1_MEM_COMPRESS : LZO1X_999_MEM_COMPRESS);
  if (work == nullptr) return pack_out_of_memory;
  int rc = compress_section(prg, fast, work);
  if (rc == LZO_E_OK) rc = compress_section(chr, fast, work);
  std::free(work);
  if (rc == LZO_E_OUT_OF_MEMORY) return pack_out_of_memory;
  if (rc != LZO_E_OK) {
    result->lzo_error = rc;
    return pack_lzo_failed;
  }

  prg->compressed = prg->plain_size > 0 && block_size(*prg) < prg->plain_size;
  chr->compressed = chr->plain_size > 0 && block_size(*chr) < chr->plain_size;
  if (!prg->compressed && !chr->compressed) {
    // A container needs a block: take the cheaper one, the PRG-ROM on a tie.
    const size_t prg_extra = block_size(*prg) - prg->plain_size;
    const size_t chr_extra = block_size(*chr) - chr->plain_size;
    (prg_extra <= chr_extra ? prg : chr)->compressed = true;
  }

  const size_t container_size = INES_HEADER_SIZE + stored_size(*prg) + stored_size(*chr);
  uint8_t* container = static_cast<uint8_t*>(std::malloc(container_size));
  if (container == nullptr) return pack_out_of_memory;
  std::memcpy(container, image, INES_HEADER_SIZE);
  if (prg->compressed) container[4] |= NPC_COMPRESSED_FLAG;
  if (chr->compressed) container[5] |= NPC_COMPRESSED_FLAG;
  uint8_t* at = write_section(container + NPC_PRG_OFFSET, *prg);
  write_section(at, *chr);

  result->container = container;
  result->container_size = container_size;
  result->prg_compressed = prg->compressed;
  result->chr_compressed = chr->compressed;
  return pack_ok;
}

}  // namespace

pack_status pack_npc(const uint8_t* image, size_t size, bool fast, pack_result* result) {
  *result = pack_result{};
  result->input_size = size;
  result->status = check_image(image, size, result);
  if (result->status != pack_ok) return result->status;

  // The checks above leave bit 7 of both size bytes clear.
  const size_t prg_size = npc_prg_size(image[4]);
  const size_t chr_size = npc_chr_size(image[5]);
  packed_section prg{image + NPC_PRG_OFFSET, prg_size, nullptr, nullptr, 0, false};
  packed_section chr{image + NPC_PRG_OFFSET + prg_size, chr_size, nullptr, nullptr, 0, false};
  result->status = pack_sections(image, &prg, &chr, fast, result);
  std::free(prg.scratch);
  std::free(chr.scratch);
  return result->status;
}

void pack_failure_reason(const pack_result* result, char* buffer) {
  const unsigned long long units = result->units;
  switch (result->status) {
    case pack_not_ines:
      // The length check comes first and gives its own reason: a file that
      // starts with the signature but cannot hold the header is told so.
      if (result->input_size < INES_HEADER_SIZE) {
        std::snprintf(buffer, PACK_REASON_MAX, "not an iNES image: %llu %s, shorter than the 16-byte header",
                      static_cast<unsigned long long>(result->input_size),
                      result->input_size == 1 ? "byte" : "bytes");
      } else {
        std::snprintf(buffer, PACK_REASON_MAX, "not an iNES image (no \"NES\" 0x1A signature)");
      }
      return;
    case pack_trainer:
      std::snprintf(buffer, PACK_REASON_MAX,
                    "the image has a trainer, which an NPC container cannot carry");
      return;
    case pack_nes2_prg_size:
      std::snprintf(buffer, PACK_REASON_MAX,
                    "NES 2.0 PRG-ROM size beyond what header byte 4 can state");
      return;
    case pack_nes2_chr_size:
      std::snprintf(buffer, PACK_REASON_MAX,
                    "NES 2.0 CHR-ROM size beyond what header byte 5 can state");
      return;
    case pack_prg_too_large:
    case pack_chr_too_large:
      std::snprintf(buffer, PACK_REASON_MAX, "%s of %llu units; an NPC container holds at most %u",
                    result->status == pack_prg_too_large ? "PRG-ROM" : "CHR-ROM", units,
                    NPC_MAX_UNITS);
      return;
    case pack_wrong_length:
      std::snprintf(buffer, PACK_REASON_MAX, "the file is %llu bytes, its header announces %llu",
                    static_cast<unsigned long long>(result->input_size),
                    static_cast<unsigned long long>(result->expected_size));
      return;
    case pack_out_of_memory:
      std::snprintf(buffer, PACK_REASON_MAX, "out of memory");
      return;
    case pack_lzo_failed:
      std::snprintf(buffer, PACK_REASON_MAX, "liblzo2 failed to compress a section (error %d)",
                    result->lzo_error);
      return;
    case pack_ok:
      break;
  }
  buffer[0] = '\0';
}

}  // namespace romtools
