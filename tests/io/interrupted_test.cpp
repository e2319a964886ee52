// SPDX-License-Identifier: MIT
// interrupted_test.cpp - a signal that interrupts a blocked open, read or
// write is never a failure of the reader or of the output sequence.
//
// A handler installed without SA_RESTART makes a blocked system call return
// EINTR (or, for a write that made progress, a short count). Each row runs
// one operation in a thread that blocks on a pipe or a FIFO: reading a pipe
// that is still empty, opening a FIFO that has no writer yet, opening a
// FIFO that has no reader yet and writing into it once it is full (twice:
// a write that has made progress returns its count instead). The main
// thread waits until /proc says the thread is inside the very system call,
// interrupts it with SIGUSR1, waits until it is back inside the same call
// (retried, not failed), and only then lets it go on. The operation must
// then succeed with every byte. Nothing here measures time: each wait is
// for a state, with a generous bound so that a fault ends the test rather
// than hanging it.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "io/input_file.h"
#include "io/output_file.h"
#include "run_program.h"
#include "test_files.h"

using namespace romtools;

namespace {

using bytes = std::vector<uint8_t>;

std::atomic<int> signals_seen{0};

void count_signal(int) { signals_seen.fetch_add(1); }

bytes pattern(size_t size) {
  bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 13 + i / 509);
  return b;
}

// The number of the system call the thread is blocked in, from
// /proc/self/task/TID/syscall; -1 while it runs, -2 when the file cannot be
// read.
long current_syscall(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string first;
  if (!(f >> first)) return -2;
  if (first == "running") return -1;
  return std::stol(first);
}

// The thread that runs one operation and says where it is.
struct worker {
  std::atomic<pid_t> tid{0};
  std::atomic<bool> done{false};
  std::thread thread;
};

// Waits until the worker is inside system call `nr`; false when it finished
// (or never got there) instead.
bool wait_inside(const worker& w, long nr, std::string* problem) {
  for (int i = 0; i < 200000; ++i) {
    if (w.done.load()) {
      *problem = "the operation returned instead of waiting in system call " + std::to_string(nr);
      return false;
    }
    const pid_t tid = w.tid.load();
    if (tid != 0) {
      const long now = current_syscall(tid);
      if (now == -2) {
        *problem = "cannot read /proc/self/task/" + std::to_string(tid) + "/syscall";
        return false;
      }
      if (now == nr) return true;
    }
    usleep(100);
  }
  *problem = "the thread never entered system call " + std::to_string(nr);
  return false;
}

// Blocks a thread with `block`, waits until /proc shows it in one system
// call (the same number on 20 looks in a row), lets it go with `release`:
// that number, or -2.
template <typename block_fn, typename release_fn>
long number_while_blocked(block_fn block, release_fn release) {
  worker w;
  w.thread = std::thread([&w, block] {
    w.tid.store(static_cast<pid_t>(syscall(SYS_gettid)));
    block();
    w.done.store(true);
  });
  long seen = -2;
  int same = 0;
  for (int i = 0; i < 200000 && same < 20 && !w.done.load(); ++i) {
    const pid_t tid = w.tid.load();
    const long now = tid == 0 ? -1 : current_syscall(tid);
    same = now >= 0 && now == seen ? same + 1 : 0;
    seen = now;
    usleep(100);
  }
  release();
  w.thread.join();
  return same >= 20 ? seen : -2;
}

long learn_blocked_number(long nr) {
  int fds[2];
  if (pipe(fds) != 0) return -2;
  long found = -2;
  if (nr == SYS_read) {
    found = number_while_blocked(
        [&] {
          char c;
          while (read(fds[0], &c, 1) < 0 && errno == EINTR) {
          }
        },
        [&] { (void)!write(fds[1], "x", 1); });
  } else if (nr == SYS_write) {
    // Full: the next one-byte write blocks.
    const int flags = fcntl(fds[1], F_GETFL);
    fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
    while (write(fds[1], "x", 1) == 1) {
    }
    fcntl(fds[1], F_SETFL, flags);
    found = number_while_blocked(
        [&] {
          while (write(fds[1], "x", 1) < 0 && errno == EINTR) {
          }
        },
        [&] {
          char drain[4096];
          (void)!read(fds[0], drain, sizeof drain);
        });
  } else if (nr == SYS_openat) {
    test_support::temp_dir dir("romtools-io-test");
    const std::string fifo = dir / "fifo";
    if (mkfifo(fifo.c_str(), 0600) == 0) {
      found = number_while_blocked(
          [&] {
            int fd;
            while ((fd = open(fifo.c_str(), O_RDONLY)) < 0 && errno == EINTR) {
            }
            if (fd >= 0) close(fd);
          },
          [&] {
            const int other_side = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            if (other_side >= 0) close(other_side);
          });
    }
  }
  close(fds[0]);
  close(fds[1]);
  return found;
}

// The number current_syscall shows for a thread blocked in system call
// `nr`. The kernel shows its own numbering: the program's in a native run,
// but under qemu-user the build machine's, since the emulator makes the call
// on the program's behalf (a read of an aarch64 program shows as x86-64's
// read, 0, not as aarch64's 63). Under an emulator the number is therefore
// learnt by blocking a thread in the same kind of call once: a read of an
// empty pipe, an open of a FIFO that has no writer, a write into a full
// pipe. -2 when it cannot be learnt.
long blocked_number(long nr) {
  if (!test_support::under_emulator()) return nr;
  static const long read_number = learn_blocked_number(SYS_read);
  static const long write_number = learn_blocked_number(SYS_write);
  static const long openat_number = learn_blocked_number(SYS_openat);
  return nr == SYS_read ? read_number : nr == SYS_write ? write_number : nr == SYS_openat ? openat_number : nr;
}

// Interrupts the worker inside system call `nr` and checks that it goes
// back into the same call.
void interrupt_inside(worker& w, long program_nr) {
  const long nr = blocked_number(program_nr);
  ASSERT_NE(nr, -2) << "no thread blocked in system call " << program_nr << " showed in /proc";
  std::string problem;
  ASSERT_TRUE(wait_inside(w, nr, &problem)) << problem;
  const int before = signals_seen.load();
  ASSERT_EQ(pthread_kill(w.thread.native_handle(), SIGUSR1), 0);
  for (int i = 0; i < 200000 && signals_seen.load() == before; ++i) usleep(100);
  ASSERT_GT(signals_seen.load(), before) << "the signal never arrived";
  ASSERT_TRUE(wait_inside(w, nr, &problem)) << "after the signal: " << problem;
}

enum class operation {
  read_pipe,         // input_read_stream on an empty pipe
  read_fifo_kelp,    // input_read_file, kelp's rule, on a FIFO without a writer
  read_fifo_dulse,   // input_read_file, dulse's rule, the same
  write_fifo,        // output_write_file to a FIFO without a reader, more than it holds
};

struct interrupt_case {
  const char* label;
  operation op;
};

void PrintTo(const interrupt_case& c, std::ostream* os) { *os << c.label; }

const interrupt_case CASES[] = {
    {"input_stream_read", operation::read_pipe},
    {"input_fifo_open_and_read_by_name", operation::read_fifo_kelp},
    {"input_fifo_open_and_read_to_end", operation::read_fifo_dulse},
    {"output_fifo_open_and_write", operation::write_fifo},
};

class interrupted : public ::testing::TestWithParam<interrupt_case> {
 protected:
  void SetUp() override {
    struct sigaction act {};
    act.sa_handler = count_signal;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0;  // no SA_RESTART: a blocked call returns EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &act, &old_action_), 0);
  }
  void TearDown() override { sigaction(SIGUSR1, &old_action_, nullptr); }
  struct sigaction old_action_ {};
};

// Writes all of `data` to fd and closes it.
void write_all_and_close(int fd, const bytes& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

// Reads fd to its end and closes it.
bytes read_all_and_close(int fd) {
  bytes got;
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.insert(got.end(), chunk, chunk + n);
  }
  close(fd);
  return got;
}

TEST_P(interrupted, is_retried_and_succeeds) {
  if (current_syscall(static_cast<pid_t>(syscall(SYS_gettid))) == -2) {
    GTEST_SKIP() << "/proc/self/task/TID/syscall is not readable here";
  }
  const interrupt_case& c = GetParam();
  test_support::temp_dir dir("romtools-io-test");
  const std::string fifo = dir / "fifo";
  const bytes content = pattern(c.op == operation::write_fifo ? 300000 : 5000);
  int pipe_fds[2] = {-1, -1};

  input_data in;
  int error = -1;
  int status = -1;
  worker w;
  auto start = [&w](auto body) {
    w.thread = std::thread([&w, body] {
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      w.tid.store(static_cast<pid_t>(syscall(SYS_gettid)));
      body();
      w.done.store(true);
    });
  };
  switch (c.op) {
    case operation::read_pipe:
      ASSERT_EQ(pipe(pipe_fds), 0);
      start([&] { status = input_read_stream(pipe_fds[0], 1 << 20, &in, &error); });
      break;
    case operation::read_fifo_kelp:
    case operation::read_fifo_dulse: {
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
      const input_sizing sizing = c.op == operation::read_fifo_kelp ? input_size_of_name : input_to_end;
      start([&, sizing] { status = input_read_file(fifo.c_str(), sizing, 1 << 20, &in, &error); });
      break;
    }
    case operation::write_fifo: {
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
      start([&] {
        const output_piece piece = {content.data(), content.size()};
        status = output_write_file(fifo.c_str(), 0666, &piece, 1, &error);
      });
      break;
    }
  }

  // Whatever fails below, the worker must not be left blocked. An open of
  // a FIFO that waits for its other side goes on once the other side has
  // been opened, even if it is closed again at once; a read then sees the
  // end, and a write fails with EPIPE (SIGPIPE is blocked in the worker).
  struct release {
    worker& w;
    const std::string& fifo;
    int* pipe_write;
    ~release() {
      if (*pipe_write >= 0) close(*pipe_write);
      if (!w.done.load()) {
        const int other_side = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        if (other_side >= 0) close(other_side);
      }
      if (w.thread.joinable()) w.thread.join();
    }
  } releaser{w, fifo, &pipe_fds[1]};

  bytes received;
  switch (c.op) {
    case operation::read_pipe:
      interrupt_inside(w, SYS_read);
      if (HasFatalFailure()) return;
      write_all_and_close(pipe_fds[1], content);
      pipe_fds[1] = -1;
      break;
    case operation::read_fifo_kelp:
    case operation::read_fifo_dulse: {
      interrupt_inside(w, SYS_openat);
      if (HasFatalFailure()) return;
      const int fd = open(fifo.c_str(), O_WRONLY);  // the reader is waiting: no wait here
      ASSERT_GE(fd, 0) << std::strerror(errno);
      interrupt_inside(w, SYS_read);
      if (HasFatalFailure()) {
        close(fd);
        return;
      }
      write_all_and_close(fd, content);
      break;
    }
    case operation::write_fifo: {
      interrupt_inside(w, SYS_openat);
      if (HasFatalFailure()) return;
      const int fd = open(fifo.c_str(), O_RDONLY);  // the writer is waiting: no wait here
      ASSERT_GE(fd, 0) << std::strerror(errno);
      // 300000 bytes do not fit in the FIFO: the writer blocks once it is
      // full. Interrupted then, the write returns the count it made; the
      // next one, which has not written a byte when interrupted, gets EINTR.
      interrupt_inside(w, SYS_write);
      if (!HasFatalFailure()) interrupt_inside(w, SYS_write);
      if (HasFatalFailure()) {
        close(fd);
        return;
      }
      received = read_all_and_close(fd);
      break;
    }
  }
  w.thread.join();
  if (pipe_fds[0] >= 0) close(pipe_fds[0]);

  if (c.op == operation::write_fifo) {
    EXPECT_EQ(status, output_ok) << "status " << status;
    EXPECT_EQ(error, 0) << std::strerror(error);
    EXPECT_TRUE(received == content) << "got " << received.size() << " bytes";
  } else {
    EXPECT_EQ(status, input_ok) << "status " << status;
    EXPECT_EQ(error, 0) << std::strerror(error);
    EXPECT_TRUE(bytes(in.bytes, in.bytes + in.size) == content) << "got " << in.size << " bytes";
    input_free(&in);
  }
}

INSTANTIATE_TEST_SUITE_P(table, interrupted, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<interrupt_case>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
