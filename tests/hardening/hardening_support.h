// hardening_support.h - files, directories and program inputs, shared by the
// fault-injection tests and the valgrind driver; the programs themselves are
// started with test_support::run_program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run_program.h"

namespace hardening {

// A fresh directory under TMPDIR (or /tmp), removed with everything in it by
// the destructor.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

using bytes = std::vector<uint8_t>;

void write_file(const std::string& path, const bytes& data);
bool read_file(const std::string& path, bytes* data);
bytes to_bytes(const std::string& s);

bool is_char_device(const std::string& path);

// True when /dev/full is still the full-disk device (character device 1,7).
// When a faulty program has removed or replaced it, it is put back for what
// runs next (as root), and false is returned with the details in *problem.
bool dev_full_intact(std::string* problem);
bool is_directory(const std::string& path);
bool exists(const std::string& path);

}  // namespace hardening
