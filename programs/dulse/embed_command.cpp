// SPDX-License-Identifier: MIT
// embed_command.cpp - `dulse embed`: arguments, messages and files around
// the library's generator (embed.h).
//
// The arguments are read by the one parser of every dulse command
// (command_line.h): --name and --section take the next argument (or follow
// '=') as their value. Everything a user can get wrong in the command line
// (the options, the name, the section, OUT and HEADER being one name) is a
// usage error, found before the input is read. The input is
// read whole first, so IN may be OUT; then the source and the header are
// each written through the shared output replacement, the source first: a
// header that cannot be written leaves the new source in place. The source
// goes out in pieces from one small buffer, which takes a 16 MiB input in
// less than half the time of one 90 MB buffer (page faults on the buffer,
// and writes larger than the cache).
#include "embed_command.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli_support.h"
#include "embed/embed.h"
#include "io/output_file.h"
#include "owned.h"

using namespace romtools;

const char EMBED_HELP[] =
    "Usage: dulse embed [--c | --asm] [--name NAME] [--section SECTION] IN OUT [HEADER]\n"
    "Write IN's bytes to OUT as GNU assembler source for arm-none-eabi, or as C,\n"
    "under the global symbol NAME, 4-byte aligned, with NAME_size (a 32-bit word:\n"
    "the size) and, in assembler, NAME_end just past the last byte. HEADER, when\n"
    "given, declares them for C and C++ and defines NAME_SIZE, the size.\n"
    "\n"
    "  --asm              assembler source: the default unless OUT ends in .c\n"
    "  --c                C source: the default when OUT ends in .c\n"
    "  --name NAME        the symbol; by default IN's file name with every byte that\n"
    "                     is not a letter, digit or '_' made '_', and 'data_' before\n"
    "                     it when it would begin with a digit or '_', or be a keyword,\n"
    "                     a macro GCC predefines (unix, linux) or a name of the C\n"
    "                     standard headers (errno, NULL, stdin, assert...)\n"
    "  --section SECTION  the section (default .rodata), such as .ewram or .iwram\n"
    "\n"
    "'-' as IN reads standard input and needs --name. IN may hold up to 16 MiB\n"
    "(16777216 bytes).\n";

namespace {

const char COMMAND[] = "embed";

// A byte as a message shows it: 'c' when printable ASCII, "byte 0xXX" otherwise.
void describe_byte(unsigned char c, char* text, size_t capacity) {
  if (c >= 0x20 && c < 0x7F) {
    snprintf(text, capacity, "'%c'", c);
  } else {
    snprintf(text, capacity, "byte 0x%02X", c);
  }
}

// Reports why --name cannot be used; returns false then.
bool check_given_name(const char* name) {
  size_t bad_at = 0;
  unsigned keyword_of = 0;
  char byte[16];
  switch (embed_check_name(name, strlen(name), &bad_at, &keyword_of)) {
    case embed_name_ok:
      return true;
    case embed_name_empty:
      report(COMMAND, "--name '%s' is not a C identifier: it is empty", name);
      break;
    case embed_name_leading_digit:
      report(COMMAND, "--name '%s' is not a C identifier: it begins with a digit", name);
      break;
    case embed_name_bad_character:
      describe_byte(static_cast<unsigned char>(name[bad_at]), byte, sizeof byte);
      report(COMMAND, "--name '%s' is not a C identifier: %s is not a letter, digit or '_'", name,
             byte);
      break;
    case embed_name_keyword: {
      const char* c_part = (keyword_of & EMBED_KEYWORD_C) != 0     ? "C"
                           : (keyword_of & EMBED_KEYWORD_C23) != 0 ? "C23"
                                                                   : "";
      const bool cxx = (keyword_of & EMBED_KEYWORD_CXX) != 0;
      report(COMMAND, "--name '%s' is a keyword of %s%s%s", name, c_part,
             cxx && c_part[0] != '\0' ? " and " : "", cxx ? "C++" : "");
      break;
    }
    case embed_name_underscore:
      report(COMMAND, "--name '%s' begins with '_': C reserves such names at file scope", name);
      break;
    case embed_name_predefined:
      report(COMMAND, "--name '%s' is a macro that GCC predefines in its GNU modes (such as -std=gnu11)", name);
      break;
    case embed_name_standard:
      report(COMMAND, "--name '%s' is a name that %s defines", name,
             embed_standard_header_of(name, strlen(name)));
      break;
    case embed_name_stdint:
      report(COMMAND, "--name '%s' has a form that <stdint.h>, which the header includes, reserves",
             name);
      break;
  }
  return false;
}

bool check_section(const char* section) {
  size_t bad_at = 0;
  char byte[16];
  switch (embed_check_section(section, &bad_at)) {
    case embed_section_ok:
      return true;
    case embed_section_empty:
      report(COMMAND, "--section '%s' is not a section name: it is empty", section);
      break;
    case embed_section_bad_character:
      describe_byte(static_cast<unsigned char>(section[bad_at]), byte, sizeof byte);
      report(COMMAND, "--section '%s' is not a section name: %s is not a letter, digit, '_' or '.'",
             section, byte);
      break;
    case embed_section_leading_digit:
      report(COMMAND, "--section '%s' is not a section name: it begins with a digit", section);
      break;
    case embed_section_no_contents:
      report(COMMAND, "--section '%s' holds no bytes, as .bss, .sbss and .tbss sections do not",
             section);
      break;
  }
  return false;
}

bool ends_with(const char* s, const char* suffix) {
  const size_t length = strlen(s);
  const size_t n = strlen(suffix);
  return length >= n && strcmp(s + length - n, suffix) == 0;
}

// The input bytes of one piece of the source's data lines: its text, some
// 170 KiB, stays in the cache while it is written out.
constexpr size_t PIECE_SIZE = size_t{32} << 10;
static_assert(PIECE_SIZE % EMBED_PIECE_ALIGNMENT == 0, "pieces must end at a line's end");

// Writes the source to out_name piece by piece from one buffer, through the
// output steps of output_file.h (the sequence write_output follows with one
// buffer: the whole text of a 16 MiB input would be some 90 MB).
int write_source(const char* in_name, const char* out_name, const embed_symbol& symbol,
                 const uint8_t* data, size_t size) {
  const size_t frame = embed_frame_capacity(symbol);
  const size_t lines = embed_lines_capacity(PIECE_SIZE);
  const malloc_ptr<char[]> text(static_cast<char*>(malloc(frame > lines ? frame : lines)));
  if (text == nullptr) {
    report(in_name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  output_file out;
  int error = 0;
  if (is_standard_stream(out_name)) {
    fflush(stdout);
    error = output_open_stdout(&out);
  } else {
    error = output_open(&out, out_name, 0666);
  }
  if (error == 0) error = output_write(&out, text.get(), embed_write_source_head(symbol, size, text.get()));
  for (size_t at = 0; error == 0 && at < size; at += PIECE_SIZE) {
    const size_t count = size - at < PIECE_SIZE ? size - at : PIECE_SIZE;
    error = output_write(&out, text.get(), embed_write_source_lines(symbol, data + at, count, text.get()));
  }
  if (error == 0) error = output_write(&out, text.get(), embed_write_source_tail(symbol, size, text.get()));
  if (error == 0) {
    error = output_commit(&out);
  } else {
    output_discard(&out);
  }
  if (error != 0) {
    report(out_name, "%s", strerror(error));
    return DULSE_EXIT_FILE;
  }
  return DULSE_EXIT_OK;
}

int write_header(const char* in_name, const char* header_name, const embed_symbol& symbol, size_t size) {
  const malloc_ptr<char[]> text(static_cast<char*>(malloc(embed_header_capacity(symbol))));
  if (text == nullptr) {
    report(in_name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  const size_t length = embed_write_header(symbol, size, text.get());
  return write_output(header_name, reinterpret_cast<const uint8_t*>(text.get()), length);
}

}  // namespace

int embed_command(const command_arguments& args) {
  const char* in_name = args.operands[0];
  const char* out_name = args.operands[1];
  const char* header_name = args.operand_count == 3 ? args.operands[2] : nullptr;

  if (args.asm_given && args.c_given) {
    report(COMMAND, "--c and --asm exclude each other");
    return DULSE_EXIT_USAGE;
  }
  embed_symbol symbol;
  symbol.language = args.c_given || (!args.asm_given && ends_with(out_name, ".c"))
                        ? embed_language_c
                        : embed_language_asm;
  symbol.section = args.section != nullptr ? args.section : EMBED_DEFAULT_SECTION;
  if (!check_section(symbol.section)) return DULSE_EXIT_USAGE;

  malloc_ptr<char[]> derived;  // the name made from IN's
  if (args.name != nullptr) {
    if (!check_given_name(args.name)) return DULSE_EXIT_USAGE;
    symbol.name = args.name;
  } else if (is_standard_stream(in_name)) {
    report(COMMAND, "standard input has no file name to make a name of: give --name");
    return DULSE_EXIT_USAGE;
  } else {
    derived.reset(static_cast<char*>(malloc(strlen(in_name) + EMBED_NAME_PREFIX_LENGTH + 1)));
    if (derived == nullptr) {
      report(in_name, "%s", strerror(ENOMEM));
      return DULSE_EXIT_FILE;
    }
    if (embed_name_from_path(in_name, derived.get()) == 0) {
      report(COMMAND, "'%s' has no file name to make a name of: give --name", in_name);
      return DULSE_EXIT_USAGE;
    }
    symbol.name = derived.get();
  }
  if (header_name != nullptr && strcmp(out_name, header_name) == 0) {
    report(COMMAND, "OUT and HEADER are both '%s'", out_name);
    return DULSE_EXIT_USAGE;
  }

  owned_input in;
  int status = read_input(in_name, EMBED_MAX_INPUT_SIZE, &in);
  if (status == DULSE_EXIT_OK) {
    status = write_source(in_name, out_name, symbol, in.bytes, in.size);
    if (status == DULSE_EXIT_OK && header_name != nullptr) {
      status = write_header(in_name, header_name, symbol, in.size);
    }
  }
  return status;
}
