// SPDX-License-Identifier: MIT
// rom_commands.h - `dulse scan`, `dulse extract` and `dulse insert`: the
// streams inside a GBA ROM image.
#pragma once

// True for the words "scan", "extract" and "insert".
bool is_rom_command(const char* word);

// Runs the ROM command `command` on the argc arguments after it (options
// with values, such as --format=F and --to=OFFSET, are beyond the other
// commands' table), reports every problem, and returns the exit code.
int rom_command(const char* command, int argc, char** argv);
