// SPDX-License-Identifier: MIT
// valgrind_paths.cpp - runs one program under valgrind's memcheck on every
// exit path.
//
//   valgrind_paths kelp|sorrel PROGRAM VALGRIND [sanitized]
//
// For each path (success, usage, missing input, a bad input, a write
// failure) the program runs on a small case under
//   valgrind --error-exitcode=99 --leak-check=full
//            --errors-for-leak-kinds=all --show-leak-kinds=all
// and must end with its own exit code and its own output, byte for byte
// (program_texts.h): an exit code of 99 means valgrind found an error or a leak of any kind, and
// its report is printed. Exits 0 when every path is clean, 1 otherwise, and
// 77 (skipped) when valgrind is missing or the program was built with
// AddressSanitizer, which does not run under valgrind.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "hardening_support.h"
#include "npc_fixture.h"
#include "program_texts.h"

namespace {

constexpr int SKIPPED = 77;
constexpr int VALGRIND_FOUND_SOMETHING = 99;

struct path_case {
  const char* label;
  std::vector<std::string> args;  // after the program name; "{dir}" is the temp directory
  int exit_code;
  std::string expected_stdout;  // "{dir}" filled in as in args
};

std::string fill(std::string s, const std::string& dir) {
  const std::string key = "{dir}";
  for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + dir.size()))
    s.replace(at, key.size(), dir);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::printf("usage: valgrind_paths kelp|sorrel PROGRAM VALGRIND [sanitized]\n");
    return 2;
  }
  const std::string tool = argv[1];
  const std::string program = argv[2];
  const std::string valgrind = argv[3];
  if (argc == 5 && std::strcmp(argv[4], "sanitized") == 0) {
    std::printf("skipped: built with AddressSanitizer, which does not run under valgrind\n");
    return SKIPPED;
  }
  if (valgrind.empty() || access(valgrind.c_str(), X_OK) != 0) {
    std::printf("skipped: valgrind not found (%s)\n", valgrind.c_str());
    return SKIPPED;
  }

  test_support::temp_dir dir;
  const std::string no_space = std::strerror(ENOSPC);
  const std::string no_entry = std::strerror(ENOENT);
  std::vector<path_case> cases;
  if (tool == "kelp") {
    test_support::write_file(dir / "in.txt",
                          test_support::to_bytes("abcabcabcabc hello world, hello 0000000000000000000"));
    cases = {
        {"success", {"{dir}/in.txt", "{dir}/out.lz"}, 0, KELP_OK},
        {"usage", {"{dir}/in.txt"}, 0, KELP_USAGE},
        {"help request", {"?", "{dir}/out.lz"}, 0, KELP_USAGE},
        {"missing input", {"{dir}/missing", "{dir}/out.lz"}, 1, kelp_cannot_open("{dir}/missing")},
        {"input is a directory", {"{dir}", "{dir}/out.lz"}, 1, kelp_cannot_open("{dir}")},
        {"write failure", {"{dir}/in.txt", "/dev/full"}, 3,
         kelp_cannot_write("/dev/full", no_space)},
        {"output cannot be created", {"{dir}/in.txt", "{dir}/no-dir/out.lz"}, 3,
         kelp_cannot_write("{dir}/no-dir/out.lz", no_entry)},
    };
  } else if (tool == "sorrel") {
    const bytes prg = make_rom_data(16384, 3);
    const bytes chr = make_rom_data(8192, 4);
    test_support::write_file(dir / "good.npc", simple_container(0x81, 0x81, prg, chr));
    test_support::write_file(dir / "plain.npc", simple_container(0x01, 0x01, prg, chr));
    // The CHR-ROM stream decodes to one byte fewer: the PRG-ROM buffer has
    // been allocated already and must be released on this path too.
    const bytes short_chr(chr.begin(), chr.end() - 1);
    test_support::write_file(dir / "bad.npc", simple_container(0x81, 0x81, prg, short_chr));
    bytes cut = simple_container(0x81, 0x81, prg, chr);
    cut.resize(20);
    test_support::write_file(dir / "cut.npc", cut);
    cases = {
        {"success", {"{dir}/good.npc", "{dir}/out.nes"}, 0, sorrel_outsize(24592)},
        {"usage", {"{dir}/good.npc"}, 1, sorrel_usage(program)},
        {"missing input", {"{dir}/missing.npc", "{dir}/out.nes"}, 1, sorrel_usage(program)},
        {"input is a directory", {"{dir}", "{dir}/out.nes"}, 3, SORREL_READ_FAILED},
        {"not compressed", {"{dir}/plain.npc", "{dir}/out.nes"}, 1, sorrel_usage(program)},
        {"bad container", {"{dir}/bad.npc", "{dir}/out.nes"}, 1, SORREL_CHR_MISMATCH},
        {"truncated container", {"{dir}/cut.npc", "{dir}/out.nes"}, 1, SORREL_TRUNCATED},
        {"write failure", {"{dir}/good.npc", "/dev/full"}, 4,
         sorrel_cannot_write("/dev/full", no_space)},
        {"output cannot be opened", {"{dir}/good.npc", "{dir}/no-dir/out.nes"}, 1,
         sorrel_usage(program)},
    };
  } else {
    std::printf("unknown program %s\n", tool.c_str());
    return 2;
  }

  // Both programs' write-failure paths write to /dev/full, which the
  // suite never alters: without it the run fails, saying why.
  std::string dev_full_problem;
  if (!hardening::dev_full_intact(&dev_full_problem)) {
    std::printf("precondition failed: %s\n", dev_full_problem.c_str());
    return 1;
  }

  int failures = 0;
  for (const path_case& c : cases) {
    const std::string log = dir / "valgrind.log";
    std::vector<std::string> command = {valgrind,
                                        "-q",
                                        "--error-exitcode=99",
                                        "--leak-check=full",
                                        "--errors-for-leak-kinds=all",
                                        "--show-leak-kinds=all",
                                        "--log-file=" + log,
                                        program};
    for (const std::string& a : c.args) command.push_back(fill(a, dir.path()));
    const test_support::run_result r = test_support::run_program(valgrind, command);

    const bool dev_full_ok = hardening::dev_full_intact(&dev_full_problem);
    bool ok = r.started && r.exit_code == c.exit_code &&
              r.out == fill(c.expected_stdout, dir.path()) && dev_full_ok;
    std::printf("%-26s exit %d (want %d)%s\n", c.label, r.exit_code, c.exit_code,
                ok ? "" : "  FAILED");
    if (!ok) {
      ++failures;
      if (!r.started) std::printf("  not started: %s\n", r.start_error.c_str());
      if (!dev_full_ok) std::printf("  %s\n", dev_full_problem.c_str());
      if (r.exit_code == VALGRIND_FOUND_SOMETHING) std::printf("  valgrind reported errors:\n");
      std::printf("  stdout: %s\n", r.out.c_str());
      std::printf("  wanted: %s\n", fill(c.expected_stdout, dir.path()).c_str());
      bytes report;
      if (test_support::read_file(log, &report))
        std::printf("%.*s\n", static_cast<int>(report.size()),
                    reinterpret_cast<const char*>(report.data()));
    }
    unlink(log.c_str());
    unlink((dir / "out.lz").c_str());
    unlink((dir / "out.nes").c_str());
  }
  return failures == 0 ? 0 : 1;
}
