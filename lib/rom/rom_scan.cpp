// SPDX-License-Identifier: MIT
// rom_scan.cpp - the streams inside a GBA ROM: one stream's verdict, the
// scan of every aligned offset, and the pointers to each.
//
// Each format's strict decoder is given the ROM from the stream's first byte
// to the ROM's end. It stops at the decoded size, and what it then calls
// "bytes left over" is the rest of the ROM: its offset is the stream's end.
// Only when the ROM ends within three zero bytes of the stream do the
// decoders take those bytes as padding and report the ROM's end instead.
#include "rom_scan.h"

#include <cstdlib>
#include <cstring>

#include "filter.h"
#include "huffman_decoder.h"
#include "lz77_decoder.h"
#include "rle.h"

namespace romtools {

namespace {

struct format_entry {
  uint8_t type_byte;
  const char* name;
};

const format_entry FORMATS[ROM_FORMAT_COUNT] = {
    {0x10, "lz77"}, {HUFFMAN_TYPE_4, "huff4"}, {HUFFMAN_TYPE_8, "huff8"},
    {RLE_TYPE_BYTE, "rle"}, {FILTER_DIFF8_TYPE_BYTE, "diff8"}, {FILTER_DIFF16_TYPE_BYTE, "diff16"},
};

uint32_t load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The stream's length without padding, from a decoder's end offset: the ROM's
// end less the zero bytes it took as padding, or the first byte after the stream.
size_t end_without_padding(size_t stream_offset, size_t padding) { return stream_offset - padding; }

void decode_lz77(const uint8_t* stream, size_t available, uint8_t* out, rom_stream_info* info) {
  lz77_decode_result r;
  lz77_decode(stream, available, out, &r);
  info->detail = r.status;
  info->decoded = r.decoded;
  switch (r.status) {
    case lz77_ok:
    case lz77_bytes_left_over:
      info->status = rom_stream_ok;
      info->stream_size = end_without_padding(r.stream_offset, r.status == lz77_ok ? r.padding : 0);
      return;
    case lz77_truncated:
      info->status = rom_stream_truncated;
      break;
    case lz77_reference_before_start:
      info->status = rom_stream_bad_reference;
      break;
    case lz77_reference_past_end:
      info->status = rom_stream_past_end;
      break;
    case lz77_short_header:
    case lz77_bad_type:  // not reached: the type byte chose this decoder
      info->status = rom_stream_not_a_stream;
      break;
  }
  info->fault_offset = r.stream_offset;
}

void decode_rle(const uint8_t* stream, size_t available, uint8_t* out, rom_stream_info* info) {
  rle_decode_result r;
  rle_decode(stream, available, false, out, &r);
  info->detail = r.status;
  info->decoded = r.decoded;
  switch (r.status) {
    case rle_ok:
    case rle_bytes_left_over:
    case rle_vram_odd_size:  // not reached: asked for the Wram routine's view
      info->status = rom_stream_ok;
      info->stream_size = end_without_padding(r.stream_offset, r.status == rle_ok ? r.padding : 0);
      return;
    case rle_truncated:
      info->status = rom_stream_truncated;
      break;
    case rle_block_past_end:
      info->status = rom_stream_past_end;
      break;
    case rle_short_header:
    case rle_bad_type:
      info->status = rom_stream_not_a_stream;
      break;
  }
  info->fault_offset = r.stream_offset;
}

void decode_filter(const uint8_t* stream, size_t available, uint8_t* out, rom_stream_info* info) {
  filter_decode_result r;
  filter_decode(stream, available, false, out, &r);
  info->detail = r.status;
  info->decoded = r.decoded;
  switch (r.status) {
    case filter_ok:
    case filter_bytes_left_over:
    case filter_vram_odd_size:
      info->status = rom_stream_ok;
      info->stream_size = end_without_padding(r.stream_offset, r.status == filter_ok ? r.padding : 0);
      return;
    case filter_truncated:
      info->status = rom_stream_truncated;
      break;
    case filter_odd_size:
      info->status = rom_stream_stores_past_end;
      break;
    case filter_short_header:
    case filter_bad_type:
      info->status = rom_stream_not_a_stream;
      break;
  }
  info->fault_offset = r.stream_offset;
}

void decode_huffman(const uint8_t* stream, size_t available, uint8_t* out, rom_stream_info* info) {
  huffman_decode_result r;
  huffman_decode(stream, available, out, &r);
  info->detail = r.status;
  info->decoded = r.decoded;
  info->fault_offset = r.stream_offset;
  switch (r.status) {
    case huffman_ok:
    case huffman_bytes_left_over:
      // The decoder checks the size's multiple of 4 only after the bytes
      // after the stream, which here are the ROM's: it is checked here.
      if (r.declared_size % 4 != 0) {
        info->status = rom_stream_stores_past_end;
        return;
      }
      info->status = rom_stream_ok;
      info->stream_size = r.stream_offset;
      return;
    case huffman_stores_past_end:
      info->status = rom_stream_stores_past_end;
      return;
    case huffman_truncated_tree:
    case huffman_truncated:
      info->status = rom_stream_truncated;
      return;
    case huffman_even_tree_size:
    case huffman_child_outside_tree:
    case huffman_node_reached_twice:
    case huffman_leaf_too_wide:
      info->status = rom_stream_bad_tree;
      return;
    case huffman_short_header:
    case huffman_bad_type:
      info->status = rom_stream_not_a_stream;
      return;
  }
}

}  // namespace

bool rom_format_of_type(uint8_t type_byte, rom_format* format) {
  for (int k = 0; k < ROM_FORMAT_COUNT; ++k) {
    if (FORMATS[k].type_byte == type_byte) {
      *format = static_cast<rom_format>(k);
      return true;
    }
  }
  return false;
}

uint8_t rom_type_byte(rom_format format) { return FORMATS[format].type_byte; }

const char* rom_format_name(rom_format format) { return FORMATS[format].name; }

bool rom_format_of_name(const char* name, rom_format* format) {
  for (int k = 0; k < ROM_FORMAT_COUNT; ++k) {
    if (strcmp(FORMATS[k].name, name) == 0) {
      *format = static_cast<rom_format>(k);
      return true;
    }
  }
  return false;
}

rom_stream_status rom_decode_at(const uint8_t* rom, size_t size, size_t offset, uint8_t* out,
                                rom_stream_info* info) {
  *info = rom_stream_info{};
  info->status = rom_stream_not_a_stream;
  if (offset > size || size - offset < 4) return info->status;
  const uint8_t* stream = rom + offset;
  const size_t available = size - offset;
  if (!rom_format_of_type(stream[0], &info->format)) return info->status;
  info->decoded_size = load32(stream) >> 8;
  if (out == nullptr) return info->status;
  switch (info->format) {
    case rom_format_lz77:
      decode_lz77(stream, available, out, info);
      break;
    case rom_format_huffman4:
    case rom_format_huffman8:
      decode_huffman(stream, available, out, info);
      break;
    case rom_format_rle:
      decode_rle(stream, available, out, info);
      break;
    case rom_format_diff8:
    case rom_format_diff16:
      decode_filter(stream, available, out, info);
      break;
  }
  return info->status;
}

rom_scan_status rom_scan(const uint8_t* rom, size_t size, const rom_scan_options& options,
                         rom_scan_result* result) {
  *result = rom_scan_result{};
  // Offsets beyond 32 bits are not ROM addresses; the GBA's ROM is 32 MiB.
  const size_t end = size > UINT32_MAX ? UINT32_MAX : size;
  uint8_t* out = static_cast<uint8_t*>(malloc(rom_decode_capacity(options.max_size)));
  size_t capacity = 64;
  rom_stream* streams = static_cast<rom_stream*>(malloc(capacity * sizeof(rom_stream)));
  if (out == nullptr || streams == nullptr) {
    free(out);
    free(streams);
    return rom_scan_out_of_memory;
  }
  size_t count = 0;
  const uint64_t limit = options.work_limit == ROM_WORK_LIMIT_DEFAULT ? rom_default_work_limit(size)
                                                                      : options.work_limit;
  uint64_t spent = 0;
  size_t unchecked = 0;
  uint32_t first_unchecked = 0;
  for (size_t offset = ROM_HEADER_SIZE; offset + 4 <= end; offset += 4) {
    // The header first: one table look-up and a size comparison turn away
    // all but a few offsets of any ROM.
    rom_format format;
    if (!rom_format_of_type(rom[offset], &format) || (options.formats >> format & 1) == 0) continue;
    const uint32_t declared = load32(rom + offset) >> 8;
    if (declared < options.min_size || declared > options.max_size) continue;
    uint32_t stream_size = 0;
    if (format == rom_format_diff8 || format == rom_format_diff16) {
      // filter_decode refuses only a stream shorter than its size and an odd
      // 16-bit size; everything else about it is data.
      if (format == rom_format_diff16 && declared % 2 != 0) continue;
      if (end - offset - FILTER_HEADER_SIZE < declared) continue;
      stream_size = FILTER_HEADER_SIZE + declared;
    } else {
      // The budget is checked before a decode, so the last one decoded may
      // go past it by up to max_size bytes.
      if (limit != ROM_WORK_LIMIT_NONE && spent >= limit) {
        if (unchecked++ == 0) first_unchecked = static_cast<uint32_t>(offset);
        continue;
      }
      rom_stream_info info;
      const rom_stream_status verdict = rom_decode_at(rom, end, offset, out, &info);
      spent += info.decoded + ROM_DECODE_COST;
      if (verdict != rom_stream_ok) continue;
      stream_size = static_cast<uint32_t>(info.stream_size);
    }
    if (count == capacity) {
      capacity *= 2;
      rom_stream* grown = static_cast<rom_stream*>(realloc(streams, capacity * sizeof(rom_stream)));
      if (grown == nullptr) {
        free(out);
        free(streams);
        return rom_scan_out_of_memory;
      }
      streams = grown;
    }
    streams[count++] = rom_stream{static_cast<uint32_t>(offset), format, stream_size, declared, 0};
  }
  free(out);

  // Pointers: one pass over the ROM's aligned words. A bit per aligned
  // offset marks the streams found, so that a word is looked up in the
  // (sorted) list only when it points at one of them.
  if (count > 0) {
    const size_t words = end / 4;
    uint64_t* marks = static_cast<uint64_t*>(calloc(words / 64 + 1, sizeof(uint64_t)));
    if (marks == nullptr) {
      free(streams);
      return rom_scan_out_of_memory;
    }
    for (size_t k = 0; k < count; ++k) marks[streams[k].offset / 4 / 64] |= uint64_t{1} << (streams[k].offset / 4 % 64);
    for (size_t w = 0; w < words; ++w) {
      const uint32_t target = load32(rom + w * 4) - ROM_BASE_ADDRESS;
      if (target >= end || target % 4 != 0) continue;
      if ((marks[target / 4 / 64] >> (target / 4 % 64) & 1) == 0) continue;
      size_t lo = 0;
      size_t hi = count;
      while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (streams[mid].offset <= target) lo = mid; else hi = mid;
      }
      ++streams[lo].pointers;
    }
    free(marks);
  } else {
    free(streams);
    streams = nullptr;
  }
  result->streams = streams;
  result->count = count;
  result->work_limit = limit;
  result->work_done = spent;
  result->unchecked = unchecked;
  result->first_unchecked = first_unchecked;
  return rom_scan_ok;
}

void rom_scan_free(rom_scan_result* result) {
  free(result->streams);
  *result = rom_scan_result{};
}

uint32_t rom_pointers_to(const uint8_t* rom, size_t size, uint32_t offset, uint32_t* where) {
  const uint32_t address = ROM_BASE_ADDRESS + offset;
  uint32_t count = 0;
  for (size_t w = 0; w + 4 <= size; w += 4) {
    if (load32(rom + w) != address) continue;
    if (where != nullptr) where[count] = static_cast<uint32_t>(w);
    ++count;
  }
  return count;
}

}  // namespace romtools
