// SPDX-License-Identifier: MIT
// rom_scan.cpp - the streams inside a GBA ROM: one stream's verdict, the
// scan of every aligned offset, and the pointers to each.
//
// Each format's strict decoder is given the ROM from the stream's first byte
// to the ROM's end. It stops at the decoded size, and what it then calls
// "bytes left over" is the rest of the ROM: its offset is the stream's end.
// Only when the ROM ends within three zero bytes of the stream do the
// decoders take those bytes as padding and report the ROM's end instead.
#include "rom/rom_scan.h"

#include <cstdlib>
#include <cstring>

#include "byte_order.h"

namespace romtools {

namespace {

// Pointers: one pass over the aligned words of rom[0..end), the cartridge
// header's included, against the (sorted) streams. A bit per aligned offset
// marks the streams, so that a word is looked up in the list only when it
// points at one of them; a word whose target is not 4-byte aligned points
// at no stream, since every stream starts at an aligned offset. Calls
// on_pointer(stream index, word offset) for each, in word order. False
// when there is no memory for the marks.
template <typename OnPointer>
bool for_each_pointer(const uint8_t* rom, size_t end, const rom_stream* streams, size_t count, OnPointer on_pointer) {
  const size_t words = end / 4;
  uint64_t* marks = static_cast<uint64_t*>(calloc(words / 64 + 1, sizeof(uint64_t)));
  if (marks == nullptr) return false;
  for (size_t k = 0; k < count; ++k) marks[streams[k].offset / 4 / 64] |= uint64_t{1} << (streams[k].offset / 4 % 64);
  for (size_t w = 0; w < words; ++w) {
    const uint32_t target = load32_le(rom + w * 4) - ROM_BASE_ADDRESS;
    if (target >= end || target % 4 != 0) continue;
    if ((marks[target / 4 / 64] >> (target / 4 % 64) & 1) == 0) continue;
    size_t lo = 0;
    size_t hi = count;
    while (hi - lo > 1) {
      const size_t mid = (lo + hi) / 2;
      if (streams[mid].offset <= target) lo = mid; else hi = mid;
    }
    on_pointer(lo, w * 4);
  }
  free(marks);
  return true;
}

// The first 4 decoded bytes of a listed stream with more than 4: out's
// when it is decoded there, else (a filter's) the sums of its first units.
bool first_decoded_bytes(stream_format format, const uint8_t* stream, const uint8_t* out, uint8_t head[4]) {
  if (out != nullptr) {
    std::memcpy(head, out, 4);
    return true;
  }
  const uint8_t* units = stream + STREAM_HEADER_SIZE;
  if (format == format_diff8) {
    head[0] = units[0];
    for (int k = 1; k < 4; ++k) head[k] = static_cast<uint8_t>(head[k - 1] + units[k]);
    return true;
  }
  if (format == format_diff16) {
    const uint32_t first = uint32_t{units[0]} | uint32_t{units[1]} << 8;
    const uint32_t second = (first + (uint32_t{units[2]} | uint32_t{units[3]} << 8)) & 0xFFFF;
    head[0] = static_cast<uint8_t>(first);
    head[1] = static_cast<uint8_t>(first >> 8);
    head[2] = static_cast<uint8_t>(second);
    head[3] = static_cast<uint8_t>(second >> 8);
    return true;
  }
  return false;
}

// The first aligned offset from `offset` on (with 4 bytes before end)
// whose header names a format looked for and a decoded size in the window,
// or end. The header first: one table look-up and a size comparison turn
// away all but a few offsets of any ROM. A loop of its own, so that what
// the scan does with a candidate does not weigh on it: with a listed
// stream's layers looked at in the same loop, the compiler laid the loop
// out worse, and the scan's own share of the game-like ROM's profile went
// from 19% to 25% (perf record; 19.0% again this way).
inline size_t next_candidate(const uint8_t* rom, size_t offset, size_t end, const rom_scan_options& options) {
  const uint32_t formats = options.formats;
  const uint32_t min_size = options.min_size;
  const uint32_t max_size = options.max_size;
  for (; offset + 4 <= end; offset += 4) {
    stream_format format;
    if (!format_of_type(rom[offset], &format) || (formats >> format & 1) == 0) continue;
    const uint32_t declared = stream_declared_size(rom + offset);
    if (declared >= min_size && declared <= max_size) return offset;
  }
  return end;
}

// The listed streams that have layers, and the decode buffers the search
// for them reuses.
struct layer_notes {
  rom_layered_stream* layered = nullptr;
  size_t count = 0;
  size_t capacity = 0;
  stream_layer_scratch scratch;
};

// The layers of the stream listed as streams[index] at offset, of more
// than 4 decoded bytes (in decoded when it is decoded there; a filter's
// are decoded into out only when they may be a stream): no decode unless
// its first 4 decoded bytes start like a stream of a size in the window
// (stream_layer_candidate), which a filter's first units say without
// decoding it. Past the work limit the inner stream counts as a candidate
// not decoded. False when there is no memory.
bool note_layers(const uint8_t* rom, size_t end, size_t offset, stream_format format, uint32_t declared,
                 const uint8_t* decoded, uint8_t* out, const rom_scan_options& options, uint64_t limit, size_t index,
                 uint64_t* spent, size_t* unchecked, uint32_t* first_unchecked, layer_notes* notes) {
  uint8_t head[4];
  stream_format inner;
  uint32_t inner_size = 0;
  if (!first_decoded_bytes(format, rom + offset, decoded, head) ||
      !stream_layer_candidate(head, declared, options.max_size, &inner, &inner_size)) {
    return true;
  }
  if (limit != ROM_WORK_LIMIT_NONE && *spent >= limit) {
    if ((*unchecked)++ == 0) *first_unchecked = static_cast<uint32_t>(offset);
    return true;
  }
  if (decoded == nullptr) {
    stream_result filtered;
    size_t filtered_length = 0;
    format_decode_within(format, rom + offset, end - offset, out, &filtered, &filtered_length);
    *spent += filtered.decoded;
    if (filtered.status != stream_ok) return true;
  }
  stream_layers_found found;
  if (find_stream_layers(out, declared, options.max_size, &notes->scratch, &found) != stream_layers_ok) return false;
  *spent += found.decoded;
  if (found.list.count == 0) return true;
  if (notes->count == notes->capacity) {
    notes->capacity = notes->capacity == 0 ? 16 : 2 * notes->capacity;
    rom_layered_stream* grown =
        static_cast<rom_layered_stream*>(realloc(notes->layered, notes->capacity * sizeof(rom_layered_stream)));
    if (grown == nullptr) return false;
    notes->layered = grown;
  }
  notes->layered[notes->count++] = rom_layered_stream{index, found.list};
  return true;
}

// Offsets beyond 32 bits are not ROM addresses; the GBA's ROM is 32 MiB.
size_t scanned_end(size_t size) { return size > UINT32_MAX ? UINT32_MAX : size; }

}  // namespace

stream_status rom_decode_at(const uint8_t* rom, size_t size, size_t offset, uint8_t* out, rom_stream_info* info) {
  const size_t available = offset > size ? 0 : size - offset;
  const uint8_t* const stream = rom + (offset > size ? size : offset);
  info->format = format_lz77;
  info->decoded_size = 0;
  info->stream_size = 0;
  const stream_status status = read_stream_header(stream, available, &info->format, &info->decoded_size);
  if (status != stream_ok) {
    info->result = empty_stream_result();
    info->result.status = status;
    return status;
  }
  // The decoder fills the whole result.
  return format_decode_within(info->format, stream, available, out, &info->result, &info->stream_size);
}

rom_scan_status rom_scan(const uint8_t* rom, size_t size, const rom_scan_options& options,
                         rom_scan_result* result) {
  *result = rom_scan_result{};
  const size_t end = scanned_end(size);
  uint8_t* out = static_cast<uint8_t*>(malloc(rom_decode_capacity(options.max_size)));
  size_t capacity = 64;
  rom_stream* streams = static_cast<rom_stream*>(malloc(capacity * sizeof(rom_stream)));
  if (out == nullptr || streams == nullptr) {
    free(out);
    free(streams);
    return rom_scan_out_of_memory;
  }
  size_t count = 0;
  layer_notes notes;
  const auto fail = [&]() {
    free(out);
    free(streams);
    free(notes.layered);
    stream_layer_scratch_free(&notes.scratch);
    return rom_scan_out_of_memory;
  };
  const uint64_t limit = options.work_limit == ROM_WORK_LIMIT_DEFAULT ? rom_default_work_limit(size)
                                                                      : options.work_limit;
  uint64_t spent = 0;
  size_t unchecked = 0;
  uint32_t first_unchecked = 0;
  for (size_t offset = next_candidate(rom, ROM_HEADER_SIZE, end, options); offset < end;
       offset = next_candidate(rom, offset + 4, end, options)) {
    stream_format format = format_lz77;
    format_of_type(rom[offset], &format);  // next_candidate found one
    const uint32_t declared = stream_declared_size(rom + offset);
    uint32_t stream_size = 0;
    const uint32_t unit = format_row(format).raw_unit;
    // Whether out holds the stream's decoded bytes (a filter's are not
    // decoded unless its layers need them).
    bool decoded_in_out = false;
    if (unit != 0) {
      // A stream of raw units (the filters) is refused only when it is
      // shorter than its size or its size is not whole units; everything
      // else about it is data.
      if (declared % unit != 0) continue;
      if (end - offset - STREAM_HEADER_SIZE < declared) continue;
      stream_size = STREAM_HEADER_SIZE + declared;
    } else {
      // The budget is checked before a decode, so the last one decoded may
      // go past it by up to max_size bytes.
      if (limit != ROM_WORK_LIMIT_NONE && spent >= limit) {
        if (unchecked++ == 0) first_unchecked = static_cast<uint32_t>(offset);
        continue;
      }
      rom_stream_info info;
      const stream_status verdict = rom_decode_at(rom, end, offset, out, &info);
      spent += info.result.decoded + ROM_DECODE_COST;
      if (verdict != stream_ok) continue;
      // A stream whose routine stores decoded bits past its size (Huffman
      // at a size that is not whole words) would overrun a game's buffer:
      // games do not have them, and chance candidates are four times likelier
      // to, so they are not listed (extract still takes one at its offset).
      const size_effect effect = stream_size_effect(format, false, declared);
      if (effect.stored_past > 0 && !effect.stores_zeros) continue;
      stream_size = static_cast<uint32_t>(info.stream_size);
      decoded_in_out = true;
    }
    if (count == capacity) {
      capacity *= 2;
      rom_stream* grown = static_cast<rom_stream*>(realloc(streams, capacity * sizeof(rom_stream)));
      if (grown == nullptr) return fail();
      streams = grown;
    }
    if (declared > 4 && !note_layers(rom, end, offset, format, declared, decoded_in_out ? out : nullptr, out, options,
                                     limit, count, &spent, &unchecked, &first_unchecked, &notes)) {
      return fail();
    }
    streams[count++] = rom_stream{static_cast<uint32_t>(offset), format, stream_size, declared, 0};
  }
  free(out);
  out = nullptr;
  stream_layer_scratch_free(&notes.scratch);

  if (count > 0) {
    if (!for_each_pointer(rom, end, streams, count, [streams](size_t k, size_t) { ++streams[k].pointers; })) {
      return fail();
    }
  } else {
    free(streams);
    streams = nullptr;
  }
  result->streams = streams;
  result->count = count;
  result->layered = notes.layered;
  result->layered_count = notes.count;
  result->work_limit = limit;
  result->work_done = spent;
  result->unchecked = unchecked;
  result->first_unchecked = first_unchecked;
  return rom_scan_ok;
}

void rom_scan_free(rom_scan_result* result) {
  free(result->streams);
  free(result->layered);
  *result = rom_scan_result{};
}

const stream_layer_list* rom_stream_layers(const rom_scan_result& result, size_t k) {
  size_t lo = 0;
  size_t hi = result.layered_count;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (result.layered[mid].stream < k) lo = mid + 1; else hi = mid;
  }
  return lo < result.layered_count && result.layered[lo].stream == k ? &result.layered[lo].layers : nullptr;
}

rom_scan_status rom_scan_pointer_offsets(const uint8_t* rom, size_t size, const rom_scan_result& result,
                                         uint32_t* where) {
  if (result.count == 0) return rom_scan_ok;
  // Where the next pointer to each stream goes: its first slot, from the
  // counts before it.
  size_t* next = static_cast<size_t*>(malloc(result.count * sizeof(size_t)));
  if (next == nullptr) return rom_scan_out_of_memory;
  size_t first = 0;
  for (size_t k = 0; k < result.count; ++k) {
    next[k] = first;
    first += result.streams[k].pointers;
  }
  const bool done = for_each_pointer(rom, scanned_end(size), result.streams, result.count,
                                     [next, where](size_t k, size_t word) { where[next[k]++] = static_cast<uint32_t>(word); });
  free(next);
  return done ? rom_scan_ok : rom_scan_out_of_memory;
}

const rom_stream* rom_stream_containing(const rom_scan_result& result, size_t offset, uint32_t min_pointers) {
  // Streams may overlap (a chance candidate inside another's data), so each
  // one before the offset is asked; a scan lists few enough for that.
  for (size_t k = 0; k < result.count && result.streams[k].offset < offset; ++k) {
    const rom_stream& s = result.streams[k];
    if (s.pointers >= min_pointers && offset - s.offset < s.stream_size) return &s;
  }
  return nullptr;
}

uint32_t rom_pointers_to(const uint8_t* rom, size_t size, uint32_t offset, uint32_t* where) {
  const uint32_t address = ROM_BASE_ADDRESS + offset;
  uint32_t count = 0;
  for (size_t w = 0; w + 4 <= size; w += 4) {
    if (load32_le(rom + w) != address) continue;
    if (where != nullptr) where[count] = static_cast<uint32_t>(w);
    ++count;
  }
  return count;
}

}  // namespace romtools
