// SPDX-License-Identifier: MIT
// npc_reader_fuzz.cpp - libFuzzer target: arbitrary bytes as an NPC container.
//
// Each input is copied into a heap buffer of exactly its size, so that a read
// one byte past the container is caught by AddressSanitizer, and handed to
// unpack_npc. Beside the reader runs the model of the container rules that
// the reader's tests use too (tests/oracles/npc_model.h, written from the
// format alone): it computes the status the reader must return and, for a
// good container, the bytes of both sections. The target then checks, for
// every input:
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
#include "npc_model.h"
#include "npc/npc_reader.h"

using namespace romtools;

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

  const npc_model_result expected = model_unpack(data, size);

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
