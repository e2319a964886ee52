// cli_support.cpp - messages, whole-file input and output for dulse.
//
// An input is read to its end whatever it is (a regular file, a pipe, a
// device), into a buffer sized from fstat when the file system knows the
// size and grown as needed otherwise, never beyond limit + 1 bytes.
#include "cli_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input_file.h"
#include "output_file.h"

void report(const char* name, const char* format, ...) {
  fflush(stdout);  // a report line before it stays before it
  fprintf(stderr, "dulse: %s: ", name);
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fputc('\n', stderr);
}

bool is_standard_stream(const char* name) { return strcmp(name, "-") == 0; }

namespace {

int read_fd(int fd, const char* name, size_t limit, size_t size_hint, input_data* in) {
  uint8_t* data = nullptr;
  size_t length = 0;
  const int error = read_to_end(fd, limit, size_hint, &data, &length);
  if (error != 0) {
    report(name, "%s", strerror(error));
    return DULSE_EXIT_FILE;
  }
  if (length > limit) {
    free(data);
    report(name, "too large (limit %zu bytes)", limit);
    return DULSE_EXIT_INVALID;
  }
  in->bytes = data;
  in->size = length;
  return DULSE_EXIT_OK;
}

}  // namespace

int read_input(const char* name, size_t limit, input_data* in) {
  if (is_standard_stream(name)) return read_fd(STDIN_FILENO, name, limit, 0, in);
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    report(name, "%s", strerror(errno));
    return DULSE_EXIT_FILE;
  }
  struct stat st;
  size_t hint = 0;
  if (fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      close(fd);
      report(name, "%s", strerror(EISDIR));
      return DULSE_EXIT_FILE;
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
      if (static_cast<uint64_t>(st.st_size) > limit) {
        close(fd);
        report(name, "too large (limit %zu bytes)", limit);
        return DULSE_EXIT_INVALID;
      }
      hint = static_cast<size_t>(st.st_size);
    }
  }
  const int status = read_fd(fd, name, limit, hint, in);
  close(fd);
  return status;
}

void free_input(input_data* in) {
  free(in->bytes);
  in->bytes = nullptr;
  in->size = 0;
}

int write_output(const char* name, const uint8_t* data, size_t size) {
  output_file out;
  int error;
  if (is_standard_stream(name)) {
    fflush(stdout);
    error = output_open_stdout(&out);
  } else {
    error = output_open(&out, name, 0666);
  }
  if (error == 0) {
    error = output_write(&out, data, size);
    if (error != 0) {
      output_discard(&out);
    } else {
      error = output_commit(&out);
    }
  }
  if (error != 0) {
    report(name, "%s", strerror(error));
    return DULSE_EXIT_FILE;
  }
  return DULSE_EXIT_OK;
}
