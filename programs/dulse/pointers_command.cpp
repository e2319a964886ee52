// SPDX-License-Identifier: MIT
// pointers_command.cpp - `dulse pointers ROM OFFSET` and the pointer
// locations of `dulse scan`, over the library's rom_pointers_to and
// rom_scan_pointer_offsets.
//
// A pointer is an aligned word of the ROM that holds 0x08000000 + OFFSET,
// little-endian, as a game stores the address of its data. Streams start at
// 4-byte aligned offsets, so only an aligned OFFSET has pointers: an
// unaligned one is refused rather than answered with an empty list that
// would read as "nothing points there". Words in the cartridge header (its
// first 0xC0 bytes: the entry branch, the logo, the title) are listed too,
// since they are what the ROM holds, but marked, because a value there that
// looks like a pointer is the header's own data (insert never rewrites one).
//
// The list is the answer, so no pointer at all is still exit status 0 with
// nothing printed: a script tells "nothing points there" from a mistake
// (status 1, a message) without treating the empty answer as a failure.
#include "pointers_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>

#include "rom/gba_header.h"
#include "rom_commands.h"

using namespace romtools;

const char POINTERS_HELP[] =
    "Usage: dulse pointers ROM OFFSET\n"
    "List the 4-byte aligned words of ROM that point at OFFSET (hold 0x08000000 +\n"
    "OFFSET, little-endian), one offset a line as 0xOFFSET, in increasing order;\n"
    "a word inside the cartridge header (the first 192 bytes) is marked\n"
    "'(in the header)'. OFFSET is decimal, 0x hexadecimal, or a ROM address\n"
    "(0x08000000 + offset), and must be 4-byte aligned, as every stream is.\n"
    "Exit status 0 whether or not any word points there (nothing is printed\n"
    "then); 1 for an offset that is unaligned or past the end of the ROM.\n";

void print_pointer_location(const char* prefix, uint32_t word_offset) {
  printf("%s0x%06X%s\n", prefix, word_offset, word_offset < ROM_HEADER_SIZE ? " (in the header)" : "");
}

bool find_scan_pointers(const input_data& rom, const rom_scan_result& result, scan_pointers* found) {
  found->first.reset(static_cast<size_t*>(malloc((result.count + 1) * sizeof(size_t))));
  if (found->first == nullptr) return false;
  size_t total = 0;
  for (size_t k = 0; k < result.count; ++k) {
    found->first[k] = total;
    total += result.streams[k].pointers;
  }
  found->first[result.count] = total;
  // One more than needed, so that a ROM with no pointers still has a buffer.
  found->where.reset(static_cast<uint32_t*>(malloc((total + 1) * sizeof(uint32_t))));
  return found->where != nullptr &&
         rom_scan_pointer_offsets(rom.bytes, rom.size, result, found->where.get()) == rom_scan_ok;
}

int pointers_command(const command_arguments& args) {
  const char* name = args.operands[0];
  uint64_t offset = 0;
  int status = offset_operand("pointers", args.operands[1], &offset);
  if (status != DULSE_EXIT_OK) return status;
  owned_input rom;
  status = read_input(name, GBA_MAX_ROM_SIZE, &rom);
  if (status != DULSE_EXIT_OK) return status;
  if (offset >= rom.size) {
    report(name, "offset 0x%llX is past the end of the ROM (%zu %s)", static_cast<unsigned long long>(offset),
           rom.size, bytes_word(rom.size));
    return DULSE_EXIT_INVALID;
  }
  if (offset % 4 != 0) {
    report(name, "offset 0x%llX is not 4-byte aligned: no aligned word points there",
           static_cast<unsigned long long>(offset));
    return DULSE_EXIT_INVALID;
  }
  const uint32_t target = static_cast<uint32_t>(offset);
  const uint32_t count = rom_pointers_to(rom.bytes, rom.size, target, nullptr);
  const malloc_ptr<uint32_t[]> where(static_cast<uint32_t*>(malloc((size_t{count} + 1) * sizeof(uint32_t))));
  if (where == nullptr) {
    report(name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  rom_pointers_to(rom.bytes, rom.size, target, where.get());
  for (uint32_t k = 0; k < count; ++k) print_pointer_location("", where[k]);
  return DULSE_EXIT_OK;
}
