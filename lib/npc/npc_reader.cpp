// npc_reader.cpp - turns an NPC container held in memory into the parts of a
// plain iNES image.
//
// The container is read front to back with one cursor: the 16-byte header,
// the PRG-ROM section at offset 16, then the CHR-ROM section where the PRG-ROM
// section ends. A plain section is used where it stands (a view into the
// container); a compressed section is decoded with lzo1x_decompress_safe into
// a buffer of exactly the size the header announces, which the image owns.
//
// Every offset is checked against the container's length before it is used,
// in size_t arithmetic that compares against the bytes remaining, so no
// header value (block_length near 2^32 included) can make the cursor wrap or
// a read leave the buffer. Checks run in reading order and the first problem
// met ends the reading: the PRG-ROM section is located, allocated, decoded
// and checked before anything about the CHR-ROM section is looked at.
//
// A PRG-ROM block must hold its whole stream: with the decoder's input ending
// at block_length, the stream must still give the full section. One that
// needs more (a block_length of 0 to 7, or shorter than 8 plus the stream)
// would put the CHR-ROM section inside the PRG-ROM block, and the container
// is corrupt. A good container is decoded once; only a failing one is decoded
// a second time, up to the end of the file, to tell an overlap from a bad
// stream.
//
// On any status but npc_ok the container is left byte for byte as it was and
// nothing stays allocated.
#include "npc_reader.h"

#include <cstdlib>
#include <cstring>

#include <lzo/lzo1x.h>

namespace {

constexpr size_t HEADER_SIZE = 16;
constexpr size_t BLOCK_HEADER_SIZE = 8;  // block_length (LE32), block_reserved
constexpr uint8_t COMPRESSED_FLAG = 0x80;
constexpr uint8_t SIZE_MASK = 0x7F;
constexpr unsigned PRG_UNIT_SHIFT = 14;  // 16,384-byte units
constexpr unsigned CHR_UNIT_SHIFT = 13;  // 8,192-byte units

// Output target for a flagged section of size 0: the decoder is given a
// capacity of 0, so it never writes here, and no allocation is needed.
uint8_t empty_section[1];

uint32_t load_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

enum section_result {
  section_ok,
  section_truncated,
  section_no_memory,
  section_bad_stream,
  section_overlap,  // a PRG-ROM stream longer than its block: CHR-ROM would begin inside it
};

// One section at *cursor. On section_ok, *data points at section_size bytes of
// ROM, *owned holds the buffer that was allocated for it (or null), and
// *cursor has moved past the section when advance_cursor is set.
// REQUIRES: *cursor <= container_size.
section_result read_section(const uint8_t* container, size_t container_size, size_t* cursor,
                            bool compressed, size_t section_size, bool advance_cursor,
                            const uint8_t** data, uint8_t** owned) {
  const size_t remaining = container_size - *cursor;
  const uint8_t* at = container + *cursor;
  *data = nullptr;
  *owned = nullptr;

  if (!compressed) {
    if (section_size > remaining) return section_truncated;
    *data = at;
    if (advance_cursor) *cursor += section_size;
    return section_ok;
  }

  if (remaining < BLOCK_HEADER_SIZE) return section_truncated;

  uint8_t* out = empty_section;
  if (section_size > 0) {
    out = static_cast<uint8_t*>(std::malloc(section_size));
    if (out == nullptr) return section_no_memory;
  }

  // A CHR-ROM block's stream runs from block offset 8 to the end of the
  // container: the decoder stops at the end-of-stream marker, and
  // block_length has no say. A PRG-ROM block must also hold its whole
  // stream, since the CHR-ROM section begins block_length bytes after the
  // block's first byte: there the decoder's input ends at block_length (or
  // at the end of the file, which decides first).
  const size_t block_length = load_le32(at);
  const size_t to_end = remaining - BLOCK_HEADER_SIZE;
  size_t in_block = to_end;
  if (advance_cursor) {
    in_block = block_length < BLOCK_HEADER_SIZE
                   ? 0
                   : (block_length < remaining ? block_length : remaining) - BLOCK_HEADER_SIZE;
  }
  lzo_uint out_len = section_size;
  int rc = lzo1x_decompress_safe(at + BLOCK_HEADER_SIZE, in_block, out, &out_len, nullptr);
  bool good = (rc == LZO_E_OK || rc == LZO_E_INPUT_NOT_CONSUMED) && out_len == section_size;
  section_result failure = section_bad_stream;
  if (!good && in_block < to_end) {
    // The stream does not fit in its block. When it is good up to the end of
    // the file, the sections overlap; otherwise the stream itself is bad.
    out_len = section_size;
    rc = lzo1x_decompress_safe(at + BLOCK_HEADER_SIZE, to_end, out, &out_len, nullptr);
    if ((rc == LZO_E_OK || rc == LZO_E_INPUT_NOT_CONSUMED) && out_len == section_size) {
      failure = section_overlap;
    }
  }
  if (!good) {
    if (out != empty_section) std::free(out);
    return failure;
  }

  if (advance_cursor) {
    // The next section begins block_length bytes after the block's first
    // byte; it may begin exactly at the end (an empty plain section).
    if (block_length > remaining) {
      if (out != empty_section) std::free(out);
      return section_truncated;
    }
    *cursor += block_length;
  }

  *data = out;
  if (out != empty_section) *owned = out;
  return section_ok;
}

// The status for a section that could not be read; a stream that does not
// decode to the section's size is that section's own mismatch.
npc_status section_status(section_result result, npc_status bad_stream) {
  switch (result) {
    case section_truncated: return npc_truncated;
    case section_no_memory: return npc_out_of_memory;
    case section_bad_stream: return bad_stream;
    case section_overlap: return npc_corrupt;
    case section_ok: break;
  }
  return npc_ok;
}

}  // namespace

npc_status unpack_npc(uint8_t* container, size_t container_size, nes_image* image) {
  *image = nes_image{};
  if (container_size < HEADER_SIZE) return npc_truncated;

  const uint8_t prg_byte = container[4];
  const uint8_t chr_byte = container[5];
  const bool prg_compressed = (prg_byte & COMPRESSED_FLAG) != 0;
  const bool chr_compressed = (chr_byte & COMPRESSED_FLAG) != 0;
  if (!prg_compressed && !chr_compressed) return npc_not_compressed;

  const uint32_t prg_size = static_cast<uint32_t>(prg_byte & SIZE_MASK) << PRG_UNIT_SHIFT;
  const uint32_t chr_size = static_cast<uint32_t>(chr_byte & SIZE_MASK) << CHR_UNIT_SHIFT;
  size_t cursor = HEADER_SIZE;

  const uint8_t* prg_rom = nullptr;
  uint8_t* prg_owned = nullptr;
  const section_result prg_result = read_section(container, container_size, &cursor,
                                                 prg_compressed, prg_size, true, &prg_rom,
                                                 &prg_owned);
  if (prg_result != section_ok) return section_status(prg_result, npc_prg_size_mismatch);

  // The cursor is not moved past the CHR-ROM section: nothing after it is read.
  const uint8_t* chr_rom = nullptr;
  uint8_t* chr_owned = nullptr;
  const section_result chr_result = read_section(container, container_size, &cursor,
                                                 chr_compressed, chr_size, false, &chr_rom,
                                                 &chr_owned);
  if (chr_result != section_ok) {
    std::free(prg_owned);
    return section_status(chr_result, npc_chr_size_mismatch);
  }

  container[4] = static_cast<uint8_t>(prg_byte & SIZE_MASK);
  container[5] = static_cast<uint8_t>(chr_byte & SIZE_MASK);

  image->header = container;
  image->prg_rom = prg_rom;
  image->prg_size = prg_size;
  image->chr_rom = chr_rom;
  image->chr_size = chr_size;
  image->prg_owned = prg_owned;
  image->chr_owned = chr_owned;
  return npc_ok;
}

void release_image(nes_image* image) {
  std::free(image->prg_owned);
  std::free(image->chr_owned);
  *image = nes_image{};
}
