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
//   symlink          the link stays and its target is replaced
//   modes            an existing output keeps its mode (and, for root, owner
//                    and group); a new one gets 0666 less the umask (kelp) or
//                    0600 (sorrel)
//   not a file       /dev/null and a FIFO are written directly and stay what
//                    they are
//   no temp file     a writable output in a directory the user may not write
//                    is written in place, as before
//   concurrent runs  several runs into one name leave one complete output
//   signal           SIGTERM, SIGINT, SIGHUP or SIGPIPE while the output is
//                    written leaves the old output and no temporary file
//
// The tmpfs is mounted in a mount namespace of the test process's own
// (unshare(CLONE_NEWNS), every mount made private first), so the host never
// sees it; mounting needs root, and those rows are skipped with that reason
// otherwise. The signal rows are deterministic: the program runs under
// ptrace, is held at its first write(2) to the temporary file beside the
// target, and the signal is sent then, while the old output is still in
// place and the new one is half-written. The in-place rows run the program
// as nobody when the suite runs as root (who writes any directory), from a
// copy in a directory under /tmp that nobody can reach.
#include <cerrno>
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
  existing_mode,         // out exists with mode 0604 (owned by nobody, as root)
  new_output_mode,       // out does not exist; umask 027
  in_place_fallback,     // out is writable, its directory is not (run as nobody, as root)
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
    {"kelp_existing_mode", program::kelp, situation::existing_mode, KELP_OK, 0, 0},
    {"sorrel_existing_mode", program::sorrel, situation::existing_mode, SORREL_OK, 0, 0},
    {"kelp_new_output_mode", program::kelp, situation::new_output_mode, KELP_OK, 0, 0},
    {"sorrel_new_output_mode", program::sorrel, situation::new_output_mode, SORREL_OK, 0, 0},
    {"kelp_in_place_fallback", program::kelp, situation::in_place_fallback, KELP_OK, 0, 0},
    {"sorrel_in_place_fallback", program::sorrel, situation::in_place_fallback, SORREL_OK, 0, 0},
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
// A small tmpfs, filled to its last page, mounted on `dir` in this process's
// own mount namespace, and taken down before the scratch directory goes.

constexpr const char* TMPFS_OPTIONS = "size=256k,nr_inodes=32";

// Gives the test process a mount namespace of its own, once; every mount
// in it is made private, so nothing mounted here reaches the host. Returns
// an empty string or what failed.
std::string enter_private_mount_namespace() {
  static std::string problem = [] {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      std::string why = std::string("making / private: ") + std::strerror(errno);
      // In a chroot of a plain directory, / is no mount point.
      if (errno == EINVAL) why += " (is / a mount point? in a chroot, bind-mount its directory onto itself first)";
      return why;
    }
    return std::string();
  }();
  return problem;
}

class full_tmpfs {
 public:
  explicit full_tmpfs(const std::string& dir) : dir_(dir) {}
  ~full_tmpfs() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  full_tmpfs(const full_tmpfs&) = delete;
  full_tmpfs& operator=(const full_tmpfs&) = delete;

  // Mounts it; an empty string or what failed.
  std::string mount_it() {
    if (mkdir(dir_.c_str(), 0755) != 0) return "mkdir " + dir_ + ": " + std::strerror(errno);
    const std::string problem = enter_private_mount_namespace();
    if (!problem.empty()) return problem;
    if (mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, TMPFS_OPTIONS) != 0)
      return std::string("mount tmpfs: ") + std::strerror(errno);
    mounted_ = true;
    return std::string();
  }

  // Takes every inode that is left with empty files "inode-N"; true when
  // the file system then refuses another file.
  bool use_up_inodes() const {
    for (int i = 0; i < 100; ++i) {
      const std::string path = dir_ + "/inode-" + std::to_string(i);
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) return errno == ENOSPC;
      close(fd);
    }
    return false;
  }

  // Takes every page that is left with a file named "filler"; true when the
  // file system then refuses another byte.
  bool fill() const {
    const std::string path = dir_ + "/filler";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::vector<char> page(4096, 'f');
    while (write(fd, page.data(), page.size()) > 0) {
    }
    const bool full = write(fd, page.data(), 1) < 0 && errno == ENOSPC;
    close(fd);
    return full;
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// ---------------------------------------------------------------------------
// A run held at its first write to the temporary file and sent a signal.

struct signalled_run {
  std::string problem;    // empty when the run went as planned
  std::string temp_file;  // the temporary file the program was writing
  int exit_code = 0;      // as run_program gives it: minus the signal when killed
};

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
  // Root writes every directory: the in-place row runs as nobody then.
  const bool as_nobody = c.what == situation::in_place_fallback && geteuid() == 0;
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
  full_tmpfs small(dir / "small");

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
      const std::string problem = small.mount_it();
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
      ASSERT_TRUE(small.fill()) << "the tmpfs did not fill up";
      if (c.what == situation::same_name_no_inode) {
        ASSERT_TRUE(small.use_up_inodes()) << "the tmpfs kept inodes to spare";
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
  std::string expected = c.expected_stdout;
  expected = replace_all(expected, "{out}", out);
  expected = replace_all(expected, "{argv0}", binary);
  expected = replace_all(expected, "{ENOSPC}", std::strerror(ENOSPC));
  expected = replace_all(expected, "{EFBIG}", std::strerror(EFBIG));

  if (c.what == situation::signal) {
    const signalled_run r = run_with_signal_while_writing(binary, {binary, in, out}, dir.path(), c.sig);
    ASSERT_EQ(r.problem, "");
    EXPECT_EQ(r.exit_code, c.exit_code) << "the signal ends the run as it would have";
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
      EXPECT_EQ(results[i].exit_code, c.exit_code);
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
    EXPECT_EQ(r.exit_code, c.exit_code);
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
