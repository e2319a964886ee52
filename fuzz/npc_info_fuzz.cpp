// SPDX-License-Identifier: MIT
// npc_info_fuzz.cpp - libFuzzer target: what dulse info says of arbitrary
// bytes as an NPC container, against what sorrel's reader does with them.
//
// Each input is copied into two heap buffers of exactly its size (so that a
// read one byte past the container is caught by AddressSanitizer): one is
// described by describe_npc, the other unpacked by unpack_npc. The target
// then checks, for every input:
//
// - describe_npc returns unpack_npc's status, and leaves it in the layout;
//   both agree with the container model written from the format alone
//   (tests/oracles/npc_model.h);
// - describe_npc does not write the container;
// - each section's flag and size are those of header bytes 4 and 5; on
//   npc_ok they are the image's sizes, a plain section's offset is where the
//   image's view of it points, and the CHR-ROM section starts where the
//   PRG-ROM section says (after its plain bytes, or block_length after the
//   block's first byte);
// - a stream that decodes has the length reported: liblzo2 itself accepts
//   exactly that many bytes from block offset 8 and not one byte fewer; a
//   good PRG-ROM block holds it (8 + length <= block_length), an
//   overlapping one does not;
// - on npc_ok, the CHR-ROM section ends where the layout says, inside the
//   file.
//
// The sizes a container may announce are capped by the format itself (below
// 2 MiB of PRG-ROM and 1 MiB of CHR-ROM), so no further cap is applied.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <lzo/lzo1x.h>

#include "fuzz_check.h"
#include "npc_model.h"
#include "npc/npc_reader.h"

using namespace romtools;

namespace {

uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// liblzo2's verdict on `length` bytes of stream as a section of `size`
// bytes: exactly that many bytes out, and a proper end.
bool lzo_accepts(const uint8_t* stream, size_t length, size_t size, std::vector<uint8_t>* out) {
  out->assign(size + 1, 0);
  lzo_uint out_len = size;
  const int rc = lzo1x_decompress_safe(stream, length, out->data(), &out_len, nullptr);
  return (rc == LZO_E_OK || rc == LZO_E_INPUT_NOT_CONSUMED) && out_len == size;
}

// A section whose stream decodes: its reported length is the shortest input
// liblzo2 accepts, and it lies in the file.
void check_stream(const uint8_t* data, size_t size, const npc_section_layout& s) {
  FUZZ_CHECK(s.compressed);
  FUZZ_CHECK(s.offset + 8 <= size);
  const uint8_t* stream = data + s.offset + 8;
  FUZZ_CHECK(s.stream_length > 0);
  FUZZ_CHECK(s.stream_length <= size - s.offset - 8);
  std::vector<uint8_t> out;
  FUZZ_CHECK(lzo_accepts(stream, s.stream_length, s.size, &out));
  FUZZ_CHECK(!lzo_accepts(stream, s.stream_length - 1, s.size, &out));
}

const bool lzo_ready = lzo_init() == LZO_E_OK;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_CHECK(lzo_ready);

  std::unique_ptr<uint8_t[]> described(new uint8_t[size]);
  std::unique_ptr<uint8_t[]> unpacked(new uint8_t[size]);
  if (size > 0) {
    std::memcpy(described.get(), data, size);
    std::memcpy(unpacked.get(), data, size);
  }

  npc_layout layout;
  const npc_status verdict = describe_npc(described.get(), size, &layout);
  nes_image image{};
  const npc_status status = unpack_npc(unpacked.get(), size, &image);
  const npc_status model = model_unpack(data, size).status;
  if (verdict != status || status != model) {
    std::fprintf(stderr, "describe_npc returned %d, unpack_npc %d, the model %d\n",
                 static_cast<int>(verdict), static_cast<int>(status), static_cast<int>(model));
  }
  FUZZ_CHECK(verdict == status);
  FUZZ_CHECK(layout.status == verdict);
  FUZZ_CHECK(status == model);
  FUZZ_CHECK(size == 0 || std::memcmp(described.get(), data, size) == 0);

  if (size < 16) {
    FUZZ_CHECK(layout.prg.state == npc_section_not_reached);
    FUZZ_CHECK(layout.chr.state == npc_section_not_reached);
    return 0;
  }
  const npc_section_layout& prg = layout.prg;
  const npc_section_layout& chr = layout.chr;
  FUZZ_CHECK(prg.compressed == ((data[4] & 0x80) != 0));
  FUZZ_CHECK(chr.compressed == ((data[5] & 0x80) != 0));
  FUZZ_CHECK(prg.size == uint32_t{data[4] & 0x7Fu} * 16384);
  FUZZ_CHECK(chr.size == uint32_t{data[5] & 0x7Fu} * 8192);
  FUZZ_CHECK(prg.state != npc_section_no_memory && chr.state != npc_section_no_memory);
  FUZZ_CHECK(chr.state != npc_section_overlaps);  // only a PRG-ROM block is bounded by its length

  if (prg.state == npc_section_ok || prg.state == npc_section_overlaps) {
    FUZZ_CHECK(prg.offset == 16);
    if (prg.compressed) {
      FUZZ_CHECK(prg.block_length == le32(data + 16));
      check_stream(data, size, prg);
      const bool holds = prg.block_length >= 8 && prg.stream_length <= prg.block_length - 8;
      FUZZ_CHECK(holds == (prg.state == npc_section_ok));
    }
  }
  if (chr.state == npc_section_ok && chr.compressed) check_stream(data, size, chr);
  if (chr.state != npc_section_not_reached) {
    FUZZ_CHECK(prg.state != npc_section_truncated);
    const uint64_t chr_offset = 16 + uint64_t{prg.compressed ? prg.block_length : prg.size};
    FUZZ_CHECK(chr.offset == chr_offset);
    FUZZ_CHECK(chr.offset <= size);
  }

  if (status != npc_ok) return 0;
  FUZZ_CHECK(prg.state == npc_section_ok && chr.state == npc_section_ok);
  FUZZ_CHECK(prg.size == image.prg_size);
  FUZZ_CHECK(chr.size == image.chr_size);
  if (!prg.compressed && prg.size > 0) FUZZ_CHECK(image.prg_rom == unpacked.get() + prg.offset);
  if (!chr.compressed && chr.size > 0) FUZZ_CHECK(image.chr_rom == unpacked.get() + chr.offset);
  const uint64_t end = chr.offset + (chr.compressed ? 8 + chr.stream_length : chr.size);
  FUZZ_CHECK(layout.end == end);
  FUZZ_CHECK(layout.end <= size);

  release_image(&image);
  return 0;
}
