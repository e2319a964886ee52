// SPDX-License-Identifier: MIT
// output_file.h - replacing an output file so that no run damages it.
//
// A new output is written to a temporary file (".NAME.XXXXXX") in the
// directory of the output's final target (a symbolic link is followed to its
// target; the link itself stays) and renamed over the target only once every
// byte has been written and the file closed without error. Until then the old file, or the
// input when both names are the same, is untouched; a failed or interrupted
// run removes the temporary file, and concurrent runs into one name leave one
// complete output. The replaced file keeps the old one's mode (and, for root,
// owner and group); a new file gets the caller's creation mode less the umask.
// A hard-linked output becomes a file of its own.
//
// The kernel follows the name, not this code: a symbolic link it refuses to
// follow (fs.protected_symlinks: a link in a sticky world-writable directory
// owned by neither the user nor the directory's owner; a nosymfollow mount)
// is opened as a plain write would open it, and fails as that write would.
// A magic link such as /proc/self/fd/N is written as the open file it leads
// to, in place, whatever its text ("f (deleted)", "pipe:[123]"); and a link
// to a file that does not exist yet is written through, the kernel creating
// its target.
//
// An existing file that the user may not write (mode 0444, a read-only
// mount) is refused with the errno value a plain write would meet (EACCES,
// EROFS), though a rename in a writable directory could replace it.
//
// A name that is not a regular file (a device such as /dev/null or /dev/full,
// a FIFO, a terminal) is written directly, and so is a regular file that
// cannot be replaced: no temporary file can be made beside it (a directory
// the user may not write), it is a mount point of its own (a bind-mounted
// file), or a sticky directory such as /tmp keeps the user from replacing
// another user's file. A disk or quota too full for even an empty temporary
// file (ENOSPC, EDQUOT) is an error of output_open, not a reason to write in
// place: that would truncate the old file and then fail as well.
//
// One output is open at a time per process: SIGINT, SIGTERM, SIGHUP and
// SIGPIPE remove its temporary file, then end the run as the signal would
// have. SIGXFSZ is ignored while an output is open, so a file-size limit
// makes the write fail with EFBIG like any other write error.
//
// Signals that were ignored when the output was opened (nohup's SIGHUP) stay
// ignored.
//
// The three programs write their outputs through output_write_file (or
// output_write_stdout): open, every piece in order, then commit, or discard
// at the first failure. Its status says which step failed, because the
// programs word them differently (sorrel shows its usage line when the
// output cannot be opened, and a message of its own when writing fails).
// The steps themselves (output_open, output_write, output_commit,
// output_discard) stay open to a caller with a sequence of its own.
//
// The steps return 0 or an errno value, the sequence a status and the errno
// value; a signal that interrupts an open or a write (EINTR) is retried, not
// returned. None prints or exits.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace romtools {

struct output_file {
  int fd = -1;                  // -1 when closed
  bool in_place = false;        // written directly under its own name (or standard output)
  bool rewrite = false;         // in place, a regular file that output_rewrite_file keeps the size of
  bool is_stdout = false;       // standard output: never closed, renamed or removed
  char* target_name = nullptr;  // the file finally replaced (symbolic links followed), owned
  char* temp_name = nullptr;    // the temporary file, owned; null when in_place
  // What output_commit gives the replaced file.
  mode_t new_file_mode = 0;     // as passed to output_open
  bool target_existed = false;  // the target existed: keep its mode, owner and group
  mode_t target_mode = 0;
  uid_t target_uid = 0;
  gid_t target_gid = 0;
};

// REQUIRES: no other output_file of this process is open (EBUSY otherwise).
// Opens `name` for a new output. new_file_mode is the mode of a file that
// does not exist yet (before the umask): 0666 for kelp, 0600 for sorrel.
int output_open(output_file* out, const char* name, mode_t new_file_mode);

// Opens standard output as the output: written directly, never renamed or
// removed, and never closed (output_commit checks for a delayed write error
// on a duplicate of the descriptor). A caller that also prints to standard
// output flushes its stream first.
int output_open_stdout(output_file* out);

// Writes all `size` bytes (retrying short writes and EINTR).
int output_write(output_file* out, const void* data, size_t size);

// Closes the output and, unless written in place, gives the temporary file
// the final mode (and owner and group, where the process may) and renames it
// over the target; when that replaces an existing file, the temporary file
// is flushed to the disk before the rename and the directory after it. On failure the temporary file is removed and the target
// is as it was. The output is closed afterwards in every case.
int output_commit(output_file* out);

// Abandons the output: closes it and removes the temporary file. For an
// output written in place, the bytes written so far stay (a device, or a
// file that could not be replaced, is never removed). Safe to call on a
// closed, committed or never opened output.
void output_discard(output_file* out);

// One buffer of an output; a piece of size 0 may have a null `data`.
struct output_piece {
  const void* data;
  size_t size;
};

// The step of the output sequence that failed; the errno value says why.
enum output_status {
  output_ok,
  output_open_failed,    // output_open: nothing was written, the old file is as it was
  output_write_failed,   // output_write: the output was discarded (a device keeps what it took)
  output_commit_failed,  // output_commit: closing, the final mode or the rename
};

// Writes the pieces, in order, as the new content of `name`: output_open
// with new_file_mode, output_write of each piece, output_commit, and
// output_discard after a failed write. Sets *error to the errno value of
// the failure, 0 on success.
output_status output_write_file(const char* name, mode_t new_file_mode, const output_piece* pieces,
                                size_t piece_count, int* error);

// The error value of output_rewrite_file for a regular file that cannot be
// replaced by a rename and would change size: not an errno value.
constexpr int OUTPUT_SIZE_WOULD_CHANGE = -1;

// dulse's sequence, for one buffer: output_write_file's, except for a
// regular file that must be written in place (one that cannot be replaced:
// see above). That file is never truncated nor changes size there: a new
// content of its size is written over it, only the bytes that differ, and
// flushed (as dulse insert rewrites a ROM); a content of another size is
// output_open_failed with OUTPUT_SIZE_WOULD_CHANGE, the file untouched. A
// file-size limit below the last byte to change is output_write_failed with
// EFBIG before anything is written, and SIGINT, SIGTERM, SIGHUP and SIGPIPE
// wait until the new bytes are all written: a run leaves the old content or
// the whole new one (an I/O error part way is all that can leave a mix). An
// empty file, which holds nothing to lose, is written whole.
output_status output_rewrite_file(const char* name, mode_t new_file_mode, const void* data, size_t size,
                                  int* error);

// The same sequence on standard output (output_open_stdout). A caller that
// also prints to standard output flushes its stream first.
output_status output_write_stdout(const output_piece* pieces, size_t piece_count, int* error);

}  // namespace romtools
