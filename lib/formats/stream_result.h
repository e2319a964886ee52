// SPDX-License-Identifier: MIT
// stream_result.h - what every BIOS format's decoder and encoder says: one
// status vocabulary, one decode result, one encoder status, the options
// every encoder takes, and the header all six formats share.
//
// Every stream starts with the same 4-byte header: the type byte (bits 4-7
// the format's type, bits 0-3 its parameter) and the decoded size, 24 bits
// little-endian. Each format's decoder reads it with stream_declared_size
// and checks its own type byte; formats.h knows which type byte is whose.
//
// The statuses are one enum for all decoders, the faults every format can
// meet first and then each format's own, so that a caller maps nothing: the
// C API's results and dulse's reasons are chosen by status alone. A stream
// that decodes right but that a BIOS routine stores past (Huffman's whole
// last word, say) is not a fault here: the decoder says stream_ok, and the
// size rule in formats.h says what each routine does with it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace romtools {

constexpr int32_t STREAM_HEADER_SIZE = 4;
constexpr int64_t STREAM_MAX_DECODED_SIZE = (int64_t{1} << 24) - 1;  // the header's 24-bit size field

// The decoded size a header announces. REQUIRES: 4 readable bytes.
inline uint32_t stream_declared_size(const uint8_t* stream) {
  return uint32_t{stream[1]} | uint32_t{stream[2]} << 8 | uint32_t{stream[3]} << 16;
}

// Writes a header. REQUIRES: size <= STREAM_MAX_DECODED_SIZE.
inline void stream_write_header(uint8_t* stream, uint8_t type_byte, uint32_t size) {
  stream[0] = type_byte;
  stream[1] = static_cast<uint8_t>(size);
  stream[2] = static_cast<uint8_t>(size >> 8);
  stream[3] = static_cast<uint8_t>(size >> 16);
}

// How many of the rest bytes after a stream's last token, block or unit
// are padding: all of them when they are fewer than 4 zero bytes that bring
// the stream's length (stream_size) to a multiple of 4; -1 when they are not
// padding (bytes left over).
inline int stream_padding(const uint8_t* rest, size_t rest_size, size_t stream_size) {
  if (rest_size == 0) return 0;
  if (rest_size >= 4 || stream_size % 4 != 0) return -1;
  for (size_t k = 0; k < rest_size; ++k) {
    if (rest[k] != 0) return -1;
  }
  return static_cast<int>(rest_size);
}

enum stream_status {
  stream_ok,
  // Every format
  stream_short_header,     // fewer than the 4 header bytes
  stream_bad_type,         // byte 0 is not the decoder's type byte
  stream_truncated,        // the stream ends inside a block, unit, token or word, or before the size
  stream_block_past_end,   // a block, run or reference would produce more than the decoded size
  stream_bytes_left_over,  // bytes after the stream that are not zero padding to a multiple of 4
  // LZ77
  stream_reference_before_start,  // a reference's distance exceeds the bytes produced so far
  // Huffman
  stream_truncated_tree,       // the stream ends before T or inside the tree table
  stream_even_tree_size,       // T is even: the bit stream would not start on a multiple of 4
  stream_child_outside_tree,   // a node's child pair lies past the tree table
  stream_node_reached_twice,   // two nodes lead to the same child pair: not a tree
  stream_leaf_too_wide,        // a 4-bit stream's leaf has upper bits set
  // 16-bit difference filter
  stream_odd_size,  // an odd decoded size: Diff16bitUnFilter stores a whole last unit
};

// A decoder's account of one stream. The first group is every format's;
// the rest are filled by the format they name and 0 otherwise.
struct stream_result {
  stream_status status;
  uint32_t declared_size;  // from the header (0 when the header is short or of another type)
  uint32_t decoded;        // bytes produced: the declared size when it decodes, those before the fault otherwise
  size_t stream_offset;    // the faulty byte, token, block, node, unit or word; the stream's end when it decodes
  size_t padding;          // zero bytes accepted as padding after the stream (0..3)
  // LZ77
  uint32_t references;          // references decoded (up to the fault)
  uint32_t distance;            // reference_before_start: the reference's distance
  int64_t first_distance_one;   // output offset of the first distance-1 reference, or -1
  // Run-length
  uint32_t blocks;        // blocks decoded (up to the fault)
  uint32_t runs;          // of them run blocks
  uint32_t block_length;  // block_past_end: the block's length
  // Difference filters
  int32_t unit;  // 1 or 2, once the header is read
  // Huffman
  int32_t symbol_bits;  // 4 or 8, once the header is read
  int32_t table_size;   // (T + 1) * 2, once T is read
};

// A result with nothing decoded yet: every field 0, no distance-1 reference.
inline stream_result empty_stream_result() {
  stream_result r{};
  r.first_distance_one = -1;
  return r;
}

// What an encoder says.
enum encode_status {
  encode_ok,
  encode_out_of_memory,  // a parse's working memory could not be had
  encode_bad_argument,   // a size above the format's, or a parameter the format does not have
  encode_no_room,        // less output room than the format's encode capacity
  encode_no_layout,      // Huffman: no table layout fits the tree (never seen: the last stage fits every tree)
};

// The modes every encoder is asked for; a format that has no such choice
// ignores the option (formats.h says which take which).
struct encode_options {
  bool vram = false;  // LZ77: no reference with distance 1
  bool best = false;  // the smallest stream the format allows
  bool pad = false;   // zero bytes after the stream up to a multiple of 4
  int32_t threads = 1;  // LZ77 without best: up to this many threads (lz77.h's encode_threaded); 1: one
};

}  // namespace romtools
