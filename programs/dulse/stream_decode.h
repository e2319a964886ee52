// SPDX-License-Identifier: MIT
// stream_decode.h - a stream of any format decoded through the format table,
// with every text dulse gives about it: why it is refused, why the Vram
// routine would get it wrong, and what a BIOS routine stores past its size.
//
// decompress, check and info take a whole file as the stream (decode_any);
// extract and insert take the stream at an offset of a GBA ROM, whose bytes
// after it are not part of it (decode_in_rom). Every such text lives in
// stream_decode.cpp, so that a stream is described in the same words by
// every command.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/formats.h"
#include "formats/stream_layers.h"

constexpr size_t SIZE_WARNING_TEXT = 160;

// What a BIOS routine does wrong with a decoded size, as warnings without
// their "warning: " (compress writes them so); an empty text for what it
// does not do. A routine may do both: run-length's Vram routine at 4k+1
// loses the last byte and stores past the size.
struct size_warnings {
  char drop[SIZE_WARNING_TEXT];   // the last byte of an odd size is never written
  char store[SIZE_WARNING_TEXT];  // bytes are stored past the size
};
size_warnings size_warnings_of(romtools::stream_format format, bool vram, uint32_t declared_size);

// A stream of any format decoded: what decompress writes, check reports and
// info describes. A stream shorter than a header, or of a type byte no
// format has, is refused as the LZ77 decoder refuses it ("not an LZ77
// stream").
struct decoded_stream {
  romtools::stream_format format;
  bool ok;
  char reason[256];          // when not ok: why
  // When ok: why the Vram routine does not give the stream back (a
  // distance-1 reference, an odd size's last byte lost), or empty; check
  // --vram refuses such a stream.
  char vram[160];
  // When ok: what each routine stores past the size (the Wram one's, then
  // the Vram one's when that is another routine), for info.
  int stored_past_count;
  char stored_past[2][SIZE_WARNING_TEXT];
  char figure[64];           // when ok: info's line of the format's own figure
  romtools::stream_result result;  // the decoder's account: info --json's figures
  uint32_t decoded;
  uint32_t units;            // a filter's units
  size_t padding;
  size_t stream_size;        // when ok: the stream's length without its padding
  // When ok: the streams its decoded bytes are, outermost first
  // (stream_layers.h), which scan, check and info name.
  romtools::stream_layer_list layers;
  uint8_t* out;              // the caller frees it
};

// The layers as scan, check and info name them: "diff16, 512 bytes", an
// inner one after " > ".
constexpr size_t LAYERS_TEXT = 160;
void describe_layers(const romtools::stream_layer_list& layers, char* text, size_t capacity);

// The innermost layer's bytes of decoded[0..n) (a copy of them when there
// is no layer) in *innermost, malloc'd for the caller, and the layers in
// *layers. False when there is no memory.
bool innermost_layer(const uint8_t* decoded, size_t n, uint8_t** innermost, size_t* size,
                     romtools::stream_layer_list* layers);

// The table's type bytes, "0x10, 0x24, 0x28, 0x30, 0x81, 0x82".
const char* type_byte_list();

// The table's words, "lz77, huff4, ...", for a message on an unknown one.
const char* format_word_list();

// info's reason for a file it cannot describe: every kind it takes, with
// the type bytes a stream starts with.
const char* unknown_file_reason();

// True when the stream's first byte is a type byte of the table (and the
// stream has at least a header).
bool starts_like_stream(const uint8_t* stream, size_t size);

// Decodes stream[0..size) as one whole stream into d (d->out, the caller
// frees it): bytes after its last token that are not padding are a fault.
// Returns false when there is no memory for the output.
bool decode_any(const uint8_t* stream, size_t size, decoded_stream* d);

// The same for a stream inside a ROM: stream[0..size) runs to the ROM's
// end, and the bytes after the stream's announced size are the ROM's. Up
// to three zero bytes that end the ROM are the stream's padding.
bool decode_in_rom(const uint8_t* stream, size_t size, decoded_stream* d);
