// SPDX-License-Identifier: MIT
// command_line.cpp - one loop over every dulse command's arguments.
//
// The loop finds each option in the command's list and hands its value to
// take_option, which stores it and checks what can be checked alone; after
// the loop come --help, an option repeated against its rule, and the count
// of operands, in that order, each with its own message.
#include "command_line.h"

#include <cstring>

#include "cli_support.h"
#include "formats/formats.h"
#include "rom_commands.h"

using namespace romtools;

namespace {

// Stores one option's value (null for an option that takes none). Reports
// a value that is wrong by itself and returns DULSE_EXIT_USAGE then.
int take_option(const char* command, option_id id, const char* value, command_arguments* args) {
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
    case option_name: args->name = value; break;
    case option_section: args->section = value; break;
    case option_format_name: args->format_name = value; break;
    case option_rom_formats:
    case option_rom_format: {
      stream_format format;
      if (!format_of_word(value, &format)) {
        report(command, "unknown format '%s' (see dulse %s --help)", value, command);
        return DULSE_EXIT_USAGE;
      }
      args->formats |= 1u << format;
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
        report(command, "invalid size '%s': a number from 0 to 16777215", value);
        return DULSE_EXIT_USAGE;
      }
      (id == option_min_size ? args->min_size : args->max_size) = n;
      break;
    }
    case option_to:
      if (offset_operand(command, value, &args->to) != DULSE_EXIT_OK) return DULSE_EXIT_USAGE;
      args->to_given = true;
      break;
    case option_no_vram: args->no_vram = true; break;
    case option_unaligned: args->unaligned = true; break;
    case option_force: args->force = true; break;
    case option_free: args->free_old = true; break;
    case option_dry_run: args->dry_run = true; break;
    case option_all_layers: args->all_layers = true; break;
    case option_pointer:
      if (offset_operand(command, value, &args->pointer_words[args->pointer_count]) != DULSE_EXIT_OK) {
        return DULSE_EXIT_USAGE;
      }
      ++args->pointer_count;
      break;
    case option_fill:
      if (!parse_number(value, &args->fill) || args->fill > 0xFF) {
        report(command, "invalid fill byte '%s': a number from 0 to 255", value);
        return DULSE_EXIT_USAGE;
      }
      break;
  }
  return DULSE_EXIT_OK;
}

// The option of spec that arg names, with its value when it is joined by
// '=' (*value null otherwise); null when arg names none.
const option_spec* find_option(const command_spec& spec, const char* arg, const char** value) {
  *value = nullptr;
  for (size_t k = 0; k < spec.option_count; ++k) {
    const option_spec& option = spec.options[k];
    if (option.value != value_joined && strcmp(arg, option.word) == 0) return &option;
    if (option.value != value_none && (*value = joined_value(arg, option.word)) != nullptr) return &option;
  }
  return nullptr;
}

}  // namespace

int parse_arguments(const command_spec& spec, int argc, char** argv, command_arguments* args) {
  bool options_end = false;
  for (int i = 0; i < argc; ++i) {
    char* const arg = argv[i];
    if (!options_end && strcmp(arg, "--") == 0) {
      options_end = true;
      continue;
    }
    if (options_end || arg[0] != '-' || arg[1] == '\0') {
      args->operands[args->operand_count++] = arg;
      continue;
    }
    if (strcmp(arg, "--help") == 0) {
      args->help = true;
      continue;
    }
    const char* value = nullptr;
    const option_spec* option = find_option(spec, arg, &value);
    if (option == nullptr) {
      report(spec.name, "unknown option '%s' (see dulse %s --help)", arg, spec.name);
      return DULSE_EXIT_USAGE;
    }
    if (option->value == value_joined_or_next && value == nullptr) {
      if (i + 1 == argc) {
        report(spec.name, "%s needs a value (see dulse %s --help)", arg, spec.name);
        return DULSE_EXIT_USAGE;
      }
      value = argv[++i];
    }
    const int status = take_option(spec.name, option->id, value, args);
    if (status != DULSE_EXIT_OK) return status;
  }
  if (args->help) return DULSE_EXIT_OK;
  if (args->repeated != nullptr) {
    report(spec.name, "%s may be given once (see dulse %s --help)", args->repeated, spec.name);
    return DULSE_EXIT_USAGE;
  }
  if (args->operand_count < spec.min_operands ||
      (spec.max_operands >= 0 && args->operand_count > spec.max_operands)) {
    report(spec.name, "needs %s (see dulse %s --help)", spec.operand_words, spec.name);
    return DULSE_EXIT_USAGE;
  }
  return DULSE_EXIT_OK;
}
