// SPDX-License-Identifier: MIT
// stream_decode.cpp - the one dispatch from a stream's type byte to its
// strict decoder, and every reason text dulse gives for a stream it refuses.
//
// decompress, check and info decode a whole file as a stream; extract and
// insert decode the stream at an offset of a ROM, whose bytes after it are
// the ROM's. Both go through decode_with, so that a stream is refused with
// the same words wherever it stands.
#include "stream_decode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli_support.h"
#include "filter.h"
#include "huffman_decoder.h"
#include "lz77_decoder.h"
#include "rle.h"

using namespace romtools;

namespace {

// The reason for bytes after a stream's last token, block or unit that are
// not padding, in every format that ends at its announced size.
void left_over_after_size(size_t stream_size, size_t stream_offset, char* text, size_t capacity) {
  snprintf(text, capacity, "bytes left over after the announced size: %zu from stream offset %zu",
           stream_size - stream_offset, stream_offset);
}

// The reason a stream does not decode, as decompress, check and info give it.
void describe_fault(const lz77_decode_result& r, const uint8_t* stream, size_t stream_size,
                    char* text, size_t capacity) {
  switch (r.status) {
    case lz77_ok:
      snprintf(text, capacity, "ok");
      break;
    case lz77_short_header:
      snprintf(text, capacity, "not an LZ77 stream: %zu %s, shorter than the 4-byte header",
               stream_size, bytes_word(stream_size));
      break;
    case lz77_bad_type:
      snprintf(text, capacity, "not an LZ77 stream: type byte 0x%02X, not 0x10", stream[0]);
      break;
    case lz77_truncated:
      snprintf(text, capacity, "the stream ends early: %u of %u %s decoded", r.decoded,
               r.declared_size, bytes_word(r.declared_size));
      break;
    case lz77_reference_before_start:
      snprintf(text, capacity,
               "reference before the start of the output: distance %u at output offset %u "
               "(stream offset %zu)",
               r.distance, r.decoded, r.stream_offset);
      break;
    case lz77_reference_past_end:
      snprintf(text, capacity,
               "reference past the announced size of %u %s at output offset %u (stream offset %zu)",
               r.declared_size, bytes_word(r.declared_size), r.decoded, r.stream_offset);
      break;
    case lz77_bytes_left_over:
      left_over_after_size(stream_size, r.stream_offset, text, capacity);
      break;
  }
}

// Why a decoded stream is not for LZ77UnCompVram, or an empty text.
void vram_fault(const lz77_decode_result& r, char* text, size_t capacity) {
  text[0] = '\0';
  if (r.first_distance_one >= 0) {
    snprintf(text, capacity, "distance-1 reference at output offset %lld",
             static_cast<long long>(r.first_distance_one));
  }
  if (r.decoded % 2 != 0) {
    const size_t used = strlen(text);
    snprintf(text + used, capacity - used, "%sodd decoded size of %u %s", used > 0 ? ", " : "",
             r.decoded, bytes_word(r.decoded));
  }
}


// The reason for a run-length, filter or Huffman stream that ends before
// its announced size is decoded.
void ends_early(size_t stream_offset, uint32_t decoded, uint32_t declared, decoded_stream* d) {
  snprintf(d->reason, sizeof d->reason,
           "the stream ends early at stream offset %zu: %u of %u %s decoded "
           "(the BIOS would read past the end of the stream)",
           stream_offset, decoded, declared, bytes_word(declared));
}

void decode_as_lz77(const uint8_t* stream, size_t size, bool in_rom, decoded_stream* d) {
  lz77_decode_result r;
  uint32_t declared = 0;
  if (lz77_declared_size(stream, size, &declared) == lz77_ok) {
    d->out = static_cast<uint8_t*>(malloc(declared + DULSE_DECODE_SLACK));
    if (d->out == nullptr) return;
  }
  lz77_decode(stream, size, d->out, &r);
  d->kind = "LZ77 stream";
  d->ok = r.status == lz77_ok || (in_rom && r.status == lz77_bytes_left_over);
  if (d->ok) d->stream_size = r.stream_offset - (r.status == lz77_ok ? r.padding : 0);
  describe_fault(r, stream, size, d->reason, sizeof d->reason);
  if (d->ok) vram_fault(r, d->vram, sizeof d->vram);
  snprintf(d->figure, sizeof d->figure, "references: %u", r.references);
  d->references = r.references;
  d->decoded = r.decoded;
  d->padding = r.padding;
}

void decode_as_rle(const uint8_t* stream, size_t size, uint32_t declared, bool in_rom, decoded_stream* d) {
  rle_decode_result r;
  rle_decode(stream, size, true, d->out, &r);
  d->kind = "run-length stream";
  d->ok = r.status == rle_ok || r.status == rle_vram_odd_size || (in_rom && r.status == rle_bytes_left_over);
  if (d->ok) d->stream_size = r.stream_offset - (r.status == rle_bytes_left_over ? 0 : r.padding);
  d->decoded = r.decoded;
  d->padding = r.padding;
  switch (r.status) {
    case rle_ok:
    case rle_short_header:
    case rle_bad_type:  // not reached: the type byte chose this decoder
      break;
    case rle_vram_odd_size:
      snprintf(d->vram, sizeof d->vram, "odd decoded size of %u %s: RLUnCompVram loses the last byte",
               r.decoded, bytes_word(r.decoded));
      break;
    case rle_truncated:
      ends_early(r.stream_offset, r.decoded, declared, d);
      break;
    case rle_block_past_end:
      snprintf(d->reason, sizeof d->reason,
               "block of %u bytes past the announced size of %u %s at output offset %u (stream offset %zu): "
               "the BIOS would store %u %s past the decoded size",
               r.block_length, declared, bytes_word(declared), r.decoded, r.stream_offset,
               r.block_length - (declared - r.decoded), bytes_word(r.block_length - (declared - r.decoded)));
      break;
    case rle_bytes_left_over:
      if (in_rom) break;
      left_over_after_size(size, r.stream_offset, d->reason, sizeof d->reason);
      break;
  }
  snprintf(d->figure, sizeof d->figure, "blocks: %u (%u %s)", r.blocks, r.runs, r.runs == 1 ? "run" : "runs");
  d->blocks = r.blocks;
  d->runs = r.runs;
}

void decode_as_filter(const uint8_t* stream, size_t size, uint32_t declared, bool in_rom, decoded_stream* d) {
  filter_decode_result r;
  filter_decode(stream, size, true, d->out, &r);
  d->kind = r.unit == 1 ? "8-bit difference filter" : "16-bit difference filter";
  d->ok = r.status == filter_ok || r.status == filter_vram_odd_size || (in_rom && r.status == filter_bytes_left_over);
  if (d->ok) d->stream_size = r.stream_offset - (r.status == filter_bytes_left_over ? 0 : r.padding);
  d->decoded = r.decoded;
  d->padding = r.padding;
  switch (r.status) {
    case filter_ok:
    case filter_short_header:
    case filter_bad_type:  // not reached: the type byte chose this decoder
      break;
    case filter_vram_odd_size:
      snprintf(d->vram, sizeof d->vram,
               "odd decoded size of %u %s: Diff8bitUnFilterVram stores 1 byte past the decoded size", r.decoded,
               bytes_word(r.decoded));
      break;
    case filter_odd_size:
      snprintf(d->reason, sizeof d->reason,
               "odd decoded size of %u %s: Diff16bitUnFilter would store 1 byte past the decoded size", declared,
               bytes_word(declared));
      break;
    case filter_truncated:
      ends_early(r.stream_offset, r.decoded, declared, d);
      break;
    case filter_bytes_left_over:
      if (in_rom) break;
      left_over_after_size(size, r.stream_offset, d->reason, sizeof d->reason);
      break;
  }
  const uint32_t units = r.unit == 0 ? 0 : r.decoded / static_cast<uint32_t>(r.unit);
  snprintf(d->figure, sizeof d->figure, "units: %u", units);
  d->units = units;
}

void decode_as_huffman(const uint8_t* stream, size_t size, uint32_t declared, bool in_rom, decoded_stream* d) {
  huffman_decode_result r;
  huffman_decode(stream, size, d->out, &r);
  d->kind = stream[0] == HUFFMAN_TYPE_4 ? "Huffman stream, 4-bit symbols" : "Huffman stream, 8-bit symbols";
  d->ok = r.status == huffman_ok;
  // In a ROM the bytes after the bit stream are the ROM's; the decoder
  // checks the size's multiple of 4 only after them, so it is checked here.
  huffman_status status = r.status;
  uint32_t stored_past = r.stored_past;
  if (in_rom && status == huffman_bytes_left_over) {
    status = declared % 4 == 0 ? huffman_ok : huffman_stores_past_end;
    stored_past = 4 - declared % 4;
    d->ok = status == huffman_ok;
  }
  if (d->ok) d->stream_size = r.stream_offset;
  d->decoded = r.decoded;
  d->padding = 0;  // the bit stream is whole words: nothing to pad
  const size_t table_end = HUFFMAN_HEADER_SIZE + static_cast<size_t>(r.table_size);
  switch (status) {
    case huffman_ok:
    case huffman_short_header:
    case huffman_bad_type:  // not reached: the type byte chose this decoder
      break;
    case huffman_truncated_tree:
      if (size < 5) {
        snprintf(d->reason, sizeof d->reason,
                 "the stream ends before its tree size byte (the BIOS would read past the end of the stream)");
      } else {
        snprintf(d->reason, sizeof d->reason,
                 "the stream ends inside the tree table: %zu bytes, the table ends at stream offset %zu "
                 "(the BIOS would read past the end of the stream)",
                 size, table_end);
      }
      break;
    case huffman_even_tree_size:
      snprintf(d->reason, sizeof d->reason,
               "even tree size byte %u at stream offset 4: the BIOS would read the bit stream from offset %zu, "
               "not a multiple of 4, and decode it wrongly",
               stream[4], table_end);
      break;
    case huffman_child_outside_tree:
      snprintf(d->reason, sizeof d->reason,
               "node at stream offset %zu has its children past the %d-byte tree table: the BIOS would read "
               "bytes after the table as nodes",
               r.stream_offset, r.table_size);
      break;
    case huffman_node_reached_twice:
      snprintf(d->reason, sizeof d->reason,
               "node at stream offset %zu leads to a child pair another node leads to: not a tree",
               r.stream_offset);
      break;
    case huffman_leaf_too_wide:
      snprintf(d->reason, sizeof d->reason,
               "leaf 0x%02X at stream offset %zu is wider than the stream's 4-bit symbols",
               stream[r.stream_offset], r.stream_offset);
      break;
    case huffman_truncated:
      ends_early(r.stream_offset, r.decoded, declared, d);
      break;
    case huffman_bytes_left_over:
      snprintf(d->reason, sizeof d->reason, "bytes left over after the bit stream: %zu from stream offset %zu",
               size - r.stream_offset, r.stream_offset);
      break;
    case huffman_stores_past_end:
      snprintf(d->reason, sizeof d->reason,
               "decoded size of %u %s, not a multiple of 4: HuffUnComp would store %u %s past the decoded size",
               declared, bytes_word(declared), stored_past, bytes_word(stored_past));
      break;
  }
  snprintf(d->figure, sizeof d->figure, "tree table: %d bytes", r.table_size);
  d->table_size = r.table_size;
}

}  // namespace

bool other_format(const uint8_t* stream, size_t size) {
  if (size < 4) return false;
  return stream[0] == RLE_TYPE_BYTE || stream[0] == HUFFMAN_TYPE_4 || stream[0] == HUFFMAN_TYPE_8 ||
         stream[0] == FILTER_DIFF8_TYPE_BYTE || stream[0] == FILTER_DIFF16_TYPE_BYTE;
}

// Decodes a stream of any format into d (d->out, the caller frees it).
// Returns false when there is no memory for the output.
namespace {

bool decode_with(const uint8_t* stream, size_t size, bool in_rom, decoded_stream* d) {
  *d = decoded_stream{};
  if (!other_format(stream, size)) {
    decode_as_lz77(stream, size, in_rom, d);
    return d->kind != nullptr;
  }
  d->type_byte = stream[0];
  const uint32_t declared = static_cast<uint32_t>(stream[1]) | static_cast<uint32_t>(stream[2]) << 8 |
                            static_cast<uint32_t>(stream[3]) << 16;
  // Huffman decodes whole words, as the BIOS stores them.
  d->out = static_cast<uint8_t*>(malloc(huffman_decode_capacity(declared) + 1));
  if (d->out == nullptr) return false;
  switch (stream[0]) {
    case RLE_TYPE_BYTE:
      decode_as_rle(stream, size, declared, in_rom, d);
      break;
    case HUFFMAN_TYPE_4:
    case HUFFMAN_TYPE_8:
      decode_as_huffman(stream, size, declared, in_rom, d);
      break;
    default:
      decode_as_filter(stream, size, declared, in_rom, d);
      break;
  }
  return true;
}

}  // namespace

bool decode_any(const uint8_t* stream, size_t size, decoded_stream* d) { return decode_with(stream, size, false, d); }

bool decode_in_rom(const uint8_t* stream, size_t size, decoded_stream* d) { return decode_with(stream, size, true, d); }
