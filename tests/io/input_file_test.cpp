// SPDX-License-Identifier: MIT
// input_file_test.cpp - the whole-input reader's results, one table per
// question: what each sizing rule makes of each kind of input, how much of
// a pipe over the limit is read, and what no memory gives.
//
// Each row names an input (a regular file, an empty one, a missing one, a
// directory, a FIFO a thread feeds, /dev/zero, /proc files that report 0
// bytes, a sysfs file that reports more than it holds), a sizing rule and a
// limit, and the exact status, errno value and bytes the reader must give.
// The rules differ on purpose (input_file.h): every rule reads a FIFO or a
// /proc file to its end, up to the limit, but only dulse's reads a sysfs
// file past the size it reports, and sorrel's reads a regular file whole
// whatever the limit.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "io/input_file.h"
#include "run_program.h"
#include "sanitizers.h"
#include "test_files.h"

using namespace romtools;

namespace {

using bytes = std::vector<uint8_t>;

const char* status_name(input_status s) {
  switch (s) {
    case input_ok: return "input_ok";
    case input_open_failed: return "input_open_failed";
    case input_is_directory: return "input_is_directory";
    case input_size_failed: return "input_size_failed";
    case input_size_invalid: return "input_size_invalid";
    case input_too_large: return "input_too_large";
    case input_out_of_memory: return "input_out_of_memory";
    case input_read_failed: return "input_read_failed";
    case input_ended_early: return "input_ended_early";
  }
  return "(not an input_status)";
}

// Bytes that differ from their neighbours, so that a misplaced chunk shows.
bytes pattern(size_t size) {
  bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return b;
}

bytes read_with_stream(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A sysfs attribute reports 4096 bytes and holds a few; "" when there is none.
std::string short_sysfs_file() {
  const char* candidates[] = {"/sys/devices/system/cpu/online",
                              "/sys/kernel/mm/transparent_hugepage/enabled"};
  for (const char* c : candidates) {
    struct stat st {};
    if (stat(c, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) continue;
    if (read_with_stream(c).size() < static_cast<size_t>(st.st_size)) return c;
  }
  return "";
}

// Feeds a FIFO from a thread: opens it for writing (which waits for the
// reader), writes `content` and closes it. A reader that stops at its
// limit closes first, and the write then fails with EPIPE; SIGPIPE is
// blocked in the feeding thread, where it would be delivered. finish() makes sure the thread is not left waiting for a reader.
class fifo_feeder {
 public:
  fifo_feeder(const std::string& path, const bytes& content)
      : path_(path), thread_([this, content] { feed(content); }) {}
  ~fifo_feeder() { finish(); }
  void finish() {
    if (!thread_.joinable()) return;
    // A reader of our own lets a feeder still waiting in open go on.
    const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    thread_.join();
    if (fd >= 0) close(fd);
  }

 private:
  void feed(const bytes& content) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    const int fd = open(path_.c_str(), O_WRONLY);
    if (fd < 0) return;
    size_t done = 0;
    while (done < content.size()) {
      const ssize_t n = write(fd, content.data() + done, content.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  }
  std::string path_;
  std::thread thread_;
};

enum class source {
  regular,      // a regular file holding `size` bytes
  empty,        // a regular file of 0 bytes
  missing,      // no such file
  directory,    // a directory
  fifo,         // a FIFO a thread feeds with `size` bytes
  dev_zero,     // /dev/zero: a device with no end
  proc_cmdline, // /proc/self/cmdline: reports 0 bytes, holds this test's command line
  proc_mem,     // /proc/self/mem: reports 0 bytes; a read at offset 0 fails with EIO
  sysfs_short,  // reports 4096 bytes, holds fewer
};

enum class expect_bytes {
  none,     // a failure: nothing is returned
  content,  // what the input holds
  empty,    // an empty input (a buffer all the same)
};

struct read_case {
  const char* label;
  source input;
  size_t size;  // regular and fifo: the bytes it holds
  input_sizing sizing;
  size_t limit;
  input_status status;
  int error;
  expect_bytes result;
};

void PrintTo(const read_case& c, std::ostream* os) { *os << c.label; }

constexpr size_t BIG = 200000;  // beyond the 64 KiB first buffer of a read to the end

const read_case READ_CASES[] = {
    // A regular file, by each rule: under, at and over the limit.
    {"regular_by_name", source::regular, 100, input_size_of_name, 1000, input_ok, 0, expect_bytes::content},
    {"regular_by_file", source::regular, 100, input_size_of_file, 1000, input_ok, 0, expect_bytes::content},
    {"regular_to_end", source::regular, 100, input_to_end, 1000, input_ok, 0, expect_bytes::content},
    {"regular_at_limit_by_name", source::regular, 100, input_size_of_name, 100, input_ok, 0, expect_bytes::content},
    {"regular_at_limit_by_file", source::regular, 100, input_size_of_file, 100, input_ok, 0, expect_bytes::content},
    {"regular_at_limit_to_end", source::regular, 100, input_to_end, 100, input_ok, 0, expect_bytes::content},
    {"regular_over_limit_by_name", source::regular, 101, input_size_of_name, 100, input_too_large, EFBIG, expect_bytes::none},
    // sorrel reads a regular file whole: the limit is for inputs with no size.
    {"regular_over_limit_by_file", source::regular, 101, input_size_of_file, 100, input_ok, 0, expect_bytes::content},
    {"regular_over_limit_to_end", source::regular, 101, input_to_end, 100, input_too_large, EFBIG, expect_bytes::none},
    {"big_regular_by_name", source::regular, BIG, input_size_of_name, SIZE_MAX, input_ok, 0, expect_bytes::content},
    {"big_regular_by_file", source::regular, BIG, input_size_of_file, SIZE_MAX, input_ok, 0, expect_bytes::content},
    {"big_regular_to_end", source::regular, BIG, input_to_end, SIZE_MAX - 1, input_ok, 0, expect_bytes::content},
    {"empty_by_name", source::empty, 0, input_size_of_name, 1000, input_ok, 0, expect_bytes::empty},
    {"empty_by_file", source::empty, 0, input_size_of_file, 1000, input_ok, 0, expect_bytes::empty},
    {"empty_to_end", source::empty, 0, input_to_end, 1000, input_ok, 0, expect_bytes::empty},
    {"empty_with_limit_0", source::empty, 0, input_size_of_name, 0, input_ok, 0, expect_bytes::empty},

    // Nothing to read.
    {"missing_by_name", source::missing, 0, input_size_of_name, 1000, input_open_failed, ENOENT, expect_bytes::none},
    {"missing_by_file", source::missing, 0, input_size_of_file, 1000, input_open_failed, ENOENT, expect_bytes::none},
    {"missing_to_end", source::missing, 0, input_to_end, 1000, input_open_failed, ENOENT, expect_bytes::none},
    {"directory_by_name", source::directory, 0, input_size_of_name, 1000, input_is_directory, EISDIR, expect_bytes::none},
    {"directory_by_file", source::directory, 0, input_size_of_file, 1000, input_is_directory, EISDIR, expect_bytes::none},
    {"directory_to_end", source::directory, 0, input_to_end, 1000, input_is_directory, EISDIR, expect_bytes::none},

    // A FIFO reports no size: read to its end by every rule, up to the limit.
    {"fifo_by_name", source::fifo, 100, input_size_of_name, 1000, input_ok, 0, expect_bytes::content},
    {"fifo_to_end", source::fifo, 100, input_to_end, 1000, input_ok, 0, expect_bytes::content},
    {"fifo_by_file", source::fifo, 100, input_size_of_file, 1000, input_ok, 0, expect_bytes::content},
    {"fifo_over_limit_by_name", source::fifo, 101, input_size_of_name, 100, input_too_large, EFBIG, expect_bytes::none},
    {"fifo_over_limit_to_end", source::fifo, 101, input_to_end, 100, input_too_large, EFBIG, expect_bytes::none},
    {"fifo_over_limit_by_file", source::fifo, 101, input_size_of_file, 100, input_too_large, EFBIG, expect_bytes::none},
    {"fifo_big_by_name", source::fifo, BIG, input_size_of_name, BIG, input_ok, 0, expect_bytes::content},
    {"fifo_big_by_file", source::fifo, BIG, input_size_of_file, BIG, input_ok, 0, expect_bytes::content},

    // A device that never ends is refused at the limit by every rule.
    {"dev_zero_by_name", source::dev_zero, 0, input_size_of_name, BIG, input_too_large, EFBIG, expect_bytes::none},
    {"dev_zero_by_file", source::dev_zero, 0, input_size_of_file, BIG, input_too_large, EFBIG, expect_bytes::none},
    {"dev_zero_to_end", source::dev_zero, 0, input_to_end, BIG, input_too_large, EFBIG, expect_bytes::none},

    // Files that report a size other than what they hold.
    {"proc_file_by_name", source::proc_cmdline, 0, input_size_of_name, 1000, input_ok, 0, expect_bytes::content},
    {"proc_file_to_end", source::proc_cmdline, 0, input_to_end, 1000, input_ok, 0, expect_bytes::content},
    {"proc_file_by_file", source::proc_cmdline, 0, input_size_of_file, 1000, input_ok, 0, expect_bytes::content},
    {"read_error_by_name", source::proc_mem, 0, input_size_of_name, 1000, input_read_failed, EIO, expect_bytes::none},
    {"read_error_to_end", source::proc_mem, 0, input_to_end, 1000, input_read_failed, EIO, expect_bytes::none},
    {"read_error_by_file", source::proc_mem, 0, input_size_of_file, 1000, input_read_failed, EIO, expect_bytes::none},
    {"short_file_by_name", source::sysfs_short, 0, input_size_of_name, 1 << 20, input_ended_early, 0, expect_bytes::none},
    {"short_file_by_file", source::sysfs_short, 0, input_size_of_file, 1 << 20, input_ended_early, 0, expect_bytes::none},
    {"short_file_to_end", source::sysfs_short, 0, input_to_end, 1 << 20, input_ok, 0, expect_bytes::content},
};

class input_read : public ::testing::TestWithParam<read_case> {};

TEST_P(input_read, gives_its_status_errno_and_bytes) {
  const read_case& c = GetParam();
  test_support::temp_dir dir("romtools-io-test");
  std::string name;
  bytes content;  // what the input holds
  std::unique_ptr<fifo_feeder> feeder;
  switch (c.input) {
    case source::regular:
      name = dir / "in";
      content = pattern(c.size);
      test_support::write_file(name, content);
      break;
    case source::empty:
      name = dir / "in";
      test_support::write_file(name, {});
      break;
    case source::missing: name = dir / "no-such-file"; break;
    case source::directory: name = dir.path(); break;
    case source::fifo:
      name = dir / "in.fifo";
      ASSERT_EQ(mkfifo(name.c_str(), 0600), 0) << std::strerror(errno);
      content = pattern(c.size);
      feeder = std::make_unique<fifo_feeder>(name, content);
      break;
    case source::dev_zero: name = "/dev/zero"; break;
    case source::proc_cmdline: {
      name = "/proc/self/cmdline";
      std::string why;
      if (!test_support::proc_file_reports_no_size(name.c_str(), &why)) GTEST_SKIP() << why;
      content = read_with_stream(name.c_str());
      ASSERT_FALSE(content.empty()) << "precondition: " << name << " holds the command line";
      break;
    }
    case source::proc_mem: name = "/proc/self/mem"; break;
    case source::sysfs_short:
      name = short_sysfs_file();
      if (name.empty()) GTEST_SKIP() << "no file here whose reported size exceeds its content";
      content = read_with_stream(name.c_str());
      break;
  }

  input_data in;
  int error = -1;
  const input_status status = input_read_file(name.c_str(), c.sizing, c.limit, &in, &error);
  if (feeder) feeder->finish();

  EXPECT_EQ(status, c.status) << status_name(status) << ", expected " << status_name(c.status);
  EXPECT_EQ(error, c.error) << std::strerror(error) << ", expected " << std::strerror(c.error);
  switch (c.result) {
    case expect_bytes::none:
      EXPECT_EQ(in.bytes, nullptr) << "a failure returns no buffer";
      EXPECT_EQ(in.size, 0u);
      break;
    case expect_bytes::content:
      ASSERT_NE(in.bytes, nullptr);
      EXPECT_TRUE(bytes(in.bytes, in.bytes + in.size) == content)
          << "got " << in.size << " bytes, expected " << content.size();
      break;
    case expect_bytes::empty:
      EXPECT_NE(in.bytes, nullptr) << "an empty input still has a buffer";
      EXPECT_EQ(in.size, 0u);
      break;
  }
  input_free(&in);
  EXPECT_EQ(in.bytes, nullptr);
  EXPECT_EQ(in.size, 0u);
}

INSTANTIATE_TEST_SUITE_P(table, input_read, ::testing::ValuesIn(READ_CASES),
                         [](const ::testing::TestParamInfo<read_case>& info) {
                           return std::string(info.param.label);
                         });

// --- A pipe over the limit ---
//
// A thread writes `fed` bytes into a pipe and closes it; the reader takes
// what it takes, and the test drains the rest to the end. Over the limit,
// exactly limit + 1 bytes must be gone: one more than the limit tells the
// input is too large, and nothing beyond is read. The pipe is read as a
// descriptor (standard input for dulse) and by name through /dev/fd (as
// "kelp /dev/stdin" or "sorrel /dev/stdin" opens it).

enum class pipe_access { stream, by_name_kelp, by_name_dulse, by_name_sorrel };

struct pipe_case {
  const char* label;
  pipe_access access;
  size_t limit;
  size_t fed;
  input_status status;
};

void PrintTo(const pipe_case& c, std::ostream* os) { *os << c.label; }

const pipe_case PIPE_CASES[] = {
    {"stream_small_limit", pipe_access::stream, 1000, 5000, input_too_large},
    {"stream_limit_beyond_first_buffer", pipe_access::stream, 100000, 300000, input_too_large},
    {"stream_one_over", pipe_access::stream, 1000, 1001, input_too_large},
    {"stream_at_limit", pipe_access::stream, 1000, 1000, input_ok},
    {"stream_limit_0", pipe_access::stream, 0, 10, input_too_large},
    {"by_name_kelp_over", pipe_access::by_name_kelp, 100000, 300000, input_too_large},
    {"by_name_kelp_at_limit", pipe_access::by_name_kelp, 100000, 100000, input_ok},
    {"by_name_dulse_over", pipe_access::by_name_dulse, 1000, 5000, input_too_large},
    {"by_name_sorrel_over", pipe_access::by_name_sorrel, 100000, 300000, input_too_large},
    {"by_name_sorrel_at_limit", pipe_access::by_name_sorrel, 100000, 100000, input_ok},
};

class pipe_limit : public ::testing::TestWithParam<pipe_case> {};

TEST_P(pipe_limit, reads_at_most_one_byte_more_than_the_limit) {
  const pipe_case& c = GetParam();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0) << std::strerror(errno);
  const bytes fed = pattern(c.fed);
  std::thread writer([&] {
    size_t done = 0;
    while (done < fed.size()) {
      const ssize_t n = write(fds[1], fed.data() + done, fed.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fds[1]);
  });

  input_data in;
  int error = -1;
  input_status status;
  const std::string name = "/dev/fd/" + std::to_string(fds[0]);
  switch (c.access) {
    case pipe_access::stream: status = input_read_stream(fds[0], c.limit, &in, &error); break;
    case pipe_access::by_name_kelp:
      status = input_read_file(name.c_str(), input_size_of_name, c.limit, &in, &error);
      break;
    case pipe_access::by_name_dulse:
      status = input_read_file(name.c_str(), input_to_end, c.limit, &in, &error);
      break;
    case pipe_access::by_name_sorrel:
      status = input_read_file(name.c_str(), input_size_of_file, c.limit, &in, &error);
      break;
  }

  // What is left in the pipe, to its end (the writer then closes it).
  size_t left = 0;
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    left += static_cast<size_t>(n);
  }
  writer.join();
  close(fds[0]);

  EXPECT_EQ(status, c.status) << status_name(status);
  if (c.status == input_ok) {
    EXPECT_EQ(error, 0);
    EXPECT_EQ(left, 0u);
    EXPECT_TRUE(bytes(in.bytes, in.bytes + in.size) == fed) << "got " << in.size << " bytes";
  } else {
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(in.bytes, nullptr);
    EXPECT_EQ(c.fed - left, c.limit + 1) << "bytes taken from the pipe";
  }
  input_free(&in);
}

INSTANTIATE_TEST_SUITE_P(table, pipe_limit, ::testing::ValuesIn(PIPE_CASES),
                         [](const ::testing::TestParamInfo<pipe_case>& info) {
                           return std::string(info.param.label);
                         });

// --- No memory ---
//
// A sparse file of 1 GiB read in a child process whose address space is
// limited to 256 MiB: the buffer cannot be had, by any rule. AddressSanitizer
// reserves far more address space than that, so the test is skipped there.

struct memory_case {
  const char* label;
  input_sizing sizing;
  size_t limit;
};

void PrintTo(const memory_case& c, std::ostream* os) { *os << c.label; }

const memory_case MEMORY_CASES[] = {
    {"by_name", input_size_of_name, SIZE_MAX},
    {"by_file", input_size_of_file, SIZE_MAX},
    {"to_end", input_to_end, SIZE_MAX - 1},
};

class no_memory : public ::testing::TestWithParam<memory_case> {};

TEST_P(no_memory, is_input_out_of_memory) {
  if (UNDER_ASAN) GTEST_SKIP() << "AddressSanitizer does not run under an address-space limit";
  std::string why;
  if (!test_support::address_space_limit_takes_effect(&why)) GTEST_SKIP() << why;
  const memory_case& c = GetParam();
  test_support::temp_dir dir("romtools-io-test");
  const std::string name = dir / "huge";
  test_support::write_file(name, {});
  ASSERT_EQ(truncate(name.c_str(), off_t{1} << 30), 0) << std::strerror(errno);

  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    close(report[0]);
    const struct rlimit limit = {rlim_t{256} << 20, rlim_t{256} << 20};
    int result[2] = {-1, -1};
    if (setrlimit(RLIMIT_AS, &limit) == 0) {
      input_data in;
      result[0] = input_read_file(name.c_str(), c.sizing, c.limit, &in, &result[1]);
      input_free(&in);
    }
    const ssize_t written = write(report[1], result, sizeof result);
    _exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
  }
  close(report[1]);
  int result[2] = {-1, -1};
  const ssize_t got = read(report[0], result, sizeof result);
  close(report[0]);
  int wait_status = 0;
  ASSERT_EQ(waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) << "the child failed";
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof result));
  EXPECT_EQ(result[0], input_out_of_memory) << status_name(static_cast<input_status>(result[0]));
  EXPECT_EQ(result[1], ENOMEM) << std::strerror(result[1]);
}

INSTANTIATE_TEST_SUITE_P(table, no_memory, ::testing::ValuesIn(MEMORY_CASES),
                         [](const ::testing::TestParamInfo<memory_case>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
