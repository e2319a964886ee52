// SPDX-License-Identifier: MIT
// command_line.cpp - one loop over every dulse command's arguments.
//
// The loop finds each option in the command's list and hands its value to
// take_option, which stores it and checks what can be checked alone; after
// the loop come --help, an option repeated against its rule, and the count
// of operands, in that order, each with its own message.
#include "command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "cli_support.h"
#include "formats/formats.h"
#include "rom/gba_header.h"
#include "rom_commands.h"
#include "stream_decode.h"

using namespace romtools;

namespace {

// The hardware's twelve object sizes, WxH in pixels.
const int32_t SPRITE_SIZES[][2] = {{8, 8},  {16, 16}, {32, 32}, {64, 64}, {16, 8},  {32, 8},
                                   {32, 16}, {64, 32}, {8, 16},  {8, 32},  {16, 32}, {32, 64}};

// A number (decimal or 0x hexadecimal) from low to high.
bool number_in(const char* text, uint64_t low, uint64_t high, int32_t* value) {
  uint64_t n = 0;
  // The bounds are compared in 64 bits, before the cast, so the cast is exact as long as high fits
  // an int32_t; the highest bound passed in this file is 16384. *value is written only on success.
  if (!parse_number(text, &n) || n < low || n > high) return false;
  *value = static_cast<int32_t>(n);
  return true;
}

// "WxH", two decimal numbers from 1 to 16384.
bool parse_size(const char* text, int32_t* width, int32_t* height) {
  const char* x = strchr(text, 'x');
  // Cutting at five characters before the 'x' keeps the copy below inside first[6] with its last
  // byte still zero, so the copy is always a terminated string. An empty width ("x16") is refused
  // here too.
  if (x == nullptr || x == text || x - text > 5) return false;
  char first[6] = {};
  memcpy(first, text, static_cast<size_t>(x - text));
  // For "16x8", first holds "16" and x + 1 points at "8". A width may already be stored when the
  // height turns out wrong, so callers use the pair only when this returns true.
  return number_in(first, 1, 16384, width) && number_in(x + 1, 1, 16384, height);
}

// Takes exactly six digits of either case, with no '#' or 0x before them, and leaves *rgb alone on
// failure.
bool parse_rgb(const char* text, uint32_t* rgb) {
  if (strlen(text) != 6) return false;
  uint32_t value = 0;
  for (int i = 0; i < 6; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return false;
    // The first digit typed ends up highest: "1A..." goes from 0x1 to 0x1A, and six digits fill 24
    // bits, so red is in bits 16 to 23 and nothing overflows.
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  *rgb = value;
  return true;
}

// Stores one option's value (null for an option that takes none). Reports
// a value that is wrong by itself and returns DULSE_EXIT_USAGE then.
int take_option(const char* command, option_id id, const char* value, command_arguments* args) {
  // There is no default: every option_id has its own case, and a new one needs a case here or its
  // option is accepted without effect. A case that breaks ends in DULSE_EXIT_OK.
  switch (id) {
    case option_vram: args->vram = true; break;
    case option_strict: args->strict = true; break;
    case option_best: args->best = true; break;
    case option_pad: args->pad = true; break;
    case option_fast: args->fast = true; break;
    case option_json: args->json = true; break;
    case option_pointed: args->pointed = true; break;
    case option_pointers: args->pointers = true; break;
    case option_no_limit: args->no_limit = true; break;
    case option_asm: args->asm_given = true; break;
    case option_c: args->c_given = true; break;
    // Text values are kept as pointers, not copied, here and for the file names below, so the
    // argument strings must outlive args.
    case option_name: args->name = value; break;
    case option_section: args->section = value; break;
    case option_format_name: args->format_name = value; break;
    case option_rom_formats:
    case option_rom_format: {
      stream_format format;
      if (!format_of_word(value, &format)) {
        report(command, "unknown format '%s': one of %s", value, format_word_list());
        return DULSE_EXIT_USAGE;
      }
      // Formats accumulate as bits, so two --format options of scan leave two bits set, while
      // args->format holds only the last one.
      args->formats |= 1u << format;
      // Must run before args->format is overwritten, since it compares with the earlier value.
      // Naming the same format twice is fine; a different one is only noted, and parse_arguments
      // reports it after the loop, so that --help still wins over it.
      if (id == option_rom_format && args->format_given && format != args->format && args->repeated == nullptr) {
        args->repeated = "--format";
      }
      args->format = format;
      args->format_given = true;
      break;
    }
    case option_min_size:
    case option_max_size: {
      uint64_t n = 0;
      if (!parse_number(value, &n) || n > static_cast<uint64_t>(STREAM_MAX_DECODED_SIZE)) {
        // The limit is written out as digits here but tested through STREAM_MAX_DECODED_SIZE, so
        // the two have to change together.
        report(command, "invalid size '%s': a number from 0 to 16777215", value);
        return DULSE_EXIT_USAGE;
      }
      (id == option_min_size ? args->min_size : args->max_size) = n;
      break;
    }
    case option_to:
      // Set anew by each --to, so the last one decides: "--to=free --to=0x100" ends with to_free
      // false and the offset stored. With "free", args->to keeps whatever it held and must not be
      // read.
      args->to_free = strcmp(value, "free") == 0;
      if (!args->to_free && offset_operand(command, value, &args->to) != DULSE_EXIT_OK) return DULSE_EXIT_USAGE;
      args->to_given = true;
      break;
    case option_grow: args->grow = true; break;
    case option_manifest: args->manifest = value; break;
    case option_free_min:
      if (!parse_number(value, &args->free_min) || args->free_min > GBA_MAX_ROM_SIZE) {
        report(command, "invalid size '%s': a number from 0 to %zu", value, GBA_MAX_ROM_SIZE);
        return DULSE_EXIT_USAGE;
      }
      break;
    // n & (n - 1) clears the lowest set bit, which leaves zero only for a power of two: 0x100000 &
    // 0x0FFFFF is 0, but 0x180000 & 0x17FFFF is 0x100000 and is refused. Zero would pass that
    // test, so it is excluded by itself.
    case option_pad_size:
      // A cartridge's ROM is a power of two of bytes, and the GBA maps 32 MiB of it.
      if (!parse_number(value, &args->pad_size) || args->pad_size == 0 || args->pad_size > GBA_MAX_ROM_SIZE ||
          (args->pad_size & (args->pad_size - 1)) != 0) {
        report(command, "invalid size '%s': a power of two up to %zu (32 MiB)", value, GBA_MAX_ROM_SIZE);
        return DULSE_EXIT_USAGE;
      }
      break;
    case option_no_vram: args->no_vram = true; break;
    case option_unaligned: args->unaligned = true; break;
    case option_force: args->force = true; break;
    case option_free: args->free_old = true; break;
    case option_dry_run: args->dry_run = true; break;
    case option_all_layers: args->all_layers = true; break;
    case option_pointer:
      // The count is the next free slot. It needs no bounds check because each --pointer uses up
      // at least one argument and the array has room for all of them.
      if (offset_operand(command, value, &args->pointer_words[args->pointer_count]) != DULSE_EXIT_OK) {
        return DULSE_EXIT_USAGE;
      }
      ++args->pointer_count;
      break;
    case option_tiles: args->tiles_name = value; break;
    case option_palette: args->palette_name = value; break;
    case option_gallery: args->gallery_dir = value; break;
    case option_map: args->map_name = value; break;
    case option_bpp:
      if (strcmp(value, "4") != 0 && strcmp(value, "8") != 0) {
        report(command, "invalid --bpp '%s': 4 or 8", value);
        return DULSE_EXIT_USAGE;
      }
      // Only the exact strings "4" and "8" get this far, so the one character gives the whole
      // number.
      args->bpp = value[0] - '0';
      args->bpp_given = true;
      break;
    case option_nes: args->nes = true; break;
    case option_transparent:
      if (!parse_rgb(value, &args->transparent_rgb)) {
        report(command, "invalid --transparent '%s': a colour RRGGBB, six hexadecimal digits", value);
        return DULSE_EXIT_USAGE;
      }
      args->transparent_given = true;
      break;
    case option_threads:
      if (!number_in(value, 1, 256, &args->threads)) {
        report(command, "invalid --threads '%s': a number from 1 to 256", value);
        return DULSE_EXIT_USAGE;
      }
      break;
    case option_banks:
      if (!number_in(value, 1, 16, &args->banks)) {
        report(command, "invalid --banks '%s': a number from 1 to 16", value);
        return DULSE_EXIT_USAGE;
      }
      args->banks_given = true;
      break;
    case option_no_flip: args->no_flip = true; break;
    case option_no_reduce: args->no_reduce = true; break;
    case option_screenblocks: args->screenblocks = true; break;
    case option_affine: args->affine = true; break;
    case option_tile_base:
      if (!number_in(value, 0, 1023, &args->tile_base)) {
        report(command, "invalid --tile-base '%s': a number from 0 to 1023", value);
        return DULSE_EXIT_USAGE;
      }
      args->tile_base_given = true;
      break;
    case option_sprite: {
      int32_t w = 0;
      int32_t h = 0;
      bool known = parse_size(value, &w, &h);
      if (known) {
        known = false;
        // Both sides must match in order, so 64x32 and 32x64 are separate entries, and a size like
        // 24x24 parses but is still refused.
        for (const auto& size : SPRITE_SIZES) known = known || (size[0] == w && size[1] == h);
      }
      if (!known) {
        report(command,
               "invalid --sprite '%s': an object size, one of 8x8, 16x16, 32x32, 64x64, 16x8, 32x8, 32x16, "
               "64x32, 8x16, 8x32, 16x32, 32x64",
               value);
        return DULSE_EXIT_USAGE;
      }
      args->sprite_width = w;
      args->sprite_height = h;
      break;
    }
    case option_bitmap: args->bitmap = true; break;
    case option_bitmap_size:
      if (!parse_size(value, &args->bitmap_width, &args->bitmap_height)) {
        report(command, "invalid --bitmap '%s': a size WxH in pixels, each from 1 to 16384", value);
        return DULSE_EXIT_USAGE;
      }
      // Sets the same flag as the option without a value; the size, left at 0 by that one, tells
      // the two apart.
      args->bitmap = true;
      break;
    case option_map_width:
    case option_width:
      if (!number_in(value, 1, 2048, id == option_map_width ? &args->map_width : &args->width_tiles)) {
        report(command, "invalid %s '%s': a number of tiles from 1 to 2048", id == option_map_width ? "--map-width" : "--width",
               value);
        return DULSE_EXIT_USAGE;
      }
      break;
    case option_patch_out: args->patch_out = value; break;
    case option_patch_format:
      if (strcmp(value, "bps") == 0) {
        args->patch_format = patch_format_bps;
      } else if (strcmp(value, "ips") == 0) {
        args->patch_format = patch_format_ips;
      } else {
        report(command, "unknown patch format '%s': bps or ips (see dulse %s --help)", value, command);
        return DULSE_EXIT_USAGE;
      }
      args->patch_format_given = true;
      break;
    case option_fill:
      if (!parse_number(value, &args->fill) || args->fill > 0xFF) {
        report(command, "invalid fill byte '%s': a number from 0 to 255", value);
        return DULSE_EXIT_USAGE;
      }
      args->fill_given = true;
      break;
  }
  return DULSE_EXIT_OK;
}

// The option of spec that arg names, with its value when it is joined by
// '=' (*value null otherwise); null when arg names none.
const option_spec* find_option(const command_spec& spec, const char* arg, const char** value) {
  *value = nullptr;
  // An exact match leaves *value null, and the caller then takes the next argument if the option
  // needs one. A joined value needs '=' right after the word, so "--map-width=4" never matches
  // "--map". "--vram=1" matches nothing, as --vram takes no value.
  for (size_t k = 0; k < spec.option_count; ++k) {
    const option_spec& option = spec.options[k];
    if (strcmp(arg, option.word) == 0) return &option;
    if (option.value == value_taken && (*value = joined_value(arg, option.word)) != nullptr) return &option;
  }
  return nullptr;
}

}  // namespace

// Works in one pass that stops at the first bad option or value; the checks that need the whole
// line come after it. Operands and text values point into argv, and --quiet changes the setting of
// the whole process rather than a field of args.
int parse_arguments(const command_spec& spec, int argc, char** argv, command_arguments* args) {
  args->command_row = &spec;
  bool options_end = false;
  for (int i = 0; i < argc; ++i) {
    char* const arg = argv[i];
    // Only the first "--" is dropped; a second one is an operand, because options_end is already
    // set.
    if (!options_end && strcmp(arg, "--") == 0) {
      options_end = true;
      continue;
    }
    // An empty argument counts as an operand, and so does "-", the name of a standard stream.
    if (options_end || arg[0] != '-' || arg[1] == '\0') {
      args->operands[args->operand_count++] = arg;
      continue;
    }
    if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      // Reading goes on after --help, so an unknown option or a bad value later in the line is
      // still a usage error.
      args->help = true;
      continue;
    }
    if (strcmp(arg, "--quiet") == 0 || strcmp(arg, "-q") == 0) {
      set_quiet(true);
      continue;
    }
    const char* value = nullptr;
    const option_spec* option = find_option(spec, arg, &value);
    if (option == nullptr) {
      report(spec.name, "unknown option '%s' (see dulse %s --help)", arg, spec.name);
      return DULSE_EXIT_USAGE;
    }
    // "--name=" gives an empty value, not a null one, so it does not swallow the next argument.
    if (option->value == value_taken && value == nullptr) {
      if (i + 1 == argc) {
        report(spec.name, "%s needs a value (see dulse %s --help)", arg, spec.name);
        return DULSE_EXIT_USAGE;
      }
      value = argv[++i];
    }
    const int status = take_option(spec.name, option->id, value, args);
    if (status != DULSE_EXIT_OK) return status;
  }
  // Comes before the operand count, so that --help works without the operands a command requires.
  if (args->help) return DULSE_EXIT_OK;
  if (args->repeated != nullptr) {
    report(spec.name, "%s may be given once (see dulse %s --help)", args->repeated, spec.name);
    return DULSE_EXIT_USAGE;
  }
  // A negative max_operands turns the upper check off.
  if (args->operand_count < spec.min_operands ||
      (spec.max_operands >= 0 && args->operand_count > spec.max_operands)) {
    report(spec.name, "needs %s (see dulse %s --help)", spec.operand_words, spec.name);
    return DULSE_EXIT_USAGE;
  }
  return DULSE_EXIT_OK;
}

// Calls itself for a sub-command with one word fewer, until it reaches a row without sub-commands;
// only that row's run is called.
int run_command(const command_spec& spec, int argc, char** argv) {
  if (spec.subcommands != nullptr) {
    if (argc == 0) {
      report(spec.name, "needs a sub-command (see dulse %s --help)", spec.name);
      return DULSE_EXIT_USAGE;
    }
    // Recognised only as the first word here; after a sub-command's word, --help belongs to the
    // sub-command.
    if (strcmp(argv[0], "--help") == 0 || strcmp(argv[0], "-h") == 0) {
      fputs(spec.help, stdout);
      return DULSE_EXIT_OK;
    }
    for (size_t k = 0; k < spec.subcommand_count; ++k) {
      const command_spec& sub = spec.subcommands[k];
      // The row's name is "COMMAND SUB", as its messages name it.
      const char* word = strchr(sub.name, ' ');
      // For a row named "patch create", word points at " create" and word + 1 at "create". A row
      // whose name has no space can never be picked.
      if (word != nullptr && strcmp(argv[0], word + 1) == 0) return run_command(sub, argc - 1, argv + 1);
    }
    report(spec.name, "unknown sub-command '%s' (see dulse %s --help)", argv[0], spec.name);
    return DULSE_EXIT_USAGE;
  }
  // Room for every argument as an operand, and as a --pointer word.
  const std::unique_ptr<char*[]> operands(new (std::nothrow) char*[static_cast<size_t>(argc) + 1]);
  const std::unique_ptr<uint64_t[]> pointer_words(new (std::nothrow) uint64_t[static_cast<size_t>(argc) + 1]);
  // The allocations do not throw, so running out of memory becomes a message and an exit code.
  if (operands == nullptr || pointer_words == nullptr) {
    report(spec.name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  command_arguments args;
  // args only borrows both arrays, which are freed when this function returns, so a command's run
  // must not keep pointers to them.
  args.operands = operands.get();
  args.pointer_words = pointer_words.get();
  const int status = parse_arguments(spec, argc, argv, &args);
  if (status != DULSE_EXIT_OK) return status;
  if (args.help) {
    fputs(spec.help, stdout);
    return DULSE_EXIT_OK;
  }
  return spec.run(args);
}
