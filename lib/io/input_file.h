// input_file.h - reading an input whose size the file system does not know.
//
// A pipe, a FIFO, a character device or a pseudo-file under /proc reports no
// size (or 0), so it is read until read(2) says end of file, into a buffer
// that grows as it fills. The programs refuse inputs above a limit; one byte
// more than the limit is enough to know an input is too large, so no more
// is ever read or held.
#pragma once

#include <cstddef>
#include <cstdint>

// REQUIRES: fd is open for reading.
// Reads fd to its end, or up to limit + 1 bytes, into a new malloc'd buffer
// whose first size is size_hint + 1 bytes (at least 64 KiB; a regular file's
// size makes one read enough). Returns 0 and sets *data (free() it) and
// *length, which is limit + 1 when the input is larger than limit; or returns
// the errno value of the failure (ENOMEM, or read's error; EINTR is retried)
// with nothing allocated.
int read_to_end(int fd, size_t limit, size_t size_hint, uint8_t** data, size_t* length);
