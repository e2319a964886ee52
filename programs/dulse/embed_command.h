// SPDX-License-Identifier: MIT
// embed_command.h - `dulse embed`: a file as assembler or C source, and a
// header, for a GBA build.
#pragma once

#include "command_line.h"

// The help text `dulse embed --help` prints.
extern const char EMBED_HELP[];

// `dulse embed [--c | --asm] [--name NAME] [--section SECTION] IN OUT
// [HEADER]` on arguments parse_arguments has read (two or three operands):
// reports every problem, and returns the exit code.
int embed_command(const command_arguments& args);
