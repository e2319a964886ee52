// SPDX-License-Identifier: MIT
// formats_api_test.cpp - the public C API's functions of any format
// (romtools_compress, romtools_decompress, romtools_check), called through
// include/romtools.h and libromtools.so.1.
//
// Every stream the API writes is judged by the tests' independent decoders
// (tests/oracles: LZ77, run-length and filters, Huffman), written from the
// format description, and compared byte for byte with the library's own
// encoders, which dulse uses. Faults are hand-built streams, a few bytes
// each, whose offsets follow from the format. Outputs sit against a guard
// page and start as a canary; inputs are read-only copies, so a write past
// out_capacity or into an input crashes the test.
// A few tests compare with the deprecated LZ77 functions.
#define ROMTOOLS_DISABLE_DEPRECATE_WARNINGS

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filter/filter.h"
#include "gba_formats_decode.h"
#include "guard_page.h"
#include "huffman/huffman.h"
#include "huffman_decode.h"
#include "lz77_decode.h"
#include "rle/rle.h"
#include "romtools.h"
#include "sample_inputs.h"

using namespace romtools;

namespace {

using bytes = std::vector<uint8_t>;
using test_support::guarded_buffer;

// Runs the format-generic calls over tables: samples() gives the inputs, FORMATS the formats with
// the options each takes, bad_streams() small streams with the result and offsets expected of
// them. The round-trip test judges a stream three ways: against library_stream, through
// expect_oracle_decodes, and by decoding it again with the API. Other tests pin the bounds, the
// behaviour at tight capacities, the refusals and the result names. A test reuses one compressor
// for its calls, so a stream must not depend on what was compressed before it. This assert is what
// lets library_stream hand general option bits unchanged to the LZ77-only encoder.
static_assert(ROMTOOLS_LZ77_VRAM == ROMTOOLS_VRAM && ROMTOOLS_LZ77_BEST == ROMTOOLS_BEST &&
                  ROMTOOLS_LZ77_PAD == ROMTOOLS_PAD,
              "the LZ77 option names are the general bits");

// One row per format. options is a mask of accepted bits, which the round-trip loop uses both as
// its upper limit and as a filter, and which other tests pass whole as the format's fullest mode.
struct format_case {
  const char* label;
  romtools_format format;
  unsigned options;  // the options the format takes
};

// BEST appears only where the encoder has a choice of modes to make through this API; for the
// Huffman and filter rows the refusals test expects romtools_bad_argument when it is given.
const format_case FORMATS[] = {
    {"lz77", romtools_format_lz77, ROMTOOLS_VRAM | ROMTOOLS_BEST | ROMTOOLS_PAD},
    {"rle", romtools_format_rle, ROMTOOLS_VRAM | ROMTOOLS_BEST | ROMTOOLS_PAD},
    {"huff4", romtools_format_huff4, ROMTOOLS_VRAM | ROMTOOLS_PAD},
    {"huff8", romtools_format_huff8, ROMTOOLS_VRAM | ROMTOOLS_PAD},
    {"diff8", romtools_format_diff8, ROMTOOLS_VRAM | ROMTOOLS_PAD},
    {"diff16", romtools_format_diff16, ROMTOOLS_VRAM | ROMTOOLS_PAD},
};

bool is_huffman(romtools_format f) { return f == romtools_format_huff4 || f == romtools_format_huff8; }

// Builds the trace text for a failing case, such as "options vram pad". Bits outside the three
// named ones add nothing to the label.
std::string options_label(unsigned options) {
  std::string label = "options";
  if (options == 0) label += " 0";
  if (options & ROMTOOLS_VRAM) label += " vram";
  if (options & ROMTOOLS_BEST) label += " best";
  if (options & ROMTOOLS_PAD) label += " pad";
  return label;
}

// Frees the handle through the library that made it, on every way out of a test, including the
// early return of a failed ASSERT.
struct compressor_deleter {
  void operator()(romtools_compressor* c) const { romtools_compressor_free(c); }
};
using compressor_ptr = std::unique_ptr<romtools_compressor, compressor_deleter>;

// ASSERT cannot be used in a function that returns a value, so a failure is recorded here and the
// null pointer is still returned; callers must follow with ASSERT_TRUE before using it.
compressor_ptr new_compressor() {
  compressor_ptr c(romtools_compressor_create());
  if (!c) ADD_FAILURE() << "romtools_compressor_create returned NULL";
  return c;
}

bytes text_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

struct sample {
  std::string label;
  bytes data;
};

// Inputs chosen for their edges: nothing at all, sizes below one word, long runs, and 70,000
// bytes, whose size needs the third size byte of the header (70,000 is above 65,535). Both odd and
// even sizes are present, since the 16-bit formats and the padding behave differently for them.
std::vector<sample> samples() {
  std::vector<sample> all = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"two bytes", {0x00, 0xFF}},
      {"abcdabceabc", text_bytes("abcdabceabc")},
      {"40 zeros", bytes(40, 0)},
      {"runs after pairs", text_bytes("abbbbbcdddeeeeeeeeeeeeeeeeeeeeefgggg")},
      {"70,000 zeros", bytes(70000, 0)},
  };
  // 7 has no factor in common with 256, so k * 7 modulo 256 visits all 256 values before
  // repeating: 0, 7, 14 and so on. 768 bytes therefore hold each value exactly three times,
  // without runs.
  bytes every_value(256 * 3);
  for (size_t k = 0; k < every_value.size(); ++k) every_value[k] = static_cast<uint8_t>(k * 7);
  all.push_back({"every byte value 3 times", every_value});
  for (const test_support::sample_kind& kind : test_support::SAMPLE_KINDS) {
    // 20 * 1024 + 1 is 20,481, an odd size, so these samples end inside a word and a halfword, and
    // the diff16 rows skip them.
    all.push_back({std::string(kind.label) + " 20 KiB + 1", kind.make(20 * 1024 + 1)});
  }
  return all;
}

// What the BIOS routine (the Vram one with vram) stores past a decoded size
// of n, as the formats' description measures it: Huffman the rest of its
// last word, RLUnCompWram zeros up to a multiple of 4, RLUnCompVram the
// 16-bit unit after sizes 4k+1 and 4k+2, Diff8bitUnFilterVram one byte past
// an odd size.
size_t bios_stored_past(romtools_format format, bool vram, size_t n) {
  switch (format) {
    case romtools_format_huff4:
    // The outer % 4 turns the 4 of an already aligned size into 0: n = 5 gives 3, n = 8 gives 0.
    case romtools_format_huff8: return (4 - n % 4) % 4;
    // For n = 5 the Wram routine stores 3 bytes past the size and the Vram one 2; for n = 7 they
    // store 1 and 0.
    case romtools_format_rle: return !vram ? (4 - n % 4) % 4 : n % 4 == 1 || n % 4 == 2 ? 2 : 0;
    case romtools_format_diff8: return vram ? n % 2 : 0;
    default: return 0;
  }
}

// The library's own encoder of the format, as dulse calls it.
bytes library_stream(romtools_format format, unsigned options, const bytes& input) {
  // The encoders count in int32_t, so this helper is only for inputs below 2 GiB; the samples are
  // far smaller.
  const int32_t n = static_cast<int32_t>(input.size());
  encode_options modes;
  modes.best = (options & ROMTOOLS_BEST) != 0;
  modes.pad = (options & ROMTOOLS_PAD) != 0;
  bytes stream;
  int32_t length = 0;
  switch (format) {
    case romtools_format_rle:
      stream.resize(static_cast<size_t>(rle_encode_capacity(n)));
      EXPECT_EQ(rle_encode(input.data(), n, modes, stream.data(), &length), encode_ok);
      break;
    case romtools_format_huff4:
    case romtools_format_huff8:
      stream.resize(static_cast<size_t>(huffman_encode_capacity(n)));
      // Huffman is given no modes: its stream is whole words with or without PAD, so the options
      // make no difference to the expected bytes. It is also the encoder here that takes the
      // symbol width and the room available as arguments.
      EXPECT_EQ(huffman_encode(input.data(), n, format == romtools_format_huff4 ? 4 : 8, stream.data(),
                                 static_cast<int64_t>(stream.size()), &length),
                encode_ok);
      break;
    case romtools_format_diff8:
    case romtools_format_diff16:
      stream.resize(static_cast<size_t>(filter_encode_capacity(n)));
      // The unit width in bytes selects the filter: 1 for diff8, 2 for diff16. The caller must not
      // bring an odd size for diff16.
      EXPECT_EQ(filter_encode(input.data(), n, format == romtools_format_diff8 ? 1 : 2, modes, stream.data(), &length),
                encode_ok);
      break;
    default: {
      // LZ77: the LZ77-only entry point, which must agree.
      romtools_lz77_compressor* c = romtools_lz77_compressor_create();
      // Sized by the LZ77-only bound, so that this path depends on none of the general functions
      // it is compared with.
      stream.resize(romtools_lz77_compress_bound(input.size()));
      size_t size = 0;
      EXPECT_EQ(romtools_lz77_compress(c, input.data(), input.size(), options, stream.data(), stream.size(), &size),
                romtools_ok);
      romtools_lz77_compressor_free(c);
      length = static_cast<int32_t>(size);
    }
  }
  // The buffer was sized for the worst case. Cutting it to the written length makes the later ==
  // compare length as well as content.
  stream.resize(static_cast<size_t>(length));
  return stream;
}

// The independent decoder's view: the stream decodes to the input, and
// everything after its end is zero padding to a multiple of 4.
void expect_oracle_decodes(romtools_format format, const bytes& stream, const bytes& input, unsigned options) {
  // Only the LZ77 branch lowers this, to the bytes its decoder consumed; for the other formats it
  // stays the full stream size.
  size_t end = stream.size();
  if (format == romtools_format_lz77) {
    const lz77_reference::decode_result r = lz77_reference::decode_lz77(stream);
    // A failed ASSERT leaves only this helper, so the calling test carries on with its remaining
    // checks of the same stream.
    ASSERT_EQ(r.status, lz77_reference::decode_status::ok) << lz77_reference::decode_status_name(r.status);
    EXPECT_TRUE(r.output == input);
    end = r.consumed;
  } else if (is_huffman(format)) {
    const huffman_reference::decode_result r = huffman_reference::decode_huffman(stream);
    ASSERT_EQ(r.status, huffman_reference::decode_status::ok);
    EXPECT_EQ(r.symbol_bits, format == romtools_format_huff4 ? 4 : 8);
    // The decoder gives whole words, so its output can be longer than the input: 5 bytes come back
    // as 8, with 3 stored past. The size has to be asserted first, because the next line forms an
    // iterator input.size() bytes in.
    ASSERT_GE(r.output.size(), input.size());
    EXPECT_TRUE(bytes(r.output.begin(), r.output.begin() + static_cast<std::ptrdiff_t>(input.size())) == input);
    EXPECT_EQ(r.stored_past, (4 - input.size() % 4) % 4);
    EXPECT_EQ(r.stream_end, stream.size());
    EXPECT_EQ(stream.size() % 4, 0u);  // whole words, PAD or not
  } else {
    const formats_reference::decoded r = format == romtools_format_rle ? formats_reference::decode_rle(stream)
                                                                       : formats_reference::decode_filter(stream);
    ASSERT_EQ(r.status, formats_reference::verdict::ok) << formats_reference::verdict_name(r.status);
    EXPECT_TRUE(r.output == input);
  }
  if (options & ROMTOOLS_PAD) {
    EXPECT_EQ(stream.size() % 4, 0u);
    // PAD may add 0 to 3 bytes. A gap of 4 or more would still be a multiple of 4, and so pass the
    // line above, but would be a needless extra word.
    EXPECT_LT(stream.size() - end, 4u);
  } else if (format == romtools_format_diff8 || format == romtools_format_diff16) {
    EXPECT_EQ(stream.size(), 4 + input.size());  // the header and the units, nothing after
  } else if (format == romtools_format_lz77) {
    // Without PAD the LZ77 stream must stop at the last byte its decoder needs.
    EXPECT_EQ(end, stream.size());
  }
}

// --- Compress ---

TEST(ApiFormatsCompress, EveryFormatAndOptionRoundTripsAsTheOraclesDecodeIt) {
  compressor_ptr compressor = new_compressor();
  ASSERT_TRUE(compressor);
  // The sample, the format and the options are all crossed, and every combination goes through the
  // full chain: compress, compare, decode independently, decode through the API, check.
  for (const sample& s : samples()) {
    for (const format_case& f : FORMATS) {
      if (f.format == romtools_format_diff16 && s.data.size() % 2 != 0) continue;  // refused, tested below
      // Counts through every value up to the mask and drops those with a bit the format does not
      // take. What remains is each subset of its options, from 0 to the full mask.
      for (unsigned options = 0; options <= f.options; ++options) {
        if ((options & ~f.options) != 0) continue;
        SCOPED_TRACE(s.label + ", " + f.label + ", " + options_label(options));
        const guarded_buffer in = guarded_buffer::input(s.data);
        const size_t bound = romtools_compress_bound(f.format, s.data.size());
        // Room for exactly the bound and no more, so a bound that is too small shows up as a
        // refusal or as a write into the guard page.
        guarded_buffer out = guarded_buffer::output(bound);
        size_t out_size = 0;
        ASSERT_EQ(romtools_compress(compressor.get(), f.format, options, in.data(), in.size(), out.data(),
                                    out.size(), &out_size),
                  romtools_ok);
        ASSERT_LE(out_size, bound);
        const bytes stream = out.prefix(out_size);
        // The format's enum value is also the first byte of the stream, which is how decompress
        // and check can tell the format without being told.
        EXPECT_EQ(stream[0], static_cast<uint8_t>(f.format));
        EXPECT_TRUE(stream == library_stream(f.format, options, s.data)) << "not the library encoder's stream";
        expect_oracle_decodes(f.format, stream, s.data, options);

        // Back through the API, into exactly the declared size.
        size_t size = 0;
        ASSERT_EQ(romtools_decompressed_size(stream.data(), stream.size(), &size), romtools_ok);
        EXPECT_EQ(size, s.data.size());
        const guarded_buffer packed = guarded_buffer::input(stream);
        // No spare room past the declared size. The formats for which the BIOS would store extra
        // bytes must still decode here without writing them.
        guarded_buffer decoded = guarded_buffer::output(size);
        romtools_report report;
        size_t decoded_size = 0;
        ASSERT_EQ(romtools_decompress(packed.data(), packed.size(), decoded.data(), decoded.size(), &decoded_size,
                                      &report),
                  romtools_ok);
        EXPECT_EQ(decoded_size, s.data.size());
        EXPECT_TRUE(decoded.contents() == s.data);
        EXPECT_EQ(report.type, static_cast<unsigned>(f.format));
        EXPECT_EQ(report.declared_size, s.data.size());
        // On success both offsets stand at the ends: all of the stream was read, padding included,
        // and all of the output was produced.
        EXPECT_EQ(report.stream_offset, stream.size());
        EXPECT_EQ(report.output_offset, s.data.size());
        // romtools_decompress has no options argument, so its report describes the routine without
        // Vram even for a stream compressed with VRAM.
        EXPECT_EQ(report.stored_past, bios_stored_past(f.format, false, s.data.size()));

        // check agrees, and says what the BIOS stores past the size.
        romtools_report checked;
        EXPECT_EQ(romtools_check(packed.data(), packed.size(), 0, &checked), romtools_ok);
        EXPECT_EQ(checked.stored_past, bios_stored_past(f.format, false, s.data.size()));
        // A stream compressed with VRAM must pass the VRAM check. The one exception is an odd
        // size, which 16-bit writes cannot store exactly whatever the encoder does. The null
        // report shows that the argument is optional.
        if (f.format == romtools_format_lz77 && (options & ROMTOOLS_VRAM)) {
          EXPECT_EQ(romtools_check(packed.data(), packed.size(), ROMTOOLS_VRAM, nullptr),
                    s.data.size() % 2 == 0 ? romtools_ok : romtools_odd_size);
        }
      }
    }
  }
}

TEST(ApiFormatsCompress, BestRunLengthIsNeverLargerThanGreedy) {
  compressor_ptr compressor = new_compressor();
  ASSERT_TRUE(compressor);
  for (const sample& s : samples()) {
    SCOPED_TRACE(s.label);
    // Both modes get the bound's room. The bound takes no options, so it has to hold for greedy
    // and best alike.
    bytes greedy(romtools_compress_bound(romtools_format_rle, s.data.size()));
    bytes best(greedy.size());
    size_t greedy_size = 0, best_size = 0;
    ASSERT_EQ(romtools_compress(compressor.get(), romtools_format_rle, 0, s.data.data(), s.data.size(),
                                greedy.data(), greedy.size(), &greedy_size),
              romtools_ok);
    ASSERT_EQ(romtools_compress(compressor.get(), romtools_format_rle, ROMTOOLS_BEST, s.data.data(),
                                s.data.size(), best.data(), best.size(), &best_size),
              romtools_ok);
    // Equal sizes are allowed, as short inputs leave BEST nothing to gain: the empty sample is a
    // bare header in both modes.
    EXPECT_LE(best_size, greedy_size);
  }
}

TEST(ApiFormatsCompress, BoundsAreTheFormatsWorstCasesAndSaturate) {
  struct bound_case {
    romtools_format format;
    size_t in_size;
    size_t bound;
  };
  // The sums follow the layouts: a 4-byte header, the data, its overhead and up to 3 bytes of
  // padding. LZ77 has one flag byte for 8 literals. Run-length has one for a block of up to 128,
  // so 129 bytes need two. Huffman's 512 is the largest tree table, (T + 1) * 2 bytes with T =
  // 255, and its 5 input bytes count as 8, two whole words.
  const bound_case table[] = {
      {romtools_format_lz77, 0, 7},         {romtools_format_lz77, 8, 4 + 8 + 1 + 3},
      {romtools_format_rle, 0, 7},          {romtools_format_rle, 128, 4 + 128 + 1 + 3},
      {romtools_format_rle, 129, 4 + 129 + 2 + 3},
      {romtools_format_huff4, 0, 4 + 512 + 4}, {romtools_format_huff8, 5, 4 + 512 + 8 + 4},
      {romtools_format_diff8, 10, 4 + 10 + 3}, {romtools_format_diff16, 10, 4 + 10 + 3},
  };
  for (const bound_case& c : table) {
    SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.in_size));
    EXPECT_EQ(romtools_compress_bound(c.format, c.in_size), c.bound);
  }
  for (const format_case& f : FORMATS) {
    SCOPED_TRACE(f.label);
    // Adding the overhead to a size this near the top would wrap to a small number, and a caller
    // would allocate far too little. Saturating at SIZE_MAX makes that allocation fail instead.
    EXPECT_EQ(romtools_compress_bound(f.format, SIZE_MAX), SIZE_MAX);
    EXPECT_EQ(romtools_compress_bound(f.format, SIZE_MAX - 2), SIZE_MAX);
  }
  // Apart from 0, these share their high digit with a real type (0x10, 0x24 and 0x28, 0x81 and
  // 0x82), so testing the high digit alone would let them through. No real bound is 0, which makes
  // 0 an unmistakable answer.
  for (int unknown : {0, 0x11, 0x20, 0x83}) {
    EXPECT_EQ(romtools_compress_bound(static_cast<romtools_format>(unknown), 100), 0u) << unknown;
  }
}

// The header's bound macros, for many sizes: every size to past the point
// where LZ77's bound overtakes Huffman's, each power of two and its
// neighbours, and the largest input.
std::vector<size_t> bound_sizes() {
  std::vector<size_t> sizes;
  for (size_t n = 0; n <= 5000; ++n) sizes.push_back(n);
  // Nine sizes on either side are enough to cross a multiple of 8, where LZ77 needs another flag
  // byte, and multiples of 4, where Huffman needs another word. Starting at 8192 continues from
  // the full range above.
  for (size_t p = 8192; p <= ROMTOOLS_MAX_INPUT_SIZE; p *= 2) {
    for (size_t n = p - 9; n <= p + 9; ++n) sizes.push_back(n);
  }
  // The last 301 sizes up to the limit span more than two run-length blocks of 128, so each
  // format's rounding is seen right at the top.
  for (size_t n = ROMTOOLS_MAX_INPUT_SIZE - 300; n <= ROMTOOLS_MAX_INPUT_SIZE; ++n) sizes.push_back(n);
  return sizes;
}

TEST(ApiFormatsCompress, BoundMacrosAreTheBoundFunctions) {
  for (const size_t n : bound_sizes()) {
    SCOPED_TRACE("n " + std::to_string(n));
    EXPECT_EQ(ROMTOOLS_LZ77_COMPRESS_BOUND(n), romtools_compress_bound(romtools_format_lz77, n));
    EXPECT_EQ(ROMTOOLS_RLE_COMPRESS_BOUND(n), romtools_compress_bound(romtools_format_rle, n));
    EXPECT_EQ(ROMTOOLS_HUFFMAN_COMPRESS_BOUND(n), romtools_compress_bound(romtools_format_huff4, n));
    EXPECT_EQ(ROMTOOLS_HUFFMAN_COMPRESS_BOUND(n), romtools_compress_bound(romtools_format_huff8, n));
    EXPECT_EQ(ROMTOOLS_FILTER_COMPRESS_BOUND(n), romtools_compress_bound(romtools_format_diff8, n));
    EXPECT_EQ(ROMTOOLS_FILTER_COMPRESS_BOUND(n), romtools_compress_bound(romtools_format_diff16, n));
    EXPECT_EQ(ROMTOOLS_LZ77_COMPRESS_BOUND(n), romtools_lz77_compress_bound(n));
    size_t largest = 0;
    // The general macro must equal the largest of the six bounds, not merely exceed it. Which
    // format is largest changes with n: Huffman's fixed table dominates small inputs, LZ77's flag
    // bytes large ones.
    for (const format_case& f : FORMATS) largest = std::max(largest, romtools_compress_bound(f.format, n));
    EXPECT_EQ(ROMTOOLS_COMPRESS_BOUND(n), largest);
  }
  // Sizes as other integer types, as a caller may write them.
  EXPECT_EQ(ROMTOOLS_COMPRESS_BOUND(100), romtools_compress_bound(romtools_format_huff8, 100));
  // An unsigned int argument, where the loop above passed size_t: the macro's arithmetic must come
  // out the same for a narrower type.
  EXPECT_EQ(ROMTOOLS_COMPRESS_BOUND(16777215u), romtools_compress_bound(romtools_format_lz77, 16777215u));
}

TEST(ApiFormatsCompress, NpcPackBoundMacroIsTheFunction) {
  // Small sizes are covered one by one, the middle in steps of 8192 from 16, and the end again one
  // by one, so rounding is tested at both limits without visiting every image size.
  std::vector<size_t> sizes;
  for (size_t n = 0; n <= 5000; ++n) sizes.push_back(n);
  for (size_t n = 16; n <= ROMTOOLS_NPC_MAX_IMAGE_SIZE; n += 8192) sizes.push_back(n);
  for (size_t n = ROMTOOLS_NPC_MAX_IMAGE_SIZE - 40; n <= ROMTOOLS_NPC_MAX_IMAGE_SIZE; ++n) sizes.push_back(n);
  for (const size_t n : sizes) {
    SCOPED_TRACE("n " + std::to_string(n));
    EXPECT_EQ(ROMTOOLS_NPC_PACK_BOUND(n), romtools_npc_pack_bound(n));
  }
}

TEST(ApiFormatsCompress, CompileTimeBoundHoldsEveryFormatsStream) {
  // A buffer sized by the macro alone takes the stream of random bytes in
  // every format and mode; a stream past it would hit the guard page.
  constexpr size_t in_size = 1280;
  constexpr size_t capacity = ROMTOOLS_COMPRESS_BOUND(in_size);
  // A static_assert accepts only a constant expression, so this line compiling is itself the test
  // that a caller can use the macro as an array size.
  static_assert(capacity > in_size, "an integer constant expression");
  const bytes input = test_support::make_random(in_size);
  const compressor_ptr compressor = new_compressor();
  ASSERT_TRUE(compressor);
  for (const format_case& f : FORMATS) {
    // The two extremes stand for all modes: no options, and everything the format takes at once.
    for (const unsigned options : {0u, f.options}) {
      SCOPED_TRACE(std::string(f.label) + " " + options_label(options));
      guarded_buffer out = guarded_buffer::output(capacity);
      size_t out_size = 0;
      ASSERT_EQ(romtools_compress(compressor.get(), f.format, options, input.data(), input.size(), out.data(),
                                  capacity, &out_size),
                romtools_ok);
      // More than the 4-byte header, so an empty stream cannot pass as one that fits.
      EXPECT_GT(out_size, 4u);
      EXPECT_LE(out_size, capacity);
    }
  }
}

TEST(ApiFormatsCompress, IncompressibleInputReachesNearTheBound) {
  // Random bytes: run-length is all literal blocks of 128, so its stream is
  // the bound without its 3 padding bytes; the filters' is the bound less 3.
  compressor_ptr compressor = new_compressor();
  ASSERT_TRUE(compressor);
  // 1280 is 10 full blocks of 128, and even, so diff16 accepts it too.
  const bytes input = test_support::make_random(1280);
  for (romtools_format format : {romtools_format_rle, romtools_format_diff8, romtools_format_diff16}) {
    SCOPED_TRACE(format);
    bytes out(romtools_compress_bound(format, input.size()));
    size_t size = 0;
    ASSERT_EQ(romtools_compress(compressor.get(), format, 0, input.data(), input.size(), out.data(), out.size(),
                                &size),
              romtools_ok);
    // Run-length gives 4 + 1280 + 10 = 1294 bytes against a bound of 1297, the filters 4 + 1280 =
    // 1284 against 1287. An exact match shows the bounds are reached, not just respected.
    EXPECT_EQ(size, out.size() - 3);
  }
}

TEST(ApiFormatsCompress, OutputTooSmallAtEverySizeNearTheStreamAndTheBound) {
  compressor_ptr compressor = new_compressor();
  ASSERT_TRUE(compressor);
  // One input that compresses and one that does not: the first puts the stream's size well apart
  // from the bound, the second brings the two close together.
  const bytes inputs[] = {test_support::make_text(1000), test_support::make_random(1000)};
  for (const bytes& input : inputs) {
    const guarded_buffer in = guarded_buffer::input(input);
    for (const format_case& f : FORMATS) {
      const unsigned options = f.options & ROMTOOLS_PAD;
      const size_t bound = romtools_compress_bound(f.format, input.size());
      // A first run with ample room gives the reference stream and its exact size, around which
      // the capacities are then chosen.
      bytes expected(bound);
      size_t stream_size = 0;
      ASSERT_EQ(romtools_compress(compressor.get(), f.format, options, input.data(), input.size(),
                                  expected.data(), expected.size(), &stream_size),
                romtools_ok);
      expected.resize(stream_size);
      std::vector<size_t> capacities;
      // From 4 bytes short to 4 bytes over, so the step from refused to accepted is pinned to the
      // byte. The condition keeps the unsigned subtraction from wrapping.
      for (size_t c = stream_size >= 4 ? stream_size - 4 : 0; c <= stream_size + 4; ++c) capacities.push_back(c);
      for (size_t c = bound - 2; c <= bound + 1; ++c) capacities.push_back(c);
      capacities.push_back(0);
      for (size_t capacity : capacities) {
        SCOPED_TRACE(std::string(f.label) + " capacity " + std::to_string(capacity) + " of stream " +
                     std::to_string(stream_size));
        guarded_buffer out = guarded_buffer::output(capacity);
        // A value no call here should produce, so a result that was never written cannot be
        // mistaken for a right one.
        size_t out_size = 12345;
        const romtools_result result = romtools_compress(compressor.get(), f.format, options, in.data(), in.size(),
                                                         out.data(), out.size(), &out_size);
        // The size is reported whether or not the stream fitted, so a caller refused for lack of
        // room can allocate this much and call again.
        EXPECT_EQ(out_size, stream_size);
        if (capacity < stream_size) {
          EXPECT_EQ(result, romtools_output_too_small);
          // All or nothing: a stream that does not fit leaves no partial bytes, even when it is a
          // single byte too long.
          EXPECT_TRUE(out.untouched_from(0));
        } else {
          EXPECT_EQ(result, romtools_ok);
          EXPECT_TRUE(out.prefix(stream_size) == expected);
        }
      }
    }
  }
}

TEST(ApiFormatsCompress, RefusalsLeaveTheOutputAlone) {
  compressor_ptr compressor = new_compressor();
  ASSERT_TRUE(compressor);
  const bytes input = text_bytes("abcdefgh");
  const bytes odd = text_bytes("abc");
  uint8_t* const no_output = nullptr;
  // Each row breaks one rule and keeps the others, so the result names that rule. format is an int
  // because the table needs values that are not in the enum, and input points at the local vectors
  // above, which outlive it.
  struct refusal {
    const char* label;
    romtools_compressor* compressor;
    int format;
    unsigned options;
    const bytes* input;
    bool null_out_size;
    romtools_result result;
  };
  const refusal table[] = {
      {"no compressor", nullptr, romtools_format_rle, 0, &input, false, romtools_bad_argument},
      {"no out_size", compressor.get(), romtools_format_rle, 0, &input, true, romtools_bad_argument},
      {"format 0", compressor.get(), 0, 0, &input, false, romtools_bad_type},
      {"format 0x20", compressor.get(), 0x20, 0, &input, false, romtools_bad_type},
      {"format 0x83", compressor.get(), 0x83, 0, &input, false, romtools_bad_type},
      {"huff4 best", compressor.get(), romtools_format_huff4, ROMTOOLS_BEST, &input, false, romtools_bad_argument},
      {"huff8 best", compressor.get(), romtools_format_huff8, ROMTOOLS_BEST, &input, false, romtools_bad_argument},
      {"diff8 best", compressor.get(), romtools_format_diff8, ROMTOOLS_BEST, &input, false, romtools_bad_argument},
      {"diff16 best", compressor.get(), romtools_format_diff16, ROMTOOLS_BEST, &input, false,
       romtools_bad_argument},
      {"lz77 unknown bit", compressor.get(), romtools_format_lz77, 0x8, &input, false, romtools_bad_argument},
      {"rle unknown bit", compressor.get(), romtools_format_rle, 0x80000000u, &input, false, romtools_bad_argument},
      {"diff16 odd size", compressor.get(), romtools_format_diff16, 0, &odd, false, romtools_odd_size},
  };
  for (const refusal& r : table) {
    SCOPED_TRACE(r.label);
    const guarded_buffer in = guarded_buffer::input(*r.input);
    // 1024 bytes are ample for these tiny inputs, so no row can be refused for lack of room
    // instead of for its own reason.
    guarded_buffer out = guarded_buffer::output(1024);
    size_t out_size = 12345;
    EXPECT_EQ(romtools_compress(r.compressor, static_cast<romtools_format>(r.format), r.options, in.data(), in.size(),
                                out.data(), out.size(), r.null_out_size ? nullptr : &out_size),
              r.result);
    EXPECT_TRUE(out.untouched_from(0));
    if (!r.null_out_size) {
      // A refused call sets the size to 0, unlike romtools_output_too_small, which reports the
      // size needed. A caller can tell the two apart by the result alone.
      EXPECT_EQ(out_size, 0u);
    }
  }
  size_t out_size = 12345;
  // A null pointer is refused when its size says there are bytes behind it: 4 bytes of input here,
  // 8 bytes of output in the next call.
  EXPECT_EQ(romtools_compress(compressor.get(), romtools_format_rle, 0, nullptr, 4, no_output, 0, &out_size),
            romtools_bad_argument);
  EXPECT_EQ(romtools_compress(compressor.get(), romtools_format_rle, 0, input.data(), input.size(), no_output, 8,
                              &out_size),
            romtools_bad_argument);
  // Too large, for every format, before any byte is read.
  bytes out(64);
  for (const format_case& f : FORMATS) {
    SCOPED_TRACE(f.label);
    // (On a 32-bit machine 1 << 32 is no size_t.)
    for (uint64_t wide : {uint64_t{ROMTOOLS_MAX_INPUT_SIZE} + 1, uint64_t{1} << 32, uint64_t{SIZE_MAX}}) {
      // The sizes are built in 64 bits so the list compiles everywhere. A size_t of 32 bits would
      // turn 1 << 32 into 0, an empty input, so that entry is passed over there.
      if (wide > SIZE_MAX) continue;
      const size_t size = static_cast<size_t>(wide);
      // The buffer holds 8 bytes while the size claims millions, so the size has to be refused
      // before the data is touched. SIZE_MAX is odd, which also fixes the order for diff16: too
      // large is reported ahead of odd size.
      EXPECT_EQ(romtools_compress(compressor.get(), f.format, 0, input.data(), size, out.data(), out.size(),
                                  &out_size),
                romtools_input_too_large);
    }
  }
  // An empty input with no pointer is fine.
  bytes empty_out(romtools_compress_bound(romtools_format_huff8, 0));
  // With size 0 there is nothing to read, so here a null input is accepted, in contrast to the
  // null input of 4 bytes above.
  EXPECT_EQ(romtools_compress(compressor.get(), romtools_format_huff8, 0, nullptr, 0, empty_out.data(),
                              empty_out.size(), &out_size),
            romtools_ok);
  // Freeing null must do nothing, as with free().
  romtools_compressor_free(nullptr);
}

// --- Decompress and check ---

struct bad_stream {
  const char* label;
  bytes stream;
  unsigned options;          // of check
  romtools_result result;    // of check
  // Where the report must say reading stopped. On success it is the stream's end, and for
  // left-over bytes the first of them. For a bad reference or run it is where that item starts: 6
  // in the row with distance 2, after the header, a flag byte and one literal.
  size_t stream_offset;
  // Bytes the BIOS would store past the declared size, for the routine the row's options select.
  // RLE_ABCCC declares 5 bytes and gives 3 without VRAM, 2 with it.
  size_t stored_past;
};

// Takes its left side by value, so a shared fixture such as RLE_ABCCC can be extended without
// being changed.
bytes operator+(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A Huffman stream of "ABBA": T = 1, the root's children both leaves ('A'
// for 0, 'B' for 1), one word with the bits 0110 at its top.
const bytes HUFF8_ABBA = {0x28, 0x04, 0x00, 0x00, 0x01, 0xC0, 0x41, 0x42, 0x00, 0x00, 0x00, 0x60};
// Decodes to "abccc". After the header with size 5, flag 0x01 starts a literal block of 1 + 1
// bytes, and 0x80 has its top bit set, a run of 0 + 3 copies of 'c'. Nine bytes in all.
const bytes RLE_ABCCC = {0x30, 0x05, 0x00, 0x00, 0x01, 'a', 'b', 0x80, 'c'};

// Each fault is one small change to a sound stream. In the LZ77 rows flag 0x40 makes the second
// item a reference: bytes 00 01 copy 3 bytes from distance 2 when only one has been written, and
// 00 00 copies 3 from distance 1, reaching 4 bytes where only 3 are declared. The Huffman row of
// 40 symbols has one word, and with 1-bit codes its 32 bits run out first. Rows with result ok
// also pin the offsets of sound streams.
std::vector<bad_stream> bad_streams() {
  return {
      // Any format.
      {"3 bytes", {0x30, 0x05, 0x00}, 0, romtools_short_header, 3, 0},
      {"empty", {}, 0, romtools_short_header, 0, 0},
      {"type 0x00", {0x00, 0x00, 0x00, 0x00}, 0, romtools_bad_type, 0, 0},
      {"type 0x11", {0x11, 0x01, 0x00, 0x00, 0x00}, 0, romtools_bad_type, 0, 0},
      {"type 0x20", {0x20, 0x00, 0x00, 0x00}, 0, romtools_bad_type, 0, 0},
      {"type 0x83", {0x83, 0x00, 0x00, 0x00}, 0, romtools_bad_type, 0, 0},
      // LZ77.
      {"lz77 sound", {0x10, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}, 0, romtools_ok, 8, 0},
      {"lz77 ends early", {0x10, 0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c'}, 0, romtools_truncated, 8, 0},
      {"lz77 distance 2 after 1 byte", {0x10, 0x04, 0x00, 0x00, 0x40, 'a', 0x00, 0x01}, 0,
       romtools_lz77_reference_before_start, 6, 0},
      {"lz77 reference past the size", {0x10, 0x03, 0x00, 0x00, 0x40, 'a', 0x00, 0x00}, 0, romtools_block_past_end,
       6, 0},
      {"lz77 a byte after", {0x10, 0x01, 0x00, 0x00, 0x00, 'a', 0x07}, 0, romtools_bytes_left_over, 6, 0},
      {"lz77 distance 1, vram", {0x10, 0x04, 0x00, 0x00, 0x40, 'a', 0x00, 0x00}, ROMTOOLS_VRAM,
       romtools_lz77_distance_one, 8, 0},
      {"lz77 odd size, vram", {0x10, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}, ROMTOOLS_VRAM, romtools_odd_size, 8, 0},
      // Run-length.
      // 5 bytes: RLUnCompWram stores 3 zeros past them, RLUnCompVram loses
      // the last one and stores 2 zeros past the size.
      {"rle sound", RLE_ABCCC, 0, romtools_ok, 9, 3},
      {"rle padded", RLE_ABCCC + bytes{0, 0, 0}, 0, romtools_ok, 12, 3},
      {"rle ends in a block", {0x30, 0x05, 0x00, 0x00, 0x01, 'a'}, 0, romtools_truncated, 4, 0},
      {"rle run past the size", {0x30, 0x04, 0x00, 0x00, 0x01, 'a', 'b', 0x80, 'c'}, 0, romtools_block_past_end, 7,
       0},
      {"rle a byte after", RLE_ABCCC + bytes{'x'}, 0, romtools_bytes_left_over, 9, 0},
      {"rle odd size, vram", RLE_ABCCC, ROMTOOLS_VRAM, romtools_odd_size, 9, 2},
      // Filters.
      {"diff8 sound", {0x81, 0x03, 0x00, 0x00, 0x05, 0x01, 0x01}, 0, romtools_ok, 7, 0},
      {"diff8 ends early", {0x81, 0x03, 0x00, 0x00, 0x05, 0x01}, 0, romtools_truncated, 6, 0},
      {"diff8 a byte after", {0x81, 0x03, 0x00, 0x00, 0x05, 0x01, 0x01, 0x07}, 0, romtools_bytes_left_over, 7, 0},
      {"diff8 odd size, vram", {0x81, 0x03, 0x00, 0x00, 0x05, 0x01, 0x01}, ROMTOOLS_VRAM, romtools_ok, 7, 1},
      {"diff16 sound", {0x82, 0x04, 0x00, 0x00, 0x34, 0x12, 0x01, 0x00}, 0, romtools_ok, 8, 0},
      {"diff16 ends inside a unit", {0x82, 0x04, 0x00, 0x00, 0x34, 0x12, 0x01}, 0, romtools_truncated, 6, 0},
      {"diff16 odd size", {0x82, 0x03, 0x00, 0x00, 0x34, 0x12, 0x01, 0x00}, 0, romtools_stores_past_end, 0, 1},
      // Huffman.
      {"huff8 sound", HUFF8_ABBA, 0, romtools_ok, 12, 0},
      {"huff8 ends in the table", {0x28, 0x04, 0x00, 0x00, 0x01, 0xC0, 0x41}, 0, romtools_truncated_tree, 7, 0},
      {"huff8 even T", {0x28, 0x04, 0x00, 0x00, 0x02, 0xC0, 0x41, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x60}, 0,
       romtools_even_tree_size, 4, 0},
      {"huff8 children past the table", {0x28, 0x04, 0x00, 0x00, 0x01, 0xC1, 0x41, 0x42, 0x00, 0x00, 0x00, 0x60}, 0,
       romtools_child_outside_tree, 5, 0},
      {"huff8 two nodes, one pair",
       {0x28, 0x04, 0x00, 0x00, 0x03, 0x00, 0xC0, 0xC0, 0x41, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x60}, 0,
       romtools_node_reached_twice, 6, 0},
      {"huff4 leaf 0x41", {0x24, 0x04, 0x00, 0x00, 0x01, 0xC0, 0x41, 0x42, 0x00, 0x00, 0x00, 0x60}, 0,
       romtools_leaf_too_wide, 6, 0},
      {"huff8 40 symbols in one word", {0x28, 0x28, 0x00, 0x00, 0x01, 0xC0, 0x41, 0x42, 0x00, 0x00, 0x00, 0x60}, 0,
       romtools_truncated, 12, 0},
      {"huff8 a zero after", HUFF8_ABBA + bytes{0x00}, 0, romtools_bytes_left_over, 12, 0},
      {"huff8 3 of 4 bytes", {0x28, 0x03, 0x00, 0x00, 0x01, 0xC0, 0x41, 0x42, 0x00, 0x00, 0x00, 0x60}, 0,
       romtools_ok, 12, 1},
  };
}

TEST(ApiFormatsCheck, HandBuiltStreamsGiveTheirFaultsAndOffsets) {
  for (const bad_stream& b : bad_streams()) {
    SCOPED_TRACE(b.label);
    const guarded_buffer in = guarded_buffer::input(b.stream);
    romtools_report report;
    // Many expected fields are 0, so a zeroed report would hide one that was never written. This
    // pattern makes such a field differ.
    std::memset(&report, 0x5A, sizeof report);
    // The second call only supplies the name for the message; gtest evaluates the streamed part
    // when the comparison fails.
    EXPECT_EQ(romtools_check(in.data(), in.size(), b.options, &report), b.result)
        << romtools_result_name(romtools_check(in.data(), in.size(), b.options, nullptr));
    // A readable header is reported even when the body is faulty. If the header is short or its
    // type unknown, nothing in it is taken as valid and both fields are 0, though the bytes may be
    // there to read.
    if (b.result != romtools_short_header && b.result != romtools_bad_type) {
      EXPECT_EQ(report.type, b.stream[0]);
      // The size is 24 bits, low byte first: 28 00 00 is 40.
      EXPECT_EQ(report.declared_size, size_t{b.stream[1]} | size_t{b.stream[2]} << 8 | size_t{b.stream[3]} << 16);
    } else {
      EXPECT_EQ(report.type, 0u);
      EXPECT_EQ(report.declared_size, 0u);
    }
    EXPECT_EQ(report.stream_offset, b.stream_offset);
    EXPECT_EQ(report.stored_past, b.stored_past);
  }
}

TEST(ApiFormatsCheck, TheHandBuiltSoundStreamsAreWhatTheOraclesDecode) {
  // The fixtures themselves, judged independently of the library.
  const huffman_reference::decode_result h = huffman_reference::decode_huffman(HUFF8_ABBA);
  ASSERT_EQ(h.status, huffman_reference::decode_status::ok);
  // The codes 0, 1, 1, 0 give A, B, B, A. Four symbols fill one output word, so the whole output
  // can be compared without cutting off a tail.
  EXPECT_TRUE(h.output == text_bytes("ABBA"));
  const formats_reference::decoded r = formats_reference::decode_rle(RLE_ABCCC);
  ASSERT_EQ(r.status, formats_reference::verdict::ok);
  EXPECT_TRUE(r.output == text_bytes("abccc"));
}

TEST(ApiFormatsDecompress, FaultsMatchCheckWithoutVram) {
  for (const bad_stream& b : bad_streams()) {
    // romtools_decompress takes no options, so rows whose verdict depends on VRAM have no
    // counterpart here.
    if (b.options != 0) continue;
    SCOPED_TRACE(b.label);
    const guarded_buffer in = guarded_buffer::input(b.stream);
    // The largest size declared by a row with a valid header is 40, so 64 bytes keep
    // romtools_output_too_small from hiding the fault under test.
    guarded_buffer out = guarded_buffer::output(64);
    size_t out_size = 12345;
    romtools_report report;
    const romtools_result result = romtools_decompress(in.data(), in.size(), out.data(), out.size(), &out_size,
                                                       &report);
    EXPECT_EQ(result, b.result);
    EXPECT_EQ(report.stream_offset, b.stream_offset);
    EXPECT_EQ(report.stored_past, b.stored_past);
    if (result == romtools_ok) {
      EXPECT_EQ(out_size, report.declared_size);
    } else {
      // After a fault no part of the output counts as decoded, even though the header's size was
      // readable and is still in the report.
      EXPECT_EQ(out_size, 0u);
    }
  }
  // The tail case gives exactly its 3 bytes, into exactly 3 bytes of room.
  const bytes abb = {0x28, 0x03, 0x00, 0x00, 0x01, 0xC0, 0x41, 0x42, 0x00, 0x00, 0x00, 0x60};
  // The BIOS would store a whole word, so this stream has one byte past its declared size. The
  // guard page right after 3 bytes shows that the library never writes that fourth byte.
  const guarded_buffer in = guarded_buffer::input(abb);
  guarded_buffer out = guarded_buffer::output(3);
  size_t out_size = 0;
  ASSERT_EQ(romtools_decompress(in.data(), in.size(), out.data(), out.size(), &out_size, nullptr), romtools_ok);
  EXPECT_TRUE(out.contents() == text_bytes("ABB"));
}

TEST(ApiFormatsDecompress, TooSmallAnOutputIsRefusedBeforeDecoding) {
  compressor_ptr compressor = new_compressor();
  ASSERT_TRUE(compressor);
  // 999 is 4 * 249 + 3, so the last output word is incomplete and the capacities just above the
  // size fall inside and then beyond it.
  const bytes input = test_support::make_text(999);
  for (const format_case& f : FORMATS) {
    if (f.format == romtools_format_diff16) continue;  // odd size
    SCOPED_TRACE(f.label);
    bytes stream(romtools_compress_bound(f.format, input.size()));
    size_t stream_size = 0;
    ASSERT_EQ(romtools_compress(compressor.get(), f.format, 0, input.data(), input.size(), stream.data(),
                                stream.size(), &stream_size),
              romtools_ok);
    stream.resize(stream_size);
    const guarded_buffer in = guarded_buffer::input(stream);
    // Below the size: refused; from the size on (and into the room LZ77
    // and Huffman use past it): decoded.
    for (size_t capacity = input.size() - 3; capacity <= input.size() + 40; ++capacity) {
      SCOPED_TRACE(capacity);
      guarded_buffer out = guarded_buffer::output(capacity);
      size_t out_size = 12345;
      romtools_report report;
      const romtools_result result =
          romtools_decompress(in.data(), in.size(), out.data(), out.size(), &out_size, &report);
      // The declared size is reported even when the output is refused, since it comes from the
      // header and not from decoding.
      EXPECT_EQ(report.declared_size, input.size());
      if (capacity < input.size()) {
        EXPECT_EQ(result, romtools_output_too_small);
        // As with compress, the size needed is handed back, so the caller can allocate it and try
        // again.
        EXPECT_EQ(out_size, input.size());
        EXPECT_TRUE(out.untouched_from(0));
        EXPECT_EQ(report.stream_offset, 0u);
        // Nothing was decoded, so the stream offset is still 0 and -1 says that no distance of one
        // was met.
        EXPECT_EQ(report.first_distance_one, -1);
      } else {
        EXPECT_EQ(result, romtools_ok);
        // Only the declared bytes are compared: room beyond them belongs to the caller's buffer,
        // and this test makes no demand on what it holds afterwards.
        EXPECT_TRUE(out.prefix(input.size()) == input);
      }
    }
  }
}

TEST(ApiFormatsDecompress, SizeAndBadArguments) {
  struct size_case {
    bytes stream;
    romtools_result result;
    size_t size;
  };
  // Four bytes are enough for a size, as only the header is read and no body follows in these
  // rows. One size byte is set at a time: 00 01 00 is 256 and 00 00 01 is 65536, which would
  // expose swapped bytes, and FF FF FF is the largest size the field can hold.
  const size_case table[] = {
      {{0x30, 0x05, 0x00, 0x00}, romtools_ok, 5},
      {{0x28, 0xFF, 0xFF, 0xFF}, romtools_ok, 16777215},
      {{0x82, 0x00, 0x01, 0x00}, romtools_ok, 256},
      {{0x10, 0x00, 0x00, 0x01}, romtools_ok, 65536},
      {{0x24, 0x01, 0x00}, romtools_short_header, 0},
      {{0x40, 0x01, 0x00, 0x00}, romtools_bad_type, 0},
  };
  for (const size_case& c : table) {
    SCOPED_TRACE(c.stream[0]);
    size_t size = 12345;
    EXPECT_EQ(romtools_decompressed_size(c.stream.data(), c.stream.size(), &size), c.result);
    // A refused header must overwrite the 12345 with 0, so that no stale size is used for an
    // allocation.
    EXPECT_EQ(size, c.size);
  }
  size_t size = 0;
  uint8_t out[8];
  EXPECT_EQ(romtools_decompressed_size(RLE_ABCCC.data(), RLE_ABCCC.size(), nullptr), romtools_bad_argument);
  EXPECT_EQ(romtools_decompressed_size(nullptr, 4, &size), romtools_bad_argument);
  // out_size is required, while the report beside it may be null, as the calls that succeed with a
  // null report show.
  EXPECT_EQ(romtools_decompress(RLE_ABCCC.data(), RLE_ABCCC.size(), out, sizeof out, nullptr, nullptr),
            romtools_bad_argument);
  EXPECT_EQ(romtools_decompress(nullptr, 4, out, sizeof out, &size, nullptr), romtools_bad_argument);
  EXPECT_EQ(romtools_decompress(RLE_ABCCC.data(), RLE_ABCCC.size(), nullptr, 8, &size, nullptr),
            romtools_bad_argument);
  EXPECT_EQ(romtools_check(nullptr, 4, 0, nullptr), romtools_bad_argument);
  // Both bits are valid for compress, but check accepts only VRAM, the one option that changes how
  // a finished stream is judged.
  EXPECT_EQ(romtools_check(RLE_ABCCC.data(), RLE_ABCCC.size(), ROMTOOLS_BEST, nullptr), romtools_bad_argument);
  EXPECT_EQ(romtools_check(RLE_ABCCC.data(), RLE_ABCCC.size(), ROMTOOLS_PAD, nullptr), romtools_bad_argument);
  // An empty stream of each format decodes with no output at all.
  for (uint8_t type : {0x30, 0x81, 0x82, 0x24, 0x28}) {
    SCOPED_TRACE(type);
    // Even with no symbols a Huffman stream carries its tree: T = 1, a root and two leaves, 4
    // bytes in all, and no data word after them. The leaves 0 and 1 fit in 4 bits, so the same
    // bytes serve both widths. The other formats need only their header.
    const bytes empty = type == 0x24 || type == 0x28 ? bytes{type, 0, 0, 0, 0x01, 0xC0, 0x00, 0x01}
                                                     : bytes{type, 0, 0, 0};
    size = 12345;
    // No output is due, so a null buffer with capacity 0 is accepted here, whereas null with a
    // capacity of 8 was refused above.
    EXPECT_EQ(romtools_decompress(empty.data(), empty.size(), nullptr, 0, &size, nullptr), romtools_ok);
    EXPECT_EQ(size, 0u);
  }
}

// --- Results ---

TEST(ApiFormatsResults, EveryNewResultHasItsValueAndOwnName) {
  struct named {
    romtools_result result;
    int value;
    const char* name;
  };
  // Numbers and texts are written out instead of taken from the header, so renumbering or
  // rewording a result fails here. A new result needs a row of its own.
  const named table[] = {
      {romtools_short_header, 26, "not a BIOS stream: shorter than the 4-byte header"},
      {romtools_bad_type, 27, "not a BIOS stream: unknown type byte"},
      {romtools_truncated, 28, "stream ends before its announced size"},
      {romtools_block_past_end, 29, "block, run or reference past the announced size"},
      {romtools_bytes_left_over, 30, "bytes left over after the stream"},
      {romtools_truncated_tree, 31, "Huffman stream ends inside its tree table"},
      {romtools_even_tree_size, 32, "even Huffman tree size (bit stream read misaligned)"},
      {romtools_child_outside_tree, 33, "Huffman node's children outside the tree table"},
      {romtools_node_reached_twice, 34, "Huffman node reached twice (not a tree)"},
      {romtools_leaf_too_wide, 35, "Huffman leaf wider than 4 bits in a 4-bit stream"},
      {romtools_stores_past_end, 36, "the BIOS stores bytes past the announced size"},
      {romtools_odd_size, 37, "odd size (the 16-bit writes cannot store it exactly)"},
  };
  std::vector<std::string> seen;
  // Starts with the names of values 0 to 25. Each row then adds its own, so every new name is
  // compared with the older ones and with the rows before it, and no two can share a text.
  for (int value = 0; value <= 25; ++value) seen.push_back(romtools_result_name(static_cast<romtools_result>(value)));
  for (const named& n : table) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(static_cast<int>(n.result), n.value);  // the values are the ABI
    EXPECT_STREQ(romtools_result_name(n.result), n.name);
    for (const std::string& other : seen) EXPECT_NE(other, n.name);
    seen.push_back(n.name);
  }
  // 38 is the first value after the table, where a lookup that is off by one would fail. Once a
  // result takes that value, it has to leave this list.
  for (int unknown : {38, 39, 63}) {
    SCOPED_TRACE(unknown);
    EXPECT_STREQ(romtools_result_name(static_cast<romtools_result>(unknown)), "unknown result");
  }
}

}  // namespace
