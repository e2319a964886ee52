// SPDX-License-Identifier: MIT
// hardening_support.cpp - see hardening_support.h.
#include "hardening_support.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace hardening {

bool dev_full_intact(std::string* problem) {
  const char* const path = "/dev/full";
  struct stat st;
  // stat follows symbolic links, so a link that leads to device 1,7 passes as well; the tests
  // below look at what was reached, not at the name.
  if (stat(path, &st) != 0) {
    *problem = std::string(path) + ": " + std::strerror(errno);
  } else if (!S_ISCHR(st.st_mode)) {
    *problem = std::string(path) + " is not a character device";
  } else if (st.st_rdev != makedev(1, 7)) {
    *problem = std::string(path) + " is device " + std::to_string(major(st.st_rdev)) + "," +
               std::to_string(minor(st.st_rdev)) + ", not 1,7";
  } else {
    return true;
  }
  return false;
}

std::string replace_all(std::string s, const std::string& key, const std::string& value) {
  // The search resumes behind the inserted text, so a value that contains the key is not expanded
  // again: with key "a" and value "aa", "aba" becomes "aabaa" and the loop ends. The key must not
  // be empty, since an empty one matches at every position.
  for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
    s.replace(at, key.size(), value);
  return s;
}

std::set<std::string> list_dir(const std::string& dir) {
  std::set<std::string> names;
  // The set sorts the names, so two listings compare equal whatever order readdir returns.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

const char* const OPEN_TMP = "/tmp";

std::string copy_for_everyone(const std::string& program, const test_support::temp_dir& dir,
                              std::string* problem) {
  const std::string copy = dir / std::filesystem::path(program).filename().string();
  std::error_code error;
  // With no copy options an existing target is an error, and the error_code overload reports
  // file-system failures here instead of throwing.
  std::filesystem::copy_file(program, copy, error);
  if (error) {
    *problem = "cannot copy " + program + " to " + copy + ": " + error.message();
    return "";
  }
  // chmod is not subject to the umask, so others get search permission on the directory and read
  // and execute on the copy, but no write.
  if (chmod(dir.path().c_str(), 0755) != 0 || chmod(copy.c_str(), 0755) != 0) {
    *problem = "cannot open " + copy + " to everyone: " + std::strerror(errno);
    return "";
  }
  return copy;
}

}  // namespace hardening
