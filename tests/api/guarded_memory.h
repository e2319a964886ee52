// SPDX-License-Identifier: MIT
// guarded_memory.h - buffers that fault at once when the API oversteps them.
//
// Each buffer ends exactly where an unmapped-for-access (PROT_NONE) page
// begins, so one byte written or read past its end crashes the test, with
// or without the sanitizers. An output buffer is filled with a canary byte
// first, so that a call that must not write can be checked to have written
// nothing; an input buffer is made read-only after it is filled, so that a
// call that changed its const input would crash too.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace api_test {

using bytes = std::vector<uint8_t>;

constexpr uint8_t CANARY = 0xA5;

class guarded_memory {
 public:
  guarded_memory(const guarded_memory&) = delete;
  guarded_memory& operator=(const guarded_memory&) = delete;
  ~guarded_memory() { munmap(base_, map_size_); }

  // `size` writable bytes, each CANARY, against a guard page.
  static guarded_memory output(size_t size) { return guarded_memory(size, nullptr, false); }
  // A read-only copy of `content` against a guard page.
  static guarded_memory input(const bytes& content) {
    return guarded_memory(content.size(), content.data(), true);
  }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bytes contents() const { return bytes(data_, data_ + size_); }
  bytes prefix(size_t n) const { return bytes(data_, data_ + n); }
  // Every byte from offset `from` on is still the canary.
  bool untouched_from(size_t from) const {
    for (size_t k = from; k < size_; ++k) {
      if (data_[k] != CANARY) return false;
    }
    return true;
  }

  guarded_memory(guarded_memory&& other) noexcept
      : base_(other.base_), map_size_(other.map_size_), data_(other.data_), size_(other.size_) {
    other.base_ = nullptr;
    other.map_size_ = 0;
  }

 private:
  guarded_memory(size_t size, const uint8_t* content, bool read_only) : size_(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t body = (size + page - 1) / page * page;
    map_size_ = body + page;
    void* map = mmap(nullptr, map_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) std::abort();
    base_ = static_cast<uint8_t*>(map);
    if (mprotect(base_ + body, page, PROT_NONE) != 0) std::abort();
    data_ = base_ + body - size;
    std::memset(base_, CANARY, body);
    if (content != nullptr && size > 0) std::memcpy(data_, content, size);
    if (read_only && body > 0 && mprotect(base_, body, PROT_READ) != 0) std::abort();
  }

  uint8_t* base_;
  size_t map_size_;
  uint8_t* data_;
  size_t size_;
};

}  // namespace api_test
