// SPDX-License-Identifier: MIT
// stream_decode.h - a stream of any format decoded by its strict decoder,
// with the reason dulse gives when it is refused.
//
// decompress, check and info take a whole file as the stream (decode_any);
// extract and insert take the stream at an offset of a GBA ROM, whose bytes
// after it are not part of it (decode_in_rom). Every reason text lives in
// stream_decode.cpp, so that a stream is refused in the same words by every
// command.
#pragma once

#include <cstddef>
#include <cstdint>

// A stream of any format decoded: what decompress writes, check reports and
// info describes. The format is chosen by the type byte; a stream shorter
// than a header, or of a type byte no format has, goes to the LZ77 decoder,
// whose refusal says what it is not.
struct decoded_stream {
  const char* kind;          // for info: "LZ77 stream", "run-length stream", ...
  uint8_t type_byte;
  bool ok;
  char reason[256];          // when not ok: why
  char vram[160];            // when ok: why the Vram routine gets it wrong, or empty
  char figure[64];           // when ok: info's line of the format's own figure
  // The figure's numbers, for info --json: LZ77's references, run-length's
  // blocks and runs, a filter's units, Huffman's tree table size in bytes.
  uint32_t references;
  uint32_t blocks;
  uint32_t runs;
  uint32_t units;
  int table_size;
  uint32_t decoded;
  size_t padding;
  size_t stream_size;        // when ok: the stream's length without its padding
  uint8_t* out;              // the caller frees it
};

// True for the type bytes decode_any gives to a format other than LZ77
// (and a stream of at least 4 bytes).
bool other_format(const uint8_t* stream, size_t size);

// Decodes stream[0..size) as one whole stream into d (d->out, the caller
// frees it): bytes after its last token that are not padding are a fault.
// Returns false when there is no memory for the output.
bool decode_any(const uint8_t* stream, size_t size, decoded_stream* d);

// The same for a stream inside a ROM: stream[0..size) runs to the ROM's
// end, and the bytes after the stream's announced size are the ROM's. Up
// to three zero bytes that end the ROM are the stream's padding.
bool decode_in_rom(const uint8_t* stream, size_t size, decoded_stream* d);
