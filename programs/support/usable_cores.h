// SPDX-License-Identifier: MIT
// usable_cores.h - how many processors this process may run on.
//
// The programs' default thread count. It is the processors the process is
// allowed (sched_getaffinity), not all the machine has, so that a program
// run under taskset or in a container limited to a few cores starts no more
// threads than it can run at once.
#pragma once

#include <sched.h>

#include <cstdint>
#include <thread>

inline int32_t usable_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return count;
  }
  const unsigned all = std::thread::hardware_concurrency();
  return all == 0 ? 1 : static_cast<int32_t>(all);
}
