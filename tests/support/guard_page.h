// SPDX-License-Identifier: MIT
// guard_page.h - buffers that touch a page no access is allowed to, right
// before their first byte or right after their last.
//
// Code that reads or writes even one byte outside such a buffer on that side
// faults at once, with or without the sanitizers; in a plain build the same
// byte of an ordinary heap buffer would be read silently. The decoder's tests
// place its output after a guard page (references that reach before the
// first byte) and its input before one (reads past the stream's end). The
// bytes are mapped anonymously and start as zeros. Aborts when the memory
// cannot be mapped or protected, a broken test machine.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace test_support {

enum class guard_side { before_first_byte, after_last_byte };

class guarded_buffer {
 public:
  guarded_buffer(size_t size, guard_side side) : size_(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t body = (size + page - 1) / page * page;
    map_size_ = page + body;
    void* map = mmap(nullptr, map_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) std::abort();
    base_ = static_cast<uint8_t*>(map);
    if (side == guard_side::before_first_byte) {
      if (mprotect(base_, page, PROT_NONE) != 0) std::abort();
      data_ = base_ + page;
    } else {
      if (mprotect(base_ + body, page, PROT_NONE) != 0) std::abort();
      data_ = base_ + body - size;
    }
  }
  ~guarded_buffer() { munmap(base_, map_size_); }
  guarded_buffer(const guarded_buffer&) = delete;
  guarded_buffer& operator=(const guarded_buffer&) = delete;

  uint8_t* data() { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* base_;
  size_t map_size_;
  uint8_t* data_;
  size_t size_;
};

}  // namespace test_support
