// SPDX-License-Identifier: MIT
// embed.h - any file as GNU assembler or C source for a GBA build, with a
// header that declares it: the rules for its symbol names and sections, and
// the texts themselves.
//
// The data gets three names: NAME (its first byte, 4-byte aligned, since the
// BIOS decompression routines want an aligned source), NAME_end (just past
// its last byte; the assembler form only) and NAME_size (a 4-byte word
// holding the size), and the header adds the macro NAME_SIZE, the size as an
// integer constant. The macro keeps NAME's spelling, so two different names
// never give one macro, and its upper-case suffix keeps it apart from
// NAME_size.
//
// A NAME must be a C identifier that neither C (C11, C17, C23) nor C++
// keeps for itself: no keyword, no leading '_' (reserved at file scope,
// where these symbols live), and no name of the forms <stdint.h> reserves
// (int..._t, uint..._t; INT..., UINT... ending in _MAX, _MIN, _WIDTH or _C),
// since the header includes it. Nor may it be a macro that GCC predefines
// in its GNU modes, the default (unix, linux, i386 and older machines'
// names), or a macro or object of the standard headers a GBA program
// includes beside ours (NULL, errno, stdin, assert, bool, INT_MAX...: the
// list is embed.cpp's STANDARD_NAMES, each with its header). A name made from a file name follows the
// same rules: every byte that is not a letter, digit or '_' becomes '_', and
// a name that would still break one gets the prefix "data_" (which is none of
// these and starts with a letter).
//
// The texts are written into a caller's buffer of the size the capacity
// functions give: the data bytes through a table of their "0x%02x," texts,
// one 8-byte copy per byte, because the sources of a 16 MiB file run to
// some 90 MB. An empty input still gives valid sources: in assembler NAME
// and NAME_end are one address; C has no arrays of size 0, so the C array
// holds one zero byte there, while NAME_size and NAME_SIZE are 0 and the
// header declares the array without a size. Nothing here prints.
#pragma once

#include <cstddef>
#include <cstdint>

namespace romtools {

// The largest input embed takes: 16 MiB.
constexpr size_t EMBED_MAX_INPUT_SIZE = size_t{16} << 20;

// Put before a name made from a file name when it would not be usable.
constexpr char EMBED_NAME_PREFIX[] = "data_";
constexpr size_t EMBED_NAME_PREFIX_LENGTH = sizeof EMBED_NAME_PREFIX - 1;

// The section when none is given.
constexpr char EMBED_DEFAULT_SECTION[] = ".rodata";

enum embed_language {
  embed_language_asm,  // GNU assembler for arm-none-eabi
  embed_language_c,
};

enum embed_name_status {
  embed_name_ok,
  embed_name_empty,
  embed_name_leading_digit,
  embed_name_bad_character,  // *bad_at: the offset of the first byte that is not a letter, digit or '_'
  embed_name_underscore,     // begins with '_', reserved at file scope
  embed_name_keyword,        // *keyword_of: which languages (EMBED_KEYWORD_*)
  embed_name_stdint,         // of a form <stdint.h> reserves
  embed_name_predefined,     // a macro GCC predefines in its GNU modes (unix, linux, i386...)
  embed_name_standard,       // a macro or object of a standard header (embed_standard_header_of)
};

// Which languages keep a word as a keyword.
constexpr unsigned EMBED_KEYWORD_C = 1;     // C11 and C17, and so C23
constexpr unsigned EMBED_KEYWORD_C23 = 2;   // C23 alone
constexpr unsigned EMBED_KEYWORD_CXX = 4;   // C++ up to C++23, alternative tokens included

// The EMBED_KEYWORD_* bits of the languages that keep name[0..length) as a
// keyword; 0 when none does.
unsigned embed_keyword_of(const char* name, size_t length);

// Whether name[0..length) may name embedded data; *bad_at and *keyword_of
// (either may be null) are set as embed_name_status says, 0 otherwise.
embed_name_status embed_check_name(const char* name, size_t length, size_t* bad_at,
                                   unsigned* keyword_of);

// A name that a C standard header defines as a macro or an object, and
// that header ("errno", "<errno.h>").
struct embed_standard_name {
  const char* name;
  const char* header;
};

// The standard header that defines name[0..length) (embed_name_standard),
// "<errno.h>" for errno; null when none of the list does.
const char* embed_standard_header_of(const char* name, size_t length);

// REQUIRES: name has room for strlen(path) + EMBED_NAME_PREFIX_LENGTH + 1.
// The name made from path's last component (all of it after the last '/',
// extensions included): "art/tiles.bin.lz" gives "tiles_bin_lz",
// "8x8.bin" "data_8x8_bin", "int" "data_int". Returns its length, 0 when
// the component is empty (a path that ends in '/').
size_t embed_name_from_path(const char* path, char* name);

enum embed_section_status {
  embed_section_ok,
  embed_section_empty,
  embed_section_bad_character,  // *bad_at: a byte that is not a letter, digit, '_' or '.'
  embed_section_leading_digit,
  embed_section_no_contents,    // .bss, .sbss, .tbss or one of their subsections: they hold no bytes
};

embed_section_status embed_check_section(const char* section, size_t* bad_at);

// What one embedding writes. name and section are checked already
// (embed_check_name, embed_check_section) and NUL-terminated.
struct embed_symbol {
  const char* name;
  const char* section;  // EMBED_DEFAULT_SECTION unless given
  embed_language language;
};

// The most bytes embed_write_source writes for `size` bytes of data.
size_t embed_source_capacity(const embed_symbol& symbol, size_t size);

// REQUIRES: size <= EMBED_MAX_INPUT_SIZE; text has room for
// embed_source_capacity(symbol, size) bytes.
// Writes the source defining the symbols for data[0..size) and returns its
// length (no NUL).
size_t embed_write_source(const embed_symbol& symbol, const uint8_t* data, size_t size, char* text);

// The same source in three parts, for a caller that writes it out as it
// goes from one small buffer instead of holding all of it (a 16 MiB input
// makes some 90 MB of text): the part before the data lines, the data
// lines of any number of pieces of the data in order, and the part after
// them. Each returns the length it wrote.
//
// EMBED_PIECE_ALIGNMENT: every piece but the last holds a multiple of this
// many bytes, so that the lines come out as in one piece.
constexpr size_t EMBED_PIECE_ALIGNMENT = 16;
// Room for the part before or after the data lines.
size_t embed_frame_capacity(const embed_symbol& symbol);
// Room for the data lines of `count` bytes.
size_t embed_lines_capacity(size_t count);
size_t embed_write_source_head(const embed_symbol& symbol, size_t size, char* text);
// REQUIRES: count is a multiple of EMBED_PIECE_ALIGNMENT unless the piece is the last.
size_t embed_write_source_lines(const embed_symbol& symbol, const uint8_t* data, size_t count, char* text);
size_t embed_write_source_tail(const embed_symbol& symbol, size_t size, char* text);

// The most bytes embed_write_header writes.
size_t embed_header_capacity(const embed_symbol& symbol);

// REQUIRES: text has room for embed_header_capacity(symbol) bytes.
// Writes the header declaring what embed_write_source defines for `size`
// bytes, for C and C++, and returns its length.
size_t embed_write_header(const embed_symbol& symbol, size_t size, char* text);

}  // namespace romtools
