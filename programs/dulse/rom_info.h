// SPDX-License-Identifier: MIT
// rom_info.h - what `dulse info` says of a GBA ROM, and the hash lines it
// gives the ROMs of both consoles.
#pragma once

#include <cstddef>
#include <cstdint>

// Prints the lines "  CRC32<suffix>: ...", "  MD5<suffix>: ..." and
// "  SHA-1<suffix>: ..." for size bytes, in the lowercase hexadecimal of
// crc32(1), md5sum and sha1sum.
void print_rom_hashes(const uint8_t* data, size_t size, const char* suffix);

// Prints info's report on a file that romtools::looks_like_gba_rom accepts.
// Returns DULSE_EXIT_OK, or DULSE_EXIT_INVALID when the header checksum is
// wrong (the BIOS does not boot such a cartridge).
int describe_gba_rom(const char* name, const uint8_t* data, size_t size);
