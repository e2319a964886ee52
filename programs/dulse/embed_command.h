// SPDX-License-Identifier: MIT
// embed_command.h - `dulse embed`: a file as assembler or C source, and a
// header, for a GBA build.
#pragma once

// The help text `dulse embed --help` prints.
extern const char EMBED_HELP[];

// `dulse embed [--c | --asm] [--name NAME] [--section SECTION] IN OUT
// [HEADER]`: argv holds the argc arguments after the command word. Parses
// them (options that take a value, as --name and --section do, are beyond
// the other commands' table), reports every problem, and returns the exit
// code.
int embed_command(int argc, char** argv);
