// SPDX-License-Identifier: MIT
// output_file.cpp - replacing an output file so that no run damages it.
//
// An output is one of three kinds, decided when it is opened:
//
//   replaced  a temporary file ".NAME.XXXXXX" made with mkostemp in the
//             directory of the final target, renamed over the target by
//             output_commit. The usual case: the target is a regular file
//             (reached through any symbolic links the kernel follows) or a
//             name that does not exist yet.
//   in place  the name itself, opened with O_CREAT | O_TRUNC as a plain
//             write would (output_rewrite_file leaves out O_TRUNC, and a
//             regular file there is rewritten at its own size or not at
//             all: rewrite_in_place): a device, a FIFO, anything but a regular file, a
//             name the kernel will not follow, a magic link, a link to a
//             file that does not exist yet, and
//             a regular file that cannot be replaced (no temporary file can
//             be made beside it, it is a mount point of its own, or a sticky
//             directory forbids replacing another user's file there). A full
//             disk or quota that refuses even the empty temporary file is an
//             error instead: in place, the old file would be truncated first.
//   stdout    descriptor 1, neither closed nor renamed.
//
// output_write_file and output_write_stdout are the whole sequence (open,
// write each piece, commit or discard) that every program runs.
//
// The kernel follows the name before anything is written: a name it will not
// follow (fs.protected_symlinks, a nosymfollow mount) is never replaced by a
// rename beside the link's target, but written in place, where open(2) gives
// the error it gives any plain write. A magic link (/proc/self/fd/N) is
// written in place as the open file it leads to. Every other doubt about the
// name (lstat or readlink fails, too many links, a link changed while it is
// followed, a name too long for the signal handler's buffer) makes the
// output in place too, for the same reason.
//
// Signals. The name of the temporary file is kept in a static buffer that the
// handlers of SIGINT, SIGTERM, SIGHUP and SIGPIPE unlink before they restore
// the default action and raise the signal again; unlink, sigaction and raise
// are async-signal-safe. A signal that the process ignored when the output
// was opened (nohup's SIGHUP) stays ignored. The four signals are blocked
// while the buffer changes together with the file (mkostemp, rename, unlink),
// so a handler never sees a name that is not, or no longer, our file.
#include "io/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace romtools {

namespace {

const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int CLEANUP_SIGNAL_COUNT = sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0];
constexpr int MAX_SYMLINKS = 40;  // as the kernel's path walk allows

// The temporary file the signal handlers remove; empty when there is none.
char pending_temp[PATH_MAX + 1];

bool output_is_open = false;
struct sigaction saved_cleanup_actions[CLEANUP_SIGNAL_COUNT];
bool cleanup_installed[CLEANUP_SIGNAL_COUNT];
struct sigaction saved_xfsz_action;

void remove_temp_on_signal(int sig) {
  if (pending_temp[0] != '\0') unlink(pending_temp);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  // The signal is blocked inside its handler; it ends the process as soon as
  // the handler returns and the mask is restored.
  raise(sig);
}

sigset_t cleanup_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : CLEANUP_SIGNALS) sigaddset(&set, sig);
  return set;
}

// Blocks the cleanup signals for the life of the object.
class signals_blocked {
 public:
  signals_blocked() {
    const sigset_t set = cleanup_set();
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~signals_blocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  signals_blocked(const signals_blocked&) = delete;
  signals_blocked& operator=(const signals_blocked&) = delete;

 private:
  sigset_t old_;
};

// SIGXFSZ is ignored for every kind of output, so that a file-size limit is
// a write error (EFBIG) with its message rather than a silent core dump.
void ignore_file_size_signal() {
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGXFSZ, &ign, &saved_xfsz_action);
}

void install_cleanup_handlers() {
  struct sigaction act {};
  act.sa_handler = remove_temp_on_signal;
  act.sa_mask = cleanup_set();
  for (int i = 0; i < CLEANUP_SIGNAL_COUNT; ++i) {
    cleanup_installed[i] = false;
    struct sigaction old {};
    if (sigaction(CLEANUP_SIGNALS[i], nullptr, &old) != 0) continue;
    if (old.sa_handler == SIG_IGN) continue;  // ignored by whoever started us: keep it so
    if (sigaction(CLEANUP_SIGNALS[i], &act, &saved_cleanup_actions[i]) == 0) {
      cleanup_installed[i] = true;
    }
  }
}

void restore_signals() {
  for (int i = 0; i < CLEANUP_SIGNAL_COUNT; ++i) {
    if (cleanup_installed[i]) sigaction(CLEANUP_SIGNALS[i], &saved_cleanup_actions[i], nullptr);
    cleanup_installed[i] = false;
  }
  sigaction(SIGXFSZ, &saved_xfsz_action, nullptr);
}

char* copy_string(const char* s, size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy != nullptr) {
    std::memcpy(copy, s, length);
    copy[length] = '\0';
  }
  return copy;
}

// Length of the directory part of `path`, its final '/' included; 0 when
// the path has no '/'.
size_t directory_length(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

// Whether the directory that holds `path` is in procfs, where a symbolic
// link may be a magic one (/proc/self/fd/N, /proc/PID/cwd): the kernel
// follows such a link to an open file, whatever its text says ("f (deleted)",
// "pipe:[123]", "anon_inode:[eventfd]", or a path that now names another
// file). In doubt, true.
bool is_in_procfs(const char* path) {
  const size_t dir_length = directory_length(path);
  char dir[PATH_MAX + 1];
  if (dir_length == 0) {
    std::strcpy(dir, ".");
  } else {
    if (dir_length > PATH_MAX) return true;
    std::memcpy(dir, path, dir_length);
    dir[dir_length] = '\0';
  }
  struct statfs fs;
  if (statfs(dir, &fs) != 0) return true;
  return fs.f_type == PROC_SUPER_MAGIC;
}

// Follows symbolic links from `name`, by their text, to the name of the file
// they lead to. Returns a new string, or null when the name cannot be
// followed with certainty: lstat or readlink fails, too many links, or a
// link in procfs, which may be a magic one. *target_stat is filled and
// *target_exists set when that file exists.
char* follow_link_texts(const char* name, struct stat* target_stat, bool* target_exists) {
  char* path = copy_string(name, std::strlen(name));
  for (int links = 0; path != nullptr; ++links) {
    if (lstat(path, target_stat) != 0) {
      if (errno != ENOENT) break;
      *target_exists = false;
      return path;
    }
    if (!S_ISLNK(target_stat->st_mode)) {
      *target_exists = true;
      return path;
    }
    if (links == MAX_SYMLINKS || is_in_procfs(path)) break;
    char link[PATH_MAX];
    const ssize_t link_length = readlink(path, link, sizeof link);
    if (link_length <= 0 || static_cast<size_t>(link_length) >= sizeof link) break;
    // A relative link is relative to the directory that holds the link.
    const size_t keep = link[0] == '/' ? 0 : directory_length(path);
    char* next = static_cast<char*>(std::malloc(keep + static_cast<size_t>(link_length) + 1));
    if (next == nullptr) break;
    std::memcpy(next, path, keep);
    std::memcpy(next + keep, link, static_cast<size_t>(link_length));
    next[keep + static_cast<size_t>(link_length)] = '\0';
    std::free(path);
    path = next;
  }
  std::free(path);
  return nullptr;
}

// The name of the regular file that a write to `name` would replace, or
// null when the output must be written in place (then open(2) decides, and
// reports what it would have reported).
//
// The kernel follows the name first (O_PATH: the file itself is not opened,
// so a FIFO does not wait and a device sees nothing), and so applies every
// rule it has for following a symbolic link: fs.protected_symlinks (a link
// in a sticky world-writable directory, owned by neither the follower nor
// the directory's owner, is not followed), a nosymfollow mount, too many
// links. A name it refuses to follow is written in place, where open(2)
// refuses it as well. The texts of the links are then followed to the name
// of the file, beside which the temporary file goes and which the rename
// replaces, and that name must lead to the very file the kernel reached
// (device and inode); otherwise (a magic link, a link changed meanwhile) the
// output is in place.
//
// A name that does not exist is a new file of that name. A link whose
// target does not exist yet is written in place: the kernel, following it
// with O_CREAT, creates the file it leads to, or refuses to.
char* replaceable_target(const char* name, struct stat* target_stat, bool* target_exists) {
  const int reached = open(name, O_PATH | O_CLOEXEC);
  if (reached < 0) {
    if (errno != ENOENT) return nullptr;
    if (lstat(name, target_stat) == 0 || errno != ENOENT) return nullptr;  // a dangling link
    *target_exists = false;
    return copy_string(name, std::strlen(name));
  }
  struct stat reached_stat;
  const bool regular = fstat(reached, &reached_stat) == 0 && S_ISREG(reached_stat.st_mode);
  close(reached);
  if (!regular) return nullptr;
  char* target = follow_link_texts(name, target_stat, target_exists);
  if (target != nullptr &&
      (!*target_exists || !S_ISREG(target_stat->st_mode) ||
       target_stat->st_dev != reached_stat.st_dev || target_stat->st_ino != reached_stat.st_ino)) {
    std::free(target);
    return nullptr;
  }
  return target;
}

// Whether two names are on one mount (a file bind-mounted onto a name is a
// mount of its own even on the directory's own file system); true when the
// system does not give mount IDs, and the devices alone then decide.
bool on_one_mount(const char* a, const char* b) {
  struct statx sa, sb;
  if (statx(AT_FDCWD, a, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sa) != 0 ||
      statx(AT_FDCWD, b, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sb) != 0) {
    return false;
  }
  if ((sa.stx_mask & sb.stx_mask & STATX_MNT_ID) == 0) return true;
  return sa.stx_mnt_id == sb.stx_mnt_id;
}

// Whether a regular target in an existing directory may be replaced by a
// rename from that directory. A file that is a mount point of its own (a
// bind-mounted file) cannot be renamed over (EBUSY), and in a sticky
// directory (/tmp) only the owner of the file or of the directory, or root,
// may replace it; both are written in place instead, as a plain write would.
bool may_rename_over(const char* target, const struct stat& target_stat) {
  const size_t dir_length = directory_length(target);
  char dir[PATH_MAX + 1];
  if (dir_length == 0) {
    std::strcpy(dir, ".");
  } else {
    if (dir_length > PATH_MAX) return false;
    std::memcpy(dir, target, dir_length);
    dir[dir_length] = '\0';
  }
  struct stat dir_stat;
  if (stat(dir, &dir_stat) != 0) return false;
  if (dir_stat.st_dev != target_stat.st_dev || !on_one_mount(dir, target)) return false;
  const uid_t me = geteuid();
  if ((dir_stat.st_mode & S_ISVTX) != 0 && me != 0 && target_stat.st_uid != me &&
      dir_stat.st_uid != me) {
    return false;
  }
  return true;
}

// Makes the temporary file beside `target` and records its name in
// pending_temp. Returns the descriptor, or -1 with errno set when none can be
// made (EINVAL or ENAMETOOLONG when the name leaves no room for one).
// REQUIRES: the cleanup signals are blocked.
int make_temp_beside(const char* target) {
  const size_t dir_length = directory_length(target);
  const char* base = target + dir_length;
  size_t base_length = std::strlen(base);
  if (base_length == 0 || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) {
    errno = EINVAL;
    return -1;
  }
  // ".NAME.XXXXXX" must fit in a directory entry: shorten NAME if needed.
  constexpr size_t EXTRA = 1 + 1 + 6;  // '.', '.', "XXXXXX"
  if (base_length + EXTRA > NAME_MAX) base_length = NAME_MAX - EXTRA;
  if (dir_length + base_length + EXTRA > PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }

  char* p = pending_temp;
  std::memcpy(p, target, dir_length);
  p += dir_length;
  *p++ = '.';
  std::memcpy(p, base, base_length);
  p += base_length;
  std::memcpy(p, ".XXXXXX", 8);
  const int fd = mkostemp(pending_temp, O_CLOEXEC);
  if (fd < 0) pending_temp[0] = '\0';
  return fd;
}

mode_t current_umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Gives the finished temporary file the mode (and, where allowed, the owner
// and group) that the old target had, or that a new file would get.
int apply_final_mode(const output_file* out) {
  mode_t mode = out->new_file_mode & ~current_umask() & 07777;
  if (out->target_existed) {
    // Ownership first: a change of owner clears the set-id bits. Only root
    // may give a file away; anyone may keep a group they belong to. Neither
    // failing is an error: the file is then simply ours.
    if (fchown(out->fd, out->target_uid, out->target_gid) != 0) {
      int group_kept = fchown(out->fd, static_cast<uid_t>(-1), out->target_gid);
      (void)group_kept;  // a plain (void) does not quiet _FORTIFY_SOURCE's warn_unused_result
    }
    mode = out->target_mode & 07777;
  }
  return fchmod(out->fd, mode) == 0 ? 0 : errno;
}

void clear(output_file* out) {
  std::free(out->target_name);
  std::free(out->temp_name);
  *out = output_file{};
  out->fd = -1;
}

// Flushes the directory entry of a rename to the disk, so that a crash does
// not bring the old file back under the name. The rename is done by then and
// cannot be undone: a directory that cannot be opened or flushed (a file
// system without fsync on directories) leaves the output as committed.
void sync_directory_of(const char* path) {
  const size_t dir_length = directory_length(path);
  char dir[PATH_MAX + 1];
  if (dir_length == 0) {
    std::strcpy(dir, ".");
  } else {
    if (dir_length > PATH_MAX) return;
    std::memcpy(dir, path, dir_length);
    dir[dir_length] = '\0';
  }
  const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  int flushed = fsync(fd);
  (void)flushed;
  close(fd);
}

// Ends the output's claim on the process-wide state.
void release_process_state() {
  restore_signals();
  output_is_open = false;
}

// Opens `name` itself for writing, as a plain write would; with
// `keep_size`, never truncated (a regular file is then rewritten by
// rewrite_in_place).
int open_in_place(output_file* out, const char* name, mode_t new_file_mode, bool keep_size) {
  // Opening a FIFO waits for its reader, and a signal may end the wait.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (keep_size ? 0 : O_TRUNC);
  int fd;
  do {
    fd = open(name, flags, new_file_mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  out->fd = fd;
  out->in_place = true;
  struct stat st;
  out->rewrite = keep_size && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  return 0;
}

int open_output(output_file* out, const char* name, mode_t new_file_mode, bool keep_size) {
  *out = output_file{};
  out->fd = -1;
  if (output_is_open) return EBUSY;
  out->new_file_mode = new_file_mode;

  struct stat target_stat {};
  bool target_exists = false;
  char* target = replaceable_target(name, &target_stat, &target_exists);
  const bool replaceable = target != nullptr &&
                           (!target_exists || may_rename_over(target, target_stat));
  // A file the user may not write (mode 0444, a read-only mount) is refused
  // as a plain write would refuse it: the rename could replace it all the
  // same, since only the directory's permissions decide that. The effective
  // IDs decide, as they do for open(2); root passes but on a read-only mount.
  if (replaceable && target_exists && faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0) {
    const int error = errno;
    std::free(target);
    return error;
  }

  output_is_open = true;
  ignore_file_size_signal();
  if (replaceable) {
    install_cleanup_handlers();
    int fd;
    int temp_error = 0;
    {
      signals_blocked blocked;
      fd = make_temp_beside(target);
      temp_error = fd < 0 ? errno : 0;
      if (fd >= 0) {
        out->temp_name = copy_string(pending_temp, std::strlen(pending_temp));
        if (out->temp_name == nullptr) {
          unlink(pending_temp);
          pending_temp[0] = '\0';
          close(fd);
          std::free(target);
          release_process_state();
          return ENOMEM;
        }
      }
    }
    if (fd >= 0) {
      out->fd = fd;
      out->target_name = target;
      out->target_existed = target_exists;
      out->target_mode = target_stat.st_mode;
      out->target_uid = target_stat.st_uid;
      out->target_gid = target_stat.st_gid;
      return 0;
    }
    // A full disk or quota that leaves no room even for an empty temporary
    // file is the output's failure: writing in place would truncate the old
    // output (or the input, when both names are the same) and then fail too.
    if (temp_error == ENOSPC || temp_error == EDQUOT) {
      std::free(target);
      release_process_state();
      return temp_error;
    }
    // No temporary file beside the target for any other reason (a directory
    // the user may not write): a plain write in place, and open(2) reports
    // whatever keeps it from working.
    restore_signals();
    ignore_file_size_signal();
  }
  std::free(target);

  const int error = open_in_place(out, name, new_file_mode, keep_size);
  if (error != 0) {
    release_process_state();
    return error;
  }
  return 0;
}

// The end of the last range of `size` bytes, from `first`, in which the
// file read through `reader` differs from `data`; 0 when none does. With no
// reader every byte counts as differing. Returns 0 or an errno value.
constexpr size_t REWRITE_CHUNK = 64 * 1024;

int last_difference(int reader, const uint8_t* data, size_t size, size_t* end) {
  *end = 0;
  if (reader < 0) {
    *end = size;
    return 0;
  }
  static uint8_t old[REWRITE_CHUNK];
  for (size_t at = 0; at < size;) {
    const size_t want = size - at < REWRITE_CHUNK ? size - at : REWRITE_CHUNK;
    const ssize_t got = pread(reader, old, want, static_cast<off_t>(at));
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    const size_t have = static_cast<size_t>(got);
    size_t k = want;
    while (k > 0 && k <= have && old[k - 1] == data[at + k - 1]) --k;
    if (k > 0) *end = at + k;
    if (have < want) {  // the file ended early (it shrank under us): the rest all differs
      *end = size;
      return 0;
    }
    at += want;
  }
  return 0;
}

int pwrite_all(int fd, const uint8_t* data, size_t size, size_t at) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    at += static_cast<size_t>(n);
    size -= static_cast<size_t>(n);
  }
  return 0;
}

// Writes the runs of data[0..end) that differ from the file (all of them
// with no reader), at their own offsets.
int write_differences(int fd, int reader, const uint8_t* data, size_t end) {
  if (reader < 0) return pwrite_all(fd, data, end, 0);
  static uint8_t old[REWRITE_CHUNK];
  for (size_t at = 0; at < end;) {
    const size_t want = end - at < REWRITE_CHUNK ? end - at : REWRITE_CHUNK;
    ssize_t got;
    do {
      got = pread(reader, old, want, static_cast<off_t>(at));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return errno;
    const size_t have = static_cast<size_t>(got);
    for (size_t k = 0; k < want;) {
      if (k < have && old[k] == data[at + k]) {
        ++k;
        continue;
      }
      size_t run_end = k + 1;
      while (run_end < want && (run_end >= have || old[run_end] != data[at + run_end])) ++run_end;
      const int error = pwrite_all(fd, data + at + k, run_end - k, at + k);
      if (error != 0) return error;
      k = run_end;
    }
    at += want;
  }
  return 0;
}

// The new content of a regular file written in place, which has the file's
// size: only the bytes that differ are written, nothing is truncated, and
// the file is flushed. Every failure that can be known beforehand (another
// size, a file-size limit below the last byte to change, a read error) is
// met before the first byte is written, so the file keeps its old bytes;
// the cleanup signals wait until the new bytes are all written, so a signal
// leaves the complete new content. An empty file (a name the kernel has
// just created through a link) has nothing to lose and is written whole.
int rewrite_in_place(output_file* out, const uint8_t* data, size_t size) {
  struct stat st;
  if (fstat(out->fd, &st) != 0) return errno;
  if (st.st_size == 0) return output_write(out, data, size);
  if (static_cast<uintmax_t>(st.st_size) != size) return OUTPUT_SIZE_WOULD_CHANGE;

  // The open file itself, for reading: the name may be a link, or may
  // change, and a file the user may write but not read is written whole.
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", out->fd);
  const int reader = open(self, O_RDONLY | O_CLOEXEC);
  size_t end = 0;
  int error = last_difference(reader, data, size, &end);
  struct rlimit limit;
  if (error == 0 && end > 0 && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      end > limit.rlim_cur) {
    error = EFBIG;
  }
  if (error == 0 && end > 0) {
    signals_blocked blocked;
    error = write_differences(out->fd, reader, data, end);
    if (error == 0 && fsync(out->fd) != 0) error = errno;
  }
  if (reader >= 0) close(reader);
  return error;
}

}  // namespace

int output_open(output_file* out, const char* name, mode_t new_file_mode) {
  return open_output(out, name, new_file_mode, false);
}


int output_open_stdout(output_file* out) {
  *out = output_file{};
  out->fd = -1;
  if (output_is_open) return EBUSY;
  output_is_open = true;
  ignore_file_size_signal();
  out->fd = STDOUT_FILENO;
  out->in_place = true;
  out->is_stdout = true;
  return 0;
}

int output_write(output_file* out, const void* data, size_t size) {
  if (out->fd < 0) return EBADF;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(out->fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // no progress and no reason: never loop forever
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int output_commit(output_file* out) {
  if (out->fd < 0) return EBADF;
  int error = 0;

  if (out->is_stdout) {
    // Descriptor 1 stays open; closing a duplicate still reports what a
    // close would (a delayed write error on NFS, for one).
    const int copy = dup(out->fd);
    if (copy >= 0 && close(copy) != 0 && errno != EINTR) error = errno;
    clear(out);
    release_process_state();
    return error;
  }

  if (!out->in_place) error = apply_final_mode(out);
  // The new bytes reach the disk before the rename makes them the file's:
  // after a crash the name holds the old content or the new, never a file
  // of the new length whose blocks were not yet written (as dpkg and git
  // flush). A new file needs no flush: a crash loses no older content.
  if (error == 0 && !out->in_place && out->target_existed && fsync(out->fd) != 0) error = errno;
  if (close(out->fd) != 0 && error == 0 && errno != EINTR) error = errno;
  out->fd = -1;

  if (!out->in_place) {
    {
      signals_blocked blocked;
      if (error == 0 && rename(out->temp_name, out->target_name) != 0) error = errno;
      if (error != 0) unlink(out->temp_name);
      pending_temp[0] = '\0';
    }
    if (error == 0 && out->target_existed) sync_directory_of(out->target_name);
  }
  clear(out);
  release_process_state();
  return error;
}

void output_discard(output_file* out) {
  if (out->fd < 0 && out->temp_name == nullptr) return;  // closed, committed or never opened
  if (out->fd >= 0 && !out->is_stdout) close(out->fd);
  if (out->temp_name != nullptr) {
    signals_blocked blocked;
    unlink(out->temp_name);
    pending_temp[0] = '\0';
  }
  clear(out);
  release_process_state();
}

namespace {

// The pieces, then the commit, on an output that is open; discards it at
// the first failed write.
output_status write_pieces(output_file* out, const output_piece* pieces, size_t piece_count,
                           int* error) {
  for (size_t i = 0; i < piece_count; ++i) {
    *error = output_write(out, pieces[i].data, pieces[i].size);
    if (*error != 0) {
      output_discard(out);
      return output_write_failed;
    }
  }
  *error = output_commit(out);
  return *error == 0 ? output_ok : output_commit_failed;
}

}  // namespace

output_status output_write_file(const char* name, mode_t new_file_mode, const output_piece* pieces,
                                size_t piece_count, int* error) {
  output_file out;
  *error = output_open(&out, name, new_file_mode);
  if (*error != 0) return output_open_failed;
  return write_pieces(&out, pieces, piece_count, error);
}

output_status output_write_stdout(const output_piece* pieces, size_t piece_count, int* error) {
  output_file out;
  *error = output_open_stdout(&out);
  if (*error != 0) return output_open_failed;
  return write_pieces(&out, pieces, piece_count, error);
}

output_status output_rewrite_file(const char* name, mode_t new_file_mode, const void* data, size_t size,
                                  int* error) {
  output_file out;
  *error = open_output(&out, name, new_file_mode, true);
  if (*error != 0) return output_open_failed;
  if (out.rewrite) {
    *error = rewrite_in_place(&out, static_cast<const uint8_t*>(data), size);
    if (*error != 0) {
      output_discard(&out);
      return *error == OUTPUT_SIZE_WOULD_CHANGE ? output_open_failed : output_write_failed;
    }
    *error = output_commit(&out);
    return *error == 0 ? output_ok : output_commit_failed;
  }
  const output_piece piece = {data, size};
  return write_pieces(&out, &piece, 1, error);
}

}  // namespace romtools
