// SPDX-License-Identifier: MIT
// pointers_command.h - where the pointers to a ROM offset are: `dulse
// pointers`, and the locations `dulse scan --pointers` and scan --json list
// under each stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli_support.h"
#include "command_line.h"
#include "rom/rom_scan.h"

// The help text `dulse pointers --help` prints.
extern const char POINTERS_HELP[];

// `dulse pointers ROM OFFSET`, operands counted. Returns the exit code.
int pointers_command(const command_arguments& args);

// The words that point at each stream a scan found (rom_scan_pointer_offsets).
struct scan_pointers {
  malloc_ptr<uint32_t[]> where;  // every stream's, in stream order, each stream's in word order
  malloc_ptr<size_t[]> first;    // count + 1 entries: stream k's are where[first[k] .. first[k + 1])
};

// Fills *found for the scan's result on rom. False when memory runs out.
bool find_scan_pointers(const romtools::input_data& rom, const romtools::rom_scan_result& result,
                        scan_pointers* found);

// Prints "<prefix>0xOFFSET" for a pointer's word, with " (in the header)"
// after it when the word lies in the cartridge header, and a line end.
void print_pointer_location(const char* prefix, uint32_t word_offset);
