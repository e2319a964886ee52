// hardening_support.h - the state of /dev/full, for the fault-injection tests
// and the valgrind driver. Programs are started with test_support::run_program,
// files and directories made with test_support's test_files.
#pragma once

#include <string>

#include "run_program.h"
#include "test_files.h"

namespace hardening {

bool is_char_device(const std::string& path);

// True when /dev/full is still the full-disk device (character device 1,7).
// When a faulty program has removed or replaced it, it is put back for what
// runs next (as root), and false is returned with the details in *problem.
bool dev_full_intact(std::string* problem);

}  // namespace hardening
