// SPDX-License-Identifier: MIT
// patch_oracle.h - plain BPS and IPS appliers, for tests.
//
// Written from the two formats' public descriptions alone, independently
// of lib/patch, so that the tests, the benchmark and the fuzz target can
// check what the library's applier gives and what its creators write. They
// favour being obviously right over being fast: a std::vector grows as the
// records or actions say, every read is bounds-checked where it happens,
// and the first fault ends the apply with a reason (text, for a test's
// failure message; the library's status vocabulary is not used, so that a
// test compares outcomes, not shared names).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace patch_reference {

struct apply_result {
  bool ok = false;
  std::string fault;            // why not, when !ok
  std::vector<uint8_t> output;  // the patched bytes, when ok
};

// BPS: "BPS1", source, target and metadata sizes, the metadata, actions up
// to the 12-byte footer (source, target and patch CRC32, little-endian).
// The source's size and CRC32, the patch's CRC32 and the output's CRC32 are
// all checked.
apply_result apply_bps(const std::vector<uint8_t>& source, const std::vector<uint8_t>& patch);

// IPS: "PATCH", records up to "EOF", then optionally a 3-byte size the
// output is cut to (refused when it is larger than the output).
apply_result apply_ips(const std::vector<uint8_t>& source, const std::vector<uint8_t>& patch);

// By the first bytes: "BPS1" or "PATCH".
apply_result apply_any(const std::vector<uint8_t>& source, const std::vector<uint8_t>& patch);

}  // namespace patch_reference
