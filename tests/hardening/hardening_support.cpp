// hardening_support.cpp - see hardening_support.h.
#include "hardening_support.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace hardening {

bool is_char_device(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool dev_full_intact(std::string* problem) {
  const char* const path = "/dev/full";
  struct stat st;
  if (stat(path, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 7)) return true;
  *problem = "/dev/full was removed or replaced";
  unlink(path);
  if (mknod(path, S_IFCHR | 0666, makedev(1, 7)) != 0 || chmod(path, 0666) != 0)
    *problem += std::string("; could not recreate it: ") + std::strerror(errno);
  else
    *problem += "; recreated it";
  return false;
}

}  // namespace hardening
