// SPDX-License-Identifier: MIT
// test_files.h - scratch directories and whole-file reads and writes for the
// tests that run the built programs on real files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// A fresh directory under `base` (empty: TMPDIR, or /tmp), named after
// `prefix`, removed with everything in it by the destructor. Aborts when
// none can be made.
class temp_dir {
 public:
  explicit temp_dir(const std::string& prefix = "romtools-test", const std::string& base = "");
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole file into *data; false when it cannot be opened or read.
bool read_file(const std::string& path, std::vector<uint8_t>* data);
// The whole file; empty when it cannot be opened or read.
std::vector<uint8_t> read_file(const std::string& path);

// Creates or truncates path and writes data into it. A fixture that cannot
// be written means a broken test machine: the message names the file and
// the test aborts.
void write_file(const std::string& path, const std::vector<uint8_t>& data);

std::vector<uint8_t> to_bytes(const std::string& s);

bool exists(const std::string& path);  // anything at path, a dangling link included
bool is_directory(const std::string& path);

}  // namespace test_support
