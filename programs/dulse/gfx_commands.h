// SPDX-License-Identifier: MIT
// gfx_commands.h - `dulse gfx` (a PNG image to GBA or NES tiles, palette and
// map) and `dulse png` (those bytes back to a PNG image).
#pragma once

#include "command_line.h"

// The help texts `dulse gfx --help` and `dulse png --help` print.
extern const char GFX_HELP[];
extern const char PNG_HELP[];

// Each runs its command on arguments parse_arguments has read (one operand:
// the image), reports every problem, and returns the exit code.
int gfx_command(const command_arguments& args);
int png_command(const command_arguments& args);
