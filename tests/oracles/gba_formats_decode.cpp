// SPDX-License-Identifier: MIT
// gba_formats_decode.cpp - the tests' run-length and difference-filter decoders.
//
// Deliberately plain: one byte at a time, a vector that grows, every rule
// checked where the format states it.
#include "gba_formats_decode.h"

namespace formats_reference {

// Turns run-length and difference-filtered streams back into bytes and names the first rule a
// stream breaks. Each decoder checks the four-byte header, appends output until the declared size
// is reached, then lets tail judge what remains. A failure returns at once, keeping the bytes
// already produced; nothing is shared between calls.
const char* verdict_name(verdict v) {
  switch (v) {
    case verdict::ok: return "ok";
    case verdict::short_header: return "short_header";
    case verdict::bad_type: return "bad_type";
    case verdict::truncated: return "truncated";
    case verdict::past_end: return "past_end";
    case verdict::left_over: return "left_over";
    case verdict::odd_size: return "odd_size";
  }
  return "?";
}

namespace {

// Checks what follows position `pos`: nothing, or 1..3 zero bytes making the
// whole length a multiple of four.
verdict tail(const std::vector<uint8_t>& s, size_t pos) {
  // Padding is optional: data ending at byte 9 passes bare or with three zeros up to 12, but one
  // or two zeros give left_over.
  if (pos == s.size()) return verdict::ok;
  if (s.size() - pos > 3 || s.size() % 4 != 0) return verdict::left_over;
  for (size_t k = pos; k < s.size(); ++k) {
    if (s[k] != 0) return verdict::left_over;
  }
  return verdict::ok;
}

// Reads s[1] to s[3] unchecked, so callers must first reject streams under four bytes.
uint32_t header_size(const std::vector<uint8_t>& s) {
  return s[1] | (s[2] << 8) | (static_cast<uint32_t>(s[3]) << 16);
}

}  // namespace

decoded decode_rle(const std::vector<uint8_t>& s) {
  decoded d;
  if (s.size() < 4) {
    d.status = verdict::short_header;
    return d;
  }
  if (s[0] != 0x30) {
    d.status = verdict::bad_type;
    return d;
  }
  d.size = header_size(s);
  size_t pos = 4;
  while (d.output.size() < d.size) {
    if (pos >= s.size()) {
      d.status = verdict::truncated;
      return d;
    }
    const uint8_t flag = s[pos++];
    const bool run = flag >= 128;
    // Flag 0x82 repeats the next byte 5 times; flag 0x02 copies the next 3 bytes.
    const size_t count = run ? (flag - 128) + 3 : flag + 1;
    // Tested before the input length, so a block that breaks both limits reports past_end, and
    // none of its bytes are output.
    if (d.output.size() + count > d.size) {
      d.status = verdict::past_end;
      return d;
    }
    if (pos + (run ? 1 : count) > s.size()) {
      d.status = verdict::truncated;
      return d;
    }
    for (size_t k = 0; k < count; ++k) d.output.push_back(run ? s[pos] : s[pos + k]);
    pos += run ? 1 : count;
    ++d.blocks;
  }
  d.status = tail(s, pos);
  return d;
}

decoded decode_filter(const std::vector<uint8_t>& s) {
  decoded d;
  if (s.size() < 4) {
    d.status = verdict::short_header;
    return d;
  }
  if (s[0] != 0x81 && s[0] != 0x82) {
    d.status = verdict::bad_type;
    return d;
  }
  const bool wide = s[0] == 0x82;
  d.size = header_size(s);
  // Wide units add two bytes each, so an odd size would be overshot by one.
  if (wide && d.size % 2 == 1) {
    d.status = verdict::odd_size;
    return d;
  }
  size_t pos = 4;
  unsigned previous = 0;
  while (d.output.size() < d.size) {
    if (wide) {
      if (pos + 2 > s.size()) {
        d.status = verdict::truncated;
        return d;
      }
      // The sum carries between bytes and wraps: 0x00FF plus 1 outputs 0x00, 0x01.
      const unsigned unit = (s[pos] + 256u * s[pos + 1] + previous) % 65536;
      d.output.push_back(static_cast<uint8_t>(unit % 256));
      d.output.push_back(static_cast<uint8_t>(unit / 256));
      previous = unit;
      pos += 2;
    } else {
      if (pos >= s.size()) {
        d.status = verdict::truncated;
        return d;
      }
      // Wraps within a byte: 250 plus 10 gives 4.
      previous = (s[pos] + previous) % 256;
      d.output.push_back(static_cast<uint8_t>(previous));
      pos += 1;
    }
  }
  d.status = tail(s, pos);
  return d;
}

}  // namespace formats_reference
