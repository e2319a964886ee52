// SPDX-License-Identifier: MIT
// fault_test.cpp - file-system faults for both programs, one table.
//
// Each case runs the built kelp or sorrel as a user would, in a fresh
// temporary directory, with one fault in its input or output: a missing
// input, an input that is a directory or cannot be read, a container that
// fails to decode, an output on a full disk (/dev/full), in a directory that
// does not exist, or that is itself a directory. It checks the exact
// standard output, the exit code, that nothing reaches standard error, and
// what the fault must leave behind: an existing output file with its old
// contents whenever the run fails before the output is opened, no new file
// anywhere, /dev/full still a character device, a directory still a
// directory with its contents.
//
// The tests run as root, for whom file modes do not stop a read; the cases
// with an unreadable input therefore run the program as the user nobody.
// nobody may be unable to reach the build tree (a checkout under /root is
// behind a mode-0700 directory), so those cases run a copy of the program
// from a directory of their own under /tmp, with their files in another,
// both open to everyone. Run by another user, they run the program as that
// user, for whom mode 000 stops the read; they are skipped, with the
// reason, only where that user can read the file all the same.
#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "hardening_support.h"
#include "lz77_decode.h"
#include "npc_fixture.h"
#include "program_texts.h"

namespace {

using hardening::copy_for_everyone;
using hardening::list_dir;
using hardening::OPEN_TMP;
using hardening::replace_all;


enum class program { kelp, sorrel };

enum class input_kind {
  good,          // kelp: a small file; sorrel: a good container (two compressed sections)
  missing,       // no such file
  directory,     // a directory
  unreadable,    // a file of mode 000, the program running as nobody
  too_large,     // kelp: a (sparse) file of 2^24 bytes
  plain_ines,    // sorrel: neither section flagged
  prg_mismatch,  // sorrel: the PRG-ROM stream decodes to one byte fewer
  chr_mismatch,  // sorrel: the CHR-ROM stream decodes to one byte more
  truncated,     // sorrel: the file ends inside the PRG-ROM block header
};

enum class output_kind {
  existing_file,   // a regular file with contents of its own
  dev_full,        // /dev/full: every write fails with ENOSPC
  in_missing_dir,  // a path whose directory does not exist
  directory,       // an existing directory
};

struct fault_case {
  const char* label;
  program tool;
  input_kind input;
  output_kind output;
  // Exact standard output (program_texts.h). {in}, {out}, {argv0} and
  // {ENOSPC}, {ENOENT}, {EISDIR} (the system's error texts) are filled in.
  std::string expected_stdout;
  int exit_code;
};

// Names the case in test listings instead of a dump of its bytes.
void PrintTo(const fault_case& c, std::ostream* os) { *os << c.label; }

const char* const OLD_CONTENTS = "an existing output file that must survive\n";

const fault_case CASES[] = {
    // Control rows: the same fixtures without a fault succeed.
    {"kelp_no_fault", program::kelp, input_kind::good, output_kind::existing_file,
     KELP_OK, 0},
    {"sorrel_no_fault", program::sorrel, input_kind::good, output_kind::existing_file,
     sorrel_outsize(40976), 0},

    // kelp: failures before the output is opened.
    {"kelp_input_missing", program::kelp, input_kind::missing, output_kind::existing_file,
     kelp_cannot_open("{in}"), 1},
    {"kelp_input_is_directory", program::kelp, input_kind::directory, output_kind::existing_file,
     kelp_cannot_open("{in}"), 1},
    {"kelp_input_unreadable", program::kelp, input_kind::unreadable, output_kind::existing_file,
     kelp_cannot_open("{in}"), 1},
    {"kelp_input_too_large", program::kelp, input_kind::too_large, output_kind::existing_file,
     kelp_too_large("{in}"), 2},
    // kelp: output faults.
    {"kelp_output_full_disk", program::kelp, input_kind::good, output_kind::dev_full,
     kelp_cannot_write("{out}", "{ENOSPC}"), 3},
    {"kelp_output_in_missing_directory", program::kelp, input_kind::good,
     output_kind::in_missing_dir, kelp_cannot_write("{out}", "{ENOENT}"), 3},
    {"kelp_output_is_directory", program::kelp, input_kind::good, output_kind::directory,
     kelp_cannot_write("{out}", "{EISDIR}"), 3},

    // sorrel: failures before the output is opened.
    {"sorrel_input_missing", program::sorrel, input_kind::missing, output_kind::existing_file,
     SORREL_USAGE, 1},
    {"sorrel_input_is_directory", program::sorrel, input_kind::directory,
     output_kind::existing_file, SORREL_READ_FAILED, 3},
    {"sorrel_input_unreadable", program::sorrel, input_kind::unreadable,
     output_kind::existing_file, SORREL_USAGE, 1},
    {"sorrel_input_plain_ines", program::sorrel, input_kind::plain_ines,
     output_kind::existing_file, SORREL_USAGE, 1},
    {"sorrel_input_prg_size_mismatch", program::sorrel, input_kind::prg_mismatch,
     output_kind::existing_file, SORREL_PRG_MISMATCH, 1},
    {"sorrel_input_chr_size_mismatch", program::sorrel, input_kind::chr_mismatch,
     output_kind::existing_file, SORREL_CHR_MISMATCH, 1},
    {"sorrel_input_truncated", program::sorrel, input_kind::truncated, output_kind::existing_file,
     SORREL_TRUNCATED, 1},
    // sorrel: output faults.
    {"sorrel_output_full_disk", program::sorrel, input_kind::good, output_kind::dev_full,
     sorrel_cannot_write("{out}", "{ENOSPC}"), 4},
    {"sorrel_output_in_missing_directory", program::sorrel, input_kind::good,
     output_kind::in_missing_dir, SORREL_USAGE, 1},
    {"sorrel_output_is_directory", program::sorrel, input_kind::good, output_kind::directory,
     SORREL_USAGE, 1},
};

// The fixtures: a kelp input, and sorrel's good container with the image it
// must become (two units of PRG-ROM, one of CHR-ROM, both compressed).
const bytes KELP_INPUT = test_support::to_bytes(
    "kelp input: abcabcabcabc, a run 00000000000000000000 and some text\n");
const bytes PRG = make_rom_data(2 * 16384, 1);
const bytes CHR = make_rom_data(8192, 2);

class fault : public ::testing::TestWithParam<fault_case> {};

TEST_P(fault, leaves_everything_as_it_should) {
  const fault_case& c = GetParam();
  const bool is_kelp = c.tool == program::kelp;
  // Root reads a file of mode 000; nobody does not.
  const bool as_nobody = c.input == input_kind::unreadable && geteuid() == 0;
  test_support::temp_dir dir("romtools-test", as_nobody ? OPEN_TMP : "");
  std::optional<test_support::temp_dir> program_dir;
  std::string binary = is_kelp ? KELP_PATH : SORREL_PATH;
  if (as_nobody) {
    program_dir.emplace("romtools-program", OPEN_TMP);
    std::string problem;
    binary = copy_for_everyone(binary, *program_dir, &problem);
    ASSERT_NE(binary, "") << problem;
  }

  // Input.
  std::string in = dir / (is_kelp ? "in.bin" : "in.npc");
  switch (c.input) {
    case input_kind::good:
      test_support::write_file(in, is_kelp ? KELP_INPUT
                                        : simple_container(0x82, 0x81, PRG, CHR));
      break;
    case input_kind::missing: in = dir / "no-such-input"; break;
    case input_kind::directory:
      in = dir / "input-dir";
      ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
      break;
    case input_kind::unreadable:
      test_support::write_file(in, is_kelp ? KELP_INPUT
                                        : simple_container(0x82, 0x81, PRG, CHR));
      ASSERT_EQ(chmod(in.c_str(), 0), 0);
      if (as_nobody) {
        // nobody must reach the directory, and could overwrite the old output.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
      } else if (const int fd = open(in.c_str(), O_RDONLY); fd >= 0) {
        close(fd);
        GTEST_SKIP() << "this user (uid " << geteuid() << ") reads a file of mode 000 all the "
                     << "same (CAP_DAC_OVERRIDE?) and, not being root, cannot become nobody";
      }
      break;
    case input_kind::too_large:
      test_support::write_file(in, {});
      ASSERT_EQ(truncate(in.c_str(), off_t{1} << 24), 0);
      break;
    case input_kind::plain_ines:
      test_support::write_file(in, simple_container(0x02, 0x01, PRG, CHR));
      break;
    case input_kind::prg_mismatch: {
      const bytes short_prg(PRG.begin(), PRG.end() - 1);
      test_support::write_file(in, simple_container(0x82, 0x81, short_prg, CHR));
      break;
    }
    case input_kind::chr_mismatch: {
      bytes long_chr = CHR;
      long_chr.push_back(0x55);
      test_support::write_file(in, simple_container(0x82, 0x81, PRG, long_chr));
      break;
    }
    case input_kind::truncated: {
      bytes cut = simple_container(0x82, 0x81, PRG, CHR);
      cut.resize(20);  // header, then 4 of the 8 block-header bytes
      test_support::write_file(in, cut);
      break;
    }
  }

  // Output.
  std::string out;
  const std::string kept = dir / "output-dir/kept";
  switch (c.output) {
    case output_kind::existing_file:
      out = dir / "out.bin";
      test_support::write_file(out, test_support::to_bytes(OLD_CONTENTS));
      if (as_nobody) {
        ASSERT_EQ(chmod(out.c_str(), 0666), 0);
      }
      break;
    case output_kind::dev_full:
      out = "/dev/full";
      {
        std::string problem;
        ASSERT_TRUE(hardening::dev_full_intact(&problem))
            << "precondition: a full-disk device; " << problem;
      }
      break;
    case output_kind::in_missing_dir: out = dir / "no-such-dir/out.bin"; break;
    case output_kind::directory:
      out = dir / "output-dir";
      ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
      test_support::write_file(kept, test_support::to_bytes(OLD_CONTENTS));
      break;
  }

  const std::set<std::string> before = list_dir(dir.path());
  test_support::run_options options;
  options.as_nobody = as_nobody;
  const test_support::run_result r = test_support::run_program(binary, {binary, in, out}, options);
  ASSERT_TRUE(r.started) << (as_nobody ? "as nobody: " : "") << r.start_error;

  std::string expected = c.expected_stdout;
  expected = replace_all(expected, "{in}", in);
  expected = replace_all(expected, "{out}", out);
  expected = replace_all(expected, "{argv0}", binary);
  expected = replace_all(expected, "{ENOSPC}", std::strerror(ENOSPC));
  expected = replace_all(expected, "{ENOENT}", std::strerror(ENOENT));
  expected = replace_all(expected, "{EISDIR}", std::strerror(EISDIR));
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_EQ(r.err, "") << "nothing goes to standard error";

  // No file appears and none disappears (a control row only replaces out.bin).
  EXPECT_EQ(list_dir(dir.path()), before);

  switch (c.output) {
    case output_kind::existing_file: {
      bytes now;
      ASSERT_TRUE(test_support::read_file(out, &now));
      if (c.exit_code != 0) {
        EXPECT_EQ(std::string(now.begin(), now.end()), OLD_CONTENTS) << "the old output was touched";
      } else if (is_kelp) {
        const lz77_reference::decode_result d = lz77_reference::decode_lz77(now);
        EXPECT_EQ(d.status, lz77_reference::decode_status::ok)
            << lz77_reference::decode_status_name(d.status);
        EXPECT_EQ(d.consumed, now.size());
        EXPECT_EQ(d.output, KELP_INPUT);
      } else {
        uint8_t header[NPC_HEADER_SIZE];
        fill_header(header, 0x82, 0x81);
        EXPECT_EQ(now, expected_image(header, PRG, CHR));
      }
      break;
    }
    case output_kind::dev_full: {
      std::string problem;
      EXPECT_TRUE(hardening::dev_full_intact(&problem)) << problem;
      break;
    }
    case output_kind::in_missing_dir:
      EXPECT_FALSE(test_support::exists(dir / "no-such-dir"));
      break;
    case output_kind::directory: {
      EXPECT_TRUE(test_support::is_directory(out));
      bytes now;
      ASSERT_TRUE(test_support::read_file(kept, &now));
      EXPECT_EQ(std::string(now.begin(), now.end()), OLD_CONTENTS);
      EXPECT_EQ(list_dir(out), (std::set<std::string>{".", "..", "kept"}));
      break;
    }
  }
  // The input is read, never changed (a missing one is not created).
  if (c.input == input_kind::missing) {
    EXPECT_FALSE(test_support::exists(in));
  }
  if (c.input == input_kind::directory) {
    EXPECT_TRUE(test_support::is_directory(in));
  }
}

INSTANTIATE_TEST_SUITE_P(table, fault, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<fault_case>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
