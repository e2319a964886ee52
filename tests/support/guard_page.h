// SPDX-License-Identifier: MIT
// guard_page.h - buffers that touch a page no access is allowed to, right
// before their first byte or right after their last.
//
// Code that reads or writes even one byte outside such a buffer on that side
// faults at once, with or without the sanitizers; in a plain build the same
// byte of an ordinary heap buffer would be read silently. The decoders' tests
// place an output after a guard page (references that reach before the
// first byte) and an input before one (reads past the stream's end); the
// API's tests give every call an output filled with CANARY, so that a call
// that must not write can be checked to have written nothing, and a
// read-only input, so that a call that changed its const input crashes too.
// The bytes are mapped anonymously. Aborts when the memory cannot be mapped
// or protected, a broken test machine.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace test_support {

enum class guard_side { before_first_byte, after_last_byte };

// What an output buffer holds before a call writes to it.
constexpr uint8_t CANARY = 0xA5;

class guarded_buffer {
 public:
  // `size` bytes, each `fill`, with the guard page on `side`.
  guarded_buffer(size_t size, guard_side side, uint8_t fill = 0) : size_(size), fill_(fill) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    body_size_ = (size + page - 1) / page * page;
    map_size_ = page + body_size_;
    void* map = mmap(nullptr, map_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) std::abort();
    base_ = static_cast<uint8_t*>(map);
    if (side == guard_side::before_first_byte) {
      if (mprotect(base_, page, PROT_NONE) != 0) std::abort();
      body_ = base_ + page;
      data_ = body_;
    } else {
      if (mprotect(base_ + body_size_, page, PROT_NONE) != 0) std::abort();
      body_ = base_;
      data_ = base_ + body_size_ - size;
    }
    if (fill != 0) std::memset(body_, fill, body_size_);
  }
  ~guarded_buffer() {
    if (base_ != nullptr) munmap(base_, map_size_);
  }
  guarded_buffer(const guarded_buffer&) = delete;
  guarded_buffer& operator=(const guarded_buffer&) = delete;
  guarded_buffer(guarded_buffer&& other) noexcept
      : base_(other.base_), map_size_(other.map_size_), body_(other.body_), body_size_(other.body_size_),
        data_(other.data_), size_(other.size_), fill_(other.fill_) {
    other.base_ = nullptr;
  }

  // `size` writable bytes, each CANARY, that end at a guard page.
  static guarded_buffer output(size_t size) { return guarded_buffer(size, guard_side::after_last_byte, CANARY); }
  // A writable copy of `content` that ends at a guard page.
  static guarded_buffer copy_of(const uint8_t* content, size_t size) {
    guarded_buffer b(size, guard_side::after_last_byte);
    if (size > 0) std::memcpy(b.data_, content, size);
    return b;
  }
  static guarded_buffer copy_of(const std::vector<uint8_t>& content) {
    return copy_of(content.data(), content.size());
  }
  // A read-only copy of `content` that ends at a guard page.
  static guarded_buffer input(const std::vector<uint8_t>& content) {
    guarded_buffer b = copy_of(content);
    if (b.body_size_ > 0 && mprotect(b.body_, b.body_size_, PROT_READ) != 0) std::abort();
    return b;
  }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool contains(const uint8_t* p) const { return p >= data_ && p < data_ + size_; }
  std::vector<uint8_t> contents() const { return std::vector<uint8_t>(data_, data_ + size_); }
  std::vector<uint8_t> prefix(size_t n) const { return std::vector<uint8_t>(data_, data_ + n); }
  // Every byte from offset `from` on still holds the fill byte.
  bool untouched_from(size_t from) const {
    for (size_t k = from; k < size_; ++k) {
      if (data_[k] != fill_) return false;
    }
    return true;
  }

 private:
  uint8_t* base_;        // the mapping: guard page and body
  size_t map_size_;
  uint8_t* body_;        // the accessible pages
  size_t body_size_;
  uint8_t* data_;        // the buffer, at one end of the body
  size_t size_;
  uint8_t fill_;
};

}  // namespace test_support
