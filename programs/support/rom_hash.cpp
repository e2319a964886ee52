// SPDX-License-Identifier: MIT
// rom_hash.cpp - CRC32 through zlib, MD5 and SHA-1 through nettle.
//
// zlib's crc32() takes its length as a uInt, 32 bits, so a buffer is fed in
// pieces that fit; nettle's update functions take size_t and need none.
#include "rom_hash.h"

#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <zlib.h>

#include <limits>

// Runs one in-memory buffer through each hash in turn, a full pass per figure, and keeps nothing
// between calls. compute_rom_hash_texts joins the steps: it fills a rom_hashes, then each
// formatter hands its bytes to format_hex. These asserts tie the header's array sizes to nettle's
// digest lengths, which the digest calls rely on.
static_assert(MD5_DIGEST_SIZE == romtools::ROM_MD5_SIZE, "nettle's MD5 digest size");
static_assert(SHA1_DIGEST_SIZE == romtools::ROM_SHA1_SIZE, "nettle's SHA-1 digest size");

namespace romtools {

namespace {

constexpr size_t CRC32_PIECE = std::numeric_limits<uInt>::max();

// High nibble first, so 0xA5 becomes "a5". Writes 2 * count digits and a zero, so text needs room
// for 2 * count + 1.
void format_hex(const uint8_t* bytes, size_t count, char* text) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < count; ++i) {
    text[2 * i] = digits[bytes[i] >> 4];
    text[2 * i + 1] = digits[bytes[i] & 0x0F];
  }
  text[2 * count] = '\0';
}

}  // namespace

uint32_t rom_crc32(const uint8_t* data, size_t size) {
  // A null buffer makes zlib return its starting value, which is also the result when size is 0.
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    const size_t piece = size < CRC32_PIECE ? size : CRC32_PIECE;
    crc = crc32(crc, data, static_cast<uInt>(piece));
    data += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(crc);
}

void compute_rom_hashes(const uint8_t* data, size_t size, rom_hashes* hashes) {
  hashes->crc32 = rom_crc32(data, size);
  md5_ctx md5;
  md5_init(&md5);
  md5_update(&md5, size, data);
  md5_digest(&md5, ROM_MD5_SIZE, hashes->md5);
  sha1_ctx sha1;
  sha1_init(&sha1);
  sha1_update(&sha1, size, data);
  sha1_digest(&sha1, ROM_SHA1_SIZE, hashes->sha1);
}

void format_rom_crc32(uint32_t crc, char text[ROM_CRC32_TEXT_SIZE]) {
  // Shifts give the top byte first on any machine: 0xABCD reads "0000abcd", leading zeros kept.
  const uint8_t bytes[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                            static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
  format_hex(bytes, sizeof bytes, text);
}

void format_rom_md5(const rom_hashes& hashes, char text[ROM_MD5_TEXT_SIZE]) {
  format_hex(hashes.md5, ROM_MD5_SIZE, text);
}

void format_rom_sha1(const rom_hashes& hashes, char text[ROM_SHA1_TEXT_SIZE]) {
  format_hex(hashes.sha1, ROM_SHA1_SIZE, text);
}

void compute_rom_hash_texts(const uint8_t* data, size_t size, rom_hash_texts* texts) {
  rom_hashes hashes;
  compute_rom_hashes(data, size, &hashes);
  format_rom_crc32(hashes.crc32, texts->crc32);
  format_rom_md5(hashes, texts->md5);
  format_rom_sha1(hashes, texts->sha1);
}

}  // namespace romtools
