// SPDX-License-Identifier: MIT
// stream_layers.h - streams whose decoded bytes are themselves a stream.
//
// Games keep a difference filter's stream (and sometimes a run-length one)
// inside an LZ77 or Huffman stream: the BIOS decodes the outer stream into
// RAM, then the filter from there. A stream's layers are the streams found
// by following its decoded bytes down: while the bytes are a whole stream
// of some format (a type byte, a declared size its length can hold, a
// strict decode with nothing after it but padding), that stream is one
// more layer and its decoded bytes are looked at in turn.
//
// The test is cheap where it fails, which is almost everywhere: bytes that
// do not start with a type byte, or whose declared size their length could
// not hold (stream_layer_candidate), cost no decode. Only a candidate is
// decoded, into a buffer of the caller's scratch that is kept between
// calls, so that a ROM scan that asks it of every stream it lists
// allocates only when a layer is found deeper or larger than before. At
// most STREAM_LAYER_LIMIT layers are followed: bytes that decode to
// themselves through some chain cannot loop, and a caller's cost stays
// bounded by that many decodes of at most max_size bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/formats.h"

namespace romtools {

constexpr int STREAM_LAYER_LIMIT = 4;

struct stream_layer {
  stream_format format;
  uint32_t decoded_size;  // the layer's own decoded size
};

// The layers under one stream, outermost first.
struct stream_layer_list {
  int count = 0;  // 0..STREAM_LAYER_LIMIT
  stream_layer layers[STREAM_LAYER_LIMIT];
};

// Decode buffers for each depth, owned by the caller and reused between
// calls; released by stream_layer_scratch_free.
struct stream_layer_scratch {
  uint8_t* buffers[STREAM_LAYER_LIMIT] = {};
  size_t room[STREAM_LAYER_LIMIT] = {};
};
void stream_layer_scratch_free(stream_layer_scratch* scratch);

// True when bytes[0..n) could be a whole stream worth decoding: its first
// byte is a type byte, and its declared size is at least 1, at most
// max_size and no more than a stream of n bytes of its format can hold (a
// filter's is the bytes after its header, less up to 3 of padding; LZ77's
// at most 9 bytes for each stream byte, run-length's 65, Huffman's 8).
// Fills *format and *declared_size when it is.
bool stream_layer_candidate(const uint8_t* bytes, size_t n, uint32_t max_size, stream_format* format,
                            uint32_t* declared_size);

enum stream_layers_status {
  stream_layers_ok,
  stream_layers_out_of_memory,
};

struct stream_layers_found {
  stream_layer_list list;
  const uint8_t* innermost = nullptr;  // the innermost layer's decoded bytes (the given ones when there is none);
                                       // they live in the scratch until its next use
  size_t innermost_size = 0;
  uint64_t decoded = 0;  // bytes the candidates' decodes produced, fault or not
};

// REQUIRES: max_size <= STREAM_MAX_DECODED_SIZE.
// Follows decoded[0..n) down through at most STREAM_LAYER_LIMIT layers,
// each a candidate (stream_layer_candidate, with max_size) that its
// format's strict decoder takes as one whole stream. Returns
// stream_layers_out_of_memory when a decode buffer cannot be had (*found
// then holds the layers found before).
stream_layers_status find_stream_layers(const uint8_t* decoded, size_t n, uint32_t max_size,
                                        stream_layer_scratch* scratch, stream_layers_found* found);

}  // namespace romtools
