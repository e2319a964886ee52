// SPDX-License-Identifier: MIT
// patch_internal.h - what bps.cpp, ips.cpp and patch.cpp share: zlib's
// CRC32 over any size, little- and big-endian fields, and the growable
// malloc'd buffer a create writes its patch into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "patch/patch.h"

namespace romtools {
namespace patch_detail {

// zlib's CRC32 (the polynomial both formats and ROM databases use) of
// data[0..size); zlib takes a 32-bit length, so it is fed in pieces.
uint32_t crc32_of(const uint8_t* data, size_t size);

// True when patch[0..size) is where `magic` starts (size 0 included, with
// patch then free to be null).
inline bool is_prefix_of(const uint8_t* patch, size_t size, const char* magic) {
  for (size_t k = 0; k < size; ++k) {
    if (magic[k] == '\0' || patch[k] != static_cast<uint8_t>(magic[k])) return false;
  }
  return true;
}

inline uint32_t load_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline uint32_t load_be24(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}
inline uint32_t load_be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }

// A patch being written: bytes appended at the end, the buffer doubled as
// it fills. After a failed allocation every append is dropped and failed
// stays set, so a create checks once at its end.
struct byte_sink {
  uint8_t* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  bool failed = false;

  bool reserve(size_t more) {
    if (failed) return false;
    if (capacity - size >= more) return true;
    size_t wanted = capacity < 256 ? 256 : capacity;
    while (wanted - size < more) wanted *= 2;
    uint8_t* grown = static_cast<uint8_t*>(realloc(data, wanted));
    if (grown == nullptr) {
      failed = true;
      return false;
    }
    data = grown;
    capacity = wanted;
    return true;
  }
  void put(uint8_t byte) {
    if (reserve(1)) data[size++] = byte;
  }
  void append(const uint8_t* bytes, size_t count) {
    if (count > 0 && reserve(count)) {
      memcpy(data + size, bytes, count);
      size += count;
    }
  }
  void put_le32(uint32_t v) {
    for (int k = 0; k < 4; ++k) put(static_cast<uint8_t>(v >> (8 * k)));
  }
  void put_be(uint32_t v, int bytes) {
    for (int k = bytes - 1; k >= 0; --k) put(static_cast<uint8_t>(v >> (8 * k)));
  }
  // Hands the bytes to *out (the sink is empty afterwards); patch_out_of_memory
  // when an append failed.
  patch_status finish(patch_output* out) {
    if (failed) {
      free(data);
      *this = byte_sink();
      return patch_out_of_memory;
    }
    out->bytes = data;
    out->size = size;
    *this = byte_sink();
    return patch_ok;
  }
  ~byte_sink() { free(data); }
};

// The parts of an IPS or BPS walk that patch_apply and patch_describe share.
patch_result bps_walk(const uint8_t* source, size_t source_size, bool check_source, const uint8_t* patch,
                      size_t patch_size, patch_output* out, patch_info* info);
patch_result ips_walk(const uint8_t* source, size_t source_size, bool apply, const uint8_t* patch,
                      size_t patch_size, patch_output* out, patch_info* info);

}  // namespace patch_detail
}  // namespace romtools
