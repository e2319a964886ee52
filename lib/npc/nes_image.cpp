// nes_image.cpp - iNES headers, packing an image into an NPC container, and
// describing a container the way sorrel reads it.
//
// Packing compresses each non-empty section once into a scratch buffer of
// liblzo2's worst-case size (n + n/16 + 64 + 3), decides per section whether
// the block {block_length, 0, stream} beats the plain bytes, and then lays
// out the container in one buffer of exactly its final size. The header is
// the image's own, with only bit 7 of bytes 4 and 5 added, so sorrel, which
// clears those two bits, gives back the image's header unchanged.
//
// Describing follows sorrel's reading step for step (same cursor, same
// bounds, same acceptance of LZO_E_INPUT_NOT_CONSUMED), with one difference:
// it does not stop at the first bad section. A PRG-ROM block whose stream
// fails still has a block_length, and the CHR-ROM section is looked at where
// it points. All offsets are compared against the bytes remaining, in
// size_t, so no header value can make a read leave the buffer.
#include "nes_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <lzo/lzo1x.h>

namespace {

constexpr size_t BLOCK_HEADER_SIZE = 8;  // block_length (LE32), block_reserved
constexpr uint8_t COMPRESSED_FLAG = 0x80;
constexpr uint8_t SIZE_MASK = 0x7F;
constexpr uint8_t TRAINER_BIT = 0x04;
constexpr uint8_t END_MARKER[3] = {0x11, 0x00, 0x00};
constexpr uint64_t SATURATED = std::numeric_limits<uint64_t>::max();

static_assert(NPC_MAX_UNITS == SIZE_MASK, "the unit count is bits 0-6 of its size byte");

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

uint32_t load_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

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
    section->stream = END_MARKER;
    section->stream_size = sizeof END_MARKER;
    return LZO_E_OK;
  }
  const size_t bound = section->plain_size + section->plain_size / 16 + 64 + 3;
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

size_t block_size(const packed_section& section) { return BLOCK_HEADER_SIZE + section.stream_size; }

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
  std::memcpy(at + BLOCK_HEADER_SIZE, section.stream, section.stream_size);
  return at + block_size(section);
}

// The checks before any compression, in the order of pack_status.
pack_status check_image(const uint8_t* image, size_t size, pack_result* result) {
  if (!has_ines_signature(image, size)) return pack_not_ines;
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
  if (prg->compressed) container[4] |= COMPRESSED_FLAG;
  if (chr->compressed) container[5] |= COMPRESSED_FLAG;
  uint8_t* at = write_section(container + INES_HEADER_SIZE, *prg);
  write_section(at, *chr);

  result->container = container;
  result->container_size = container_size;
  result->prg_compressed = prg->compressed;
  result->chr_compressed = chr->compressed;
  return pack_ok;
}

// Decodes a block's stream from `stream` (stream_room bytes to the end of
// the file) into out (capacity size). True when sorrel accepts it.
bool decode_block(const uint8_t* stream, size_t stream_room, uint8_t* out, size_t size,
                  size_t* decoded, int* rc) {
  lzo_uint out_len = size;
  *rc = lzo1x_decompress_safe(stream, stream_room, out, &out_len, nullptr);
  *decoded = out_len;
  return (*rc == LZO_E_OK || *rc == LZO_E_INPUT_NOT_CONSUMED) && out_len == size;
}

// One section at `offset`, as sorrel reads it. Returns false when out of
// memory. *next is where the following section starts, or SATURATED when
// this section does not say; only a PRG-ROM block (locates_next) is judged
// by where its block_length points.
bool describe_section(const uint8_t* data, size_t size, size_t offset, uint8_t size_byte,
                      uint32_t unit, bool locates_next, npc_section_info* section,
                      uint64_t* next) {
  *next = SATURATED;
  section->compressed = (size_byte & COMPRESSED_FLAG) != 0;
  section->size = static_cast<uint32_t>(size_byte & SIZE_MASK) * unit;
  section->offset = offset;
  const size_t remaining = size - offset;

  if (!section->compressed) {
    if (section->size > remaining) {
      section->state = section_truncated;
      return true;
    }
    section->state = section_ok;
    *next = offset + section->size;
    return true;
  }

  if (remaining < BLOCK_HEADER_SIZE) {
    section->state = section_truncated;
    return true;
  }
  section->block_length = load_le32(data + offset);
  if (section->block_length <= remaining) {
    *next = offset + section->block_length;
  } else {
    section->block_length_past_end = locates_next;
  }

  uint8_t empty[1];
  uint8_t* out = empty;
  if (section->size > 0) {
    out = static_cast<uint8_t*>(std::malloc(section->size));
    if (out == nullptr) return false;
  }
  const uint8_t* stream = data + offset + BLOCK_HEADER_SIZE;
  const size_t room = remaining - BLOCK_HEADER_SIZE;
  size_t decoded = 0;
  int rc = LZO_E_OK;
  if (decode_block(stream, room, out, section->size, &decoded, &rc)) {
    section->state = section_ok;
    section->decoded = decoded;
    // The decoder stops at the end-of-stream marker whatever follows, so the
    // inputs that decode are exactly those that reach it: the shortest one
    // ends with the marker.
    size_t low = 0;
    size_t high = room;  // decodes
    while (low < high) {
      const size_t mid = low + (high - low) / 2;
      size_t mid_decoded = 0;
      int mid_rc = LZO_E_OK;
      if (decode_block(stream, mid, out, section->size, &mid_decoded, &mid_rc)) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    section->stream_length = low;
  } else {
    section->state = section_does_not_decode;
    section->decoded = decoded;
    section->lzo_error = rc;
  }
  if (out != empty) std::free(out);
  return true;
}

}  // namespace

bool has_ines_signature(const uint8_t* data, size_t size) {
  static const uint8_t signature[4] = {'N', 'E', 'S', 0x1A};
  return size >= INES_HEADER_SIZE && std::memcmp(data, signature, sizeof signature) == 0;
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
    h->mirroring = mirroring_four_screen;
  } else {
    h->mirroring = (header[6] & 0x01) ? mirroring_vertical : mirroring_horizontal;
  }
  h->battery = (header[6] & 0x02) != 0;
  h->trainer = (header[6] & TRAINER_BIT) != 0;
  uint64_t total = INES_HEADER_SIZE + (h->trainer ? INES_TRAINER_SIZE : 0);
  total = saturating_add(total, h->prg_size);
  h->image_size = saturating_add(total, h->chr_size);
}

pack_status pack_npc(const uint8_t* image, size_t size, bool fast, pack_result* result) {
  *result = pack_result{};
  result->input_size = size;
  result->status = check_image(image, size, result);
  if (result->status != pack_ok) return result->status;

  const size_t prg_size = static_cast<size_t>(image[4]) * INES_PRG_UNIT;
  const size_t chr_size = static_cast<size_t>(image[5]) * INES_CHR_UNIT;
  packed_section prg{image + INES_HEADER_SIZE, prg_size, nullptr, nullptr, 0, false};
  packed_section chr{image + INES_HEADER_SIZE + prg_size, chr_size, nullptr, nullptr, 0, false};
  result->status = pack_sections(image, &prg, &chr, fast, result);
  std::free(prg.scratch);
  std::free(chr.scratch);
  return result->status;
}

void pack_failure_reason(const pack_result* result, char* buffer) {
  const unsigned long long units = result->units;
  switch (result->status) {
    case pack_not_ines:
      std::snprintf(buffer, PACK_REASON_MAX, "not an iNES image (no \"NES\" 0x1A signature)");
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

const char* ines_mirroring_name(ines_mirroring mirroring) {
  switch (mirroring) {
    case mirroring_horizontal: return "horizontal";
    case mirroring_vertical: return "vertical";
    case mirroring_four_screen: return "four-screen";
  }
  return "";
}

bool describe_npc(const uint8_t* data, size_t size, npc_info* info) {
  *info = npc_info{};
  uint64_t chr_offset = 0;
  if (!describe_section(data, size, INES_HEADER_SIZE, data[4], INES_PRG_UNIT, true, &info->prg,
                        &chr_offset)) {
    return false;
  }
  if (chr_offset == SATURATED) {
    info->chr.compressed = (data[5] & COMPRESSED_FLAG) != 0;
    info->chr.size = static_cast<uint32_t>(data[5] & SIZE_MASK) * INES_CHR_UNIT;
    info->chr.state = section_not_reached;
    return true;
  }
  uint64_t unused = 0;
  if (!describe_section(data, size, static_cast<size_t>(chr_offset), data[5], INES_CHR_UNIT,
                        false, &info->chr, &unused)) {
    return false;
  }
  if (info->prg.state == section_ok && info->chr.state == section_ok) {
    info->end = info->chr.offset +
                (info->chr.compressed ? BLOCK_HEADER_SIZE + info->chr.stream_length : info->chr.size);
    info->valid = !info->prg.block_length_past_end && (info->prg.compressed || info->chr.compressed);
  }
  return true;
}

void npc_decode_failure_reason(const npc_section_info* section, char* buffer) {
  const unsigned long long decoded = section->decoded;
  const unsigned long long size = section->size;
  switch (section->lzo_error) {
    case LZO_E_OK:
    case LZO_E_INPUT_NOT_CONSUMED:
      std::snprintf(buffer, NPC_REASON_MAX, "decodes to %llu bytes, not %llu", decoded, size);
      return;
    case LZO_E_OUTPUT_OVERRUN:
      std::snprintf(buffer, NPC_REASON_MAX, "decodes to more than %llu bytes", size);
      return;
    case LZO_E_INPUT_OVERRUN:
      std::snprintf(buffer, NPC_REASON_MAX, "runs into the end of the file after %llu bytes",
                    decoded);
      return;
    case LZO_E_LOOKBEHIND_OVERRUN:
      std::snprintf(buffer, NPC_REASON_MAX,
                    "refers back before the section's start after %llu bytes", decoded);
      return;
    case LZO_E_EOF_NOT_FOUND:
      std::snprintf(buffer, NPC_REASON_MAX, "has no end-of-stream marker after %llu bytes",
                    decoded);
      return;
    default:
      std::snprintf(buffer, NPC_REASON_MAX,
                    "is not an LZO1X stream (liblzo2 error %d after %llu bytes)",
                    section->lzo_error, decoded);
      return;
  }
}
