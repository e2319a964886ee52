// SPDX-License-Identifier: MIT
// kelp_cli_test.cpp - the kelp program as a user runs it: the built binary,
// started in a fresh temporary directory per test, with its exact standard
// output, its exit code and the files it leaves behind. The one path a real
// process cannot reach (an empty argument vector) calls kelp_main in-process.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelp_cli.h"
#include "lz77_decode.h"
#include "plain_encoder.h"
#include "program_texts.h"
#include "random_source.h"
#include "run_program.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

using test_support::read_file;
using test_support::run_result;
using test_support::to_bytes;
using test_support::write_file;

bytes plain_stream(const bytes& input) {
  bytes out(4 + input.size() + (input.size() + 7) / 8);
  out.resize(static_cast<size_t>(
      plain_encode(input.data(), static_cast<int32_t>(input.size()), out.data())));
  return out;
}

class KelpProgram : public ::testing::Test {
 protected:
  // Runs kelp with the given words after the program's name, in dir_, and
  // collects standard output and standard error separately.
  run_result run(const std::vector<std::string>& words, const std::string& argv0 = "kelp") {
    std::vector<std::string> argv = {argv0};
    argv.insert(argv.end(), words.begin(), words.end());
    test_support::run_options options;
    options.cwd = dir_.path();
    const run_result result = test_support::run_program(KELP_PATH, argv, options);
    if (!result.started) {
      ADD_FAILURE() << "kelp did not start: " << result.start_error;
      return result;
    }
    EXPECT_GE(result.exit_code, 0) << "kelp did not exit normally (signal " << -result.exit_code << ")";
    EXPECT_EQ(result.err, "") << "kelp wrote to standard error";
    return result;
  }

  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_.path())) {
      names.insert(e.path().filename().string());
    }
    return names;
  }

  fs::path path(const std::string& name) const { return dir_ / name; }

  // Runs kelp on `input` twice, refused both times: onto an existing output
  // "kept.lz", which keeps its contents, and onto a new name "new.lz", which
  // does not appear. Returns both runs for their texts and exit codes.
  std::vector<run_result> run_refused(const std::string& input) {
    const bytes previous = to_bytes("previous output, must survive");
    write_file(path("kept.lz"), previous);
    std::vector<run_result> runs = {run({input, "kept.lz"}), run({input, "new.lz"})};
    EXPECT_TRUE(read_file(path("kept.lz")) == previous) << "the existing output changed";
    EXPECT_FALSE(fs::exists(path("new.lz"))) << "a new output appeared";
    return runs;
  }

  // Expects `name` to be a well-formed stream of `original`, byte for byte
  // the stream the plain encoder gives.
  void expect_compressed(const std::string& name, const bytes& original) {
    const bytes stream = read_file(path(name));
    const lz77_reference::decode_result r = lz77_reference::decode_lz77(stream);
    ASSERT_EQ(r.status, lz77_reference::decode_status::ok)
        << lz77_reference::decode_status_name(r.status);
    EXPECT_EQ(r.consumed, stream.size()) << "bytes follow the last token";
    EXPECT_TRUE(r.output == original) << "decoded bytes differ from the input";
    EXPECT_TRUE(stream == plain_stream(original)) << "stream differs from plain_encode's";
  }

  test_support::temp_dir dir_{"kelp_cli_test"};
};

TEST_F(KelpProgram, WrongNumberOfWordsPrintsUsage) {
  const std::vector<std::vector<std::string>> word_lists = {
      {}, {"in.bin"}, {"in.bin", "out.lz", "extra"}, {"in.bin", "out.lz", "x", "y"}};
  write_file(path("in.bin"), to_bytes("some input"));
  for (const std::vector<std::string>& words : word_lists) {
    SCOPED_TRACE("argument count " + std::to_string(words.size() + 1));
    const run_result r = run(words);
    EXPECT_EQ(r.out, KELP_USAGE);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(files(), std::set<std::string>{"in.bin"});
  }
}

TEST_F(KelpProgram, UsageNamesTheProgramKelpWhateverItWasStartedAs) {
  const run_result r = run({}, "/usr/local/bin/renamed-tool");
  EXPECT_EQ(r.out, KELP_USAGE);
  EXPECT_EQ(r.exit_code, 0);
}

TEST_F(KelpProgram, QuestionMarkAsInputPrintsUsageAndTouchesNothing) {
  write_file(path("?"), to_bytes("a file really named ?"));
  const run_result r = run({"?", "out.lz"});
  EXPECT_EQ(r.out, KELP_USAGE);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(files(), std::set<std::string>{"?"});
}

TEST_F(KelpProgram, NamesContainingQuestionMarksAreOrdinaryFiles) {
  const bytes content = to_bytes("question marks are ordinary bytes in a name ????");
  for (const std::string name : {"a?b", "?x", "x?", "??"}) {
    SCOPED_TRACE(name);
    write_file(path(name), content);
    const run_result r = run({name, name + ".lz"});
    EXPECT_EQ(r.out, KELP_OK);
    EXPECT_EQ(r.exit_code, 0);
    expect_compressed(name + ".lz", content);
  }
}

TEST_F(KelpProgram, InputThatCannotBeOpened) {
  fs::create_directory(path("subdir"));
  struct missing_case {
    const char* label;
    std::string input;
  };
  const missing_case cases[] = {
      {"missing file", "missing.bin"},
      {"name with a question mark", "??"},
      {"path as typed", "./subdir/../missing.bin"},
      {"directory", "subdir"},
      {"directory with a trailing slash", "subdir/"},
  };
  for (const missing_case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const run_result& r : run_refused(c.input)) {
      EXPECT_EQ(r.out, kelp_cannot_open(c.input));
      EXPECT_EQ(r.exit_code, 1);
    }
    EXPECT_TRUE(fs::is_directory(path("subdir")));
  }
}

TEST_F(KelpProgram, EmptyInputGivesTheHeaderAlone) {
  write_file(path("empty"), {});
  const run_result r = run({"empty", "empty.lz"});
  EXPECT_EQ(r.out, KELP_OK);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(read_file(path("empty.lz")) == (bytes{0x10, 0x00, 0x00, 0x00}));
}

TEST_F(KelpProgram, ExistingLongerOutputIsTruncated) {
  write_file(path("in"), to_bytes("abcabcabcabc"));
  write_file(path("out.lz"), bytes(10000, 0xEE));
  const run_result r = run({"in", "out.lz"});
  EXPECT_EQ(r.out, KELP_OK);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(read_file(path("out.lz")) ==
              (bytes{0x10, 0x0C, 0x00, 0x00, 0x1F, 0x61, 0x62, 0x63, 0x60, 0x02}));
}

TEST_F(KelpProgram, SameNameForInputAndOutputReplacesTheFile) {
  std::string s;
  for (int i = 0; i < 300; ++i) s += "line " + std::to_string(i % 17) + " of the same file\n";
  const bytes content = to_bytes(s);
  write_file(path("data"), content);
  const run_result r = run({"data", "data"});
  EXPECT_EQ(r.out, KELP_OK);
  EXPECT_EQ(r.exit_code, 0);
  expect_compressed("data", content);
  EXPECT_EQ(files(), std::set<std::string>{"data"});
}

TEST_F(KelpProgram, RealFileRoundTrip) {
  std::string s;
  test_support::random_source rng(31337);
  static const char* const words[] = {"sprite", "palette", "tile", "bank", "map", "the", "of",
                                      "load", "VRAM", "frame", "0x0600", "bg", "obj"};
  while (s.size() < 6000) {
    s += words[rng.next() % (sizeof words / sizeof words[0])];
    s += rng.next() % 7 == 0 ? "\n" : " ";
  }
  const bytes content = to_bytes(s);
  write_file(path("notes.txt"), content);
  const run_result r = run({"notes.txt", "notes.lz"});
  EXPECT_EQ(r.out, KELP_OK);
  EXPECT_EQ(r.exit_code, 0);
  expect_compressed("notes.lz", content);
  EXPECT_TRUE(read_file(path("notes.txt")) == content) << "the input was changed";
}

TEST_F(KelpProgram, OutputThatCannotBeWritten) {
  const bytes content = to_bytes("input that cannot be stored anywhere useful, 4K code table");
  write_file(path("in"), content);
  write_file(path("plainfile"), to_bytes("x"));
  fs::create_directory(path("outdir"));
  struct write_case {
    const char* label;
    std::string output;
    std::string reason;
  };
  const write_case cases[] = {
      {"missing directory", "nodir/out.lz", "No such file or directory"},
      {"existing directory", "outdir", "Is a directory"},
      {"below a regular file", "plainfile/out.lz", "Not a directory"},
      {"full device", "/dev/full", "No space left on device"},
  };
  for (const write_case& c : cases) {
    SCOPED_TRACE(c.label);
    const run_result r = run({"in", c.output});
    EXPECT_EQ(r.out, kelp_cannot_write(c.output, c.reason));
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(files(), (std::set<std::string>{"in", "outdir", "plainfile"}));
    EXPECT_TRUE(fs::is_directory(path("outdir")));
    EXPECT_TRUE(fs::is_empty(path("outdir")));
    EXPECT_TRUE(read_file(path("plainfile")) == to_bytes("x"));
    EXPECT_TRUE(read_file(path("in")) == content);
  }
  struct stat st {};
  ASSERT_EQ(stat("/dev/full", &st), 0) << std::strerror(errno);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/full is no longer a character device";
}

// A sparse file of the given size (reads as zeros).
void make_sparse(const fs::path& p, off_t size) {
  int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(ftruncate(fd, size), 0) << std::strerror(errno);
  close(fd);
}

TEST_F(KelpProgram, InputOf16MiBIsRefused) {
  make_sparse(path("huge"), off_t{1} << 24);
  for (const run_result& r : run_refused("huge")) {
    EXPECT_EQ(r.out, kelp_too_large("huge"));
    EXPECT_EQ(r.exit_code, 2);
  }
}

TEST_F(KelpProgram, InputOf16MiBLessOneIsCompressed) {
  const size_t n = (size_t{1} << 24) - 1;
  make_sparse(path("largest"), static_cast<off_t>(n));
  const run_result r = run({"largest", "largest.lz"});
  EXPECT_EQ(r.out, KELP_OK);
  EXPECT_EQ(r.exit_code, 0);
  const bytes stream = read_file(path("largest.lz"));
  ASSERT_GE(stream.size(), 4u);
  EXPECT_TRUE((bytes(stream.begin(), stream.begin() + 4) == bytes{0x10, 0xFF, 0xFF, 0xFF}));
  const lz77_reference::decode_result d = lz77_reference::decode_lz77(stream);
  ASSERT_EQ(d.status, lz77_reference::decode_status::ok)
      << lz77_reference::decode_status_name(d.status);
  EXPECT_EQ(d.consumed, stream.size());
  ASSERT_EQ(d.output.size(), n);
  EXPECT_TRUE(d.output == bytes(n, 0x00));
}

// An input the file system cannot size (a pipe, a FIFO, a character device,
// a /proc file that reports 0 bytes) is read to its end, up to the 24-bit
// limit; more is refused as "Too large" like a large regular file, and
// nothing is written. Pipes and FIFOs are fed by cat from a file "data",
// through the shell, as a user would.
enum class feed {
  by_name,  // kelp opens the input itself
  pipe,     // cat data | kelp /dev/stdin out.lz
  fifo,     // cat data > in.fifo & kelp in.fifo out.lz
};

struct unsized_input_case {
  const char* label;
  feed how;
  std::string input;    // the input name kelp is given
  size_t fed;           // bytes of "data" fed through the pipe or FIFO
  bool accepted;        // false: refused as too large
  std::string content;  // for by_name: what the input delivers
};

TEST_F(KelpProgram, InputsThatCannotBeSizedAreReadToTheirEnd) {
  const unsized_input_case cases[] = {
      {"pipe, more than it holds at once", feed::pipe, "/dev/stdin", 200000, true, ""},
      {"FIFO", feed::fifo, "in.fifo", 200000, true, ""},
      {"/proc file", feed::by_name, "/proc/self/cmdline", 0, true,
       std::string("kelp\0/proc/self/cmdline\0out.lz\0", 31)},
      {"character device with nothing in it", feed::by_name, "/dev/null", 0, true, ""},
      {"endless character device", feed::by_name, "/dev/zero", 0, false, ""},
      {"pipe of 16,777,215 bytes", feed::pipe, "/dev/stdin", (size_t{1} << 24) - 1, true, ""},
      {"pipe of 16,777,216 bytes", feed::pipe, "/dev/stdin", size_t{1} << 24, false, ""},
  };
  std::string rows_skipped;  // rows whose input is not what they take it for here
  for (const unsized_input_case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string why;
    if (c.input.rfind("/proc/", 0) == 0 &&
        !test_support::proc_file_reports_no_size(c.input.c_str(), &why)) {
      rows_skipped += std::string(rows_skipped.empty() ? "" : "; ") + c.label + ": " + why;
      continue;
    }
    fs::remove(path("out.lz"));
    fs::remove(path("in.fifo"));
    bytes content = to_bytes(c.content);
    if (c.how != feed::by_name) {
      if (c.fed > 1000000) {
        make_sparse(path("data"), static_cast<off_t>(c.fed));  // zeros
        content.assign(c.fed, 0);
      } else {
        test_support::random_source rng(4242);
        content.resize(c.fed);
        for (uint8_t& b : content) b = static_cast<uint8_t>('a' + rng.next() % 8);
        write_file(path("data"), content);
      }
    }
    if (c.how == feed::fifo) {
      ASSERT_EQ(mkfifo(path("in.fifo").c_str(), 0600), 0) << strerror(errno);
    }
    const std::set<std::string> before = files();

    run_result r;
    if (c.how == feed::by_name) {
      r = run({c.input, "out.lz"});
    } else {
      const char* script = c.how == feed::pipe
                               ? "cat data | \"$0\" /dev/stdin out.lz"
                               : "cat data > in.fifo & \"$0\" in.fifo out.lz; s=$?; wait; exit $s";
      test_support::run_options options;
      options.cwd = dir_.path();
      r = test_support::run_program("/bin/sh", {"sh", "-c", script, test_support::shell_program(KELP_PATH)}, options);
      ASSERT_TRUE(r.started) << r.start_error;
      EXPECT_EQ(r.err, "");
    }
    if (c.accepted) {
      EXPECT_EQ(r.out, KELP_OK);
      EXPECT_EQ(r.exit_code, 0);
      const bytes stream = read_file(path("out.lz"));
      const lz77_reference::decode_result d = lz77_reference::decode_lz77(stream);
      ASSERT_EQ(d.status, lz77_reference::decode_status::ok)
          << lz77_reference::decode_status_name(d.status);
      EXPECT_EQ(d.consumed, stream.size());
      EXPECT_EQ(d.output.size(), content.size());
      EXPECT_TRUE(d.output == content) << "decoded bytes differ from what the input delivered";
      std::set<std::string> after = before;
      after.insert("out.lz");
      EXPECT_EQ(files(), after);
    } else {
      EXPECT_EQ(r.out, kelp_too_large(c.input));
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_EQ(files(), before) << "nothing is written";
    }
  }
  if (!rows_skipped.empty()) GTEST_SKIP() << "the other rows passed; skipped " << rows_skipped;
}

// sysfs reports a size of 4096 for its attribute files but delivers only
// their few bytes of text: the read comes up short of n.
TEST_F(KelpProgram, ShortReadIsACannotReadFailure) {
  const char* candidates[] = {"/sys/devices/system/cpu/online",
                              "/sys/kernel/mm/transparent_hugepage/enabled"};
  std::string input;
  for (const char* c : candidates) {
    struct stat st {};
    if (stat(c, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) continue;
    std::ifstream f(c, std::ios::binary);
    if (!f) continue;
    const std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (content.size() < static_cast<size_t>(st.st_size)) {
      input = c;
      break;
    }
  }
  if (input.empty()) GTEST_SKIP() << "no file here whose reported size exceeds its content";

  // The reason is the system's: only the line around it is known.
  const std::string line = kelp_cannot_read(input, "");
  const std::string before_reason = line.substr(0, line.size() - 1);
  for (const run_result& r : run_refused(input)) {
    EXPECT_EQ(r.out.substr(0, before_reason.size()), before_reason);
    ASSERT_GT(r.out.size(), before_reason.size() + 1);
    EXPECT_EQ(r.out.find('\n', before_reason.size()), r.out.size() - 1) << "not one line: " << r.out;
    EXPECT_EQ(r.exit_code, 2);
  }
}

TEST(KelpMain, EmptyArgumentVectorPrintsOnlyTheExecutableError) {
  char* argv[] = {nullptr};
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  const int code = kelp_main(0, argv);
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, KELP_NO_PROGRAM_NAME);
  EXPECT_EQ(code, 0);
}

}  // namespace
