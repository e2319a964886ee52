// SPDX-License-Identifier: MIT
// patch_apply_fuzz.cpp - libFuzzer target: BPS and IPS patches applied,
// described and created.
//
// The first byte chooses what the rest is; the next two (little-endian)
// say how many of the bytes after them are the first file, and the rest is
// the second.
//
// - bit 0 clear: a source and a patch. patch_apply and patch_describe must
//   not crash or read outside their heap blocks of exactly the inputs'
//   sizes, and the library's verdict must be the oracle's
//   (tests/oracles/patch_oracle): both accept or both refuse, and when they
//   accept, the same bytes. The patch's CRC32 is computed by the library,
//   so a mutated patch is refused at once: bit 1 set recomputes a BPS
//   patch's own CRC32 (and bit 2 its source's) first, so that the actions
//   behind it are reached.
// - bit 0 set: an original and a modified file. bps_create's and
//   ips_create's patches must apply, by the oracle and by the library, to
//   exactly the modified file.
//
// Outputs declared above 1 MiB are not given to the oracle, whose plain
// applier allocates what the patch declares, so that no input makes the
// target allocate without bound (the library refuses past 256 MiB itself).
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_check.h"
#include "patch/patch.h"
#include "patch_oracle.h"

using namespace romtools;

namespace {

using bytes = std::vector<uint8_t>;

constexpr uint64_t ORACLE_LIMIT = uint64_t{1} << 20;

uint32_t crc_of(const uint8_t* data, size_t size) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

void put_le32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// A heap block of exactly size bytes (one byte for none), so that ASan sees
// a read past its end.
std::unique_ptr<uint8_t[]> block_of(const bytes& b) {
  std::unique_ptr<uint8_t[]> p(new uint8_t[b.empty() ? 1 : b.size()]);
  if (!b.empty()) memcpy(p.get(), b.data(), b.size());
  return p;
}

void check_apply(const bytes& source, const bytes& patch) {
  const std::unique_ptr<uint8_t[]> s = block_of(source);
  const std::unique_ptr<uint8_t[]> p = block_of(patch);
  patch_info info;
  const patch_result described = patch_describe(p.get(), patch.size(), &info);
  patch_output out;
  const patch_result applied = patch_apply(s.get(), source.size(), p.get(), patch.size(), &out);
  FUZZ_CHECK(applied.status != patch_ok || out.size == 0 || out.bytes != nullptr);
  FUZZ_CHECK(applied.status == patch_ok || (out.bytes == nullptr && out.size == 0));
  // What apply accepts, describe accepts (it checks less).
  FUZZ_CHECK(applied.status != patch_ok || described.status == patch_ok);
  if (info.target_size <= ORACLE_LIMIT && out.size <= ORACLE_LIMIT) {
    const patch_reference::apply_result oracle = patch_reference::apply_any(source, patch);
    FUZZ_CHECK(oracle.ok == (applied.status == patch_ok));
    if (oracle.ok) {
      FUZZ_CHECK(oracle.output.size() == out.size);
      FUZZ_CHECK(out.size == 0 || memcmp(oracle.output.data(), out.bytes, out.size) == 0);
    }
  }
  patch_output_free(&out);
}

void check_create(const bytes& original, const bytes& modified) {
  for (const bool bps : {true, false}) {
    patch_output patch;
    const patch_status made =
        bps ? bps_create(original.data(), original.size(), modified.data(), modified.size(), &patch)
            : ips_create(original.data(), original.size(), modified.data(), modified.size(), &patch);
    FUZZ_CHECK(made == patch_ok);
    const bytes p(patch.bytes, patch.bytes + patch.size);
    patch_output_free(&patch);
    const patch_reference::apply_result oracle = patch_reference::apply_any(original, p);
    FUZZ_CHECK(oracle.ok);
    FUZZ_CHECK(oracle.output == modified);
    patch_output out;
    FUZZ_CHECK(patch_apply(original.data(), original.size(), p.data(), p.size(), &out).status == patch_ok);
    FUZZ_CHECK(out.size == modified.size());
    FUZZ_CHECK(out.size == 0 || memcmp(out.bytes, modified.data(), out.size) == 0);
    patch_output_free(&out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (size_t{1} << 20)) return 0;
  const uint8_t mode = data[0];
  size_t first = static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8;
  const uint8_t* rest = data + 3;
  const size_t rest_size = size - 3;
  if (first > rest_size) first = rest_size;
  const bytes a(rest, rest + first);
  bytes b(rest + first, rest + rest_size);
  if (mode & 1) {
    check_create(a, b);
    return 0;
  }
  if ((mode & 2) && b.size() >= 16 && memcmp(b.data(), "BPS1", 4) == 0) {
    if (mode & 4) put_le32(b.data() + b.size() - 12, crc_of(a.data(), a.size()));
    put_le32(b.data() + b.size() - 4, crc_of(b.data(), b.size() - 4));
  }
  check_apply(a, b);
  return 0;
}
