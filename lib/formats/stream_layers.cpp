// SPDX-License-Identifier: MIT
// stream_layers.cpp - following a stream's decoded bytes down through the
// streams they are.
#include "formats/stream_layers.h"

#include <cstdlib>

namespace romtools {

namespace {

// The most a stream of body bytes after its header can declare, by the
// format's best case: an LZ77 reference is 2 bytes for 18, a run-length
// run 2 bytes for 130, a Huffman code at least 1 bit for each 8-bit (or
// 4-bit) symbol.
uint64_t largest_declared(stream_format format, uint64_t body) {
  switch (format) {
    case format_lz77: return 9 * body;
    case format_rle: return 65 * body;
    case format_huff4: return 4 * body;
    case format_huff8: return 8 * body;
    case format_diff8:
    case format_diff16: return body;
  }
  return 0;  // not reached
}

}  // namespace

void stream_layer_scratch_free(stream_layer_scratch* scratch) {
  for (int k = 0; k < STREAM_LAYER_LIMIT; ++k) {
    free(scratch->buffers[k]);
    scratch->buffers[k] = nullptr;
    scratch->room[k] = 0;
  }
}

bool stream_layer_candidate(const uint8_t* bytes, size_t n, uint32_t max_size, stream_format* format,
                            uint32_t* declared_size) {
  if (n <= static_cast<size_t>(STREAM_HEADER_SIZE) || !format_of_type(bytes[0], format)) return false;
  const uint32_t declared = stream_declared_size(bytes);
  if (declared == 0 || declared > max_size) return false;
  const uint64_t body = n - STREAM_HEADER_SIZE;
  if (declared > largest_declared(*format, body)) return false;
  // A filter's units are the stream: no more than 3 bytes of padding after them.
  if (format_row(*format).raw_unit != 0 && body - declared > 3) return false;
  *declared_size = declared;
  return true;
}

stream_layers_status find_stream_layers(const uint8_t* decoded, size_t n, uint32_t max_size,
                                        stream_layer_scratch* scratch, stream_layers_found* found) {
  *found = stream_layers_found{};
  found->innermost = decoded;
  found->innermost_size = n;
  for (int depth = 0; depth < STREAM_LAYER_LIMIT; ++depth) {
    stream_format format;
    uint32_t declared = 0;
    if (!stream_layer_candidate(found->innermost, found->innermost_size, max_size, &format, &declared)) break;
    const size_t room = format_decode_room(format, declared);
    if (scratch->room[depth] < room) {
      free(scratch->buffers[depth]);
      scratch->buffers[depth] = static_cast<uint8_t*>(malloc(room));
      scratch->room[depth] = scratch->buffers[depth] == nullptr ? 0 : room;
      if (scratch->buffers[depth] == nullptr) return stream_layers_out_of_memory;
    }
    stream_result result;
    format_decode(format, found->innermost, found->innermost_size, scratch->buffers[depth], &result);
    found->decoded += result.decoded;
    if (result.status != stream_ok) break;
    found->list.layers[found->list.count++] = stream_layer{format, declared};
    found->innermost = scratch->buffers[depth];
    found->innermost_size = declared;
  }
  return stream_layers_ok;
}

}  // namespace romtools
