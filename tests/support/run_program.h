// SPDX-License-Identifier: MIT
// run_program.h - starts a built program as a user would and collects what
// it did: the exit code and everything it wrote on each output stream.
//
// Standard input is /dev/null; standard output and standard error are
// separate pipes, drained together so that neither can fill up and stall
// the child, and which no RLIMIT_FSIZE limits. Whatever goes wrong in the
// child before exec (chdir, a limit, dropping root, exec itself) comes back
// through a close-on-exec pipe as start_error, so a program that never ran
// is never mistaken for one that failed.
//
// In a cross build the built programs are for another machine: the test
// executables run under CMake's cross-compiling emulator (qemu-user), and
// run_program starts a program built for the same machine as the test
// through that emulator too, with its argv[0] as given. Programs of the
// build machine (/bin/sh, the cross tools) start directly. So a cross
// build's suite needs no binfmt_misc registration on the host.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct run_options {
  std::string cwd;                              // empty: the caller's working directory
  std::optional<mode_t> umask_value;            // unset: the caller's umask
  rlim_t file_size_limit = RLIM_INFINITY;       // RLIMIT_FSIZE; with a limit SIGXFSZ is
                                                // ignored, so a write past it fails with EFBIG
  rlim_t address_space_limit = RLIM_INFINITY;   // RLIMIT_AS
  bool as_nobody = false;                       // give up root for user and group nobody (65534)
};

struct run_result {
  bool started = false;      // false: the child failed before or at exec
  std::string start_error;   // why it did not start ("stage: reason")
  int exit_code = -1;        // the exit status, or -signal when killed by a signal
  std::string out;           // everything written to standard output
  std::string err;           // everything written to standard error
};

// Runs path with the argument vector argv (argv[0] included, and free to
// differ from path) under the given options.
run_result run_program(const std::string& path, const std::vector<std::string>& argv,
                       const run_options& options = run_options());

// Runs the program at path as `name` (argv[0]) with args after it, in the
// folder cwd (empty: the caller's).
run_result run_tool(const std::string& path, const std::string& name, const std::vector<std::string>& args,
                    const std::string& cwd = "");

// True when the built programs run under an emulator (a cross build).
bool under_emulator();

// The name a shell command line uses for the built program at path: path
// itself, or in a cross build a wrapper script beside the build's programs
// that starts it through the emulator with the script's own name as argv[0]
// (a shell, which is the build machine's, cannot start it itself).
std::string shell_program(const std::string& path);

// Whether a started program would be held to an RLIMIT_AS limit: false,
// with the reason in *why, where setting one has no effect (qemu-user
// accepts the call and ignores it, as it must to reserve the emulated
// machine's address space).
bool address_space_limit_takes_effect(std::string* why);

// Whether the /proc file `name` reports no size either by name (stat) or
// once open (fstat), as a /proc file does, so that a reader that sizes it
// either way must read it to its end. False, with the reason in *why, where
// the two disagree: qemu-user serves /proc/self/cmdline from a regular file
// of its own, which fstat sizes while stat of the name still reports 0.
bool proc_file_reports_no_size(const char* name, std::string* why);

}  // namespace test_support
