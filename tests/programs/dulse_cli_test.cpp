// SPDX-License-Identifier: MIT
// dulse_cli_test.cpp - the dulse program as users run it: real files in a
// scratch directory, exact standard output and standard error, exit codes,
// "-" for standard input and output, --help and --version.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gba_formats_decode.h"
#include "huffman_decode.h"
#include "lz77_decode.h"
#include "lz77/lz77.h"
#include "plain_encoder.h"
#include "program_texts.h"
#include "random_source.h"
#include "run_program.h"
#include "sample_inputs.h"
#include "sanitizers.h"
#include "test_files.h"

namespace {

using test_support::read_file;
using test_support::run_result;
using test_support::temp_dir;
using test_support::to_bytes;
using test_support::write_file;

// Runs dulse with the given arguments in dir.
run_result dulse(const temp_dir& dir, const std::vector<std::string>& args,
                 test_support::run_options options = test_support::run_options()) {
  // The program is found through DULSE_PATH, so argv[0] is just the name it is called by, and the
  // test's own arguments start at argv[1].
  std::vector<std::string> argv = {"dulse"};
  argv.insert(argv.end(), args.begin(), args.end());
  // options is this function's own copy. Its cwd is overwritten here, so a directory set by the
  // caller is lost, while other settings, such as an address-space limit, pass through. Relative
  // names in args therefore mean files in dir.
  options.cwd = dir.path();
  run_result r = test_support::run_program(DULSE_PATH, argv, options);
  // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot stand
  // in a function that returns a result. A program that did not start is reported here, and the
  // caller's own checks still run on r.
  EXPECT_TRUE(r.started) << r.start_error;
  return r;
}

// Runs dulse with args in dir and checks a refusal: the exit code, nothing on
// standard output, exactly err on standard error, and no file `output`.
void expect_refused(const temp_dir& dir, const std::vector<std::string>& args, int exit_code,
                    const std::string& err, const char* output) {
  // The output name must be one that nothing in this test has created before, because its absence
  // at the end is what shows that the refusal wrote nothing. Where an existing output has to
  // survive instead, the test compares its contents itself.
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
  // The assignment and the command go to sh as one line, so the command can name the program as
  // "$DULSE" beside its own redirections and pipes. The path stands between single quotes and must
  // not contain one. The exit code seen is the shell's, which is that of the last command run, and
  // for a pipeline that of its last program.
  run_result r = test_support::run_program("/bin/sh", {"sh", "-c", "DULSE='" + test_support::shell_program(DULSE_PATH) + "'; " + command}, options);
  EXPECT_TRUE(r.started) << r.start_error;
  return r;
}

// Decodes an LZ77 stream with the reference decoder instead of dulse, so that a mistake shared by
// dulse's compressor and decompressor cannot hide. A bad status is a non-fatal failure and the
// output is returned all the same, so the caller's comparison may fail as well. consumed may be
// null, and otherwise receives how far into the stream the decoder read, which is how padding is
// told from data.
std::vector<uint8_t> decode_or_fail(const std::vector<uint8_t>& stream, size_t* consumed = nullptr) {
  const lz77_reference::decode_result r = lz77_reference::decode_lz77(stream);
  EXPECT_EQ(r.status, lz77_reference::decode_status::ok) << lz77_reference::decode_status_name(r.status);
  if (consumed != nullptr) *consumed = r.consumed;
  return r.output;
}

// compare clips its range to the end of s, so a string shorter than the prefix compares unequal
// and nothing is thrown.
bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

TEST(DulseProgram, HelpVersionAndNoArguments) {
  temp_dir dir("dulse-cli");
  struct help_case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const help_case cases[] = {
      {{"--help"}, "Usage: dulse COMMAND [OPTION]... FILE...\n"},
      {{"compress", "--help"}, "Usage: dulse compress [--format=F] [--vram] [--best] [--pad] [--threads=N] IN OUT\n"},
      {{"compress", "--vram", "a", "--help"}, "Usage: dulse compress [--format=F] [--vram] [--best] [--pad] [--threads=N] IN OUT\n"},
      {{"decompress", "--help"}, "Usage: dulse decompress [--all-layers] IN OUT\n"},
      {{"check", "--help"}, "Usage: dulse check [--vram] [--strict] FILE...\n"},
      {{"info", "--help"}, "Usage: dulse info [--json] FILE...\n"},
      {{"pack", "--help"}, "Usage: dulse pack [--fast] IN.nes OUT.npc\n"},
      {{"pointers", "--help"}, "Usage: dulse pointers ROM OFFSET\n"},
  };
  for (const help_case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const run_result r = dulse(dir, c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(starts_with(r.out, c.first_line)) << r.out;
    EXPECT_EQ(r.err, "");
  }
  const run_result help = dulse(dir, {"--help"});
  for (const char* line : {"  compress [--format=F] [OPTION]... IN OUT     a stream of IN (LZ77 unless F says otherwise)\n",
                           "  decompress [--all-layers] IN OUT             the bytes a stream of any format stands for\n",
                           "  extract [OPTION]... ROM OFFSET OUT           the bytes the stream at OFFSET of ROM stands for\n",
                           "  check [--vram] [--strict] FILE...            is each FILE a stream the BIOS decodes (to VRAM)?\n",
                           "  pack [--fast] IN.nes OUT.npc                 an NPC container that sorrel turns back into IN.nes\n",
                           "  info [--json] FILE...                        what each file is: stream, GBA ROM, NPC container or iNES image\n",
                           "  pointers ROM OFFSET                          where the words that point at OFFSET of ROM are\n",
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

// Wrong command lines end with exit code 2 and one line on standard error that names the help to
// read: dulse's own while no command is known, the command's afterwards. expect_refused also
// checks that no output file appears.
TEST(DulseProgram, UsageErrors) {
  temp_dir dir("dulse-cli");
  // The input exists, so a case that names it cannot fail for a missing file, which would be exit
  // code 3 and another message.
  write_file(dir / "in", to_bytes("abc"));
  struct usage_case {
    std::vector<std::string> args;
    std::string err;
  };
  // Several cases give a command an option that belongs to another: --fast is taken by pack and
  // not by compress, --best by compress and not by pack, --vram by check and compress but not by
  // decompress. An option does not count as an operand, so "check --vram" still lacks its FILE.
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

// Runs compress in its LZ77 modes and decodes the results with the reference decoder. Without
// options the stream must also equal, byte for byte, what the kelp program writes for the same
// input. The other modes may choose different references, so for them the decoded bytes are what
// counts.
TEST(DulseProgram, CompressWritesEachModesStream) {
  temp_dir dir("dulse-cli");
  const std::vector<uint8_t> input = test_support::make_text(20000);
  write_file(dir / "in", input);
  // This run sets no working directory, so both files are named through dir and not relative to
  // it.
  const run_result kelp = test_support::run_program(KELP_PATH, {"kelp", dir / "in", dir / "kelp.lz"});
  // Fatal, because without kelp's stream the comparison at the end of the loop would have nothing
  // to compare with.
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
    // Taking away "compress", "in" and "out.lz" leaves the number of options, from 0 in the first
    // case to 3 in the last.
    SCOPED_TRACE(args.size() - 3);
    const run_result r = dulse(dir, args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::vector<uint8_t> stream = read_file(dir / "out.lz");
    size_t consumed = 0;
    EXPECT_TRUE(decode_or_fail(stream, &consumed) == input);
    // With --pad the file length must be a multiple of 4 and the decoder must still accept it.
    // Without it the decoder must have used up the whole file, which rules out stray bytes after
    // the last group.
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

// --threads changes where the stream is computed, never its bytes: on an
// input large enough for threads, every count gives the plain second
// encoder's stream (and kelp, which picks its own count, does too); with
// --vram every count gives the one-thread stream.
TEST(DulseProgram, CompressGivesTheSameStreamOnAnyNumberOfThreads) {
  temp_dir dir("dulse-cli");
  const std::vector<uint8_t> input = test_support::make_text(300000);
  ASSERT_GE(input.size(), static_cast<size_t>(romtools::LZ77_THREADS_MIN_INPUT));
  write_file(dir / "in", input);
  std::vector<uint8_t> expected(4 + input.size() + (input.size() + 7) / 8);
  expected.resize(static_cast<size_t>(
      plain_encode(input.data(), static_cast<int32_t>(input.size()), expected.data())));

  const run_result kelp = test_support::run_program(KELP_PATH, {"kelp", dir / "in", dir / "kelp.lz"});
  ASSERT_EQ(kelp.exit_code, 0) << kelp.out;
  EXPECT_TRUE(read_file(dir / "kelp.lz") == expected) << "kelp";

  for (const char* threads : {"", "--threads=1", "--threads=2", "--threads=3", "--threads=7", "--threads=16",
                              "--threads=256"}) {
    SCOPED_TRACE(threads);
    std::vector<std::string> args = {"compress", "in", "out.lz"};
    if (threads[0] != '\0') args.insert(args.begin() + 1, threads);
    const run_result r = dulse(dir, args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read_file(dir / "out.lz") == expected);
  }
  ASSERT_EQ(dulse(dir, {"compress", "--vram", "--threads=1", "in", "one.lz"}).exit_code, 0);
  ASSERT_EQ(dulse(dir, {"compress", "--vram", "--threads=7", "in", "seven.lz"}).exit_code, 0);
  EXPECT_TRUE(read_file(dir / "seven.lz") == read_file(dir / "one.lz"));
  EXPECT_TRUE(decode_or_fail(read_file(dir / "seven.lz")) == input);

  for (const char* value : {"0", "257", "x", "-1", "4x"}) {
    SCOPED_TRACE(value);
    expect_refused(dir, {"compress", std::string("--threads=") + value, "in", "bad.lz"}, 2,
                   std::string("dulse: compress: invalid --threads '") + value + "': a number from 1 to 256\n",
                   "bad.lz");
  }
}

// An odd size under --vram is a warning and not an error: the exit code is 0 and the stream still
// holds all 11 bytes. The one-byte input checks the singular "1 byte" in the message.
TEST(DulseProgram, CompressVramWarnsAboutAnOddLastByte) {
  temp_dir dir("dulse-cli");
  write_file(dir / "odd", to_bytes("abcabcabcab"));
  run_result r = dulse(dir, {"compress", "--vram", "odd", "odd.lz"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "dulse: odd: warning: odd size (11 bytes): LZ77UnCompVram never writes the last byte\n");
  // The lost byte is a matter of how the BIOS routine writes to VRAM. The stream itself is
  // complete, so the reference decoder returns the last "b" as well.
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

// Runs compress, decompress and check with "-" for their files, first with redirected regular
// files and then with pipes. Messages must stay off standard output, since the stream travels
// there: a stray line would end up in in.lz or back and break the comparison.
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
  // check reports standard input under the name it was given, "-".
  EXPECT_EQ(r.out, "-: ok, 30000 bytes\n");
  EXPECT_EQ(r.err, "");

  // A pipe, whose size nobody knows.
  r = shell(dir, "cat in | \"$DULSE\" compress - in2.lz && cat in2.lz | \"$DULSE\" decompress - back2");
  // The && stops the line if the first pipeline fails. The exit code otherwise belongs to the
  // decompress at the end of the second one, and the comparison of back2 covers both directions.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(read_file(dir / "back2") == input);
}

// Naming one file as both IN and OUT has to work in both directions. If the output were opened and
// truncated before the input had been read, the data would be gone and these comparisons would
// fail.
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
      {{0x10, 0}, "not a stream: 2 bytes, shorter than the 4-byte header"},
      {{0x10}, "not a stream: 1 byte, shorter than the 4-byte header"},
      {{0x10, 1, 0, 0}, "the stream ends early: 0 of 1 byte decoded"},
      {{0x11, 1, 0, 0, 0x7F, 0x61}, "not a stream: type byte 0x11 is none of 0x10, 0x24, 0x28, 0x30, 0x81, 0x82"},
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

// Verdicts on files that could be read go to standard output, one line per file. Files that could
// not be read are reported on standard error. The loop over the files goes on after a failure, and
// the exit code is the gravest one met.
TEST(DulseProgram, CheckReportsEachFile) {
  temp_dir dir("dulse-cli");
  write_file(dir / "ok.lz", {0x10, 4, 0, 0, 0x0F, 0x61, 0x62, 0x63, 0x64});                 // "abcd"
  // Ten bytes decoded: one literal and nine copied from distance 1. The plain check accepts it.
  // The VRAM check does not, because VRAM is written 16 bits at a time and the byte to copy has
  // not been stored yet.
  write_file(dir / "run.lz", {0x10, 0x0A, 0, 0, 0x7F, 0x61, 0x60, 0x00});                  // "a" then L = 9, D = 1
  write_file(dir / "odd.lz", {0x10, 3, 0, 0, 0x1F, 0x61, 0x62, 0x63});                     // "abc"
  // The counterpart of run.lz with the same decoded size. The bytes 50 01 give length 5 + 3 = 8
  // and distance 1 + 1 = 2, which --vram accepts.
  write_file(dir / "even_run.lz", {0x10, 0x0A, 0, 0, 0x3F, 0x61, 0x61, 0x50, 0x01});       // "aa", L = 8, D = 2
  write_file(dir / "short.lz", {0x10, 2, 0, 0, 0x3F, 0x61});
  write_file(dir / "one.lz", {0x10, 1, 0, 0, 0x7F, 0x61});                                 // "a"
  struct check_case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  };
  // A missing file outweighs a damaged one: the case with both ends with 3 and not 1, and still
  // reports ok.lz and short.lz. --vram works after the files as well as before them. After "--"
  // the same word is a file name, so that case ends with 3 and not with a usage error.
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
            "text: not a stream (type byte 0x10, 0x24, 0x28, 0x30, 0x81, 0x82), GBA ROM, NPC container or iNES image\n"
            "bad.lz: LZ77 stream, damaged: the stream ends early: 1 of 2 bytes decoded\n"
            "sig.nes: iNES signature, but 10 bytes, shorter than the 16-byte header\n"
            "sig4.nes: iNES signature, but 4 bytes, shorter than the 16-byte header\n"
            "nes3: not a stream (type byte 0x10, 0x24, 0x28, 0x30, 0x81, 0x82), GBA ROM, NPC container or iNES image\n");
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
      {{"--format=huff4"}, 0x24, true},          {{"--format=huff8", "--pad", "--vram"}, 0x28, true},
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
    if (c.type_byte == 0x24 || c.type_byte == 0x28) {
      // The independent decoder's whole words are the input: its size is a multiple of 4.
      const huffman_reference::decode_result h = huffman_reference::decode_huffman(stream);
      EXPECT_EQ(h.status, huffman_reference::decode_status::ok);
      EXPECT_EQ(h.stored_past, 0u);
      EXPECT_EQ(h.stream_end, stream.size());
      d.output = h.output;
    }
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
                 "dulse: compress: unknown format 'zip': one of lz77, huff4, huff8, rle, diff8, diff16, auto\n", "c.lz");
  expect_refused(dir, {"compress", "--format=", "in", "c.lz"}, 2,
                 "dulse: compress: unknown format '': one of lz77, huff4, huff8, rle, diff8, diff16, auto\n", "c.lz");
  // The value may also be the next argument.
  EXPECT_EQ(dulse(dir, {"compress", "--format", "rle", "in", "c.lz"}).exit_code, 0);
  EXPECT_EQ(dulse(dir, {"compress", "--format=rle", "in", "d.lz"}).exit_code, 0);
  EXPECT_TRUE(read_file(dir / "c.lz") == read_file(dir / "d.lz"));
  EXPECT_EQ(read_file(dir / "c.lz")[0], 0x30);
  ASSERT_EQ(std::remove((dir / "c.lz").c_str()), 0);
  expect_refused(dir, {"decompress", "--format=rle", "in", "c.lz"}, 2,
                 "dulse: decompress: unknown option '--format=rle' (see dulse decompress --help)\n", "c.lz");
  // An option the format's encoder does not take is refused with the reason, as the library refuses it.
  const struct {
    const char* format;
    const char* reason;
  } no_best[] = {
      {"huff4", "huff4's code is already optimal"},
      {"huff8", "huff8's code is already optimal"},
      {"diff8", "diff8 has one stream for each input"},
      {"diff16", "diff16 has one stream for each input"},
  };
  for (const auto& c : no_best) {
    SCOPED_TRACE(c.format);
    expect_refused(dir, {"compress", std::string("--format=") + c.format, "--best", "in", "c.lz"}, 2,
                   std::string("dulse: compress: --best: ") + c.reason + " (see dulse compress --help)\n", "c.lz");
  }
}

TEST(DulseProgram, CompressWarnsOrRefusesBySize) {
  temp_dir dir("dulse-cli");
  write_file(dir / "odd", to_bytes("aaaab"));
  write_file(dir / "six", to_bytes("aaaabb"));
  write_file(dir / "seven", to_bytes("aaaabbb"));
  write_file(dir / "eight", to_bytes("aaaabbbb"));
  struct size_case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const size_case cases[] = {
      // The run-length routines store zeros past a size that is not a multiple of 4.
      {{"compress", "--format=rle", "--vram", "odd", "out"}, 0,
       "dulse: odd: warning: odd size (5 bytes): RLUnCompVram never writes the last byte\n"
       "dulse: odd: warning: size not a multiple of 4 (5 bytes): RLUnCompVram stores 2 zero bytes past the decoded "
       "size\n"},
      {{"compress", "--format=rle", "odd", "out"}, 0,
       "dulse: odd: warning: size not a multiple of 4 (5 bytes): RLUnCompWram stores 3 zero bytes past the decoded "
       "size\n"},
      {{"compress", "--format=rle", "--vram", "six", "out"}, 0,
       "dulse: six: warning: size not a multiple of 4 (6 bytes): RLUnCompVram stores 2 zero bytes past the decoded "
       "size\n"},
      {{"compress", "--format=rle", "--vram", "seven", "out"}, 0,
       "dulse: seven: warning: odd size (7 bytes): RLUnCompVram never writes the last byte\n"},
      {{"compress", "--format=rle", "seven", "out"}, 0,
       "dulse: seven: warning: size not a multiple of 4 (7 bytes): RLUnCompWram stores 1 zero byte past the decoded "
       "size\n"},
      {{"compress", "--format=rle", "eight", "out"}, 0, ""},
      {{"compress", "--format=rle", "--vram", "eight", "out"}, 0, ""},
      {{"compress", "--format=diff8", "--vram", "odd", "out"}, 0,
       "dulse: odd: warning: odd size (5 bytes): Diff8bitUnFilterVram stores 1 byte past the decoded size\n"},
      {{"compress", "--format=diff8", "odd", "out"}, 0, ""},
      // Huffman stores a whole last word into any memory: a warning with or without --vram.
      {{"compress", "--format=huff8", "odd", "out"}, 0,
       "dulse: odd: warning: size not a multiple of 4 (5 bytes): HuffUnComp stores 3 bytes past the decoded size\n"},
      {{"compress", "--format=huff4", "--vram", "six", "out"}, 0,
       "dulse: six: warning: size not a multiple of 4 (6 bytes): HuffUnComp stores 2 bytes past the decoded size\n"},
      {{"compress", "--format=huff4", "--vram", "eight", "out"}, 0, ""},
      // The 16-bit filter writes 16 bits at a time: an even size is right in VRAM too.
      {{"compress", "--format=diff16", "--vram", "six", "out"}, 0, ""},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2] + " " + c.args[3]);
    const run_result r = dulse(dir, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // The stream written with the warning is one check passes with the same
  // warning, and check --strict refuses for that reason.
  ASSERT_EQ(dulse(dir, {"compress", "--format=huff8", "odd", "odd.h"}).exit_code, 0);
  const std::string stored_past = "size not a multiple of 4 (5 bytes): HuffUnComp stores 3 bytes past the decoded size";
  run_result check = dulse(dir, {"check", "odd.h"});
  EXPECT_EQ(check.exit_code, 0);
  EXPECT_EQ(check.out, "odd.h: ok, 5 bytes\n");
  EXPECT_EQ(check.err, "dulse: odd.h: warning: " + stored_past + "\n");
  check = dulse(dir, {"check", "--strict", "odd.h"});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_EQ(check.out, "odd.h: " + stored_past + "\n");
  EXPECT_EQ(check.err, "");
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
    std::string err = "";
  };
  const check_case cases[] = {
      // What a routine stores past the size is a warning; --strict makes it a failure.
      {{"check", "ok.rl", "odd.rl", "ok.d8", "odd.d8", "ok.d16"}, 0,
       "ok.rl: ok, 6 bytes\nodd.rl: ok, 3 bytes\nok.d8: ok, 4 bytes\nodd.d8: ok, 3 bytes\nok.d16: ok, 4 bytes\n",
       "dulse: ok.rl: warning: size not a multiple of 4 (6 bytes): RLUnCompWram stores 2 zero bytes past the "
       "decoded size\n"
       "dulse: odd.rl: warning: size not a multiple of 4 (3 bytes): RLUnCompWram stores 1 zero byte past the "
       "decoded size\n"},
      {{"check", "--strict", "ok.rl", "ok.d8"}, 1,
       "ok.rl: size not a multiple of 4 (6 bytes): RLUnCompWram stores 2 zero bytes past the decoded size\n"
       "ok.d8: ok, 4 bytes\n"},
      {{"check", "--vram", "ok.rl", "odd.rl"}, 1,
       "ok.rl: ok, 6 bytes\nodd.rl: odd decoded size of 3 bytes: RLUnCompVram loses the last byte\n",
       "dulse: ok.rl: warning: size not a multiple of 4 (6 bytes): RLUnCompVram stores 2 zero bytes past the "
       "decoded size\n"},
      {{"check", "--vram", "ok.d8", "odd.d8", "ok.d16"}, 0,
       "ok.d8: ok, 4 bytes\nodd.d8: ok, 3 bytes\nok.d16: ok, 4 bytes\n",
       "dulse: odd.d8: warning: odd size (3 bytes): Diff8bitUnFilterVram stores 1 byte past the decoded size\n"},
      {{"check", "--vram", "--strict", "ok.d8", "odd.d8", "ok.d16"}, 1,
       "ok.d8: ok, 4 bytes\n"
       "odd.d8: odd size (3 bytes): Diff8bitUnFilterVram stores 1 byte past the decoded size\n"
       "ok.d16: ok, 4 bytes\n"},
      {{"check", "cut.rl"}, 1,
       "cut.rl: the stream ends early at stream offset 7: 2 of 6 bytes decoded (the BIOS would read past the end "
       "of the stream)\n"},
      {{"check", "long.rl"}, 1,
       "long.rl: block of 4 bytes at output offset 1 (stream offset 6) crosses the announced size of 4 bytes\n"},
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
    EXPECT_EQ(r.err, c.err);
  }
  // decompress refuses with the same reason, on standard error, and writes nothing.
  expect_refused(dir, {"decompress", "long.rl", "out"}, 1,
                 "dulse: long.rl: block of 4 bytes at output offset 1 (stream offset 6) crosses the announced size "
                 "of 4 bytes\n",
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
            "  warning: size not a multiple of 4 (6 bytes): RLUnCompWram stores 2 zero bytes past the decoded size\n"
            "  warning: size not a multiple of 4 (6 bytes): RLUnCompVram stores 2 zero bytes past the decoded size\n"
            "odd.rl: run-length stream (type 0x30)\n"
            "  decoded size: 3 bytes\n"
            "  stream size: 8 bytes (2 of them padding)\n"
            "  ratio: 2.667\n"
            "  blocks: 1 (1 run)\n"
            "  VRAM-safe: no, odd decoded size of 3 bytes: RLUnCompVram loses the last byte\n"
            "  warning: size not a multiple of 4 (3 bytes): RLUnCompWram stores 1 zero byte past the decoded size\n"
            "odd.d8: 8-bit difference filter (type 0x81)\n"
            "  decoded size: 3 bytes\n"
            "  stream size: 8 bytes (1 of them padding)\n"
            "  ratio: 2.667\n"
            "  units: 3\n"
            "  VRAM-safe: yes\n"
            "  warning: odd size (3 bytes): Diff8bitUnFilterVram stores 1 byte past the decoded size\n"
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

// Hand-built Huffman streams, one per verdict. The good ones: a root whose
// two children are leaves 'a' (bit 0) and 'b' (bit 1), T = 1, and one word
// of bits 0110 from bit 31 down ("abba"); and a 4-bit one whose leaves are
// 0 and 1, with the nibbles of 01 10 11 00 low nibble first (bits 1001 1100).
TEST(DulseProgram, CheckAndInfoOfHuffmanStreams) {
  temp_dir dir("dulse-cli");
  const std::vector<uint8_t> abba = {0x28, 4, 0, 0, 0x01, 0xC0, 'a', 'b', 0, 0, 0, 0x60};
  std::vector<uint8_t> left_over = abba;
  left_over.insert(left_over.end(), {0, 0, 0, 0});
  std::vector<uint8_t> odd = abba;
  odd[1] = 3;
  std::vector<uint8_t> even_t = abba;
  even_t[4] = 2;
  std::vector<uint8_t> outside = abba;
  outside[5] = 0xC1;
  struct huffman_case {
    const char* file;
    std::vector<uint8_t> stream;
    std::string check;  // check's line after "FILE: "
    std::string warning = "";  // check's and decompress's warning after "FILE: warning: "
  };
  const huffman_case cases[] = {
      {"ok.h8", abba, "ok, 4 bytes"},
      {"ok.h4", {0x24, 4, 0, 0, 0x01, 0xC0, 0x00, 0x01, 0, 0, 0, 0x9C}, "ok, 4 bytes"},
      {"empty.h8", {0x28, 0, 0, 0, 0x01, 0xC0, 'a', 'b'}, "ok, 0 bytes"},
      // Decoded right; HuffUnComp stores the rest of the last word past it.
      {"odd.h8", odd, "ok, 3 bytes",
       "size not a multiple of 4 (3 bytes): HuffUnComp stores 1 byte past the decoded size"},
      {"header.h8", {0x28, 4, 0, 0},
       "the stream ends before its tree size byte (the BIOS would read past the end of the stream)"},
      {"cut_tree.h8", {0x28, 4, 0, 0, 0x01, 0xC0},
       "the stream ends inside the tree table: 6 bytes, the table ends at stream offset 8 (the BIOS would read past "
       "the end of the stream)"},
      {"even.h8", even_t,
       "even tree size byte 2 at stream offset 4: the BIOS would read the bit stream from offset 10, not a multiple "
       "of 4, and decode it wrongly"},
      {"outside.h8", outside,
       "node at stream offset 5 has its children past the 4-byte tree table: the BIOS would read bytes after the "
       "table as nodes"},
      // T = 3: the root's children at 6 and 7 are both nodes, and both lead to the pair at 10.
      {"twice.h8", {0x28, 4, 0, 0, 0x03, 0x00, 0xC1, 0xC1, 0, 0, 'a', 'b', 0, 0, 0, 0x60},
       "node at stream offset 6 leads to a child pair another node leads to: not a tree"},
      {"wide.h4", {0x24, 4, 0, 0, 0x01, 0xC0, 0x01, 0x12, 0, 0, 0, 0x9C},
       "leaf 0x12 at stream offset 7 is wider than the stream's 4-bit symbols"},
      {"cut.h8", {0x28, 4, 0, 0, 0x01, 0xC0, 'a', 'b'},
       "the stream ends early at stream offset 8: 0 of 4 bytes decoded (the BIOS would read past the end of the "
       "stream)"},
      {"more.h8", left_over, "bytes left over after the bit stream: 4 from stream offset 12"},
  };
  for (const huffman_case& c : cases) {
    SCOPED_TRACE(c.file);
    write_file(dir / c.file, c.stream);
    const bool ok = starts_with(c.check, "ok, ");
    // The independent decoder agrees on which are sound (and on what they hold).
    const huffman_reference::decode_result h = huffman_reference::decode_huffman(c.stream);
    EXPECT_EQ(h.status == huffman_reference::decode_status::ok, ok);
    EXPECT_EQ(h.stored_past != 0, !c.warning.empty());
    const std::string warned = c.warning.empty() ? "" : "dulse: " + std::string(c.file) + ": warning: " + c.warning + "\n";
    for (const bool vram : {false, true}) {
      std::vector<std::string> args = {"check", c.file};
      if (vram) args.insert(args.begin() + 1, "--vram");  // Huffman's word stores are right in VRAM too
      const run_result r = dulse(dir, args);
      EXPECT_EQ(r.exit_code, ok ? 0 : 1);
      EXPECT_EQ(r.out, std::string(c.file) + ": " + c.check + "\n");
      EXPECT_EQ(r.err, warned);
    }
    if (ok) {
      const run_result r = dulse(dir, {"decompress", c.file, "-"});
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, warned);
      EXPECT_TRUE(to_bytes(r.out) == std::vector<uint8_t>(h.output.begin(), h.output.begin() + h.declared_size));
    } else {
      expect_refused(dir, {"decompress", c.file, "out"}, 1, "dulse: " + std::string(c.file) + ": " + c.check + "\n",
                     "out");
    }
  }
  EXPECT_EQ(dulse(dir, {"decompress", "ok.h8", "-"}).out, "abba");
  EXPECT_EQ(dulse(dir, {"decompress", "ok.h4", "-"}).out, std::string("\x01\x10\x11\x00", 4));

  run_result r = dulse(dir, {"info", "ok.h8", "ok.h4"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "ok.h8: Huffman stream, 8-bit symbols (type 0x28)\n"
            "  decoded size: 4 bytes\n"
            "  stream size: 12 bytes\n"
            "  ratio: 3.000\n"
            "  tree table: 4 bytes\n"
            "  VRAM-safe: yes\n"
            "ok.h4: Huffman stream, 4-bit symbols (type 0x24)\n"
            "  decoded size: 4 bytes\n"
            "  stream size: 12 bytes\n"
            "  ratio: 3.000\n"
            "  tree table: 4 bytes\n"
            "  VRAM-safe: yes\n");
  EXPECT_EQ(r.err, "");
  r = dulse(dir, {"info", "odd.h8", "wide.h4"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "odd.h8: Huffman stream, 8-bit symbols (type 0x28)\n"
            "  decoded size: 3 bytes\n"
            "  stream size: 12 bytes\n"
            "  ratio: 4.000\n"
            "  tree table: 4 bytes\n"
            "  VRAM-safe: yes\n"
            "  warning: size not a multiple of 4 (3 bytes): HuffUnComp stores 1 byte past the decoded size\n"
            "wide.h4: Huffman stream, 4-bit symbols, damaged: leaf 0x12 at stream offset 7 is wider than the "
            "stream's 4-bit symbols\n");
  EXPECT_EQ(r.err, "");
}

// Seeded bytes: each nibble one of `values` (1..16) kinds.
std::vector<uint8_t> nibbles_of(size_t size, uint32_t values, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  test_support::random_source rng(seed);
  for (uint8_t& b : bytes) {
    const uint32_t low = rng.below(values);
    const uint32_t high = rng.below(values);
    b = static_cast<uint8_t>(low | high << 4);
  }
  return bytes;
}

// auto writes exactly the stream of the smallest format it weighs (lz77,
// rle, huff4, huff8, each with the same options, all but lz77 only for a
// size that is a multiple of 4; a tie to the first of them) and names it; each
// input here is won by the format it names, so that every choice is seen.
TEST(DulseProgram, CompressAutoWritesTheSmallest) {
  temp_dir dir("dulse-cli");
  std::vector<uint8_t> skewed = nibbles_of(4000, 16, 5);
  for (uint8_t& b : skewed) b = static_cast<uint8_t>(b % 5 == 0 ? b : 'e');  // one value in most bytes
  std::vector<uint8_t> skewed_odd = skewed;
  skewed_odd.push_back('e');
  struct auto_case {
    const char* label;
    std::vector<uint8_t> input;
    std::vector<std::string> options;
    std::string chosen;
    bool smaller;
  };
  const auto_case cases[] = {
      {"text", test_support::make_text(8000), {}, "lz77", true},
      {"text best", test_support::make_text(8000), {"--best"}, "lz77", true},
      {"runs", std::vector<uint8_t>(4000, 'r'), {}, "rle", true},
      {"runs vram", std::vector<uint8_t>(4000, 'r'), {"--vram"}, "rle", true},
      {"runs best", std::vector<uint8_t>(4000, 'r'), {"--best", "--pad"}, "rle", true},
      {"two-bit nibbles", nibbles_of(4000, 4, 1), {}, "huff4", true},
      {"sixteen bytes", [] {
         std::vector<uint8_t> v = nibbles_of(4000, 16, 3);
         for (uint8_t& b : v) b = static_cast<uint8_t>((b & 0x0F) * 17);  // 16 values, both nibbles alike
         return v;
       }(), {"--vram"}, "huff8", true},
      {"skewed", skewed, {"--best"}, "huff8", true},
      // One byte more and Huffman and run-length would store past the size: not weighed.
      {"skewed odd", skewed_odd, {"--best"}, "lz77", true},
      {"runs odd", std::vector<uint8_t>(4001, 'r'), {}, "lz77", true},
      {"random", test_support::make_random(1000), {}, "rle", false},
      // lz77 and rle both write the 4-byte header alone: the tie goes to lz77.
      {"empty", {}, {}, "lz77", false},
  };
  const char* const weighed[] = {"lz77", "rle", "huff4", "huff8"};
  for (const auto_case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(dir / "in", c.input);
    std::vector<std::string> args = {"compress", "--format=auto"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"in", "auto.out"});
    const run_result r = dulse(dir, args);
    const std::vector<uint8_t> written = read_file(dir / "auto.out");
    // Each format alone, with the same options: the smallest, first on a tie.
    std::string smallest;
    std::vector<uint8_t> smallest_stream;
    for (const char* format : weighed) {
      // At a size that is not a multiple of 4 every routine but LZ77's
      // stores past the size (or, through Vram, loses the last byte).
      if (std::string(format) != "lz77" && c.input.size() % 4 != 0) continue;
      std::vector<std::string> alone = {"compress", std::string("--format=") + format};
      // --best is for the formats that take it; Huffman's code is already optimal.
      for (const std::string& o : c.options) {
        if (o != "--best" || format[0] != 'h') alone.push_back(o);
      }
      alone.insert(alone.end(), {"in", "one.out"});
      ASSERT_EQ(dulse(dir, alone).exit_code, 0) << format;
      const std::vector<uint8_t> stream = read_file(dir / "one.out");
      if (smallest.empty() || stream.size() < smallest_stream.size()) {
        smallest = format;
        smallest_stream = stream;
      }
    }
    EXPECT_EQ(smallest, c.chosen) << "the input is won by the format it names";
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(written == smallest_stream);
    EXPECT_EQ(written.size() < c.input.size(), c.smaller);
    std::string err = "dulse: in: auto: " + c.chosen + ", " + std::to_string(written.size()) + " bytes\n";
    if (!c.smaller) {
      err += "dulse: in: warning: not smaller than the input (" + std::to_string(c.input.size()) +
             " bytes): the data may be better left plain\n";
    }
    EXPECT_EQ(r.err, err);
    const run_result back = dulse(dir, {"decompress", "auto.out", "-"});
    EXPECT_EQ(back.exit_code, 0);
    EXPECT_TRUE(to_bytes(back.out) == c.input);
  }
}

// auto's choice line comes first, then the chosen format's own size warning;
// the stream goes to standard output like any other.
TEST(DulseProgram, CompressAutoMessagesAndStandardOutput) {
  temp_dir dir("dulse-cli");
  write_file(dir / "odd", std::vector<uint8_t>(4001, 'r'));
  write_file(dir / "one", to_bytes("x"));
  // Run-length would be far smaller, but stores past a size that is not a
  // multiple of 4: auto writes LZ77's stream, as --format=lz77 does.
  const auto lz77_size = [&](const std::vector<std::string>& options) {
    std::vector<std::string> args = {"compress", "--format=lz77"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"odd", "lz77.out"});
    EXPECT_EQ(dulse(dir, args).exit_code, 0);
    return std::to_string(read_file(dir / "lz77.out").size());
  };
  struct message_case {
    std::vector<std::string> args;
    std::string err;
  };
  const message_case cases[] = {
      {{"--vram", "odd"},
       "dulse: odd: auto: lz77, " + lz77_size({"--vram"}) + " bytes\n"
       "dulse: odd: warning: odd size (4001 bytes): LZ77UnCompVram never writes the last byte\n"},
      {{"odd"}, "dulse: odd: auto: lz77, " + lz77_size({}) + " bytes\n"},
      {{"--vram", "--pad", "one"},
       "dulse: one: auto: lz77, 8 bytes\n"
       "dulse: one: warning: odd size (1 byte): LZ77UnCompVram never writes the last byte\n"
       "dulse: one: warning: not smaller than the input (1 byte): the data may be better left plain\n"},
  };
  for (const message_case& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> args = {"compress", "--format=auto"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("out");
    const run_result to_file = dulse(dir, args);
    EXPECT_EQ(to_file.exit_code, 0);
    EXPECT_EQ(to_file.out, "");
    EXPECT_EQ(to_file.err, c.err);
    args.back() = "-";
    const run_result to_output = dulse(dir, args);
    EXPECT_EQ(to_output.exit_code, 0);
    EXPECT_EQ(to_output.err, c.err);
    EXPECT_TRUE(to_bytes(to_output.out) == read_file(dir / "out"));
  }
}

// Chains two formats: the 16-bit filter first, then LZ77 over the whole filter stream, its header
// included. Each decompress removes one layer, so two runs are needed to get the samples back.
TEST(DulseProgram, FilterThenCompressThroughAPipe) {
  temp_dir dir("dulse-cli");
  // A slow sine-like 16-bit wave: the filter turns it into small steps.
  std::vector<uint8_t> audio;
  int32_t value = 0, step = 40;
  for (int k = 0; k < 30000; ++k) {
    // The step changes sign at k = 0 already, so the value falls by 40 per sample to -20000,
    // climbs back to 0 and starts again. That fits into 16 signed bits, and the differences are
    // just -40 and 40, which LZ77 packs well. The 30000 samples make 60000 bytes, a multiple of 4,
    // so there is no size warning.
    if (k % 500 == 0) step = -step;
    value += step;
    audio.push_back(static_cast<uint8_t>(value & 0xFF));
    audio.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
  }
  write_file(dir / "audio.raw", audio);
  run_result r = shell(dir, "\"$DULSE\" compress --format=diff16 audio.raw - | \"$DULSE\" compress --best - audio.lz");
  // This is the exit code of the second dulse. A failure of the first would show as text on
  // standard error or as a difference from the filter stream compared below.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dulse(dir, {"compress", "--format=diff16", "audio.raw", "audio.f"}).exit_code, 0);
  const std::vector<uint8_t> filtered = read_file(dir / "audio.f");
  EXPECT_TRUE(decode_or_fail(read_file(dir / "audio.lz")) == filtered);
  // A quarter of 60000 is 15000 bytes.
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
                {"image_at", 3121168},       {"image_over", 3121169}, {"rom_over", 33554433}};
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
  // info reads what its largest format holds: a GBA ROM of 32 MiB.
  const std::string info_too_large = "too large (limit 33554432 bytes)\n";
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
      {{"decompress", "stream_at", "out"}, 1, "dulse: stream_at: not a stream: type byte 0x00 is none of 0x10, 0x24, 0x28, 0x30, 0x81, 0x82\n"},
      {{"decompress", "stream_over", "out"}, 1, "dulse: stream_over: " + stream_too_large},
      {{"decompress", "/dev/zero", "out"}, 1, "dulse: /dev/zero: " + stream_too_large},
      {{"decompress", "-", "out"}, 1, "dulse: -: " + stream_too_large, "cat /dev/zero | "},
      {{"check", "stream_over"}, 1, "dulse: stream_over: " + stream_too_large},
      {{"check", "/dev/zero"}, 1, "dulse: /dev/zero: " + stream_too_large},
      {{"check", "-"}, 1, "dulse: -: " + stream_too_large, "cat /dev/zero | "},
      {{"info", "rom_over"}, 1, "dulse: rom_over: " + info_too_large},
      {{"info", "/dev/zero"}, 1, "dulse: /dev/zero: " + info_too_large},
      {{"info", "-"}, 1, "dulse: -: " + info_too_large, "cat /dev/zero | "},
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
  EXPECT_EQ(listing.out, "big\nimage_at\nimage_over\nin\nok.lz\nrom_over\nstream_at\nstream_over\n");
}

// An iNES image: 2 units of PRG-ROM (machine code), 1 of CHR-ROM (text),
// vertical mirroring, mapper 0x21.
std::vector<uint8_t> make_image() {
  // Mapper 0x21 is split over two bytes: the low digit is the upper half of byte 6 (0x11), the
  // high digit the upper half of byte 7 (0x20). Bit 0 of byte 6 is the vertical mirroring. With 2
  // * 16384 and 8192 bytes after the header, the image has 40976 bytes, a number that several
  // expected texts repeat.
  std::vector<uint8_t> image = {'N', 'E', 'S', 0x1A, 2, 1, 0x11, 0x20, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> prg = test_support::make_code(2 * 16384);
  const std::vector<uint8_t> chr = test_support::make_text(8192);
  image.insert(image.end(), prg.begin(), prg.end());
  image.insert(image.end(), chr.begin(), chr.end());
  return image;
}

// Reads four bytes, low byte first. They are widened to uint32_t before the shift, because a
// uint8_t would be promoted to int, and a value from 0x80 up shifted by 24 does not fit there.
// Nothing checks the range: at + 3 must lie inside data.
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
    // Both files are removed first, so that a round that writes nothing cannot pass on the results
    // of the one before. After the semicolon the exit code is that of the pack command.
    const run_result r = shell(dir, "rm -f game.npc back.nes; " + command);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::vector<uint8_t> container = read_file(dir / "game.npc");
    // Fatal, because byte 4 is read below and a container has at least its 16-byte header.
    ASSERT_GE(container.size(), 16u);
    EXPECT_LT(container.size(), image.size());
    // Bit 7 of byte 4 marks the PRG-ROM section as compressed. Without this check, a pack that
    // stored everything plain would still pass the round trip.
    EXPECT_NE(container[4] & 0x80, 0) << "the PRG-ROM section is compressed";
    const run_result sorrel = test_support::run_program(SORREL_PATH, {"sorrel", dir / "game.npc", dir / "back.nes"});
    EXPECT_EQ(sorrel.exit_code, 0) << sorrel.out;
    EXPECT_TRUE(read_file(dir / "back.nes") == image);
  }
}

// Images that pack must turn down with exit code 1, writing no container. The cases also fix the
// order of the checks: length of the header first, then signature, trainer and total size.
TEST(DulseProgram, PackRefusesWhatNoContainerHolds) {
  temp_dir dir("dulse-cli");
  std::vector<uint8_t> image = make_image();
  std::vector<uint8_t> trainer = image;
  // Just the flag is set and no 512 trainer bytes are added, so the file is also shorter than its
  // header now announces. The message expected is the one about the trainer, which must therefore
  // be checked before the size.
  trainer[6] |= 0x04;
  std::vector<uint8_t> short_image = image;
  short_image.pop_back();
  write_file(dir / "trainer.nes", trainer);
  write_file(dir / "short.nes", short_image);
  write_file(dir / "text", to_bytes("not an image"));
  // The signature is right, but 10 bytes are no full header, and the length is what gets reported.
  write_file(dir / "sig.nes", {'N', 'E', 'S', 0x1A, 1, 0, 0, 0, 0, 0});
  write_file(dir / "one", to_bytes("N"));
  // Longer than 16 bytes, so the length check passes and the missing signature becomes the reason.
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

// What a standard tool prints first for bytes written to a file: crc32(1)
// (Debian's libarchive-zip-perl), md5sum or sha1sum. The figures dulse
// prints are checked against these, never against the library it uses.
std::string tool_digest(const temp_dir& dir, const std::string& tool, const std::vector<uint8_t>& bytes) {
  // The scratch file is removed again below, so tests that use this helper find their directory as
  // they left it. Their own files must not be called digest.in.
  write_file(dir / "digest.in", bytes);
  const run_result r = shell(dir, tool + " digest.in");
  EXPECT_EQ(r.exit_code, 0) << tool << ": " << r.err;
  // The tools may print the file name after the digest, so the text is cut at the first blank, tab
  // or newline. If there is none, find_first_of returns npos and substr keeps the whole text.
  const std::string digest = r.out.substr(0, r.out.find_first_of(" \t\n"));
  EXPECT_FALSE(digest.empty()) << tool << " printed '" << r.out << "'";
  shell(dir, "rm -f digest.in");
  return digest;
}

// info's three hash lines for bytes, their labels ending in suffix.
std::string hash_lines(const temp_dir& dir, const std::vector<uint8_t>& bytes, const std::string& suffix) {
  // The digests are inserted as the tools print them, so info has to match their letter case and
  // leading zeros as well.
  return "  CRC32" + suffix + ": " + tool_digest(dir, "crc32", bytes) + "\n" +
         "  MD5" + suffix + ": " + tool_digest(dir, "md5sum", bytes) + "\n" +
         "  SHA-1" + suffix + ": " + tool_digest(dir, "sha1sum", bytes) + "\n";
}

// Copies length bytes starting at at. The caller must keep at + length within data. A length of 0
// gives an empty vector, which the report of a header without sections relies on.
std::vector<uint8_t> slice(const std::vector<uint8_t>& data, size_t at, size_t length) {
  return std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at),
                              data.begin() + static_cast<std::ptrdiff_t>(at + length));
}

// The lines an iNES image's report ends with: the hashes of all after the
// 16-byte header, then the CRC32 of each section (at prg_at, and after it).
std::string image_hash_lines(const temp_dir& dir, const std::vector<uint8_t>& image, size_t prg_at, size_t prg_size,
                             size_t chr_size) {
  // The first three hashes start at offset 16 even when a trainer precedes the PRG-ROM, so they
  // cover the trainer. The section checksums start at prg_at, which is 16 without a trainer and 16
  // + 512 = 528 with one. The CHR-ROM follows directly on the PRG-ROM.
  return hash_lines(dir, slice(image, 16, image.size() - 16), " after the header") +
         "  PRG-ROM CRC32: " + tool_digest(dir, "crc32", slice(image, prg_at, prg_size)) + "\n" +
         "  CHR-ROM CRC32: " + tool_digest(dir, "crc32", slice(image, prg_at + prg_size, chr_size)) + "\n";
}

// Checks info on an image and on the container that pack makes from it, then on containers with
// damage. For the last group sorrel is run too, because info's line about sorrel is a prediction
// that must agree with what sorrel does.
TEST(DulseProgram, InfoDescribesImagesAndContainers) {
  temp_dir dir("dulse-cli");
  const std::vector<uint8_t> image = make_image();
  write_file(dir / "game.nes", image);
  ASSERT_EQ(dulse(dir, {"pack", "game.nes", "game.npc"}).exit_code, 0);
  const std::vector<uint8_t> container = read_file(dir / "game.npc");
  // Image and container reports share these lines, as both headers carry the same fields. Mapper
  // 33 is the 0x21 of make_image in decimal.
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
                fields + "  size: 40976 bytes, as the header announces\n" + image_hash_lines(dir, image, 16, 32768, 8192));
  EXPECT_EQ(r.err, "");

  // The layout pack chose: the PRG-ROM block's length, and the CHR-ROM
  // section after it (a block too when bit 7 of byte 5 says so).
  const uint32_t prg_block = load_le32(container, 16);
  std::string chr_line;
  // pack may store the CHR-ROM either way, so the expected line is built from the flag in the
  // container itself and the test does not depend on which one was chosen.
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
    // Writes the length low byte first into offsets 16 to 19 of a copy, matching load_le32. The
    // original container stays untouched for the other cases.
    for (int i = 0; i < 4; ++i) changed[16 + i] = static_cast<uint8_t>(length >> (8 * i));
    return changed;
  };
  // The PRG-ROM is marked compressed with 0 units. Its block length is 0, while 8 bytes of block
  // header and 3 of stream are there, so at least 11 would be needed. With a length of 0 the
  // CHR-ROM section would start at offset 16, on top of the block.
  std::vector<uint8_t> empty_prg = {'N', 'E', 'S', 0x1A, 0x80, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  empty_prg.insert(empty_prg.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x00, 0x00});
  // One byte less than needed is the tightest failure. The block size in the message follows the
  // changed length field, while the stream size stays prg_block - 8, since it is found from the
  // stream itself.
  const std::string overlap_line = "  PRG-ROM: compressed, 32768 bytes, block of " + std::to_string(prg_block - 1) +
                                   " bytes at offset 16 (stream " + std::to_string(prg_block - 8) +
                                   " bytes): the stream does not fit in the block, so the CHR-ROM section "
                                   "would begin inside it\n";
  const struct {
    const char* file;
    std::vector<uint8_t> data;
    // Also the exit code expected from sorrel, so the table cannot describe a container on which
    // the two programs disagree.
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
    // The refusal line must be present exactly when the exit code is not 0, so report and exit
    // code cannot drift apart.
    EXPECT_EQ(r.out.find("  sorrel: refuses it\n") != std::string::npos, v.info_exit != 0) << r.out;
    EXPECT_EQ(r.err, "");
    test_support::run_options options;
    // sorrel runs in dir as well, since v.file is a bare name here.
    options.cwd = dir.path();
    const run_result sorrel = test_support::run_program(SORREL_PATH, {"sorrel", v.file, "out.nes"}, options);
    ASSERT_TRUE(sorrel.started) << sorrel.start_error;
    EXPECT_EQ(sorrel.out, v.sorrel_out);
    EXPECT_EQ(sorrel.exit_code, v.info_exit) << "sorrel's verdict and info's agree";
  }
}

// NES 2.0 headers, one field's decoding at a time, and old headers whose
// bytes 7-15 say nothing of it. Each image's report is checked whole,
// its hashes against crc32, md5sum and sha1sum on the same bytes.
// An iNES image of 128 PRG-ROM units or more has bit 7 of header byte 4
// set by its size alone, the flag of a compressed NPC section: a file that
// sorrel refuses as a container and whose header, read as an image's,
// announces exactly its size is reported as that image, hashes and all,
// with one line on the container reading. Each image is hand-built: a
// header with mapper 0, its sections' bytes, and at the start of the
// section read as a block an 8-byte block header and an LZO1X stream.
TEST(DulseProgram, InfoReadsAFlaggedImageThatIsNoContainer) {
  temp_dir dir("dulse-cli");
  constexpr size_t PRG = 16384;
  constexpr size_t CHR = 8192;
  const std::vector<uint8_t> empty_stream = {0x11, 0x00, 0x00};  // LZO1X's end-of-stream marker alone
  // Header bytes 4 and 5, then the sections: a filler pattern, with `block`
  // (a block header and a stream) written at block_at.
  auto image = [](uint8_t byte4, uint8_t byte5, size_t length, size_t block_at, const std::vector<uint8_t>& block) {
    std::vector<uint8_t> bytes = {'N', 'E', 'S', 0x1A, byte4, byte5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (size_t k = 0; k < length; ++k) bytes.push_back(static_cast<uint8_t>(k * 7 + 3));
    std::copy(block.begin(), block.end(), bytes.begin() + static_cast<std::ptrdiff_t>(block_at));
    return bytes;
  };
  auto block = [](uint32_t block_length, const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> b = {static_cast<uint8_t>(block_length), static_cast<uint8_t>(block_length >> 8),
                              static_cast<uint8_t>(block_length >> 16), static_cast<uint8_t>(block_length >> 24),
                              0, 0, 0, 0};  // block_reserved
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
  };
  const std::string fields =
      "  mapper: 0\n"
      "  mirroring: horizontal\n"
      "  battery: no\n"
      "  trainer: no\n";
  const struct {
    const char* file;
    std::vector<uint8_t> data;
    size_t prg_size, chr_size;  // as an image
    std::string refusal;        // why sorrel refuses it
  } images[] = {
      // 128 units: as a container, a PRG-ROM block of 0 units whose stream
      // (the filler pattern) gives bytes.
      {"prg128.nes", image(0x80, 0, 128 * PRG, 16, {}), 128 * PRG, 0,
       "PRG-ROM: the stream decodes to more than 0 bytes"},
      // 129 units and a CHR-ROM: as a container, 1 unit that an empty stream
      // does not fill.
      {"prg129.nes", image(0x81, 1, 129 * PRG + CHR, 16, block(11, empty_stream)), 129 * PRG, CHR,
       "PRG-ROM: the stream decodes to 0 bytes, not 16384"},
      // A PRG-ROM block that decodes, whose length points far past the end.
      {"past_end.nes", image(0x80, 0, 128 * PRG, 16, block(0x7FFFFFFF, empty_stream)), 128 * PRG, 0,
       "PRG-ROM: the block's length 2147483647 points past the end of the file"},
      // 128 CHR-ROM units: a plain PRG-ROM, then a CHR-ROM block of the pattern.
      {"chr128.nes", image(1, 0x80, PRG + 128 * CHR, 16 + PRG, {}), PRG, 128 * CHR,
       "CHR-ROM: the stream decodes to more than 0 bytes"},
  };
  for (const auto& c : images) {
    SCOPED_TRACE(c.file);
    write_file(dir / c.file, c.data);
    const run_result r = dulse(dir, {"info", c.file});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, std::string(c.file) + ": iNES image\n" +
                         "  also read as an NPC container: sorrel refuses it (" + c.refusal + ")\n" +
                         "  PRG-ROM: " + std::to_string(c.prg_size) + " bytes\n" +
                         "  CHR-ROM: " + std::to_string(c.chr_size) + " bytes\n" + fields +
                         "  size: " + std::to_string(c.data.size()) + " bytes, as the header announces\n" +
                         image_hash_lines(dir, c.data, 16, c.prg_size, c.chr_size));
    EXPECT_EQ(r.err, "");
  }

  // Not the image's size: still the container sorrel refuses (one byte
  // short, or one more). And a container sorrel takes stays a container,
  // though its header read as an image's would fit the file too.
  const std::vector<uint8_t> prg128 = image(0x80, 0, 128 * PRG, 16, {});
  std::vector<uint8_t> short_one(prg128.begin(), prg128.end() - 1);
  std::vector<uint8_t> long_one = prg128;
  long_one.push_back(0);
  const std::string prg_line =
      "  PRG-ROM: compressed, 0 bytes, block of 403769859 bytes at offset 16: the stream decodes to more than 0 "
      "bytes\n"
      "  CHR-ROM: plain, 0 bytes: not reached, the PRG-ROM block's length 403769859 points past the end of the "
      "file\n";
  // 1 plain PRG-ROM unit and a CHR-ROM of 128 units, which as a container is
  // a block of an empty stream, followed by as many bytes as an image has.
  const std::vector<uint8_t> good = image(1, 0x80, PRG + 128 * CHR, 16 + PRG, block(11, empty_stream));
  const struct {
    const char* file;
    std::vector<uint8_t> data;
    int exit_code;
    std::string out;
  } containers[] = {
      {"short.nes", short_one, 1, "short.nes: NPC container\n" + prg_line + fields + "  sorrel: refuses it\n"},
      {"long.nes", long_one, 1, "long.nes: NPC container\n" + prg_line + fields + "  sorrel: refuses it\n"},
      {"good.nes", good, 0,
       "good.nes: NPC container\n"
       "  PRG-ROM: plain, 16384 bytes at offset 16\n"
       "  CHR-ROM: compressed, 0 bytes, block of 11 bytes at offset 16400 (stream 3 bytes), decodes\n" +
           fields + "  sorrel: gives an iNES image of 16400 bytes\n" +
           "  trailing bytes: " + std::to_string(good.size() - 16400 - 11) + " after the CHR-ROM section\n"},
  };
  for (const auto& c : containers) {
    SCOPED_TRACE(c.file);
    write_file(dir / c.file, c.data);
    const run_result r = dulse(dir, {"info", c.file});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// NES 2.0 headers, one field's decoding at a time, and old headers whose
// bytes 7-15 say nothing of it. Each image's report is checked whole,
// its hashes against crc32, md5sum and sha1sum on the same bytes.
TEST(DulseProgram, InfoDecodesNes2FieldsAndHashesImages) {
  temp_dir dir("dulse-cli");
  const std::string shared_fields =
      "  mirroring: horizontal\n"
      "  battery: no\n"
      "  trainer: no\n";
  // The four lines for zero size nibbles. They appear in NES 2.0 reports alone, so the iNES 1.0
  // case leaves them out.
  const std::string no_ram =
      "  PRG-RAM: none\n"
      "  PRG-NVRAM: none\n"
      "  CHR-RAM: none\n"
      "  CHR-NVRAM: none\n";
  const struct {
    const char* label;
    // Element 0 is header byte 4, so element 3 is byte 7, whose bits 2 and 3 must read 10 for NES
    // 2.0: 0x08 does and 0x03 does not. The mapper case takes 4 from byte 6 (0x40), 3 from byte 7
    // (0x38) and 0xA from the low half of byte 8 (0x5A), giving 0xA34 = 2612. The upper half of
    // byte 8 is submapper 5.
    std::vector<uint8_t> bytes_4_to_15;  // header bytes 4-15
    std::string after_name;              // what follows "FILE: iNES image"
    // With 0xF in the matching half of byte 9 the size byte is an exponent and a multiplier: 0x29
    // is exponent 10 and 2 * 1 + 1 = 3, so 1024 * 3 = 3072 bytes, and 0x24 is 2^9 * 1 = 512. Other
    // values extend the unit count: 0x10 in byte 9 adds 256 units to the CHR-ROM.
    size_t prg_size;
    size_t chr_size;
    // A RAM nibble n stands for 64 << n bytes and 0 for none: byte 10 as 0x71 gives 64 << 1 = 128
    // and 64 << 7 = 8192, and 0xF gives 2097152. From bytes 12, 14 and 15 just the low 2, 2 and 6
    // bits count, so 0xFD is timing 1, and 0xFF gives 3 ROMs and device 63.
    std::string fields;                  // the lines from "  mapper:" to the size line
  } cases[] = {
      {"iNES 1.0: bytes 7-15 are not read as NES 2.0", {1, 1, 0x00, 0x03, 0x5A, 0xFF, 0x77, 0x77, 3, 0x58, 3, 5}, "", 16384,
       8192, "  mapper: 0\n" + shared_fields},
      {"NES 2.0, all else zero", {1, 1, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0}, " (NES 2.0 header)", 16384, 8192,
       "  mapper: 0, submapper 0\n" + shared_fields + no_ram +
           "  timing: NTSC (RP2C02)\n  console: NES/Famicom\n  miscellaneous ROMs: 0\n  default expansion device: 0\n"},
      {"mapper and submapper from byte 8", {1, 1, 0x40, 0x38, 0x5A, 0, 0, 0, 0, 0, 0, 0}, " (NES 2.0 header)", 16384, 8192,
       "  mapper: 2612, submapper 5\n" + shared_fields + no_ram +
           "  timing: NTSC (RP2C02)\n  console: NES/Famicom\n  miscellaneous ROMs: 0\n  default expansion device: 0\n"},
      {"RAM sizes: 64 << n for each nibble", {1, 1, 0x00, 0x08, 0, 0, 0x71, 0x7F, 0, 0, 0, 0}, " (NES 2.0 header)", 16384,
       8192,
       "  mapper: 0, submapper 0\n" + shared_fields +
           "  PRG-RAM: 128 bytes\n  PRG-NVRAM: 8192 bytes\n  CHR-RAM: 2097152 bytes\n  CHR-NVRAM: 8192 bytes\n"
           "  timing: NTSC (RP2C02)\n  console: NES/Famicom\n  miscellaneous ROMs: 0\n  default expansion device: 0\n"},
      {"PAL timing; byte 12's upper bits ignored", {1, 1, 0x00, 0x08, 0, 0, 0, 0, 0xFD, 0, 0, 0}, " (NES 2.0 header)",
       16384, 8192,
       "  mapper: 0, submapper 0\n" + shared_fields + no_ram +
           "  timing: PAL (RP2C07)\n  console: NES/Famicom\n  miscellaneous ROMs: 0\n  default expansion device: 0\n"},
      {"Vs. System, multiple-region", {1, 1, 0x00, 0x09, 0, 0, 0, 0, 2, 0x58, 0, 0}, " (NES 2.0 header)", 16384, 8192,
       "  mapper: 0, submapper 0\n" + shared_fields + no_ram +
           "  timing: multiple-region\n  console: Vs. System, PPU RC2C05-01, hardware Vs. Dual System (normal)\n"
           "  miscellaneous ROMs: 0\n  default expansion device: 0\n"},
      {"Vs. System, first types", {1, 1, 0x00, 0x09, 0, 0, 0, 0, 0, 0x00, 0, 0}, " (NES 2.0 header)", 16384, 8192,
       "  mapper: 0, submapper 0\n" + shared_fields + no_ram +
           "  timing: NTSC (RP2C02)\n  console: Vs. System, PPU RP2C03B, hardware Vs. Unisystem (normal)\n"
           "  miscellaneous ROMs: 0\n  default expansion device: 0\n"},
      {"Vs. System, last and reserved types", {1, 1, 0x00, 0x09, 0, 0, 0, 0, 0, 0x6C, 0, 0}, " (NES 2.0 header)", 16384,
       8192,
       "  mapper: 0, submapper 0\n" + shared_fields + no_ram +
           "  timing: NTSC (RP2C02)\n  console: Vs. System, PPU RC2C05-05, hardware Vs. Dual System (Raid on Bungeling "
           "Bay protection)\n  miscellaneous ROMs: 0\n  default expansion device: 0\n"},
      {"Vs. System, reserved types", {1, 1, 0x00, 0x09, 0, 0, 0, 0, 0, 0x7D, 0, 0}, " (NES 2.0 header)", 16384, 8192,
       "  mapper: 0, submapper 0\n" + shared_fields + no_ram +
           "  timing: NTSC (RP2C02)\n  console: Vs. System, PPU reserved, hardware reserved\n"
           "  miscellaneous ROMs: 0\n  default expansion device: 0\n"},
      {"PlayChoice-10, Dendy; byte 13 not read", {1, 1, 0x00, 0x0A, 0, 0, 0, 0, 3, 0x58, 0, 0}, " (NES 2.0 header)",
       16384, 8192,
       "  mapper: 0, submapper 0\n" + shared_fields + no_ram +
           "  timing: Dendy (UA6538)\n  console: PlayChoice-10\n  miscellaneous ROMs: 0\n  default expansion device: 0\n"},
      {"extended console type 3", {1, 1, 0x00, 0x0B, 0, 0, 0, 0, 0, 0xF3, 0, 0}, " (NES 2.0 header)", 16384, 8192,
       "  mapper: 0, submapper 0\n" + shared_fields + no_ram +
           "  timing: NTSC (RP2C02)\n  console: extended, type 3: Famiclone with a CPU that has decimal mode\n"
           "  miscellaneous ROMs: 0\n  default expansion device: 0\n"},
      {"extended console type 12", {1, 1, 0x00, 0x0B, 0, 0, 0, 0, 0, 0x0C, 0, 0}, " (NES 2.0 header)", 16384, 8192,
       "  mapper: 0, submapper 0\n" + shared_fields + no_ram +
           "  timing: NTSC (RP2C02)\n  console: extended, type 12: Famicom Network System\n"
           "  miscellaneous ROMs: 0\n  default expansion device: 0\n"},
      {"extended console type 13, reserved", {1, 1, 0x00, 0x0B, 0, 0, 0, 0, 0, 0x0D, 0, 0}, " (NES 2.0 header)", 16384,
       8192,
       "  mapper: 0, submapper 0\n" + shared_fields + no_ram +
           "  timing: NTSC (RP2C02)\n  console: extended, type 13: reserved\n"
           "  miscellaneous ROMs: 0\n  default expansion device: 0\n"},
      {"miscellaneous ROMs and expansion device, upper bits ignored", {1, 1, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF},
       " (NES 2.0 header)", 16384, 8192,
       "  mapper: 0, submapper 0\n" + shared_fields + no_ram +
           "  timing: NTSC (RP2C02)\n  console: NES/Famicom\n  miscellaneous ROMs: 3\n  default expansion device: 63\n"},
      {"exponent form of both sizes", {0x29, 0x24, 0x00, 0x08, 0, 0xFF, 0, 0, 0, 0, 0, 0}, " (NES 2.0 header)", 3072, 512,
       "  mapper: 0, submapper 0\n" + shared_fields +
           "  PRG-ROM size: exponent form, 2^10 x 3\n  CHR-ROM size: exponent form, 2^9 x 1\n" + no_ram +
           "  timing: NTSC (RP2C02)\n  console: NES/Famicom\n  miscellaneous ROMs: 0\n  default expansion device: 0\n"},
      {"size in byte 9's nibbles, not the exponent form", {0x01, 0x00, 0x00, 0x08, 0, 0x10, 0, 0, 0, 0, 0, 0},
       " (NES 2.0 header)", 16384, 256 * 8192,
       "  mapper: 0, submapper 0\n" + shared_fields + no_ram +
           "  timing: NTSC (RP2C02)\n  console: NES/Famicom\n  miscellaneous ROMs: 0\n  default expansion device: 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Fatal, because a longer row would be copied past the end of the 16-byte header below, and a
    // shorter one would leave zeros that the label does not mention.
    ASSERT_EQ(c.bytes_4_to_15.size(), 12u);
    std::vector<uint8_t> image(16);
    image[0] = 'N';
    image[1] = 'E';
    image[2] = 'S';
    image[3] = 0x1A;
    std::copy(c.bytes_4_to_15.begin(), c.bytes_4_to_15.end(), image.begin() + 4);
    const std::vector<uint8_t> prg = test_support::make_code(c.prg_size);
    const std::vector<uint8_t> chr = test_support::make_text(c.chr_size);
    image.insert(image.end(), prg.begin(), prg.end());
    image.insert(image.end(), chr.begin(), chr.end());
    write_file(dir / "image.nes", image);
    const run_result r = dulse(dir, {"info", "image.nes"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "image.nes: iNES image" + c.after_name + "\n" + "  PRG-ROM: " + std::to_string(c.prg_size) +
                         " bytes\n" + "  CHR-ROM: " + std::to_string(c.chr_size) + " bytes\n" + c.fields +
                         "  size: " + std::to_string(image.size()) + " bytes, as the header announces\n" +
                         image_hash_lines(dir, image, 16, c.prg_size, c.chr_size));
    EXPECT_EQ(r.err, "");
  }

  // A trainer comes before the PRG-ROM: hashed with what follows the
  // header, and skipped by the section's CRC32.
  std::vector<uint8_t> trainer = {'N', 'E', 'S', 0x1A, 1, 1, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // 512 bytes of trainer and the two sections. With the header that makes 16 + 512 + 16384 + 8192
  // = 25104 bytes, the size in the expected report.
  const std::vector<uint8_t> body = test_support::make_code(512 + 16384 + 8192);
  trainer.insert(trainer.end(), body.begin(), body.end());
  write_file(dir / "trainer.nes", trainer);
  run_result r = dulse(dir, {"info", "trainer.nes"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "trainer.nes: iNES image\n  PRG-ROM: 16384 bytes\n  CHR-ROM: 8192 bytes\n  mapper: 0\n"
                   "  mirroring: horizontal\n  battery: no\n  trainer: yes\n"
                   "  size: 25104 bytes, as the header announces\n" +
                       image_hash_lines(dir, trainer, 16 + 512, 16384, 8192));

  // Cut inside the CHR-ROM: hashes of what there is, no CRC32 for the
  // section the file does not hold; longer than announced: all hashed.
  const std::vector<uint8_t> cut = slice(trainer, 0, trainer.size() - 1);
  write_file(dir / "cut.nes", cut);
  r = dulse(dir, {"info", "cut.nes"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "cut.nes: iNES image\n  PRG-ROM: 16384 bytes\n  CHR-ROM: 8192 bytes\n  mapper: 0\n"
                   "  mirroring: horizontal\n  battery: no\n  trainer: yes\n"
                   "  size: 25103 bytes, the header announces 25104\n" +
                       hash_lines(dir, slice(cut, 16, cut.size() - 16), " after the header") +
                       "  PRG-ROM CRC32: " + tool_digest(dir, "crc32", slice(cut, 528, 16384)) + "\n" +
                       "  CHR-ROM CRC32: -, the file ends before the section does\n");
  std::vector<uint8_t> longer = trainer;
  // A surplus byte, unlike a missing one, leaves the exit code at 0. It changes the hashes of
  // everything after the header but not the section checksums, whose ranges come from the header.
  longer.push_back(0x55);
  write_file(dir / "longer.nes", longer);
  r = dulse(dir, {"info", "longer.nes"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("  size: 25105 bytes, the header announces 25104\n" +
                       image_hash_lines(dir, longer, 16 + 512, 16384, 8192)),
            std::string::npos)
      << r.out;

  // Only the header: everything after it is nothing, and both sections
  // of 0 bytes are there.
  const std::vector<uint8_t> header_only = {'N', 'E', 'S', 0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Exactly 16 bytes with both unit counts 0. The size agrees with the header, so this is a valid
  // image, and its hashes are those of no data.
  write_file(dir / "header.nes", header_only);
  r = dulse(dir, {"info", "header.nes"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "header.nes: iNES image\n  PRG-ROM: 0 bytes\n  CHR-ROM: 0 bytes\n  mapper: 0\n"
                   "  mirroring: horizontal\n  battery: no\n  trainer: no\n"
                   "  size: 16 bytes, as the header announces\n" +
                       image_hash_lines(dir, header_only, 16, 0, 0));
}

// A GBA ROM header: title, game code, maker code, 0x96, version, and the
// checksum over 0xA0..0xBC (wrong when `wrong`), before size bytes of
// machine code. The first word is an ARM branch to 0xC0 unless first_byte
// changes its low byte.
std::vector<uint8_t> make_gba_rom(size_t size, const std::string& title, const std::string& game_code,
                                  const std::string& maker_code, uint8_t version, bool wrong, uint8_t first_byte = 0x2E) {
  // size must be at least 0xC0, since the header fields below are written without a range check.
  // Nothing checks the texts either: up to 12 characters of title, 4 of game code and 2 of maker
  // code fit before the next field begins.
  std::vector<uint8_t> rom = test_support::make_code(size);
  // The bytes form the ARM word 0xEA00002E. A branch counts in words from 8 bytes past itself, so
  // it leads to 8 + 0x2E * 4 = 0xC0, the first byte after the header.
  rom[0] = first_byte;
  rom[1] = 0x00;
  rom[2] = 0x00;
  rom[3] = 0xEA;
  // Clears the generated code out of the header, so that short texts are padded with zeros and the
  // unused bytes are 0 in the checksum.
  for (size_t i = 0xA0; i < 0xC0; ++i) rom[i] = 0;
  for (size_t i = 0; i < title.size(); ++i) rom[0xA0 + i] = static_cast<uint8_t>(title[i]);
  for (size_t i = 0; i < game_code.size(); ++i) rom[0xAC + i] = static_cast<uint8_t>(game_code[i]);
  for (size_t i = 0; i < maker_code.size(); ++i) rom[0xB0 + i] = static_cast<uint8_t>(maker_code[i]);
  rom[0xB2] = 0x96;
  rom[0xBC] = version;
  unsigned sum = 0;
  for (size_t i = 0xA0; i <= 0xBC; ++i) sum += rom[i];
  // Computed last, when the fields it covers are in place. It is the low byte of the negated sum
  // plus 0x19. For blank texts and version 255: 0x96 + 0xFF + 0x19 = 0x1AE, and 0x100 - 0xAE =
  // 0x52. A wrong checksum is this value plus 1.
  rom[0xBD] = static_cast<uint8_t>((0u - (sum + 0x19u)) + (wrong ? 1u : 0u));
  return rom;
}

// GBA ROMs: the header's fields, the checksum right and wrong, and the
// hashes of the whole file against crc32, md5sum and sha1sum.
TEST(DulseProgram, InfoDescribesGbaRoms) {
  temp_dir dir("dulse-cli");
  const struct {
    const char* file;
    std::vector<uint8_t> rom;
    int exit_code;
    std::string fields;  // from the title line to the size line
  } cases[] = {
      {"game.gba", make_gba_rom(4096, "TESTGAME", "ATSE", "01", 0, false), 0,
       "  title: TESTGAME\n  game code: ATSE\n  maker code: 01\n  version: 0\n  header checksum: 0x69, right\n"
       "  size: 4096 bytes\n"},
      {"full_title.gba", make_gba_rom(0xC0, "TWELVE CHARS", "BXYZ", "8P", 2, false), 0,
       "  title: TWELVE CHARS\n  game code: BXYZ\n  maker code: 8P\n  version: 2\n  header checksum: 0x12, right\n"
       "  size: 192 bytes\n"},
      {"blank.gba", make_gba_rom(1000, "", "", "", 255, false), 0,
       "  title: \n  game code: \n  maker code: \n  version: 255\n  header checksum: 0x52, right\n"
       "  size: 1000 bytes\n"},
      {"wrong.gba", make_gba_rom(4096, "TESTGAME", "ATSE", "01", 0, true), 1,
       "  title: TESTGAME\n  game code: ATSE\n  maker code: 01\n  version: 0\n"
       "  header checksum: 0x6A, wrong (the header calls for 0x69)\n  size: 4096 bytes\n"},
      // Its first byte is LZ77's type byte, but it is no stream that decodes.
      {"branch_0x10.gba", make_gba_rom(4096, "TESTGAME", "ATSE", "01", 0, false, 0x10), 0,
       "  title: TESTGAME\n  game code: ATSE\n  maker code: 01\n  version: 0\n  header checksum: 0x69, right\n"
       "  size: 4096 bytes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_file(dir / c.file, c.rom);
    const run_result r = dulse(dir, {"info", c.file});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, std::string(c.file) + ": GBA ROM\n" + c.fields + hash_lines(dir, c.rom, ""));
    EXPECT_EQ(r.err, "");
  }

  // Files that are not: one byte short of the header, a bad fixed value,
  // no branch, a title with a byte that is not printable or text after its
  // padding.
  std::vector<uint8_t> no_fixed = make_gba_rom(4096, "TESTGAME", "ATSE", "01", 0, false);
  no_fixed[0xB2] = 0x97;
  std::vector<uint8_t> no_branch = make_gba_rom(4096, "TESTGAME", "ATSE", "01", 0, false);
  no_branch[3] = 0xEB;
  std::vector<uint8_t> control = make_gba_rom(4096, "TEST\tGAME", "ATSE", "01", 0, false);
  std::vector<uint8_t> after_zero = make_gba_rom(4096, std::string("TEST\0GAME", 9), "ATSE", "01", 0, false);
  std::vector<uint8_t> code_gap = make_gba_rom(4096, "TESTGAME", std::string("A\0SE", 4), "01", 0, false);
  const struct {
    const char* file;
    std::vector<uint8_t> data;
  } refused[] = {
      {"short.gba", slice(make_gba_rom(0xC0, "TESTGAME", "ATSE", "01", 0, false), 0, 0xBF)},
      {"no_fixed.gba", no_fixed},
      {"no_branch.gba", no_branch},
      {"control.gba", control},
      {"after_zero.gba", after_zero},
      {"code_gap.gba", code_gap},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.file);
    write_file(dir / c.file, c.data);
    const run_result r = dulse(dir, {"info", c.file});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, std::string(c.file) + ": not a stream (type byte 0x10, 0x24, 0x28, 0x30, 0x81, 0x82), GBA ROM, NPC container or iNES image\n");
    EXPECT_EQ(r.err, "");
  }
}

// A stream that the strict decoder accepts stays a stream, even when its
// first 0xC0 bytes read as a GBA header (a branch's 0xEA at offset 3: a
// stream of 0xEA0000 bytes; 0x96 at 0xB2; zeros for the text fields). The
// same file with its last bytes cut no longer decodes, and is a ROM.
TEST(DulseProgram, InfoKeepsStreamsThatLookLikeGbaRoms) {
  temp_dir dir("dulse-cli");
  const uint32_t decoded = 0xEA0000;
  // The LZ77 type byte and the size 0xEA0000 = 15335424, low byte first. The same four bytes read
  // as an ARM word whose top byte is 0xEA, a branch.
  std::vector<uint8_t> stream = {0x10, 0x00, 0x00, 0xEA};
  uint32_t produced = 0;
  // Groups of eight literals (flag 0x00) to past the header: zeros, but
  // 0x96 at 0xB2, which falls on a literal.
  while (stream.size() < 0xC0) {
    stream.push_back(0x00);
    // Groups of 9 bytes start at offset 4, so 0xB2 = 178 is 174 bytes in, which is 19 groups and 3
    // bytes: the third literal of a group and not a flag byte. After 21 groups the stream has 193
    // bytes and 168 are decoded.
    for (int i = 0; i < 8; ++i) stream.push_back(stream.size() == 0xB2 ? 0x96 : 0x00);
    produced += 8;
  }
  // Then references of 18 bytes at distance 1, the last one shorter.
  while (produced < decoded) {
    stream.push_back(0xFF);
    for (int i = 0; i < 8 && produced < decoded; ++i) {
      const uint32_t length = decoded - produced < 18 ? decoded - produced : 18;
      // A reference cannot be shorter than 3 bytes. Here 15335424 - 168 leaves 12 after the last
      // full 18, so it holds. Another decoded size could leave 1 or 2, and this check would then
      // stop the test.
      ASSERT_GE(length, 3u);
      // The upper half of the first byte is the length less 3, so 18 becomes 0xF0. The remaining
      // 12 bits are the distance less 1, which is 0 here.
      stream.push_back(static_cast<uint8_t>((length - 3) << 4));
      stream.push_back(0x00);
      produced += length;
    }
  }
  while (stream.size() % 4 != 0) stream.push_back(0x00);
  ASSERT_EQ(decode_or_fail(stream).size(), decoded);
  ASSERT_EQ(stream[0xB2], 0x96);
  write_file(dir / "stream.lz", stream);
  run_result r = dulse(dir, {"info", "stream.lz"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(starts_with(r.out, "stream.lz: LZ77 stream (type 0x10)\n  decoded size: 15335424 bytes\n")) << r.out;

  // The stream has 1810606 bytes and 2 of padding. Cutting 4 therefore removes the padding and the
  // last reference. Less would take off just padding, and the stream would still decode.
  std::vector<uint8_t> cut = slice(stream, 0, stream.size() - 4);
  ASSERT_NE(lz77_reference::decode_lz77(cut).status, lz77_reference::decode_status::ok);
  write_file(dir / "cut.lz", cut);
  r = dulse(dir, {"info", "cut.lz"});
  // Exit code 1 comes from the ROM's checksum and not from a damaged stream: the byte at 0xBD is
  // 0, while the fields call for 0x100 - (0x96 + 0x19) = 0x51.
  EXPECT_EQ(r.exit_code, 1) << "the header checksum is wrong";
  EXPECT_TRUE(starts_with(r.out, "cut.lz: GBA ROM\n  title: \n  game code: \n  maker code: \n  version: 0\n")) << r.out;
}

}  // namespace
