// SPDX-License-Identifier: MIT
// patch_oracle.cpp - the plain appliers of patch_oracle.h.
//
// BPS numbers are the format's variable-length encoding: seven bits a byte,
// least significant group first, the last byte marked by its top bit, and
// one added to the value at every continuation so that each value has
// exactly one encoding. The reader refuses any value past 64 bits.
#include "patch_oracle.h"

#include <zlib.h>

namespace patch_reference {

namespace {

// Chains zlib's running CRC over pieces of at most 2^30 bytes, so a size_t length is never
// narrowed. With size 0 the loop does not run and the result is the initial value, 0, so a null
// data pointer from an empty vector does no harm.
uint32_t crc_of(const uint8_t* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes a uInt length: feed it in pieces.
  while (size > 0) {
    const uInt piece = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
    crc = crc32(crc, data, piece);
    data += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(crc);
}

// Does no bounds check: the caller must ensure that at + 3 lies inside p. The casts come before
// the shifts because a uint8_t would promote to int, and a top byte of 0x80 or more would reach
// the sign bit.
uint32_t le32(const std::vector<uint8_t>& p, size_t at) {
  return static_cast<uint32_t>(p[at]) | static_cast<uint32_t>(p[at + 1]) << 8 |
         static_cast<uint32_t>(p[at + 2]) << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
}

// Leaves ok false and output empty, so bytes built before a fault never reach the caller.
apply_result fail(const std::string& why) {
  apply_result r;
  r.fault = why;
  return r;
}

// Reads one number at patch[*at], stopping at `end`. False on a number
// that runs into `end` or exceeds 64 bits.
bool read_number(const std::vector<uint8_t>& patch, size_t* at, size_t end, uint64_t* value, std::string* why) {
  uint64_t data = 0;
  uint64_t shift = 1;
  bool shift_past_64_bits = false;  // shift stands for 2^64 or more
  for (;;) {
    if (*at >= end) {
      *why = "number does not end";
      return false;
    }
    const uint8_t x = patch[(*at)++];
    const uint64_t digit = x & 0x7F;
    // Tests data + digit * shift against 64 bits without computing it. A zero digit adds nothing
    // and must be ruled out first, as it is the divisor.
    if (digit != 0 && (shift_past_64_bits || shift > (UINT64_MAX - data) / digit)) {
      *why = "number overflows";
      return false;
    }
    data += digit * shift;
    if (x & 0x80) break;
    // Shifts run 2^0, 2^7, up to 2^63; shifting 2^63 again would lose the bit, so a tenth byte
    // must be the last.
    if (shift_past_64_bits || shift >= (uint64_t{1} << 57)) {
      shift_past_64_bits = true;  // and the value is now 2^64 or more
      *why = "number overflows";
      return false;
    }
    shift <<= 7;
    if (shift > UINT64_MAX - data) {
      *why = "number overflows";
      return false;
    }
    // The one added per continuation: 0x80 alone is 0, while 0x00 0x80 gives 0 + 128 = 128, the
    // first value needing two bytes.
    data += shift;
  }
  *value = data;
  return true;
}

}  // namespace

apply_result apply_bps(const std::vector<uint8_t>& source, const std::vector<uint8_t>& patch) {
  if (patch.size() < 4 || patch[0] != 'B' || patch[1] != 'P' || patch[2] != 'S' || patch[3] != '1') {
    return fail("not BPS1");
  }
  if (patch.size() < 4 + 12) return fail("too short for the footer");
  const size_t end = patch.size() - 12;
  const uint32_t source_crc = le32(patch, end);
  const uint32_t target_crc = le32(patch, end + 4);
  const uint32_t patch_crc = le32(patch, end + 8);
  // The patch CRC covers everything before itself, including the other two CRCs. Checking it first
  // means later faults come from how the patch was made or from the wrong source, not from damage
  // to the patch.
  if (crc_of(patch.data(), patch.size() - 4) != patch_crc) return fail("patch CRC32 wrong");

  std::string why;
  size_t at = 4;
  uint64_t source_size = 0, target_size = 0, metadata_size = 0;
  if (!read_number(patch, &at, end, &source_size, &why)) return fail(why);
  if (!read_number(patch, &at, end, &target_size, &why)) return fail(why);
  if (!read_number(patch, &at, end, &metadata_size, &why)) return fail(why);
  // read_number never moves at beyond end, so end - at cannot wrap; comparing with what is left
  // also avoids overflow in at + metadata_size.
  if (metadata_size > end - at) return fail("metadata past the actions' end");
  at += metadata_size;
  if (source_size != source.size()) return fail("source size differs");
  if (crc_of(source.data(), source.size()) != source_crc) return fail("source CRC32 differs");
  // Must precede the allocation below, which takes its size straight from the patch.
  if (target_size > (uint64_t{1} << 28)) return fail("target too large for a test");

  std::vector<uint8_t> target(static_cast<size_t>(target_size));
  uint64_t output_offset = 0;
  int64_t source_relative = 0;
  int64_t target_relative = 0;
  while (at < end) {
    uint64_t data = 0;
    if (!read_number(patch, &at, end, &data, &why)) return fail(why);
    // The low two bits pick the action and the rest is length - 1: data 13 (binary 1101) is
    // command 1 with length 4.
    const uint64_t command = data & 3;
    const uint64_t length = (data >> 2) + 1;
    // output_offset never exceeds target_size, so the subtraction cannot wrap. This one check
    // keeps every target write in the loops below in range. As length is at least 1, an action
    // after the target is full is refused.
    if (length > target_size - output_offset) return fail("action writes past the target");
    if (command == 0) {  // SourceRead
      for (uint64_t k = 0; k < length; ++k) {
        // SourceRead reads at the output position and leaves source_relative alone.
        if (output_offset >= source.size()) return fail("SourceRead past the source");
        target[output_offset] = source[output_offset];
        ++output_offset;
      }
    } else if (command == 1) {  // TargetRead
      for (uint64_t k = 0; k < length; ++k) {
        if (at >= end) return fail("TargetRead past the patch");
        target[output_offset++] = patch[at++];
      }
    } else {
      uint64_t d = 0;
      if (!read_number(patch, &at, end, &d, &why)) return fail(why);
      // Every file here is under 2^28 bytes: a larger move leaves it.
      const uint64_t magnitude = d >> 1;
      if (magnitude > (uint64_t{1} << 40)) {
        return fail(command == 2 ? "SourceCopy outside the source" : "TargetCopy outside the target");
      }
      // Bit 0 of d is the sign: d = 5 moves back 2. The move counts from one past the last byte
      // the previous copy of the same kind read, since base is stored back after the loop.
      int64_t base = command == 2 ? source_relative : target_relative;
      base += (d & 1) ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
      for (uint64_t k = 0; k < length; ++k) {
        if (command == 2) {  // SourceCopy
          if (base < 0 || base >= static_cast<int64_t>(source.size())) return fail("SourceCopy outside the source");
          target[output_offset++] = source[static_cast<size_t>(base)];
        } else {  // TargetCopy: only bytes already written
          // The limit grows with each byte written, so a copy may overlap its own output: with one
          // byte written, base 0 and length 4 repeat that byte four times.
          if (base < 0 || base >= static_cast<int64_t>(output_offset)) return fail("TargetCopy outside the target");
          target[output_offset] = target[static_cast<size_t>(base)];
          ++output_offset;
        }
        ++base;
      }
      (command == 2 ? source_relative : target_relative) = base;
    }
  }
  if (output_offset != target_size) return fail("actions end before the target");
  if (crc_of(target.data(), target.size()) != target_crc) return fail("target CRC32 wrong");
  apply_result r;
  r.ok = true;
  r.output = std::move(target);
  return r;
}

apply_result apply_ips(const std::vector<uint8_t>& source, const std::vector<uint8_t>& patch) {
  static const char magic[] = "PATCH";
  if (patch.size() < 5) return fail("too short for PATCH");
  for (int k = 0; k < 5; ++k) {
    if (patch[k] != static_cast<uint8_t>(magic[k])) return fail("not PATCH");
  }
  std::vector<uint8_t> out = source;
  size_t at = 5;
  for (;;) {
    if (at == patch.size()) return fail("no EOF");
    if (patch.size() - at < 3) return fail("record offset cut short");
    const uint32_t offset = static_cast<uint32_t>(patch[at]) << 16 | static_cast<uint32_t>(patch[at + 1]) << 8 |
                            patch[at + 2];
    at += 3;
    // Tested before a size is read, so no record can start at offset 0x454F46 (4542278).
    if (offset == 0x454F46) break;  // "EOF"
    if (patch.size() - at < 2) return fail("record size cut short");
    const uint32_t size = static_cast<uint32_t>(patch[at]) << 8 | patch[at + 1];
    at += 2;
    // Size 0 marks a run: a 2-byte count, then the value. Count 00 05 and value AA at offset 16
    // fill bytes 16 to 20.
    if (size == 0) {
      if (patch.size() - at < 3) return fail("run record cut short");
      const uint32_t count = static_cast<uint32_t>(patch[at]) << 8 | patch[at + 1];
      const uint8_t value = patch[at + 2];
      at += 3;
      // A run of none writes nothing, so it grows nothing either.
      if (count > 0 && out.size() < offset + count) out.resize(offset + count, 0);
      for (uint32_t k = 0; k < count; ++k) out[offset + k] = value;
    } else {
      if (patch.size() - at < size) return fail("record data cut short");
      // Any gap between the old end and offset is filled with zeros. The sum is at most 0xFFFFFF +
      // 0xFFFF, which fits in 32 bits.
      if (out.size() < offset + size) out.resize(offset + size, 0);
      for (uint32_t k = 0; k < size; ++k) out[offset + k] = patch[at + k];
      at += size;
    }
  }
  const size_t rest = patch.size() - at;
  if (rest == 3) {
    const uint32_t cut = static_cast<uint32_t>(patch[at]) << 16 | static_cast<uint32_t>(patch[at + 1]) << 8 |
                         patch[at + 2];
    // The size may only shorten the output or keep it; a cut of 0 gives an empty one.
    if (cut > out.size()) return fail("truncation size past the output");
    out.resize(cut);
  } else if (rest != 0) {
    return fail("bytes after EOF other than a 3-byte size");
  }
  apply_result r;
  r.ok = true;
  r.output = std::move(out);
  return r;
}

apply_result apply_any(const std::vector<uint8_t>& source, const std::vector<uint8_t>& patch) {
  if (patch.size() >= 4 && patch[0] == 'B' && patch[1] == 'P' && patch[2] == 'S' && patch[3] == '1') {
    return apply_bps(source, patch);
  }
  if (patch.size() >= 5 && patch[0] == 'P' && patch[1] == 'A' && patch[2] == 'T' && patch[3] == 'C' &&
      patch[4] == 'H') {
    return apply_ips(source, patch);
  }
  return fail("neither BPS1 nor PATCH");
}

}  // namespace patch_reference
