// SPDX-License-Identifier: MIT
// sorrel_cli_test.cpp - the sorrel program run as a user runs it.
//
// Each test gets a fresh temporary directory, writes real container files
// into it and starts the built binary with fork/exec (its path comes from
// the build as SORREL_PATH), then checks the exact bytes on standard output,
// that nothing reached standard error, the exit code, and what the output
// path holds afterwards. Containers are made with liblzo2's own compressor;
// expected images come from the data they were made from.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "npc_fixture.h"
#include "program_texts.h"
#include "run_program.h"
#include "sanitizers.h"
#include "test_files.h"
#include "sorrel_cli.h"

#ifndef SORREL_PATH
#error "SORREL_PATH must name the built sorrel program"
#endif

namespace fs = std::filesystem;

namespace {

const std::string SORREL = SORREL_PATH;

using test_support::exists;
using test_support::read_file;
using test_support::write_file;
using test_support::run_options;
using test_support::run_result;

class SorrelRun : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_ / name; }

  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) names.insert(entry.path().string());
    return names;
  }

  // Starts `program` with the argument vector `argv` (argv[0] included),
  // by default in the test's directory with umask 022, and collects what it
  // printed on each stream through pipes, which no RLIMIT_FSIZE limits.
  // Standard input is /dev/null.
  run_result run(const std::string& program, const std::vector<std::string>& argv,
                 run_options options = run_options()) {
    if (options.cwd.empty()) options.cwd = dir_.path();
    if (!options.umask_value) options.umask_value = 022;
    const run_result result = test_support::run_program(program, argv, options);
    if (!result.started) ADD_FAILURE() << program << " did not start: " << result.start_error;
    return result;
  }

  run_result run_sorrel(const std::vector<std::string>& args, const run_options& options = run_options()) {
    std::vector<std::string> argv = {SORREL};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(SORREL, argv, options);
  }

  test_support::temp_dir dir_{"sorrel-test"};
};

void expect_run(const run_result& r, int exit_code, const std::string& out) {
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, "") << "nothing goes to standard error";
  EXPECT_EQ(r.exit_code, exit_code);
}

const bytes& prg_data() {
  static const bytes data = make_rom_data(2 * PRG_UNIT, 71);
  return data;
}
const bytes& chr_data() {
  static const bytes data = make_rom_data(CHR_UNIT, 72);
  return data;
}
bytes z(const bytes& data) { return lzo_compress(data, lzo_compressor::lzo1x_1); }

// Header byte 4 = 0x82, byte 5 = 0x81, both sections compressed and good.
bytes example_container() { return simple_container(0x82, 0x81, prg_data(), chr_data()); }

bytes example_image() {
  uint8_t header[NPC_HEADER_SIZE];
  fill_header(header, 0x82, 0x81);
  return expected_image(header, prg_data(), chr_data());
}

bytes bad_container(uint8_t byte4, uint8_t byte5, const bytes& prg_stream, const bytes& chr_stream) {
  npc_parts parts{};
  fill_header(parts.header, byte4, byte5);
  parts.prg = block_section(prg_stream);
  parts.chr = block_section(chr_stream);
  return assemble_container(parts);
}

bytes drop_last(const bytes& data, size_t n) { return bytes(data.begin(), data.end() - n); }

// ---------------------------------------------------------------------------
// The usage line.

TEST_F(SorrelRun, WrongArgumentCountPrintsUsage) {
  std::string in = path("in.npc");
  std::string out = path("out.nes");
  write_file(in, example_container());
  const struct {
    const char* label;
    std::vector<std::string> args;
  } cases[] = {
      {"no arguments", {}},
      {"one argument", {in}},
      {"three arguments", {in, out, path("third.nes")}},
      {"three arguments, the third existing", {in, out, in}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expect_run(run_sorrel(c.args), 1, sorrel_usage(SORREL));
    EXPECT_FALSE(exists(out)) << "no file is written";
    EXPECT_FALSE(exists(path("third.nes")));
    EXPECT_EQ(read_file(in), example_container());
  }
}

TEST_F(SorrelRun, UsageShowsTheProgramNameAsStarted) {
  ASSERT_EQ(symlink(SORREL.c_str(), path("my sorrel").c_str()), 0) << strerror(errno);
  ASSERT_TRUE(fs::create_directory(path("sub")));
  const struct {
    const char* label;
    std::string program;  // what is executed
    std::string argv0;    // what the program is told its name is
    std::string cwd;
  } names[] = {
      {"full path", SORREL, SORREL, ""},
      {"relative path from the program's directory", "./" + fs::path(SORREL).filename().string(),
       "./" + fs::path(SORREL).filename().string(), fs::path(SORREL).parent_path().string()},
      {"relative symlink", "./my sorrel", "./my sorrel", ""},
      {"relative path up a directory", "../my sorrel", "../my sorrel", path("sub")},
      {"symlink by full path", path("my sorrel"), path("my sorrel"), ""},
      {"name unrelated to the path, with conversions", SORREL, "odd/na%sme%d%n", ""},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.label);
    run_options options;
    options.cwd = n.cwd;
    {
      SCOPED_TRACE("no arguments");
      expect_run(run(n.program, {n.argv0}, options), 1, sorrel_usage(n.argv0));
    }
    {
      SCOPED_TRACE("missing input");
      expect_run(run(n.program, {n.argv0, path("missing.npc"), path("out.nes")}, options), 1, sorrel_usage(n.argv0));
      EXPECT_FALSE(exists(path("out.nes")));
    }
  }
}

// With no argument vector at all there is no name to show. This is tested
// in-process: Linux hands a program started with an empty vector a single
// empty string instead.
TEST(SorrelMain, EmptyArgumentVectorPrintsUsageWithFixedName) {
  char* argv[] = {nullptr};
  FILE* capture_file = tmpfile();
  ASSERT_NE(capture_file, nullptr) << strerror(errno);
  int capture = fileno(capture_file);
  fflush(stdout);
  std::cout.flush();
  int saved = dup(1);
  ASSERT_GE(saved, 0);
  dup2(capture, 1);
  int code = sorrel_main(0, argv);
  fflush(stdout);
  std::cout.flush();
  dup2(saved, 1);
  close(saved);

  std::string printed;
  char chunk[256];
  lseek(capture, 0, SEEK_SET);
  for (ssize_t n; (n = read(capture, chunk, sizeof chunk)) > 0;) printed.append(chunk, static_cast<size_t>(n));
  fclose(capture_file);
  EXPECT_EQ(printed, sorrel_usage("sorrel"));
  EXPECT_EQ(code, 1);
}

// ---------------------------------------------------------------------------
// Failures before the output is opened: one line, an exit code, and the
// output path left exactly as it was, absent or not.

struct failure_case {
  const char* label;
  // Puts the input in place at `in` (or leaves it missing).
  void (*make_input)(const std::string& in);
  std::string message;  // empty: the usage line
  int exit_code;
};

const failure_case FAILURES[] = {
    {"missing input", [](const std::string&) {}, "", 1},
    {"input is a directory", [](const std::string& in) { fs::create_directory(in); }, SORREL_READ_FAILED, 3},
    {"plain iNES image", [](const std::string& in) { write_file(in, simple_container(0x02, 0x01, prg_data(), chr_data())); },
     "", 1},
    {"PRG-ROM one byte short",
     [](const std::string& in) { write_file(in, bad_container(0x82, 0x81, z(drop_last(prg_data(), 1)), z(chr_data()))); },
     SORREL_PRG_MISMATCH, 1},
    {"CHR-ROM one byte long",
     [](const std::string& in) {
       bytes longer = chr_data();
       longer.push_back(0);
       write_file(in, bad_container(0x82, 0x81, z(prg_data()), z(longer)));
     },
     SORREL_CHR_MISMATCH, 1},
    {"both sections short",
     [](const std::string& in) {
       write_file(in, bad_container(0x82, 0x81, z(drop_last(prg_data(), 1)), z(drop_last(chr_data(), 1))));
     },
     SORREL_PRG_MISMATCH, 1},
    {"CHR-ROM block cut short of its header",
     [](const std::string& in) {
       bytes c = bad_container(0x82, 0x81, z(prg_data()), {});
       write_file(in, drop_last(c, 1));
     },
     SORREL_TRUNCATED, 1},
    {"PRG-ROM block_length past the end",
     [](const std::string& in) {
       bytes c = example_container();
       c[16] = c[17] = c[18] = c[19] = 0xFF;
       write_file(in, c);
     },
     SORREL_TRUNCATED, 1},
    {"PRG-ROM block_length 8, plain CHR-ROM: the sections overlap",
     [](const std::string& in) {
       bytes c = simple_container(0x82, 0x01, prg_data(), chr_data());
       c[16] = 8;
       c[17] = c[18] = c[19] = 0;
       write_file(in, c);
     },
     SORREL_CORRUPT, 1},
    {"header cut to 15 bytes",
     [](const std::string& in) {
       bytes c = example_container();
       write_file(in, bytes(c.begin(), c.begin() + 15));
     },
     SORREL_TRUNCATED, 1},
    {"empty input", [](const std::string& in) { write_file(in, {}); }, SORREL_TRUNCATED, 1},
};

TEST_F(SorrelRun, FailuresLeaveTheOutputAlone) {
  const bytes old_contents = {'o', 'l', 'd', ' ', 'i', 'm', 'a', 'g', 'e', '\n'};
  for (const failure_case& c : FAILURES) {
    SCOPED_TRACE(c.label);
    std::string in = path("in.npc");
    std::string out = path("out.nes");
    c.make_input(in);
    std::string expected = c.message.empty() ? sorrel_usage(SORREL) : c.message;
    {
      SCOPED_TRACE("no output file before");
      std::set<std::string> before = listing();
      expect_run(run_sorrel({in, out}), c.exit_code, expected);
      EXPECT_FALSE(exists(out)) << "no output file is created";
      EXPECT_EQ(listing(), before) << "nothing is written anywhere";
    }
    {
      SCOPED_TRACE("existing output file");
      write_file(out, old_contents);
      ASSERT_EQ(chmod(out.c_str(), 0640), 0);
      expect_run(run_sorrel({in, out}), c.exit_code, expected);
      EXPECT_EQ(read_file(out), old_contents) << "the existing file keeps its contents";
      struct stat st;
      ASSERT_EQ(stat(out.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    fs::remove_all(in);
    fs::remove_all(out);
  }
}

// The container buffer cannot be allocated: a sparse 1 GiB input under a
// 256 MiB address-space limit. (Skipped under AddressSanitizer, whose
// shadow memory needs far more address space than any such limit allows.)
TEST_F(SorrelRun, ContainerTooLargeForMemory) {
  if (UNDER_ASAN) GTEST_SKIP() << "an address-space limit cannot be used under AddressSanitizer";
  std::string why;
  if (!test_support::address_space_limit_takes_effect(&why)) GTEST_SKIP() << why;
  std::string in = path("huge.npc");
  int fd = open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0) << strerror(errno);
  close(fd);
  run_options options;
  options.address_space_limit = rlim_t{256} << 20;
  expect_run(run_sorrel({in, path("out.nes")}, options), 2, SORREL_OUT_OF_MEMORY);
  EXPECT_FALSE(exists(path("out.nes")));
}

// An input that reports no size (a pipe, a FIFO, a device, a /proc file)
// is read to its end, and gives what the same bytes give as a file; one
// that never ends stops after the largest container a packer writes
// (3316390 bytes) and one byte more, under a 256 MiB address-space limit so
// that reading on fails as out of memory instead of taking the machine's.
// A regular file through /dev/stdin is still read for its size.
TEST_F(SorrelRun, InputsWithNoSizeAreReadToTheirEnd) {
  write_file(path("game.npc"), example_container());
  bytes trailing = example_container();
  trailing.insert(trailing.end(), 1000, 0xA5);
  write_file(path("trailing.npc"), trailing);
  const bytes good = example_container();
  write_file(path("cut.npc"), bytes(good.begin(), good.begin() + 20));
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0) << strerror(errno);
  // What the shell starts (in a cross build, the emulator's wrapper), and
  // so the name sorrel reports itself by.
  const std::string shell_sorrel = test_support::shell_program(SORREL);
  const struct {
    const char* command;  // sh -c, in the test's directory, with SORREL set
    int exit_code;
    std::string out;
  } cases[] = {
      {"cat game.npc | \"$SORREL\" /dev/stdin out.nes", 0, sorrel_outsize(40976)},
      {"\"$SORREL\" /dev/stdin out.nes < game.npc", 0, sorrel_outsize(40976)},
      {"cat game.npc > fifo & \"$SORREL\" fifo out.nes; code=$?; wait; exit $code", 0, sorrel_outsize(40976)},
      {"cat trailing.npc | \"$SORREL\" /dev/stdin out.nes", 0, sorrel_outsize(40976)},
      {"cat cut.npc | \"$SORREL\" /dev/stdin out.nes", 1, SORREL_TRUNCATED},
      {"\"$SORREL\" cut.npc out.nes", 1, SORREL_TRUNCATED},
      {"\"$SORREL\" /proc/self/cmdline out.nes", 1, sorrel_usage(shell_sorrel)},
      {"\"$SORREL\" /dev/zero out.nes", 3, SORREL_READ_FAILED},
      {"cat /dev/zero | \"$SORREL\" /dev/stdin out.nes", 3, SORREL_READ_FAILED},
      {"head -c 3316390 /dev/zero | \"$SORREL\" /dev/stdin out.nes", 1, sorrel_usage(shell_sorrel)},
      {"head -c 3316391 /dev/zero | \"$SORREL\" /dev/stdin out.nes", 3, SORREL_READ_FAILED},
  };
  run_options options;
  if (!UNDER_ASAN) options.address_space_limit = rlim_t{256} << 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    fs::remove(path("out.nes"));
    const std::string command = "SORREL='" + shell_sorrel + "'; " + c.command;
    expect_run(run("/bin/sh", {"sh", "-c", command}, options), c.exit_code, c.out);
    if (c.exit_code == 0) {
      EXPECT_TRUE(read_file(path("out.nes")) == example_image()) << "the image, as from the file";
    } else {
      EXPECT_FALSE(exists(path("out.nes")));
    }
  }
}

// ---------------------------------------------------------------------------
// The output cannot be opened: the container is decoded, then the usage line.

TEST_F(SorrelRun, OutputThatCannotBeOpenedPrintsUsage) {
  std::string in = path("in.npc");
  write_file(in, example_container());
  ASSERT_TRUE(fs::create_directory(path("outdir")));
  const struct {
    const char* label;
    std::string out;
  } cases[] = {
      {"directory that does not exist", path("nowhere/out.nes")},
      {"output is a directory", path("outdir")},
      {"output path ending in a slash", path("out.nes/")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::set<std::string> before = listing();
    expect_run(run_sorrel({in, c.out}), 1, sorrel_usage(SORREL));
    EXPECT_EQ(listing(), before) << "nothing is written";
    EXPECT_TRUE(fs::is_directory(path("outdir")));
  }
}

// ---------------------------------------------------------------------------
// Successful runs.

TEST_F(SorrelRun, BothSectionsCompressedMakeA40976ByteImage) {
  // Byte 4 = 0x82 (two 16 KiB units), byte 5 = 0x81 (one 8 KiB unit):
  // 16 + 32768 + 8192 = 40976 bytes.
  std::string in = path("game.npc");
  std::string out = path("game.nes");
  write_file(in, example_container());
  expect_run(run_sorrel({in, out}), 0, sorrel_outsize(40976));
  bytes image = read_file(out);
  EXPECT_EQ(image.size(), 40976u);
  EXPECT_TRUE(image == example_image()) << "the output is the header with the flags cleared, PRG-ROM, CHR-ROM";
  EXPECT_EQ(read_file(in), example_container()) << "the input file is not changed";
}

TEST_F(SorrelRun, ImagesOfOtherLayouts) {
  const bytes prg = make_rom_data(PRG_UNIT, 81);
  const bytes chr = make_rom_data(2 * CHR_UNIT, 82);
  const bytes none;
  const struct {
    const char* label;
    uint8_t byte4, byte5;
    const bytes& prg;
    const bytes& chr;
    std::string stdout_text;
  } cases[] = {
      {"plain PRG-ROM, compressed CHR-ROM", 0x01, 0x82, prg, chr, sorrel_outsize(32784)},
      {"compressed PRG-ROM, plain CHR-ROM", 0x81, 0x02, prg, chr, sorrel_outsize(32784)},
      {"compressed PRG-ROM, no CHR-ROM", 0x81, 0x00, prg, none, sorrel_outsize(16400)},
      {"flagged zero-size sections", 0x80, 0x80, none, none, sorrel_outsize(16)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    npc_parts parts{};
    fill_header(parts.header, c.byte4, c.byte5);
    auto section = [](bool flagged, const bytes& data) {
      return flagged ? block_section(data.empty() ? LZO_END_MARKER : z(data)) : plain_section(data);
    };
    parts.prg = section(c.byte4 & SECTION_FLAG, c.prg);
    parts.chr = section(c.byte5 & SECTION_FLAG, c.chr);
    parts.trailing = {'t', 'r', 'a', 'i', 'l'};
    std::string in = path("in.npc");
    std::string out = path("out.nes");
    write_file(in, assemble_container(parts));
    expect_run(run_sorrel({in, out}), 0, c.stdout_text);
    EXPECT_TRUE(read_file(out) == expected_image(parts.header, c.prg, c.chr));
    fs::remove(out);
  }
}

// The image replaces the old file whole; the file keeps its mode, and no
// temporary file is left beside it.
TEST_F(SorrelRun, ExistingOutputIsReplacedAndKeepsItsMode) {
  std::string in = path("in.npc");
  std::string out = path("out.nes");
  write_file(in, example_container());
  write_file(out, bytes(100000, 0xEE));
  ASSERT_EQ(chmod(out.c_str(), 0604), 0);
  const std::set<std::string> before = listing();
  expect_run(run_sorrel({in, out}), 0, sorrel_outsize(40976));
  EXPECT_TRUE(read_file(out) == example_image()) << "exactly the image, nothing of the old contents";
  struct stat after;
  ASSERT_EQ(stat(out.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0604u) << "an existing file keeps its permissions";
  EXPECT_EQ(listing(), before) << "no file is left besides the output";
}

TEST_F(SorrelRun, NewOutputIsOwnerReadWriteOnly) {
  // A umask can only take permission bits away, so with umask 0 the mode
  // seen is exactly the one the program asked for.
  std::string in = path("in.npc");
  write_file(in, example_container());
  for (mode_t mask : {mode_t{0}, mode_t{022}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    std::string out = path("new-" + std::to_string(mask) + ".nes");
    run_options options;
    options.umask_value = mask;
    expect_run(run_sorrel({in, out}, options), 0, sorrel_outsize(40976));
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

// ---------------------------------------------------------------------------
// Writes that fail.

// A device is written to but never removed: a run on /dev/full reports the
// full disk and leaves the device as it was.
TEST_F(SorrelRun, FullDeviceIsReportedAndKept) {
  std::string in = path("in.npc");
  write_file(in, example_container());
  ASSERT_STREQ(strerror(ENOSPC), "No space left on device");

  // The machine's own /dev/full, as a user would name it; the test makes no
  // device of its own.
  struct stat st;
  ASSERT_TRUE(stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode))
      << "precondition: /dev/full, the full-disk device, is missing or not a device";
  expect_run(run_sorrel({in, "/dev/full"}), 4, sorrel_cannot_write("/dev/full", strerror(ENOSPC)));
  ASSERT_EQ(stat("/dev/full", &st), 0) << "/dev/full is never removed";
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// RLIMIT_FSIZE makes a write to a regular file fail with EFBIG once the file
// has reached the limit; the three limits fail the header's, the PRG-ROM's
// and the CHR-ROM's write in turn. A failed run leaves no file behind, and
// an output that existed keeps its old contents.
TEST_F(SorrelRun, FailedWriteLeavesNoIncompleteFile) {
  std::string in = path("in.npc");
  write_file(in, example_container());
  const struct {
    const char* label;
    rlim_t limit;
    bool existed;
  } cases[] = {
      {"header write fails", 0, false},
      {"PRG-ROM write fails", 16, false},
      {"CHR-ROM write fails", 16 + 2 * PRG_UNIT, false},
      {"PRG-ROM write fails, output existed", 16, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string out = path("out.nes");
    if (c.existed) write_file(out, bytes(10, 'x'));
    const std::set<std::string> before = listing();
    run_options options;
    options.file_size_limit = c.limit;
    expect_run(run_sorrel({in, out}, options), 4, sorrel_cannot_write(out, strerror(EFBIG)));
    EXPECT_EQ(listing(), before) << "no temporary file is left, and no new file appears";
    if (c.existed) {
      EXPECT_TRUE(read_file(out) == bytes(10, 'x')) << "the old output keeps its contents";
    }
    fs::remove(out);
  }
}

}  // namespace
