// SPDX-License-Identifier: MIT
// judge_checked.h - judge_decode for a test: a run that does not finish is
// a test failure, and its result reads as nothing stored.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gba_bios_judge.h"

namespace gba_bios_judge {

// Decodes stream with the SWI into capacity bytes. A run that does not
// finish fails the calling test, and gives zeros with no byte written, so
// that the test's own comparisons fail too rather than read stale bytes.
inline judge_result judge(uint8_t swi, const std::vector<uint8_t>& stream, size_t capacity) {
  judge_result r = judge_decode(swi, stream.data(), stream.size(), capacity);
  EXPECT_EQ(r.status, judge_finished) << judge_status_name(r.status);
  if (r.status != judge_finished) {
    r.output.assign(capacity, 0);
    r.written.assign(capacity, false);
  }
  return r;
}

}  // namespace gba_bios_judge
