// SPDX-License-Identifier: MIT
// romtools.cpp - the public C interface (include/romtools.h) over the
// library's own functions.
//
// Each function checks its arguments, turns sizes into the internal types
// only after checking they fit, and calls the format table (formats.h) or
// the NPC code, whose statuses map to results by one table each. The older
// romtools_lz77_ functions are the any-format ones with the type byte
// checked first and six faults renamed to their older values. Where the
// internal routine wants more than the caller may give, a private buffer
// stands between them:
//   - an encoder writes up to format_encode_capacity(n) bytes, the bound; a
//     smaller output gets the stream through a working buffer, copied when
//     it fits;
//   - a decoder wants format_decode_room bytes (LZ77's slack past the size,
//     Huffman's whole last word), so an output without them is decoded
//     into a working buffer and copied;
//   - unpack_npc clears two header bits in the container it reads, so it
//     reads a private copy, and its sections are copied into the output;
//   - pack_npc allocates the container itself; it is copied into the output.
// Nothing here keeps state between calls, and liblzo2's lzo_init (cheap,
// and touching nothing global) is called by each NPC function that uses the
// library.
#include "romtools.h"

#include <cstdlib>
#include <cstring>

#include <lzo/lzo1x.h>

#include "filter/filter.h"
#include "formats/formats.h"
#include "huffman/huffman.h"
#include "ines/ines_header.h"
#include "lz77/lz77.h"
#include "lz77/lz77_compress.h"
#include "lz77/lz77_decoder.h"
#include "npc/npc_format.h"
#include "npc/npc_pack.h"
#include "npc/npc_reader.h"
#include "rle/rle.h"
#include "rom/rom_scan.h"

using namespace romtools;

static_assert(ROMTOOLS_VERSION_MAJOR == ROMTOOLS_PROJECT_VERSION_MAJOR &&
                  ROMTOOLS_VERSION_MINOR == ROMTOOLS_PROJECT_VERSION_MINOR &&
                  ROMTOOLS_VERSION_PATCH == ROMTOOLS_PROJECT_VERSION_PATCH,
              "include/romtools.h's version is the project's (CMakeLists.txt)");
static_assert(ROMTOOLS_LZ77_MAX_INPUT_SIZE == STREAM_MAX_DECODED_SIZE &&
                  ROMTOOLS_MAX_INPUT_SIZE == STREAM_MAX_DECODED_SIZE,
              "every format's 24-bit size");
static_assert(ROMTOOLS_LZ77_DECOMPRESS_SLACK == LZ77_DECODE_SLACK, "the decoder's working room");
static_assert(ROMTOOLS_VRAM == FORMAT_OPTION_VRAM && ROMTOOLS_BEST == FORMAT_OPTION_BEST &&
                  ROMTOOLS_PAD == FORMAT_OPTION_PAD,
              "the option bits are the format table's");
static_assert(ROMTOOLS_SCAN_LZ77 == 1u << format_lz77 && ROMTOOLS_SCAN_HUFF4 == 1u << format_huff4 &&
                  ROMTOOLS_SCAN_HUFF8 == 1u << format_huff8 && ROMTOOLS_SCAN_RLE == 1u << format_rle &&
                  ROMTOOLS_SCAN_DIFF8 == 1u << format_diff8 && ROMTOOLS_SCAN_DIFF16 == 1u << format_diff16 &&
                  ROMTOOLS_SCAN_ALL_FORMATS == ROM_ALL_FORMATS,
              "the scan's format bits are the scan's own, bit (1 << stream_format)");
static_assert(ROMTOOLS_SCAN_DEFAULT_MIN_SIZE == ROM_DEFAULT_MIN_SIZE &&
                  ROMTOOLS_SCAN_DEFAULT_MAX_SIZE == ROM_DEFAULT_MAX_SIZE &&
                  ROMTOOLS_SCAN_WORK_LIMIT_DEFAULT == ROM_WORK_LIMIT_DEFAULT &&
                  ROMTOOLS_SCAN_NO_WORK_LIMIT == ROM_WORK_LIMIT_NONE,
              "dulse scan's defaults and work limits");
static_assert(ROMTOOLS_SCAN_MAX_ROM_SIZE == 32u << 20 && ROMTOOLS_SCAN_MAX_ROM_SIZE <= UINT32_MAX,
              "the GBA's cartridge space, whose offsets rom_scan keeps in 32 bits");
static_assert(ROMTOOLS_NPC_MAX_IMAGE_SIZE ==
                  INES_HEADER_SIZE + NPC_MAX_UNITS * INES_PRG_UNIT + NPC_MAX_UNITS * INES_CHR_UNIT,
              "127 units of each ROM");

// Both compressor objects hold the one encoder state that needs one (LZ77's
// window and trees); the other encoders keep none.
struct romtools_lz77_compressor {
  lz77_encoder_state* state;
};

struct romtools_compressor {
  lz77_encoder_state* state;
};

namespace {

constexpr unsigned LZ77_CHECK_OPTIONS = ROMTOOLS_LZ77_VRAM;
constexpr unsigned NPC_PACK_OPTIONS = ROMTOOLS_NPC_FAST;

// liblzo2's worst case for one section (n + n/16 + 64 + 3) and the block
// header around it.
constexpr size_t NPC_BLOCK_GROWTH = 64 + 3 + 8;

// What an input pointer stands for when the caller passed NULL with a size
// of 0: a valid address that nothing reads.
const uint8_t NO_BYTES[1] = {0};

const uint8_t* input_bytes(const void* in) {
  return in != nullptr ? static_cast<const uint8_t*>(in) : NO_BYTES;
}

// An input pointer may be NULL only with a size of 0, an output pointer
// only with a capacity of 0.
bool valid_buffer(const void* data, size_t size) { return data != nullptr || size == 0; }

constexpr size_t saturating_add(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

// The public bounds: each encoder's capacity, written for any size_t.
constexpr size_t lz77_bound(size_t n) { return saturating_add(saturating_add(n, n / 8 + (n % 8 != 0)), 7); }
constexpr size_t rle_bound(size_t n) { return saturating_add(saturating_add(n, n / 128 + (n % 128 != 0)), 7); }
constexpr size_t huffman_bound(size_t n) {
  // 4 + 512 + n rounded up to whole words + 4.
  return saturating_add(n, 3) == SIZE_MAX ? SIZE_MAX : saturating_add(saturating_add(n, 3) / 4 * 4, 520);
}
constexpr size_t filter_bound(size_t n) { return saturating_add(n, 7); }

// Each bound is its encoder's capacity at sizes around every rounding and
// at the largest.
constexpr bool bounds_are_capacities(int64_t n) {
  return lz77_bound(static_cast<size_t>(n)) == static_cast<size_t>(lz77_encode_capacity(n)) &&
         rle_bound(static_cast<size_t>(n)) == static_cast<size_t>(rle_encode_capacity(n)) &&
         huffman_bound(static_cast<size_t>(n)) == static_cast<size_t>(huffman_encode_capacity(n)) &&
         filter_bound(static_cast<size_t>(n)) == static_cast<size_t>(filter_encode_capacity(n));
}
static_assert(bounds_are_capacities(0) && bounds_are_capacities(1) && bounds_are_capacities(3) &&
                  bounds_are_capacities(4) && bounds_are_capacities(7) && bounds_are_capacities(8) &&
                  bounds_are_capacities(127) && bounds_are_capacities(128) && bounds_are_capacities(129) &&
                  bounds_are_capacities(STREAM_MAX_DECODED_SIZE - 1) &&
                  bounds_are_capacities(STREAM_MAX_DECODED_SIZE),
              "the public bounds are the encoders' capacities");

// The header's bound macros are the same formulas, for compile-time sizes.
constexpr bool macros_are_bounds(size_t n) {
  return ROMTOOLS_LZ77_COMPRESS_BOUND(n) == lz77_bound(n) && ROMTOOLS_RLE_COMPRESS_BOUND(n) == rle_bound(n) &&
         ROMTOOLS_HUFFMAN_COMPRESS_BOUND(n) == huffman_bound(n) && ROMTOOLS_FILTER_COMPRESS_BOUND(n) == filter_bound(n);
}
static_assert(macros_are_bounds(0) && macros_are_bounds(1) && macros_are_bounds(127) && macros_are_bounds(129) &&
                  macros_are_bounds(STREAM_MAX_DECODED_SIZE),
              "the header's bound macros");
static_assert(ROMTOOLS_VERSION_MINOR < 100 && ROMTOOLS_VERSION_PATCH < 100 &&
                  ROMTOOLS_VERSION_NUMBER ==
                      ROMTOOLS_VERSION_MAJOR * 10000 + ROMTOOLS_VERSION_MINOR * 100 + ROMTOOLS_VERSION_PATCH,
              "the version number keeps its parts apart");

// A compressor object of either kind with its encoder state; null when
// memory runs out.
template <typename compressor_type>
compressor_type* new_compressor() {
  compressor_type* compressor = static_cast<compressor_type*>(std::malloc(sizeof(compressor_type)));
  if (compressor == nullptr) return nullptr;
  compressor->state = new_lz77_encoder_state();
  if (compressor->state == nullptr) {
    std::free(compressor);
    return nullptr;
  }
  return compressor;
}

template <typename compressor_type>
void delete_compressor(compressor_type* compressor) {
  if (compressor == nullptr) return;
  delete_lz77_encoder_state(compressor->state);
  std::free(compressor);
}

// The result of each decoder status, in the status enum's order.
const romtools_result RESULT_OF_STATUS[] = {
    romtools_ok,
    romtools_short_header,
    romtools_bad_type,
    romtools_truncated,
    romtools_block_past_end,
    romtools_bytes_left_over,
    romtools_lz77_reference_before_start,
    romtools_truncated_tree,
    romtools_even_tree_size,
    romtools_child_outside_tree,
    romtools_node_reached_twice,
    romtools_leaf_too_wide,
    romtools_stores_past_end,  // stream_odd_size: a diff16 stream's last unit stored whole
};
static_assert(sizeof RESULT_OF_STATUS / sizeof RESULT_OF_STATUS[0] == stream_odd_size + 1, "one result a status");

romtools_result result_of(stream_status status) { return RESULT_OF_STATUS[status]; }

romtools_result npc_result(npc_status status) {
  switch (status) {
    case npc_ok: return romtools_ok;
    case npc_not_compressed: return romtools_npc_not_compressed;
    case npc_out_of_memory: return romtools_out_of_memory;
    case npc_prg_size_mismatch: return romtools_npc_prg_size_mismatch;
    case npc_chr_size_mismatch: return romtools_npc_chr_size_mismatch;
    case npc_truncated: return romtools_npc_truncated;
    case npc_corrupt: return romtools_npc_corrupt;
  }
  return romtools_npc_corrupt;  // not reached
}
romtools_result pack_result_of(pack_status status) {
  switch (status) {
    case pack_ok: return romtools_ok;
    case pack_not_ines: return romtools_pack_not_ines;
    case pack_trainer: return romtools_pack_trainer;
    case pack_nes2_prg_size: return romtools_pack_nes2_prg_size;
    case pack_nes2_chr_size: return romtools_pack_nes2_chr_size;
    case pack_prg_too_large: return romtools_pack_prg_too_large;
    case pack_chr_too_large: return romtools_pack_chr_too_large;
    case pack_wrong_length: return romtools_pack_wrong_length;
    case pack_out_of_memory: return romtools_out_of_memory;
    case pack_lzo_failed: return romtools_pack_lzo_failed;
  }
  return romtools_pack_lzo_failed;  // not reached
}

void set_size(size_t* size, size_t value) {
  if (size != nullptr) *size = value;
}

// A working buffer of at least one byte, so that an empty one is not
// mistaken for a failed allocation.
uint8_t* allocate_room(size_t size) { return static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1)); }

// The format a romtools_format names; false for any other value.
bool format_of_value(int value, stream_format* format) {
  return value >= 0 && value <= 0xFF && format_of_type(static_cast<uint8_t>(value), format);
}

// A report on a stream that has not been decoded: its type and size alone.
romtools_report undecoded_report(unsigned type, size_t declared_size) {
  romtools_report report{};
  report.type = type;
  report.declared_size = declared_size;
  report.first_distance_one = -1;
  return report;
}

// Reads the header of any format. On a fault, *report says so as
// decompress and check report it.
romtools_result read_header(const uint8_t* stream, size_t stream_size, stream_format* format, uint32_t* declared,
                            romtools_report* report) {
  *declared = 0;
  const stream_status status = read_stream_header(stream, stream_size, format, declared);
  *report = undecoded_report(status == stream_ok ? format_row(*format).type_byte : 0, *declared);
  if (status == stream_short_header) report->stream_offset = stream_size;
  return result_of(status);
}

// Decodes a stream whose header is sound into out, which has
// format_decode_room bytes, and fills *report. The routine (Vram or not)
// decides what the BIOS stores past the size; with check, a routine that
// cannot give the stream back is a result too: a distance-1 LZ77 reference
// or an odd size through a routine that writes 16 bits at a time. With
// within (not null), the stream is one at the start of a larger buffer
// (format_decode_within), and *within gets its length without padding.
romtools_result decode_with_report(stream_format format, const uint8_t* stream, size_t stream_size, bool vram,
                                   bool check, uint8_t* out, romtools_report* report, size_t* within = nullptr) {
  stream_result r;
  romtools_result result =
      result_of(within != nullptr ? format_decode_within(format, stream, stream_size, out, &r, within)
                                  : format_decode(format, stream, stream_size, out, &r));
  report->declared_size = r.declared_size;
  report->stream_offset = r.stream_offset;
  report->output_offset = r.decoded < r.declared_size ? r.decoded : r.declared_size;
  report->distance = r.distance;
  report->references = format == format_rle ? r.runs : r.references;
  report->padding = r.padding;
  report->first_distance_one = r.first_distance_one;
  if (r.status == stream_odd_size) report->stored_past = 1;
  if (result != romtools_ok) return result;
  const size_effect effect = stream_size_effect(format, vram, r.declared_size);
  report->stored_past = effect.stored_past;
  if (check && vram && r.first_distance_one >= 0) return romtools_lz77_distance_one;
  if (check && effect.drops_last_byte) return romtools_odd_size;
  return romtools_ok;
}

// Decodes a stream of any format into a working buffer of its own, which
// it frees: check and find_stream_size want the verdict, not the bytes.
// With within, the stream stands at the start of a larger buffer
// (decode_with_report).
romtools_result decode_and_discard(const uint8_t* stream, size_t stream_size, bool vram, bool check,
                                   romtools_report* report, size_t* within) {
  stream_format format;
  uint32_t declared = 0;
  romtools_result result = read_header(stream, stream_size, &format, &declared, report);
  if (result != romtools_ok) return result;
  uint8_t* scratch = allocate_room(format_decode_room(format, declared));
  if (scratch == nullptr) return romtools_out_of_memory;
  result = decode_with_report(format, stream, stream_size, vram, check, scratch, report, within);
  std::free(scratch);
  return result;
}

// Compresses in[0..in_size) in `format` into the caller's output, after
// every argument check: straight into it when it has the encoder's room,
// otherwise into a working buffer that is copied when the stream fits
// (romtools_output_too_small with *out_size the stream's size when it does
// not).
romtools_result compress_any(lz77_encoder_state* lz77, romtools_format format_value, unsigned options,
                             const void* in, size_t in_size, void* out, size_t out_capacity, size_t* out_size) {
  set_size(out_size, 0);
  if (out_size == nullptr || !valid_buffer(in, in_size) || !valid_buffer(out, out_capacity)) {
    return romtools_bad_argument;
  }
  stream_format format;
  if (!format_of_value(format_value, &format)) return romtools_bad_type;
  if ((options & ~format_row(format).options) != 0) return romtools_bad_argument;
  if (in_size > ROMTOOLS_MAX_INPUT_SIZE) return romtools_input_too_large;
  if (format == format_diff16 && in_size % 2 != 0) return romtools_odd_size;

  const int32_t n = static_cast<int32_t>(in_size);
  const size_t capacity = static_cast<size_t>(format_encode_capacity(format, n));
  const bool direct = out_capacity >= capacity;
  uint8_t* stream = direct ? static_cast<uint8_t*>(out) : allocate_room(capacity);
  if (stream == nullptr) return romtools_out_of_memory;
  encode_options modes;
  modes.vram = (options & ROMTOOLS_VRAM) != 0;
  modes.best = (options & ROMTOOLS_BEST) != 0;
  modes.pad = (options & ROMTOOLS_PAD) != 0;
  int32_t length = 0;
  romtools_result result = format_encode(format, modes, lz77, input_bytes(in), n, stream,
                                         static_cast<int64_t>(capacity), &length) == encode_ok
                               ? romtools_ok
                               : romtools_out_of_memory;
  if (result == romtools_ok) {
    *out_size = static_cast<size_t>(length);
    if (!direct) {
      if (*out_size <= out_capacity) {
        if (*out_size > 0) std::memcpy(out, stream, *out_size);
      } else {
        result = romtools_output_too_small;
      }
    }
  }
  if (!direct) std::free(stream);
  return result;
}

// --- The older LZ77 functions ---

// Six faults keep their older LZ77 values there.
romtools_result lz77_result_of(romtools_result result) {
  switch (result) {
    case romtools_short_header: return romtools_lz77_short_header;
    case romtools_bad_type: return romtools_lz77_bad_type;
    case romtools_truncated: return romtools_lz77_truncated;
    case romtools_block_past_end: return romtools_lz77_reference_past_end;
    case romtools_bytes_left_over: return romtools_lz77_bytes_left_over;
    case romtools_odd_size: return romtools_lz77_odd_size;
    default: return result;
  }
}

// A stream of another format is, to these functions, not an LZ77 stream.
bool other_format_stream(const void* in, size_t in_size) {
  return in_size >= static_cast<size_t>(STREAM_HEADER_SIZE) && static_cast<const uint8_t*>(in)[0] != LZ77_TYPE_BYTE;
}

void lz77_report_of(const romtools_report& from, romtools_lz77_report* to) {
  if (to == nullptr) return;
  to->declared_size = from.declared_size;
  to->stream_offset = from.stream_offset;
  to->output_offset = from.output_offset;
  to->distance = from.distance;
  to->references = from.references;
  to->padding = from.padding;
  to->first_distance_one = from.first_distance_one;
}

romtools_result lz77_bad_type_result(romtools_lz77_report* report) {
  lz77_report_of(undecoded_report(0, 0), report);
  return romtools_lz77_bad_type;
}

}  // namespace

extern "C" {

ROMTOOLS_API const char* romtools_version(void) { return ROMTOOLS_VERSION_STRING; }

ROMTOOLS_API unsigned romtools_version_number(void) { return ROMTOOLS_VERSION_NUMBER; }

ROMTOOLS_API const char* romtools_result_name(romtools_result result) {
  switch (result) {
    case romtools_ok: return "ok";
    case romtools_bad_argument: return "bad argument";
    case romtools_out_of_memory: return "out of memory";
    case romtools_output_too_small: return "output buffer too small";
    case romtools_input_too_large: return "input too large for the format";
    case romtools_lz77_short_header: return "not an LZ77 stream: shorter than the 4-byte header";
    case romtools_lz77_bad_type: return "not an LZ77 stream: type byte not 0x10";
    case romtools_lz77_truncated: return "LZ77 stream ends before its announced size";
    case romtools_lz77_reference_before_start: return "LZ77 reference before the start of the output";
    case romtools_lz77_reference_past_end: return "LZ77 reference past the announced size";
    case romtools_lz77_bytes_left_over: return "bytes left over after the LZ77 stream";
    case romtools_lz77_distance_one: return "LZ77 reference of distance 1 (decoded wrongly to VRAM)";
    case romtools_lz77_odd_size: return "odd LZ77 decoded size (last byte not written to VRAM)";
    case romtools_npc_not_compressed: return "not an NPC container: no compressed section";
    case romtools_npc_prg_size_mismatch: return "decompressed PRG-ROM does not match expected size";
    case romtools_npc_chr_size_mismatch: return "decompressed CHR-ROM does not match expected size";
    case romtools_npc_truncated: return "truncated NPC container";
    case romtools_npc_corrupt: return "corrupt NPC container";
    case romtools_pack_not_ines: return "not an iNES image (no \"NES\" 0x1A signature)";
    case romtools_pack_trainer: return "the image has a trainer, which an NPC container cannot carry";
    case romtools_pack_nes2_prg_size: return "NES 2.0 PRG-ROM size beyond what header byte 4 can state";
    case romtools_pack_nes2_chr_size: return "NES 2.0 CHR-ROM size beyond what header byte 5 can state";
    case romtools_pack_prg_too_large: return "PRG-ROM of 128 units or more; an NPC container holds at most 127";
    case romtools_pack_chr_too_large: return "CHR-ROM of 128 units or more; an NPC container holds at most 127";
    case romtools_pack_wrong_length: return "the image's length is not the one its header announces";
    case romtools_pack_lzo_failed: return "liblzo2 failed to compress a section";
    case romtools_short_header: return "not a BIOS stream: shorter than the 4-byte header";
    case romtools_bad_type: return "not a BIOS stream: unknown type byte";
    case romtools_truncated: return "stream ends before its announced size";
    case romtools_block_past_end: return "block, run or reference past the announced size";
    case romtools_bytes_left_over: return "bytes left over after the stream";
    case romtools_truncated_tree: return "Huffman stream ends inside its tree table";
    case romtools_even_tree_size: return "even Huffman tree size (bit stream read misaligned)";
    case romtools_child_outside_tree: return "Huffman node's children outside the tree table";
    case romtools_node_reached_twice: return "Huffman node reached twice (not a tree)";
    case romtools_leaf_too_wide: return "Huffman leaf wider than 4 bits in a 4-bit stream";
    case romtools_stores_past_end: return "the BIOS stores bytes past the announced size";
    case romtools_odd_size: return "odd size (the 16-bit writes cannot store it exactly)";
  }
  return "unknown result";
}

// --- LZ77 ---

ROMTOOLS_API romtools_lz77_compressor* romtools_lz77_compressor_create(void) {
  return new_compressor<romtools_lz77_compressor>();
}

ROMTOOLS_API void romtools_lz77_compressor_free(romtools_lz77_compressor* compressor) {
  delete_compressor(compressor);
}

ROMTOOLS_API size_t romtools_lz77_compress_bound(size_t in_size) { return lz77_bound(in_size); }

ROMTOOLS_API romtools_result romtools_lz77_compress(romtools_lz77_compressor* compressor, const void* in,
                                                    size_t in_size, unsigned options, void* out,
                                                    size_t out_capacity, size_t* out_size) {
  set_size(out_size, 0);
  if (compressor == nullptr) return romtools_bad_argument;
  return compress_any(compressor->state, romtools_format_lz77, options, in, in_size, out, out_capacity, out_size);
}

ROMTOOLS_API romtools_result romtools_lz77_decompressed_size(const void* in, size_t in_size, size_t* size) {
  set_size(size, 0);
  if (size == nullptr || !valid_buffer(in, in_size)) return romtools_bad_argument;
  if (other_format_stream(in, in_size)) return romtools_lz77_bad_type;
  return lz77_result_of(romtools_decompressed_size(in, in_size, size));
}

ROMTOOLS_API romtools_result romtools_lz77_decompress(const void* in, size_t in_size, void* out,
                                                      size_t out_capacity, size_t* out_size,
                                                      romtools_lz77_report* report) {
  set_size(out_size, 0);
  if (out_size == nullptr || !valid_buffer(in, in_size) || !valid_buffer(out, out_capacity)) {
    return romtools_bad_argument;
  }
  if (other_format_stream(in, in_size)) return lz77_bad_type_result(report);
  romtools_report found;
  const romtools_result result = romtools_decompress(in, in_size, out, out_capacity, out_size, &found);
  lz77_report_of(found, report);
  return lz77_result_of(result);
}

ROMTOOLS_API romtools_result romtools_lz77_check(const void* in, size_t in_size, unsigned options,
                                                 romtools_lz77_report* report) {
  if (!valid_buffer(in, in_size) || (options & ~LZ77_CHECK_OPTIONS) != 0) return romtools_bad_argument;
  if (other_format_stream(in, in_size)) return lz77_bad_type_result(report);
  romtools_report found;
  const romtools_result result = romtools_check(in, in_size, options, &found);
  lz77_report_of(found, report);
  return lz77_result_of(result);
}

// --- Any format ---

ROMTOOLS_API romtools_compressor* romtools_compressor_create(void) { return new_compressor<romtools_compressor>(); }

ROMTOOLS_API void romtools_compressor_free(romtools_compressor* compressor) { delete_compressor(compressor); }

ROMTOOLS_API size_t romtools_compress_bound(romtools_format format_value, size_t in_size) {
  stream_format format;
  if (!format_of_value(format_value, &format)) return 0;
  switch (format) {
    case format_lz77: return lz77_bound(in_size);
    case format_rle: return rle_bound(in_size);
    case format_huff4:
    case format_huff8: return huffman_bound(in_size);
    case format_diff8:
    case format_diff16: return filter_bound(in_size);
  }
  return 0;  // not reached
}

ROMTOOLS_API romtools_result romtools_compress(romtools_compressor* compressor, romtools_format format,
                                               unsigned options, const void* in, size_t in_size, void* out,
                                               size_t out_capacity, size_t* out_size) {
  set_size(out_size, 0);
  if (compressor == nullptr) return romtools_bad_argument;
  return compress_any(compressor->state, format, options, in, in_size, out, out_capacity, out_size);
}

ROMTOOLS_API romtools_result romtools_decompressed_size(const void* in, size_t in_size, size_t* size) {
  set_size(size, 0);
  if (size == nullptr || !valid_buffer(in, in_size)) return romtools_bad_argument;
  stream_format format;
  uint32_t declared = 0;
  romtools_report report;
  const romtools_result result = read_header(input_bytes(in), in_size, &format, &declared, &report);
  if (result == romtools_ok) *size = declared;
  return result;
}

ROMTOOLS_API romtools_result romtools_decompress(const void* in, size_t in_size, void* out, size_t out_capacity,
                                                 size_t* out_size, romtools_report* report) {
  set_size(out_size, 0);
  if (out_size == nullptr || !valid_buffer(in, in_size) || !valid_buffer(out, out_capacity)) {
    return romtools_bad_argument;
  }
  const uint8_t* const stream = input_bytes(in);
  romtools_report found;
  stream_format format;
  uint32_t declared = 0;
  romtools_result result = read_header(stream, in_size, &format, &declared, &found);
  if (result == romtools_ok && out_capacity < declared) {
    *out_size = declared;
    result = romtools_output_too_small;
  } else if (result == romtools_ok) {
    const size_t room = format_decode_room(format, declared);
    if (out_capacity >= room) {
      // Only an empty output can be NULL here; the decoders want an address.
      uint8_t none[1];
      uint8_t* const to = out != nullptr ? static_cast<uint8_t*>(out) : none;
      result = decode_with_report(format, stream, in_size, false, false, to, &found);
    } else {
      uint8_t* scratch = allocate_room(room);
      if (scratch == nullptr) {
        result = romtools_out_of_memory;
      } else {
        result = decode_with_report(format, stream, in_size, false, false, scratch, &found);
        if (result == romtools_ok && declared > 0) std::memcpy(out, scratch, declared);
        std::free(scratch);
      }
    }
    if (result == romtools_ok) *out_size = declared;
  }
  if (report != nullptr) *report = found;
  return result;
}

ROMTOOLS_API romtools_result romtools_check(const void* in, size_t in_size, unsigned options,
                                            romtools_report* report) {
  if (!valid_buffer(in, in_size) || (options & ~static_cast<unsigned>(ROMTOOLS_VRAM)) != 0) {
    return romtools_bad_argument;
  }
  romtools_report found;
  const romtools_result result =
      decode_and_discard(input_bytes(in), in_size, (options & ROMTOOLS_VRAM) != 0, true, &found, nullptr);
  if (report != nullptr) *report = found;
  return result;
}

ROMTOOLS_API romtools_result romtools_find_stream_size(const void* in, size_t in_size, size_t* stream_size,
                                                       romtools_report* report) {
  set_size(stream_size, 0);
  if (stream_size == nullptr || !valid_buffer(in, in_size)) return romtools_bad_argument;
  romtools_report found;
  size_t length = 0;
  const romtools_result result = decode_and_discard(input_bytes(in), in_size, false, false, &found, &length);
  if (result == romtools_ok) *stream_size = length;
  if (report != nullptr) *report = found;
  return result;
}

// --- GBA ROMs ---

ROMTOOLS_API romtools_result romtools_scan(const void* rom, size_t rom_size, const romtools_scan_options* options,
                                           romtools_scan_result** result) {
  if (result != nullptr) *result = nullptr;
  const romtools_scan_options defaults = ROMTOOLS_SCAN_DEFAULT_OPTIONS;
  const romtools_scan_options& asked = options != nullptr ? *options : defaults;
  if (result == nullptr || !valid_buffer(rom, rom_size) || asked.formats == 0 ||
      (asked.formats & ~static_cast<unsigned>(ROMTOOLS_SCAN_ALL_FORMATS)) != 0 ||
      asked.max_size > ROMTOOLS_MAX_INPUT_SIZE || asked.min_size > asked.max_size) {
    return romtools_bad_argument;
  }
  if (rom_size > ROMTOOLS_SCAN_MAX_ROM_SIZE) return romtools_input_too_large;

  rom_scan_options scan_options;
  scan_options.formats = asked.formats;
  scan_options.min_size = static_cast<uint32_t>(asked.min_size);
  scan_options.max_size = static_cast<uint32_t>(asked.max_size);
  scan_options.work_limit = asked.work_limit;
  rom_scan_result found;
  if (rom_scan(input_bytes(rom), rom_size, scan_options, &found) != rom_scan_ok) return romtools_out_of_memory;

  // The summary and its streams in one block, so that one free releases
  // both; the streams follow the summary, whose size is a multiple of their
  // alignment.
  static_assert(sizeof(romtools_scan_result) % alignof(romtools_scan_stream) == 0, "streams aligned");
  romtools_scan_result* list = nullptr;
  if (found.count <= (SIZE_MAX - sizeof(romtools_scan_result)) / sizeof(romtools_scan_stream)) {
    list = static_cast<romtools_scan_result*>(
        std::malloc(sizeof(romtools_scan_result) + found.count * sizeof(romtools_scan_stream)));
  }
  if (list == nullptr) {
    rom_scan_free(&found);
    return romtools_out_of_memory;
  }
  list->streams = found.count > 0 ? reinterpret_cast<romtools_scan_stream*>(list + 1) : nullptr;
  list->count = found.count;
  list->work_limit = found.work_limit;
  list->work_done = found.work_done;
  list->unchecked = found.unchecked;
  list->first_unchecked = found.unchecked > 0 ? found.first_unchecked : 0;
  for (size_t k = 0; k < found.count; ++k) {
    const rom_stream& s = found.streams[k];
    romtools_scan_stream& to = list->streams[k];
    to.offset = s.offset;
    to.type = format_row(s.format).type_byte;
    to.stream_size = s.stream_size;
    to.decoded_size = s.decoded_size;
    to.pointers = s.pointers;
  }
  rom_scan_free(&found);
  *result = list;
  return romtools_ok;
}

ROMTOOLS_API void romtools_scan_free(romtools_scan_result* result) { std::free(result); }

// --- NPC ---

ROMTOOLS_API romtools_result romtools_npc_unpacked_size(const void* container, size_t size,
                                                        size_t* image_size) {
  set_size(image_size, 0);
  if (image_size == nullptr || !valid_buffer(container, size)) return romtools_bad_argument;
  if (size < INES_HEADER_SIZE) return romtools_npc_truncated;
  const uint8_t* const header = static_cast<const uint8_t*>(container);
  if ((header[4] & 0x80) == 0 && (header[5] & 0x80) == 0) return romtools_npc_not_compressed;
  *image_size = INES_HEADER_SIZE + size_t{header[4] & 0x7Fu} * INES_PRG_UNIT +
                size_t{header[5] & 0x7Fu} * INES_CHR_UNIT;
  return romtools_ok;
}

ROMTOOLS_API romtools_result romtools_npc_unpack(const void* container, size_t size, void* out,
                                                 size_t out_capacity, size_t* out_size) {
  set_size(out_size, 0);
  if (out_size == nullptr || !valid_buffer(container, size) || !valid_buffer(out, out_capacity)) {
    return romtools_bad_argument;
  }
  size_t image_size = 0;
  romtools_result result = romtools_npc_unpacked_size(container, size, &image_size);
  if (result != romtools_ok) return result;
  if (out_capacity < image_size) {
    *out_size = image_size;
    return romtools_output_too_small;
  }

  // size >= 16 here, so the copy is never empty.
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(size));
  if (copy == nullptr) return romtools_out_of_memory;
  std::memcpy(copy, container, size);
  (void)lzo_init();  // as sorrel: its result is not consulted
  nes_image image{};
  result = npc_result(unpack_npc(copy, size, &image));
  if (result == romtools_ok) {
    uint8_t* to = static_cast<uint8_t*>(out);
    std::memcpy(to, image.header, INES_HEADER_SIZE);
    to += INES_HEADER_SIZE;
    if (image.prg_size > 0) std::memcpy(to, image.prg_rom, image.prg_size);
    to += image.prg_size;
    if (image.chr_size > 0) std::memcpy(to, image.chr_rom, image.chr_size);
    *out_size = image_size;
  }
  release_image(&image);
  std::free(copy);
  return result;
}

ROMTOOLS_API size_t romtools_npc_pack_bound(size_t image_size) {
  return saturating_add(saturating_add(image_size, image_size / 16), NPC_BLOCK_GROWTH);
}

static_assert(ROMTOOLS_NPC_PACK_BOUND(size_t{ROMTOOLS_NPC_MAX_IMAGE_SIZE}) ==
                  ROMTOOLS_NPC_MAX_IMAGE_SIZE + ROMTOOLS_NPC_MAX_IMAGE_SIZE / 16 + NPC_BLOCK_GROWTH,
              "the header's NPC bound macro");

ROMTOOLS_API romtools_result romtools_npc_pack(const void* image, size_t size, unsigned options, void* out,
                                               size_t out_capacity, size_t* out_size) {
  set_size(out_size, 0);
  if (out_size == nullptr || !valid_buffer(image, size) || !valid_buffer(out, out_capacity) ||
      (options & ~NPC_PACK_OPTIONS) != 0) {
    return romtools_bad_argument;
  }
  (void)lzo_init();  // as dulse: its result is not consulted
  pack_result packed{};
  const romtools_result result =
      pack_result_of(pack_npc(input_bytes(image), size, (options & ROMTOOLS_NPC_FAST) != 0, &packed));
  if (result != romtools_ok) return result;
  *out_size = packed.container_size;
  const bool fits = packed.container_size <= out_capacity;
  if (fits) std::memcpy(out, packed.container, packed.container_size);
  std::free(packed.container);
  return fits ? romtools_ok : romtools_output_too_small;
}

}  // extern "C"
