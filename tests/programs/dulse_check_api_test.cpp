// SPDX-License-Identifier: MIT
// dulse_check_api_test.cpp - dulse check, the program, and romtools_check,
// the C API, give the same verdict on the same streams: with and without
// --vram / ROMTOOLS_VRAM, and --strict against the API's stored_past.
//
// The streams are every format's encoder output on small inputs, and the
// same streams cut short, with a byte changed, with bytes after them, and
// under another type byte: sound and damaged ones of every kind, each a
// file of one dulse check run.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "random_source.h"
#include "rom_fixture.h"
#include "romtools.h"
#include "run_program.h"
#include "test_files.h"

using namespace romtools;
using test_support::run_result;
using test_support::temp_dir;

namespace {

using bytes = std::vector<uint8_t>;

std::vector<bytes> streams() {
  test_support::random_source rng(0xC4EC4);
  std::vector<bytes> all;
  for (int f = 0; f < FORMAT_COUNT; ++f) {
    const stream_format format = static_cast<stream_format>(f);
    for (const size_t n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 33, 130, 400}) {
      if (format == format_diff16 && n % 2 != 0) continue;
      bytes data(n);
      for (uint8_t& b : data) b = static_cast<uint8_t>(rng.below(3) == 0 ? rng.byte() : 'a' + rng.below(3));
      const bytes stream = rom_fixture::encode(format, data);
      all.push_back(stream);
      bytes cut(stream.begin(), stream.end() - static_cast<long>(1 + rng.below(static_cast<uint32_t>(stream.size()))));
      all.push_back(cut);
      bytes changed = stream;
      if (changed.size() > 4) changed[4 + rng.below(static_cast<uint32_t>(changed.size() - 4))] ^= 0x5A;
      all.push_back(changed);
      bytes longer = stream;
      longer.push_back(rng.below(2) == 0 ? 0 : rng.byte());
      all.push_back(longer);
      bytes retyped = stream;
      retyped[0] = format_row(static_cast<stream_format>((f + 1 + rng.below(FORMAT_COUNT - 1)) % FORMAT_COUNT)).type_byte;
      all.push_back(retyped);
    }
  }
  all.push_back({});
  all.push_back({0x10, 0x01});
  all.push_back({0x11, 0x00, 0x00, 0x00});
  return all;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(DulseCheckAndApiCheck, SameVerdictOnEveryStream) {
  temp_dir dir("dulse-check-api");
  const std::vector<bytes> all = streams();
  std::vector<std::string> names;
  for (size_t k = 0; k < all.size(); ++k) {
    names.push_back("s" + std::to_string(k));
    test_support::write_file(dir.path() + "/" + names.back(), all[k]);
  }
  size_t refused = 0, warned = 0;
  for (const char* mode : {"", "--vram", "--strict", "--vram --strict"}) {
    SCOPED_TRACE(std::string("check ") + mode);
    const bool vram = std::string(mode).find("--vram") != std::string::npos;
    const bool strict = std::string(mode).find("--strict") != std::string::npos;
    std::vector<std::string> argv = {"dulse", "check"};
    if (vram) argv.push_back("--vram");
    if (strict) argv.push_back("--strict");
    argv.insert(argv.end(), names.begin(), names.end());
    test_support::run_options options;
    options.cwd = dir.path();
    const run_result r = test_support::run_program(DULSE_PATH, argv, options);
    ASSERT_TRUE(r.started) << r.start_error;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), all.size());
    bool any_failed = false;
    for (size_t k = 0; k < all.size(); ++k) {
      SCOPED_TRACE(lines[k]);
      romtools_report report;
      const romtools_result result =
          romtools_check(all[k].data(), all[k].size(), vram ? ROMTOOLS_VRAM : 0, &report);
      const bool api_ok = result == romtools_ok && (!strict || report.stored_past == 0);
      const std::string ok_line = names[k] + ": ok, " + std::to_string(report.declared_size) +
                                  (report.declared_size == 1 ? " byte" : " bytes");
      EXPECT_EQ(lines[k] == ok_line, api_ok) << romtools_result_name(result);
      // A warning on standard error exactly for what stores past the size.
      const bool warning = r.err.find("dulse: " + names[k] + ": warning: ") != std::string::npos;
      EXPECT_EQ(warning, api_ok && report.stored_past > 0);
      any_failed = any_failed || !api_ok;
      refused += !api_ok;
      warned += warning;
    }
    EXPECT_EQ(r.exit_code, any_failed ? 1 : 0);
  }
  // Both verdicts, and the warnings, occur many times.
  EXPECT_GT(refused, 200u);
  EXPECT_GT(warned, 40u);
}

}  // namespace
