// SPDX-License-Identifier: MIT
// npc_model.cpp - the container rules as the format states them (npc_model.h).
#include "npc_model.h"

#include <lzo/lzo1x.h>

using namespace romtools;

namespace {

constexpr size_t HEADER_SIZE = 16;
constexpr size_t BLOCK_HEADER_SIZE = 8;

uint32_t read_le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Decodes the stream at block offset 8 into exactly `size` bytes, the input
// running to `data_size` (the end of the container, or of the block). True
// when the block is good.
bool model_decompress(const uint8_t* data, size_t data_size, size_t block, size_t size,
                      std::vector<uint8_t>* out) {
  out->assign(size, 0);
  uint8_t dummy = 0;  // an output address for a zero-size section
  lzo_uint out_len = size;
  const size_t stream = block + BLOCK_HEADER_SIZE;
  if (data_size < stream) return false;
  int r = lzo1x_decompress_safe(data + stream, data_size - stream,
                                size > 0 ? out->data() : &dummy, &out_len, nullptr);
  return (r == LZO_E_OK || r == LZO_E_INPUT_NOT_CONSUMED) && out_len == size;
}

}  // namespace

// Offsets are kept in 64 bits and every comparison is made against what is
// left, so nothing here can wrap.
npc_model_result model_unpack(const uint8_t* data, size_t size) {
  npc_model_result m;
  if (size < HEADER_SIZE) {
    m.status = npc_truncated;
    return m;
  }
  const bool prg_flagged = (data[4] & 0x80) != 0;
  const bool chr_flagged = (data[5] & 0x80) != 0;
  if (!prg_flagged && !chr_flagged) {
    m.status = npc_not_compressed;
    return m;
  }
  const size_t prg_size = size_t{data[4] & 0x7Fu} * 16384;
  const size_t chr_size = size_t{data[5] & 0x7Fu} * 8192;

  uint64_t cursor = HEADER_SIZE;
  if (prg_flagged) {
    if (size - cursor < BLOCK_HEADER_SIZE) {
      m.status = npc_truncated;
      return m;
    }
    if (!model_decompress(data, size, cursor, prg_size, &m.prg)) {
      m.status = npc_prg_size_mismatch;
      return m;
    }
    // The stream must also decode whole from inside its block (or what of
    // the block the file holds): the CHR-ROM section may not begin in it.
    const uint64_t block_length = read_le32(data + cursor);
    const uint64_t block_end = cursor + block_length;
    std::vector<uint8_t> again;
    if (!model_decompress(data, block_end < size ? block_end : size, cursor, prg_size, &again)) {
      m.status = npc_corrupt;
      return m;
    }
    cursor = block_end;
  } else {
    if (size - cursor < prg_size) {
      m.status = npc_truncated;
      return m;
    }
    m.prg_offset = cursor;
    m.prg.assign(data + cursor, data + cursor + prg_size);
    cursor += prg_size;
  }

  const uint64_t needed = chr_flagged ? BLOCK_HEADER_SIZE : chr_size;
  if (cursor > size || size - cursor < needed) {
    m.status = npc_truncated;
    return m;
  }
  if (chr_flagged) {
    if (!model_decompress(data, size, cursor, chr_size, &m.chr)) {
      m.status = npc_chr_size_mismatch;
      return m;
    }
  } else {
    m.chr_offset = cursor;
    m.chr.assign(data + cursor, data + cursor + chr_size);
  }
  return m;
}
