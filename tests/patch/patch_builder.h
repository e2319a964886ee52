// SPDX-License-Identifier: MIT
// patch_builder.h - BPS and IPS patches put together field by field, for
// the tests' hand-built cases (good and bad), with zlib's CRC32 computed
// here rather than by the library.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace patch_test_support {

inline uint32_t crc_of(const std::vector<uint8_t>& data) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
}

// A BPS patch: magic, then whatever numbers and bytes a case wants, then
// the footer (the CRC32s computed from the files given, or set by hand).
struct bps_builder {
  std::vector<uint8_t> bytes;

  bps_builder() {
    for (const char c : {'B', 'P', 'S', '1'}) bytes.push_back(static_cast<uint8_t>(c));
  }

  bps_builder& number(uint64_t v) {
    for (;;) {
      const uint8_t x = v & 0x7F;
      v >>= 7;
      if (v == 0) {
        bytes.push_back(0x80 | x);
        return *this;
      }
      bytes.push_back(x);
      --v;
    }
  }
  bps_builder& raw(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  bps_builder& raw(const std::vector<uint8_t>& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  bps_builder& header(uint64_t source_size, uint64_t target_size) { return number(source_size).number(target_size).number(0); }
  // kind: 0 SourceRead, 1 TargetRead, 2 SourceCopy, 3 TargetCopy.
  bps_builder& action(int kind, uint64_t length) { return number(((length - 1) << 2) | static_cast<uint64_t>(kind)); }
  // A copy's signed relative offset.
  bps_builder& offset(int64_t delta) {
    return number(delta < 0 ? (static_cast<uint64_t>(-delta) << 1) | 1 : static_cast<uint64_t>(delta) << 1);
  }
  static void put32(std::vector<uint8_t>* b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b->push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
  // The footer with the given CRC32s, the patch's own computed.
  std::vector<uint8_t> finish(uint32_t source_crc, uint32_t target_crc) const {
    std::vector<uint8_t> p = bytes;
    put32(&p, source_crc);
    put32(&p, target_crc);
    put32(&p, crc_of(p));
    return p;
  }
  std::vector<uint8_t> finish(const std::vector<uint8_t>& source, const std::vector<uint8_t>& target) const {
    return finish(crc_of(source), crc_of(target));
  }
};

// An IPS patch: "PATCH", records, "EOF", and optionally a size to cut to.
struct ips_builder {
  std::vector<uint8_t> bytes;

  ips_builder() {
    for (const char c : {'P', 'A', 'T', 'C', 'H'}) bytes.push_back(static_cast<uint8_t>(c));
  }

  void be(uint32_t v, int n) {
    for (int k = n - 1; k >= 0; --k) bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
  ips_builder& record(uint32_t offset, const std::vector<uint8_t>& data) {
    be(offset, 3);
    be(static_cast<uint32_t>(data.size()), 2);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  ips_builder& run(uint32_t offset, uint32_t count, uint8_t value) {
    be(offset, 3);
    be(0, 2);
    be(count, 2);
    bytes.push_back(value);
    return *this;
  }
  ips_builder& raw(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  ips_builder& eof() { return raw({'E', 'O', 'F'}); }
  ips_builder& cut(uint32_t size) {
    be(size, 3);
    return *this;
  }
};

// The records of an IPS patch, read plainly (for checks on how a creator
// laid them out); stops at "EOF".
struct ips_record {
  uint32_t offset;
  uint32_t size;  // 0: a run
  uint32_t count; // a run's
};
inline std::vector<ips_record> ips_records(const std::vector<uint8_t>& p) {
  std::vector<ips_record> out;
  size_t at = 5;
  while (at + 3 <= p.size()) {
    const uint32_t offset = static_cast<uint32_t>(p[at]) << 16 | static_cast<uint32_t>(p[at + 1]) << 8 | p[at + 2];
    if (offset == 0x454F46) break;
    const uint32_t size = static_cast<uint32_t>(p[at + 3]) << 8 | p[at + 4];
    if (size == 0) {
      out.push_back({offset, 0, static_cast<uint32_t>(p[at + 5]) << 8 | p[at + 6]});
      at += 8;
    } else {
      out.push_back({offset, size, 0});
      at += 5 + size;
    }
  }
  return out;
}

// The actions of a well-formed BPS patch, read plainly (for checks on how
// a creator chose them): kind, where in the target, length, and for a
// copy where it copies from.
struct bps_action {
  int kind;  // 0 SourceRead, 1 TargetRead, 2 SourceCopy, 3 TargetCopy
  uint64_t at;
  uint64_t length;
  int64_t from;  // copies only
};
inline std::vector<bps_action> bps_actions(const std::vector<uint8_t>& p) {
  size_t at = 4;
  const size_t end = p.size() - 12;
  const auto number = [&] {
    uint64_t value = 0, shift = 1;
    for (;;) {
      const uint8_t x = p[at++];
      value += (x & 0x7F) * shift;
      if (x & 0x80) return value;
      shift <<= 7;
      value += shift;
    }
  };
  number();
  number();
  at += number();
  std::vector<bps_action> out;
  uint64_t output = 0;
  int64_t source_relative = 0, target_relative = 0;
  while (at < end) {
    const uint64_t n = number();
    bps_action a{static_cast<int>(n & 3), output, (n >> 2) + 1, 0};
    if (a.kind == 1) at += a.length;
    if (a.kind >= 2) {
      const uint64_t d = number();
      int64_t& relative = a.kind == 2 ? source_relative : target_relative;
      relative += (d & 1) ? -static_cast<int64_t>(d >> 1) : static_cast<int64_t>(d >> 1);
      a.from = relative;
      relative += static_cast<int64_t>(a.length);
    }
    output += a.length;
    out.push_back(a);
  }
  return out;
}

}  // namespace patch_test_support
