// npc_reader_fuzz.cpp - libFuzzer target: arbitrary bytes as an NPC container.
//
// Each input is copied into a heap buffer of exactly its size, so that a read
// one byte past the container is caught by AddressSanitizer, and handed to
// unpack_npc. Beside the reader runs a small model of the container rules,
// written here from the format alone: it computes the status the reader must
// return and, for a good container, the bytes of both sections. The target
// then checks, for every input:
//
// - the status is the model's;
// - on npc_ok: the header is the container's first 16 bytes with bit 7 of
//   bytes 4 and 5 cleared and every other container byte unchanged; a plain
//   section is a view of the container at its offset; a compressed section is
//   a buffer of its own of exactly the announced size; both sections hold the
//   model's bytes; the sizes are those of header bytes 4 and 5;
// - on any other status: the container is unchanged (and, under
//   LeakSanitizer, nothing is left allocated).
//
// The sizes a container may announce are capped by the format itself (below
// 2 MiB of PRG-ROM and 1 MiB of CHR-ROM), so no further cap is applied.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <lzo/lzo1x.h>

#include "fuzz_check.h"
#include "npc_reader.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NPC_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NPC_FUZZ_ASAN 1
#endif

#ifdef NPC_FUZZ_ASAN
// From the sanitizer allocator: the exact size requested for a live heap block.
extern "C" int __sanitizer_get_ownership(const volatile void* p);
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace {

constexpr size_t HEADER_SIZE = 16;
constexpr size_t BLOCK_HEADER_SIZE = 8;

struct model_result {
  npc_status status = npc_ok;
  size_t prg_offset = 0;  // where a plain PRG-ROM section starts
  size_t chr_offset = 0;  // where a plain CHR-ROM section starts
  std::vector<uint8_t> prg;
  std::vector<uint8_t> chr;
};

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

// The outcome a container must have. Offsets are kept in 64 bits and every
// comparison is made against what is left, so nothing here can wrap.
model_result model_unpack(const uint8_t* data, size_t size) {
  model_result m;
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

bool inside(const uint8_t* p, const uint8_t* base, size_t size) {
  auto a = reinterpret_cast<uintptr_t>(p);
  auto b = reinterpret_cast<uintptr_t>(base);
  return a >= b && a - b < size;
}

// Checks one section of a good image against the model.
void check_section(const uint8_t* piece, const uint8_t* owned, uint32_t piece_size,
                   bool flagged, size_t plain_offset, const std::vector<uint8_t>& expected,
                   const uint8_t* container, size_t container_size) {
  FUZZ_CHECK(piece_size == expected.size());
  if (flagged) {
    if (piece_size > 0) {
      FUZZ_CHECK(owned != nullptr);
      FUZZ_CHECK(piece == owned);
    }
    if (owned != nullptr) {
      FUZZ_CHECK(!inside(owned, container, container_size));
#ifdef NPC_FUZZ_ASAN
      FUZZ_CHECK(__sanitizer_get_ownership(owned));
      FUZZ_CHECK(__sanitizer_get_allocated_size(owned) == piece_size);
#endif
    }
  } else {
    // A plain section is never copied.
    FUZZ_CHECK(owned == nullptr);
    if (piece_size > 0) FUZZ_CHECK(piece == container + plain_offset);
  }
  if (piece_size > 0) FUZZ_CHECK(std::memcmp(piece, expected.data(), piece_size) == 0);
}

const bool lzo_ready = lzo_init() == LZO_E_OK;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_CHECK(lzo_ready);

  std::unique_ptr<uint8_t[]> container(new uint8_t[size]);
  if (size > 0) std::memcpy(container.get(), data, size);

  const model_result expected = model_unpack(data, size);

  nes_image image{};
  const npc_status status = unpack_npc(container.get(), size, &image);
  if (status != expected.status) {
    std::fprintf(stderr, "unpack_npc returned %d, expected %d\n", static_cast<int>(status),
                 static_cast<int>(expected.status));
  }
  FUZZ_CHECK(status == expected.status);

  if (status != npc_ok) {
    FUZZ_CHECK(size == 0 || std::memcmp(container.get(), data, size) == 0);
    return 0;
  }

  const uint8_t* c = container.get();
  FUZZ_CHECK(image.header == c);
  for (size_t i = 0; i < size; ++i) {
    const uint8_t want = (i == 4 || i == 5) ? uint8_t(data[i] & 0x7F) : data[i];
    FUZZ_CHECK(c[i] == want);
  }
  check_section(image.prg_rom, image.prg_owned, image.prg_size, (data[4] & 0x80) != 0,
                expected.prg_offset, expected.prg, c, size);
  check_section(image.chr_rom, image.chr_owned, image.chr_size, (data[5] & 0x80) != 0,
                expected.chr_offset, expected.chr, c, size);

  release_image(&image);
  return 0;
}
