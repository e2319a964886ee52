// SPDX-License-Identifier: MIT
// embed.cpp - names, sections and the source texts of dulse embed.
//
// The keyword table is sorted, so that a name is looked up by binary search;
// each word carries the languages that keep it. The data bytes are written
// 16 to a line from a table of 256 eight-byte entries ("0x00," and three
// spare bytes), each copied whole and the output advanced by five, so a
// byte costs one load and one store; the spare bytes land where the next
// text goes, which is why the capacities count 8 bytes of slack.
#include "embed/embed.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace romtools {

namespace {

struct keyword {
  const char* word;
  unsigned languages;
};

constexpr unsigned C = EMBED_KEYWORD_C;
constexpr unsigned C23 = EMBED_KEYWORD_C23;
constexpr unsigned CXX = EMBED_KEYWORD_CXX;

// Sorted by strcmp (upper case and '_' before lower case). C11/C17's
// keywords, those C23 adds, and C++23's (with the alternative tokens,
// which are keywords there too).
const keyword KEYWORDS[] = {
    {"_Alignas", C},         {"_Alignof", C},
    {"_Atomic", C},          {"_BitInt", C23},
    {"_Bool", C},            {"_Complex", C},
    {"_Decimal128", C23},    {"_Decimal32", C23},
    {"_Decimal64", C23},     {"_Generic", C},
    {"_Imaginary", C},       {"_Noreturn", C},
    {"_Static_assert", C},   {"_Thread_local", C},
    {"alignas", C23 | CXX},  {"alignof", C23 | CXX},
    {"and", CXX},            {"and_eq", CXX},
    {"asm", CXX},            {"auto", C | CXX},
    {"bitand", CXX},         {"bitor", CXX},
    {"bool", C23 | CXX},     {"break", C | CXX},
    {"case", C | CXX},       {"catch", CXX},
    {"char", C | CXX},       {"char16_t", CXX},
    {"char32_t", CXX},       {"char8_t", CXX},
    {"class", CXX},          {"co_await", CXX},
    {"co_return", CXX},      {"co_yield", CXX},
    {"compl", CXX},          {"concept", CXX},
    {"const", C | CXX},      {"const_cast", CXX},
    {"consteval", CXX},      {"constexpr", C23 | CXX},
    {"constinit", CXX},      {"continue", C | CXX},
    {"decltype", CXX},       {"default", C | CXX},
    {"delete", CXX},         {"do", C | CXX},
    {"double", C | CXX},     {"dynamic_cast", CXX},
    {"else", C | CXX},       {"enum", C | CXX},
    {"explicit", CXX},       {"export", CXX},
    {"extern", C | CXX},     {"false", C23 | CXX},
    {"float", C | CXX},      {"for", C | CXX},
    {"friend", CXX},         {"goto", C | CXX},
    {"if", C | CXX},         {"inline", C | CXX},
    {"int", C | CXX},        {"long", C | CXX},
    {"mutable", CXX},        {"namespace", CXX},
    {"new", CXX},            {"noexcept", CXX},
    {"not", CXX},            {"not_eq", CXX},
    {"nullptr", C23 | CXX},  {"operator", CXX},
    {"or", CXX},             {"or_eq", CXX},
    {"private", CXX},        {"protected", CXX},
    {"public", CXX},         {"register", C | CXX},
    {"reinterpret_cast", CXX}, {"requires", CXX},
    {"restrict", C},         {"return", C | CXX},
    {"short", C | CXX},      {"signed", C | CXX},
    {"sizeof", C | CXX},     {"static", C | CXX},
    {"static_assert", C23 | CXX}, {"static_cast", CXX},
    {"struct", C | CXX},     {"switch", C | CXX},
    {"template", CXX},       {"this", CXX},
    {"thread_local", C23 | CXX}, {"throw", CXX},
    {"true", C23 | CXX},     {"try", CXX},
    {"typedef", C | CXX},    {"typeid", CXX},
    {"typename", CXX},       {"typeof", C23},
    {"typeof_unqual", C23},  {"union", C | CXX},
    {"unsigned", C | CXX},   {"using", CXX},
    {"virtual", CXX},        {"void", C | CXX},
    {"volatile", C | CXX},   {"wchar_t", CXX},
    {"while", C | CXX},      {"xor", CXX},
    {"xor_eq", CXX},
};

// The macros of <stdint.h> that the INT/UINT rule below does not cover.
const char* const STDINT_MACROS[] = {
    "PTRDIFF_MAX", "PTRDIFF_MIN", "PTRDIFF_WIDTH", "SIG_ATOMIC_MAX", "SIG_ATOMIC_MIN",
    "SIG_ATOMIC_WIDTH", "SIZE_MAX", "SIZE_WIDTH", "WCHAR_MAX", "WCHAR_MIN", "WCHAR_WIDTH",
    "WINT_MAX", "WINT_MIN", "WINT_WIDTH",
};

// The macros that GCC predefines in its GNU modes (-std=gnu11, the
// default) without a leading '_', for the hosts and targets it has had:
// Linux and other Unix hosts on x86 define unix and linux (and i386 on
// 32-bit x86), older ports the names of their machines. A symbol so named
// is replaced by "1" in the C that includes the header or is the source.
const char* const GNU_PREDEFINED_MACROS[] = {
    "unix", "linux", "i386", "i486", "i586", "i686", "sun", "sparc", "mips", "MIPSEB", "MIPSEL",
    "R3000", "R4000", "vax", "m68k", "mc68000", "mc68010", "mc68020", "hppa", "hp9000", "hp800",
    "alpha", "ns32000", "pyr", "sequent", "sgi", "bsd4_4", "gnu_linux", "sysv",
};

// Names that the C standard headers a GBA program includes define as
// macros or as objects (a header it needs beside ours), each with its
// header: a symbol so named is a macro's text or a second definition.
// (bool, true, false, alignas, alignof and static_assert, macros of C17's
// headers, are C23's and C++'s keywords, and INT_MAX, INT_MIN and UINT_MAX
// have <stdint.h>'s form: each is refused as such.)
const embed_standard_name STANDARD_NAMES[] = {
    {"NULL", "<stddef.h>"},          {"offsetof", "<stddef.h>"},     {"errno", "<errno.h>"},
    {"EDOM", "<errno.h>"},           {"EILSEQ", "<errno.h>"},        {"ERANGE", "<errno.h>"},
    {"stdin", "<stdio.h>"},          {"stdout", "<stdio.h>"},        {"stderr", "<stdio.h>"},
    {"EOF", "<stdio.h>"},            {"BUFSIZ", "<stdio.h>"},        {"FILENAME_MAX", "<stdio.h>"},
    {"FOPEN_MAX", "<stdio.h>"},      {"TMP_MAX", "<stdio.h>"},       {"L_tmpnam", "<stdio.h>"},
    {"SEEK_SET", "<stdio.h>"},       {"SEEK_CUR", "<stdio.h>"},      {"SEEK_END", "<stdio.h>"},
    {"getc", "<stdio.h>"},           {"putc", "<stdio.h>"},          {"getchar", "<stdio.h>"},
    {"putchar", "<stdio.h>"},        {"EXIT_SUCCESS", "<stdlib.h>"}, {"EXIT_FAILURE", "<stdlib.h>"},
    {"RAND_MAX", "<stdlib.h>"},      {"MB_CUR_MAX", "<stdlib.h>"},   {"assert", "<assert.h>"},
    {"va_arg", "<stdarg.h>"},        {"va_start", "<stdarg.h>"},
    {"va_end", "<stdarg.h>"},        {"va_copy", "<stdarg.h>"},      {"setjmp", "<setjmp.h>"},
    {"noreturn", "<stdnoreturn.h>"},
    {"complex", "<complex.h>"},      {"imaginary", "<complex.h>"},   {"I", "<complex.h>"},
    {"CHAR_BIT", "<limits.h>"},      {"CHAR_MIN", "<limits.h>"},     {"CHAR_MAX", "<limits.h>"},
    {"SCHAR_MIN", "<limits.h>"},     {"SCHAR_MAX", "<limits.h>"},    {"UCHAR_MAX", "<limits.h>"},
    {"SHRT_MIN", "<limits.h>"},      {"SHRT_MAX", "<limits.h>"},     {"USHRT_MAX", "<limits.h>"},
    {"LONG_MIN", "<limits.h>"},      {"LONG_MAX", "<limits.h>"},     {"ULONG_MAX", "<limits.h>"},
    {"LLONG_MIN", "<limits.h>"},     {"LLONG_MAX", "<limits.h>"},    {"ULLONG_MAX", "<limits.h>"},
    {"MB_LEN_MAX", "<limits.h>"},    {"HUGE_VAL", "<math.h>"},       {"INFINITY", "<math.h>"},
    {"NAN", "<math.h>"},
};

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_identifier_byte(unsigned char c) { return is_letter(c) || is_digit(c) || c == '_'; }

bool starts_with(const char* s, size_t length, const char* prefix) {
  const size_t n = strlen(prefix);
  return length >= n && memcmp(s, prefix, n) == 0;
}

bool ends_with(const char* s, size_t length, const char* suffix) {
  const size_t n = strlen(suffix);
  return length >= n && memcmp(s + length - n, suffix, n) == 0;
}

bool equals(const char* s, size_t length, const char* word) {
  return strlen(word) == length && memcmp(s, word, length) == 0;
}

// Typedef names that begin with int or uint and end in _t, and macros that
// begin with INT or UINT and end in _MAX, _MIN, _WIDTH or _C, are the
// standard's (C17 7.31.10, C23 7.33.14), and so are the other limits.
bool is_stdint_name(const char* name, size_t length) {
  if ((starts_with(name, length, "int") || starts_with(name, length, "uint")) &&
      ends_with(name, length, "_t")) {
    return true;
  }
  if (starts_with(name, length, "INT") || starts_with(name, length, "UINT")) {
    for (const char* suffix : {"_MAX", "_MIN", "_WIDTH", "_C"}) {
      if (ends_with(name, length, suffix)) return true;
    }
  }
  for (const char* macro : STDINT_MACROS) {
    if (equals(name, length, macro)) return true;
  }
  return false;
}

// The text of a byte in a data line, and three spare bytes.
struct hex_table {
  char entry[256][8];
};

constexpr hex_table make_hex_table() {
  hex_table table{};
  const char digits[] = "0123456789abcdef";
  for (int b = 0; b < 256; ++b) {
    table.entry[b][0] = '0';
    table.entry[b][1] = 'x';
    table.entry[b][2] = digits[b >> 4];
    table.entry[b][3] = digits[b & 15];
    table.entry[b][4] = ',';
  }
  return table;
}

constexpr hex_table HEX = make_hex_table();
constexpr size_t HEX_TEXT = 5;       // "0x00,"
constexpr size_t BYTES_PER_LINE = 16;
constexpr char ASM_LINE_START[] = "\t.byte ";
constexpr char C_LINE_START[] = "\t";
// The longest line: its start, 16 byte texts and the newline.
constexpr size_t LINE_ROOM = sizeof ASM_LINE_START - 1 + BYTES_PER_LINE * HEX_TEXT + 1;
constexpr size_t COPY_SLACK = sizeof(HEX.entry[0]) - HEX_TEXT;
// Everything but the data lines, the names and the section name: the
// longest fixed text of either source, with room to spare.
constexpr size_t FIXED_ROOM = 768;
constexpr size_t NAME_USES = 16;  // at most so many copies of the name in a text
constexpr size_t NUMBER_ROOM = 24;

char* put(char* out, const char* text) {
  const size_t n = strlen(text);
  memcpy(out, text, n);
  return out + n;
}

char* put_size(char* out, size_t value) {
  char digits[NUMBER_ROOM];
  const int n = snprintf(digits, sizeof digits, "%zu", value);
  memcpy(out, digits, static_cast<size_t>(n));
  return out + n;
}

// The data lines: 16 byte texts a line, each line opened by line_start. An
// assembler line ends at its last byte (the final comma becomes the
// newline); a C line keeps it, as an initializer may.
char* put_data(char* out, const uint8_t* data, size_t size, bool assembler) {
  const char* line_start = assembler ? ASM_LINE_START : C_LINE_START;
  const size_t start_length = strlen(line_start);
  size_t i = 0;
  while (i < size) {
    const size_t count = size - i < BYTES_PER_LINE ? size - i : BYTES_PER_LINE;
    memcpy(out, line_start, start_length);
    out += start_length;
    const uint8_t* line = data + i;
    if (count == BYTES_PER_LINE) {
      for (size_t k = 0; k < BYTES_PER_LINE; ++k) {
        memcpy(out, HEX.entry[line[k]], sizeof HEX.entry[0]);
        out += HEX_TEXT;
      }
    } else {
      for (size_t k = 0; k < count; ++k) {
        memcpy(out, HEX.entry[line[k]], sizeof HEX.entry[0]);
        out += HEX_TEXT;
      }
    }
    if (assembler) {
      out[-1] = '\n';
    } else {
      *out++ = '\n';
    }
    i += count;
  }
  return out;
}

// The flags of the section: read-only data for .rodata and its
// subsections, code for .text's, writable data for any other (.data,
// .ewram, .iwram). Without them the assembler would make a section of
// another name one that is not loaded at all.
const char* section_flags(const char* section) {
  const size_t length = strlen(section);
  if (equals(section, length, ".rodata") || starts_with(section, length, ".rodata.")) return "\"a\"";
  if (equals(section, length, ".text") || starts_with(section, length, ".text.")) return "\"ax\"";
  return "\"aw\"";
}

bool is_default_section(const char* section) { return strcmp(section, EMBED_DEFAULT_SECTION) == 0; }

char* put_comment(char* out, const embed_symbol& symbol, size_t size) {
  out = put(out, "/* ");
  out = put(out, symbol.name);
  out = put(out, ": ");
  out = put_size(out, size);
  out = put(out, size == 1 ? " byte" : " bytes");
  out = put(out, ", written by dulse embed */\n");
  return out;
}

char* put_directive(char* out, const char* directive, const char* name, const char* suffix,
                    const char* rest) {
  out = put(out, directive);
  out = put(out, name);
  out = put(out, suffix);
  return put(out, rest);
}

char* asm_head(const embed_symbol& symbol, size_t size, char* out) {
  const char* name = symbol.name;
  out = put_comment(out, symbol, size);
  out = put(out, "\t.section ");
  out = put(out, symbol.section);
  out = put(out, ",");
  out = put(out, section_flags(symbol.section));
  out = put(out, ",%progbits\n\t.balign 4\n");
  out = put_directive(out, "\t.global ", name, "", "\n");
  out = put_directive(out, "\t.type ", name, "", ", %object\n");
  out = put_directive(out, "\t.size ", name, "", ", ");
  out = put_size(out, size);
  return put_directive(out, "\n", name, "", ":\n");
}

char* asm_tail(const embed_symbol& symbol, size_t size, char* out) {
  const char* name = symbol.name;
  out = put_directive(out, "\t.global ", name, "_end", "\n");
  out = put_directive(out, "\t.type ", name, "_end", ", %object\n");
  out = put_directive(out, "\t.size ", name, "_end", ", 0\n");
  out = put_directive(out, "", name, "_end", ":\n");
  out = put(out, "\t.balign 4\n");
  out = put_directive(out, "\t.global ", name, "_size", "\n");
  out = put_directive(out, "\t.type ", name, "_size", ", %object\n");
  out = put_directive(out, "\t.size ", name, "_size", ", 4\n");
  out = put_directive(out, "", name, "_size", ":\n");
  out = put(out, "\t.4byte ");
  out = put_size(out, size);
  return put(out, "\n");
}

char* put_attributes(char* out, const embed_symbol& symbol, bool aligned) {
  out = put(out, " __attribute__((");
  if (aligned) out = put(out, "aligned(4)");
  if (!is_default_section(symbol.section)) {
    if (aligned) out = put(out, ", ");
    out = put(out, "section(\"");
    out = put(out, symbol.section);
    out = put(out, "\")");
  }
  return put(out, "))");
}

char* c_head(const embed_symbol& symbol, size_t size, char* out) {
  const char* name = symbol.name;
  // C has no arrays of size 0: an empty input is one zero byte, which
  // NAME_size does not count.
  const size_t length = size > 0 ? size : 1;
  out = put_comment(out, symbol, size);
  out = put(out, "#include <stdint.h>\n\n");
  out = put_directive(out, "extern const uint8_t ", name, "[", "");
  out = put_size(out, length);
  out = put_directive(out, "];\nextern const uint32_t ", name, "_size", ";\n\n");
  if (size == 0) out = put(out, "/* The input is empty; C has no arrays of size 0. */\n");
  out = put_directive(out, "const uint8_t ", name, "[", "");
  out = put_size(out, length);
  out = put(out, "]");
  out = put_attributes(out, symbol, true);
  return put(out, " = {\n");
}

char* c_tail(const embed_symbol& symbol, size_t size, char* out) {
  if (size == 0) out = put(out, "\t0x00,\n");
  out = put(out, "};\n");
  out = put_directive(out, "const uint32_t ", symbol.name, "_size", "");
  if (!is_default_section(symbol.section)) out = put_attributes(out, symbol, false);
  out = put(out, " = ");
  out = put_size(out, size);
  return put(out, ";\n");
}

}  // namespace

unsigned embed_keyword_of(const char* name, size_t length) {
  size_t low = 0;
  size_t high = sizeof KEYWORDS / sizeof KEYWORDS[0];
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    const char* word = KEYWORDS[mid].word;
    const size_t word_length = strlen(word);
    int order = memcmp(name, word, length < word_length ? length : word_length);
    if (order == 0) order = length < word_length ? -1 : (length > word_length ? 1 : 0);
    if (order == 0) return KEYWORDS[mid].languages;
    if (order < 0) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return 0;
}

embed_name_status embed_check_name(const char* name, size_t length, size_t* bad_at,
                                   unsigned* keyword_of) {
  if (bad_at != nullptr) *bad_at = 0;
  if (keyword_of != nullptr) *keyword_of = 0;
  if (length == 0) return embed_name_empty;
  for (size_t i = 0; i < length; ++i) {
    if (!is_identifier_byte(static_cast<unsigned char>(name[i]))) {
      if (bad_at != nullptr) *bad_at = i;
      return embed_name_bad_character;
    }
  }
  if (is_digit(static_cast<unsigned char>(name[0]))) return embed_name_leading_digit;
  const unsigned languages = embed_keyword_of(name, length);
  if (languages != 0) {
    if (keyword_of != nullptr) *keyword_of = languages;
    return embed_name_keyword;
  }
  if (name[0] == '_') return embed_name_underscore;
  if (is_stdint_name(name, length)) return embed_name_stdint;
  for (const char* macro : GNU_PREDEFINED_MACROS) {
    if (equals(name, length, macro)) return embed_name_predefined;
  }
  if (embed_standard_header_of(name, length) != nullptr) return embed_name_standard;
  return embed_name_ok;
}

const char* embed_standard_header_of(const char* name, size_t length) {
  for (const embed_standard_name& entry : STANDARD_NAMES) {
    if (equals(name, length, entry.name)) return entry.header;
  }
  return nullptr;
}

size_t embed_name_from_path(const char* path, char* name) {
  const char* base = strrchr(path, '/');
  base = base != nullptr ? base + 1 : path;
  const size_t length = strlen(base);
  if (length == 0) {
    name[0] = '\0';
    return 0;
  }
  char* out = name;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(base[i]);
    *out++ = is_identifier_byte(c) ? static_cast<char>(c) : '_';
  }
  *out = '\0';
  if (embed_check_name(name, length, nullptr, nullptr) == embed_name_ok) return length;
  memmove(name + EMBED_NAME_PREFIX_LENGTH, name, length + 1);
  memcpy(name, EMBED_NAME_PREFIX, EMBED_NAME_PREFIX_LENGTH);
  return length + EMBED_NAME_PREFIX_LENGTH;
}

embed_section_status embed_check_section(const char* section, size_t* bad_at) {
  if (bad_at != nullptr) *bad_at = 0;
  const size_t length = strlen(section);
  if (length == 0) return embed_section_empty;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(section[i]);
    if (!is_identifier_byte(c) && c != '.') {
      if (bad_at != nullptr) *bad_at = i;
      return embed_section_bad_character;
    }
  }
  if (is_digit(static_cast<unsigned char>(section[0]))) return embed_section_leading_digit;
  for (const char* empty_kind : {".bss", ".sbss", ".tbss"}) {
    const size_t n = strlen(empty_kind);
    if (starts_with(section, length, empty_kind) && (length == n || section[n] == '.')) {
      return embed_section_no_contents;
    }
  }
  return embed_section_ok;
}

size_t embed_frame_capacity(const embed_symbol& symbol) {
  return FIXED_ROOM + NAME_USES * strlen(symbol.name) + 4 * strlen(symbol.section);
}

size_t embed_lines_capacity(size_t count) {
  return (count + BYTES_PER_LINE - 1) / BYTES_PER_LINE * LINE_ROOM + COPY_SLACK;
}

size_t embed_source_capacity(const embed_symbol& symbol, size_t size) {
  return 2 * embed_frame_capacity(symbol) + embed_lines_capacity(size);
}

size_t embed_write_source_head(const embed_symbol& symbol, size_t size, char* text) {
  const char* end = symbol.language == embed_language_asm ? asm_head(symbol, size, text)
                                                          : c_head(symbol, size, text);
  return static_cast<size_t>(end - text);
}

size_t embed_write_source_lines(const embed_symbol& symbol, const uint8_t* data, size_t count, char* text) {
  return static_cast<size_t>(put_data(text, data, count, symbol.language == embed_language_asm) - text);
}

size_t embed_write_source_tail(const embed_symbol& symbol, size_t size, char* text) {
  const char* end = symbol.language == embed_language_asm ? asm_tail(symbol, size, text)
                                                          : c_tail(symbol, size, text);
  return static_cast<size_t>(end - text);
}

size_t embed_write_source(const embed_symbol& symbol, const uint8_t* data, size_t size, char* text) {
  size_t length = embed_write_source_head(symbol, size, text);
  length += embed_write_source_lines(symbol, data, size, text + length);
  return length + embed_write_source_tail(symbol, size, text + length);
}

size_t embed_header_capacity(const embed_symbol& symbol) {
  return FIXED_ROOM + NAME_USES * strlen(symbol.name);
}

size_t embed_write_header(const embed_symbol& symbol, size_t size, char* text) {
  const char* name = symbol.name;
  char* out = put_comment(text, symbol, size);
  out = put_directive(out, "#ifndef ", name, "_EMBED_H", "\n");
  out = put_directive(out, "#define ", name, "_EMBED_H", "\n\n");
  out = put(out, "#include <stdint.h>\n\n");
  out = put_directive(out, "#define ", name, "_SIZE", " ");
  out = put_size(out, size);
  out = put(out, "\n\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n");
  out = put_directive(out, "extern const uint8_t ", name, "[", "");
  // Declared with its size, so that sizeof works and compilers see indexes
  // past the end; an empty input's array has none that C allows.
  if (size > 0) out = put_directive(out, "", name, "_SIZE", "");
  out = put(out, "];\n");
  if (symbol.language == embed_language_asm) {
    out = put_directive(out, "extern const uint8_t ", name, "_end", "[];\n");
  }
  out = put_directive(out, "extern const uint32_t ", name, "_size", ";\n");
  out = put(out, "\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n");
  return static_cast<size_t>(out - text);
}

}  // namespace romtools
