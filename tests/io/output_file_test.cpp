// SPDX-License-Identifier: MIT
// output_file_test.cpp - the one output sequence (open, write each piece,
// commit or discard) and the step it names when one fails.
//
// Each row writes a list of pieces to one kind of target (a new file, an
// existing one, a name in a missing directory, a directory, /dev/full, a
// link to a file not there yet, /proc/self/fd/N of a removed file) and
// checks the status, the errno value and what is left on disk afterwards:
// the pieces in order after a success, the old contents and no temporary
// file after a failure. A file-size limit, set in a child process, makes
// the write to a regular file fail half way; standard output, redirected to
// a file or to /dev/full, is written and never closed.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <grp.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <utility>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/output_file.h"
#include "run_program.h"
#include "test_files.h"

using namespace romtools;

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

const char* status_name(output_status s) {
  switch (s) {
    case output_ok: return "output_ok";
    case output_open_failed: return "output_open_failed";
    case output_write_failed: return "output_write_failed";
    case output_commit_failed: return "output_commit_failed";
  }
  return "(not an output_status)";
}

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

bool is_dev_full() {
  struct stat st {};
  return stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 &&
         minor(st.st_rdev) == 7;
}

const bytes OLD = test_support::to_bytes("the old output, which a failure must leave\n");
const bytes HEADER = test_support::to_bytes("HEAD");
const bytes BODY = test_support::to_bytes("a body of some length, then a tail");
const bytes TAIL = test_support::to_bytes("tail!");

enum class target {
  new_file,       // dir/out, not there yet
  existing_file,  // dir/out, holding OLD with mode 0640
  missing_dir,    // dir/no-such-dir/out
  directory,      // dir/out is a directory holding one file
  dev_full,       // /dev/full
  dangling_link,  // dir/out, a link to "target", which is not there yet
  magic_removed,  // /proc/self/fd/N of a file that was removed: its text ends " (deleted)"
};

enum class piece_set { none, one, three_with_empty };

struct output_case {
  const char* label;
  target to;
  piece_set pieces;
  mode_t new_file_mode;
  output_status status;
  int error;
};

void PrintTo(const output_case& c, std::ostream* os) { *os << c.label; }

const output_case OUTPUT_CASES[] = {
    {"new_file_kelp_mode", target::new_file, piece_set::one, 0666, output_ok, 0},
    {"new_file_sorrel_mode", target::new_file, piece_set::three_with_empty, 0600, output_ok, 0},
    {"new_file_no_pieces", target::new_file, piece_set::none, 0666, output_ok, 0},
    {"existing_file_replaced", target::existing_file, piece_set::three_with_empty, 0600, output_ok, 0},
    {"existing_file_emptied", target::existing_file, piece_set::none, 0666, output_ok, 0},
    {"in_missing_directory", target::missing_dir, piece_set::one, 0666, output_open_failed, ENOENT},
    {"is_a_directory", target::directory, piece_set::one, 0666, output_open_failed, EISDIR},
    {"full_disk", target::dev_full, piece_set::three_with_empty, 0600, output_write_failed, ENOSPC},
    // Nothing to write, so nothing fails on a full disk.
    {"full_disk_no_pieces", target::dev_full, piece_set::none, 0666, output_ok, 0},
    // The kernel follows the link and creates its target; the link stays.
    {"dangling_link", target::dangling_link, piece_set::three_with_empty, 0600, output_ok, 0},
    // Written in place as the open file, never as a file named after the link's text.
    {"magic_link_of_removed_file", target::magic_removed, piece_set::three_with_empty, 0666, output_ok, 0},
};

class output_sequence : public ::testing::TestWithParam<output_case> {
 protected:
  void SetUp() override { old_umask_ = umask(022); }
  void TearDown() override { umask(old_umask_); }
  mode_t old_umask_ = 0;
};

TEST_P(output_sequence, names_the_failed_step_and_leaves_the_right_files) {
  const output_case& c = GetParam();
  test_support::temp_dir dir("romtools-io-test");
  std::string name = dir / "out";
  int removed_fd = -1;
  switch (c.to) {
    case target::new_file: break;
    case target::existing_file:
      test_support::write_file(name, OLD);
      ASSERT_EQ(chmod(name.c_str(), 0640), 0);
      break;
    case target::missing_dir: name = dir / "no-such-dir/out"; break;
    case target::directory:
      ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
      test_support::write_file(dir / "out/kept", OLD);
      break;
    case target::dev_full:
      ASSERT_TRUE(is_dev_full()) << "precondition: /dev/full is the full-disk device";
      name = "/dev/full";
      break;
    case target::dangling_link: ASSERT_EQ(symlink("target", name.c_str()), 0); break;
    case target::magic_removed:
      test_support::write_file(dir / "removed", OLD);
      removed_fd = open((dir / "removed").c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(removed_fd, 0) << std::strerror(errno);
      ASSERT_EQ(unlink((dir / "removed").c_str()), 0);
      name = "/proc/self/fd/" + std::to_string(removed_fd);
      break;
  }
  std::vector<output_piece> pieces;
  bytes expected;
  switch (c.pieces) {
    case piece_set::none: break;
    case piece_set::one:
      pieces = {{BODY.data(), BODY.size()}};
      expected = BODY;
      break;
    case piece_set::three_with_empty:
      // As sorrel's header, PRG-ROM and CHR-ROM, an empty one among them.
      pieces = {{HEADER.data(), HEADER.size()}, {nullptr, 0}, {BODY.data(), BODY.size()},
                {TAIL.data(), TAIL.size()}};
      expected = HEADER;
      expected.insert(expected.end(), BODY.begin(), BODY.end());
      expected.insert(expected.end(), TAIL.begin(), TAIL.end());
      break;
  }
  const std::set<std::string> before = entries(dir.path());

  int error = -1;
  const output_status status =
      output_write_file(name.c_str(), c.new_file_mode, pieces.data(), pieces.size(), &error);
  EXPECT_EQ(status, c.status) << status_name(status) << ", expected " << status_name(c.status);
  EXPECT_EQ(error, c.error) << std::strerror(error) << ", expected " << std::strerror(c.error);

  // No temporary file is left beside the target, whatever happened.
  std::set<std::string> after_expected = before;
  if (c.to == target::new_file && c.status == output_ok) after_expected.insert("out");
  if (c.to == target::dangling_link && c.status == output_ok) after_expected.insert("target");
  EXPECT_EQ(entries(dir.path()), after_expected);

  struct stat st {};
  switch (c.to) {
    case target::new_file:
    case target::existing_file:
      ASSERT_EQ(stat(name.c_str(), &st), 0);
      EXPECT_TRUE(test_support::read_file(name) == expected);
      // A new file: its creation mode less the umask; a replaced one keeps its mode.
      EXPECT_EQ(st.st_mode & 07777, c.to == target::new_file ? (c.new_file_mode & ~mode_t{022}) : 0640);
      break;
    case target::missing_dir: EXPECT_FALSE(test_support::exists(dir / "no-such-dir")); break;
    case target::directory:
      EXPECT_TRUE(test_support::is_directory(name));
      EXPECT_EQ(entries(name), std::set<std::string>{"kept"});
      EXPECT_TRUE(test_support::read_file(dir / "out/kept") == OLD);
      break;
    case target::dev_full: EXPECT_TRUE(is_dev_full()) << "/dev/full is never removed"; break;
    case target::dangling_link: {
      char text[16] = {};
      ASSERT_EQ(readlink(name.c_str(), text, sizeof text - 1), 6) << "the link is gone";
      EXPECT_STREQ(text, "target");
      ASSERT_EQ(stat((dir / "target").c_str(), &st), 0);
      EXPECT_TRUE(test_support::read_file(dir / "target") == expected);
      EXPECT_EQ(st.st_mode & 07777, c.new_file_mode & ~mode_t{022});
      break;
    }
    case target::magic_removed: {
      bytes now(expected.size() + 100);
      const ssize_t got = pread(removed_fd, now.data(), now.size(), 0);
      ASSERT_GE(got, 0) << std::strerror(errno);
      now.resize(static_cast<size_t>(got));
      EXPECT_TRUE(now == expected) << "the open file holds " << now.size() << " other bytes";
      ASSERT_EQ(fstat(removed_fd, &st), 0);
      EXPECT_EQ(st.st_nlink, 0u) << "the removed file got a name";
      close(removed_fd);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(table, output_sequence, ::testing::ValuesIn(OUTPUT_CASES),
                         [](const ::testing::TestParamInfo<output_case>& info) {
                           return std::string(info.param.label);
                         });

// A write that fails part way into a regular file (here past a file-size
// limit, in a child process) is output_write_failed: the temporary file is
// removed and the old output keeps its contents.
TEST(output_sequence_limit, failed_write_discards_the_new_output) {
  test_support::temp_dir dir("romtools-io-test");
  const std::string name = dir / "out";
  test_support::write_file(name, OLD);
  const bytes big(100000, 0x5A);
  const output_piece pieces[] = {{HEADER.data(), HEADER.size()}, {big.data(), big.size()}};

  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    close(report[0]);
    const struct rlimit limit = {50000, 50000};
    int result[2] = {-1, -1};
    if (setrlimit(RLIMIT_FSIZE, &limit) == 0) {
      result[0] = output_write_file(name.c_str(), 0666, pieces, 2, &result[1]);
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
  ASSERT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0)
      << "the child failed (a signal: " << (WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0) << ")";
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof result));
  EXPECT_EQ(result[0], output_write_failed) << status_name(static_cast<output_status>(result[0]));
  EXPECT_EQ(result[1], EFBIG) << std::strerror(result[1]);
  EXPECT_TRUE(test_support::read_file(name) == OLD) << "the old output was touched";
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"out"}) << "a temporary file was left";
}

// --- Standard output ---
//
// Descriptor 1 pointed at a file (or /dev/full) for the length of one call,
// then put back.

struct stdout_case {
  const char* label;
  bool to_dev_full;
  output_status status;
  int error;
};

void PrintTo(const stdout_case& c, std::ostream* os) { *os << c.label; }

const stdout_case STDOUT_CASES[] = {
    {"to_a_file", false, output_ok, 0},
    {"to_a_full_disk", true, output_write_failed, ENOSPC},
};

class output_stdout : public ::testing::TestWithParam<stdout_case> {};

TEST_P(output_stdout, is_written_and_left_open) {
  const stdout_case& c = GetParam();
  test_support::temp_dir dir("romtools-io-test");
  const std::string name = c.to_dev_full ? "/dev/full" : dir / "stdout";
  if (c.to_dev_full) {
    ASSERT_TRUE(is_dev_full()) << "precondition: /dev/full is the full-disk device";
  }
  const output_piece pieces[] = {{HEADER.data(), HEADER.size()}, {BODY.data(), BODY.size()}};

  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
  close(fd);
  int error = -1;
  const output_status status = output_write_stdout(pieces, 2, &error);
  const bool still_open = fcntl(STDOUT_FILENO, F_GETFD) != -1;
  dup2(saved, STDOUT_FILENO);
  close(saved);

  EXPECT_EQ(status, c.status) << status_name(status);
  EXPECT_EQ(error, c.error) << std::strerror(error);
  EXPECT_TRUE(still_open) << "standard output was closed";
  if (c.to_dev_full) {
    EXPECT_TRUE(is_dev_full());
  } else {
    bytes expected = HEADER;
    expected.insert(expected.end(), BODY.begin(), BODY.end());
    EXPECT_TRUE(test_support::read_file(name) == expected);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"stdout"});
  }
}

INSTANTIATE_TEST_SUITE_P(table, output_stdout, ::testing::ValuesIn(STDOUT_CASES),
                         [](const ::testing::TestParamInfo<stdout_case>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace

namespace {

// The target turned into a non-empty directory between output_open and
// output_commit: the rename fails, and the temporary file goes with it; the
// directory and what it holds stay.
TEST(output_commit_failure, removes_the_temporary_file) {
  test_support::temp_dir dir("romtools-io-test");
  const std::string name = dir / "out";
  test_support::write_file(name, OLD);
  output_file out;
  ASSERT_EQ(output_open(&out, name.c_str(), 0666), 0);
  ASSERT_EQ(output_write(&out, BODY.data(), BODY.size()), 0);
  ASSERT_EQ(entries(dir.path()).size(), 2u) << "no temporary file beside the target";
  ASSERT_EQ(unlink(name.c_str()), 0);
  ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
  test_support::write_file(dir / "out/kept", OLD);

  const int error = output_commit(&out);
  EXPECT_TRUE(error == EISDIR || error == ENOTEMPTY || error == EEXIST) << std::strerror(error);
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"out"}) << "the temporary file was left";
  EXPECT_EQ(entries(name), std::set<std::string>{"kept"});
  EXPECT_TRUE(test_support::read_file(dir / "out/kept") == OLD);
  output_discard(&out);  // closed already: nothing to do
}

}  // namespace

namespace {

constexpr uid_t NOBODY = 65534;

std::vector<int> in_child_as_user(const std::string& path, void (*body)(const std::string&, int*));

// Runs `body` in a forked child, as the user nobody when this process is
// root (who passes every access check), and returns its two result values
// (status and errno value). `dir` is given to nobody first, so the child
// may write the directory as its owner.
std::vector<int> in_child_as_user(const test_support::temp_dir& dir, void (*body)(const std::string&, int*)) {
  if (geteuid() == 0 && chown(dir.path().c_str(), NOBODY, NOBODY) != 0) return {-2, errno};
  return in_child_as_user(dir.path(), body);
}

// The same, for a child that works under `path`, given to no one.
std::vector<int> in_child_as_user(const std::string& path, void (*body)(const std::string&, int*)) {
  int report[2];
  if (pipe(report) != 0) return {-2, errno};
  const pid_t child = fork();
  if (child < 0) return {-2, errno};
  if (child == 0) {
    close(report[0]);
    int result[2] = {-3, 0};
    if (geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(NOBODY) == 0 && setuid(NOBODY) == 0)) {
      body(path, result);
    }
    const ssize_t written = write(report[1], result, sizeof result);
    _exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
  }
  close(report[1]);
  int result[2] = {-4, 0};
  const ssize_t got = read(report[0], result, sizeof result);
  close(report[0]);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  if (got != static_cast<ssize_t>(sizeof result)) return {-5, 0};
  return {result[0], result[1]};
}

// A file of the user's own, mode 0444, in a directory the user owns and
// writes: a rename could replace it, a plain write could not, and neither
// does the output.
TEST(output_read_only, is_refused_as_a_plain_write_would_be) {
  test_support::temp_dir dir("romtools-io-test", "/tmp");
  const std::string name = dir / "rom.gba";
  test_support::write_file(name, OLD);
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(name.c_str(), NOBODY, NOBODY), 0) << std::strerror(errno);
  }
  struct stat before {};
  ASSERT_EQ(stat(name.c_str(), &before), 0);

  const std::vector<int> result = in_child_as_user(dir, [](const std::string& path, int* r) {
    const output_piece piece = {BODY.data(), BODY.size()};
    r[0] = output_write_file((path + "/rom.gba").c_str(), 0666, &piece, 1, &r[1]);
  });
  EXPECT_EQ(result[0], output_open_failed) << "result " << result[0];
  EXPECT_EQ(result[1], EACCES) << std::strerror(result[1]);
  EXPECT_TRUE(test_support::read_file(name) == OLD) << "the read-only file was changed";
  struct stat after {};
  ASSERT_EQ(stat(name.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"rom.gba"}) << "a temporary file was left";
}

}  // namespace

namespace {

// --- A regular file that cannot be replaced, rewritten in place ---
//
// locked/rom.gba, 1 MiB, in a directory of mode 0555 (owned by nobody, as
// root, when the child runs as nobody): no temporary file can be made beside
// it, so output_rewrite_file writes it in place.

constexpr size_t ROM_SIZE = size_t{1} << 20;

bytes rom_bytes(uint8_t seed) {
  bytes b(ROM_SIZE);
  uint32_t x = 2463534242u + seed;
  for (uint8_t& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<uint8_t>(x);
  }
  return b;
}

const bytes OLD_ROM = rom_bytes(1);

// A new content of the ROM's size that differs from OLD_ROM in the given
// ranges only.
bytes changed_rom(std::initializer_list<std::pair<size_t, size_t>> ranges) {
  bytes b = OLD_ROM;
  for (const auto& r : ranges) {
    for (size_t k = r.first; k < r.second; ++k) b[k] = static_cast<uint8_t>(~b[k]);
  }
  return b;
}

// Every 4 KiB page changed in its first 16 bytes: many separate writes.
bytes rom_changed_on_every_page() {
  bytes b = OLD_ROM;
  for (size_t page = 0; page < ROM_SIZE; page += 4096) {
    for (size_t k = page; k < page + 16; ++k) b[k] = static_cast<uint8_t>(~b[k]);
  }
  return b;
}

class locked_rom {
 public:
  locked_rom() : dir_("romtools-io-test", "/tmp"), locked_(dir_ / "locked"), name_(locked_ + "/rom.gba") {}
  ~locked_rom() { chmod(locked_.c_str(), 0755); }  // so that the scratch directory can go

  // Makes the ROM, then locks its directory; false when this user writes a
  // directory of mode 0555 all the same.
  ::testing::AssertionResult make() {
    // The scratch directory: reachable by nobody, writable by no one else.
    if (chmod(dir_.path().c_str(), 0755) != 0 || mkdir(locked_.c_str(), 0755) != 0)
      return ::testing::AssertionFailure() << std::strerror(errno);
    test_support::write_file(name_, OLD_ROM);
    if (geteuid() == 0 && (chown(locked_.c_str(), NOBODY, NOBODY) != 0 || chown(name_.c_str(), NOBODY, NOBODY) != 0))
      return ::testing::AssertionFailure() << "chown: " << std::strerror(errno);
    if (chmod(locked_.c_str(), 0555) != 0) return ::testing::AssertionFailure() << std::strerror(errno);
    if (geteuid() != 0 && access(locked_.c_str(), W_OK) == 0)
      return ::testing::AssertionFailure() << "this user writes a directory of mode 0555";
    if (stat(name_.c_str(), &before_) != 0) return ::testing::AssertionFailure() << std::strerror(errno);
    return ::testing::AssertionSuccess();
  }
  const std::string& locked() const { return locked_; }
  const std::string& name() const { return name_; }

  // The same inode, never truncated in between, holding `expected`.
  void expect_holds(const bytes& expected, const char* what) const {
    struct stat after {};
    ASSERT_EQ(stat(name_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before_.st_ino) << "the ROM was replaced";
    EXPECT_EQ(static_cast<size_t>(after.st_size), ROM_SIZE) << "the ROM changed size";
    EXPECT_TRUE(test_support::read_file(name_) == expected) << "the ROM does not hold " << what;
    EXPECT_EQ(entries(locked_), std::set<std::string>{"rom.gba"});
  }

 private:
  test_support::temp_dir dir_;
  std::string locked_;
  std::string name_;
  struct stat before_ {};
};

// What the child writes and under which file-size limit; static, since the
// child's body is a plain function.
bytes rewrite_content;
rlim_t rewrite_limit = RLIM_INFINITY;

void rewrite_in_child(const std::string& locked, int* result) {
  const struct rlimit limit = {rewrite_limit, rewrite_limit};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  result[0] = output_rewrite_file((locked + "/rom.gba").c_str(), 0666, rewrite_content.data(),
                                  rewrite_content.size(), &result[1]);
}

struct rewrite_case {
  const char* label;
  bytes content;
  rlim_t limit;
  output_status status;
  int error;
  bool new_content_expected;  // else the old
};

TEST(output_rewrite, keeps_the_size_and_writes_only_what_differs) {
  const rewrite_case cases[] = {
      {"changed_throughout", rom_changed_on_every_page(), RLIM_INFINITY, output_ok, 0, true},
      // Only the first 100 bytes are written, well below the limit; a whole
      // rewrite would meet it.
      {"changed_below_a_limit", changed_rom({{0xC0, 0x124}}), 512 * 1024, output_ok, 0, true},
      // The last change is past the limit: refused before the first change
      // is written, so the old bytes stay, all of them.
      {"changed_past_a_limit", changed_rom({{0x1000, 0x1100}, {ROM_SIZE - 8, ROM_SIZE}}), 512 * 1024,
       output_write_failed, EFBIG, false},
      {"unchanged", OLD_ROM, 4096, output_ok, 0, true},
      {"larger", bytes(ROM_SIZE + 4, 0x11), RLIM_INFINITY, output_open_failed, OUTPUT_SIZE_WOULD_CHANGE, false},
      {"smaller", bytes(ROM_SIZE / 2, 0x22), RLIM_INFINITY, output_open_failed, OUTPUT_SIZE_WOULD_CHANGE, false},
  };
  for (const rewrite_case& c : cases) {
    SCOPED_TRACE(c.label);
    locked_rom rom;
    ASSERT_TRUE(rom.make());
    rewrite_content = c.content;
    rewrite_limit = c.limit;
    const std::vector<int> result = in_child_as_user(rom.locked(), rewrite_in_child);
    EXPECT_EQ(result[0], c.status) << "result " << result[0];
    EXPECT_EQ(result[1], c.error) << result[1];
    if (c.new_content_expected) {
      rom.expect_holds(c.content, "the new content");
    } else {
      rom.expect_holds(OLD_ROM, "its old bytes");
    }
  }
}

// SIGTERM sent as the first changed bytes are written (the child held by
// ptrace at the entry of its first pwrite): the run ends by the signal, but
// only once the whole new content is written.
TEST(output_rewrite, a_signal_waits_for_the_whole_new_content) {
  // A user-mode emulator (the cross builds' suites) does not give its
  // guest ptrace; the native suite runs this test.
  if (test_support::under_emulator()) GTEST_SKIP() << "ptrace is not emulated";
  locked_rom rom;
  ASSERT_TRUE(rom.make());
  rewrite_content = rom_changed_on_every_page();
  rewrite_limit = RLIM_INFINITY;
  const std::string locked = rom.locked();

  const pid_t child = fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(2);
    raise(SIGSTOP);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) _exit(3);
    int result[2];
    rewrite_in_child(locked, result);
    _exit(result[0] == output_ok ? 0 : 4);
  }
  int wait_status = 0;
  ASSERT_EQ(waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFSTOPPED(wait_status)) << "the child could not be traced";
  ASSERT_EQ(ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL), 0)
      << std::strerror(errno);
  int deliver = 0;
  bool signalled = false;
  for (;;) {
    ASSERT_EQ(ptrace(signalled ? PTRACE_CONT : PTRACE_SYSCALL, child, nullptr, deliver), 0) << std::strerror(errno);
    deliver = 0;
    ASSERT_EQ(waitpid(child, &wait_status, 0), child);
    if (WIFEXITED(wait_status) || WIFSIGNALED(wait_status)) break;
    if (WSTOPSIG(wait_status) != (SIGTRAP | 0x80)) {
      deliver = WSTOPSIG(wait_status);  // the signal itself, when the child lets it in
      continue;
    }
    struct __ptrace_syscall_info info {};
    ASSERT_GT(ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info), 0) << std::strerror(errno);
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_pwrite64) {
      ASSERT_EQ(kill(child, SIGTERM), 0);
      signalled = true;
    }
  }
  EXPECT_TRUE(signalled) << "the child never wrote";
  EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGTERM)
      << "the run did not end by the signal (exit " << (WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1)
      << ")";
  rom.expect_holds(rewrite_content, "the whole new content");
}

}  // namespace
