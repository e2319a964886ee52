// SPDX-License-Identifier: MIT
// byte_order.h - little-endian loads and stores of 32 and 64 bits, a
// big-endian 64-bit load, and the first differing byte of two words.
//
// The BIOS formats are little-endian: a stream's words, the filters' units,
// the bytes of a word scanned as one. Each load or store is one move (the
// compiler does not always merge four or eight byte moves into one), and on
// a big-endian host the value is swapped, so that the first byte in memory
// is always the lowest.
#pragma once

#include <cstdint>
#include <cstring>

namespace romtools {

inline uint32_t load32_le(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

inline void store32_le(uint8_t* p, uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  std::memcpy(p, &v, 4);
}

inline uint64_t load64_le(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline void store64_le(uint8_t* p, uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, 8);
}

// Eight bytes as one number whose most significant byte is the first in
// memory, so that comparing two loads compares their bytes in order.
inline uint64_t load64_be(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// Index of the first differing byte, in memory order, of two 8-byte loads
// whose XOR is d (not 0): the lowest byte of the word on a little-endian
// host, the highest on a big-endian one.
inline int32_t first_difference(uint64_t d) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_ctzll(d) >> 3;
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_clzll(d) >> 3;
#else
#error "first_difference needs to know the byte order"
#endif
}

}  // namespace romtools
