// SPDX-License-Identifier: MIT
// hardening_support.h - the state of /dev/full, directory listings and
// expected-output templates, for the fault-injection tests and the valgrind
// driver. Programs are started with test_support::run_program,
// files and directories made with test_support's test_files.
#pragma once

#include <set>
#include <string>

#include "run_program.h"
#include "test_files.h"

namespace hardening {

// True when /dev/full is the full-disk device (character device 1,7);
// otherwise false, with what is there instead in *problem. Only looks:
// the tests check it before they write to /dev/full (a precondition) and
// after (the program must not have removed or replaced it), and never
// alter /dev, so a broken /dev/full fails them until the machine's owner
// restores it.
bool dev_full_intact(std::string* problem);

// Every entry of the directory, "." and ".." included; empty when it cannot
// be read.
std::set<std::string> list_dir(const std::string& dir);

// `s` with every `key` replaced by `value` (the expected-output templates).
std::string replace_all(std::string s, const std::string& key, const std::string& value);

// Where the user nobody can reach a scratch directory whatever TMPDIR says:
// /tmp is open to everyone.
extern const char* const OPEN_TMP;

// A copy of the program at `dir`/NAME, in a directory and with a mode that
// let every user run it (nobody may not reach the build tree: a checkout
// under /root is behind a mode-0700 directory); "" when it cannot be made,
// with the reason in *problem.
std::string copy_for_everyone(const std::string& program, const test_support::temp_dir& dir,
                              std::string* problem);

}  // namespace hardening
