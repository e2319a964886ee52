// SPDX-License-Identifier: MIT
// embed_test.cpp - the generator of dulse embed on its own: which names and
// sections it takes, the names it makes from file names, and its texts.
//
// The keywords are listed here again from the standards (C17 6.4.1, C23
// 6.4.1, C++23 [lex.key] with the alternative tokens of [lex.digraph]),
// so a word missing from the library's table, or a table out of order for
// its binary search, fails. The data lines are read back by a parser of
// their own (the assembler's .byte lists, the C initializer) and must give
// the input again; every text must fit in the capacity the library states,
// checked against a guard zone after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "embed/embed.h"
#include "sample_inputs.h"

using namespace romtools;

namespace {

// The three tables overlap on purpose: the language bits expected for a word are the union of the
// tables it stands in. "int" is here and in CXX_KEYWORDS, so it must carry the C and C++ bits,
// while "restrict" is here alone and must carry the C bit only.
const char* const C17_KEYWORDS[] = {
    "auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else", "enum",
    "extern", "float", "for", "goto", "if", "inline", "int", "long", "register", "restrict", "return",
    "short", "signed", "sizeof", "static", "struct", "switch", "typedef", "union", "unsigned", "void",
    "volatile", "while", "_Alignas", "_Alignof", "_Atomic", "_Bool", "_Complex", "_Generic",
    "_Imaginary", "_Noreturn", "_Static_assert", "_Thread_local"};
// Only the words C23 adds belong here, since a hit sets EMBED_KEYWORD_C23 and the older C words
// are expected without that bit. "bool" is here and in CXX_KEYWORDS but not in the C17 table, so
// it expects the C23 and C++ bits and no C bit.
const char* const C23_ADDED[] = {"alignas", "alignof", "bool", "constexpr", "false", "nullptr",
                                  "static_assert", "thread_local", "true", "typeof", "typeof_unqual",
                                  "_BitInt", "_Decimal128", "_Decimal32", "_Decimal64"};
const char* const CXX_KEYWORDS[] = {
    "alignas", "alignof", "asm", "auto", "bool", "break", "case", "catch", "char", "char8_t", "char16_t",
    "char32_t", "class", "concept", "const", "consteval", "constexpr", "constinit", "const_cast",
    "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete", "do", "double",
    "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend",
    "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "nullptr",
    "operator", "private", "protected", "public", "register", "reinterpret_cast", "requires", "return",
    "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct", "switch",
    "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
    "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while",
    // alternative tokens
    "and", "and_eq", "bitand", "bitor", "compl", "not", "not_eq", "or", "or_eq", "xor", "xor_eq"};

// A linear scan comparing whole words, case included. It does not depend on the order of the
// tables, so they can be grouped as the standards list them.
bool listed(const char* const* words, size_t count, const std::string& word) {
  for (size_t i = 0; i < count; ++i) {
    if (word == words[i]) return true;
  }
  return false;
}

// N is deduced from the array itself, so a word added to a table is counted without a second edit.
// Only a real array binds here; a plain pointer needs the overload with a count.
template <size_t N>
bool listed(const char* const (&words)[N], const std::string& word) {
  return listed(words, N, word);
}

unsigned keyword_of(const std::string& word) { return embed_keyword_of(word.data(), word.size()); }

TEST(EmbedNames, EveryKeywordWithItsLanguages) {
  std::vector<std::string> all;
  for (const char* w : C17_KEYWORDS) all.push_back(w);
  for (const char* w : C23_ADDED) all.push_back(w);
  for (const char* w : CXX_KEYWORDS) all.push_back(w);
  for (const std::string& word : all) {
    SCOPED_TRACE(word);
    // Built from the tables alone, never from the library's answer: "static_assert" gives C23 and
    // C++, "_Generic" gives C only. A word that stands in several tables is simply checked more
    // than once, with the same result each time.
    unsigned expected = 0;
    if (listed(C17_KEYWORDS, word)) expected |= EMBED_KEYWORD_C;
    if (listed(C23_ADDED, word)) expected |= EMBED_KEYWORD_C23;
    if (listed(CXX_KEYWORDS, word)) expected |= EMBED_KEYWORD_CXX;
    EXPECT_EQ(keyword_of(word), expected);
    size_t bad_at = 99;
    unsigned languages = 0;
    // The name check must agree with the keyword lookup, both in refusing the word and in the
    // languages it reports through its last argument. Words such as "_Bool" must come out as
    // keywords although they also start with an underscore.
    EXPECT_EQ(embed_check_name(word.data(), word.size(), &bad_at, &languages), embed_name_keyword);
    EXPECT_EQ(languages, expected);
  }
  // Near misses, prefixes and words with a special meaning only in context.
  for (const char* word : {"Int", "integer", "in", "i", "an", "and_", "xor_eq_", "override", "final",
                           "import", "module", "main", "tiles", "zzz", "_", "A", "const_", "typeo"}) {
    // Some of these aim at the ends of a search in ASCII order: "A" sorts before every listed
    // keyword and "zzz" after every one. Others differ from a keyword by one character at the end,
    // such as "an" and "xor_eq_".
    SCOPED_TRACE(word);
    EXPECT_EQ(keyword_of(word), 0u);
  }
}

// Besides the single rules, the rows fix which one wins when several apply: a bad character comes
// before a leading digit, and a keyword before a leading underscore.
TEST(EmbedNames, CheckName) {
  struct name_case {
    std::string name;
    embed_name_status status;
    // Index of the first byte that is not allowed: 5 for the dot in "tiles.bin", 3 for the first
    // of the two bytes that encode the accented letter. Every other status expects 0.
    size_t bad_at;
  };
  const name_case cases[] = {
      {"tiles", embed_name_ok, 0},
      {"Tiles_2", embed_name_ok, 0},
      {"x", embed_name_ok, 0},
      {"a__b", embed_name_ok, 0},
      {"r0", embed_name_ok, 0},
      {"", embed_name_empty, 0},
      {"3d", embed_name_leading_digit, 0},
      {"a-b", embed_name_bad_character, 1},
      {"tiles.bin", embed_name_bad_character, 5},
      {"caf\xc3\xa9", embed_name_bad_character, 3},
      {"a$", embed_name_bad_character, 1},
      {"9-", embed_name_bad_character, 1},  // the bad byte is named before the digit
      {"_x", embed_name_underscore, 0},
      {"__x", embed_name_underscore, 0},
      {"_X", embed_name_underscore, 0},
      {"_Bool", embed_name_keyword, 0},
      {"uint8_t", embed_name_stdint, 0},
      {"int_least16_t", embed_name_stdint, 0},
      {"intptr_t", embed_name_stdint, 0},
      {"INT8_MAX", embed_name_stdint, 0},
      {"UINT64_C", embed_name_stdint, 0},
      {"INT_FAST8_WIDTH", embed_name_stdint, 0},
      {"SIZE_MAX", embed_name_stdint, 0},
      {"integer_t", embed_name_stdint, 0},  // any int..._t is the standard's, whatever lies between
      {"WCHAR_MIN", embed_name_stdint, 0},
      {"INT8", embed_name_ok, 0},
      {"int8", embed_name_ok, 0},
      {"print_t", embed_name_ok, 0},
      {"SIZE_MAXIMUM", embed_name_ok, 0},
      {"unix", embed_name_predefined, 0},
      {"linux", embed_name_predefined, 0},
      {"i386", embed_name_predefined, 0},
      {"Linux", embed_name_ok, 0},
      {"unix2", embed_name_ok, 0},
      {"errno", embed_name_standard, 0},
      {"NULL", embed_name_standard, 0},
      {"stdin", embed_name_standard, 0},
      {"assert", embed_name_standard, 0},
      {"CHAR_BIT", embed_name_standard, 0},
      {"INT_MAX", embed_name_stdint, 0},  // <limits.h>'s, in <stdint.h>'s form: refused as that
      {"Null", embed_name_ok, 0},
      {"errno_", embed_name_ok, 0},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both outputs start at a value no row expects, so a check that returns without writing them
    // fails. They must be set to 0 even when the name is accepted.
    size_t bad_at = 99;
    unsigned languages = 99;
    EXPECT_EQ(embed_check_name(c.name.data(), c.name.size(), &bad_at, &languages), c.status);
    EXPECT_EQ(bad_at, c.bad_at);
    // The languages of a keyword depend on the word and are compared against the tables in
    // EveryKeywordWithItsLanguages; here only their absence for the other statuses is tested.
    if (c.status != embed_name_keyword) {
      EXPECT_EQ(languages, 0u);
    }
  }
  // The header a standard name comes from, for --name's message; only
  // `length` bytes count.
  EXPECT_STREQ(embed_standard_header_of("errno", 5), "<errno.h>");
  EXPECT_STREQ(embed_standard_header_of("stdin", 5), "<stdio.h>");
  EXPECT_STREQ(embed_standard_header_of("NULLx", 4), "<stddef.h>");
  // One byte more of the same buffer makes it a different name, and a name that belongs to no
  // header gives a null pointer, not an empty string.
  EXPECT_EQ(embed_standard_header_of("NULLx", 5), nullptr);
  EXPECT_EQ(embed_standard_header_of("tiles", 5), nullptr);
  // Only `length` bytes count: a longer buffer is not read past them.
  EXPECT_EQ(embed_check_name("intx", 3, nullptr, nullptr), embed_name_keyword);
  // Callers that want only the status may pass null for both outputs, whether the name is
  // accepted, as here, or refused, as in the call above.
  EXPECT_EQ(embed_check_name("ab-", 2, nullptr, nullptr), embed_name_ok);
}

// The expected names follow three steps: drop the directories, turn each byte that cannot stand in
// a name into one underscore, then put "data_" in front if the result would be refused. "8x8.bin"
// becomes "8x8_bin", which starts with a digit, and so "data_8x8_bin".
TEST(EmbedNames, NameFromPath) {
  struct path_case {
    std::string path;
    std::string name;
  };
  // The prefix is decided on the converted name, not on the file name: "int.bin" turns into
  // "int_bin", which is no keyword and stays as it is, while plain "int" needs the prefix. A path
  // that ends in a slash has no file name and gives an empty result.
  const path_case cases[] = {
      {"tiles.bin.lz", "tiles_bin_lz"},
      {"art/tiles.bin", "tiles_bin"},
      {"/abs/dir.d/x", "x"},
      {"8x8.bin", "data_8x8_bin"},
      {"title-screen", "title_screen"},
      {"caf\xc3\xa9", "caf__"},
      {".hidden", "data__hidden"},
      {"_", "data__"},
      {"int", "data_int"},
      {"char8_t", "data_char8_t"},
      {"uint16_t", "data_uint16_t"},
      {"INT8_C", "data_INT8_C"},
      {"int.bin", "int_bin"},
      {"unix", "data_unix"},
      {"art/linux", "data_linux"},
      {"linux.bin", "linux_bin"},
      {"errno", "data_errno"},
      {"NULL", "data_NULL"},
      {"a b", "a_b"},
      {"-", "data__"},
      {"dir/", ""},
      {"", ""},
  };
  for (const path_case& c : cases) {
    SCOPED_TRACE(c.path);
    // The longest result is a path without directories that also gets the prefix, plus the
    // terminating zero. The '#' fill matters because a zeroed buffer would hide a terminator that
    // was never written.
    std::vector<char> name(c.path.size() + EMBED_NAME_PREFIX_LENGTH + 1, '#');
    const size_t length = embed_name_from_path(c.path.c_str(), name.data());
    EXPECT_EQ(length, c.name.size());
    EXPECT_EQ(std::string(name.data()), c.name);
    // Length 0 means the path held no file name. Any other result must pass the name check itself,
    // which proves that the prefix was added wherever it was needed.
    if (length > 0) {
      EXPECT_EQ(embed_check_name(name.data(), length, nullptr, nullptr), embed_name_ok);
    }
  }
}

TEST(EmbedSections, CheckSection) {
  struct section_case {
    std::string section;
    embed_section_status status;
    size_t bad_at;
  };
  // The ".bss" rule covers the name itself and anything after a further dot, so ".bss.tiles" is
  // refused and ".bssx" is not. Commas, quotes and spaces are refused because the name is written
  // bare into a .section directive, where they would end it early.
  const section_case cases[] = {
      {".rodata", embed_section_ok, 0},
      {".ewram", embed_section_ok, 0},
      {".iwram.tiles", embed_section_ok, 0},
      {"rom_data", embed_section_ok, 0},
      {".bssx", embed_section_ok, 0},
      {"", embed_section_empty, 0},
      {".a b", embed_section_bad_character, 2},
      {".a,\"aw\"", embed_section_bad_character, 2},
      {".x-y", embed_section_bad_character, 2},
      {"1x", embed_section_leading_digit, 0},
      {".bss", embed_section_no_contents, 0},
      {".bss.tiles", embed_section_no_contents, 0},
      {".sbss", embed_section_no_contents, 0},
      {".tbss", embed_section_no_contents, 0},
  };
  for (const section_case& c : cases) {
    SCOPED_TRACE(c.section);
    size_t bad_at = 99;
    EXPECT_EQ(embed_check_section(c.section.c_str(), &bad_at), c.status);
    EXPECT_EQ(bad_at, c.bad_at);
  }
}

// --- the texts ---

constexpr size_t GUARD = 64;
// Fills the whole buffer, not just the zone, so any other value found from the capacity onwards
// was put there by the writer.
constexpr char GUARD_BYTE = '\x5A';

// Writes a source or header into a buffer of exactly the stated capacity
// followed by a guard zone, which must stay untouched.
std::string write_text(const embed_symbol& symbol, const std::vector<uint8_t>& data, bool header) {
  // A header holds no data lines, so its capacity depends on the symbol alone; that of a source
  // grows with the data.
  const size_t capacity = header ? embed_header_capacity(symbol) : embed_source_capacity(symbol, data.size());
  std::vector<char> buffer(capacity + GUARD, GUARD_BYTE);
  const size_t length = header ? embed_write_header(symbol, data.size(), buffer.data())
                               : embed_write_source(symbol, data.data(), data.size(), buffer.data());
  // The returned length and the bytes really written are checked apart, since a writer could
  // report a length that fits and still have touched bytes beyond it.
  EXPECT_LE(length, capacity);
  for (size_t i = capacity; i < buffer.size(); ++i) {
    if (buffer[i] != GUARD_BYTE) {
      // ADD_FAILURE records the failure and goes on, so the break keeps one overrun from being
      // reported for each byte of the zone.
      ADD_FAILURE() << "written past the capacity at " << i;
      break;
    }
  }
  // The text is cut by the returned length and not at a terminating zero, so a wrong length shows
  // up in the comparisons of the callers.
  return std::string(buffer.data(), length);
}

// Returns -1 for anything that is no hex digit, which parse_items tests before it combines two
// digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0xHH" items separated by ',' (and a trailing ',' when allow_trailing);
// false on anything else.
bool parse_items(const std::string& list, bool allow_trailing, std::vector<uint8_t>* out) {
  size_t i = 0;
  while (i < list.size()) {
    // An item takes exactly four characters. The length is tested first, so a cut-off "0x1" is
    // refused before its missing digit is read.
    if (list.size() - i < 4 || list[i] != '0' || list[i + 1] != 'x') return false;
    const int hi = hex_digit(list[i + 2]);
    const int lo = hex_digit(list[i + 3]);
    if (hi < 0 || lo < 0) return false;
    // Two digits give at most 15 * 16 + 15 = 255, so the cast loses nothing. Items read before a
    // later error stay in out, which makes its contents meaningful only when the result is true.
    out->push_back(static_cast<uint8_t>(hi * 16 + lo));
    i += 4;
    if (i == list.size()) return true;
    if (list[i] != ',') return false;
    ++i;
    // The list ended right after a comma. The C initializer ends its lines that way, but in a
    // .byte list it would leave an operand missing.
    if (i == list.size()) return allow_trailing;
  }
  // Reached only for an empty list, since a list with items returns from inside the loop. It
  // counts as valid and adds nothing.
  return true;
}

// A newline ends a line and does not start another, so "a\nb\n" gives two lines, not three. Empty
// lines in between are kept, and so is a last line without a newline.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The bytes of an assembler source: every "\t.byte " line between the label
// NAME: and NAME_end's directives.
bool parse_asm_bytes(const std::string& text, const std::string& name, std::vector<uint8_t>* out) {
  const std::vector<std::string> lines = lines_of(text);
  size_t i = 0;
  while (i < lines.size() && lines[i] != name + ":") ++i;
  if (i == lines.size()) return false;
  // rfind with position 0 can match only at the start of the line, so this is a prefix test that
  // does not search the rest.
  for (++i; i < lines.size() && lines[i].rfind("\t.byte ", 0) == 0; ++i) {
    // Seven is the length of the prefix: the tab, ".byte" and the space.
    if (!parse_items(lines[i].substr(7), false, out)) return false;
  }
  // The line that stopped the loop must be the first directive of the end label, so a stray line
  // among the data fails instead of cutting the result short. With empty input it follows the
  // label directly and out stays empty.
  return i < lines.size() && lines[i] == "\t.global " + name + "_end";
}

// The bytes of a C source: the lines of the initializer after "= {".
bool parse_c_bytes(const std::string& text, std::vector<uint8_t>* out) {
  const std::vector<std::string> lines = lines_of(text);
  size_t i = 0;
  while (i < lines.size() && (lines[i].size() < 3 || lines[i].compare(lines[i].size() - 3, 3, "= {") != 0)) ++i;
  // The search takes the first line that ends in "= {". Its length test comes first because size()
  // - 3 would wrap around on a shorter line, such as the blank one after the include.
  if (i == lines.size()) return false;
  for (++i; i < lines.size() && lines[i] != "};"; ++i) {
    // Every line up to the closing brace must be a tab and items, so an unexpected line fails the
    // parse and is not skipped.
    if (lines[i].empty() || lines[i][0] != '\t' || !parse_items(lines[i].substr(1), true, out)) return false;
  }
  // False if the text ran out before the closing "};".
  return i < lines.size();
}

TEST(EmbedTexts, DataLinesGiveTheInputBack) {
  // The sizes sit around the sixteen bytes of a line: one short of it, exactly full, and one byte
  // over onto a second line. 100003 bytes make 6250 full lines and a last one of 3.
  for (const size_t size : {size_t{0}, size_t{1}, size_t{3}, size_t{15}, size_t{16}, size_t{17},
                            size_t{4096}, size_t{100003}}) {
    std::vector<uint8_t> data(size);
    test_support::random_source random(0xE3BED + size);
    SCOPED_TRACE(random.describe());
    for (uint8_t& b : data) b = static_cast<uint8_t>(random.next());
    for (const embed_language language : {embed_language_asm, embed_language_c}) {
      SCOPED_TRACE(std::to_string(size) + (language == embed_language_asm ? " asm" : " C"));
      const embed_symbol symbol = {"tiles", EMBED_DEFAULT_SECTION, language};
      const std::string text = write_text(symbol, data, false);
      std::vector<uint8_t> parsed;
      if (language == embed_language_asm) {
        // ASSERT leaves the test at once, because the comparison below means nothing after a
        // failed parse. The message is cut to 2000 characters as the largest text would flood the
        // log.
        ASSERT_TRUE(parse_asm_bytes(text, "tiles", &parsed)) << text.substr(0, 2000);
        EXPECT_EQ(parsed, data);
        EXPECT_NE(text.find("\t.size tiles, " + std::to_string(size) + "\n"), std::string::npos);
        // The .size directive above only describes the symbol; this word is the value a program
        // reads from tiles_size, so both are checked.
        EXPECT_NE(text.find("\t.4byte " + std::to_string(size) + "\n"), std::string::npos);
      } else {
        ASSERT_TRUE(parse_c_bytes(text, &parsed)) << text.substr(0, 2000);
        // An empty input is one zero byte in C, which tiles_size does not count.
        EXPECT_EQ(parsed, size > 0 ? data : std::vector<uint8_t>{0});
        EXPECT_NE(text.find("const uint32_t tiles_size = " + std::to_string(size) + ";\n"), std::string::npos);
      }
      // Sixteen bytes a line at most.
      for (const std::string& line : lines_of(text)) EXPECT_LE(line.size(), 7u + 16 * 5);
    }
  }
}

// The source written in pieces, as dulse writes a large one, is the source
// written at once, whatever the pieces' sizes (multiples of 16 but the last).
TEST(EmbedTexts, PiecesMakeTheSameSource) {
  // 1000 bytes are 62 full lines and 8 bytes, so the last line is short for every piece size
  // below.
  std::vector<uint8_t> data(1000);
  test_support::random_source random(0x9135);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random.next());
  for (const embed_language language : {embed_language_asm, embed_language_c}) {
    const embed_symbol symbol = {"map", ".iwram", language};
    const std::string whole = write_text(symbol, data, false);
    // A line holds sixteen bytes, so a piece of another size would end a line early and the texts
    // would differ. 992 leaves a last piece of 8 bytes, 48 leaves one of 40.
    for (const size_t piece : {size_t{16}, size_t{48}, size_t{512}, size_t{992}}) {
      SCOPED_TRACE(std::to_string(piece) + (language == embed_language_asm ? " asm" : " C"));
      std::string text;
      // One buffer serves the head, each piece and the tail in turn, because every part is
      // appended to text before the next overwrites it. It needs room for the frame and a single
      // piece, not for the whole data.
      std::vector<char> buffer(embed_frame_capacity(symbol) + embed_lines_capacity(piece));
      text.append(buffer.data(), embed_write_source_head(symbol, data.size(), buffer.data()));
      for (size_t at = 0; at < data.size(); at += piece) {
        const size_t count = std::min(piece, data.size() - at);
        text.append(buffer.data(), embed_write_source_lines(symbol, data.data() + at, count, buffer.data()));
      }
      // Head and tail both take the size of the whole data, not of a piece, since they write the
      // totals.
      text.append(buffer.data(), embed_write_source_tail(symbol, data.size(), buffer.data()));
      EXPECT_EQ(text, whole);
    }
  }
}

// The name is repeated many times in each text, so a capacity that allowed for too few copies
// falls short by 300 characters for each one missed. write_text makes that check through its guard
// zone; the searches here only show that the name arrived whole.
TEST(EmbedTexts, LongNamesAndSectionsFitTheCapacity) {
  const std::string name(300, 'q');
  const std::string section = "." + std::string(300, 's');
  const std::vector<uint8_t> data = {1, 2, 3};
  for (const embed_language language : {embed_language_asm, embed_language_c}) {
    for (const std::string& s : {std::string(EMBED_DEFAULT_SECTION), section}) {
      const embed_symbol symbol = {name.c_str(), s.c_str(), language};
      const std::string source = write_text(symbol, data, false);
      const std::string header = write_text(symbol, data, true);
      EXPECT_NE(source.find(name), std::string::npos);
      EXPECT_NE(header.find("#define " + name + "_SIZE 3\n"), std::string::npos);
    }
  }
}

// The whole texts for a small input, as users read them.
TEST(EmbedTexts, ExactTexts) {
  const std::vector<uint8_t> data = {0x10, 0x20, 0x00, 0x00, 0xff};
  const embed_symbol assembler = {"tiles", ".ewram", embed_language_asm};
  // Five bytes are no multiple of four, which shows the order that matters: tiles_end comes before
  // the second .balign, so tiles_end - tiles is 5 and leaves out the three bytes of padding. The
  // alignment then puts the word of tiles_size on a multiple of 4.
  EXPECT_EQ(write_text(assembler, data, false),
            "/* tiles: 5 bytes, written by dulse embed */\n"
            "\t.section .ewram,\"aw\",%progbits\n"
            "\t.balign 4\n"
            "\t.global tiles\n"
            "\t.type tiles, %object\n"
            "\t.size tiles, 5\n"
            "tiles:\n"
            "\t.byte 0x10,0x20,0x00,0x00,0xff\n"
            "\t.global tiles_end\n"
            "\t.type tiles_end, %object\n"
            "\t.size tiles_end, 0\n"
            "tiles_end:\n"
            "\t.balign 4\n"
            "\t.global tiles_size\n"
            "\t.type tiles_size, %object\n"
            "\t.size tiles_size, 4\n"
            "tiles_size:\n"
            "\t.4byte 5\n");
  // The extern "C" block lets C++ code link against the plain labels of the assembler source.
  // tiles_end is declared without a bound because only its address has a use; no byte belongs to
  // it.
  EXPECT_EQ(write_text(assembler, data, true),
            "/* tiles: 5 bytes, written by dulse embed */\n"
            "#ifndef tiles_EMBED_H\n"
            "#define tiles_EMBED_H\n"
            "\n"
            "#include <stdint.h>\n"
            "\n"
            "#define tiles_SIZE 5\n"
            "\n"
            "#ifdef __cplusplus\n"
            "extern \"C\" {\n"
            "#endif\n"
            "\n"
            "extern const uint8_t tiles[tiles_SIZE];\n"
            "extern const uint8_t tiles_end[];\n"
            "extern const uint32_t tiles_size;\n"
            "\n"
            "#ifdef __cplusplus\n"
            "}\n"
            "#endif\n"
            "\n"
            "#endif\n");
  const embed_symbol c = {"tiles", EMBED_DEFAULT_SECTION, embed_language_c};
  // The extern declarations come before the definitions because a const object at file scope is
  // local to its source in C++ unless it was declared extern first. With the default section the
  // array gets its alignment but no section attribute.
  EXPECT_EQ(write_text(c, data, false),
            "/* tiles: 5 bytes, written by dulse embed */\n"
            "#include <stdint.h>\n"
            "\n"
            "extern const uint8_t tiles[5];\n"
            "extern const uint32_t tiles_size;\n"
            "\n"
            "const uint8_t tiles[5] __attribute__((aligned(4))) = {\n"
            "\t0x10,0x20,0x00,0x00,0xff,\n"
            "};\n"
            "const uint32_t tiles_size = 5;\n");
  // An empty input: no size in the header's declaration, no NAME_end in C's.
  const std::string empty_header = write_text(c, {}, true);
  EXPECT_NE(empty_header.find("#define tiles_SIZE 0\n"), std::string::npos);
  // Standard C has no arrays of length zero, so the bound is left out and not written as
  // tiles_SIZE, which is 0 here.
  EXPECT_NE(empty_header.find("extern const uint8_t tiles[];\n"), std::string::npos);
  EXPECT_EQ(empty_header.find("tiles_end"), std::string::npos);
  // Without data there is no .byte line at all, and both labels mark the same address.
  EXPECT_NE(write_text(assembler, {}, false).find("tiles:\n\t.global tiles_end\n"), std::string::npos);
}

TEST(EmbedTexts, SectionFlags) {
  struct flags_case {
    const char* section;
    const char* line;
  };
  // The flags follow the name up to its end or next dot: ".rodata" and ".rodata.tiles" are
  // read-only ("a"), ".text" and what lies below it executable ("ax"). Every other name is
  // writable ("aw"), which includes ".rodatax", as it only begins like a read-only one.
  const flags_case cases[] = {
      {".rodata", "\t.section .rodata,\"a\",%progbits\n"},
      {".rodata.tiles", "\t.section .rodata.tiles,\"a\",%progbits\n"},
      {".rodatax", "\t.section .rodatax,\"aw\",%progbits\n"},
      {".text", "\t.section .text,\"ax\",%progbits\n"},
      {".text.tiles", "\t.section .text.tiles,\"ax\",%progbits\n"},
      {".iwram", "\t.section .iwram,\"aw\",%progbits\n"},
      {".data", "\t.section .data,\"aw\",%progbits\n"},
  };
  for (const flags_case& f : cases) {
    SCOPED_TRACE(f.section);
    const embed_symbol symbol = {"x", f.section, embed_language_asm};
    EXPECT_NE(write_text(symbol, {7}, false).find(f.line), std::string::npos);
    const embed_symbol c = {"x", f.section, embed_language_c};
    const std::string c_text = write_text(c, {7}, false);
    // The default section is expected to leave no trace in the C text, so the compiler places the
    // const data by its own rules. Any other section must be named twice, on the array and on
    // x_size, or the two would end up in different sections.
    if (std::strcmp(f.section, EMBED_DEFAULT_SECTION) == 0) {
      EXPECT_EQ(c_text.find("section("), std::string::npos);
    } else {
      EXPECT_NE(c_text.find("__attribute__((aligned(4), section(\"" + std::string(f.section) + "\")))"),
                std::string::npos);
      EXPECT_NE(c_text.find("const uint32_t x_size __attribute__((section(\"" + std::string(f.section) + "\"))) = 1;"),
                std::string::npos);
    }
  }
}

}  // namespace
