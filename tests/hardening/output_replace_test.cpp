// SPDX-License-Identifier: MIT
// output_replace_test.cpp - how both programs replace their output, one table.
//
// Each row runs the built kelp or sorrel as a user would, in a fresh scratch
// directory, in one file-system situation, and checks what is left on disk:
// the bytes of every file involved, their modes, links and kinds, and that no
// temporary file stays behind in any directory the run could write.
//
//   full disk        input and output the same name, a hard-linked output, a
//                    symlinked output, all on a small tmpfs filled to the
//                    last page (and, in one row, to its last inode): the
//                    write fails, and every name keeps its old bytes (the
//                    input is not lost)
//   file-size limit  the same name and a hard link under RLIMIT_FSIZE: the
//                    write fails with EFBIG and its message
//   hard link        the output name gets a file of its own; the other name
//                    keeps the old bytes
//   symlink          the link stays and its target is replaced; a link the
//                    kernel will not follow (one planted by another user in a
//                    sticky world-writable directory under
//                    fs.protected_symlinks, one on a nosymfollow mount) is
//                    refused as open(2) refuses it, its target untouched
//   magic link       /proc/PID/fd/N of a deleted file, of a pipe, of an open
//                    file: written as that open file, in place; no file named
//                    after the link's text
//   modes            an existing output keeps its mode, set-id and sticky bits
//                    included (and, for root, owner and group); a new one
//                    gets 0666 less the umask (kelp) or 0600 (sorrel)
//   not a file       /dev/null and a FIFO are written directly and stay what
//                    they are
//   no temp file     a writable output in a directory the user may not write,
//                    another user's file in a sticky directory, a file
//                    bind-mounted onto the name: written in place
//   concurrent runs  several runs into one name leave one complete output
//   signal           SIGTERM, SIGINT, SIGHUP or SIGPIPE while the output is
//                    written leaves the old output and no temporary file
//
// The tmpfs and the bind mount are made in a mount namespace of the test
// process's own (unshare(CLONE_NEWNS)), under mounts made private first, so
// the host never sees them: every mount when / is a mount point, else (a
// chroot of a plain directory) the scratch directory bound onto itself.
// Mounting needs root, and those rows are skipped with that reason
// otherwise, or with the reason no private mount can be made. The signal rows are deterministic: the program runs under
// ptrace, is held at its first write(2) to the temporary file beside the
// target, and the signal is sent then, while the old output is still in
// place and the new one is half-written. The in-place rows run the program
// as nobody when the suite runs as root (who writes any directory), from a
// copy in a directory under /tmp that nobody can reach. The magic-link rows
// name a descriptor of the test process, /proc/PID/fd/N, which the program
// opens as it would /proc/self/fd/N of its own.
#include <cerrno>
#include <fstream>
#include <sstream>
#include <csignal>
#include <cstring>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "hardening_support.h"
#include "lz77_decode.h"
#include "npc_fixture.h"
#include "program_texts.h"

namespace {

using hardening::list_dir;
using hardening::replace_all;

enum class program { kelp, sorrel };

enum class situation {
  same_name_full_disk,   // `prog f f`, f on a full tmpfs
  same_name_no_inode,    // the same, and not even an empty file can be made there
  hard_link_full_disk,   // `ln in out; prog in out` on a full tmpfs
  symlink_full_disk,     // out is a symlink to a file on a full tmpfs
  same_name_size_limit,  // `prog f f` under RLIMIT_FSIZE
  hard_link_size_limit,  // `ln in out; prog in out` under RLIMIT_FSIZE
  hard_link,             // out is a second name of another file
  symlink,               // out is a relative symlink into a subdirectory
  symlink_protected,     // out, in a sticky world-writable directory, is nobody's link (as root)
  symlink_nosymfollow,   // out is a link on a nosymfollow tmpfs to a file outside it
  magic_deleted,         // out is /proc/PID/fd/N of a file that was removed
  magic_pipe,            // out is /proc/PID/fd/N of a pipe's writing end
  magic_open_file,       // out is /proc/PID/fd/N of a file open under another name
  existing_mode,         // out exists with mode 0604 (owned by nobody, as root)
  existing_special_mode, // out exists with mode 07755: set-user-ID, set-group-ID, sticky
  new_output_mode,       // out does not exist; umask 027
  in_place_fallback,     // out is writable, its directory is not (run as nobody, as root)
  sticky_other_user,     // out is root's writable file in a sticky directory (run as nobody)
  bind_mounted,          // another file is bind-mounted onto out
  dev_null,              // out is /dev/null
  fifo,                  // out is a FIFO with a reader
  concurrent,            // several runs with different inputs into one name
  signal,                // a signal while the output is written
};

struct replace_case {
  const char* label;
  program tool;
  situation what;
  // Exact standard output (program_texts.h); {out}, {argv0}, {ENOSPC} and
  // {EFBIG} (the system's error texts) are filled in. Not checked for a signal row:
  // what kelp's buffered banner does when the process is killed is stdio's
  // business, not the output's.
  std::string expected_stdout;
  int exit_code;  // for a signal row, minus the signal that ends the run
  int sig;        // the signal sent, for a signal row
};

// Names the case in test listings instead of a dump of its bytes.
void PrintTo(const replace_case& c, std::ostream* os) { *os << c.label; }

const std::string SORREL_OK = sorrel_outsize(40976);
const std::string KELP_ENOSPC = kelp_cannot_write("{out}", "{ENOSPC}");
const std::string SORREL_ENOSPC = sorrel_cannot_write("{out}", "{ENOSPC}");
const std::string KELP_EFBIG = kelp_cannot_write("{out}", "{EFBIG}");
const std::string SORREL_EFBIG = sorrel_cannot_write("{out}", "{EFBIG}");

const replace_case CASES[] = {
    {"kelp_same_name_full_disk", program::kelp, situation::same_name_full_disk, KELP_ENOSPC, 3, 0},
    {"sorrel_same_name_full_disk", program::sorrel, situation::same_name_full_disk, SORREL_ENOSPC, 4, 0},
    // No temporary file can be made: the output is not opened at all (sorrel
    // says so with its usage line), rather than truncated in place.
    {"kelp_same_name_no_inode", program::kelp, situation::same_name_no_inode, KELP_ENOSPC, 3, 0},
    {"sorrel_same_name_no_inode", program::sorrel, situation::same_name_no_inode,
     SORREL_USAGE, 1, 0},
    {"kelp_hard_link_full_disk", program::kelp, situation::hard_link_full_disk, KELP_ENOSPC, 3, 0},
    {"sorrel_hard_link_full_disk", program::sorrel, situation::hard_link_full_disk, SORREL_ENOSPC, 4, 0},
    {"kelp_symlink_full_disk", program::kelp, situation::symlink_full_disk, KELP_ENOSPC, 3, 0},
    {"sorrel_symlink_full_disk", program::sorrel, situation::symlink_full_disk, SORREL_ENOSPC, 4, 0},
    {"kelp_same_name_size_limit", program::kelp, situation::same_name_size_limit, KELP_EFBIG, 3, 0},
    {"sorrel_same_name_size_limit", program::sorrel, situation::same_name_size_limit, SORREL_EFBIG, 4, 0},
    {"kelp_hard_link_size_limit", program::kelp, situation::hard_link_size_limit, KELP_EFBIG, 3, 0},
    {"sorrel_hard_link_size_limit", program::sorrel, situation::hard_link_size_limit, SORREL_EFBIG, 4, 0},
    {"kelp_hard_link", program::kelp, situation::hard_link, KELP_OK, 0, 0},
    {"sorrel_hard_link", program::sorrel, situation::hard_link, SORREL_OK, 0, 0},
    {"kelp_symlink", program::kelp, situation::symlink, KELP_OK, 0, 0},
    {"sorrel_symlink", program::sorrel, situation::symlink, SORREL_OK, 0, 0},
    // The kernel will not follow these links: open(2)'s error, as for any
    // output that cannot be opened (sorrel: its usage line). Where
    // fs.protected_symlinks is off, the kernel follows the planted link and
    // so does the run: the row then expects the target replaced.
    {"kelp_symlink_protected", program::kelp, situation::symlink_protected,
     kelp_cannot_write("{out}", "{EACCES}"), 3, 0},
    {"sorrel_symlink_protected", program::sorrel, situation::symlink_protected, SORREL_USAGE, 1, 0},
    {"kelp_symlink_nosymfollow", program::kelp, situation::symlink_nosymfollow,
     kelp_cannot_write("{out}", "{ELOOP}"), 3, 0},
    {"sorrel_symlink_nosymfollow", program::sorrel, situation::symlink_nosymfollow, SORREL_USAGE, 1, 0},
    {"kelp_magic_deleted", program::kelp, situation::magic_deleted, KELP_OK, 0, 0},
    {"sorrel_magic_deleted", program::sorrel, situation::magic_deleted, SORREL_OK, 0, 0},
    {"kelp_magic_pipe", program::kelp, situation::magic_pipe, KELP_OK, 0, 0},
    {"sorrel_magic_pipe", program::sorrel, situation::magic_pipe, SORREL_OK, 0, 0},
    {"kelp_magic_open_file", program::kelp, situation::magic_open_file, KELP_OK, 0, 0},
    {"sorrel_magic_open_file", program::sorrel, situation::magic_open_file, SORREL_OK, 0, 0},
    {"kelp_existing_mode", program::kelp, situation::existing_mode, KELP_OK, 0, 0},
    {"sorrel_existing_mode", program::sorrel, situation::existing_mode, SORREL_OK, 0, 0},
    {"kelp_existing_special_mode", program::kelp, situation::existing_special_mode, KELP_OK, 0, 0},
    {"sorrel_existing_special_mode", program::sorrel, situation::existing_special_mode, SORREL_OK, 0, 0},
    {"kelp_new_output_mode", program::kelp, situation::new_output_mode, KELP_OK, 0, 0},
    {"sorrel_new_output_mode", program::sorrel, situation::new_output_mode, SORREL_OK, 0, 0},
    {"kelp_in_place_fallback", program::kelp, situation::in_place_fallback, KELP_OK, 0, 0},
    {"sorrel_in_place_fallback", program::sorrel, situation::in_place_fallback, SORREL_OK, 0, 0},
    {"kelp_sticky_other_user", program::kelp, situation::sticky_other_user, KELP_OK, 0, 0},
    {"sorrel_sticky_other_user", program::sorrel, situation::sticky_other_user, SORREL_OK, 0, 0},
    {"kelp_bind_mounted", program::kelp, situation::bind_mounted, KELP_OK, 0, 0},
    {"sorrel_bind_mounted", program::sorrel, situation::bind_mounted, SORREL_OK, 0, 0},
    {"kelp_dev_null", program::kelp, situation::dev_null, KELP_OK, 0, 0},
    {"sorrel_dev_null", program::sorrel, situation::dev_null, SORREL_OK, 0, 0},
    {"kelp_fifo", program::kelp, situation::fifo, KELP_OK, 0, 0},
    {"sorrel_fifo", program::sorrel, situation::fifo, SORREL_OK, 0, 0},
    {"kelp_concurrent", program::kelp, situation::concurrent, KELP_OK, 0, 0},
    {"sorrel_concurrent", program::sorrel, situation::concurrent, SORREL_OK, 0, 0},
    {"kelp_sigterm", program::kelp, situation::signal, "", -SIGTERM, SIGTERM},
    {"kelp_sigint", program::kelp, situation::signal, "", -SIGINT, SIGINT},
    {"kelp_sighup", program::kelp, situation::signal, "", -SIGHUP, SIGHUP},
    {"sorrel_sigterm", program::sorrel, situation::signal, "", -SIGTERM, SIGTERM},
    {"sorrel_sigint", program::sorrel, situation::signal, "", -SIGINT, SIGINT},
    {"sorrel_sigpipe", program::sorrel, situation::signal, "", -SIGPIPE, SIGPIPE},
};

std::string text_of(const bytes& b) { return std::string(b.begin(), b.end()); }

// The fixtures. Inputs differ by seed (for the concurrent rows); the old
// output is text that neither program would write.
const char* const OLD_OUTPUT = "the old output, which must survive a failed run\n";
const bytes PRG = make_rom_data(2 * 16384, 1);

// The concurrent runs' inputs differ in size too, so that a mix of outputs
// cannot pass for one of them.
bytes kelp_input(uint32_t seed) {
  return make_rom_data(seed == 0 ? 3000 : 100000 * seed, seed + 100);
}
bytes sorrel_chr(uint32_t seed) { return make_rom_data(8192, seed + 2); }
bytes sorrel_input(uint32_t seed) { return simple_container(0x82, 0x81, PRG, sorrel_chr(seed)); }
bytes input_of(program tool, uint32_t seed) {
  return tool == program::kelp ? kelp_input(seed) : sorrel_input(seed);
}

// What a good run with input `seed` writes, checked independently of the
// program: kelp's stream is decoded by the reference decoder, sorrel's image
// is built from the fixture's parts.
::testing::AssertionResult is_output_of(program tool, uint32_t seed, const bytes& written) {
  if (tool == program::kelp) {
    const lz77_reference::decode_result d = lz77_reference::decode_lz77(written);
    if (d.status != lz77_reference::decode_status::ok)
      return ::testing::AssertionFailure() << "not a stream: " << lz77_reference::decode_status_name(d.status);
    if (d.consumed != written.size()) return ::testing::AssertionFailure() << "bytes after the stream";
    if (d.output != kelp_input(seed)) return ::testing::AssertionFailure() << "decodes to other bytes";
    return ::testing::AssertionSuccess();
  }
  uint8_t header[NPC_HEADER_SIZE];
  fill_header(header, 0x82, 0x81);
  if (written != expected_image(header, PRG, sorrel_chr(seed)))
    return ::testing::AssertionFailure() << "not the image (" << written.size() << " bytes)";
  return ::testing::AssertionSuccess();
}

void expect_file(const std::string& path, const bytes& expected, const char* what) {
  bytes now;
  ASSERT_TRUE(test_support::read_file(path, &now)) << what << ": " << path << " cannot be read";
  EXPECT_TRUE(now == expected) << what << ": " << path << " holds " << now.size() << " other bytes";
}

// ---------------------------------------------------------------------------
// Mounts in the test process's own mount namespace, under mounts made
// private first: a small tmpfs filled to its last page, a tmpfs that
// follows no symbolic link, a file bound onto another name. Taken down
// before the scratch directory goes.

constexpr const char* TMPFS_OPTIONS = "size=256k,nr_inodes=32";

// Gives the test process a mount namespace of its own, once, and makes
// every mount in it private when / is a mount point. Returns an empty
// string or what failed; *all_private says whether / was made private (in a
// chroot of a plain directory it is no mount point: EINVAL).
std::string enter_mount_namespace(bool* all_private) {
  static bool root_made_private = false;
  static const std::string problem = [] {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
      root_made_private = true;
    } else if (errno != EINVAL) {
      return std::string("making / private: ") + std::strerror(errno);
    }
    return std::string();
  }();
  *all_private = root_made_private;
  return problem;
}

// A mount point as /proc/self/mountinfo writes it: space, tab, newline and
// backslash as \ooo.
std::string mountinfo_unescape(const std::string& field) {
  std::string plain;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      plain += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      plain += field[i];
    }
  }
  return plain;
}

// The optional propagation fields ("shared:N", "master:N", ...) of the
// last mount at `mount_point` in /proc/self/mountinfo, the one on top; false
// when there is none.
bool propagation_of(const std::string& mount_point, std::string* fields) {
  std::ifstream info("/proc/self/mountinfo");
  bool found = false;
  for (std::string line; std::getline(info, line);) {
    std::istringstream words(line);
    std::string id, parent, device, root, point, options, word, optional;
    words >> id >> parent >> device >> root >> point >> options;
    while (words >> word && word != "-") optional += word + " ";
    if (mountinfo_unescape(point) == mount_point) {
      *fields = optional;
      found = true;
    }
  }
  return found;
}

class scratch_mounts {
 public:
  explicit scratch_mounts(const std::string& scratch) : scratch_(scratch) {}
  ~scratch_mounts() {
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
  }
  scratch_mounts(const scratch_mounts&) = delete;
  scratch_mounts& operator=(const scratch_mounts&) = delete;

  // Makes the directory `dir` and mounts a small tmpfs there, with `flags`
  // besides nosuid and nodev; an empty string or what failed.
  std::string mount_tmpfs(const std::string& dir, unsigned long flags) {
    if (mkdir(dir.c_str(), 0755) != 0) return "mkdir " + dir + ": " + std::strerror(errno);
    const std::string problem = make_private();
    if (!problem.empty()) return problem;
    if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | flags, TMPFS_OPTIONS) != 0)
      return std::string("mount tmpfs: ") + std::strerror(errno);
    mounted_.push_back(dir);
    return std::string();
  }

  // Binds the file `source` onto the existing file `target`.
  std::string bind(const std::string& source, const std::string& target) {
    const std::string problem = make_private();
    if (!problem.empty()) return problem;
    if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return "bind " + source + " onto " + target + ": " + std::strerror(errno);
    mounted_.push_back(target);
    return std::string();
  }

 private:
  // A mount namespace in which nothing mounted under the scratch directory
  // reaches another namespace. Where / cannot be made private, the scratch
  // directory is bound onto itself and that mount made private, unless the
  // bind has already reached other namespaces (the mount that holds the
  // scratch directory is shared with them): then it is undone at once, by an
  // unmount that reaches them as well, and the rows are skipped.
  std::string make_private() {
    if (private_) return std::string();
    bool all_private = false;
    std::string problem = enter_mount_namespace(&all_private);
    if (!problem.empty()) return problem;
    if (!all_private) {
      char real[PATH_MAX];
      if (realpath(scratch_.c_str(), real) == nullptr) return "realpath " + scratch_ + ": " + std::strerror(errno);
      if (mount(real, real, nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return std::string("/ is no mount point; binding the scratch directory onto itself: ") + std::strerror(errno);
      std::string fields;
      if (!propagation_of(real, &fields)) {
        umount2(real, MNT_DETACH);
        return std::string("the scratch directory bound onto itself is not in /proc/self/mountinfo");
      }
      if (fields.find("shared:") != std::string::npos) {
        umount2(real, 0);
        return "/ is no mount point and the mount that holds " + scratch_ +
               " is shared with other mount namespaces: a mount made under it would reach them";
      }
      mounted_.push_back(real);
      if (mount(nullptr, real, nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making the scratch directory private: ") + std::strerror(errno);
    }
    private_ = true;
    return std::string();
  }

  std::string scratch_;
  std::vector<std::string> mounted_;
  bool private_ = false;
};

// Takes every inode that is left on the tmpfs at `dir` with empty files
// "inode-N"; true when the file system then refuses another file.
bool use_up_inodes(const std::string& dir) {
  for (int i = 0; i < 100; ++i) {
    const std::string path = dir + "/inode-" + std::to_string(i);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno == ENOSPC;
    close(fd);
  }
  return false;
}

// Takes every page that is left on the tmpfs at `dir` with a file named
// "filler"; true when the file system then refuses another byte.
bool fill(const std::string& dir) {
  const std::string path = dir + "/filler";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::vector<char> page(4096, 'f');
  while (write(fd, page.data(), page.size()) > 0) {
  }
  const bool full = write(fd, page.data(), 1) < 0 && errno == ENOSPC;
  close(fd);
  return full;
}

// Whether the kernel follows the symbolic link `link` for this process, by
// the rule of fs.protected_symlinks: when the protection is on, a link in a
// sticky world-writable directory is followed only for the link's owner or
// when the link and the directory have one owner. *problem says why the rule
// cannot be applied (the setting cannot be read).
bool kernel_follows(const std::string& link, std::string* problem) {
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int protection = -1;
  if (!(setting >> protection)) {
    *problem = "/proc/sys/fs/protected_symlinks cannot be read";
    return false;
  }
  struct stat link_stat {}, dir_stat {};
  const std::string dir = link.substr(0, link.rfind('/'));
  if (lstat(link.c_str(), &link_stat) != 0 || stat(dir.c_str(), &dir_stat) != 0) {
    *problem = "cannot stat " + link + " or its directory";
    return false;
  }
  const bool sticky_world_writable = (dir_stat.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  return protection == 0 || !sticky_world_writable || link_stat.st_uid == geteuid() ||
         link_stat.st_uid == dir_stat.st_uid;
}

// ---------------------------------------------------------------------------
// A run held at its first write to the temporary file and sent a signal.

struct signalled_run {
  std::string problem;    // empty when the run went as planned
  std::string temp_file;  // the temporary file the program was writing
  int exit_code = 0;      // as run_program gives it: minus the signal when killed
};

// Whether this process can trace a child at all: qemu-user, under which a
// cross build's tests run, has no ptrace and answers ENOSYS. Any other
// failure is left to the run itself to report.
bool ptrace_missing() {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) _exit(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 && errno == ENOSYS ? 1 : 0);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// Whether statx tells the mount of `inner` (bound onto a file of `outer`)
// from the mount of `outer`, as the programs rely on to write a bound file
// in place. qemu-user 7.2, under which a cross build's tests run, keeps
// STATX_MNT_ID in the mask but leaves stx_mnt_id 0 for every file.
bool statx_tells_mounts_apart(const std::string& outer, const std::string& inner, std::string* why) {
  struct statx a {}, b {};
  if (statx(AT_FDCWD, outer.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &a) != 0 ||
      statx(AT_FDCWD, inner.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &b) != 0) {
    *why = std::string("statx: ") + std::strerror(errno);
    return false;
  }
  if ((a.stx_mask & b.stx_mask & STATX_MNT_ID) != 0 && a.stx_mnt_id == b.stx_mnt_id) {
    *why = "statx reports one mount ID (" + std::to_string(a.stx_mnt_id) +
           ") for a bind-mounted file and its directory (an emulator that does not pass stx_mnt_id through)";
    return false;
  }
  return true;
}

// Runs argv under ptrace with every standard stream on /dev/null. At the
// entry of the first write(2) to a file ".*" in `dir` (where the temporary
// file beside the target must be), sends `sig` and lets the program go.
signalled_run run_with_signal_while_writing(const std::string& binary,
                                            const std::vector<std::string>& argv,
                                            const std::string& dir, int sig) {
  signalled_run result;
  char real_dir[PATH_MAX];
  if (realpath(dir.c_str(), real_dir) == nullptr) {
    result.problem = "realpath: " + std::string(std::strerror(errno));
    return result;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    result.problem = "fork: " + std::string(std::strerror(errno));
    return result;
  }
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(null_fd, 1) < 0 || dup2(null_fd, 2) < 0) _exit(126);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
    execv(binary.c_str(), args.data());
    _exit(127);
  }

  int status = 0;
  // Stopped by the exec; from here on each syscall entry and exit stops.
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
    result.problem = "the program did not stop at exec (ptrace not permitted here?)";
    if (WIFEXITED(status)) result.problem += ", exit " + std::to_string(WEXITSTATUS(status));
    return result;
  }
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int pass_signal = 0;
  bool signalled = false;
  while (!signalled) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, pass_signal) != 0) {
      result.problem = "PTRACE_SYSCALL: " + std::string(std::strerror(errno));
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return result;
    }
    pass_signal = 0;
    if (waitpid(pid, &status, 0) != pid) {
      result.problem = "waitpid: " + std::string(std::strerror(errno));
      return result;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      result.problem = "the program ended without writing to a temporary file in " + dir;
      return result;
    }
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_signal = WSTOPSIG(status);  // a signal of the program's own: deliver it
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) {
      result.problem = "PTRACE_GET_SYSCALL_INFO: " + std::string(std::strerror(errno));
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return result;
    }
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY || info.entry.nr != SYS_write) continue;
    const std::string fd_link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(info.entry.args[0]);
    char target[PATH_MAX];
    const ssize_t length = readlink(fd_link.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    const std::string written(target, static_cast<size_t>(length));
    const std::string prefix = std::string(real_dir) + "/.";
    if (written.compare(0, prefix.size(), prefix) != 0) continue;
    result.temp_file = written;
    // The write has not happened yet; the signal is taken when it returns.
    kill(pid, sig);
    ptrace(PTRACE_DETACH, pid, nullptr, 0);
    signalled = true;
  }
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return result;
}

// ---------------------------------------------------------------------------

class replace : public ::testing::TestWithParam<replace_case> {};

TEST_P(replace, leaves_the_right_files) {
  const replace_case& c = GetParam();
  const bool is_kelp = c.tool == program::kelp;
  const bytes old_output = test_support::to_bytes(OLD_OUTPUT);
  const bytes input = input_of(c.tool, 0);
  // Root writes every directory: the in-place row runs as nobody then, and
  // the sticky directory's row always does (root may replace any file).
  const bool as_nobody =
      (c.what == situation::in_place_fallback || c.what == situation::sticky_other_user) && geteuid() == 0;
  if (c.what == situation::sticky_other_user && geteuid() != 0)
    GTEST_SKIP() << "a file of another user's, and running as nobody, need root";
  test_support::temp_dir dir("output_replace_test", as_nobody ? hardening::OPEN_TMP : "");
  std::optional<test_support::temp_dir> program_dir;
  std::string binary = is_kelp ? KELP_PATH : SORREL_PATH;
  if (as_nobody) {
    program_dir.emplace("output_replace_program", hardening::OPEN_TMP);
    std::string problem;
    binary = hardening::copy_for_everyone(binary, *program_dir, &problem);
    ASSERT_NE(binary, "") << problem;
  }
  // Declared after dir: unmounted before the directory is removed.
  scratch_mounts mounts(dir.path());
  std::string expected = c.expected_stdout;
  int expected_exit = c.exit_code;
  // The descriptors a magic-link row names; closed at the end of the row.
  struct descriptors {
    int fd[2] = {-1, -1};
    ~descriptors() {
      for (int f : fd)
        if (f >= 0) close(f);
    }
  } held;
  struct stat held_stat {};

  // Every directory whose listing must end as it began.
  std::vector<std::string> watched = {dir.path()};
  std::string in = dir / "in";
  std::string out = dir / "out";
  test_support::run_options options;
  options.cwd = dir.path();
  struct stat old_out_stat {};
  bool dir_made_read_only = false;

  switch (c.what) {
    case situation::same_name_full_disk:
    case situation::same_name_no_inode:
    case situation::hard_link_full_disk:
    case situation::symlink_full_disk: {
      if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
      const std::string problem = mounts.mount_tmpfs(dir / "small", 0);
      if (problem.find("shared with other mount namespaces") != std::string::npos) GTEST_SKIP() << problem;
      ASSERT_EQ(problem, "");
      watched.push_back(dir / "small");
      in = dir / "small/in";
      test_support::write_file(in, input);
      if (c.what == situation::same_name_full_disk || c.what == situation::same_name_no_inode) out = in;
      if (c.what == situation::hard_link_full_disk) {
        out = dir / "small/alias";
        ASSERT_EQ(link(in.c_str(), out.c_str()), 0) << std::strerror(errno);
      }
      if (c.what == situation::symlink_full_disk) {
        test_support::write_file(dir / "small/target", old_output);
        ASSERT_EQ(symlink("small/target", out.c_str()), 0) << std::strerror(errno);
      }
      ASSERT_TRUE(fill(dir / "small")) << "the tmpfs did not fill up";
      if (c.what == situation::same_name_no_inode) {
        ASSERT_TRUE(use_up_inodes(dir / "small")) << "the tmpfs kept inodes to spare";
      }
      break;
    }
    case situation::same_name_size_limit:
    case situation::hard_link_size_limit:
      test_support::write_file(in, input);
      if (c.what == situation::same_name_size_limit) {
        out = in;
      } else {
        ASSERT_EQ(link(in.c_str(), out.c_str()), 0) << std::strerror(errno);
      }
      options.file_size_limit = 10;  // below either output, far below the input's size
      break;
    case situation::hard_link:
      test_support::write_file(in, input);
      test_support::write_file(dir / "other", old_output);
      ASSERT_EQ(link((dir / "other").c_str(), out.c_str()), 0) << std::strerror(errno);
      break;
    case situation::symlink:
      test_support::write_file(in, input);
      ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
      watched.push_back(dir / "sub");
      test_support::write_file(dir / "sub/target", old_output);
      ASSERT_EQ(symlink("sub/target", out.c_str()), 0) << std::strerror(errno);
      break;
    case situation::symlink_protected: {
      // Nobody's link in a sticky world-writable directory of root's,
      // leading to root's file outside it.
      if (geteuid() != 0) GTEST_SKIP() << "planting another user's link needs root";
      test_support::write_file(in, input);
      test_support::write_file(dir / "victim", old_output);
      ASSERT_EQ(mkdir((dir / "shared").c_str(), 0755), 0);
      ASSERT_EQ(chmod((dir / "shared").c_str(), 01777), 0);
      watched.push_back(dir / "shared");
      out = dir / "shared/out";
      ASSERT_EQ(symlink("../victim", out.c_str()), 0) << std::strerror(errno);
      ASSERT_EQ(lchown(out.c_str(), 65534, 65534), 0) << std::strerror(errno);
      std::string problem;
      const bool followed = kernel_follows(out, &problem);
      ASSERT_EQ(problem, "");
      if (followed) {
        // fs.protected_symlinks is off here: open(2) follows the link.
        expected = is_kelp ? KELP_OK : SORREL_OK;
        expected_exit = 0;
      }
      break;
    }
    case situation::symlink_nosymfollow: {
      if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
      test_support::write_file(in, input);
      test_support::write_file(dir / "victim", old_output);
      const std::string problem = mounts.mount_tmpfs(dir / "nofollow", MS_NOSYMFOLLOW);
      if (problem.find("shared with other mount namespaces") != std::string::npos) GTEST_SKIP() << problem;
      ASSERT_EQ(problem, "");
      watched.push_back(dir / "nofollow");
      out = dir / "nofollow/out";
      ASSERT_EQ(symlink("../victim", out.c_str()), 0) << std::strerror(errno);
      break;
    }
    case situation::magic_deleted:
    case situation::magic_open_file: {
      // The test's own descriptor of a file named "f" (removed, for the
      // first), which the program reaches as /proc/PID/fd/N.
      test_support::write_file(in, input);
      test_support::write_file(dir / "f", old_output);
      held.fd[0] = open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(held.fd[0], 0) << std::strerror(errno);
      ASSERT_EQ(fstat(held.fd[0], &held_stat), 0);
      if (c.what == situation::magic_deleted) {
        ASSERT_EQ(unlink((dir / "f").c_str()), 0);
      }
      out = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(held.fd[0]);
      break;
    }
    case situation::magic_pipe:
      test_support::write_file(in, input);
      ASSERT_EQ(pipe2(held.fd, O_CLOEXEC), 0) << std::strerror(errno);
      // The whole output fits in the pipe: the program never waits for it.
      ASSERT_GE(fcntl(held.fd[1], F_SETPIPE_SZ, 1 << 17), 1 << 17) << std::strerror(errno);
      out = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(held.fd[1]);
      break;
    case situation::existing_special_mode:
      test_support::write_file(in, input);
      test_support::write_file(out, old_output);
      ASSERT_EQ(chmod(out.c_str(), 07755), 0) << std::strerror(errno);
      break;
    case situation::sticky_other_user:
      // Root's writable file in a sticky directory that nobody may write:
      // nobody may write the file, never rename over it.
      test_support::write_file(in, input);
      ASSERT_EQ(chmod(in.c_str(), 0644), 0);
      ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
      ASSERT_EQ(mkdir((dir / "sticky").c_str(), 0755), 0);
      ASSERT_EQ(chmod((dir / "sticky").c_str(), 01777), 0);
      watched.push_back(dir / "sticky");
      out = dir / "sticky/out";
      test_support::write_file(out, old_output);
      ASSERT_EQ(chmod(out.c_str(), 0666), 0);
      ASSERT_EQ(stat(out.c_str(), &old_out_stat), 0);
      options.as_nobody = true;
      break;
    case situation::bind_mounted: {
      // A file of the scratch directory's own file system bound onto out:
      // the same device, another mount.
      if (geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
      test_support::write_file(in, input);
      test_support::write_file(dir / "source", old_output);
      test_support::write_file(out, old_output);
      const std::string problem = mounts.bind(dir / "source", out);
      if (problem.find("shared with other mount namespaces") != std::string::npos) GTEST_SKIP() << problem;
      ASSERT_EQ(problem, "");
      std::string why;
      if (!statx_tells_mounts_apart(dir.path(), out, &why)) GTEST_SKIP() << why;
      ASSERT_EQ(stat((dir / "source").c_str(), &old_out_stat), 0);
      break;
    }
    case situation::existing_mode:
      test_support::write_file(in, input);
      test_support::write_file(out, old_output);
      ASSERT_EQ(chmod(out.c_str(), 0604), 0);
      if (geteuid() == 0) {
        ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0) << std::strerror(errno);
      }
      break;
    case situation::new_output_mode:
      test_support::write_file(in, input);
      options.umask_value = 027;
      break;
    case situation::in_place_fallback:
      test_support::write_file(in, input);
      test_support::write_file(out, old_output);
      ASSERT_EQ(chmod(in.c_str(), 0644), 0);
      ASSERT_EQ(chmod(out.c_str(), 0666), 0);
      ASSERT_EQ(stat(out.c_str(), &old_out_stat), 0);
      if (as_nobody) {
        options.as_nobody = true;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // nobody enters, but may not write
      } else {
        ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
        dir_made_read_only = true;
        if (access(dir.path().c_str(), W_OK) == 0) {
          chmod(dir.path().c_str(), 0755);
          GTEST_SKIP() << "this user (uid " << geteuid() << ") writes a directory of mode 0555 "
                       << "all the same and, not being root, cannot become nobody";
        }
      }
      break;
    case situation::dev_null:
      test_support::write_file(in, input);
      out = "/dev/null";
      break;
    case situation::fifo:
      test_support::write_file(in, input);
      ASSERT_EQ(mkfifo(out.c_str(), 0644), 0) << std::strerror(errno);
      break;
    case situation::concurrent:
    case situation::signal:
      test_support::write_file(in, input);
      test_support::write_file(out, old_output);
      break;
  }

  std::vector<std::set<std::string>> before;
  for (const std::string& d : watched) before.push_back(list_dir(d));
  if (c.what == situation::new_output_mode) before[0].insert("out");
  expected = replace_all(expected, "{out}", out);
  expected = replace_all(expected, "{argv0}", binary);
  expected = replace_all(expected, "{ENOSPC}", std::strerror(ENOSPC));
  expected = replace_all(expected, "{EFBIG}", std::strerror(EFBIG));
  expected = replace_all(expected, "{EACCES}", std::strerror(EACCES));
  expected = replace_all(expected, "{ELOOP}", std::strerror(ELOOP));

  if (c.what == situation::signal) {
    if (ptrace_missing()) GTEST_SKIP() << "ptrace answers ENOSYS here (an emulator without it)";
    const signalled_run r = run_with_signal_while_writing(binary, {binary, in, out}, dir.path(), c.sig);
    ASSERT_EQ(r.problem, "");
    EXPECT_EQ(r.exit_code, expected_exit) << "the signal ends the run as it would have";
    EXPECT_NE(r.temp_file, "");
    EXPECT_FALSE(test_support::exists(r.temp_file)) << "the temporary file is removed";
    expect_file(out, old_output, "the old output");
  } else if (c.what == situation::concurrent) {
    // Runs with different inputs, started together, all into `out`.
    const uint32_t runs = is_kelp ? 8 : 6;
    std::vector<std::string> inputs;
    for (uint32_t seed = 1; seed <= runs; ++seed) {
      inputs.push_back(dir / ("in" + std::to_string(seed)));
      test_support::write_file(inputs.back(), input_of(c.tool, seed));
    }
    before[0] = list_dir(dir.path());
    std::vector<test_support::run_result> results(runs);
    std::vector<std::thread> threads;
    for (uint32_t i = 0; i < runs; ++i) {
      threads.emplace_back([&, i] {
        results[i] = test_support::run_program(binary, {binary, inputs[i], out}, options);
      });
    }
    for (std::thread& t : threads) t.join();
    for (uint32_t i = 0; i < runs; ++i) {
      SCOPED_TRACE("run " + std::to_string(i + 1));
      ASSERT_TRUE(results[i].started) << results[i].start_error;
      EXPECT_EQ(results[i].out, expected);
      EXPECT_EQ(results[i].exit_code, expected_exit);
    }
    bytes now;
    ASSERT_TRUE(test_support::read_file(out, &now));
    bool one_complete_output = false;
    for (uint32_t seed = 1; seed <= runs; ++seed) one_complete_output |= bool(is_output_of(c.tool, seed, now));
    EXPECT_TRUE(one_complete_output) << "the output is no run's whole output (" << now.size() << " bytes)";
  } else {
    // The FIFO's reader is there before the program opens it; the output
    // fits in the pipe, so the program never waits for it.
    int fifo_reader = -1;
    if (c.what == situation::fifo) {
      fifo_reader = open(out.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(fifo_reader, 0) << std::strerror(errno);
    }
    const test_support::run_result r = test_support::run_program(binary, {binary, in, out}, options);
    if (dir_made_read_only) chmod(dir.path().c_str(), 0755);
    ASSERT_TRUE(r.started) << (as_nobody ? "as nobody: " : "") << r.start_error;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.exit_code, expected_exit);
    EXPECT_EQ(r.err, "") << "nothing goes to standard error";
    if (fifo_reader >= 0) {
      bytes through_fifo;
      char buf[4096];
      ssize_t got;
      while ((got = read(fifo_reader, buf, sizeof buf)) > 0) through_fifo.insert(through_fifo.end(), buf, buf + got);
      close(fifo_reader);
      EXPECT_TRUE(is_output_of(c.tool, 0, through_fifo));
    }
  }

  // What each situation leaves behind.
  struct stat st {};
  switch (c.what) {
    case situation::same_name_full_disk:
    case situation::same_name_no_inode:
    case situation::same_name_size_limit:
      break;  // the input is checked below, as in every row
    case situation::hard_link_full_disk:
    case situation::hard_link_size_limit:
      expect_file(out, input, "its second name");
      ASSERT_EQ(stat(in.c_str(), &st), 0);
      EXPECT_EQ(st.st_nlink, 2u) << "both names still name one file";
      break;
    case situation::symlink_full_disk:
    case situation::symlink: {
      char link_text[PATH_MAX] = {};
      ASSERT_GT(readlink(out.c_str(), link_text, sizeof link_text - 1), 0) << "the link is gone";
      const std::string target = c.what == situation::symlink ? "sub/target" : "small/target";
      EXPECT_EQ(std::string(link_text), target) << "the link points elsewhere";
      bytes now;
      ASSERT_TRUE(test_support::read_file(dir / target, &now));
      if (c.exit_code != 0) {
        EXPECT_EQ(text_of(now), OLD_OUTPUT) << "the link's target was touched";
      } else {
        EXPECT_TRUE(is_output_of(c.tool, 0, now)) << "the link's target";
      }
      break;
    }
    case situation::hard_link: {
      bytes now;
      ASSERT_TRUE(test_support::read_file(out, &now));
      EXPECT_TRUE(is_output_of(c.tool, 0, now));
      expect_file(dir / "other", old_output, "the other name");
      ASSERT_EQ(stat(out.c_str(), &st), 0);
      EXPECT_EQ(st.st_nlink, 1u) << "the output is a file of its own";
      ASSERT_EQ(stat((dir / "other").c_str(), &st), 0);
      EXPECT_EQ(st.st_nlink, 1u);
      break;
    }
    case situation::symlink_protected:
    case situation::symlink_nosymfollow: {
      char link_text[PATH_MAX] = {};
      ASSERT_GT(readlink(out.c_str(), link_text, sizeof link_text - 1), 0) << "the link is gone";
      EXPECT_EQ(std::string(link_text), "../victim") << "the link points elsewhere";
      bytes now;
      ASSERT_TRUE(test_support::read_file(dir / "victim", &now));
      if (expected_exit != 0) {
        EXPECT_EQ(text_of(now), OLD_OUTPUT) << "the file behind a link the kernel will not follow was touched";
      } else {
        EXPECT_TRUE(is_output_of(c.tool, 0, now)) << "the link's target, which the kernel follows here";
      }
      break;
    }
    case situation::magic_deleted:
    case situation::magic_open_file: {
      // The bytes are in the open file itself, read through the test's own
      // descriptor; for the open file, under its name as well.
      bytes now;
      char buf[4096];
      ssize_t got;
      while ((got = pread(held.fd[0], buf, sizeof buf, static_cast<off_t>(now.size()))) > 0)
        now.insert(now.end(), buf, buf + got);
      EXPECT_TRUE(is_output_of(c.tool, 0, now)) << "the open file (" << now.size() << " bytes)";
      ASSERT_EQ(fstat(held.fd[0], &st), 0);
      if (c.what == situation::magic_open_file) {
        struct stat named {};
        ASSERT_EQ(stat((dir / "f").c_str(), &named), 0);
        EXPECT_EQ(named.st_ino, held_stat.st_ino) << "the file's name now names another file";
      } else {
        EXPECT_EQ(st.st_nlink, 0u) << "the removed file got a name";
      }
      break;
    }
    case situation::magic_pipe: {
      close(held.fd[1]);
      held.fd[1] = -1;
      bytes through_pipe;
      char buf[4096];
      ssize_t got;
      while ((got = read(held.fd[0], buf, sizeof buf)) > 0) through_pipe.insert(through_pipe.end(), buf, buf + got);
      EXPECT_TRUE(is_output_of(c.tool, 0, through_pipe)) << "the pipe (" << through_pipe.size() << " bytes)";
      break;
    }
    case situation::existing_special_mode:
      ASSERT_EQ(stat(out.c_str(), &st), 0);
      EXPECT_TRUE(is_output_of(c.tool, 0, test_support::read_file(out)));
      EXPECT_EQ(st.st_mode & 07777, 07755u) << "the set-user-ID, set-group-ID and sticky bits are kept";
      break;
    case situation::sticky_other_user:
    case situation::bind_mounted: {
      // Written in place: the same file, under both names for the bind.
      const std::string file = c.what == situation::bind_mounted ? dir / "source" : out;
      bytes now;
      ASSERT_TRUE(test_support::read_file(file, &now));
      EXPECT_TRUE(is_output_of(c.tool, 0, now));
      ASSERT_EQ(stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_ino, old_out_stat.st_ino) << "written in place, the same file";
      EXPECT_EQ(st.st_uid, old_out_stat.st_uid) << "the owner is kept";
      EXPECT_EQ(st.st_mode & 07777, old_out_stat.st_mode & 07777);
      if (c.what == situation::bind_mounted) {
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, old_out_stat.st_ino) << "out is still the bound file";
      }
      break;
    }
    case situation::existing_mode:
    case situation::new_output_mode: {
      bytes now;
      ASSERT_TRUE(test_support::read_file(out, &now));
      EXPECT_TRUE(is_output_of(c.tool, 0, now));
      ASSERT_EQ(stat(out.c_str(), &st), 0);
      if (c.what == situation::existing_mode) {
        EXPECT_EQ(st.st_mode & 07777, 0604u) << "an existing output keeps its mode";
        if (geteuid() == 0) {
          EXPECT_EQ(st.st_uid, 65534u) << "and, for root, its owner";
          EXPECT_EQ(st.st_gid, 65534u) << "and its group";
        }
      } else {
        EXPECT_EQ(st.st_mode & 07777, is_kelp ? 0640u : 0600u)
            << "kelp: 0666 less the umask 027; sorrel: 0600";
      }
      break;
    }
    case situation::in_place_fallback: {
      bytes now;
      ASSERT_TRUE(test_support::read_file(out, &now));
      EXPECT_TRUE(is_output_of(c.tool, 0, now));
      ASSERT_EQ(stat(out.c_str(), &st), 0);
      EXPECT_EQ(st.st_ino, old_out_stat.st_ino) << "written in place, the same file";
      EXPECT_EQ(st.st_mode & 07777, 0666u);
      break;
    }
    case situation::dev_null:
      ASSERT_EQ(stat("/dev/null", &st), 0);
      EXPECT_TRUE(S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3)) << "/dev/null was replaced";
      for (const std::string& name : list_dir("/dev"))
        EXPECT_NE(name.rfind(".null.", 0), 0u) << "a temporary file in /dev: " << name;
      break;
    case situation::fifo:
      ASSERT_EQ(lstat(out.c_str(), &st), 0);
      EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
      break;
    case situation::concurrent:
    case situation::signal:
      break;
  }
  expect_file(in, input, "the input");
  for (size_t i = 0; i < watched.size(); ++i) {
    EXPECT_EQ(list_dir(watched[i]), before[i]) << "files appeared or went in " << watched[i];
  }
}

INSTANTIATE_TEST_SUITE_P(table, replace, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<replace_case>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
