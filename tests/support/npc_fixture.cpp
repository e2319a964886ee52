// SPDX-License-Identifier: MIT
// npc_fixture.cpp - NPC container building blocks for sorrel's tests.
#include "npc_fixture.h"
#include "random_source.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// Closes an LZO1X stream. hand_stream appends it by hand; the library's compressors write their
// own.
const bytes LZO_END_MARKER = {0x11, 0x00, 0x00};

const char* compressor_name(lzo_compressor which) {
  return which == lzo_compressor::lzo1x_1 ? "lzo1x_1" : "lzo1x_999";
}

// Initialises the library on the first call, as LZO requires before other use. Any library error
// aborts, so callers get a complete stream or none.
bytes lzo_compress(const bytes& data, lzo_compressor which) {
  static bool initialised = false;
  if (!initialised) {
    if (lzo_init() != LZO_E_OK) abort();
    initialised = true;
  }
  // Worst-case growth of LZO1X output on incompressible data (LZO.FAQ).
  bytes out(data.size() + data.size() / 16 + 64 + 3);
  // The compressors store the final length here and do not treat the initial value as a limit.
  // Only the worst-case size above keeps them inside the buffer: 1600 bytes of data get 1600 + 100
  // + 67 = 1767.
  lzo_uint out_len = out.size();
  int result;
  if (which == lzo_compressor::lzo1x_1) {
    bytes work(LZO1X_1_MEM_COMPRESS);
    result = lzo1x_1_compress(data.data(), data.size(), out.data(), &out_len, work.data());
  } else {
    bytes work(LZO1X_999_MEM_COMPRESS);
    result = lzo1x_999_compress(data.data(), data.size(), out.data(), &out_len, work.data());
  }
  if (result != LZO_E_OK) abort();
  out.resize(out_len);
  return out;
}

// The same size and seed give the same bytes. Mixing literals, runs and copies gives a compressor
// both matches and unmatched data to encode.
bytes make_rom_data(size_t size, uint32_t seed) {
  test_support::random_source rng(seed);
  auto below = [&rng](size_t n) { return static_cast<size_t>(rng.next() % n); };
  bytes data;
  data.reserve(size);
  while (data.size() < size) {
    size_t left = size - data.size();
    // The first 64 bytes are literals, so the copies have something to reach back to and
    // below(max_distance) is not called with 0.
    size_t kind = data.size() < 64 ? 0 : below(4);
    if (kind == 0) {  // random literals
      for (size_t n = std::min(left, 1 + below(40)); n > 0; --n) data.push_back(static_cast<uint8_t>(rng.next()));
    } else if (kind == 1) {  // a run of one byte
      uint8_t value = static_cast<uint8_t>(rng.next());
      data.insert(data.end(), std::min(left, 3 + below(200)), value);
    } else {  // a copy from near (kind 2) or anywhere up to 48 KiB back (kind 3)
      size_t max_distance = std::min(data.size(), kind == 2 ? size_t{2048} : size_t{49152});
      // With 100 bytes so far, a draw of 0 starts at 99, the last byte, and a draw of 99 starts at
      // 0.
      size_t from = data.size() - (1 + below(max_distance));
      // Bytes pushed by this loop can be read again by it when the length exceeds the distance;
      // distance 1 repeats the last byte.
      for (size_t n = std::min(left, 3 + below(kind == 2 ? 30 : 100)); n > 0; --n) data.push_back(data[from++]);
    }
  }
  return data;
}

// Four literals and a single match, built by hand so that a test picks the match distance itself.
// size must be at least 7, as a match of length 2 would give 0x20, the mark of an extended length.
// distance must be 1 to 16384 to fit 14 bits; above 4 it reaches before the first output byte.
bytes hand_stream(size_t size, uint32_t distance) {
  bytes s;
  // First byte 17 + n (n >= 4): n literals follow.
  s.push_back(17 + 4);
  s.insert(s.end(), {'A', 'B', 'C', 'D'});
  // Match of the 3-byte form: 0x20 | (length - 2) when that fits in 5 bits;
  // otherwise 0x20 followed by a length extension: zero bytes worth 255
  // each, then a non-zero byte, the length being 33 + 255 * zeros + last.
  size_t length = size - 4;
  // Size 37 gives length 33 and the single byte 0x3F; size 38 gives length 34 and the bytes 0x20
  // 0x01.
  if (length - 2 <= 31) {
    s.push_back(static_cast<uint8_t>(0x20 | (length - 2)));
  } else {
    s.push_back(0x20);
    size_t rest = length - 2 - 31;
    // Stopping at 255 and not below it leaves 1 to 255 for the last byte, since a zero there would
    // read as another 255. Size 293 has length 289 and rest 256, written as 0x00 0x01: 33 + 255 +
    // 1 = 289.
    for (; rest > 255; rest -= 255) s.push_back(0x00);
    s.push_back(static_cast<uint8_t>(rest));
  }
  // Then distance - 1 in 14 bits: low 6 bits in bits 2-7 of the first byte
  // (bits 0-1: no literals after the match), the rest in the second.
  uint32_t d = distance - 1;
  // For distance 100, d is 99 = 64 + 35, so the bytes are 35 << 2 = 0x8C and 0x01.
  s.push_back(static_cast<uint8_t>((d & 63) << 2));
  s.push_back(static_cast<uint8_t>(d >> 6));
  s.insert(s.end(), LZO_END_MARKER.begin(), LZO_END_MARKER.end());
  return s;
}

// What hand_stream decodes to, for distances 1 to 4; a larger one would make the index wrap below
// zero. Size 10 with distance 3 gives ABCDBCDBCD.
bytes hand_stream_output(size_t size, uint32_t distance) {
  bytes out = {'A', 'B', 'C', 'D'};
  while (out.size() < size) out.push_back(out[out.size() - distance]);
  return out;
}

npc_section plain_section(const bytes& data) {
  npc_section section{};
  section.is_block = false;
  section.plain = data;
  return section;
}

npc_section block_section(const bytes& stream, size_t filler_size, uint32_t reserved) {
  npc_section section{};
  section.is_block = true;
  section.block.stream = stream;
  section.block.filler.assign(filler_size, 0xA5);
  // The length counts its own two 4-byte fields as well: a 20-byte stream with 4 bytes of filler
  // gives 32.
  section.block.block_length = static_cast<uint32_t>(8 + stream.size() + filler_size);
  section.block.block_reserved = reserved;
  return section;
}

// Apart from bytes 4 and 5 all values differ from each other, so a header byte that was moved or
// changed shows up in a comparison.
void fill_header(uint8_t header[NPC_HEADER_SIZE], uint8_t byte4, uint8_t byte5) {
  static const uint8_t distinctive[NPC_HEADER_SIZE] = {
      0xCE, 0x45, 0xD3, 0x9A,  // 0-3: not the iNES signature
      0x00, 0x00,              // 4-5: replaced below
      0xF3,                    // 6: bit 2 (trainer) clear, bit 7 set
      0xA7, 0xB8, 0xC9, 0xDA, 0xEB, 0xFC, 0x8D, 0x9E, 0xFF};
  std::copy(distinctive, distinctive + NPC_HEADER_SIZE, header);
  header[4] = byte4;
  header[5] = byte5;
}

static void put_le32(bytes& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Writes the block's fields as they stand and does not recompute block_length, so a test can alter
// it to disagree with the bytes that follow.
static void put_section(bytes& out, const npc_section& section) {
  if (!section.is_block) {
    out.insert(out.end(), section.plain.begin(), section.plain.end());
    return;
  }
  put_le32(out, section.block.block_length);    // block offset 0
  put_le32(out, section.block.block_reserved);  // block offset 4
  out.insert(out.end(), section.block.stream.begin(), section.block.stream.end());  // offset 8
  out.insert(out.end(), section.block.filler.begin(), section.block.filler.end());
}

bytes assemble_container(const npc_parts& parts) {
  bytes out(parts.header, parts.header + NPC_HEADER_SIZE);  // offset 0
  put_section(out, parts.prg);                              // offset 16
  put_section(out, parts.chr);
  out.insert(out.end(), parts.trailing.begin(), parts.trailing.end());
  return out;
}

// Goes by the declared block_length, not by the bytes assemble_container writes, so the two part
// ways once a test alters that field. The 64-bit sum cannot wrap for a length near 2^32.
uint64_t chr_section_offset(const npc_parts& parts) {
  if (parts.prg.is_block) return NPC_HEADER_SIZE + uint64_t{parts.prg.block.block_length};
  return NPC_HEADER_SIZE + parts.prg.plain.size();
}

bytes expected_image(const uint8_t header[NPC_HEADER_SIZE], const bytes& prg, const bytes& chr) {
  bytes image(NPC_HEADER_SIZE + prg.size() + chr.size());
  std::copy(header, header + NPC_HEADER_SIZE, image.begin());
  // Clears bit 7 and keeps the rest of the count byte: 0x82 becomes 0x02.
  image[4] &= 0x7F;
  image[5] &= 0x7F;
  std::copy(prg.begin(), prg.end(), image.begin() + NPC_HEADER_SIZE);
  std::copy(chr.begin(), chr.end(), image.begin() + NPC_HEADER_SIZE + prg.size());
  return image;
}

// The flag in byte4 and byte5 alone decides whether a section is compressed, so header and
// sections agree here; assemble_container does not check that.
bytes simple_container(uint8_t byte4, uint8_t byte5, const bytes& prg, const bytes& chr) {
  npc_parts parts{};
  fill_header(parts.header, byte4, byte5);
  parts.prg = (byte4 & SECTION_FLAG) ? block_section(lzo_compress(prg, lzo_compressor::lzo1x_1))
                                     : plain_section(prg);
  parts.chr = (byte5 & SECTION_FLAG) ? block_section(lzo_compress(chr, lzo_compressor::lzo1x_1))
                                     : plain_section(chr);
  return assemble_container(parts);
}

// Bytes 0x0a and 0xff give "0a ff"; size 0 gives an empty string.
std::string hex_bytes(const uint8_t* data, size_t size) {
  std::string text;
  char two[4];
  for (size_t i = 0; i < size; ++i) {
    snprintf(two, sizeof two, "%02x", data[i]);
    if (i > 0) text += ' ';
    text += two;
  }
  return text;
}
