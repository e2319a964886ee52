// input_file.cpp - reading an input to its end, up to a limit.
#include "input_file.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

int read_to_end(int fd, size_t limit, size_t size_hint, uint8_t** data, size_t* length) {
  constexpr size_t FIRST_CAPACITY = 64 * 1024;
  const size_t read_limit = limit + 1;  // one byte more tells an input that is too large
  // The spare byte lets a file of exactly size_hint bytes reach its zero-length read without the
  // buffer growing first.
  size_t capacity = size_hint + 1 < FIRST_CAPACITY ? FIRST_CAPACITY : size_hint + 1;
  if (capacity > read_limit) capacity = read_limit;
  uint8_t* buffer = static_cast<uint8_t*>(malloc(capacity));
  if (buffer == nullptr) return ENOMEM;
  size_t filled = 0;
  for (;;) {
    if (filled == capacity) {
      if (capacity == read_limit) break;
      // Comparing with half the limit keeps the doubling from overflowing or passing read_limit:
      // with read_limit 100,001, a capacity of 65,536 grows straight to 100,001.
      const size_t grown = capacity > read_limit / 2 ? read_limit : capacity * 2;
      uint8_t* bigger = static_cast<uint8_t*>(realloc(buffer, grown));
      if (bigger == nullptr) {
        // A failed realloc leaves the old block allocated.
        free(buffer);
        return ENOMEM;
      }
      buffer = bigger;
      capacity = grown;
    }
    // There is room left here, so the count is nonzero and a return of 0 means end of input.
    const ssize_t got = read(fd, buffer + filled, capacity - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved first, since free may change errno.
      const int error = errno;
      free(buffer);
      return error;
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  *data = buffer;
  *length = filled;
  return 0;
}
