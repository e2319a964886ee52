// SPDX-License-Identifier: MIT
// command_line.h - the one reading of a dulse command's arguments, and the
// row of the command table (dulse_cli.cpp) that tells it what a command
// takes.
//
// A word that starts with '-', other than "-" alone, is an option wherever
// it stands among the operands, until "--", which ends the options and is
// no operand itself. --help is every command's; the others are each
// command's own list, and any other option is refused in the same words for
// every command. An option takes no value (--vram), or a value after '=' or
// as the next argument (--format=F, --format F), the next argument being
// the value whatever it looks like ("--" included), so that every option
// is spelled both ways in every command. -h is --help, and --quiet (-q),
// every command's too, silences warnings and status lines (cli_support.h).
//
// A number, an offset or a ROM format given as a value is read where it
// stands, so that of several mistakes in one line the first is reported; a
// value that means something only with the operands (compress's format,
// scan's sizes against each other) is the command's to check when it runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rom/rom_free.h"
#include "patch/patch.h"
#include "rom/rom_scan.h"

enum option_value {
  value_none,   // --vram
  value_taken,  // --format=F or --format F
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
  // gfx and png
  option_tiles,
  option_palette,
  option_map,
  option_bpp,
  option_nes,
  option_transparent,   // gfx: RRGGBB
  option_banks,         // gfx: 1 to 16
  option_no_flip,       // gfx
  option_no_reduce,     // gfx
  option_screenblocks,
  option_affine,
  option_tile_base,
  option_sprite,        // WxH, one of the object sizes
  option_bitmap,        // gfx: --bitmap
  option_bitmap_size,   // png: --bitmap=WxH
  option_map_width,     // png
  option_width,         // png: tiles a row without a map
  option_gallery,       // scan: DIR
  option_grow,       // insert --to: grow the ROM when the stream needs room
  option_manifest,   // insert: the replacements of a file, at once
  option_free_min,   // free: the shortest run listed
  option_pad_size,   // pad: the ROM's new size
  option_patch_format,  // patch create: bps or ips
  option_patch_out,     // insert: the change as a patch, the ROM untouched
  option_all_layers,  // decompress, extract: the innermost layer's bytes
  option_threads,     // compress, insert: --threads=N
};

struct option_spec {
  const char* word;  // "--vram", "--format": as typed, without '=' or value
  option_value value;
  option_id id;
};

struct command_spec;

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
  bool to_free = false;  // --to=free: the first free run that fits
  uint64_t to = 0;  // an offset in the ROM (a ROM address is made one)
  bool fill_given = false;  // pad and free have a default of their own
  uint64_t fill = 0;
  bool no_vram = false;
  bool unaligned = false;
  bool force = false;
  bool free_old = false;  // --free
  bool dry_run = false;
  bool grow = false;
  const char* manifest = nullptr;  // insert --manifest=FILE
  uint64_t free_min = romtools::ROM_DEFAULT_FREE_MIN;
  uint64_t pad_size = 0;  // 0: --size not given
  bool patch_format_given = false;  // patch create's --format
  romtools::patch_format patch_format = romtools::patch_format_bps;
  const char* patch_out = nullptr;  // insert --patch=PATCH, null when not given
  bool all_layers = false;
  int32_t threads = 0;  // compress, insert: --threads=N, 1..256; 0: the usable cores
  // insert's --pointer offsets in the order given (a ROM address is made an
  // offset): the caller's array, with room for every argument.
  uint64_t* pointer_words = nullptr;
  int pointer_count = 0;
  // gfx and png: the files beside the image, and how its tiles are laid out.
  const char* tiles_name = nullptr;    // --tiles, null when not given
  const char* palette_name = nullptr;  // --palette
  const char* map_name = nullptr;      // --map
  int32_t bpp = 4;
  bool bpp_given = false;
  bool nes = false;
  bool transparent_given = false;
  uint32_t transparent_rgb = 0;  // 0xRRGGBB
  int32_t banks = 16;
  bool banks_given = false;
  bool no_flip = false;
  bool no_reduce = false;
  bool screenblocks = false;
  bool affine = false;
  int32_t tile_base = 0;
  bool tile_base_given = false;
  int32_t sprite_width = 0;  // --sprite=WxH; 0 when not given
  int32_t sprite_height = 0;
  bool bitmap = false;        // gfx --bitmap, or png --bitmap=WxH with its size below
  int32_t bitmap_width = 0;
  int32_t bitmap_height = 0;
  int32_t map_width = 0;      // png --map-width, in tiles; 0 when not given
  int32_t width_tiles = 0;    // png --width, in tiles; 0 when not given
  const char* gallery_dir = nullptr;  // scan --gallery, null when not given (--palette: its colours)
  // An option given twice with values that differ where one is allowed
  // (insert's --format), reported once every argument is read.
  const char* repeated = nullptr;
  char** operands = nullptr;  // the caller's array, with room for every argument
  int operand_count = 0;
  // The row the arguments were read for: a command that reads more lines
  // of options (insert's manifest) reads them with its options.
  const command_spec* command_row = nullptr;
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
  // A command of sub-commands (patch): the word after the command picks
  // one of these rows, which then reads the rest; run is not used.
  const command_spec* subcommands = nullptr;
  size_t subcommand_count = 0;
};

// Runs the command of spec on the argc arguments after its word: its
// --help, or its arguments read and its routine's exit code; for a command
// of sub-commands, the one the next word names. Reports a usage error.
int run_command(const command_spec& spec, int argc, char** argv);

// REQUIRES: args->operands and args->pointer_words have room for argc entries.
// Reads the argc arguments after the command word into *args. Returns
// DULSE_EXIT_OK (args->help set: the rest unchecked), or reports the first
// usage error and returns DULSE_EXIT_USAGE.
int parse_arguments(const command_spec& spec, int argc, char** argv, command_arguments* args);
