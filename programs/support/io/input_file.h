// SPDX-License-Identifier: MIT
// input_file.h - reading a whole input into memory, to a limit.
//
// The one reader of the three programs. They agree on what an input is (a
// file opened by name, or an open descriptor such as standard input, read
// whole into one heap buffer) and differ in how its size is known, which
// each program's interface fixes:
//
//   input_size_of_name  kelp: a regular file of nonzero size is read for
//                       exactly the size that stat(2) reports for its name;
//                       anything the file system cannot size (a pipe, a
//                       FIFO, a device, a /proc file that reports 0 bytes,
//                       an empty file) is read to its end.
//   input_size_of_file  sorrel: a regular file of nonzero size is read for
//                       exactly the size that fstat(2) reports for the open
//                       file, whatever that size (the limit does not apply;
//                       one beyond the address space is out of memory);
//                       anything else (a pipe, a FIFO, a device, a /proc
//                       file that reports 0 bytes, an empty file) is read to
//                       its end, up to the limit.
//   input_to_end        dulse: to its end; a regular file's size is only the
//                       buffer's first size, and one over the limit is
//                       refused before anything is read.
//
// Read to its end, an input goes into a buffer that grows as it fills, and
// one byte more than the limit is enough to know it is too large, so no
// more is ever read or held. Read for a known size, it is one buffer of
// that size, filled by as many read(2) calls as it takes (one returns at
// most 2 GiB - 4 KiB on Linux). A signal that interrupts open(2) or read(2)
// (EINTR) is never a failure: the call is made again.
//
// Nothing here prints or exits: each failure is an input_status with an
// errno value, and each program turns them into its own texts and exit
// codes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace romtools {

// A whole input: `bytes` is malloc'd, never null after a successful read
// (an empty input has a buffer of its own), and released by input_free.
struct input_data {
  uint8_t* bytes = nullptr;
  size_t size = 0;
};

enum input_sizing {
  input_size_of_name,
  input_size_of_file,
  input_to_end,
};

// What went wrong, in the order a read meets it. With each failure the
// `error` out-parameter holds the errno value named here; it is 0 only on
// success and for input_ended_early, which no errno value describes.
enum input_status {
  input_ok,
  input_open_failed,    // open(2) failed: its errno
  input_is_directory,   // opened, but a directory (glibc and Linux open them for reading): EISDIR
  input_size_failed,    // stat(2) of the name or fstat(2) of the file failed: its errno
  input_size_invalid,   // the file system reported a negative size: EOVERFLOW
  input_too_large,      // more than `limit` bytes: EFBIG
  input_out_of_memory,  // no buffer for it, or a size no buffer can have: ENOMEM
  input_read_failed,    // read(2) failed: its errno
  input_ended_early,    // the file ended before the size it reported: 0
};

// Reads the file `name` whole, its size found as `sizing` says; an input of
// more than `limit` bytes is input_too_large (SIZE_MAX: no limit but the
// address space), except a sized regular file under input_size_of_file. Fills *in on success and leaves it empty otherwise; sets
// *error as input_status describes. The file is closed before the return.
input_status input_read_file(const char* name, input_sizing sizing, size_t limit, input_data* in,
                             int* error);

// REQUIRES: fd is open for reading.
// Reads fd to its end (standard input, a pipe), as input_to_end reads a
// file that reports no size; fd is left open.
input_status input_read_stream(int fd, size_t limit, input_data* in, int* error);

// Releases the buffer and empties *in; safe on an empty input_data.
void input_free(input_data* in);

}  // namespace romtools
