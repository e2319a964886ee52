// SPDX-License-Identifier: MIT
// bps.cpp - BPS patches: the applier (and describer) and the delta creator.
//
// The applier walks the actions once, writing straight into a buffer of the
// declared target size, which is allocated only after the patch's own
// CRC32, the declared sizes and the source's size and CRC32 have passed:
// a damaged or foreign patch costs no allocation, and no declared size past
// PATCH_MAX_OUTPUT_SIZE is believed. Every action is checked against the
// bytes it names before it copies (a SourceRead against the source's end, a
// copy's offset against the source or against the target written so far),
// and the output is handed back only once its CRC32 matches.
//
// The creator keeps two hash tables of 8-byte windows, indexed by the
// window's hash, each slot holding a position + 1 (0: empty): one over the
// source at every 4th position (built first, so that a block moved to any
// place is found within 4 bytes of its start and extended backwards over
// those), and one over the target at the positions that became literal
// bytes (new data that repeats). At each target position it tries, in
// order: a SourceRead (the bytes stayed where they were: the cheapest
// action, and what most of a changed ROM is); then the longest of the two
// tables' candidates and a copy from the previous byte (a run); a match of
// MIN_COPY bytes or more becomes a SourceCopy or TargetCopy, extended
// backwards into the pending literal bytes; anything else is a literal
// byte, written as one TargetRead per run. One slot per hash and no chains:
// a collision loses a candidate, never correctness, since every candidate
// is compared byte for byte before it is used.
#include <cstdlib>
#include <cstring>

#include "patch/patch.h"
#include "patch/patch_internal.h"

namespace romtools {

using namespace patch_detail;

namespace {

constexpr size_t BPS_MAGIC_SIZE = 4;
constexpr size_t BPS_FOOTER_SIZE = 12;

enum bps_action : uint64_t { source_read = 0, target_read = 1, source_copy = 2, target_copy = 3 };

// One number at *at, before end: seven bits a byte, least significant
// first, the last byte's top bit set, and one more at every continuation
// (so each value has one encoding).
patch_status read_number(const uint8_t** at, const uint8_t* end, uint64_t* value) {
  uint64_t data = 0;
  uint64_t shift = 1;
  for (;;) {
    if (*at == end) return patch_number_unterminated;
    const uint8_t x = *(*at)++;
    uint64_t term = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(x & 0x7F), shift, &term) ||
        __builtin_add_overflow(data, term, &data)) {
      return patch_number_overflow;
    }
    if (x & 0x80) break;
    if (shift > (UINT64_MAX >> 7)) return patch_number_overflow;  // the next step adds 2^64 or more
    shift <<= 7;
    if (__builtin_add_overflow(data, shift, &data)) return patch_number_overflow;
  }
  *value = data;
  return patch_ok;
}

patch_result fault(patch_status status, uint64_t expected = 0, uint64_t actual = 0) {
  patch_result r;
  r.status = status;
  r.expected = expected;
  r.actual = actual;
  return r;
}

// A copy's new offset: base moved by the signed delta d (its low bit the
// sign, the rest the magnitude). False when it leaves 0 .. limit.
bool move_offset(uint64_t base, uint64_t d, uint64_t limit, uint64_t* moved) {
  const uint64_t magnitude = d >> 1;
  if (d & 1) {
    if (magnitude > base) return false;
    *moved = base - magnitude;
  } else {
    if (__builtin_add_overflow(base, magnitude, moved)) return false;
  }
  return *moved < limit;
}

}  // namespace

namespace patch_detail {

// With check_source, source is the file the patch applies to; without it
// (patch_describe) nothing is read from or checked against a source. With
// out, the target is written there; info, when given, gets the counts.
patch_result bps_walk(const uint8_t* source, size_t source_size, bool check_source, const uint8_t* patch,
                      size_t patch_size, patch_output* out, patch_info* info) {
  if (patch_size < BPS_MAGIC_SIZE || memcmp(patch, "BPS1", BPS_MAGIC_SIZE) != 0) {
    return fault(patch_size < BPS_MAGIC_SIZE && is_prefix_of(patch, patch_size, "BPS1") ? patch_truncated
                                                                                           : patch_bad_magic);
  }
  if (patch_size < BPS_MAGIC_SIZE + BPS_FOOTER_SIZE) return fault(patch_truncated);
  const uint8_t* const end = patch + patch_size - BPS_FOOTER_SIZE;
  const uint32_t source_crc = load_le32(end);
  const uint32_t target_crc = load_le32(end + 4);
  const uint32_t patch_crc = load_le32(end + 8);
  const uint32_t patch_crc_found = crc32_of(patch, patch_size - 4);
  if (patch_crc_found != patch_crc) return fault(patch_patch_crc_mismatch, patch_crc, patch_crc_found);

  const uint8_t* at = patch + BPS_MAGIC_SIZE;
  uint64_t declared_source = 0, declared_target = 0, metadata_size = 0;
  patch_status status = read_number(&at, end, &declared_source);
  if (status == patch_ok) status = read_number(&at, end, &declared_target);
  if (status == patch_ok) status = read_number(&at, end, &metadata_size);
  if (status != patch_ok) return fault(status);
  if (metadata_size > static_cast<uint64_t>(end - at)) return fault(patch_truncated);
  at += metadata_size;
  if (info != nullptr) {
    info->source_size = declared_source;
    info->target_size = declared_target;
    info->metadata_size = metadata_size;
    info->source_crc = source_crc;
    info->target_crc = target_crc;
    info->patch_crc = patch_crc;
  }
  if (declared_target > PATCH_MAX_OUTPUT_SIZE) return fault(patch_output_too_large, PATCH_MAX_OUTPUT_SIZE, declared_target);
  if (check_source) {
    if (declared_source != source_size) return fault(patch_source_size_mismatch, declared_source, source_size);
    const uint32_t source_crc_found = crc32_of(source, source_size);
    if (source_crc_found != source_crc) return fault(patch_source_crc_mismatch, source_crc, source_crc_found);
  }
  // Without a source the checks against its end use the declared size.
  const uint64_t source_end = check_source ? source_size : declared_source;
  const size_t target_size = static_cast<size_t>(declared_target);

  uint8_t* target = nullptr;
  if (out != nullptr && target_size > 0) {
    target = static_cast<uint8_t*>(malloc(target_size));
    if (target == nullptr) return fault(patch_out_of_memory);
  }
  // Freed on every fault; handed to *out at the end.
  struct owned_target {
    uint8_t* p;
    ~owned_target() { free(p); }
  } holder{target};

  uint64_t output_offset = 0;
  uint64_t source_relative = 0;
  uint64_t target_relative = 0;
  while (at < end) {
    uint64_t data = 0;
    status = read_number(&at, end, &data);
    if (status != patch_ok) return fault(status);
    const uint64_t command = data & 3;
    const uint64_t length = (data >> 2) + 1;
    if (length > declared_target - output_offset) return fault(patch_write_past_target);
    switch (command) {
      case source_read:
        if (output_offset + length > source_end) return fault(patch_read_past_source);
        if (target != nullptr) memcpy(target + output_offset, source + output_offset, length);
        if (info != nullptr) ++info->source_reads;
        break;
      case target_read:
        if (length > static_cast<uint64_t>(end - at)) return fault(patch_literal_past_patch);
        if (target != nullptr) memcpy(target + output_offset, at, length);
        at += length;
        if (info != nullptr) ++info->target_reads;
        break;
      case source_copy: {
        uint64_t d = 0;
        status = read_number(&at, end, &d);
        if (status != patch_ok) return fault(status);
        uint64_t from = 0;
        if (!move_offset(source_relative, d, source_end, &from) || length > source_end - from) {
          return fault(patch_source_copy_outside);
        }
        if (target != nullptr) memcpy(target + output_offset, source + from, length);
        source_relative = from + length;
        if (info != nullptr) ++info->source_copies;
        break;
      }
      case target_copy: {
        uint64_t d = 0;
        status = read_number(&at, end, &d);
        if (status != patch_ok) return fault(status);
        // Each byte is read after the ones before it are written, so a
        // copy may overlap its own output (a run): only its first byte
        // must already be there.
        uint64_t from = 0;
        if (!move_offset(target_relative, d, output_offset, &from)) return fault(patch_target_copy_outside);
        if (target != nullptr) {
          // Copied in pieces of the distance and then of the bytes written
          // since `from`: the region repeats with that period, so each
          // piece can come from `from` itself.
          uint64_t done = 0;
          while (done < length) {
            const uint64_t available = output_offset + done - from;
            const uint64_t piece = length - done < available ? length - done : available;
            memcpy(target + output_offset + done, target + from, piece);
            done += piece;
          }
        }
        target_relative = from + length;
        if (info != nullptr) ++info->target_copies;
        break;
      }
    }
    output_offset += length;
  }
  if (output_offset != declared_target) return fault(patch_target_incomplete, declared_target, output_offset);
  if (out != nullptr) {
    const uint32_t target_crc_found = crc32_of(target, target_size);
    if (target_crc_found != target_crc) return fault(patch_target_crc_mismatch, target_crc, target_crc_found);
    out->bytes = target;
    out->size = target_size;
    holder.p = nullptr;
  }
  return fault(patch_ok);
}

}  // namespace patch_detail

patch_result bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                       patch_output* out) {
  return bps_walk(source, source_size, true, patch, patch_size, out, nullptr);
}

// --- create ---

namespace {

constexpr size_t WINDOW = 8;         // bytes hashed per position
constexpr size_t SOURCE_STEP = 4;    // the source is indexed at every 4th position
constexpr size_t MIN_COPY = 8;       // a copy shorter than this costs more than its literals
constexpr size_t MIN_RUN = 4;        // a copy from the previous byte (one offset byte, often 0)
constexpr size_t MIN_SOURCE_READ = 4;

// How far to go after a position that matched nothing, by the length of
// the literal run so far: every position in the first KiB, then every 3rd,
// 5th and from 3 KiB on every 7th. Data that is new through and through
// then costs a seventh of the probes (a 32 MiB random target against a
// random source: 4.4 s before, 1.1 s after), and a match that begins
// between probes is found at the next one and extended backwards. The steps
// are odd, so successive probes meet every residue modulo SOURCE_STEP and a
// block moved from anywhere in the source meets an indexed position.
inline size_t literal_step(size_t literal_run) {
  const size_t kib = literal_run >> 10;
  return 1 + 2 * (kib < 3 ? kib : 3);
}

static_assert(WINDOW == sizeof(uint64_t), "a window is one 64-bit load");

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

inline uint32_t window_hash(const uint8_t* p, int bits) {
  return static_cast<uint32_t>((load64(p) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// How many bytes a[0..limit) and b[0..limit) share from the start, a word
// at a time.
size_t match_length(const uint8_t* a, const uint8_t* b, size_t limit) {
  size_t n = 0;
  while (limit - n >= 8) {
    const uint64_t x = load64(a + n) ^ load64(b + n);
    if (x != 0) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      return n + static_cast<size_t>(__builtin_ctzll(x) >> 3);
#else
      break;
#endif
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// Table bits for about one slot per indexed position, within 2^10 .. 2^24.
int table_bits(size_t positions) {
  int bits = 10;
  while (bits < 24 && (size_t{1} << bits) < positions) ++bits;
  return bits;
}

struct bps_writer {
  byte_sink sink;
  uint64_t source_relative = 0;
  uint64_t target_relative = 0;

  void number(uint64_t v) {
    for (;;) {
      const uint8_t x = v & 0x7F;
      v >>= 7;
      if (v == 0) {
        sink.put(0x80 | x);
        return;
      }
      sink.put(x);
      --v;
    }
  }
  void action(bps_action kind, size_t length) { number((static_cast<uint64_t>(length - 1) << 2) | kind); }
  void offset_from(uint64_t* relative, uint64_t to) {
    const uint64_t d = to >= *relative ? (to - *relative) << 1 : ((*relative - to) << 1) | 1;
    number(d);
  }
  void literals(const uint8_t* bytes, size_t count) {
    if (count == 0) return;
    action(target_read, count);
    sink.append(bytes, count);
  }
  void copy_from_source(uint64_t from, size_t length) {
    action(source_copy, length);
    offset_from(&source_relative, from);
    source_relative = from + length;
  }
  void copy_from_target(uint64_t from, size_t length) {
    action(target_copy, length);
    offset_from(&target_relative, from);
    target_relative = from + length;
  }
};

}  // namespace

patch_status bps_create(const uint8_t* source, size_t source_size, const uint8_t* target, size_t target_size,
                        patch_output* patch) {
  if (source_size > PATCH_MAX_OUTPUT_SIZE || target_size > PATCH_MAX_OUTPUT_SIZE) return patch_input_too_large;
  const int source_bits = table_bits(source_size / SOURCE_STEP);
  const int target_bits = table_bits(target_size / SOURCE_STEP);
  // calloc: a large table comes as zero pages, touched only where used.
  struct tables {
    uint32_t* source_slots;
    uint32_t* target_slots;
    ~tables() {
      free(source_slots);
      free(target_slots);
    }
  } t{static_cast<uint32_t*>(calloc(size_t{1} << source_bits, sizeof(uint32_t))),
      static_cast<uint32_t*>(calloc(size_t{1} << target_bits, sizeof(uint32_t)))};
  if (t.source_slots == nullptr || t.target_slots == nullptr) return patch_out_of_memory;
  if (source_size >= WINDOW) {
    for (size_t p = 0; p + WINDOW <= source_size; p += SOURCE_STEP) {
      t.source_slots[window_hash(source + p, source_bits)] = static_cast<uint32_t>(p + 1);
    }
  }

  bps_writer w;
  w.sink.append(reinterpret_cast<const uint8_t*>("BPS1"), BPS_MAGIC_SIZE);
  w.number(source_size);
  w.number(target_size);
  w.number(0);  // no metadata

  size_t i = 0;
  size_t literal_start = 0;
  const size_t common = source_size < target_size ? source_size : target_size;
  while (i < target_size) {
    if (i < common) {
      size_t same = match_length(source + i, target + i, common - i);
      if (same >= MIN_SOURCE_READ) {
        // The run may have begun in bytes skipped over as literals.
        while (i > literal_start && source[i - 1] == target[i - 1]) {
          --i;
          ++same;
        }
        w.literals(target + literal_start, i - literal_start);
        w.action(source_read, same);
        i += same;
        literal_start = i;
        continue;
      }
    }
    size_t best_length = 0;
    size_t best_from = 0;
    bool best_in_source = false;
    uint32_t target_hash = 0;
    const bool has_window = target_size - i >= WINDOW;
    if (has_window) {
      const uint32_t source_slot = t.source_slots[window_hash(target + i, source_bits)];
      if (source_slot != 0) {
        const size_t p = source_slot - 1;
        const size_t limit = source_size - p < target_size - i ? source_size - p : target_size - i;
        const size_t n = match_length(source + p, target + i, limit);
        if (n >= MIN_COPY) {
          best_length = n;
          best_from = p;
          best_in_source = true;
        }
      }
      target_hash = window_hash(target + i, target_bits);
      const uint32_t target_slot = t.target_slots[target_hash];
      if (target_slot != 0) {
        const size_t q = target_slot - 1;
        const size_t n = match_length(target + q, target + i, target_size - i);
        if (n >= MIN_COPY && n > best_length) {
          best_length = n;
          best_from = q;
          best_in_source = false;
        }
      }
    }
    if (i > 0 && target[i - 1] == target[i]) {
      const size_t n = match_length(target + i - 1, target + i, target_size - i);
      if (n >= MIN_RUN && n > best_length) {
        best_length = n;
        best_from = i - 1;
        best_in_source = false;
      }
    }
    if (best_length == 0) {
      if (has_window) t.target_slots[target_hash] = static_cast<uint32_t>(i + 1);
      i += literal_step(i - literal_start);
      continue;
    }
    // The match may have begun in the bytes just left as literals.
    const uint8_t* const from_bytes = best_in_source ? source : target;
    while (i > literal_start && best_from > 0 && from_bytes[best_from - 1] == target[i - 1]) {
      --i;
      --best_from;
      ++best_length;
    }
    w.literals(target + literal_start, i - literal_start);
    if (best_in_source && best_from == i) {
      w.action(source_read, best_length);
    } else if (best_in_source) {
      w.copy_from_source(best_from, best_length);
    } else {
      w.copy_from_target(best_from, best_length);
    }
    i += best_length;
    literal_start = i;
  }
  w.literals(target + literal_start, target_size - literal_start);

  w.sink.put_le32(crc32_of(source, source_size));
  w.sink.put_le32(crc32_of(target, target_size));
  if (!w.sink.failed) w.sink.put_le32(crc32_of(w.sink.data, w.sink.size));
  return w.sink.finish(patch);
}

}  // namespace romtools
