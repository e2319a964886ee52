// output_file.h - replacing an output file so that no run damages it.
//
// A new output is written to a temporary file in the directory of the
// output's final target (a symbolic link is followed to its target; the link
// itself stays) and renamed over the target only once every byte has been
// written and the file closed without error. Until then the old file, or the
// input when both names are the same, is untouched; a failed or interrupted
// run removes the temporary file, and concurrent runs into one name leave one
// complete output. The replaced file keeps the old one's mode (and, for root,
// owner and group); a new file gets the caller's creation mode less the umask.
// A hard-linked output becomes a file of its own.
//
// A name that is not a regular file (a device such as /dev/null or /dev/full,
// a FIFO, a terminal) is written directly, and so is a regular file where no
// temporary file can be made beside it (a directory the user may not write).
//
// One output is open at a time per process: SIGINT, SIGTERM, SIGHUP and
// SIGPIPE remove its temporary file, then end the run as the signal would
// have. SIGXFSZ is ignored while an output is open, so a file-size limit
// makes the write fail with EFBIG like any other write error.
//
// Every function returns 0 or an errno value; none prints or exits.
#pragma once

#include <sys/types.h>

#include <cstddef>

struct output_file {
  int fd;             // -1 when closed
  bool in_place;      // written directly under its own name
  char* target_name;  // the file finally replaced (symbolic links followed), owned
  char* temp_name;    // the temporary file, owned; null when in_place
};

// REQUIRES: no other output_file of this process is open.
// Opens `name` for a new output. new_file_mode is the mode of a file that
// does not exist yet (before the umask): 0666 for kelp, 0600 for sorrel.
int output_open(output_file* out, const char* name, mode_t new_file_mode);

// Opens standard output as the output: written directly, never renamed or
// removed.
int output_open_stdout(output_file* out);

// Writes all `size` bytes (retrying short writes and EINTR).
int output_write(output_file* out, const void* data, size_t size);

// Closes the output and, unless written in place, gives the temporary file
// the final mode and renames it over the target. On failure the temporary
// file is removed and the target is as it was.
int output_commit(output_file* out);

// Abandons the output: closes it and removes the temporary file. For an
// output written in place, the bytes written so far stay. Safe to call on a
// closed or committed output.
void output_discard(output_file* out);
