// SPDX-License-Identifier: MIT
// ips.cpp - IPS patches: the applier (and describer) and the creator.
//
// The applier reads the records twice: once to check every one and find
// the output's size (the source's, grown to the end of the furthest record,
// then cut to the size after "EOF" when there is one), and once to write
// them into a buffer of that size, so that a bad patch allocates nothing
// and no output is handed back half made. Bytes between the source's end
// and a record past it are zero.
//
// The creator compares the two files byte by byte (a byte past the
// original's end always counts as changed, so the output grows to the
// modified file's size whatever an applier fills a gap with) and writes a
// record per changed region, where a region swallows a gap of fewer than
// MERGE_GAP unchanged bytes (a new record's header costs 5). Inside a
// region a run of one byte becomes a run record (8 bytes) when that is
// smaller than leaving it in the data: when the run is longer than 13 bytes
// between data, 8 at one end of the region, 3 when it is the whole region.
// No record may start at 0x454F46, whose three offset bytes read "EOF": one
// that would starts a byte earlier, with the modified byte there (writing a
// byte its own value again is harmless, even when the record before wrote
// it too).
#include <cstdlib>
#include <cstring>

#include "patch/patch.h"
#include "patch/patch_internal.h"

namespace romtools {

using namespace patch_detail;

namespace {

constexpr size_t IPS_MAGIC_SIZE = 5;
constexpr uint32_t IPS_EOF = 0x454F46;  // "EOF" as an offset
constexpr size_t IPS_MAX_RECORD = 0xFFFF;
constexpr size_t MERGE_GAP = 5;

patch_result fault(patch_status status, uint64_t expected = 0, uint64_t actual = 0) {
  patch_result r;
  r.status = status;
  r.expected = expected;
  r.actual = actual;
  return r;
}

}  // namespace

namespace patch_detail {

patch_result ips_walk(const uint8_t* source, size_t source_size, bool apply, const uint8_t* patch,
                      size_t patch_size, patch_output* out, patch_info* info) {
  if (patch_size < IPS_MAGIC_SIZE || memcmp(patch, "PATCH", IPS_MAGIC_SIZE) != 0) {
    return fault(patch_size < IPS_MAGIC_SIZE && is_prefix_of(patch, patch_size, "PATCH") ? patch_truncated
                                                                                           : patch_bad_magic);
  }
  // First pass: every record whole, the output's size.
  const uint8_t* const end = patch + patch_size;
  const uint8_t* at = patch + IPS_MAGIC_SIZE;
  uint64_t grown = apply ? source_size : 0;
  uint64_t records = 0, run_records = 0;
  for (;;) {
    const size_t left = static_cast<size_t>(end - at);
    if (left == 0) return fault(patch_ips_missing_eof);
    if (left < 3) return fault(patch_ips_record_truncated);
    const uint32_t offset = load_be24(at);
    if (offset == IPS_EOF) {
      at += 3;
      break;
    }
    if (left < 5) return fault(patch_ips_record_truncated);
    const uint32_t size = load_be16(at + 3);
    uint32_t count = size;
    if (size == 0) {
      if (left < 8) return fault(patch_ips_record_truncated);
      count = load_be16(at + 5);
      at += 8;
      ++run_records;
    } else {
      if (left - 5 < size) return fault(patch_ips_record_truncated);
      at += 5 + size;
      ++records;
    }
    // A run of 0 writes nothing, and does not grow the output.
    if (count > 0 && uint64_t{offset} + count > grown) grown = uint64_t{offset} + count;
  }
  const size_t rest = static_cast<size_t>(end - at);
  if (rest != 0 && rest != 3) return fault(patch_ips_trailing_data);
  const bool truncates = rest == 3;
  const uint64_t cut = truncates ? load_be24(at) : 0;
  if (info != nullptr) {
    info->records = records;
    info->run_records = run_records;
    info->truncates = truncates;
    info->truncate_size = cut;
    info->target_size = truncates ? cut : grown;
  }
  // Without the source only the records' own end is known: a cut past it
  // may still be within the source.
  if (truncates && apply && cut > grown) return fault(patch_ips_truncation_past_end, grown, cut);
  const uint64_t final_size = truncates ? cut : grown;
  if (grown > PATCH_MAX_OUTPUT_SIZE) return fault(patch_output_too_large, PATCH_MAX_OUTPUT_SIZE, grown);
  if (!apply) return fault(patch_ok);

  // Second pass: the source, then each record over it.
  uint8_t* target = nullptr;
  if (grown > 0) {
    target = static_cast<uint8_t*>(malloc(static_cast<size_t>(grown)));
    if (target == nullptr) return fault(patch_out_of_memory);
    if (source_size > 0) memcpy(target, source, source_size);
    memset(target + source_size, 0, static_cast<size_t>(grown) - source_size);
  }
  at = patch + IPS_MAGIC_SIZE;
  for (;;) {
    const uint32_t offset = load_be24(at);
    if (offset == IPS_EOF) break;
    const uint32_t size = load_be16(at + 3);
    if (size == 0) {
      const uint32_t count = load_be16(at + 5);
      if (count > 0) memset(target + offset, at[7], count);
      at += 8;
    } else {
      memcpy(target + offset, at + 5, size);
      at += 5 + size;
    }
  }
  if (final_size == 0) {
    free(target);
    target = nullptr;
  }
  out->bytes = target;
  out->size = static_cast<size_t>(final_size);
  return fault(patch_ok);
}

}  // namespace patch_detail

patch_result ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                       patch_output* out) {
  return ips_walk(source, source_size, true, patch, patch_size, out, nullptr);
}

// --- create ---

namespace {

struct ips_writer {
  byte_sink sink;
  const uint8_t* modified;

  void data_record(size_t offset, size_t size) {
    sink.put_be(static_cast<uint32_t>(offset), 3);
    sink.put_be(static_cast<uint32_t>(size), 2);
    sink.append(modified + offset, size);
  }
  // modified[begin..end) as data records.
  void data(size_t begin, size_t end) {
    while (begin < end) {
      if (begin == IPS_EOF) --begin;
      const size_t size = end - begin < IPS_MAX_RECORD ? end - begin : IPS_MAX_RECORD;
      data_record(begin, size);
      begin += size;
    }
  }
  // modified[begin..end), all one byte, as run records.
  void run(size_t begin, size_t end) {
    while (begin < end) {
      if (begin == IPS_EOF) {
        data_record(begin - 1, 2);
        begin += 1;
        continue;
      }
      const size_t count = end - begin < IPS_MAX_RECORD ? end - begin : IPS_MAX_RECORD;
      sink.put_be(static_cast<uint32_t>(begin), 3);
      sink.put_be(0, 2);
      sink.put_be(static_cast<uint32_t>(count), 2);
      sink.put(modified[begin]);
      begin += count;
    }
  }
  // One changed region: runs long enough to pay for a run record become
  // one, the rest is data.
  void region(size_t begin, size_t end) {
    size_t data_start = begin;
    size_t i = begin;
    while (i < end) {
      size_t j = i + 1;
      while (j < end && modified[j] == modified[i]) ++j;
      const size_t length = j - i;
      const bool data_before = i > data_start;
      const bool data_after = j < end;
      const size_t worth = data_before && data_after ? 13 : data_before || data_after ? 8 : 3;
      if (length > worth) {
        data(data_start, i);
        run(i, j);
        data_start = j;
      }
      i = j;
    }
    data(data_start, end);
  }
};

}  // namespace

patch_status ips_create(const uint8_t* original, size_t original_size, const uint8_t* modified,
                        size_t modified_size, patch_output* patch) {
  if (original_size > PATCH_MAX_OUTPUT_SIZE) return patch_input_too_large;
  // The last byte sits at 0xFFFFFF at most, and a cut size is 3 bytes too.
  if (modified_size > IPS_MAX_FILE_SIZE || (modified_size < original_size && modified_size > 0xFFFFFF)) {
    return patch_ips_file_too_large;
  }
  ips_writer w;
  w.modified = modified;
  w.sink.append(reinterpret_cast<const uint8_t*>("PATCH"), IPS_MAGIC_SIZE);
  const auto changed = [&](size_t k) { return k >= original_size || original[k] != modified[k]; };
  size_t i = 0;
  while (i < modified_size) {
    if (!changed(i)) {
      ++i;
      continue;
    }
    const size_t begin = i;
    size_t region_end = i;
    while (i < modified_size) {
      if (changed(i)) {
        region_end = ++i;
        continue;
      }
      size_t gap = 0;
      while (i + gap < modified_size && gap < MERGE_GAP && !changed(i + gap)) ++gap;
      if (gap < MERGE_GAP && i + gap < modified_size) {
        i += gap;  // a short gap before more changes: kept in the record
      } else {
        break;
      }
    }
    w.region(begin, region_end);
    i = region_end;
  }
  w.sink.append(reinterpret_cast<const uint8_t*>("EOF"), 3);
  if (modified_size < original_size) w.sink.put_be(static_cast<uint32_t>(modified_size), 3);
  return w.sink.finish(patch);
}

}  // namespace romtools
