// dulse_cli_test.cpp - the dulse program as users run it: real files in a
// scratch directory, exact standard output and standard error, exit codes,
// "-" for standard input and output, --help and --version.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gba_formats_decode.h"
#include "lz77_decode.h"
#include "program_texts.h"
#include "run_program.h"
#include "sample_inputs.h"
#include "test_files.h"

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif
#ifndef UNDER_ASAN
#define UNDER_ASAN 0
#endif

namespace {

using test_support::read_file;
using test_support::run_result;
using test_support::temp_dir;
using test_support::to_bytes;
using test_support::write_file;

// Runs dulse with the given arguments in dir.
run_result dulse(const temp_dir& dir, const std::vector<std::string>& args,
                 test_support::run_options options = test_support::run_options()) {
  std::vector<std::string> argv = {"dulse"};
  argv.insert(argv.end(), args.begin(), args.end());
  options.cwd = dir.path();
  run_result r = test_support::run_program(DULSE_PATH, argv, options);
  EXPECT_TRUE(r.started) << r.start_error;
  return r;
}

// Runs dulse with args in dir and checks a refusal: the exit code, nothing on
// standard output, exactly err on standard error, and no file `output`.
void expect_refused(const temp_dir& dir, const std::vector<std::string>& args, int exit_code,
                    const std::string& err, const char* output) {
  const run_result r = dulse(dir, args);
  EXPECT_EQ(r.exit_code, exit_code);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, err);
  EXPECT_FALSE(test_support::exists(dir / output));
}

// Runs a shell command line in dir, with DULSE standing for the program.
run_result shell(const temp_dir& dir, const std::string& command,
                 test_support::run_options options = test_support::run_options()) {
  options.cwd = dir.path();
  run_result r = test_support::run_program("/bin/sh", {"sh", "-c", "DULSE='" + test_support::shell_program(DULSE_PATH) + "'; " + command}, options);
  EXPECT_TRUE(r.started) << r.start_error;
  return r;
}

std::vector<uint8_t> decode_or_fail(const std::vector<uint8_t>& stream, size_t* consumed = nullptr) {
  const lz77_reference::decode_result r = lz77_reference::decode_lz77(stream);
  EXPECT_EQ(r.status, lz77_reference::decode_status::ok) << lz77_reference::decode_status_name(r.status);
  if (consumed != nullptr) *consumed = r.consumed;
  return r.output;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

TEST(DulseProgram, HelpVersionAndNoArguments) {
  temp_dir dir("dulse-cli");
  struct help_case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const help_case cases[] = {
      {{"--help"}, "Usage: dulse COMMAND [OPTION]... FILE...\n"},
      {{"compress", "--help"}, "Usage: dulse compress [--format=F] [--vram] [--best] [--pad] IN OUT\n"},
      {{"compress", "--vram", "a", "--help"}, "Usage: dulse compress [--format=F] [--vram] [--best] [--pad] IN OUT\n"},
      {{"decompress", "--help"}, "Usage: dulse decompress IN OUT\n"},
      {{"check", "--help"}, "Usage: dulse check [--vram] FILE...\n"},
      {{"info", "--help"}, "Usage: dulse info FILE...\n"},
      {{"pack", "--help"}, "Usage: dulse pack [--fast] IN.nes OUT.npc\n"},
  };
  for (const help_case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const run_result r = dulse(dir, c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(starts_with(r.out, c.first_line)) << r.out;
    EXPECT_EQ(r.err, "");
  }
  const run_result help = dulse(dir, {"--help"});
  for (const char* line : {"  compress [--vram] [--best] [--pad] IN OUT    LZ77 type 0x10 stream of IN\n",
                           "  decompress IN OUT                            the bytes a type 0x10 stream stands for\n",
                           "  check [--vram] FILE...                       is each FILE a stream the BIOS decodes (to VRAM)?\n",
                           "  pack [--fast] IN.nes OUT.npc                 an NPC container that sorrel turns back into IN.nes\n",
                           "  info FILE...                                 what each file is: stream, NPC container or iNES image\n",
                           "Exit status: 0 done, 1 invalid data, 2 usage error, 3 a file could not be read or written.\n"}) {
    EXPECT_NE(help.out.find(line), std::string::npos) << line;
  }

  const run_result version = dulse(dir, {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "dulse (romtools) " ROMTOOLS_VERSION "\n");
  EXPECT_EQ(version.err, "");

  const run_result none = dulse(dir, {});
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, help.out);  // the whole help, on standard error
}

TEST(DulseProgram, UsageErrors) {
  temp_dir dir("dulse-cli");
  write_file(dir / "in", to_bytes("abc"));
  struct usage_case {
    std::vector<std::string> args;
    std::string err;
  };
  const usage_case cases[] = {
      {{"frob", "in", "out"}, "dulse: frob: unknown command (see dulse --help)\n"},
      {{"--frob"}, "dulse: --frob: unknown option (see dulse --help)\n"},
      {{"compress", "--fast", "in", "out"}, "dulse: compress: unknown option '--fast' (see dulse compress --help)\n"},
      {{"compress", "-v", "in", "out"}, "dulse: compress: unknown option '-v' (see dulse compress --help)\n"},
      {{"decompress", "--vram", "in", "out"}, "dulse: decompress: unknown option '--vram' (see dulse decompress --help)\n"},
      {{"compress", "in"}, "dulse: compress: needs IN and OUT (see dulse compress --help)\n"},
      {{"compress", "in", "out", "more"}, "dulse: compress: needs IN and OUT (see dulse compress --help)\n"},
      {{"decompress"}, "dulse: decompress: needs IN and OUT (see dulse decompress --help)\n"},
      {{"check", "--vram"}, "dulse: check: needs one FILE or more (see dulse check --help)\n"},
      {{"info"}, "dulse: info: needs one FILE or more (see dulse info --help)\n"},
      {{"pack", "--best", "in", "out"}, "dulse: pack: unknown option '--best' (see dulse pack --help)\n"},
      {{"pack", "in"}, "dulse: pack: needs IN.nes and OUT.npc (see dulse pack --help)\n"},
  };
  for (const usage_case& c : cases) {
    SCOPED_TRACE(c.err);
    expect_refused(dir, c.args, 2, c.err, "out");
  }
}

TEST(DulseProgram, CompressWritesEachModesStream) {
  temp_dir dir("dulse-cli");
  const std::vector<uint8_t> input = test_support::make_text(20000);
  write_file(dir / "in", input);
  const run_result kelp = test_support::run_program(KELP_PATH, {"kelp", dir / "in", dir / "kelp.lz"});
  ASSERT_EQ(kelp.exit_code, 0) << kelp.out;
  const std::vector<uint8_t> kelp_stream = read_file(dir / "kelp.lz");
  ASSERT_FALSE(kelp_stream.empty());

  struct mode_case {
    std::vector<std::string> options;
    bool padded;
  };
  const mode_case cases[] = {
      {{}, false}, {{"--vram"}, false}, {{"--best"}, false}, {{"--pad"}, true},
      {{"--best", "--vram", "--pad"}, true},
  };
  for (const mode_case& c : cases) {
    std::vector<std::string> args = {"compress"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("in");
    args.push_back("out.lz");
    SCOPED_TRACE(args.size() - 3);
    const run_result r = dulse(dir, args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::vector<uint8_t> stream = read_file(dir / "out.lz");
    size_t consumed = 0;
    EXPECT_TRUE(decode_or_fail(stream, &consumed) == input);
    if (c.padded) {
      EXPECT_EQ(stream.size() % 4, 0u);
    } else {
      EXPECT_EQ(consumed, stream.size());
    }
    if (c.options.empty()) {
      EXPECT_TRUE(stream == kelp_stream);
    }
  }
}

TEST(DulseProgram, CompressVramWarnsAboutAnOddLastByte) {
  temp_dir dir("dulse-cli");
  write_file(dir / "odd", to_bytes("abcabcabcab"));
  run_result r = dulse(dir, {"compress", "--vram", "odd", "odd.lz"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "dulse: odd: warning: odd size (11 bytes): LZ77UnCompVram never writes the last byte\n");
  EXPECT_EQ(decode_or_fail(read_file(dir / "odd.lz")), to_bytes("abcabcabcab"));
  // Without --vram, no warning.
  r = dulse(dir, {"compress", "odd", "odd.lz"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  write_file(dir / "one", to_bytes("a"));
  r = dulse(dir, {"compress", "--vram", "one", "one.lz"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "dulse: one: warning: odd size (1 byte): LZ77UnCompVram never writes the last byte\n");
}

TEST(DulseProgram, DashIsStandardInputAndOutput) {
  temp_dir dir("dulse-cli");
  const std::vector<uint8_t> input = test_support::make_code(30000);
  write_file(dir / "in", input);
  run_result r = shell(dir, "\"$DULSE\" compress --best - - < in > in.lz");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(decode_or_fail(read_file(dir / "in.lz")) == input);

  r = shell(dir, "\"$DULSE\" decompress - - < in.lz > back");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(read_file(dir / "back") == input);

  r = shell(dir, "\"$DULSE\" check - < in.lz");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "-: ok, 30000 bytes\n");
  EXPECT_EQ(r.err, "");

  // A pipe, whose size nobody knows.
  r = shell(dir, "cat in | \"$DULSE\" compress - in2.lz && cat in2.lz | \"$DULSE\" decompress - back2");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(read_file(dir / "back2") == input);
}

TEST(DulseProgram, SameFileInAndOut) {
  temp_dir dir("dulse-cli");
  const std::vector<uint8_t> input = test_support::make_runs(5000);
  write_file(dir / "f", input);
  run_result r = dulse(dir, {"compress", "f", "f"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(decode_or_fail(read_file(dir / "f")) == input);
  r = dulse(dir, {"decompress", "f", "f"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(read_file(dir / "f") == input);
}

// decompress refuses every damaged stream with its reason and writes nothing.
TEST(DulseProgram, DecompressRefusesBadStreams) {
  temp_dir dir("dulse-cli");
  struct bad_case {
    std::vector<uint8_t> stream;
    std::string reason;
  };
  const bad_case cases[] = {
      {{0x10, 0}, "not an LZ77 stream: 2 bytes, shorter than the 4-byte header"},
      {{0x10}, "not an LZ77 stream: 1 byte, shorter than the 4-byte header"},
      {{0x10, 1, 0, 0}, "the stream ends early: 0 of 1 byte decoded"},
      {{0x11, 1, 0, 0, 0x7F, 0x61}, "not an LZ77 stream: type byte 0x11, not 0x10"},
      {{0x10, 2, 0, 0, 0x3F, 0x61}, "the stream ends early: 1 of 2 bytes decoded"},
      {{0x10, 4, 0, 0, 0x7F, 0x61, 0x00, 0x01},
       "reference before the start of the output: distance 2 at output offset 1 (stream offset 6)"},
      {{0x10, 4, 0, 0, 0x7F, 0x61, 0x10, 0x00},
       "reference past the announced size of 4 bytes at output offset 1 (stream offset 6)"},
      {{0x10, 1, 0, 0, 0x7F, 0x61, 0x62},
       "bytes left over after the announced size: 1 from stream offset 6"},
  };
  write_file(dir / "old", to_bytes("old output"));
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.reason);
    write_file(dir / "bad.lz", c.stream);
    expect_refused(dir, {"decompress", "bad.lz", "out"}, 1, "dulse: bad.lz: " + c.reason + "\n", "out");
    const run_result r = dulse(dir, {"decompress", "bad.lz", "old"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(read_file(dir / "old"), to_bytes("old output"));
  }
  // Padding is accepted, and so are unused flag bits of 0 in the last
  // group, which the BIOS never reads.
  for (const std::vector<uint8_t>& good :
       {std::vector<uint8_t>{0x10, 1, 0, 0, 0x7F, 0x61, 0, 0}, std::vector<uint8_t>{0x10, 1, 0, 0, 0x00, 0x61}}) {
    write_file(dir / "good.lz", good);
    const run_result r = dulse(dir, {"decompress", "good.lz", "out"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / "out"), to_bytes("a"));
  }
}

TEST(DulseProgram, CheckReportsEachFile) {
  temp_dir dir("dulse-cli");
  write_file(dir / "ok.lz", {0x10, 4, 0, 0, 0x0F, 0x61, 0x62, 0x63, 0x64});                 // "abcd"
  write_file(dir / "run.lz", {0x10, 0x0A, 0, 0, 0x7F, 0x61, 0x60, 0x00});                  // "a" then L = 9, D = 1
  write_file(dir / "odd.lz", {0x10, 3, 0, 0, 0x1F, 0x61, 0x62, 0x63});                     // "abc"
  write_file(dir / "even_run.lz", {0x10, 0x0A, 0, 0, 0x3F, 0x61, 0x61, 0x50, 0x01});       // "aa", L = 8, D = 2
  write_file(dir / "short.lz", {0x10, 2, 0, 0, 0x3F, 0x61});
  write_file(dir / "one.lz", {0x10, 1, 0, 0, 0x7F, 0x61});                                 // "a"
  struct check_case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  };
  const check_case cases[] = {
      {{"check", "ok.lz", "run.lz", "odd.lz"}, 0, "ok.lz: ok, 4 bytes\nrun.lz: ok, 10 bytes\nodd.lz: ok, 3 bytes\n", ""},
      {{"check", "ok.lz", "short.lz"}, 1, "ok.lz: ok, 4 bytes\nshort.lz: the stream ends early: 1 of 2 bytes decoded\n", ""},
      {{"check", "--vram", "ok.lz", "even_run.lz"}, 0, "ok.lz: ok, 4 bytes\neven_run.lz: ok, 10 bytes\n", ""},
      {{"check", "--vram", "run.lz"}, 1, "run.lz: distance-1 reference at output offset 1\n", ""},
      {{"check", "odd.lz", "--vram"}, 1, "odd.lz: odd decoded size of 3 bytes\n", ""},
      {{"check", "one.lz"}, 0, "one.lz: ok, 1 byte\n", ""},
      {{"check", "--vram", "one.lz"}, 1, "one.lz: odd decoded size of 1 byte\n", ""},
      {{"check", "missing.lz", "ok.lz", "short.lz"}, 3,
       "ok.lz: ok, 4 bytes\nshort.lz: the stream ends early: 1 of 2 bytes decoded\n",
       "dulse: missing.lz: No such file or directory\n"},
      {{"check", "--", "--vram"}, 3, "", "dulse: --vram: No such file or directory\n"},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.out);
    const run_result r = dulse(dir, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(DulseProgram, InfoDescribesStreams) {
  temp_dir dir("dulse-cli");
  write_file(dir / "run.lz", {0x10, 0x0A, 0, 0, 0x7F, 0x61, 0x60, 0x00});
  write_file(dir / "ok.lz", {0x10, 4, 0, 0, 0x0F, 0x61, 0x62, 0x63, 0x64, 0, 0, 0});  // padded to 12
  write_file(dir / "empty.lz", {0x10, 0, 0, 0});
  write_file(dir / "text", to_bytes("plain text\n"));
  write_file(dir / "bad.lz", {0x10, 2, 0, 0, 0x3F, 0x61});
  write_file(dir / "one.lz", {0x10, 1, 0, 0, 0x7F, 0x61});
  write_file(dir / "sig.nes", {'N', 'E', 'S', 0x1A, 1, 0, 0, 0, 0, 0});
  write_file(dir / "sig4.nes", {'N', 'E', 'S', 0x1A});
  write_file(dir / "nes3", {'N', 'E', 'S'});
  run_result r = dulse(dir, {"info", "run.lz", "ok.lz", "empty.lz", "one.lz"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "run.lz: LZ77 stream (type 0x10)\n"
            "  decoded size: 10 bytes\n"
            "  stream size: 8 bytes\n"
            "  ratio: 0.800\n"
            "  references: 1\n"
            "  VRAM-safe: no, distance-1 reference at output offset 1\n"
            "ok.lz: LZ77 stream (type 0x10)\n"
            "  decoded size: 4 bytes\n"
            "  stream size: 12 bytes (3 of them padding)\n"
            "  ratio: 3.000\n"
            "  references: 0\n"
            "  VRAM-safe: yes\n"
            "empty.lz: LZ77 stream (type 0x10)\n"
            "  decoded size: 0 bytes\n"
            "  stream size: 4 bytes\n"
            "  ratio: -\n"
            "  references: 0\n"
            "  VRAM-safe: yes\n"
            "one.lz: LZ77 stream (type 0x10)\n"
            "  decoded size: 1 byte\n"
            "  stream size: 6 bytes\n"
            "  ratio: 6.000\n"
            "  references: 0\n"
            "  VRAM-safe: no, odd decoded size of 1 byte\n");
  EXPECT_EQ(r.err, "");
  r = dulse(dir, {"info", "text", "bad.lz", "sig.nes", "sig4.nes", "nes3"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "text: not an LZ77 stream, NPC container or iNES image\n"
            "bad.lz: LZ77 stream, damaged: the stream ends early: 1 of 2 bytes decoded\n"
            "sig.nes: iNES signature, but 10 bytes, shorter than the 16-byte header\n"
            "sig4.nes: iNES signature, but 4 bytes, shorter than the 16-byte header\n"
            "nes3: not an LZ77 stream, NPC container or iNES image\n");
  EXPECT_EQ(r.err, "");
}

TEST(DulseProgram, CompressEachFormatAndDecompressItBack) {
  temp_dir dir("dulse-cli");
  const std::vector<uint8_t> input = test_support::make_code(20000);
  write_file(dir / "in", input);
  struct format_case {
    std::vector<std::string> options;
    uint8_t type_byte;
    bool padded;
  };
  const format_case cases[] = {
      {{"--format=lz77"}, 0x10, false},          {{"--format=rle"}, 0x30, false},
      {{"--format=rle", "--best"}, 0x30, false}, {{"--format=rle", "--pad", "--vram"}, 0x30, true},
      {{"--format=diff8"}, 0x81, false},         {{"--format=diff16", "--pad"}, 0x82, true},
  };
  for (const format_case& c : cases) {
    std::vector<std::string> args = {"compress"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("in");
    args.push_back("out.s");
    SCOPED_TRACE(args[1] + " " + std::to_string(args.size()));
    run_result r = dulse(dir, args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::vector<uint8_t> stream = read_file(dir / "out.s");
    ASSERT_GE(stream.size(), 4u);
    EXPECT_EQ(stream[0], c.type_byte);
    if (c.padded) {
      EXPECT_EQ(stream.size() % 4, 0u);
    }
    formats_reference::decoded d;
    if (c.type_byte == 0x30) d = formats_reference::decode_rle(stream);
    if (c.type_byte >= 0x81) d = formats_reference::decode_filter(stream);
    if (c.type_byte == 0x10) d.output = decode_or_fail(stream);
    EXPECT_EQ(d.status, formats_reference::verdict::ok) << formats_reference::verdict_name(d.status);
    EXPECT_TRUE(d.output == input);
    r = dulse(dir, {"decompress", "out.s", "back"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read_file(dir / "back") == input);
  }
  // The default is lz77; an unknown format is a usage error.
  EXPECT_EQ(dulse(dir, {"compress", "in", "a.lz"}).exit_code, 0);
  EXPECT_EQ(dulse(dir, {"compress", "--format=lz77", "in", "b.lz"}).exit_code, 0);
  EXPECT_TRUE(read_file(dir / "a.lz") == read_file(dir / "b.lz"));
  expect_refused(dir, {"compress", "--format=zip", "in", "c.lz"}, 2,
                 "dulse: compress: unknown format 'zip' (see dulse compress --help)\n", "c.lz");
  expect_refused(dir, {"compress", "--format=", "in", "c.lz"}, 2,
                 "dulse: compress: unknown format '' (see dulse compress --help)\n", "c.lz");
  expect_refused(dir, {"compress", "--format", "rle", "in", "c.lz"}, 2,
                 "dulse: compress: unknown option '--format' (see dulse compress --help)\n", "c.lz");
  expect_refused(dir, {"decompress", "--format=rle", "in", "c.lz"}, 2,
                 "dulse: decompress: unknown option '--format=rle' (see dulse decompress --help)\n", "c.lz");
}

TEST(DulseProgram, CompressWarnsOrRefusesBySize) {
  temp_dir dir("dulse-cli");
  write_file(dir / "odd", to_bytes("aaaab"));
  struct size_case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const size_case cases[] = {
      {{"compress", "--format=rle", "--vram", "odd", "out"}, 0,
       "dulse: odd: warning: odd size (5 bytes): RLUnCompVram never writes the last byte\n"},
      {{"compress", "--format=rle", "odd", "out"}, 0, ""},
      {{"compress", "--format=diff8", "--vram", "odd", "out"}, 0,
       "dulse: odd: warning: odd size (5 bytes): Diff8bitUnFilterVram stores 1 byte past the decoded size\n"},
      {{"compress", "--format=diff8", "odd", "out"}, 0, ""},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    const run_result r = dulse(dir, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // Every 16-bit filter of an odd size stores past it: not written at all.
  expect_refused(dir, {"compress", "--format=diff16", "odd", "odd.f"}, 1,
                 "dulse: odd: odd size (5 bytes): Diff16bitUnFilter would store 1 byte past the decoded size\n",
                 "odd.f");
}

TEST(DulseProgram, CheckAndInfoOfEveryFormat) {
  temp_dir dir("dulse-cli");
  write_file(dir / "ok.rl", {0x30, 6, 0, 0, 0x01, 'a', 'b', 0x81, 'c'});        // "ab" "cccc"
  write_file(dir / "odd.rl", {0x30, 3, 0, 0, 0x80, 'z', 0, 0});                  // "zzz", padded
  write_file(dir / "cut.rl", {0x30, 6, 0, 0, 0x01, 'a', 'b', 0x81});
  write_file(dir / "long.rl", {0x30, 4, 0, 0, 0x00, 'a', 0x81, 'c'});
  write_file(dir / "more.rl", {0x30, 1, 0, 0, 0x00, 'a', 'x'});
  write_file(dir / "ok.d8", {0x81, 4, 0, 0, 1, 1, 1, 1});
  write_file(dir / "odd.d8", {0x81, 3, 0, 0, 1, 1, 1, 0});
  write_file(dir / "ok.d16", {0x82, 4, 0, 0, 0x00, 0x01, 0x01, 0x00});
  write_file(dir / "odd.d16", {0x82, 3, 0, 0, 1, 2, 3, 0});
  write_file(dir / "cut.d16", {0x82, 4, 0, 0, 1, 2, 3});
  struct check_case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  };
  const check_case cases[] = {
      {{"check", "ok.rl", "odd.rl", "ok.d8", "odd.d8", "ok.d16"}, 0,
       "ok.rl: ok, 6 bytes\nodd.rl: ok, 3 bytes\nok.d8: ok, 4 bytes\nodd.d8: ok, 3 bytes\nok.d16: ok, 4 bytes\n"},
      {{"check", "--vram", "ok.rl", "odd.rl"}, 1,
       "ok.rl: ok, 6 bytes\nodd.rl: odd decoded size of 3 bytes: RLUnCompVram loses the last byte\n"},
      {{"check", "--vram", "ok.d8", "odd.d8", "ok.d16"}, 1,
       "ok.d8: ok, 4 bytes\n"
       "odd.d8: odd decoded size of 3 bytes: Diff8bitUnFilterVram stores 1 byte past the decoded size\n"
       "ok.d16: ok, 4 bytes\n"},
      {{"check", "cut.rl"}, 1,
       "cut.rl: the stream ends early at stream offset 7: 2 of 6 bytes decoded (the BIOS would read past the end "
       "of the stream)\n"},
      {{"check", "long.rl"}, 1,
       "long.rl: block of 4 bytes past the announced size of 4 bytes at output offset 1 (stream offset 6): the "
       "BIOS would store 1 byte past the decoded size\n"},
      {{"check", "more.rl"}, 1, "more.rl: bytes left over after the announced size: 1 from stream offset 6\n"},
      {{"check", "odd.d16"}, 1,
       "odd.d16: odd decoded size of 3 bytes: Diff16bitUnFilter would store 1 byte past the decoded size\n"},
      {{"check", "cut.d16"}, 1,
       "cut.d16: the stream ends early at stream offset 6: 2 of 4 bytes decoded (the BIOS would read past the end "
       "of the stream)\n"},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.out);
    const run_result r = dulse(dir, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  // decompress refuses with the same reason, on standard error, and writes nothing.
  expect_refused(dir, {"decompress", "long.rl", "out"}, 1,
                 "dulse: long.rl: block of 4 bytes past the announced size of 4 bytes at output offset 1 (stream "
                 "offset 6): the BIOS would store 1 byte past the decoded size\n",
                 "out");
  const run_result d = dulse(dir, {"decompress", "ok.d16", "-"});
  EXPECT_EQ(d.exit_code, 0);
  EXPECT_EQ(d.out, std::string("\x00\x01\x01\x01", 4));

  run_result r = dulse(dir, {"info", "ok.rl", "odd.rl", "odd.d8", "ok.d16"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "ok.rl: run-length stream (type 0x30)\n"
            "  decoded size: 6 bytes\n"
            "  stream size: 9 bytes\n"
            "  ratio: 1.500\n"
            "  blocks: 2 (1 run)\n"
            "  VRAM-safe: yes\n"
            "odd.rl: run-length stream (type 0x30)\n"
            "  decoded size: 3 bytes\n"
            "  stream size: 8 bytes (2 of them padding)\n"
            "  ratio: 2.667\n"
            "  blocks: 1 (1 run)\n"
            "  VRAM-safe: no, odd decoded size of 3 bytes: RLUnCompVram loses the last byte\n"
            "odd.d8: 8-bit difference filter (type 0x81)\n"
            "  decoded size: 3 bytes\n"
            "  stream size: 8 bytes (1 of them padding)\n"
            "  ratio: 2.667\n"
            "  units: 3\n"
            "  VRAM-safe: no, odd decoded size of 3 bytes: Diff8bitUnFilterVram stores 1 byte past the decoded size\n"
            "ok.d16: 16-bit difference filter (type 0x82)\n"
            "  decoded size: 4 bytes\n"
            "  stream size: 8 bytes\n"
            "  ratio: 2.000\n"
            "  units: 2\n"
            "  VRAM-safe: yes\n");
  EXPECT_EQ(r.err, "");
  r = dulse(dir, {"info", "cut.rl", "odd.d16"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "cut.rl: run-length stream, damaged: the stream ends early at stream offset 7: 2 of 6 bytes decoded "
            "(the BIOS would read past the end of the stream)\n"
            "odd.d16: 16-bit difference filter, damaged: odd decoded size of 3 bytes: Diff16bitUnFilter would store "
            "1 byte past the decoded size\n");
}

TEST(DulseProgram, FilterThenCompressThroughAPipe) {
  temp_dir dir("dulse-cli");
  // A slow sine-like 16-bit wave: the filter turns it into small steps.
  std::vector<uint8_t> audio;
  int32_t value = 0, step = 40;
  for (int k = 0; k < 30000; ++k) {
    if (k % 500 == 0) step = -step;
    value += step;
    audio.push_back(static_cast<uint8_t>(value & 0xFF));
    audio.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
  }
  write_file(dir / "audio.raw", audio);
  run_result r = shell(dir, "\"$DULSE\" compress --format=diff16 audio.raw - | \"$DULSE\" compress --best - audio.lz");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dulse(dir, {"compress", "--format=diff16", "audio.raw", "audio.f"}).exit_code, 0);
  const std::vector<uint8_t> filtered = read_file(dir / "audio.f");
  EXPECT_TRUE(decode_or_fail(read_file(dir / "audio.lz")) == filtered);
  EXPECT_LT(read_file(dir / "audio.lz").size(), audio.size() / 4);
  r = dulse(dir, {"decompress", "audio.lz", "-"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(to_bytes(r.out) == filtered);
  r = shell(dir, "\"$DULSE\" decompress audio.lz - | \"$DULSE\" decompress - back.raw");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(read_file(dir / "back.raw") == audio);
}

// Every input has a limit, the most its format can hold: a stream 18874372
// bytes (the longest coding of the largest input, padded), an image that a
// container holds 3121168, and info the largest of its formats'. A file
// over it is refused by its size, and a pipe or a device after one byte
// more; the runs are under a small address-space limit, so that reading on
// fails as out of memory instead of taking the machine's. (AddressSanitizer
// needs far more address space than the limit, and runs them without it.)
TEST(DulseProgram, FilesThatCannotBeReadOrWritten) {
  temp_dir dir("dulse-cli");
  write_file(dir / "in", to_bytes("abc"));
  write_file(dir / "ok.lz", {0x10, 4, 0, 0, 0x0F, 0x61, 0x62, 0x63, 0x64});
  // Sparse files of zeros: 2^24 bytes, one more than the header can
  // announce; and each limit, and one byte over it.
  const struct {
    const char* name;
    off_t size;
  } sparse[] = {{"big", off_t{1} << 24},      {"stream_at", 18874372}, {"stream_over", 18874373},
                {"image_at", 3121168},       {"image_over", 3121169}};
  for (const auto& f : sparse) {
    write_file(dir / f.name, {});
    ASSERT_EQ(truncate((dir / f.name).c_str(), f.size), 0) << f.name;
  }
  struct file_case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
    std::string before = "";  // a shell command line: before, dulse with args, after
    std::string after = "";
  };
  const std::string stream_too_large = "too large (limit 18874372 bytes)\n";
  // A report longer than stdio's buffer, whose first write fails inside printf.
  std::vector<std::string> long_check = {"check"};
  long_check.insert(long_check.end(), 500, "ok.lz");
  const std::string image_too_large = "too large (limit 3121168 bytes)\n";
  const file_case cases[] = {
      {{"compress", "missing", "out"}, 3, "dulse: missing: No such file or directory\n"},
      {{"compress", ".", "out"}, 3, "dulse: .: Is a directory\n"},
      {{"compress", "in", "no/such/dir/out"}, 3, "dulse: no/such/dir/out: No such file or directory\n"},
      {{"decompress", "missing", "out"}, 3, "dulse: missing: No such file or directory\n"},
      {{"compress", "big", "out"}, 1, "dulse: big: too large (limit 16777215 bytes)\n"},
      {{"compress", "in", "/dev/full"}, 3, "dulse: /dev/full: No space left on device\n"},

      // Over the limit: a file by its size, a device, a pipe.
      {{"decompress", "stream_at", "out"}, 1, "dulse: stream_at: not an LZ77 stream: type byte 0x00, not 0x10\n"},
      {{"decompress", "stream_over", "out"}, 1, "dulse: stream_over: " + stream_too_large},
      {{"decompress", "/dev/zero", "out"}, 1, "dulse: /dev/zero: " + stream_too_large},
      {{"decompress", "-", "out"}, 1, "dulse: -: " + stream_too_large, "cat /dev/zero | "},
      {{"check", "stream_over"}, 1, "dulse: stream_over: " + stream_too_large},
      {{"check", "/dev/zero"}, 1, "dulse: /dev/zero: " + stream_too_large},
      {{"check", "-"}, 1, "dulse: -: " + stream_too_large, "cat /dev/zero | "},
      {{"info", "stream_over"}, 1, "dulse: stream_over: " + stream_too_large},
      {{"info", "/dev/zero"}, 1, "dulse: /dev/zero: " + stream_too_large},
      {{"info", "-"}, 1, "dulse: -: " + stream_too_large, "cat /dev/zero | "},
      {{"pack", "image_at", "out"}, 1, "dulse: image_at: not an iNES image (no \"NES\" 0x1A signature)\n"},
      {{"pack", "image_over", "out"}, 1, "dulse: image_over: " + image_too_large},
      {{"pack", "/dev/zero", "out"}, 1, "dulse: /dev/zero: " + image_too_large},
      {{"pack", "-", "out"}, 1, "dulse: -: " + image_too_large, "cat /dev/zero | "},

      // A report that cannot be written: standard output full or closed.
      {{"check", "ok.lz"}, 3, "dulse: -: No space left on device\n", "", " > /dev/full"},
      {{"check", "ok.lz"}, 3, "dulse: -: Bad file descriptor\n", "", " >&-"},
      {{"check", "ok.lz", "stream_over"}, 3,
       "dulse: stream_over: " + stream_too_large + "dulse: -: No space left on device\n", "", " > /dev/full"},
      {long_check, 3, "dulse: -: No space left on device\n", "", " > /dev/full"},
      {{"info", "ok.lz"}, 3, "dulse: -: No space left on device\n", "", " > /dev/full"},
      {{"info", "ok.lz"}, 3, "dulse: -: Bad file descriptor\n", "", " >&-"},
      {{"--help"}, 3, "dulse: -: No space left on device\n", "", " > /dev/full"},
      {{"--help"}, 3, "dulse: -: Bad file descriptor\n", "", " >&-"},
      {{"--version"}, 3, "dulse: -: No space left on device\n", "", " > /dev/full"},
      {{"--version"}, 3, "dulse: -: Bad file descriptor\n", "", " >&-"},
      {{"check", "--help"}, 3, "dulse: -: No space left on device\n", "", " > /dev/full"},
      {{"info", "--help"}, 3, "dulse: -: Bad file descriptor\n", "", " >&-"},
  };
  // A machine without a working /dev/full fails here rather than have the
  // run create a file in /dev.
  struct stat full {};
  ASSERT_EQ(stat("/dev/full", &full), 0) << "/dev/full is missing";
  ASSERT_TRUE(S_ISCHR(full.st_mode)) << "/dev/full is not a character device";
  test_support::run_options options;
  if (!UNDER_ASAN) options.address_space_limit = rlim_t{256} << 20;
  for (const file_case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += " " + arg;
    SCOPED_TRACE(c.before + "dulse" + line + c.after);
    run_result r;
    if (c.before.empty() && c.after.empty()) {
      r = dulse(dir, c.args, options);
    } else {
      r = shell(dir, c.before + "\"$DULSE\"" + line + c.after, options);
    }
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(test_support::exists(dir / "out"));
  }
  // Nothing is left beside an output that failed: only the files made here.
  const run_result listing = shell(dir, "ls -A");
  EXPECT_EQ(listing.out, "big\nimage_at\nimage_over\nin\nok.lz\nstream_at\nstream_over\n");
}

// An iNES image: 2 units of PRG-ROM (machine code), 1 of CHR-ROM (text),
// vertical mirroring, mapper 0x21.
std::vector<uint8_t> make_image() {
  std::vector<uint8_t> image = {'N', 'E', 'S', 0x1A, 2, 1, 0x11, 0x20, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> prg = test_support::make_code(2 * 16384);
  const std::vector<uint8_t> chr = test_support::make_text(8192);
  image.insert(image.end(), prg.begin(), prg.end());
  image.insert(image.end(), chr.begin(), chr.end());
  return image;
}

uint32_t load_le32(const std::vector<uint8_t>& data, size_t at) {
  return uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 | uint32_t{data[at + 2]} << 16 | uint32_t{data[at + 3]} << 24;
}

// pack, then sorrel: the exact image back, with either compressor, into a
// file or standard output.
TEST(DulseProgram, PackThenSorrelGivesTheImageBack) {
  temp_dir dir("dulse-cli");
  const std::vector<uint8_t> image = make_image();
  write_file(dir / "game.nes", image);
  for (const std::string& command : {std::string("\"$DULSE\" pack game.nes game.npc"),
                                     std::string("\"$DULSE\" pack --fast game.nes game.npc"),
                                     std::string("\"$DULSE\" pack - - < game.nes > game.npc")}) {
    SCOPED_TRACE(command);
    const run_result r = shell(dir, "rm -f game.npc back.nes; " + command);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::vector<uint8_t> container = read_file(dir / "game.npc");
    ASSERT_GE(container.size(), 16u);
    EXPECT_LT(container.size(), image.size());
    EXPECT_NE(container[4] & 0x80, 0) << "the PRG-ROM section is compressed";
    const run_result sorrel = test_support::run_program(SORREL_PATH, {"sorrel", dir / "game.npc", dir / "back.nes"});
    EXPECT_EQ(sorrel.exit_code, 0) << sorrel.out;
    EXPECT_TRUE(read_file(dir / "back.nes") == image);
  }
}

TEST(DulseProgram, PackRefusesWhatNoContainerHolds) {
  temp_dir dir("dulse-cli");
  std::vector<uint8_t> image = make_image();
  std::vector<uint8_t> trainer = image;
  trainer[6] |= 0x04;
  std::vector<uint8_t> short_image = image;
  short_image.pop_back();
  write_file(dir / "trainer.nes", trainer);
  write_file(dir / "short.nes", short_image);
  write_file(dir / "text", to_bytes("not an image"));
  write_file(dir / "sig.nes", {'N', 'E', 'S', 0x1A, 1, 0, 0, 0, 0, 0});
  write_file(dir / "one", to_bytes("N"));
  write_file(dir / "long_text", to_bytes("not an image either, and longer than a header"));
  struct refusal {
    std::string in;
    std::string err;
  };
  const refusal cases[] = {
      {"trainer.nes", "dulse: trainer.nes: the image has a trainer, which an NPC container cannot carry\n"},
      {"short.nes", "dulse: short.nes: the file is 40975 bytes, its header announces 40976\n"},
      {"text", "dulse: text: not an iNES image: 12 bytes, shorter than the 16-byte header\n"},
      {"sig.nes", "dulse: sig.nes: not an iNES image: 10 bytes, shorter than the 16-byte header\n"},
      {"one", "dulse: one: not an iNES image: 1 byte, shorter than the 16-byte header\n"},
      {"long_text", "dulse: long_text: not an iNES image (no \"NES\" 0x1A signature)\n"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.in);
    expect_refused(dir, {"pack", c.in, "out.npc"}, 1, c.err, "out.npc");
  }
}

TEST(DulseProgram, InfoDescribesImagesAndContainers) {
  temp_dir dir("dulse-cli");
  const std::vector<uint8_t> image = make_image();
  write_file(dir / "game.nes", image);
  ASSERT_EQ(dulse(dir, {"pack", "game.nes", "game.npc"}).exit_code, 0);
  const std::vector<uint8_t> container = read_file(dir / "game.npc");
  const std::string fields =
      "  mapper: 33\n"
      "  mirroring: vertical\n"
      "  battery: no\n"
      "  trainer: no\n";
  run_result r = dulse(dir, {"info", "game.nes"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "game.nes: iNES image\n"
            "  PRG-ROM: 32768 bytes\n"
            "  CHR-ROM: 8192 bytes\n" +
                fields + "  size: 40976 bytes, as the header announces\n");
  EXPECT_EQ(r.err, "");

  // The layout pack chose: the PRG-ROM block's length, and the CHR-ROM
  // section after it (a block too when bit 7 of byte 5 says so).
  const uint32_t prg_block = load_le32(container, 16);
  std::string chr_line;
  if ((container[5] & 0x80) != 0) {
    const uint32_t chr_block = load_le32(container, 16 + prg_block);
    chr_line = "  CHR-ROM: compressed, 8192 bytes, block of " + std::to_string(chr_block) + " bytes at offset " +
               std::to_string(16 + prg_block) + " (stream " + std::to_string(chr_block - 8) + " bytes), decodes\n";
  } else {
    chr_line = "  CHR-ROM: plain, 8192 bytes at offset " + std::to_string(16 + prg_block) + "\n";
  }
  r = dulse(dir, {"info", "game.npc"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "game.npc: NPC container\n"
                   "  PRG-ROM: compressed, 32768 bytes, block of " + std::to_string(prg_block) +
                       " bytes at offset 16 (stream " + std::to_string(prg_block - 8) + " bytes), decodes\n" +
                       chr_line + fields + "  sorrel: gives an iNES image of 40976 bytes\n");
  EXPECT_EQ(r.err, "");

  // Cut inside the PRG-ROM block: sorrel refuses it, and so does info.
  write_file(dir / "cut.npc", std::vector<uint8_t>(container.begin(), container.begin() + 100));
  r = dulse(dir, {"info", "cut.npc"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("  sorrel: refuses it\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");

  // A PRG-ROM block_length shorter than 8 plus the stream: the CHR-ROM
  // section would begin inside the stream. info once approved these; it
  // refuses them as sorrel does, and says why on the PRG-ROM line.
  ASSERT_NE(container[4] & 0x80, 0) << "pack compressed the PRG-ROM";
  auto with_prg_block_length = [&container](uint32_t length) {
    std::vector<uint8_t> changed = container;
    for (int i = 0; i < 4; ++i) changed[16 + i] = static_cast<uint8_t>(length >> (8 * i));
    return changed;
  };
  std::vector<uint8_t> empty_prg = {'N', 'E', 'S', 0x1A, 0x80, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  empty_prg.insert(empty_prg.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x00, 0x00});
  const std::string overlap_line = "  PRG-ROM: compressed, 32768 bytes, block of " + std::to_string(prg_block - 1) +
                                   " bytes at offset 16 (stream " + std::to_string(prg_block - 8) +
                                   " bytes): the stream does not fit in the block, so the CHR-ROM section "
                                   "would begin inside it\n";
  const struct {
    const char* file;
    std::vector<uint8_t> data;
    int info_exit;
    std::string info_out;  // the whole report, or "" to look for info_line
    std::string info_line;
    std::string sorrel_out;
  } verdicts[] = {
      {"good.npc", container, 0, "", "  sorrel: gives an iNES image of 40976 bytes\n", sorrel_outsize(40976)},
      {"empty_prg.npc", empty_prg, 1,
       "empty_prg.npc: NPC container\n"
       "  PRG-ROM: compressed, 0 bytes, block of 0 bytes at offset 16 (stream 3 bytes): the stream does not fit "
       "in the block, so the CHR-ROM section would begin inside it\n"
       "  CHR-ROM: plain, 0 bytes at offset 16\n"
       "  mapper: 0\n"
       "  mirroring: horizontal\n"
       "  battery: no\n"
       "  trainer: no\n"
       "  sorrel: refuses it\n",
       "", SORREL_CORRUPT},
      {"one_short.npc", with_prg_block_length(prg_block - 1), 1, "", overlap_line, SORREL_CORRUPT},
      {"length_7.npc", with_prg_block_length(7), 1, "",
       "  PRG-ROM: compressed, 32768 bytes, block of 7 bytes at offset 16 (stream " + std::to_string(prg_block - 8) +
           " bytes): the stream does not fit in the block, so the CHR-ROM section would begin inside it\n",
       SORREL_CORRUPT},
  };
  for (const auto& v : verdicts) {
    SCOPED_TRACE(v.file);
    write_file(dir / v.file, v.data);
    r = dulse(dir, {"info", v.file});
    EXPECT_EQ(r.exit_code, v.info_exit);
    if (!v.info_out.empty()) {
      EXPECT_EQ(r.out, v.info_out);
    } else {
      EXPECT_NE(r.out.find(v.info_line), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.out.find("  sorrel: refuses it\n") != std::string::npos, v.info_exit != 0) << r.out;
    EXPECT_EQ(r.err, "");
    test_support::run_options options;
    options.cwd = dir.path();
    const run_result sorrel = test_support::run_program(SORREL_PATH, {"sorrel", v.file, "out.nes"}, options);
    ASSERT_TRUE(sorrel.started) << sorrel.start_error;
    EXPECT_EQ(sorrel.out, v.sorrel_out);
    EXPECT_EQ(sorrel.exit_code, v.info_exit) << "sorrel's verdict and info's agree";
  }
}

}  // namespace
