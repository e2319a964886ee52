// SPDX-License-Identifier: MIT
// embed_program_test.cpp - `dulse embed` as a GBA project uses it: the
// built dulse on real files, its sources assembled and compiled by Debian's
// ARM cross toolchain for the GBA's processor (arm7tdmi, ARM and Thumb), and
// the results read back with the toolchain's own readelf and objcopy.
//
// What is checked in every object: NAME, NAME_size (and NAME_end for the
// assembler form) are global objects in the named section, which is loaded
// (flag A) and 4-byte aligned; NAME is at a multiple of 4 with the input's
// size, NAME_end just past it, NAME_size a 4-byte word at a multiple of 4
// holding the size; the section's bytes at NAME are the input's bytes
// exactly. The headers compile as C and as C++ with -Wall -Wextra -Werror
// -pedantic, with the host's compilers and the cross compilers, and agree
// with the data (NAME_SIZE, sizeof NAME). Refusals are exact standard
// error and exit codes, with no output written.
//
// When the cross tools are missing, the tests that need them fail with the
// packages to install (setup.sh installs them).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lz77_decode.h"
#include "run_program.h"
#include "sample_inputs.h"
#include "test_files.h"

namespace {

using test_support::read_file;
using test_support::run_result;
using test_support::temp_dir;
using test_support::to_bytes;
using test_support::write_file;

// Shown when cross_tools_found() is false, so that a failure for want of the cross tools reads
// differently from a failure of dulse itself.
const char CROSS_PACKAGES[] =
    "install Debian's gcc-arm-none-eabi, binutils-arm-none-eabi and libnewlib-arm-none-eabi "
    "(setup.sh does)";

// The cross tools' paths, as macros the build defines. Gathered in a struct so that
// cross_tools_found() can go through the four in one loop; the tests name the macros directly.
struct tool_paths {
  const char* gcc = ARM_GCC;
  const char* gxx = ARM_GXX;
  const char* readelf = ARM_READELF;
  const char* objcopy = ARM_OBJCOPY;
};

// True when the four tools exist as files. It does not run them, so a tool that is there but
// broken shows up later, as a nonzero exit in tool().
bool cross_tools_found() {
  const tool_paths tools;
  for (const char* path : {tools.gcc, tools.gxx, tools.readelf, tools.objcopy}) {
    // An empty path is tested on its own and counts as a missing tool, before exists() is asked
    // about it.
    if (path[0] == '\0' || !test_support::exists(path)) return false;
  }
  return true;
}

// A macro and not a function, because ASSERT_TRUE returns from the function it is written in:
// expanded in a test body it ends the test, while in a helper it would end just the helper and the
// test would go on without its tools.
#define REQUIRE_CROSS_TOOLS() \
  ASSERT_TRUE(cross_tools_found()) << "the ARM cross toolchain is missing: " << CROSS_PACKAGES

// Runs `path` with the temporary directory as its working directory, so the tests can pass bare
// file names and expect the same bare names in messages. argv[0] is the path itself. A program
// that did not start is recorded as a failure here, but the result is still returned and the
// caller goes on.
run_result run_in(const temp_dir& dir, const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), args.begin(), args.end());
  test_support::run_options options;
  options.cwd = dir.path();
  run_result r = test_support::run_program(path, argv, options);
  EXPECT_TRUE(r.started) << path << ": " << r.start_error;
  return r;
}

// The exit code is left to the caller, unlike tool(), since many tests expect dulse to refuse.
run_result dulse(const temp_dir& dir, const std::vector<std::string>& args) {
  return run_in(dir, DULSE_PATH, args);
}

// Runs a tool that must succeed silently enough; returns its standard output.
std::string tool(const temp_dir& dir, const std::string& path, const std::vector<std::string>& args) {
  const run_result r = run_in(dir, path, args);
  // The command line is put together again for the failure message only; the program gets its
  // arguments as separate strings, with no shell and no quoting between.
  std::string line = path;
  for (const std::string& a : args) line += " " + a;
  EXPECT_EQ(r.exit_code, 0) << line << "\n" << r.out << r.err;
  return r.out;
}

// Runs a command line under sh in the test's directory, for what run_in() cannot express: pipes,
// redirections and several commands in a row. The command finds the built dulse as $DULSE and
// should write it as "$DULSE", quoted, so that a path with spaces stays one word.
run_result shell(const temp_dir& dir, const std::string& command) {
  test_support::run_options options;
  options.cwd = dir.path();
  run_result r = test_support::run_program(
      "/bin/sh", {"sh", "-c", "DULSE='" + test_support::shell_program(DULSE_PATH) + "'; " + command}, options);
  EXPECT_TRUE(r.started) << r.start_error;
  return r;
}

// --- readelf's tables ---

struct elf_symbol {
  // In an object file, an offset from the start of the symbol's section; in a linked file, an
  // address. check_object() relies on the first meaning, while PipeAndLinkedRom has to subtract
  // the section's address.
  uint64_t value = 0;
  uint64_t size = 0;
  std::string type;
  std::string bind;
  // Kept as text, because readelf prints a word such as UND here for a symbol without a section. A
  // number has the same form as the keys of sections_of(), so it can be looked up there directly.
  std::string section_index;
};

// One row of the section table. The address matters only for linked files; in a relocatable object
// it is 0.
struct elf_section {
  std::string name;
  std::string type;
  uint64_t address = 0;
  uint64_t size = 0;
  std::string flags;
  uint64_t alignment = 0;
};

// A number in readelf's column (hex, decimal or 0x-prefixed); ok false when
// the word is not one.
uint64_t number(const std::string& word, int base, bool* ok) {
  // `ok` is only ever set to false here, so one flag can be passed through several calls and tell
  // at the end whether they all succeeded. The caller must start it as true. strtoull stops at the
  // first character that is no digit of the base, so "Num" in base 10 leaves `end` at the 'N' and
  // is refused. An empty word leaves `end` at the terminator and needs the test of its own.
  char* end = nullptr;
  const uint64_t value = std::strtoull(word.c_str(), &end, base);
  if (word.empty() || end == nullptr || *end != '\0') *ok = false;
  return value;
}

// Splits at any run of white space, so the padding that lines up readelf's columns yields no empty
// words.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> all;
  std::string w;
  while (in >> w) all.push_back(w);
  return all;
}

// `readelf -sW`: "Num: Value Size Type Bind Vis Ndx Name".
std::map<std::string, elf_symbol> symbols_of(const temp_dir& dir, const std::string& object) {
  // Keyed by symbol name; where two rows have the same name, the later one stays. The names looked
  // up in these tests are global, so one file defines them once.
  std::map<std::string, elf_symbol> table;
  std::istringstream in(tool(dir, ARM_READELF, {"-sW", object}));
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> w = words(line);
    // A row such as "7: 00000000 5 OBJECT GLOBAL DEFAULT 4 tiles_bin" is 8 words. Symbols without
    // a name have 7 and are skipped, as are titles and blank lines.
    if (w.size() != 8 || w[0].empty() || w[0].back() != ':') continue;
    bool ok = true;
    // The column heads are 8 words too and begin with "Num:", which ends in a colon like a real
    // row. Only reading the part before the colon as a number tells them apart.
    number(w[0].substr(0, w[0].size() - 1), 10, &ok);
    if (!ok) continue;  // the column heads
    elf_symbol s;
    s.value = number(w[1], 16, &ok);
    // Base 0 lets the prefix decide: "37" is read as decimal and "0x100000" as hex, since readelf
    // changes to hex for large sizes. The 1 MiB and 16 MiB inputs depend on this.
    s.size = number(w[2], 0, &ok);
    EXPECT_TRUE(ok) << line;
    s.type = w[3];
    s.bind = w[4];
    s.section_index = w[6];
    table[w[7]] = s;
  }
  return table;
}

// `readelf -SW`: "[Nr] Name Type Address Off Size ES Flg Lk Inf Al", the
// flags column empty for some sections.
std::map<std::string, elf_section> sections_of(const temp_dir& dir, const std::string& object) {
  // Keyed by the section's number written without padding, the form a symbol's section_index has:
  // the row "[ 4]" is stored under "4".
  std::map<std::string, elf_section> table;
  std::istringstream in(tool(dir, ARM_READELF, {"-SW", object}));
  std::string line;
  while (std::getline(in, line)) {
    const size_t open = line.find('[');
    const size_t close = line.find(']');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    const std::string index_text = line.substr(open + 1, close - open - 1);
    // The text between the brackets must be digits and spaces with at least one digit. That drops
    // the column heads, "[Nr]", and any other line that happens to hold brackets.
    if (index_text.find_first_not_of(" 0123456789") != std::string::npos ||
        index_text.find_first_not_of(' ') == std::string::npos) {
      continue;
    }
    // Splitting starts after the bracket because "[ 4]" would be two words and "[14]" one, which
    // would shift the columns for the sections below 10.
    const std::vector<std::string> w = words(line.substr(close + 1));
    // Ten words with flags, nine without. Section 0 has neither a name nor flags, so it gives
    // eight and is left out.
    if (w.size() != 9 && w.size() != 10) continue;
    elf_section s;
    bool ok = true;
    s.name = w[0];
    s.type = w[1];
    s.address = number(w[2], 16, &ok);
    s.size = number(w[4], 16, &ok);
    // With the flags missing, the columns after them move one place left, so w[6] would be the
    // link column. The alignment is taken from the end of the row for the same reason: it is last
    // in both forms.
    s.flags = w.size() == 10 ? w[6] : "";
    s.alignment = number(w.back(), 10, &ok);
    const uint64_t index = number(index_text.substr(index_text.find_first_not_of(' ')), 10, &ok);
    if (!ok) continue;  // the column heads
    table[std::to_string(index)] = s;
  }
  return table;
}

// Returns the named section's contents as objcopy writes them to a file. The paths given to
// objcopy are relative to the directory it runs in, and the result is read back through `dir`.
std::vector<uint8_t> section_bytes(const temp_dir& dir, const std::string& object, const std::string& section) {
  const std::string dump = object + ".section";
  // The last argument is an output file of its own: without one, objcopy writes its result over
  // the input, and the object under test would be replaced.
  tool(dir, ARM_OBJCOPY, {"--dump-section", section + "=" + dump, object, object + ".copy"});
  return read_file(dir / dump);
}

// Reads a 32-bit little-endian number; the bytes 03 02 00 00 give 3 + 2 * 256 = 515. A read past
// the end gives 0xFFFFFFFF, which no size in these tests equals, so it fails the caller's
// comparison instead of reading outside the vector.
uint32_t le32(const std::vector<uint8_t>& bytes, uint64_t at) {
  if (at + 4 > bytes.size()) return 0xFFFFFFFFu;
  // The top byte is made unsigned before its shift, since a byte of 0x80 or more shifted by 24
  // does not fit in an int.
  return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                               static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// Everything that must hold of an object made from `data` under `name` in
// `section` (see the file comment).
void check_object(const temp_dir& dir, const std::string& object, const std::string& name,
                  const std::string& section, const std::vector<uint8_t>& data, bool assembler) {
  // The ASSERT lines below leave only this function, and the caller goes on to its next check.
  // They stand where a later line would otherwise throw from at() or read outside a vector.
  SCOPED_TRACE(object + ": " + name + " in " + section);
  const std::map<std::string, elf_symbol> symbols = symbols_of(dir, object);
  const std::map<std::string, elf_section> sections = sections_of(dir, object);
  ASSERT_EQ(symbols.count(name), 1u);
  ASSERT_EQ(symbols.count(name + "_size"), 1u);
  // The C form must not define NAME_end at all, so its absence is checked as well as its presence
  // in the assembler form.
  EXPECT_EQ(symbols.count(name + "_end"), assembler ? 1u : 0u);
  const elf_symbol& start = symbols.at(name);
  const elf_symbol& size = symbols.at(name + "_size");
  // A symbol that is undefined or absolute has a word here instead of a section number, so it
  // finds no section and stops the check.
  ASSERT_EQ(sections.count(start.section_index), 1u) << start.section_index;
  const elf_section& home = sections.at(start.section_index);
  EXPECT_EQ(home.name, section);
  EXPECT_EQ(home.type, "PROGBITS");
  EXPECT_NE(home.flags.find('A'), std::string::npos) << home.flags;
  EXPECT_EQ(home.alignment % 4, 0u);
  // Needed beside the remainder test: an alignment of 0 also leaves remainder 0.
  EXPECT_GE(home.alignment, 4u);

  EXPECT_EQ(start.type, "OBJECT");
  EXPECT_EQ(start.bind, "GLOBAL");
  EXPECT_EQ(start.value % 4, 0u);
  // C has no arrays of size 0: an empty input is an array of one zero byte,
  // which NAME_size does not count.
  const bool placeholder = !assembler && data.empty();
  EXPECT_EQ(start.size, placeholder ? 1u : data.size());
  EXPECT_EQ(size.type, "OBJECT");
  EXPECT_EQ(size.bind, "GLOBAL");
  // Data and size word must share a section. The read of the size word below depends on it, as
  // size.value is used as an offset into that section's bytes.
  EXPECT_EQ(size.section_index, start.section_index);
  EXPECT_EQ(size.value % 4, 0u);
  EXPECT_EQ(size.size, 4u);
  if (assembler) {
    const elf_symbol& end = symbols.at(name + "_end");
    EXPECT_EQ(end.bind, "GLOBAL");
    EXPECT_EQ(end.section_index, start.section_index);
    // With 5 bytes of data at offset 0, NAME_end must be 5 and not 8: padding before a following
    // word does not count as data.
    EXPECT_EQ(end.value, start.value + data.size());
    EXPECT_EQ(end.size, 0u);
  }

  const std::vector<uint8_t> bytes = section_bytes(dir, object, section);
  // Checked first because std::equal reads data.size() bytes from the offset without knowing where
  // the section ends.
  ASSERT_GE(bytes.size(), start.value + data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + static_cast<long>(start.value)))
      << "the section's bytes at " << name << " are not the input's";
  if (placeholder) {
    ASSERT_GT(bytes.size(), start.value);
    EXPECT_EQ(bytes[start.value], 0);
  }
  EXPECT_EQ(le32(bytes, size.value), data.size());
  // readelf's size against the number of bytes objcopy wrote: if they differ, the dump was not the
  // whole of the section that the symbols point into.
  EXPECT_EQ(home.size, bytes.size());
}

// A C file that uses the header's every declaration and checks NAME_SIZE
// (and sizeof NAME) against the size at compile time.
std::string header_user(const std::string& header, const std::string& name, size_t size, bool assembler) {
  // The header comes first and is the only include, so it must bring in uint8_t and uint32_t
  // itself; a header that left that to its user would fail to compile here.
  std::string text = "#include \"" + header + "\"\n";
  // An array of size -1 does not compile, so a wrong size turns into a compiler error. The form
  // works in each language level check_header() uses, where C99 with -pedantic -Werror would
  // reject _Static_assert. For 17 bytes the line tests NAME_SIZE == 17.
  text += "typedef char size_macro_check[" + name + "_SIZE == " + std::to_string(size) + " ? 1 : -1];\n";
  // Left out for an empty input, where the C form's array holds one byte while NAME_SIZE is 0.
  if (size > 0) text += "typedef char sizeof_check[sizeof " + name + " == " + name + "_SIZE ? 1 : -1];\n";
  text += "const uint8_t *first_byte(void) { return " + name + "; }\n";
  text += "uint32_t size_word(void) { return " + name + "_size; }\n";
  // Only the assembler form has NAME_end, so a use of it in the C form's test would be an
  // undeclared name.
  if (assembler) text += "const uint8_t *end_byte(void) { return " + name + "_end; }\n";
  return text;
}

// -Werror makes a warning fail the compilation, and tool() then reports the compiler's message
// through its exit code.
const std::vector<std::string> STRICT = {"-Wall", "-Wextra", "-Werror", "-pedantic"};

// Takes its arguments by value and puts the warning flags in front, so the caller's own vector is
// unchanged.
std::vector<std::string> with_strict(std::vector<std::string> args) {
  args.insert(args.begin(), STRICT.begin(), STRICT.end());
  return args;
}

// The header, used from C and C++, compiled with the host's compilers and the
// cross compilers.
void check_header(const temp_dir& dir, const std::string& header, const std::string& name, size_t size,
                  bool assembler) {
  SCOPED_TRACE("header " + header);
  // The same text serves both languages; the file's extension and the compiler chosen decide which
  // one it is read as. The files are written again on each call, so use.c fits the header just
  // checked.
  write_file(dir / "use.c", to_bytes(header_user(header, name, size, assembler)));
  write_file(dir / "use.cpp", to_bytes(header_user(header, name, size, assembler)));
  // With -c nothing is linked, so the names the header declares may stay undefined in these
  // objects. That the declarations match the symbols at link time is tested in PipeAndLinkedRom,
  // for C.
  tool(dir, HOST_CC, with_strict({"-std=c99", "-c", "use.c", "-o", "use_host_c.o"}));
  // The newer C level has more keywords and stricter rules than C99, so a header could pass the
  // one and fail the other.
  tool(dir, HOST_CC, with_strict({"-std=c2x", "-c", "use.c", "-o", "use_host_c2x.o"}));
  tool(dir, HOST_CXX, with_strict({"-std=c++17", "-c", "use.cpp", "-o", "use_host_cpp.o"}));
  tool(dir, ARM_GCC, with_strict({"-mcpu=arm7tdmi", "-mthumb", "-std=c99", "-c", "use.c", "-o", "use_arm_c.o"}));
  tool(dir, ARM_GXX, with_strict({"-mcpu=arm7tdmi", "-marm", "-std=c++11", "-c", "use.cpp", "-o", "use_arm_cpp.o"}));
}

// Embeds data into a source of the language, builds it for both instruction
// sets and checks the objects and the header.
void embed_and_check(const temp_dir& dir, const std::string& in, const std::vector<uint8_t>& data,
                     const std::vector<std::string>& options, const std::string& name,
                     const std::string& section, bool assembler) {
  // The extension is what makes dulse choose the language here, as no --c or --asm is added.
  const std::string source = assembler ? "data.s" : "data.c";
  std::vector<std::string> args = {"embed"};
  args.insert(args.end(), options.begin(), options.end());
  // The operands follow the options, and a header is requested each time, so a run of dulse covers
  // both of its outputs.
  args.insert(args.end(), {in, source, "data.h"});
  const run_result r = dulse(dir, args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  for (const char* mode : {"-marm", "-mthumb"}) {
    SCOPED_TRACE(mode);
    // Gives data-marm.o and data-mthumb.o, so a failure's trace names the instruction set and one
    // object is not mistaken for the other.
    const std::string object = std::string("data") + mode + ".o";
    std::vector<std::string> compile = {"-mcpu=arm7tdmi", mode, "-c", source, "-o", object};
    // The C source must pass the strict warnings too; the assembler source is given to gcc without
    // them.
    if (!assembler) compile = with_strict(compile);
    tool(dir, ARM_GCC, compile);
    check_object(dir, object, name, section, data, assembler);
  }
  // Once, after the loop: the header was written by the single run of dulse above and does not
  // depend on the instruction set.
  check_header(dir, "data.h", name, data.size(), assembler);
}

// The same size and seed give the same bytes on each run, so a failure can be repeated. Each byte
// is the low 8 bits of one number from the generator.
std::vector<uint8_t> random_bytes(size_t size, uint64_t seed) {
  test_support::random_source random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random.next());
  return bytes;
}

// --- the data, in every size and both languages ---

TEST(DulseEmbed, SizesInBothLanguagesAndInstructionSets) {
  REQUIRE_CROSS_TOOLS();
  // The sizes go around a multiple of 4, where padding matters: 5 bytes from offset 0 end at 5, so
  // a size word put after them needs 3 bytes of padding to stand at 8, while 4 bytes need none. 0
  // is the empty input, with its one-byte array in C, and 1 MiB is the size readelf prints in hex.
  for (const size_t size : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{17}, size_t{1} << 20}) {
    for (const bool assembler : {true, false}) {
      SCOPED_TRACE(std::to_string(size) + (assembler ? " bytes, assembler" : " bytes, C"));
      // A new directory in each round, so that a file left by an earlier round cannot stand in for
      // one that dulse failed to write.
      temp_dir dir("dulse-embed");
      const std::vector<uint8_t> data = random_bytes(size, 0x5EED0000u + size);
      write_file(dir / "tiles.bin", data);
      embed_and_check(dir, "tiles.bin", data, {}, "tiles_bin", ".rodata", assembler);
    }
  }
}

TEST(DulseEmbed, SectionsOtherThanRodata) {
  REQUIRE_CROSS_TOOLS();
  // Read-only, writable and code sections, two of them with a suffix. The C form reaches them
  // through a section attribute and the assembler form through a .section line, so both are run.
  for (const char* section : {".ewram", ".iwram", ".data", ".rodata.tiles", ".text.tiles"}) {
    for (const bool assembler : {true, false}) {
      SCOPED_TRACE(std::string(section) + (assembler ? ", assembler" : ", C"));
      temp_dir dir("dulse-embed");
      // 37 is one more than a multiple of 4, so the size word cannot simply follow the data.
      const std::vector<uint8_t> data = random_bytes(37, 0xA11CE);
      write_file(dir / "map.bin", data);
      embed_and_check(dir, "map.bin", data, {"--section", section}, "map_bin", section, assembler);
    }
  }
}

// The largest input, assembled whole; one byte more is refused.
TEST(DulseEmbed, SixteenMebibytes) {
  REQUIRE_CROSS_TOOLS();
  temp_dir dir("dulse-embed");
  // 16 << 20 is 16777216, exactly the limit in the message below: the limit itself is allowed.
  const std::vector<uint8_t> data = random_bytes(size_t{16} << 20, 0xB16);
  write_file(dir / "big.bin", data);
  const run_result r = dulse(dir, {"embed", "big.bin", "big.s"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  tool(dir, ARM_GCC, {"-mcpu=arm7tdmi", "-c", "big.s", "-o", "big.o"});
  check_object(dir, "big.o", "big_bin", ".rodata", data, true);

  std::vector<uint8_t> more = data;
  // One more byte makes 16777217 and is refused. Exit code 1 is for an input that cannot be
  // embedded, apart from 2 for the command line and 3 for files that cannot be read or written.
  more.push_back(0);
  write_file(dir / "more.bin", more);
  const run_result refused = dulse(dir, {"embed", "more.bin", "more.s", "more.h"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "dulse: more.bin: too large (limit 16777216 bytes)\n");
  EXPECT_FALSE(test_support::exists(dir / "more.s"));
  EXPECT_FALSE(test_support::exists(dir / "more.h"));
}

// --- names ---

TEST(DulseEmbed, NamesFromAwkwardFileNames) {
  REQUIRE_CROSS_TOOLS();
  struct name_case {
    std::string file;
    std::string name;
  };
  // A byte that is no letter, digit or '_' becomes '_', byte by byte: the two bytes of the UTF-8
  // letter and the dot give the three underscores of caf___pal. A result that begins with a digit
  // or '_', or that is a reserved word or name, gets "data_" in front, so ".hidden" turns into
  // "_hidden" and then "data__hidden". "r0" is a register's name but a valid C identifier, and it
  // stays.
  const name_case cases[] = {
      {"tiles.bin.lz", "tiles_bin_lz"},
      {"8x8.bin", "data_8x8_bin"},
      {"title-screen.map", "title_screen_map"},
      {"caf\xc3\xa9.pal", "caf___pal"},
      {".hidden", "data__hidden"},
      {"_Tiles", "data__Tiles"},
      {"int", "data_int"},
      {"bool", "data_bool"},
      {"class", "data_class"},
      {"uint8_t", "data_uint8_t"},
      {"SIZE_MAX", "data_SIZE_MAX"},
      {"r0", "r0"},
      {"a b+c", "a_b_c"},
  };
  for (const name_case& c : cases) {
    for (const bool assembler : {true, false}) {
      SCOPED_TRACE(c.file + (assembler ? ", assembler" : ", C"));
      temp_dir dir("dulse-embed");
      const std::vector<uint8_t> data = random_bytes(6, 0xFACE);
      write_file(dir / c.file, data);
      embed_and_check(dir, c.file, data, {}, c.name, ".rodata", assembler);
    }
  }
  // The directory is not part of the name.
  temp_dir dir("dulse-embed");
  // The directory "v1.2" has a dot and a digit of its own, which would show in the name if more
  // than the last part of the path were used.
  ASSERT_EQ(shell(dir, "mkdir -p art/v1.2 && printf abcd > art/v1.2/font.bin").exit_code, 0);
  embed_and_check(dir, "art/v1.2/font.bin", to_bytes("abcd"), {}, "font_bin", ".rodata", true);
}

TEST(DulseEmbed, GivenNames) {
  REQUIRE_CROSS_TOOLS();
  const std::string long_name(200, 'n');
  // "sp" and "pc" are register names to the assembler and ordinary identifiers in C; they must
  // still work as labels. "a__b" shows that two underscores are accepted inside a name, while a
  // leading one is refused (see Refusals).
  for (const std::string& name : {std::string("tiles"), std::string("Tiles2"), std::string("sp"),
                                   std::string("pc"), std::string("a__b"), long_name}) {
    for (const bool assembler : {true, false}) {
      // Cuts the 200-letter name to 12 characters, for the trace only.
      SCOPED_TRACE(name.substr(0, 12) + (assembler ? ", assembler" : ", C"));
      temp_dir dir("dulse-embed");
      const std::vector<uint8_t> data = random_bytes(9, 0xD00D);
      write_file(dir / "in.bin", data);
      embed_and_check(dir, "in.bin", data, {"--name", name}, name, ".rodata", assembler);
    }
  }
}

// --- the README's Makefile and pipe, and linking ---

// A stream made and embedded through a pipe, and a second file after it,
// linked with a Thumb program that uses both headers: every symbol lands
// 4-byte aligned in the linked ROM image with its bytes.
TEST(DulseEmbed, PipeAndLinkedRom) {
  REQUIRE_CROSS_TOOLS();
  temp_dir dir("dulse-embed");
  const std::vector<uint8_t> tiles = test_support::make_text(3001);
  write_file(dir / "tiles.bin", tiles);
  write_file(dir / "pal.bin", random_bytes(5, 0x9A1));
  // "-" is standard output for compress and standard input for embed. --name is required here,
  // since standard input has no file name to derive one from.
  const run_result pipe = shell(dir, "\"$DULSE\" compress --best tiles.bin - | \"$DULSE\" embed --name tiles - tiles.s tiles.h");
  // A pipeline's exit code is that of its last command, embed. A failure of compress has to show
  // in the standard error that the two share, or in the bytes compared below.
  ASSERT_EQ(pipe.exit_code, 0) << pipe.err;
  EXPECT_EQ(pipe.out, "");
  EXPECT_EQ(pipe.err, "");
  // The same compression again, into a file, gives the bytes that the linked image must hold.
  // Decoding them first shows that this reference is itself a valid stream of the input.
  const run_result compress = shell(dir, "\"$DULSE\" compress --best tiles.bin tiles.lz");
  ASSERT_EQ(compress.exit_code, 0);
  const std::vector<uint8_t> stream = read_file(dir / "tiles.lz");
  const lz77_reference::decode_result decoded = lz77_reference::decode_lz77(stream);
  ASSERT_EQ(decoded.status, lz77_reference::decode_status::ok);
  ASSERT_EQ(decoded.output, tiles);

  // The palette goes through the C form and the tiles through the assembler form, so the link
  // joins the two kinds of object.
  ASSERT_EQ(dulse(dir, {"embed", "pal.bin", "pal.c", "pal.h"}).exit_code, 0);
  // The program refers to symbols of both files, their sizes and tiles_end, so the link fails if a
  // declaration in a header has no matching definition. The prototype before the function is its
  // declaration.
  write_file(dir / "main.c", to_bytes("#include \"tiles.h\"\n#include \"pal.h\"\n"
                                      "uint32_t checksum(void);\n"
                                      "uint32_t checksum(void) {\n"
                                      "  uint32_t sum = tiles_size + pal_bin_size;\n"
                                      "  for (const uint8_t *p = tiles; p != tiles_end; ++p) sum += *p;\n"
                                      "  for (uint32_t i = 0; i < pal_bin_SIZE; ++i) sum += pal_bin[i];\n"
                                      "  return sum;\n"
                                      "}\n"));
  // No start-up code or library is linked, so the entry point is named. 0x08000000 is where the
  // GBA sees the cartridge's ROM.
  tool(dir, ARM_GCC, with_strict({"-mcpu=arm7tdmi", "-mthumb", "-std=c99", "-O2", "-nostdlib",
                                  "-Wl,-e,checksum", "-Wl,-Ttext=0x08000000", "main.c", "pal.c", "tiles.s",
                                  "-o", "game.elf"}));
  const std::map<std::string, elf_symbol> symbols = symbols_of(dir, "game.elf");
  std::map<std::string, elf_section> sections;
  // Keyed again by name, because .rodata is looked up by its name here and not through a symbol's
  // section number.
  for (const auto& entry : sections_of(dir, "game.elf")) sections[entry.second.name] = entry.second;
  ASSERT_EQ(sections.count(".rodata"), 1u);
  const elf_section& rodata = sections.at(".rodata");
  const std::vector<uint8_t> bytes = section_bytes(dir, "game.elf", ".rodata");
  struct placed {
    std::string name;
    std::vector<uint8_t> data;
  };
  for (const placed& p : {placed{"tiles", stream}, placed{"pal_bin", read_file(dir / "pal.bin")}}) {
    SCOPED_TRACE(p.name);
    ASSERT_EQ(symbols.count(p.name), 1u);
    ASSERT_EQ(symbols.count(p.name + "_size"), 1u);
    const elf_symbol& start = symbols.at(p.name);
    const elf_symbol& size = symbols.at(p.name + "_size");
    EXPECT_EQ(start.value % 4, 0u);
    EXPECT_EQ(size.value % 4, 0u);
    EXPECT_EQ(start.size, p.data.size());
    // Must hold before the subtraction: the values are unsigned, and a symbol below the section
    // would give a huge offset.
    ASSERT_GE(start.value, rodata.address);
    // From an address to an offset in the dumped bytes: a section at 0x08000040 and a symbol at
    // 0x08000048 give 8.
    const uint64_t at = start.value - rodata.address;
    ASSERT_GE(bytes.size(), at + p.data.size());
    EXPECT_TRUE(std::equal(p.data.begin(), p.data.end(), bytes.begin() + static_cast<long>(at)));
    EXPECT_EQ(le32(bytes, size.value - rodata.address), p.data.size());
  }
  EXPECT_EQ(symbols.at("tiles_end").value, symbols.at("tiles").value + stream.size());
}

// Sources put together into one file (a project's assets.s), after a byte
// of the project's own, keep each symbol aligned.
TEST(DulseEmbed, ConcatenatedSources) {
  REQUIRE_CROSS_TOOLS();
  temp_dir dir("dulse-embed");
  // 3, 5 and 1 bytes: none is a multiple of 4, so each part leaves the next one unaligned unless
  // the source asks for alignment itself.
  const std::vector<uint8_t> sizes_in_order[] = {random_bytes(3, 1), random_bytes(5, 2), random_bytes(1, 3)};
  for (int i = 0; i < 3; ++i) {
    const std::string in = "part" + std::to_string(i) + ".bin";
    write_file(dir / in, sizes_in_order[i]);
    ASSERT_EQ(dulse(dir, {"embed", in, "part" + std::to_string(i) + ".s"}).exit_code, 0);
  }
  // One byte in the same section puts the first part at offset 1 if nothing aligns it; the first
  // offset that passes below is 4.
  write_file(dir / "own.s", to_bytes("\t.section .rodata\n\t.byte 0xee\n"));
  ASSERT_EQ(shell(dir, "cat own.s part0.s part1.s part2.s > assets.s").exit_code, 0);
  tool(dir, ARM_GCC, {"-mcpu=arm7tdmi", "-mthumb", "-c", "assets.s", "-o", "assets.o"});
  const std::map<std::string, elf_symbol> symbols = symbols_of(dir, "assets.o");
  // The four sources share one .rodata, so a single dump serves the three parts, each found at its
  // own symbol's offset.
  const std::vector<uint8_t> bytes = section_bytes(dir, "assets.o", ".rodata");
  for (int i = 0; i < 3; ++i) {
    const std::string name = "part" + std::to_string(i) + "_bin";
    SCOPED_TRACE(name);
    ASSERT_EQ(symbols.count(name), 1u);
    const elf_symbol& start = symbols.at(name);
    EXPECT_EQ(start.value % 4, 0u);
    ASSERT_GE(bytes.size(), start.value + sizes_in_order[i].size());
    EXPECT_TRUE(std::equal(sizes_in_order[i].begin(), sizes_in_order[i].end(),
                           bytes.begin() + static_cast<long>(start.value)));
    EXPECT_EQ(symbols.at(name + "_size").value % 4, 0u);
  }
}

// The README's Makefile rules, taken from README.md as they stand and run
// by make with kelp and dulse on the PATH: a stream (kelp's, one for video
// memory, and --format=auto's), then its source and header, which build for
// the GBA.
std::string readme_make_block() {
  // Returns the text between the first make fence and the next closing fence, or "" when either is
  // missing. The caller's search for "dulse embed" then fails with a message, so a README without
  // the block cannot pass unnoticed.
  const std::vector<uint8_t> bytes = read_file(README_PATH);
  const std::string readme(bytes.begin(), bytes.end());
  const std::string open = "```make\n";
  const size_t start = readme.find(open);
  if (start == std::string::npos) return "";
  // The search starts behind the opening fence, which would otherwise be found as its own end. The
  // opening is 8 characters, so a block opened at 100 and closed at 150 gives the 42 characters
  // from 108.
  const size_t end = readme.find("```", start + open.size());
  if (end == std::string::npos) return "";
  return readme.substr(start + open.size(), end - start - open.size());
}

TEST(DulseEmbed, ReadmeMakefileRules) {
  REQUIRE_CROSS_TOOLS();
  temp_dir dir("dulse-embed");
  const std::string rules = readme_make_block();
  ASSERT_NE(rules.find("dulse embed"), std::string::npos) << "README.md has no make block with dulse embed";
  write_file(dir / "Makefile", to_bytes(rules));
  write_file(dir / "title.bin", test_support::make_code(4099));
  write_file(dir / "tiles.bin", test_support::make_runs(8192));
  // The rules call plain `kelp` and `dulse`, so links of those names are put in a directory at the
  // front of PATH; an installed copy would otherwise be the one tested. make is given the targets
  // by name and must find a rule for each in the README's text.
  const run_result made = shell(dir, "mkdir bin && ln -s '" + test_support::shell_program(KELP_PATH) +
                                         "' bin/kelp && ln -s \"$DULSE\" bin/dulse && "
                                         "PATH=\"$PWD/bin:$PATH\" make -s title.lz title.lz.s tiles.vram.lz "
                                         "tiles.vram.lz.s tiles.cmp tiles.cmp.s");
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  struct made_case {
    std::string stem;
    std::string name;
  };
  // Name and header follow from the target: for tiles.vram.lz the rules must leave
  // tiles.vram.lz.h, with symbols named tiles_vram_lz.
  for (const made_case& c : {made_case{"title.lz", "title_lz"}, made_case{"tiles.vram.lz", "tiles_vram_lz"},
                             made_case{"tiles.cmp", "tiles_cmp"}}) {
    SCOPED_TRACE(c.stem);
    const std::vector<uint8_t> stream = read_file(dir / c.stem);
    ASSERT_FALSE(stream.empty());
    // Only the .s files were asked of make, so the header must come out of the same rule.
    ASSERT_TRUE(test_support::exists(dir / (c.stem + ".h")));
    tool(dir, ARM_GCC, {"-mcpu=arm7tdmi", "-mthumb", "-c", c.stem + ".s", "-o", c.name + ".o"});
    check_object(dir, c.name + ".o", c.name, ".rodata", stream, true);
    check_header(dir, c.stem + ".h", c.name, stream.size(), true);
  }
}

// --- the command line ---

std::string first_line(const std::vector<uint8_t>& text) {
  // Without a newline find() gives npos, and substr then returns the whole text.
  const std::string s(text.begin(), text.end());
  return s.substr(0, s.find('\n'));
}

TEST(DulseEmbed, LanguageFromTheOutputName) {
  // These tests read the generated text and compile nothing, so they run without the cross tools.
  temp_dir dir("dulse-embed");
  write_file(dir / "in.bin", to_bytes("xyz"));
  struct language_case {
    std::vector<std::string> args;
    std::string out;
    bool assembler;
  };
  // Of these names only one ending in ".c" selects C; ".inc" and a name without an extension give
  // assembler. --c and --asm win over the extension, and --asm is also accepted after an operand.
  const language_case cases[] = {
      {{"in.bin", "a.s"}, "a.s", true},
      {{"in.bin", "a.S"}, "a.S", true},
      {{"in.bin", "a.c"}, "a.c", false},
      {{"in.bin", "a.inc"}, "a.inc", true},
      {{"in.bin", "a"}, "a", true},
      {{"--c", "in.bin", "b.s"}, "b.s", false},
      {{"in.bin", "--asm", "b.c"}, "b.c", true},
  };
  for (const language_case& c : cases) {
    SCOPED_TRACE(c.out);
    std::vector<std::string> args = {"embed"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result r = dulse(dir, args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<uint8_t> text = read_file(dir / c.out);
    const std::string s(text.begin(), text.end());
    // Each line is looked for in both languages and must be present in one and absent in the
    // other, so output that mixed the two forms would fail as well.
    EXPECT_EQ(s.find("\t.section .rodata,\"a\",%progbits\n") != std::string::npos, c.assembler) << s;
    EXPECT_EQ(s.find("#include <stdint.h>\n") != std::string::npos, !c.assembler) << s;
  }
  // Standard output is assembler unless --c is given.
  const run_result to_stdout = dulse(dir, {"embed", "in.bin", "-"});
  EXPECT_EQ(to_stdout.exit_code, 0);
  // 'x', 'y' and 'z' are 0x78, 0x79 and 0x7a, and the label is made from the input's name, in.bin.
  EXPECT_NE(to_stdout.out.find("in_bin:\n\t.byte 0x78,0x79,0x7a\n"), std::string::npos) << to_stdout.out;
  const run_result c_stdout = dulse(dir, {"embed", "--c", "in.bin", "-"});
  EXPECT_NE(c_stdout.out.find("\t0x78,0x79,0x7a,\n};\n"), std::string::npos) << c_stdout.out;
}

TEST(DulseEmbed, OptionForms) {
  temp_dir dir("dulse-embed");
  write_file(dir / "-x.bin", to_bytes("q"));
  write_file(dir / "in.bin", to_bytes("q"));
  struct form_case {
    std::vector<std::string> args;
    std::string out;
    std::string wanted;  // a line the output must hold
  };
  // A value may follow '=' or be the next argument, options may come after the operands, and the
  // last of two --name options counts. "--" ends the options, so "-x.bin" is a file; its '-'
  // becomes '_', which brings the "data_" prefix. .iwram gets the writable flags "aw", where
  // .rodata has "a".
  const form_case cases[] = {
      {{"--name=tile", "in.bin", "a.s"}, "a.s", "tile:"},
      {{"in.bin", "a.s", "--name", "tile"}, "a.s", "tile:"},
      {{"--name", "one", "--name", "two", "in.bin", "a.s"}, "a.s", "two:"},
      {{"--section=.iwram", "in.bin", "a.s"}, "a.s", "\t.section .iwram,\"aw\",%progbits"},
      {{"--section", ".ewram", "in.bin", "a.c"}, "a.c",
       "const uint8_t in_bin[1] __attribute__((aligned(4), section(\".ewram\"))) = {"},
      {{"--", "-x.bin", "a.s"}, "a.s", "data__x_bin:"},
  };
  for (const form_case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args = {"embed"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result r = dulse(dir, args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<uint8_t> text = read_file(dir / c.out);
    // The added newline makes the wanted text reach the end of its line, so anything extra after
    // it is a failure.
    EXPECT_NE(std::string(text.begin(), text.end()).find(c.wanted + "\n"), std::string::npos)
        << std::string(text.begin(), text.end());
  }
}

TEST(DulseEmbed, Help) {
  temp_dir dir("dulse-embed");
  const run_result help = dulse(dir, {"embed", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(first_line(to_bytes(help.out)),
            "Usage: dulse embed [--c | --asm] [--name NAME] [--section SECTION] IN OUT [HEADER]");
  EXPECT_EQ(help.err, "");
  // --help counts after an operand too, and the file "a" does not exist: the help comes before any
  // input is read.
  EXPECT_EQ(dulse(dir, {"embed", "a", "--help"}).out, help.out);
  const run_result main_help = dulse(dir, {"--help"});
  EXPECT_NE(main_help.out.find("  embed [OPTION]... IN OUT [HEADER]            IN as assembler or C source "
                               "(and a header) for a GBA build\n"),
            std::string::npos)
      << main_help.out;
}

TEST(DulseEmbed, Refusals) {
  temp_dir dir("dulse-embed");
  write_file(dir / "in.bin", to_bytes("abc"));
  // A directory to stand as an input: as "sub" it fails when read, with code 3, and as "sub/" it
  // already fails for want of a name, with code 2.
  ASSERT_EQ(shell(dir, "mkdir sub").exit_code, 0);
  struct refusal_case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  // Command-line errors carry the subcommand in their prefix. Errors about a file, the last two
  // cases, have "dulse: " and the file's name instead.
  const std::string E = "dulse: embed: ";
  // The whole message is compared, so a change of wording in dulse needs the same change here.
  // "--name" followed by an empty argument, and "--name=", are an empty value; --name as the last
  // argument is a missing one. In the reasons a printable character is shown in quotes and another
  // as its byte: "tab\there" is "tab", a tab and "here", hence 0x09.
  const refusal_case cases[] = {
      {{}, 2, E + "needs IN, OUT and optionally HEADER (see dulse embed --help)\n"},
      {{"in.bin"}, 2, E + "needs IN, OUT and optionally HEADER (see dulse embed --help)\n"},
      {{"in.bin", "out.s", "out.h", "more"}, 2, E + "needs IN, OUT and optionally HEADER (see dulse embed --help)\n"},
      {{"--cc", "in.bin", "out.s"}, 2, E + "unknown option '--cc' (see dulse embed --help)\n"},
      {{"-n", "x", "in.bin", "out.s"}, 2, E + "unknown option '-n' (see dulse embed --help)\n"},
      {{"in.bin", "out.s", "--name"}, 2, E + "--name needs a value (see dulse embed --help)\n"},
      {{"in.bin", "out.s", "--section"}, 2, E + "--section needs a value (see dulse embed --help)\n"},
      {{"--c", "--asm", "in.bin", "out.s"}, 2, E + "--c and --asm exclude each other\n"},
      {{"--name", "", "in.bin", "out.s"}, 2, E + "--name '' is not a C identifier: it is empty\n"},
      {{"--name=", "in.bin", "out.s"}, 2, E + "--name '' is not a C identifier: it is empty\n"},
      {{"--name", "3d", "in.bin", "out.s"}, 2, E + "--name '3d' is not a C identifier: it begins with a digit\n"},
      {{"--name", "a-b", "in.bin", "out.s"}, 2,
       E + "--name 'a-b' is not a C identifier: '-' is not a letter, digit or '_'\n"},
      {{"--name", "tiles.lz", "in.bin", "out.s"}, 2,
       E + "--name 'tiles.lz' is not a C identifier: '.' is not a letter, digit or '_'\n"},
      {{"--name", "caf\xc3\xa9", "in.bin", "out.s"}, 2,
       E + "--name 'caf\xc3\xa9' is not a C identifier: byte 0xC3 is not a letter, digit or '_'\n"},
      {{"--name", "tab\there", "in.bin", "out.s"}, 2,
       E + "--name 'tab\there' is not a C identifier: byte 0x09 is not a letter, digit or '_'\n"},
      {{"--name", "int", "in.bin", "out.s"}, 2, E + "--name 'int' is a keyword of C and C++\n"},
      {{"--name", "restrict", "in.bin", "out.s"}, 2, E + "--name 'restrict' is a keyword of C\n"},
      {{"--name", "bool", "in.bin", "out.s"}, 2, E + "--name 'bool' is a keyword of C23 and C++\n"},
      {{"--name", "typeof", "in.bin", "out.s"}, 2, E + "--name 'typeof' is a keyword of C23\n"},
      {{"--name", "class", "in.bin", "out.s"}, 2, E + "--name 'class' is a keyword of C++\n"},
      {{"--name", "xor_eq", "in.bin", "out.s"}, 2, E + "--name 'xor_eq' is a keyword of C++\n"},
      {{"--name", "_Bool", "in.bin", "out.s"}, 2, E + "--name '_Bool' is a keyword of C\n"},
      {{"--name", "_tiles", "in.bin", "out.s"}, 2,
       E + "--name '_tiles' begins with '_': C reserves such names at file scope\n"},
      {{"--name", "__tiles", "in.bin", "out.s"}, 2,
       E + "--name '__tiles' begins with '_': C reserves such names at file scope\n"},
      {{"--name", "uint8_t", "in.bin", "out.s"}, 2,
       E + "--name 'uint8_t' has a form that <stdint.h>, which the header includes, reserves\n"},
      {{"--name", "INT32_C", "in.bin", "out.s"}, 2,
       E + "--name 'INT32_C' has a form that <stdint.h>, which the header includes, reserves\n"},
      {{"--name", "SIZE_MAX", "in.bin", "out.s"}, 2,
       E + "--name 'SIZE_MAX' has a form that <stdint.h>, which the header includes, reserves\n"},
      {{"--section", "", "in.bin", "out.s"}, 2, E + "--section '' is not a section name: it is empty\n"},
      {{"--section", ".my data", "in.bin", "out.s"}, 2,
       E + "--section '.my data' is not a section name: ' ' is not a letter, digit, '_' or '.'\n"},
      {{"--section", ".x\"", "in.bin", "out.s"}, 2,
       E + "--section '.x\"' is not a section name: '\"' is not a letter, digit, '_' or '.'\n"},
      {{"--section", "9lives", "in.bin", "out.s"}, 2, E + "--section '9lives' is not a section name: it begins with a digit\n"},
      {{"--section", ".bss", "in.bin", "out.s"}, 2,
       E + "--section '.bss' holds no bytes, as .bss, .sbss and .tbss sections do not\n"},
      {{"--section", ".sbss.tiles", "in.bin", "out.s"}, 2,
       E + "--section '.sbss.tiles' holds no bytes, as .bss, .sbss and .tbss sections do not\n"},
      {{"-", "out.s"}, 2, E + "standard input has no file name to make a name of: give --name\n"},
      {{"sub/", "out.s"}, 2, E + "'sub/' has no file name to make a name of: give --name\n"},
      {{"in.bin", "out.s", "out.s"}, 2, E + "OUT and HEADER are both 'out.s'\n"},
      {{"missing.bin", "out.s"}, 3, "dulse: missing.bin: No such file or directory\n"},
      {{"sub", "out.s"}, 3, "dulse: sub: Is a directory\n"},
  };
  for (const refusal_case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    std::vector<std::string> args = {"embed"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result r = dulse(dir, args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    // One directory serves all the cases without clean-up, because no case may leave an output; a
    // file written by one would fail the later cases too.
    EXPECT_FALSE(test_support::exists(dir / "out.s"));
    EXPECT_FALSE(test_support::exists(dir / "out.h"));
  }
}

// IN may be OUT (it is read whole first); a header that cannot be written
// fails the run after the source was replaced; an existing output stays as
// it was when the input cannot be read.
TEST(DulseEmbed, Files) {
  temp_dir dir("dulse-embed");
  write_file(dir / "same", to_bytes("AB"));
  // Name, input and output are all "same"; if the output were opened before the input had been
  // read, the two bytes 0x41 and 0x42 would be gone.
  const run_result same = dulse(dir, {"embed", "--name", "same", "same", "same"});
  EXPECT_EQ(same.exit_code, 0) << same.err;
  const std::vector<uint8_t> replaced = read_file(dir / "same");
  EXPECT_NE(std::string(replaced.begin(), replaced.end()).find("same:\n\t.byte 0x41,0x42\n"), std::string::npos);

  write_file(dir / "in.bin", to_bytes("abc"));
  const run_result no_dir = dulse(dir, {"embed", "in.bin", "in.s", "nowhere/in.h"});
  EXPECT_EQ(no_dir.exit_code, 3);
  EXPECT_EQ(no_dir.err, "dulse: nowhere/in.h: No such file or directory\n");
  // The source is complete before the header is tried, so in.s is there although the run failed. A
  // build must go by the exit code and not by the file's existence.
  EXPECT_TRUE(test_support::exists(dir / "in.s"));

  // A device that takes nothing: the source fails in its first piece or its
  // last (a 1 MiB input is many pieces), the header on its own.
  write_file(dir / "big.bin", random_bytes(size_t{1} << 20, 7));
  struct full_case {
    std::vector<std::string> args;
    std::string err;
  };
  // /dev/full accepts being opened and fails each write with "no space left", so these cases test
  // that write errors are noticed, and that the message names the output concerned.
  for (const full_case& c : {full_case{{"in.bin", "/dev/full"}, "dulse: /dev/full: No space left on device\n"},
                             full_case{{"big.bin", "/dev/full"}, "dulse: /dev/full: No space left on device\n"},
                             full_case{{"in.bin", "full.s", "/dev/full"}, "dulse: /dev/full: No space left on device\n"}}) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args = {"embed"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result r = dulse(dir, args);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }

  write_file(dir / "kept.s", to_bytes("old"));
  write_file(dir / "kept.h", to_bytes("old"));
  // The input is read before an output is touched, so a misspelt input does not cost the user the
  // earlier source and header.
  const run_result missing = dulse(dir, {"embed", "gone.bin", "kept.s", "kept.h"});
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_EQ(read_file(dir / "kept.s"), to_bytes("old"));
  EXPECT_EQ(read_file(dir / "kept.h"), to_bytes("old"));

  // Standard output that takes nothing, for the help and for a source.
  for (const char* command : {"\"$DULSE\" embed --help >/dev/full", "\"$DULSE\" embed in.bin - >/dev/full"}) {
    SCOPED_TRACE(command);
    const run_result r = shell(dir, command);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "dulse: -: No space left on device\n");
  }

  // Standard input, with the name given.
  const run_result piped = shell(dir, "printf 'hi' | \"$DULSE\" embed --name greeting - - ");
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_NE(piped.out.find("greeting:\n\t.byte 0x68,0x69\n"), std::string::npos) << piped.out;
}

}  // namespace

// --- names a compiler or a standard header already has ---

// What the host's gcc predefines in a GNU mode (the default) as a macro
// without a leading '_' (on Linux: unix and linux), read from the compiler
// itself: a file so named becomes data_NAME, whose C and header compile in
// that mode with the standard headers beside them, and --name NAME is
// refused. Then the standard headers' names, the same way.
TEST(DulseEmbed, NamesThatTheCompilerOrAStandardHeaderDefines) {
  temp_dir dir("dulse-embed");
  // The argument after the script becomes $0 inside it, so the compiler's path reaches the shell
  // without being quoted into the script. -dM -E prints the macros defined after an empty input,
  // which are the predefined ones.
  const run_result probe = test_support::run_program(
      "/bin/sh", {"sh", "-c", std::string("\"$0\" -dM -E -std=gnu11 - </dev/null"), HOST_CC});
  ASSERT_EQ(probe.exit_code, 0) << probe.err;
  std::vector<std::string> predefined;
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);) {
    // "#define NAME VALUE" or "#define NAME(ARGS) VALUE"
    std::string name = line.substr(line.find(' ') + 1);
    name = name.substr(0, name.find_first_of(" ("));
    if (!name.empty() && name[0] != '_') predefined.push_back(name);
  }
  // With an empty list the loop below would test no predefined name and still pass.
  ASSERT_FALSE(predefined.empty()) << "the host's gcc predefines no macro without '_' in GNU mode:\n" << probe.out;
  struct name_case {
    std::string name;
    std::string refusal;  // dulse embed --name NAME's message
  };
  std::vector<name_case> cases;
  for (const std::string& name : predefined) {
    cases.push_back({name, "dulse: embed: --name '" + name +
                               "' is a macro that GCC predefines in its GNU modes (such as -std=gnu11)\n"});
  }
  // The header beside each name is part of the expected message, so a name that several headers
  // define must be listed with the one that dulse reports.
  const std::pair<const char*, const char*> standard[] = {
      {"errno", "<errno.h>"},  {"NULL", "<stddef.h>"},       {"stdin", "<stdio.h>"}, {"stderr", "<stdio.h>"},
      {"assert", "<assert.h>"}, {"EOF", "<stdio.h>"},        {"CHAR_BIT", "<limits.h>"},
      {"va_arg", "<stdarg.h>"}, {"EXIT_FAILURE", "<stdlib.h>"}, {"offsetof", "<stddef.h>"},
  };
  for (const auto& s : standard) {
    cases.push_back({s.first, std::string("dulse: embed: --name '") + s.first + "' is a name that " + s.second +
                                  " defines\n"});
  }
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.name);
    // No in.bin exists in this directory, and the code is still 2 and not 3: the name is judged
    // before the input is opened.
    const run_result refused = dulse(dir, {"embed", "--name", c.name, "in.bin", "out.c"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, c.refusal);
    EXPECT_FALSE(test_support::exists(dir / "out.c"));
    // A file of that name: the symbol is data_NAME, in a source and header
    // that gcc compiles in GNU mode with the standard headers included.
    write_file(dir / c.name, data);
    const run_result made = dulse(dir, {"embed", c.name, "data.c", "data.h"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(made.err, "");
    const std::vector<uint8_t> bytes = read_file(dir / "data.c");
    const std::string source(bytes.begin(), bytes.end());
    // The bracket ties the match to the array's declaration, not to data_NAME_size or another
    // longer name.
    EXPECT_NE(source.find("data_" + c.name + "["), std::string::npos) << source;
    // The standard headers come before data.h, so their macros are in force when its declarations
    // are read. data_NAME is one token, and a macro called NAME does not replace a part of it. The
    // 5 is the size of `data` above.
    write_file(dir / "use.c", to_bytes("#include <assert.h>\n#include <errno.h>\n#include <limits.h>\n"
                                       "#include <stdarg.h>\n#include <stddef.h>\n#include <stdio.h>\n"
                                       "#include <stdlib.h>\n#include \"data.h\"\n"
                                       "typedef char size_check[data_" + c.name + "_SIZE == 5 ? 1 : -1];\n"
                                       "const uint8_t *first_byte(void) { return data_" + c.name + "; }\n"));
    tool(dir, HOST_CC, with_strict({"-std=gnu11", "-c", "data.c", "-o", "data.o"}));
    tool(dir, HOST_CC, {"-Wall", "-Wextra", "-Werror", "-std=gnu11", "-c", "use.c", "-o", "use.o"});
    std::remove((dir / c.name).c_str());
  }
}
