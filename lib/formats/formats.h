// SPDX-License-Identifier: MIT
// formats.h - the table of the BIOS stream formats: what each one is, and
// the one dispatch from a format to its encoder and strict decoder.
//
// A format's row holds everything a caller asks of it by name: its type
// byte, the word that names it (--format=, scan's column), the text that
// describes it, the options its encoder takes (and why not, when it does
// not), and the BIOS routines that decode it. The rule for what those
// routines do at a given decoded size (stream_size_effect) lives here too,
// since it is the BIOS's, not a decoder's: a stream that decodes right may
// still lose its last byte through a routine that writes 16 bits at a time,
// or have bytes stored past its size by one that writes whole words.
//
// The C API, the ROM scan, dulse and the fuzz targets go through this file;
// none of them lists the formats or reads a header on its own. A new format
// is one folder of lib/ and one row here (and a case in each switch of
// formats.cpp). Each row's constants are its format's own header's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/filter.h"
#include "formats/stream_result.h"
#include "huffman/huffman.h"
#include "lz77/lz77.h"
#include "rle/rle.h"

namespace romtools {

struct lz77_encoder_state;

// In the order of their type bytes.
enum stream_format {
  format_lz77,    // 0x10
  format_huff4,   // 0x24: Huffman, 4-bit symbols
  format_huff8,   // 0x28: Huffman, 8-bit symbols
  format_rle,     // 0x30: run-length
  format_diff8,   // 0x81: difference filter, 8-bit units
  format_diff16,  // 0x82: difference filter, 16-bit units
};
constexpr int FORMAT_COUNT = 6;

// Option bits a format's encoder takes (format_descriptor::options).
constexpr unsigned FORMAT_OPTION_VRAM = 0x1;
constexpr unsigned FORMAT_OPTION_BEST = 0x2;
constexpr unsigned FORMAT_OPTION_PAD = 0x4;

struct format_descriptor {
  stream_format format;
  uint8_t type_byte;
  const char* word;          // "lz77", "huff4", "huff8", "rle", "diff8", "diff16"
  const char* kind;          // what the stream is, as dulse info names it
  unsigned options;          // FORMAT_OPTION_ bits the encoder takes
  const char* without_best;  // why FORMAT_OPTION_BEST is not taken (null when it is)
  const char* wram_routine;  // the BIOS routine that decodes to any memory
  const char* vram_routine;  // the one that writes video memory (the same when there is one routine)
  // The filters' streams are the header and the decoded size in units of
  // this many bytes, refused only when too short or of a size that is not
  // whole units, so a stream's verdict needs no decode. 0 for the others.
  uint32_t raw_unit;
};

// The rows, in the enum's order. They are in the header, so that looking
// a type byte up is inlined where it is hot (the ROM scan asks it of every
// aligned word: an out-of-line call there cost a fifth of the scan).
// VRAM and PAD are taken everywhere: VRAM asks for a stream that the Vram
// routine decodes right (only LZ77 has streams it gets wrong) and PAD for a
// length of whole words (a Huffman stream always is). BEST only where the
// encoder chooses among parses.
inline constexpr unsigned FORMAT_ALL_OPTIONS = FORMAT_OPTION_VRAM | FORMAT_OPTION_BEST | FORMAT_OPTION_PAD;
inline constexpr unsigned FORMAT_NO_BEST = FORMAT_OPTION_VRAM | FORMAT_OPTION_PAD;
inline constexpr format_descriptor FORMAT_ROWS[FORMAT_COUNT] = {
    {format_lz77, LZ77_TYPE_BYTE, "lz77", "LZ77 stream", FORMAT_ALL_OPTIONS, nullptr, "LZ77UnCompWram",
     "LZ77UnCompVram", 0},
    {format_huff4, HUFFMAN_TYPE_4, "huff4", "Huffman stream, 4-bit symbols", FORMAT_NO_BEST,
     "huff4's code is already optimal", "HuffUnComp", "HuffUnComp", 0},
    {format_huff8, HUFFMAN_TYPE_8, "huff8", "Huffman stream, 8-bit symbols", FORMAT_NO_BEST,
     "huff8's code is already optimal", "HuffUnComp", "HuffUnComp", 0},
    {format_rle, RLE_TYPE_BYTE, "rle", "run-length stream", FORMAT_ALL_OPTIONS, nullptr, "RLUnCompWram",
     "RLUnCompVram", 0},
    {format_diff8, FILTER_DIFF8_TYPE_BYTE, "diff8", "8-bit difference filter", FORMAT_NO_BEST,
     "diff8 has one stream for each input", "Diff8bitUnFilterWram", "Diff8bitUnFilterVram", 1},
    {format_diff16, FILTER_DIFF16_TYPE_BYTE, "diff16", "16-bit difference filter", FORMAT_NO_BEST,
     "diff16 has one stream for each input", "Diff16bitUnFilter", "Diff16bitUnFilter", 2},
};

// The format's row. REQUIRES: a stream_format value.
inline const format_descriptor& format_row(stream_format format) { return FORMAT_ROWS[format]; }

// Every byte's format + 1, or 0 for a byte no format starts with: the
// rows' type bytes as one lookup.
struct format_type_lookup {
  uint8_t format_plus_one[256];
};
constexpr format_type_lookup make_format_type_lookup() {
  format_type_lookup lookup{};
  for (const format_descriptor& row : FORMAT_ROWS) lookup.format_plus_one[row.type_byte] = static_cast<uint8_t>(row.format + 1);
  return lookup;
}
inline constexpr format_type_lookup FORMAT_OF_TYPE = make_format_type_lookup();

// The format whose streams start with type_byte; false for any other byte.
inline bool format_of_type(uint8_t type_byte, stream_format* format) {
  const uint8_t found = FORMAT_OF_TYPE.format_plus_one[type_byte];
  if (found == 0) return false;
  *format = static_cast<stream_format>(found - 1);
  return true;
}

// The format a word names; false for any other word.
bool format_of_word(const char* word, stream_format* format);

// The header of any format: stream_ok with its format and decoded size,
// stream_short_header (fewer than 4 bytes) or stream_bad_type (a type byte
// no format has).
stream_status read_stream_header(const uint8_t* stream, size_t stream_size, stream_format* format,
                                 uint32_t* declared_size);

// The most worth reading of an input that should hold one stream: the
// longest stream any format's strict decoder accepts for the largest size
// (LZ77's, eight literals to a flag byte, padded). A Huffman stream with
// very long codes can be longer, but none of an optimal code is.
constexpr int64_t STREAM_READ_LIMIT = 18874372;

// --- Encoding ---

// Room format_encode needs for n input bytes (0 <= n <= 2^24 - 1), and the
// most that any format needs.
int64_t format_encode_capacity(stream_format format, int64_t n);
int64_t largest_encode_capacity(int64_t n);

// REQUIRES: 0 <= n <= 2^24 - 1, n even for diff16; out has capacity >=
// format_encode_capacity(format, n) bytes; lz77, when not null, is used by
// no other call meanwhile (null: LZ77 makes a state of its own). The options
// a format does not take change nothing. Writes the stream of in[0..n) to
// out[0..*length). Returns encode_ok, or encode_out_of_memory when LZ77's
// state or a parse's memory cannot be had.
encode_status format_encode(stream_format format, const encode_options& options, lz77_encoder_state* lz77,
                            const uint8_t* in, int32_t n, uint8_t* out, int64_t capacity, int32_t* length);

// --- Decoding ---

// Output room format_decode needs for a declared size: the size, and LZ77's
// working slack or Huffman's whole last word.
size_t format_decode_room(stream_format format, uint32_t declared_size);

// REQUIRES: out has format_decode_room(format, declared size) bytes (it may
// be null only when the header is bad). Decodes stream[0..stream_size) with
// the format's strict decoder into out and fills *result. Returns
// result->status.
stream_status format_decode(stream_format format, const uint8_t* stream, size_t stream_size, uint8_t* out,
                            stream_result* result);

// The same for a stream at the start of a larger buffer (a stream in a
// ROM): the bytes after the stream are not its own, so "bytes left over"
// is the stream's end, not a fault, and gives stream_ok. *length is the
// stream's length without padding when it decodes (zero bytes that end the
// buffer within 3 bytes of the stream, to a multiple of 4, are its padding).
stream_status format_decode_within(stream_format format, const uint8_t* buffer, size_t buffer_size, uint8_t* out,
                                   stream_result* result, size_t* length);

// --- What the BIOS routines do with a decoded size ---

struct size_effect {
  const char* routine;      // the routine it is about
  bool drops_last_byte;     // an odd size: the 16-bit writes never store the last byte
  uint32_t stored_past;     // bytes stored past the decoded size (0..3)
  uint32_t store_unit;      // stored_past rounds the size up to whole units of 2 or 4 bytes
  bool stores_zeros;        // the bytes stored past are zeros (run-length); else decoded bits
};

// What the routine writing to any memory (vram false) or to video memory
// (vram true) does with a stream of the format and decoded size. A stream
// whose effect stores past its size still decodes right: only the bytes
// after it change.
size_effect stream_size_effect(stream_format format, bool vram, uint32_t declared_size);

// True when the routine gives back exactly the decoded size: nothing
// dropped, nothing stored past.
inline bool size_effect_exact(const size_effect& e) { return !e.drops_last_byte && e.stored_past == 0; }

}  // namespace romtools
