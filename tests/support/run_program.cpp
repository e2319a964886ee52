// SPDX-License-Identifier: MIT
// run_program.cpp - see run_program.h.
//
// Between fork and exec the child only makes async-signal-safe calls: the
// argument vector is built before fork, and a failure is reported as the
// raw errno plus a fixed stage name, which the parent turns into text.
#include "run_program.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

namespace {

constexpr uid_t NOBODY = 65534;

// The emulator's command with its arguments, '|'-separated (empty in a
// native build), and the folder of the built programs' shell wrappers.
#ifdef ROMTOOLS_TEST_EMULATOR
constexpr const char* EMULATOR = ROMTOOLS_TEST_EMULATOR;
constexpr const char* EMULATED_DIR = ROMTOOLS_TEST_EMULATED_DIR;
#else
constexpr const char* EMULATOR = "";
constexpr const char* EMULATED_DIR = "";
#endif

std::vector<std::string> emulator_command() {
  std::vector<std::string> parts;
  std::string part;
  for (const char* c = EMULATOR; *c != '\0'; ++c) {
    if (*c == '|') {
      parts.push_back(part);
      part.clear();
    } else {
      part += *c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// e_machine of an ELF file, in the file's own byte order; 0 for anything else.
unsigned elf_machine(const char* path) {
  unsigned char header[EI_NIDENT + 4] = {};
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t got = read(fd, header, sizeof header);
  close(fd);
  if (got != static_cast<ssize_t>(sizeof header) || header[EI_MAG0] != ELFMAG0 || header[EI_MAG1] != ELFMAG1 ||
      header[EI_MAG2] != ELFMAG2 || header[EI_MAG3] != ELFMAG3)
    return 0;
  const unsigned char* m = header + EI_NIDENT + 2;
  return header[EI_DATA] == ELFDATA2MSB ? (m[0] << 8 | m[1]) : (m[1] << 8 | m[0]);
}

// Built for the machine this test runs as (under qemu-user /proc/self/exe
// is the emulated program), so to be started through the emulator. A
// relative path is the child's, from the folder it starts in.
bool needs_emulator(const std::string& path, const std::string& cwd) {
  static const unsigned own_machine = elf_machine("/proc/self/exe");
  if (!under_emulator() || own_machine == 0) return false;
  const std::string seen = cwd.empty() || path.front() == '/' ? path : cwd + "/" + path;
  return elf_machine(seen.c_str()) == own_machine;
}

// What a child that could not start sends back on the error pipe.
struct start_failure {
  int error;
  char stage[32];
};

[[noreturn]] void child_fail(int error_fd, const char* stage) {
  start_failure report{};
  report.error = errno;
  for (size_t i = 0; i + 1 < sizeof report.stage && stage[i] != '\0'; ++i) report.stage[i] = stage[i];
  ssize_t ignored = write(error_fd, &report, sizeof report);
  (void)ignored;
  _exit(127);
}

void close_pair(int fds[2]) {
  close(fds[0]);
  close(fds[1]);
}

bool set_limit(int resource, rlim_t value) {
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = value;
  return setrlimit(resource, &limit) == 0;
}

// Runs in the child; returns only through exec, or ends the child.
[[noreturn]] void start_child(const char* path, char* const* args, const run_options& options,
                              int out_fd, int err_fd, int error_fd) {
  // Every descriptor here is close-on-exec; dup2 clears the flag on 0, 1, 2.
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0)
    child_fail(error_fd, "redirect");
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) child_fail(error_fd, "chdir");
  if (options.umask_value) umask(*options.umask_value);
  if (options.file_size_limit != RLIM_INFINITY) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    if (sigaction(SIGXFSZ, &ignore, nullptr) != 0) child_fail(error_fd, "sigaction");
    if (!set_limit(RLIMIT_FSIZE, options.file_size_limit)) child_fail(error_fd, "setrlimit RLIMIT_FSIZE");
  }
  if (options.address_space_limit != RLIM_INFINITY &&
      !set_limit(RLIMIT_AS, options.address_space_limit))
    child_fail(error_fd, "setrlimit RLIMIT_AS");
  if (options.as_nobody) {
    if (setgroups(0, nullptr) != 0) child_fail(error_fd, "setgroups");
    if (setgid(NOBODY) != 0) child_fail(error_fd, "setgid");
    if (setuid(NOBODY) != 0) child_fail(error_fd, "setuid");
  }
  execv(path, args);
  child_fail(error_fd, "exec");
}

}  // namespace

run_result run_program(const std::string& path, const std::vector<std::string>& argv,
                       const run_options& options) {
  run_result result;
  int out_pipe[2], err_pipe[2], error_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    result.start_error = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.start_error = std::string("pipe: ") + std::strerror(errno);
    close_pair(out_pipe);
    return result;
  }
  if (pipe2(error_pipe, O_CLOEXEC) != 0) {
    result.start_error = std::string("pipe: ") + std::strerror(errno);
    close_pair(out_pipe);
    close_pair(err_pipe);
    return result;
  }

  // Through the emulator: EMULATOR... -0 ARGV0 PATH ARGV1...
  std::vector<std::string> command = argv;
  std::string exec_path = path;
  if (!path.empty() && needs_emulator(path, options.cwd)) {
    command = emulator_command();
    exec_path = command.front();
    command.push_back("-0");
    command.push_back(argv.empty() ? path : argv.front());
    command.push_back(path);
    if (!argv.empty()) command.insert(command.end(), argv.begin() + 1, argv.end());
  }
  std::vector<char*> args;
  for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) start_child(exec_path.c_str(), args.data(), options, out_pipe[1], err_pipe[1], error_pipe[1]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(error_pipe[1]);
  if (pid < 0) {
    result.start_error = std::string("fork: ") + std::strerror(errno);
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(error_pipe[0]);
    return result;
  }

  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      result.start_error = std::string("poll: ") + std::strerror(errno);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);

  // Empty once exec has closed the write end; a whole report otherwise
  // (it is far below PIPE_BUF, so it arrives in one piece).
  start_failure report{};
  ssize_t report_len;
  while ((report_len = read(error_pipe[0], &report, sizeof report)) < 0 && errno == EINTR) {
  }
  close(error_pipe[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (report_len == static_cast<ssize_t>(sizeof report)) {
    report.stage[sizeof report.stage - 1] = '\0';
    result.start_error = std::string(report.stage) + ": " + std::strerror(report.error);
    return result;
  }
  if (report_len != 0) {
    result.start_error = "unreadable report from the child before exec";
    return result;
  }
  if (!result.start_error.empty()) return result;  // the output was not collected
  result.started = true;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return result;
}

bool under_emulator() { return EMULATOR[0] != '\0'; }

std::string shell_program(const std::string& path) {
  if (!under_emulator()) return path;
  const size_t slash = path.rfind('/');
  return std::string(EMULATED_DIR) + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
}

bool address_space_limit_takes_effect(std::string* why) {
  struct rlimit saved;
  if (getrlimit(RLIMIT_AS, &saved) != 0) {
    *why = std::string("getrlimit RLIMIT_AS: ") + std::strerror(errno);
    return false;
  }
  // Lowering the soft limit and raising it back needs no privilege.
  struct rlimit lowered = saved;
  lowered.rlim_cur = saved.rlim_max == RLIM_INFINITY ? (rlim_t{1} << 40) : saved.rlim_max - 1;
  struct rlimit seen{};
  const bool set = setrlimit(RLIMIT_AS, &lowered) == 0 && getrlimit(RLIMIT_AS, &seen) == 0;
  setrlimit(RLIMIT_AS, &saved);
  if (set && seen.rlim_cur == lowered.rlim_cur && !under_emulator()) return true;
  *why = set && seen.rlim_cur == lowered.rlim_cur
             ? "the programs run under an emulator, which an address-space limit does not hold"
             : "an address-space limit has no effect here (setrlimit RLIMIT_AS is accepted and ignored)";
  return false;
}

bool proc_file_reports_no_size(const char* name, std::string* why) {
  struct stat named {}, opened {};
  if (stat(name, &named) != 0) {
    *why = std::string("stat ") + name + ": " + std::strerror(errno);
    return false;
  }
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::string("open ") + name + ": " + std::strerror(errno);
    return false;
  }
  const bool have_opened = fstat(fd, &opened) == 0;
  const int fstat_error = errno;
  close(fd);
  if (!have_opened) {
    *why = std::string("fstat ") + name + ": " + std::strerror(fstat_error);
    return false;
  }
  if (named.st_size == 0 && opened.st_size == 0) return true;
  *why = std::string(name) + " reports " + std::to_string(named.st_size) + " bytes by name but " +
         std::to_string(opened.st_size) +
         " once open (an emulator's stand-in for the /proc file, not the kernel's)";
  return false;
}

run_result run_tool(const std::string& path, const std::string& name, const std::vector<std::string>& args,
                    const std::string& cwd) {
  std::vector<std::string> argv = {name};
  argv.insert(argv.end(), args.begin(), args.end());
  run_options options;
  options.cwd = cwd;
  return run_program(path, argv, options);
}

}  // namespace test_support
