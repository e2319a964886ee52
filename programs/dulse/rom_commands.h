// SPDX-License-Identifier: MIT
// rom_commands.h - `dulse scan`, `dulse extract` and `dulse insert` (one
// replacement, or a manifest's): the streams inside a GBA ROM image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "command_line.h"

// The help texts `dulse scan --help`, `extract --help` and `insert --help` print.
extern const char SCAN_HELP[];
extern const char EXTRACT_HELP[];
extern const char INSERT_HELP[];

// Each runs its command on arguments parse_arguments has read (operands
// counted), reports every problem, and returns the exit code.
int scan_command(const command_arguments& args);
int extract_command(const command_arguments& args);
int insert_command(const command_arguments& args);

// Decimal or 0x hexadecimal, nothing else; false for anything that is not.
bool parse_number(const char* text, uint64_t* value);

// An offset as a user gives it: a number, a ROM address (0x08000000 and
// up) counting from the ROM's start.
bool parse_offset(const char* text, uint64_t* offset);

// An offset `command` was given (an OFFSET operand, --to=, --pointer=), read
// by parse_offset. Returns
// DULSE_EXIT_OK, or reports "invalid offset" and returns DULSE_EXIT_USAGE.
int offset_operand(const char* command, const char* text, uint64_t* offset);

// Why a file without a cartridge header (romtools::has_gba_header_shape)
// is no ROM for scan or fix: what it is when it is a NES file, with the
// command that is for it; the header it lacks otherwise.
const char* not_a_rom_reason(const uint8_t* data, size_t size);

// A ROM that a command rewrites (`command` names it in the message) must be
// a regular file or "-": it is read whole and then replaced, and a FIFO or
// a device would wait for a writer and could not take the new ROM back.
// Returns DULSE_EXIT_OK, or reports "not a regular file (COMMAND rewrites
// the ROM)" and returns DULSE_EXIT_FILE.
int check_regular_rom(const char* name, const char* command);
