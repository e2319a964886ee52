// SPDX-License-Identifier: MIT
// rom_info.cpp - `dulse info` on a GBA ROM: its header's fields, whether
// its checksum is right, its size, and the hashes GBA dats list for the
// whole file; and the hash lines that the iNES report shares.
//
// The header is read by the library's rom/gba_header, the hashes computed
// by programs/support's rom_hash (zlib and nettle); this file only prints
// them.
#include "rom_info.h"

#include <cstdio>

#include "cli_support.h"
#include "rom/gba_header.h"
#include "rom_hash.h"

using namespace romtools;

void print_rom_hashes(const uint8_t* data, size_t size, const char* suffix) {
  rom_hash_texts texts;
  compute_rom_hash_texts(data, size, &texts);
  printf("  CRC32%s: %s\n", suffix, texts.crc32);
  printf("  MD5%s: %s\n", suffix, texts.md5);
  printf("  SHA-1%s: %s\n", suffix, texts.sha1);
}

int describe_gba_rom(const char* name, const uint8_t* data, size_t size) {
  gba_header h;
  read_gba_header(data, &h);
  printf("%s: GBA ROM\n", name);
  printf("  title: %s\n", h.title);
  printf("  game code: %s\n", h.game_code);
  printf("  maker code: %s\n", h.maker_code);
  printf("  version: %u\n", h.version);
  const bool right = h.checksum == h.expected_checksum;
  if (right) {
    printf("  header checksum: 0x%02X, right\n", h.checksum);
  } else {
    printf("  header checksum: 0x%02X, wrong (the header calls for 0x%02X)\n", h.checksum, h.expected_checksum);
  }
  printf("  size: %zu %s\n", size, bytes_word(size));
  print_rom_hashes(data, size, "");
  return right ? DULSE_EXIT_OK : DULSE_EXIT_INVALID;
}
