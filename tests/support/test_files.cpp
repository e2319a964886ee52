// SPDX-License-Identifier: MIT
// test_files.cpp - see test_files.h.
#include "test_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

temp_dir::temp_dir(const std::string& prefix, const std::string& base) {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string parent = !base.empty()                           ? base
                             : tmpdir != nullptr && *tmpdir != '\0' ? tmpdir
                                                                    : "/tmp";
  const std::string pattern = parent + "/" + prefix + ".XXXXXX";
  // mkdtemp overwrites the six X's in place, so it needs a writable, NUL-terminated copy;
  // afterwards buf holds the real name, which path_ keeps for the destructor.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    std::perror(pattern.c_str());
    std::abort();
  }
  path_ = buf.data();
}

temp_dir::~temp_dir() {
  // With an error_code, remove_all reports a filesystem error there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// When the open fails *data keeps its old contents; after a read error it holds the bytes read so
// far.
bool read_file(const std::string& path, std::vector<uint8_t>* data) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  data->clear();
  unsigned char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data->insert(data->end(), buf, buf + got);
  // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
  // before fclose.
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> data;
  if (!read_file(path, &data)) data.clear();
  return data;
}

void write_file(const std::string& path, const std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f != nullptr;
  if (ok && !data.empty()) ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // Buffered bytes may reach the disk only at fclose, so a full disk can first show here.
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::perror(path.c_str());
    std::abort();
  }
}

std::vector<uint8_t> to_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a directory counts; exists looks at the link itself.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace test_support
