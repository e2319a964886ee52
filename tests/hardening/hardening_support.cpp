// hardening_support.cpp - see hardening_support.h.
#include "hardening_support.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace hardening {

bool dev_full_intact(std::string* problem) {
  const char* const path = "/dev/full";
  struct stat st;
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

}  // namespace hardening
