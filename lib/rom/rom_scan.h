// SPDX-License-Identifier: MIT
// rom_scan.h - finding, decoding and counting pointers to the BIOS streams
// inside a GBA ROM image.
//
// A game keeps its compressed graphics, maps and text as BIOS streams at
// 4-byte aligned places in the cartridge ROM, which the CPU sees from
// address 0x08000000 on, and finds them through 32-bit pointers stored
// elsewhere in the ROM. `rom_scan` lists every aligned offset whose header
// names one of the six formats and whose stream the format's strict decoder
// accepts within the ROM: the stream may run to the ROM's last byte, and the
// bytes after it belong to the ROM, so the decoders' "bytes left over" is
// the stream's end, not a fault. Up to three zero bytes after it are the
// stream's padding when they bring it to a multiple of 4. A Huffman stream
// whose size is not a multiple of 4 decodes, but HuffUnComp would store
// decoded bits past its size: the scan does not list one.
//
// The work per candidate is bounded before anything is decoded: the header's
// type byte and decoded size (inside the caller's window) reject almost every
// offset, a difference filter is accepted or refused from its header alone
// (its stream is the header and exactly the decoded size in units, which
// either fits in the ROM or not), and the other formats decode at most the
// window's largest size into one buffer that the whole scan reuses. So a
// candidate costs at most O(max_size). A ROM whose every aligned word is a
// candidate that decodes far would still cost size / 4 times that, each
// candidate decoding the bytes after it anew, and Huffman candidates carry
// trees of their own, so no decode can be shared among them. The scan has
// a work limit instead: a budget of decoded bytes for the whole ROM (every
// candidate's output counts, fault or not), by default far above what a
// real ROM needs. Candidates are taken in offset order, and once the budget
// is spent the later ones that would need a decode are counted, not
// decoded: the result says how many and where they start, so that a scan
// that did not look at everything never passes for one that did.
// docs/performance.md has the figures.
// A listed stream whose decoded bytes start like a stream of a size in the
// window is followed down through its layers (stream_layers.h), each inner
// decode counted against the budget; a filter's first decoded bytes are
// read from its first units, so a filter is decoded only then.
// Pointers are counted with one pass over the ROM's aligned words against a
// sorted table of the accepted streams' addresses, and found where they are
// by the same pass when a caller asks (rom_scan_pointer_offsets).
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/formats.h"
#include "formats/stream_layers.h"

namespace romtools {

constexpr uint32_t ROM_BASE_ADDRESS = 0x08000000;  // where the cartridge ROM starts in the GBA's map
constexpr size_t ROM_HEADER_SIZE = 0xC0;           // the cartridge header: never a stream, never written
constexpr uint32_t ROM_DEFAULT_MIN_SIZE = 32;
constexpr uint32_t ROM_DEFAULT_MAX_SIZE = 256 * 1024;  // the size of the GBA's work RAM

constexpr uint32_t ROM_ALL_FORMATS = (1u << FORMAT_COUNT) - 1;

// What rom_decode_at found at an offset.
struct rom_stream_info {
  stream_format format;   // when the header names one
  uint32_t decoded_size;  // the header's size
  size_t stream_size;     // when it decodes: the stream's length, without padding
  stream_result result;   // the format's decoder's account
};

// REQUIRES: out has room for rom_decode_capacity(decoded size) bytes
// (read_stream_header gives the size).
// Decodes the stream at rom[offset..size) into out with its format's strict
// decoder, the ROM's bytes after it not being part of it (formats.h,
// format_decode_within). Returns stream_short_header when fewer than 4
// bytes are left, stream_bad_type for a type byte no format has, or the
// decoder's status.
stream_status rom_decode_at(const uint8_t* rom, size_t size, size_t offset, uint8_t* out, rom_stream_info* info);

// Output room rom_decode_at needs for a decoded size of any format: at
// least format_decode_room (the LZ77 decoder's slack, Huffman's whole last
// word).
constexpr size_t rom_decode_capacity(uint32_t decoded_size) { return static_cast<size_t>(decoded_size) + 32; }

// The work limit that stands for "the default for this ROM's size" in
// rom_scan_options (rom_default_work_limit), and the one that stands for
// none at all.
constexpr uint64_t ROM_WORK_LIMIT_DEFAULT = UINT64_MAX;
constexpr uint64_t ROM_WORK_LIMIT_NONE = 0;

// What one decode costs against the budget beyond its decoded bytes: the
// work of starting it (a Huffman tree's check and table, a call), in
// decoded bytes' time. Without it, a ROM of millions of tiny streams (a
// 32-byte Huffman stream at every other word, each tree checked on its
// own) would cost far more than its few decoded bytes say.
constexpr uint64_t ROM_DECODE_COST = 256;

// The default budget of decoded bytes for a ROM of `size` bytes: 8 x its
// size + 64 MiB. A ROM of compressed data at a 3:1 ratio decodes to about 3
// times its size, and only its streams' candidates decode far (random
// filler fails within a few bytes), so no real ROM comes near it; the 64
// MiB keep small ROMs from reaching it with a few candidates of the largest
// size. The 32 MiB game-like ROM of the benchmark spends 92 MiB of its 320
// (some 20 MiB for its streams, the rest for candidates found by chance); one
// built so that every aligned word decodes far reaches the limit within
// about a third of a second, under 10x the game-like ROM's scan
// (docs/performance.md).
constexpr uint64_t rom_default_work_limit(size_t size) {
  return 8 * static_cast<uint64_t>(size) + (uint64_t{64} << 20);
}

struct rom_scan_options {
  uint32_t formats = ROM_ALL_FORMATS;  // bit (1 << stream_format) for each format looked for
  uint32_t min_size = ROM_DEFAULT_MIN_SIZE;
  uint32_t max_size = ROM_DEFAULT_MAX_SIZE;  // at most 2^24 - 1, the header's largest
  // Decoded bytes the scan may spend in all: ROM_WORK_LIMIT_DEFAULT for
  // rom_default_work_limit(size), ROM_WORK_LIMIT_NONE for no limit.
  uint64_t work_limit = ROM_WORK_LIMIT_DEFAULT;
};

struct rom_stream {
  uint32_t offset;
  stream_format format;
  uint32_t stream_size;   // without padding
  uint32_t decoded_size;
  uint32_t pointers;      // aligned words of the ROM equal to ROM_BASE_ADDRESS + offset
};

// A listed stream whose decoded bytes are themselves a stream
// (stream_layers.h): streams[stream] and its layers, outermost first.
struct rom_layered_stream {
  size_t stream;
  stream_layer_list layers;
};

// The streams found, in offset order; `streams` is malloc'd (null when
// count is 0) and released by rom_scan_free. `layered` lists, in the same
// order, the few streams that have layers (inner streams of sizes in the
// window); it is kept apart so that a ROM of millions of chance candidates
// costs no more memory per stream than before.
// When the work limit was reached, `unchecked` counts the candidates from
// then on (header in the window, a format that needs a decode, or a listed
// stream's inner stream, whose layers are then not given) that were not
// decoded, the first of them at `first_unchecked`; the streams before it are
// all there are. unchecked 0: every candidate was looked at.
struct rom_scan_result {
  rom_stream* streams = nullptr;
  size_t count = 0;
  rom_layered_stream* layered = nullptr;
  size_t layered_count = 0;
  uint64_t work_limit = 0;  // the limit that applied (0: none)
  uint64_t work_done = 0;   // decoded bytes spent
  size_t unchecked = 0;
  uint32_t first_unchecked = 0;
};

enum rom_scan_status {
  rom_scan_ok,
  rom_scan_out_of_memory,
};

// Scans the ROM (offsets from ROM_HEADER_SIZE on: the cartridge header is
// never a stream). Fills *result on success and leaves it empty otherwise.
rom_scan_status rom_scan(const uint8_t* rom, size_t size, const rom_scan_options& options,
                         rom_scan_result* result);
void rom_scan_free(rom_scan_result* result);

// The layers under streams[k] of a scan's result, or null when it has none.
const stream_layer_list* rom_stream_layers(const rom_scan_result& result, size_t k);

// REQUIRES: result is what rom_scan gave for this rom and size; where has
// room for the sum of its streams' pointers.
// Where the words rom_scan counted are: the offsets of the aligned words
// that point at each stream, in increasing order, stream k's first, its
// streams[k].pointers of them from the sum of the counts before it on.
rom_scan_status rom_scan_pointer_offsets(const uint8_t* rom, size_t size, const rom_scan_result& result,
                                         uint32_t* where);

// The first listed stream (in offset order) of at least min_pointers
// pointers that holds the byte at `offset` after its first one (offset in
// (s.offset, s.offset + s.stream_size)), or null. A stream's own offset is
// not inside it: that is where it, not another one, is. A word that holds
// a ROM address is never a listed stream's header (its size, 0x08xxxx,
// is above the largest a scan takes), so asking after the first byte
// misses no pointer word inside a stream.
const rom_stream* rom_stream_containing(const rom_scan_result& result, size_t offset, uint32_t min_pointers);

// How many aligned words of the ROM equal ROM_BASE_ADDRESS + offset, and,
// when where is not null, their offsets (where has room for the count, which
// a first call with a null where gives).
uint32_t rom_pointers_to(const uint8_t* rom, size_t size, uint32_t offset, uint32_t* where);

}  // namespace romtools
