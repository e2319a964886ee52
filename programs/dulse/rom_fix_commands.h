// SPDX-License-Identifier: MIT
// rom_fix_commands.h - `dulse free`, `dulse fix` and `dulse pad`: the room
// in a GBA ROM, its cartridge header's fixed bytes, and its size.
#pragma once

#include "command_line.h"

// The help texts each command's --help prints.
extern const char FREE_HELP[];
extern const char FIX_HELP[];
extern const char PAD_HELP[];

// Each runs its command on arguments parse_arguments has read (operands
// counted), reports every problem, and returns the exit code.
int free_command(const command_arguments& args);
int fix_command(const command_arguments& args);
int pad_command(const command_arguments& args);
