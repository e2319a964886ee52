// SPDX-License-Identifier: MIT
// input_file.cpp - reading a whole input into memory, to a limit.
//
// Two ways to fill the buffer, and input_read_file picks one by the sizing
// rule and what fstat says of the open file:
//
//   read_to_end  the size is unknown (or only a first guess): a buffer that
//                doubles as it fills, never beyond limit + 1 bytes, read
//                until read(2) returns 0.
//   read_exact   the size is known: one buffer of exactly that size, and an
//                end of file before it is full is input_ended_early (a
//                sysfs attribute reports 4096 bytes and holds a few).
//
// A size that comes from the file system is checked (negative, over the
// limit) before anything is allocated or read.
#include "io/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace romtools {

namespace {

input_status fail(input_status status, int error_value, int* error) {
  *error = error_value;
  return status;
}

input_status succeed(uint8_t* buffer, size_t size, input_data* in, int* error) {
  in->bytes = buffer;
  in->size = size;
  *error = 0;
  return input_ok;
}

// Reads fd to its end, or up to limit + 1 bytes, into a buffer whose first
// size is size_hint + 1 bytes (at least 64 KiB; a regular file's size makes
// one read enough, the extra byte sees its end).
input_status read_to_end(int fd, size_t limit, size_t size_hint, input_data* in, int* error) {
  constexpr size_t FIRST_CAPACITY = 64 * 1024;
  // One byte more than the limit tells an input that is too large; with no
  // limit (SIZE_MAX) the address space runs out first.
  const size_t read_limit = limit == SIZE_MAX ? SIZE_MAX : limit + 1;
  size_t capacity = size_hint < read_limit ? size_hint + 1 : read_limit;
  if (capacity < FIRST_CAPACITY) capacity = FIRST_CAPACITY;
  if (capacity > read_limit) capacity = read_limit;
  uint8_t* buffer = static_cast<uint8_t*>(malloc(capacity));
  if (buffer == nullptr) return fail(input_out_of_memory, ENOMEM, error);
  size_t filled = 0;
  for (;;) {
    if (filled == capacity) {
      if (capacity == read_limit) break;
      const size_t grown = capacity > read_limit / 2 ? read_limit : capacity * 2;
      uint8_t* bigger = static_cast<uint8_t*>(realloc(buffer, grown));
      if (bigger == nullptr) {
        free(buffer);
        return fail(input_out_of_memory, ENOMEM, error);
      }
      buffer = bigger;
      capacity = grown;
    }
    const ssize_t got = read(fd, buffer + filled, capacity - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int read_error = errno;
      free(buffer);
      return fail(input_read_failed, read_error, error);
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  if (filled > limit) {
    free(buffer);
    return fail(input_too_large, EFBIG, error);
  }
  return succeed(buffer, filled, in, error);
}

// Reads exactly `size` bytes, the whole of what the file system reported.
input_status read_exact(int fd, size_t size, input_data* in, int* error) {
  // malloc(0) may return null; one byte at least, so that null always means
  // out of memory.
  uint8_t* buffer = static_cast<uint8_t*>(malloc(size > 0 ? size : 1));
  if (buffer == nullptr) return fail(input_out_of_memory, ENOMEM, error);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, buffer + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int read_error = errno;
      free(buffer);
      return fail(input_read_failed, read_error, error);
    }
    if (got == 0) {
      free(buffer);
      return fail(input_ended_early, 0, error);
    }
    done += static_cast<size_t>(got);
  }
  return succeed(buffer, size, in, error);
}

// A size the file system reported, checked against the limit: input_ok and
// *size, or the status of a size that no buffer may have.
input_status check_size(off_t reported, size_t limit, size_t* size, int* error) {
  if (reported < 0) return fail(input_size_invalid, EOVERFLOW, error);
  // Wider than size_t on a 32-bit host, where a file may exceed the address space.
  if (static_cast<uintmax_t>(reported) > limit) return fail(input_too_large, EFBIG, error);
  *size = static_cast<size_t>(reported);
  return input_ok;
}

// The read of an open file, its size found as `sizing` says.
input_status read_open_file(int fd, const char* name, input_sizing sizing, size_t limit,
                            input_data* in, int* error) {
  struct stat opened;
  const bool have_opened = fstat(fd, &opened) == 0;
  const int fstat_error = have_opened ? 0 : errno;
  if (have_opened && S_ISDIR(opened.st_mode)) return fail(input_is_directory, EISDIR, error);

  size_t size = 0;
  input_status status = input_ok;
  switch (sizing) {
    case input_to_end:
      // A regular file's size is the buffer's first size, and one over the
      // limit needs no read to be refused; whatever else fstat says (or a
      // failed fstat) leaves the size to the reads.
      if (have_opened && S_ISREG(opened.st_mode) && opened.st_size > 0) {
        status = check_size(opened.st_size, limit, &size, error);
        if (status != input_ok) return status;
      }
      return read_to_end(fd, limit, size, in, error);

    case input_size_of_file:
      if (!have_opened) return fail(input_size_failed, fstat_error, error);
      // A pipe, a device or a regular file that reports 0 bytes (a /proc
      // file; a really empty file reads as empty either way) is read to its
      // end, up to the limit. A regular file is read whole, whatever its
      // size: the limit is only for inputs that report none.
      if (!S_ISREG(opened.st_mode) || opened.st_size == 0) return read_to_end(fd, limit, 0, in, error);
      status = check_size(opened.st_size, SIZE_MAX, &size, error);
      if (status == input_too_large) return fail(input_out_of_memory, ENOMEM, error);
      if (status != input_ok) return status;
      return read_exact(fd, size, in, error);

    case input_size_of_name: {
      // Anything but a regular file, and a regular file that reports 0
      // bytes (a /proc file; a really empty file reads as empty either way),
      // has no size to go by. A failed fstat leaves the question to stat.
      if (have_opened && (!S_ISREG(opened.st_mode) || opened.st_size == 0)) {
        return read_to_end(fd, limit, 0, in, error);
      }
      struct stat named;
      if (stat(name, &named) != 0) return fail(input_size_failed, errno, error);
      status = check_size(named.st_size, limit, &size, error);
      if (status != input_ok) return status;
      return read_exact(fd, size, in, error);
    }
  }
  return fail(input_read_failed, EINVAL, error);  // not a sizing rule
}

}  // namespace

input_status input_read_file(const char* name, input_sizing sizing, size_t limit, input_data* in,
                             int* error) {
  *in = input_data{};
  int fd;
  do {
    fd = open(name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(input_open_failed, errno, error);
  const input_status status = read_open_file(fd, name, sizing, limit, in, error);
  close(fd);
  return status;
}

input_status input_read_stream(int fd, size_t limit, input_data* in, int* error) {
  *in = input_data{};
  return read_to_end(fd, limit, 0, in, error);
}

void input_free(input_data* in) {
  free(in->bytes);
  in->bytes = nullptr;
  in->size = 0;
}

}  // namespace romtools
