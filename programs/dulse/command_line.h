// SPDX-License-Identifier: MIT
// command_line.h - the one reading of a dulse command's arguments, and the
// row of the command table (dulse_cli.cpp) that tells it what a command
// takes.
//
// A word that starts with '-', other than "-" alone, is an option wherever
// it stands among the operands, until "--", which ends the options and is
// no operand itself. --help is every command's; the others are each
// command's own list, and any other option is refused in the same words for
// every command. An option takes no value (--vram), a value after '=' alone
// (--format=F: "--format" by itself is no option of dulse's), or a value
// after '=' or as the next argument (--name NAME, --name=NAME), the next
// argument being the value whatever it looks like ("--" included).
//
// A number, an offset or a ROM format given as a value is read where it
// stands, so that of several mistakes in one line the first is reported; a
// value that means something only with the operands (compress's format,
// scan's sizes against each other) is the command's to check when it runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rom/rom_scan.h"

enum option_value {
  value_none,            // --vram
  value_joined,          // --format=F
  value_joined_or_next,  // --name NAME or --name=NAME
};

// What an option sets in command_arguments.
enum option_id {
  option_vram,
  option_strict,
  option_best,
  option_pad,
  option_fast,
  option_json,
  option_pointed,
  option_pointers,
  option_no_limit,
  option_asm,
  option_c,
  option_name,
  option_section,
  option_format_name,  // compress: the word, looked up when compress runs
  option_rom_formats,  // scan: each one adds a format to the set
  option_rom_format,   // insert: one format, however often it is named
  option_min_size,
  option_max_size,
  option_to,
  option_fill,
  option_no_vram,    // insert: the new stream need not be VRAM-safe
  option_unaligned,  // extract, insert: an offset that is not 4-byte aligned
  option_force,      // insert --to: move a stream that no word points at
  option_free,       // insert --to: fill the old slot
  option_pointer,    // insert --to: one word to rewrite; may be repeated
  option_dry_run,
  option_all_layers,  // decompress, extract: the innermost layer's bytes
};

struct option_spec {
  const char* word;  // "--vram", "--format": as typed, without '=' or value
  option_value value;
  option_id id;
};

// A command line read: the options each command looks at, with their
// defaults, and the operands in the order given.
struct command_arguments {
  bool help = false;
  bool vram = false;
  bool strict = false;
  bool best = false;
  bool pad = false;
  bool fast = false;
  bool json = false;
  bool pointed = false;
  bool pointers = false;  // scan: where each stream's pointers are, under its line
  bool no_limit = false;
  bool asm_given = false;
  bool c_given = false;
  const char* name = nullptr;         // embed's --name, null when not given
  const char* section = nullptr;      // embed's --section, null when not given
  const char* format_name = nullptr;  // compress's --format=F, null when not given
  uint32_t formats = 0;               // scan: a bit per --format (1 << stream_format); 0: all
  bool format_given = false;          // insert: --format named `format`
  romtools::stream_format format = romtools::format_lz77;
  uint64_t min_size = romtools::ROM_DEFAULT_MIN_SIZE;
  uint64_t max_size = romtools::ROM_DEFAULT_MAX_SIZE;
  bool to_given = false;
  uint64_t to = 0;  // an offset in the ROM (a ROM address is made one)
  uint64_t fill = 0;
  bool no_vram = false;
  bool unaligned = false;
  bool force = false;
  bool free_old = false;  // --free
  bool dry_run = false;
  bool all_layers = false;
  // insert's --pointer offsets in the order given (a ROM address is made an
  // offset): the caller's array, with room for every argument.
  uint64_t* pointer_words = nullptr;
  int pointer_count = 0;
  // An option given twice with values that differ where one is allowed
  // (insert's --format), reported once every argument is read.
  const char* repeated = nullptr;
  char** operands = nullptr;  // the caller's array, with room for every argument
  int operand_count = 0;
};

// A command: what the table says of it, and the routine that runs it once
// its arguments are read and its operands counted.
struct command_spec {
  const char* name;
  const char* help;              // what `dulse COMMAND --help` prints
  const option_spec* options;    // option_count of them
  size_t option_count;
  int min_operands;
  int max_operands;              // -1: any number
  const char* operand_words;     // what the operands are, for the usage error
  int (*run)(const command_arguments& args);
};

// REQUIRES: args->operands and args->pointer_words have room for argc entries.
// Reads the argc arguments after the command word into *args. Returns
// DULSE_EXIT_OK (args->help set: the rest unchecked), or reports the first
// usage error and returns DULSE_EXIT_USAGE.
int parse_arguments(const command_spec& spec, int argc, char** argv, command_arguments* args);
