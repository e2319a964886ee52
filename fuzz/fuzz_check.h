// SPDX-License-Identifier: MIT
// fuzz_check.h - a check that holds in every build type.
//
// The fuzz targets state what must be true of every input with FUZZ_CHECK.
// Unlike assert(), it is not compiled out under NDEBUG: a failed check prints
// the condition with its file and line to standard error and aborts, which
// libFuzzer records as a crash and the replay tests report as a failure.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                     \
  do {                                                                       \
    if (!(cond)) {                                                           \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, \
                   #cond);                                                   \
      std::fflush(stderr);                                                   \
      std::abort();                                                          \
    }                                                                        \
  } while (0)
