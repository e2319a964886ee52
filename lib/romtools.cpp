// SPDX-License-Identifier: MIT
// romtools.cpp - the public C interface (include/romtools.h) over the
// library's own functions.
//
// Each function checks its arguments, turns sizes into the internal types
// only after checking they fit, calls the one internal routine that does
// the work (stream_encode, the encoder of each format that dulse's compress
// uses too; each format's strict decoder; unpack_npc, pack_npc) and
// maps its status to a romtools_result. The functions of any format pick
// the routine by the format (compress) or the stream's type byte
// (decompress, check); the LZ77-only romtools_lz77_ ones keep their own results. Where the internal routine wants
// more than the caller may give, a private buffer stands between them:
//   - compress writes up to compress_capacity(n) bytes, the bound; a smaller
//     output gets the stream through a working buffer, copied when it fits;
//   - the LZ77 decoder wants DULSE_DECODE_SLACK bytes past the decoded size,
//     the Huffman decoder the size rounded up to whole words, so an output
//     without them is decoded into a working buffer and copied;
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

#include "filter.h"
#include "huffman.h"
#include "huffman_decoder.h"
#include "lz77.h"
#include "lz77_compress.h"
#include "lz77_decoder.h"
#include "ines_header.h"
#include "npc_format.h"
#include "npc_pack.h"
#include "npc_reader.h"
#include "rle.h"
#include "stream_encode.h"

using namespace romtools;

static_assert(ROMTOOLS_VERSION_MAJOR == ROMTOOLS_PROJECT_VERSION_MAJOR &&
                  ROMTOOLS_VERSION_MINOR == ROMTOOLS_PROJECT_VERSION_MINOR &&
                  ROMTOOLS_VERSION_PATCH == ROMTOOLS_PROJECT_VERSION_PATCH,
              "include/romtools.h's version is the project's (CMakeLists.txt)");
static_assert(ROMTOOLS_LZ77_MAX_INPUT_SIZE == LZ77_MAX_INPUT_SIZE, "the header's 24-bit size");
static_assert(ROMTOOLS_MAX_INPUT_SIZE == LZ77_MAX_INPUT_SIZE && ROMTOOLS_MAX_INPUT_SIZE == HUFFMAN_MAX_INPUT_SIZE,
              "every format's 24-bit size");
static_assert(romtools_format_lz77 == LZ77_TYPE_BYTE && romtools_format_rle == RLE_TYPE_BYTE &&
                  romtools_format_huff4 == HUFFMAN_TYPE_4 && romtools_format_huff8 == HUFFMAN_TYPE_8 &&
                  romtools_format_diff8 == FILTER_DIFF8_TYPE_BYTE &&
                  romtools_format_diff16 == FILTER_DIFF16_TYPE_BYTE,
              "a format's value is its type byte");
static_assert(ROMTOOLS_LZ77_DECOMPRESS_SLACK == DULSE_DECODE_SLACK, "the decoder's working room");
static_assert(ROMTOOLS_NPC_MAX_IMAGE_SIZE ==
                  INES_HEADER_SIZE + NPC_MAX_UNITS * INES_PRG_UNIT + NPC_MAX_UNITS * INES_CHR_UNIT,
              "127 units of each ROM");

struct romtools_lz77_compressor {
  encoder_state* state;
};

// Both compressor objects hold the one encoder state that needs one (LZ77's
// window and trees); the other encoders keep none.
struct romtools_compressor {
  encoder_state* state;
};

namespace {

constexpr unsigned LZ77_COMPRESS_OPTIONS = ROMTOOLS_LZ77_VRAM | ROMTOOLS_LZ77_BEST | ROMTOOLS_LZ77_PAD;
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

size_t saturating_add(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

// A compressor object of either kind with its encoder state; null when
// memory runs out.
template <typename compressor_type>
compressor_type* new_compressor() {
  compressor_type* compressor = static_cast<compressor_type*>(std::malloc(sizeof(compressor_type)));
  if (compressor == nullptr) return nullptr;
  compressor->state = new_encoder_state();
  if (compressor->state == nullptr) {
    std::free(compressor);
    return nullptr;
  }
  return compressor;
}

template <typename compressor_type>
void delete_compressor(compressor_type* compressor) {
  if (compressor == nullptr) return;
  delete_encoder_state(compressor->state);
  std::free(compressor);
}

romtools_result lz77_result(lz77_status status) {
  switch (status) {
    case lz77_ok: return romtools_ok;
    case lz77_short_header: return romtools_lz77_short_header;
    case lz77_bad_type: return romtools_lz77_bad_type;
    case lz77_truncated: return romtools_lz77_truncated;
    case lz77_reference_before_start: return romtools_lz77_reference_before_start;
    case lz77_reference_past_end: return romtools_lz77_reference_past_end;
    case lz77_bytes_left_over: return romtools_lz77_bytes_left_over;
  }
  return romtools_lz77_truncated;  // not reached: every status is above
}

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

// A report on a stream that was not decoded: its declared size alone.
void report_undecoded(romtools_lz77_report* report, size_t declared_size) {
  if (report == nullptr) return;
  *report = romtools_lz77_report{};
  report->declared_size = declared_size;
  report->first_distance_one = -1;
}

void report_decoded(romtools_lz77_report* report, const lz77_decode_result& r) {
  if (report == nullptr) return;
  report->declared_size = r.declared_size;
  report->stream_offset = r.stream_offset;
  report->output_offset = r.decoded;
  report->distance = r.distance;
  report->references = r.references;
  report->padding = r.padding;
  report->first_distance_one = r.first_distance_one;
}

// Decodes into a buffer of its own, of the declared size and the decoder's
// slack. On romtools_ok, *scratch holds the output and the caller frees it;
// otherwise *scratch is null.
romtools_result decode_into_scratch(const uint8_t* in, size_t in_size, uint32_t declared,
                                    uint8_t** scratch, lz77_decode_result* r) {
  *scratch = static_cast<uint8_t*>(std::malloc(size_t{declared} + DULSE_DECODE_SLACK));
  if (*scratch == nullptr) return romtools_out_of_memory;
  const romtools_result result = lz77_result(lz77_decode(in, in_size, *scratch, r));
  if (result != romtools_ok) {
    std::free(*scratch);
    *scratch = nullptr;
  }
  return result;
}

// --- Any format ---

constexpr unsigned ALL_OPTIONS = ROMTOOLS_VRAM | ROMTOOLS_BEST | ROMTOOLS_PAD;

bool known_format(int format) {
  switch (format) {
    case romtools_format_lz77:
    case romtools_format_huff4:
    case romtools_format_huff8:
    case romtools_format_rle:
    case romtools_format_diff8:
    case romtools_format_diff16:
      return true;
  }
  return false;
}

// The options a format takes: BEST only where the encoder chooses among
// parses (LZ77, run-length); VRAM and PAD everywhere (header's table).
unsigned format_options(int format) {
  return format == romtools_format_lz77 || format == romtools_format_rle ? ALL_OPTIONS
                                                                          : ROMTOOLS_VRAM | ROMTOOLS_PAD;
}

// The room each encoder wants for n bytes (n <= 2^24 - 1): the public bound.
size_t encoder_capacity(int format, int32_t n) {
  return static_cast<size_t>(stream_encode_capacity(static_cast<uint8_t>(format), n));
}

// Writes the stream of input[0..n) into stream (encoder_capacity bytes).
romtools_result encode_stream(encoder_state* lz77, int format, unsigned options, const uint8_t* input,
                              int32_t n, uint8_t* stream, size_t capacity, int32_t* length) {
  compress_options modes;
  modes.vram = (options & ROMTOOLS_VRAM) != 0;
  modes.best = (options & ROMTOOLS_BEST) != 0;
  modes.pad = (options & ROMTOOLS_PAD) != 0;
  return stream_encode(static_cast<uint8_t>(format), modes, lz77, input, n, stream, static_cast<int64_t>(capacity),
                       length)
             ? romtools_ok
             : romtools_out_of_memory;
}

// Bytes a format's decoder writes for a declared size: LZ77 uses working
// room past it, Huffman stores whole words.
size_t decode_room(unsigned type, uint32_t declared) {
  if (type == romtools_format_lz77) return size_t{declared} + DULSE_DECODE_SLACK;
  if (type == romtools_format_huff4 || type == romtools_format_huff8) return huffman_decode_capacity(declared);
  return declared;
}

void clear_report(romtools_report* report, unsigned type, size_t declared_size) {
  *report = romtools_report{};
  report->type = type;
  report->declared_size = declared_size;
  report->first_distance_one = -1;
}

romtools_result general_lz77_result(lz77_status status) {
  switch (status) {
    case lz77_ok: return romtools_ok;
    case lz77_short_header: return romtools_short_header;
    case lz77_bad_type: return romtools_bad_type;
    case lz77_truncated: return romtools_truncated;
    case lz77_reference_before_start: return romtools_lz77_reference_before_start;
    case lz77_reference_past_end: return romtools_block_past_end;
    case lz77_bytes_left_over: return romtools_bytes_left_over;
  }
  return romtools_truncated;  // not reached
}

romtools_result rle_result(rle_status status) {
  switch (status) {
    case rle_ok: return romtools_ok;
    case rle_short_header: return romtools_short_header;
    case rle_bad_type: return romtools_bad_type;
    case rle_truncated: return romtools_truncated;
    case rle_block_past_end: return romtools_block_past_end;
    case rle_bytes_left_over: return romtools_bytes_left_over;
    case rle_vram_odd_size: return romtools_odd_size;
  }
  return romtools_truncated;  // not reached
}

romtools_result filter_result(filter_status status) {
  switch (status) {
    case filter_ok: return romtools_ok;
    case filter_short_header: return romtools_short_header;
    case filter_bad_type: return romtools_bad_type;
    case filter_truncated: return romtools_truncated;
    case filter_bytes_left_over: return romtools_bytes_left_over;
    case filter_odd_size:  // the last unit is stored whole, one byte past the size
    case filter_vram_odd_size: return romtools_stores_past_end;
  }
  return romtools_truncated;  // not reached
}

romtools_result huffman_result(huffman_status status) {
  switch (status) {
    case huffman_ok: return romtools_ok;
    case huffman_short_header: return romtools_short_header;
    case huffman_bad_type: return romtools_bad_type;
    case huffman_truncated_tree: return romtools_truncated_tree;
    case huffman_even_tree_size: return romtools_even_tree_size;
    case huffman_child_outside_tree: return romtools_child_outside_tree;
    case huffman_node_reached_twice: return romtools_node_reached_twice;
    case huffman_leaf_too_wide: return romtools_leaf_too_wide;
    case huffman_truncated: return romtools_truncated;
    case huffman_bytes_left_over: return romtools_bytes_left_over;
    case huffman_stores_past_end: return romtools_stores_past_end;
  }
  return romtools_truncated;  // not reached
}

// Decodes a stream whose header is sound (type known, declared size read)
// into out, which has decode_room(type, declared) bytes, and fills *report.
// With vram (check), the Vram routines' faults are results too; with
// strict_store (check), so is a Huffman size that is not whole words.
romtools_result decode_stream(unsigned type, const uint8_t* stream, size_t stream_size, bool vram,
                              bool strict_store, uint8_t* out, romtools_report* report) {
  clear_report(report, type, 0);
  switch (type) {
    case romtools_format_lz77: {
      lz77_decode_result r;
      romtools_result result = general_lz77_result(lz77_decode(stream, stream_size, out, &r));
      report->declared_size = r.declared_size;
      report->stream_offset = r.stream_offset;
      report->output_offset = r.decoded;
      report->distance = r.distance;
      report->references = r.references;
      report->padding = r.padding;
      report->first_distance_one = r.first_distance_one;
      if (result == romtools_ok && vram) {
        if (r.first_distance_one >= 0) {
          result = romtools_lz77_distance_one;
        } else if (r.declared_size % 2 != 0) {
          result = romtools_odd_size;
        }
      }
      return result;
    }
    case romtools_format_rle: {
      rle_decode_result r;
      const romtools_result result = rle_result(rle_decode(stream, stream_size, vram, out, &r));
      report->declared_size = r.declared_size;
      report->stream_offset = r.stream_offset;
      report->output_offset = r.decoded;
      report->references = r.runs;
      report->padding = r.padding;
      return result;
    }
    case romtools_format_huff4:
    case romtools_format_huff8: {
      huffman_decode_result r;
      romtools_result result = huffman_result(huffman_decode(stream, stream_size, out, &r));
      report->declared_size = r.declared_size;
      report->stream_offset = r.stream_offset;
      report->output_offset = r.decoded < r.declared_size ? r.decoded : r.declared_size;
      report->stored_past = r.stored_past;
      if (result == romtools_stores_past_end && !strict_store) result = romtools_ok;
      return result;
    }
    default: {
      filter_decode_result r;
      const filter_status status = filter_decode(stream, stream_size, vram, out, &r);
      report->declared_size = r.declared_size;
      report->stream_offset = r.stream_offset;
      report->output_offset = r.decoded;
      report->padding = r.padding;
      if (status == filter_odd_size || status == filter_vram_odd_size) report->stored_past = 1;
      return filter_result(status);
    }
  }
}

// Reads the header of any format: its type (0 when unknown) and declared
// size. On a fault, *report says so as decompress and check report it.
romtools_result read_header(const uint8_t* stream, size_t stream_size, unsigned* type, uint32_t* declared,
                            romtools_report* report) {
  *type = 0;
  *declared = 0;
  clear_report(report, 0, 0);
  if (stream_size < 4) {
    report->stream_offset = stream_size;
    return romtools_short_header;
  }
  if (!known_format(stream[0])) return romtools_bad_type;
  *type = stream[0];
  *declared = uint32_t{stream[1]} | uint32_t{stream[2]} << 8 | uint32_t{stream[3]} << 16;
  clear_report(report, *type, *declared);
  return romtools_ok;
}

// A working buffer of at least one byte, so that an empty one is not
// mistaken for a failed allocation.
uint8_t* allocate_room(size_t size) { return static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1)); }

// Compresses input[0..n) in `format` into the caller's output: straight into
// it when it has encoder_capacity's room, otherwise into a working buffer
// that is copied when the stream fits (romtools_output_too_small with
// *out_size the stream's size when it does not).
romtools_result compress_to_output(encoder_state* lz77, int format, unsigned options, const uint8_t* input,
                                   int32_t n, void* out, size_t out_capacity, size_t* out_size) {
  const size_t capacity = encoder_capacity(format, n);
  const bool direct = out_capacity >= capacity;
  uint8_t* stream = direct ? static_cast<uint8_t*>(out) : allocate_room(capacity);
  if (stream == nullptr) return romtools_out_of_memory;
  int32_t length = 0;
  romtools_result result = encode_stream(lz77, format, options, input, n, stream, capacity, &length);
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

}  // namespace

extern "C" {

ROMTOOLS_API const char* romtools_version(void) { return ROMTOOLS_VERSION_STRING; }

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

ROMTOOLS_API size_t romtools_lz77_compress_bound(size_t in_size) {
  // compress_capacity(n), 4 + n + ceil(n / 8) + 3, in size_t for any n.
  return saturating_add(saturating_add(in_size, in_size / 8 + (in_size % 8 != 0)), 7);
}

ROMTOOLS_API romtools_result romtools_lz77_compress(romtools_lz77_compressor* compressor, const void* in,
                                                    size_t in_size, unsigned options, void* out,
                                                    size_t out_capacity, size_t* out_size) {
  set_size(out_size, 0);
  if (compressor == nullptr || out_size == nullptr || !valid_buffer(in, in_size) ||
      !valid_buffer(out, out_capacity) || (options & ~LZ77_COMPRESS_OPTIONS) != 0) {
    return romtools_bad_argument;
  }
  if (in_size > static_cast<size_t>(LZ77_MAX_INPUT_SIZE)) return romtools_input_too_large;

  // ROMTOOLS_LZ77_VRAM, _BEST and _PAD are ROMTOOLS_VRAM, _BEST and _PAD.
  return compress_to_output(compressor->state, romtools_format_lz77, options, input_bytes(in),
                            static_cast<int32_t>(in_size), out, out_capacity, out_size);
}

ROMTOOLS_API romtools_result romtools_lz77_decompressed_size(const void* in, size_t in_size, size_t* size) {
  set_size(size, 0);
  if (size == nullptr || !valid_buffer(in, in_size)) return romtools_bad_argument;
  uint32_t declared = 0;
  const romtools_result result = lz77_result(lz77_declared_size(input_bytes(in), in_size, &declared));
  if (result == romtools_ok) *size = declared;
  return result;
}

ROMTOOLS_API romtools_result romtools_lz77_decompress(const void* in, size_t in_size, void* out,
                                                      size_t out_capacity, size_t* out_size,
                                                      romtools_lz77_report* report) {
  set_size(out_size, 0);
  if (out_size == nullptr || !valid_buffer(in, in_size) || !valid_buffer(out, out_capacity)) {
    return romtools_bad_argument;
  }
  const uint8_t* const stream = input_bytes(in);
  uint32_t declared = 0;
  const lz77_status header = lz77_declared_size(stream, in_size, &declared);
  if (header != lz77_ok) {
    lz77_decode_result r;
    lz77_decode(stream, in_size, nullptr, &r);  // a bad header: nothing is written
    report_decoded(report, r);
    return lz77_result(header);
  }
  if (out_capacity < declared) {
    report_undecoded(report, declared);
    *out_size = declared;
    return romtools_output_too_small;
  }

  lz77_decode_result r;
  romtools_result result;
  if (out_capacity - declared >= DULSE_DECODE_SLACK) {
    result = lz77_result(lz77_decode(stream, in_size, static_cast<uint8_t*>(out), &r));
  } else {
    uint8_t* scratch = nullptr;
    result = decode_into_scratch(stream, in_size, declared, &scratch, &r);
    if (result == romtools_out_of_memory) {
      report_undecoded(report, declared);
      return result;
    }
    if (scratch != nullptr) {
      if (declared > 0) std::memcpy(out, scratch, declared);
      std::free(scratch);
    }
  }
  report_decoded(report, r);
  if (result == romtools_ok) *out_size = declared;
  return result;
}

ROMTOOLS_API romtools_result romtools_lz77_check(const void* in, size_t in_size, unsigned options,
                                                 romtools_lz77_report* report) {
  if (!valid_buffer(in, in_size) || (options & ~LZ77_CHECK_OPTIONS) != 0) return romtools_bad_argument;
  const uint8_t* const stream = input_bytes(in);
  uint32_t declared = 0;
  lz77_decode_result r;
  if (lz77_declared_size(stream, in_size, &declared) != lz77_ok) {
    const romtools_result result = lz77_result(lz77_decode(stream, in_size, nullptr, &r));
    report_decoded(report, r);
    return result;
  }
  uint8_t* scratch = nullptr;
  romtools_result result = decode_into_scratch(stream, in_size, declared, &scratch, &r);
  std::free(scratch);
  if (result == romtools_out_of_memory) {
    report_undecoded(report, declared);
    return result;
  }
  report_decoded(report, r);
  if (result == romtools_ok && (options & ROMTOOLS_LZ77_VRAM) != 0) {
    if (r.first_distance_one >= 0) {
      result = romtools_lz77_distance_one;
    } else if (declared % 2 != 0) {
      result = romtools_lz77_odd_size;
    }
  }
  return result;
}

// --- Any format ---

ROMTOOLS_API romtools_compressor* romtools_compressor_create(void) { return new_compressor<romtools_compressor>(); }

ROMTOOLS_API void romtools_compressor_free(romtools_compressor* compressor) { delete_compressor(compressor); }

ROMTOOLS_API size_t romtools_compress_bound(romtools_format format, size_t in_size) {
  const size_t n = in_size;
  switch (static_cast<int>(format)) {
    case romtools_format_lz77: return romtools_lz77_compress_bound(n);
    case romtools_format_rle: return saturating_add(saturating_add(n, n / 128 + (n % 128 != 0)), 7);
    case romtools_format_huff4:
    case romtools_format_huff8: {
      // 4 + 512 + n rounded up to whole words + 4.
      const size_t words = saturating_add(n, 3);
      return words == SIZE_MAX ? SIZE_MAX : saturating_add(words / 4 * 4, 520);
    }
    case romtools_format_diff8:
    case romtools_format_diff16: return saturating_add(n, 7);
  }
  return 0;
}

ROMTOOLS_API romtools_result romtools_compress(romtools_compressor* compressor, romtools_format format,
                                               unsigned options, const void* in, size_t in_size, void* out,
                                               size_t out_capacity, size_t* out_size) {
  set_size(out_size, 0);
  if (compressor == nullptr || out_size == nullptr || !valid_buffer(in, in_size) ||
      !valid_buffer(out, out_capacity)) {
    return romtools_bad_argument;
  }
  if (!known_format(format)) return romtools_bad_type;
  if ((options & ~format_options(format)) != 0) return romtools_bad_argument;
  if (in_size > ROMTOOLS_MAX_INPUT_SIZE) return romtools_input_too_large;
  if (format == romtools_format_diff16 && in_size % 2 != 0) return romtools_odd_size;

  return compress_to_output(compressor->state, format, options, input_bytes(in), static_cast<int32_t>(in_size),
                            out, out_capacity, out_size);
}

ROMTOOLS_API romtools_result romtools_decompressed_size(const void* in, size_t in_size, size_t* size) {
  set_size(size, 0);
  if (size == nullptr || !valid_buffer(in, in_size)) return romtools_bad_argument;
  unsigned type = 0;
  uint32_t declared = 0;
  romtools_report report;
  const romtools_result result = read_header(input_bytes(in), in_size, &type, &declared, &report);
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
  unsigned type = 0;
  uint32_t declared = 0;
  romtools_result result = read_header(stream, in_size, &type, &declared, &found);
  if (result == romtools_ok && out_capacity < declared) {
    *out_size = declared;
    result = romtools_output_too_small;
  } else if (result == romtools_ok) {
    const size_t room = decode_room(type, declared);
    if (out_capacity >= room) {
      // Only an empty output can be NULL here; the decoders want an address.
      uint8_t none[1];
      uint8_t* const to = out != nullptr ? static_cast<uint8_t*>(out) : none;
      result = decode_stream(type, stream, in_size, false, false, to, &found);
    } else {
      uint8_t* scratch = allocate_room(room);
      if (scratch == nullptr) {
        result = romtools_out_of_memory;
      } else {
        result = decode_stream(type, stream, in_size, false, false, scratch, &found);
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
  const uint8_t* const stream = input_bytes(in);
  romtools_report found;
  unsigned type = 0;
  uint32_t declared = 0;
  romtools_result result = read_header(stream, in_size, &type, &declared, &found);
  if (result == romtools_ok) {
    uint8_t* scratch = allocate_room(decode_room(type, declared));
    if (scratch == nullptr) {
      result = romtools_out_of_memory;
    } else {
      result = decode_stream(type, stream, in_size, (options & ROMTOOLS_VRAM) != 0, true, scratch, &found);
      std::free(scratch);
    }
  }
  if (report != nullptr) *report = found;
  return result;
}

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
