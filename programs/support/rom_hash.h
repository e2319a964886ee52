// SPDX-License-Identifier: MIT
// rom_hash.h - the figures that ROM databases identify a file by: CRC32,
// MD5 and SHA-1.
//
// No-Intro, the NES 2.0 database and GBA dats list these three for the
// bytes they hash (a whole GBA ROM, an iNES image without its 16-byte
// header). They come from zlib (CRC32) and nettle (MD5, SHA-1); this part
// only runs them over a buffer and writes them as the lowercase hexadecimal
// text that md5sum, sha1sum and the dats use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace romtools {

constexpr size_t ROM_MD5_SIZE = 16;
constexpr size_t ROM_SHA1_SIZE = 20;
// Hexadecimal text and its terminating zero.
constexpr size_t ROM_CRC32_TEXT_SIZE = 2 * 4 + 1;
constexpr size_t ROM_MD5_TEXT_SIZE = 2 * ROM_MD5_SIZE + 1;
constexpr size_t ROM_SHA1_TEXT_SIZE = 2 * ROM_SHA1_SIZE + 1;

struct rom_hashes {
  uint32_t crc32;
  uint8_t md5[ROM_MD5_SIZE];
  uint8_t sha1[ROM_SHA1_SIZE];
};

// zlib's CRC32 (the one of zip, PNG and the dats) of size bytes; 0 for none.
uint32_t rom_crc32(const uint8_t* data, size_t size);

// All three figures of size bytes.
void compute_rom_hashes(const uint8_t* data, size_t size, rom_hashes* hashes);

// As 8, 32 and 40 lowercase hexadecimal digits.
void format_rom_crc32(uint32_t crc, char text[ROM_CRC32_TEXT_SIZE]);
void format_rom_md5(const rom_hashes& hashes, char text[ROM_MD5_TEXT_SIZE]);
void format_rom_sha1(const rom_hashes& hashes, char text[ROM_SHA1_TEXT_SIZE]);

// All three figures of size bytes as text, as crc32(1), md5sum and sha1sum
// print them.
struct rom_hash_texts {
  char crc32[ROM_CRC32_TEXT_SIZE];
  char md5[ROM_MD5_TEXT_SIZE];
  char sha1[ROM_SHA1_TEXT_SIZE];
};
void compute_rom_hash_texts(const uint8_t* data, size_t size, rom_hash_texts* texts);

}  // namespace romtools
