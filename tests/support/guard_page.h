// guard_page.h - a buffer that starts right after a page no access is allowed to.
//
// A decoder that reads or writes even one byte before the start of its
// output faults at once on such a buffer, with or without the sanitizers;
// in a plain build the same byte of an ordinary heap buffer would be read
// silently. The bytes are mapped anonymously and start as zeros. Aborts when
// the memory cannot be mapped or protected, a broken test machine.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace test_support {

class buffer_after_guard_page {
 public:
  explicit buffer_after_guard_page(size_t size) : size_(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    map_size_ = page + (size + page - 1) / page * page;
    void* map = mmap(nullptr, map_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) std::abort();
    base_ = static_cast<uint8_t*>(map);
    if (mprotect(base_, page, PROT_NONE) != 0) std::abort();
    data_ = base_ + page;
  }
  ~buffer_after_guard_page() { munmap(base_, map_size_); }
  buffer_after_guard_page(const buffer_after_guard_page&) = delete;
  buffer_after_guard_page& operator=(const buffer_after_guard_page&) = delete;

  uint8_t* data() { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* base_;
  size_t map_size_;
  uint8_t* data_;
  size_t size_;
};

}  // namespace test_support
