// SPDX-License-Identifier: MIT
// lz77_api_test.cpp - the LZ77 half of the public C API, called as other
// programs call it: through include/romtools.h and libromtools.so.1.
//
// Streams are judged by the tests' independent decoder (tests/oracles,
// written from the format description), and compared byte for byte with
// what kelp's encoder and dulse's compress modes write, which the API must
// reproduce. Faults are hand-built streams whose offsets follow from the
// format. Every output sits against a guard page and every input is
// read-only, so a write past out_capacity or into the input crashes the
// test; outputs start as a canary, so "nothing written" is checked too.
// The deprecated functions are what this file tests.
#define ROMTOOLS_DISABLE_DEPRECATE_WARNINGS

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "guard_page.h"
#include "kelp_encode.h"
#include "lz77/lz77_compress.h"
#include "lz77_decode.h"
#include "romtools.h"
#include "sample_inputs.h"

using namespace romtools;

namespace {

using bytes = std::vector<uint8_t>;
using test_support::guarded_buffer;
using lz77_reference::lz77_token;

bytes text_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

// kelp's own stream for the input, from its encoder.
bytes kelp_stream(const bytes& input) {
  bytes stream(static_cast<size_t>(lz77_worst_case_size(static_cast<int64_t>(input.size()))));
  stream.resize(static_cast<size_t>(
      kelp_encode(input.data(), static_cast<int32_t>(input.size()), stream.data())));
  return stream;
}

// dulse compress's stream for the input in the given mode.
bytes dulse_stream(const bytes& input, unsigned options) {
  encode_options modes;
  modes.vram = (options & ROMTOOLS_LZ77_VRAM) != 0;
  modes.best = (options & ROMTOOLS_LZ77_BEST) != 0;
  modes.pad = (options & ROMTOOLS_LZ77_PAD) != 0;
  const int32_t n = static_cast<int32_t>(input.size());
  bytes stream(static_cast<size_t>(lz77_encode_capacity(n)));
  int32_t length = 0;
  EXPECT_EQ(lz77_encode(nullptr, input.data(), n, modes, stream.data(), &length), encode_ok);
  stream.resize(static_cast<size_t>(length));
  return stream;
}

std::string mode_label(unsigned options) {
  std::string label = "mode";
  if (options == 0) label += " 0 (kelp)";
  if (options & ROMTOOLS_LZ77_VRAM) label += " vram";
  if (options & ROMTOOLS_LZ77_BEST) label += " best";
  if (options & ROMTOOLS_LZ77_PAD) label += " pad";
  return label;
}

// Compresses a read-only copy of the input into a guarded output of
// exactly `capacity` bytes. Returns the result; *stream gets the bytes.
romtools_result compress_guarded(romtools_lz77_compressor* compressor, const bytes& input, unsigned options,
                                 size_t capacity, bytes* stream, size_t* out_size) {
  const guarded_buffer in = guarded_buffer::input(input);
  guarded_buffer out = guarded_buffer::output(capacity);
  *out_size = 12345;
  const romtools_result result =
      romtools_lz77_compress(compressor, in.data(), in.size(), options, out.data(), out.size(), out_size);
  *stream = result == romtools_ok ? out.prefix(*out_size) : bytes();
  if (result != romtools_ok) {
    EXPECT_TRUE(out.untouched_from(0)) << "written on " << romtools_result_name(result);
  }
  return result;
}

// The stream decodes, with the independent decoder, to the input; anything
// after the last token is PAD's zero bytes; VRAM streams hold no distance-1
// reference.
void expect_valid_stream(const bytes& stream, const bytes& input, unsigned options) {
  std::vector<lz77_token> tokens;
  const lz77_reference::decode_result r = lz77_reference::decode_lz77(stream, &tokens);
  ASSERT_EQ(r.status, lz77_reference::decode_status::ok) << lz77_reference::decode_status_name(r.status);
  EXPECT_TRUE(r.output == input);
  if (options & ROMTOOLS_LZ77_PAD) {
    EXPECT_EQ(stream.size() % 4, 0u);
    EXPECT_LT(stream.size() - r.consumed, 4u);
    for (size_t k = r.consumed; k < stream.size(); ++k) EXPECT_EQ(stream[k], 0) << "padding byte " << k;
  } else {
    EXPECT_EQ(r.consumed, stream.size());
  }
  if (options & ROMTOOLS_LZ77_VRAM) {
    for (const lz77_token& t : tokens) {
      EXPECT_FALSE(t.is_reference && t.distance == 1) << "distance 1 at stream offset " << t.stream_offset;
    }
  }
}

struct sample {
  std::string label;
  bytes data;
};

// The format's edge cases and the benchmarks' kinds of input.
std::vector<sample> samples() {
  std::vector<sample> all = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"abcdabceabc", text_bytes("abcdabceabc")},
      {"hello world, hello", text_bytes("hello world, hello")},
      {"40 zeros", bytes(40, 0)},
      {"runs after pairs of different bytes", text_bytes("abbbbbcdddeeeeeeeeeeeeeeeeeeeeefgggg")},
      {"70,000 zeros", bytes(70000, 0)},
  };
  for (const test_support::sample_kind& kind : test_support::SAMPLE_KINDS) {
    all.push_back({std::string(kind.label) + " 40 KiB", kind.make(40 * 1024)});
  }
  return all;
}

const unsigned ALL_MODES[] = {
    0,
    ROMTOOLS_LZ77_VRAM,
    ROMTOOLS_LZ77_BEST,
    ROMTOOLS_LZ77_PAD,
    ROMTOOLS_LZ77_VRAM | ROMTOOLS_LZ77_BEST,
    ROMTOOLS_LZ77_VRAM | ROMTOOLS_LZ77_PAD,
    ROMTOOLS_LZ77_BEST | ROMTOOLS_LZ77_PAD,
    ROMTOOLS_LZ77_VRAM | ROMTOOLS_LZ77_BEST | ROMTOOLS_LZ77_PAD,
};

struct compressor_deleter {
  void operator()(romtools_lz77_compressor* c) const { romtools_lz77_compressor_free(c); }
};
using compressor_ptr = std::unique_ptr<romtools_lz77_compressor, compressor_deleter>;

compressor_ptr new_compressor() {
  compressor_ptr c(romtools_lz77_compressor_create());
  if (!c) ADD_FAILURE() << "romtools_lz77_compressor_create returned NULL";
  return c;
}

// --- The library itself ---

TEST(ApiLibrary, CallsGoToTheSharedLibrary) {
  // The test links the static library as well, for kelp's encoder; the API
  // it calls must be the shared library's.
  const void* functions[] = {
      reinterpret_cast<const void*>(&romtools_version),
      reinterpret_cast<const void*>(&romtools_lz77_compress),
      reinterpret_cast<const void*>(&romtools_lz77_decompress),
      reinterpret_cast<const void*>(&romtools_npc_unpack),
      reinterpret_cast<const void*>(&romtools_npc_pack),
  };
  for (const void* f : functions) {
    Dl_info info;
    ASSERT_NE(dladdr(f, &info), 0);
    const std::string file = info.dli_fname;
    EXPECT_NE(file.find("libromtools.so.1"), std::string::npos) << file;
  }
}

TEST(ApiLibrary, VersionIsTheProjectsVersion) {
  EXPECT_STREQ(romtools_version(), ROMTOOLS_TEST_PROJECT_VERSION);
  EXPECT_STREQ(ROMTOOLS_VERSION_STRING, ROMTOOLS_TEST_PROJECT_VERSION);
  const std::string from_parts = std::to_string(ROMTOOLS_VERSION_MAJOR) + "." +
                                 std::to_string(ROMTOOLS_VERSION_MINOR) + "." +
                                 std::to_string(ROMTOOLS_VERSION_PATCH);
  EXPECT_EQ(from_parts, ROMTOOLS_VERSION_STRING);
}

TEST(ApiLibrary, VersionNumberIsTheVersionsParts) {
  // The project's version string, parsed here, not the header's macros.
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(ROMTOOLS_TEST_PROJECT_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
  EXPECT_EQ(ROMTOOLS_VERSION_NUMBER, major * 10000 + minor * 100 + patch);
  EXPECT_EQ(romtools_version_number(), major * 10000 + minor * 100 + patch);
  // The release that added romtools_version_number.
  EXPECT_GE(romtools_version_number(), 10100u);
#if ROMTOOLS_VERSION_NUMBER < 10100
#error "ROMTOOLS_VERSION_NUMBER is not usable in #if"
#endif
}

TEST(ApiLibrary, EveryResultHasItsOwnName) {
  struct named {
    romtools_result result;
    int value;
    const char* name;
  };
  const named table[] = {
      {romtools_ok, 0, "ok"},
      {romtools_bad_argument, 1, "bad argument"},
      {romtools_out_of_memory, 2, "out of memory"},
      {romtools_output_too_small, 3, "output buffer too small"},
      {romtools_input_too_large, 4, "input too large for the format"},
      {romtools_lz77_short_header, 5, "not an LZ77 stream: shorter than the 4-byte header"},
      {romtools_lz77_bad_type, 6, "not an LZ77 stream: type byte not 0x10"},
      {romtools_lz77_truncated, 7, "LZ77 stream ends before its announced size"},
      {romtools_lz77_reference_before_start, 8, "LZ77 reference before the start of the output"},
      {romtools_lz77_reference_past_end, 9, "LZ77 reference past the announced size"},
      {romtools_lz77_bytes_left_over, 10, "bytes left over after the LZ77 stream"},
      {romtools_lz77_distance_one, 11, "LZ77 reference of distance 1 (decoded wrongly to VRAM)"},
      {romtools_lz77_odd_size, 12, "odd LZ77 decoded size (last byte not written to VRAM)"},
      {romtools_npc_not_compressed, 13, "not an NPC container: no compressed section"},
      {romtools_npc_prg_size_mismatch, 14, "decompressed PRG-ROM does not match expected size"},
      {romtools_npc_chr_size_mismatch, 15, "decompressed CHR-ROM does not match expected size"},
      {romtools_npc_truncated, 16, "truncated NPC container"},
      {romtools_npc_corrupt, 17, "corrupt NPC container"},
      {romtools_pack_not_ines, 18, "not an iNES image (no \"NES\" 0x1A signature)"},
      {romtools_pack_trainer, 19, "the image has a trainer, which an NPC container cannot carry"},
      {romtools_pack_nes2_prg_size, 20, "NES 2.0 PRG-ROM size beyond what header byte 4 can state"},
      {romtools_pack_nes2_chr_size, 21, "NES 2.0 CHR-ROM size beyond what header byte 5 can state"},
      {romtools_pack_prg_too_large, 22, "PRG-ROM of 128 units or more; an NPC container holds at most 127"},
      {romtools_pack_chr_too_large, 23, "CHR-ROM of 128 units or more; an NPC container holds at most 127"},
      {romtools_pack_wrong_length, 24, "the image's length is not the one its header announces"},
      {romtools_pack_lzo_failed, 25, "liblzo2 failed to compress a section"},
  };
  for (const named& n : table) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(static_cast<int>(n.result), n.value);  // the values are the ABI
    ASSERT_NE(romtools_result_name(n.result), nullptr);
    EXPECT_STREQ(romtools_result_name(n.result), n.name);
  }
  // Values the enum can hold in C++ (its range is 0..63) past the last one
  // (formats_api_test.cpp names 26..37); header_c_test.c passes others, as
  // C and ctypes callers may.
  for (int unknown : {38, 39, 63}) {
    SCOPED_TRACE(unknown);
    EXPECT_STREQ(romtools_result_name(static_cast<romtools_result>(unknown)), "unknown result");
  }
}

// --- Compress ---

TEST(ApiLz77Compress, BoundIsTheLongestStreamOfAnyMode) {
  struct bound_case {
    size_t in_size;
    size_t bound;  // 4 + n + ceil(n / 8) + 3
  };
  const bound_case table[] = {
      {0, 7}, {1, 9}, {7, 15}, {8, 16}, {9, 18}, {1000, 1132},
      {16777215, 4 + 16777215 + 2097152 + 3},
      {SIZE_MAX - 1, SIZE_MAX}, {SIZE_MAX, SIZE_MAX},  // saturates, never wraps
  };
  for (const bound_case& c : table) {
    SCOPED_TRACE(c.in_size);
    EXPECT_EQ(romtools_lz77_compress_bound(c.in_size), c.bound);
  }
}

TEST(ApiLz77Compress, EveryModeGivesDulsesStreamAndRoundTrips) {
  compressor_ptr compressor = new_compressor();
  ASSERT_TRUE(compressor);
  for (const sample& s : samples()) {
    for (unsigned options : ALL_MODES) {
      SCOPED_TRACE(s.label + ", " + mode_label(options));
      bytes stream;
      size_t out_size = 0;
      ASSERT_EQ(compress_guarded(compressor.get(), s.data, options, romtools_lz77_compress_bound(s.data.size()),
                                 &stream, &out_size),
                romtools_ok);
      EXPECT_EQ(out_size, stream.size());
      expect_valid_stream(stream, s.data, options);
      EXPECT_TRUE(stream == dulse_stream(s.data, options)) << "not dulse compress's stream";
      if (options == 0) {
        EXPECT_TRUE(stream == kelp_stream(s.data)) << "not kelp's stream";
      }
      if (options & ROMTOOLS_LZ77_BEST) {
        bytes greedy;
        size_t greedy_size = 0;
        compress_guarded(compressor.get(), s.data, options & ~ROMTOOLS_LZ77_BEST,
                         romtools_lz77_compress_bound(s.data.size()), &greedy, &greedy_size);
        EXPECT_LE(stream.size(), greedy.size());
      }
    }
  }
}

TEST(ApiLz77Compress, BoundIsReachedByIncompressibleInput) {
  // Eight different bytes are eight literals: 4 + 8 + 1 = 13 bytes, padded
  // to 16, the bound. Random data is all literals, within the bound.
  compressor_ptr compressor = new_compressor();
  ASSERT_TRUE(compressor);
  const bytes eight = text_bytes("01234567");
  bytes stream;
  size_t out_size = 0;
  ASSERT_EQ(compress_guarded(compressor.get(), eight, ROMTOOLS_LZ77_PAD, romtools_lz77_compress_bound(8), &stream,
                             &out_size),
            romtools_ok);
  EXPECT_EQ(out_size, romtools_lz77_compress_bound(8));
  for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{4099}, size_t{65536}}) {
    const bytes random = test_support::make_random(n);
    for (unsigned options : ALL_MODES) {
      SCOPED_TRACE(std::to_string(n) + " random bytes, " + mode_label(options));
      ASSERT_EQ(compress_guarded(compressor.get(), random, options, romtools_lz77_compress_bound(n), &stream,
                                 &out_size),
                romtools_ok);
      expect_valid_stream(stream, random, options);
    }
  }
}

TEST(ApiLz77Compress, OutputTooSmallWritesNothingAndSaysTheSize) {
  compressor_ptr compressor = new_compressor();
  ASSERT_TRUE(compressor);
  const bytes input = test_support::make_text(5000);
  for (unsigned options : ALL_MODES) {
    SCOPED_TRACE(mode_label(options));
    const bytes expected = dulse_stream(input, options);
    bytes stream;
    size_t out_size = 0;
    // One byte short, and no room at all: nothing written, the size needed.
    for (size_t capacity : {expected.size() - 1, size_t{0}}) {
      SCOPED_TRACE(capacity);
      EXPECT_EQ(compress_guarded(compressor.get(), input, options, capacity, &stream, &out_size),
                romtools_output_too_small);
      EXPECT_EQ(out_size, expected.size());
    }
    // Exactly the stream's length, below the bound: through the working buffer.
    ASSERT_LT(expected.size(), romtools_lz77_compress_bound(input.size()));
    EXPECT_EQ(compress_guarded(compressor.get(), input, options, expected.size(), &stream, &out_size), romtools_ok);
    EXPECT_TRUE(stream == expected);
  }
  // A NULL output with capacity 0 is a valid (empty) buffer.
  size_t out_size = 0;
  EXPECT_EQ(romtools_lz77_compress(compressor.get(), input.data(), input.size(), 0, nullptr, 0, &out_size),
            romtools_output_too_small);
  EXPECT_EQ(out_size, kelp_stream(input).size());
}

TEST(ApiLz77Compress, BadArgumentsAreRefused) {
  compressor_ptr compressor = new_compressor();
  ASSERT_TRUE(compressor);
  const uint8_t input[3] = {1, 2, 3};
  uint8_t out[64];
  struct bad_case {
    const char* label;
    romtools_lz77_compressor* compressor;
    const void* in;
    size_t in_size;
    unsigned options;
    void* out;
    size_t out_capacity;
    bool out_size;
  };
  const bad_case table[] = {
      {"no compressor", nullptr, input, 3, 0, out, 64, true},
      {"no out_size", compressor.get(), input, 3, 0, out, 64, false},
      {"NULL input with a size", compressor.get(), nullptr, 3, 0, out, 64, true},
      {"NULL output with a capacity", compressor.get(), input, 3, 0, nullptr, 64, true},
      {"option bit 8", compressor.get(), input, 3, 8u, out, 64, true},
      {"option bit 31", compressor.get(), input, 3, 0x80000000u, out, 64, true},
      {"NPC's fast bit beside a known one", compressor.get(), input, 3, ROMTOOLS_LZ77_PAD | 0x10u, out, 64, true},
  };
  for (const bad_case& c : table) {
    SCOPED_TRACE(c.label);
    size_t out_size = 99;
    std::memset(out, test_support::CANARY, sizeof out);
    EXPECT_EQ(romtools_lz77_compress(c.compressor, c.in, c.in_size, c.options, c.out, c.out_capacity,
                                     c.out_size ? &out_size : nullptr),
              romtools_bad_argument);
    if (c.out_size) {
      EXPECT_EQ(out_size, 0u);
    }
    for (uint8_t b : out) ASSERT_EQ(b, test_support::CANARY);
  }
  // NULL input with size 0 is the empty input: the header alone.
  size_t out_size = 0;
  ASSERT_EQ(romtools_lz77_compress(compressor.get(), nullptr, 0, 0, out, sizeof out, &out_size), romtools_ok);
  EXPECT_EQ(bytes(out, out + out_size), (bytes{0x10, 0, 0, 0}));
}

TEST(ApiLz77Compress, InputAboveTheHeadersSizeIsTooLarge) {
  compressor_ptr compressor = new_compressor();
  ASSERT_TRUE(compressor);
  const bytes largest(ROMTOOLS_LZ77_MAX_INPUT_SIZE, 0);
  std::vector<uint8_t> out(romtools_lz77_compress_bound(largest.size() + 1));
  size_t out_size = 0;
  // One byte more than 24 bits can state: refused, not cut to 0 bytes.
  const bytes too_large(largest.size() + 1, 0);
  EXPECT_EQ(romtools_lz77_compress(compressor.get(), too_large.data(), too_large.size(), 0, out.data(), out.size(),
                                   &out_size),
            romtools_input_too_large);
  EXPECT_EQ(out_size, 0u);
  // Sizes that a 32-bit cast would wrap to something small are refused
  // before a byte of the (one-byte) input is read.
  // (On a 32-bit machine only SIZE_MAX is a size_t.)
  for (uint64_t wide : {uint64_t{1} << 32, (uint64_t{1} << 32) + 5, uint64_t{SIZE_MAX}}) {
    if (wide > SIZE_MAX) continue;
    const size_t size = static_cast<size_t>(wide);
    SCOPED_TRACE(size);
    EXPECT_EQ(romtools_lz77_compress(compressor.get(), largest.data(), size, 0, out.data(), out.size(), &out_size),
              romtools_input_too_large);
  }
  // The largest input is accepted, and its header states its size.
  ASSERT_EQ(romtools_lz77_compress(compressor.get(), largest.data(), largest.size(), 0, out.data(), out.size(),
                                   &out_size),
            romtools_ok);
  EXPECT_EQ(bytes(out.begin(), out.begin() + 4), (bytes{0x10, 0xFF, 0xFF, 0xFF}));
  const lz77_reference::decode_result r = lz77_reference::decode_lz77(out.data(), out_size);
  EXPECT_EQ(r.status, lz77_reference::decode_status::ok);
  EXPECT_TRUE(r.output == largest);
}

TEST(ApiLz77Compress, OneCompressorServesManyInputs) {
  // The state is reset at every call: a compressor that has seen other
  // inputs gives the same stream as a fresh one.
  compressor_ptr reused = new_compressor();
  ASSERT_TRUE(reused);
  for (const sample& s : samples()) {
    for (unsigned options : {0u, ROMTOOLS_LZ77_VRAM}) {
      SCOPED_TRACE(s.label + ", " + mode_label(options));
      compressor_ptr fresh = new_compressor();
      ASSERT_TRUE(fresh);
      bytes from_reused, from_fresh;
      size_t size = 0;
      ASSERT_EQ(compress_guarded(reused.get(), s.data, options, romtools_lz77_compress_bound(s.data.size()),
                                 &from_reused, &size),
                romtools_ok);
      ASSERT_EQ(compress_guarded(fresh.get(), s.data, options, romtools_lz77_compress_bound(s.data.size()),
                                 &from_fresh, &size),
                romtools_ok);
      EXPECT_TRUE(from_reused == from_fresh);
    }
  }
}

TEST(ApiLz77Compress, TwoThreadsCompressAtOnceWithTheirOwnCompressors) {
  const bytes inputs[2] = {test_support::make_text(256 * 1024), test_support::make_code(256 * 1024)};
  const bytes expected[2] = {kelp_stream(inputs[0]), kelp_stream(inputs[1])};
  constexpr int ROUNDS = 6;
  bool same[2][ROUNDS] = {};
  auto work = [&](int which) {
    romtools_lz77_compressor* compressor = romtools_lz77_compressor_create();
    if (compressor == nullptr) return;
    bytes out(romtools_lz77_compress_bound(inputs[which].size()));
    for (int round = 0; round < ROUNDS; ++round) {
      size_t out_size = 0;
      const romtools_result result = romtools_lz77_compress(compressor, inputs[which].data(), inputs[which].size(),
                                                            0, out.data(), out.size(), &out_size);
      same[which][round] = result == romtools_ok && bytes(out.begin(), out.begin() + out_size) == expected[which];
    }
    romtools_lz77_compressor_free(compressor);
  };
  std::thread first(work, 0);
  std::thread second(work, 1);
  first.join();
  second.join();
  for (int which = 0; which < 2; ++which) {
    for (int round = 0; round < ROUNDS; ++round) {
      EXPECT_TRUE(same[which][round]) << "thread " << which << ", round " << round;
    }
  }
}

TEST(ApiLz77Compress, FreeAcceptsNull) {
  romtools_lz77_compressor_free(nullptr);
  romtools_lz77_compressor* compressor = romtools_lz77_compressor_create();
  ASSERT_NE(compressor, nullptr);
  romtools_lz77_compressor_free(compressor);
}

// --- Decompress, check ---

// A hand-built stream and what the strict decoder must find in it; the
// offsets follow from the format (header 4 bytes, a flag byte before each
// group, a literal 1 byte, a reference 2).
struct stream_case {
  const char* label;
  bytes stream;
  romtools_result result;
  size_t declared_size;
  size_t stream_offset;
  size_t output_offset;
  size_t distance;
  size_t references;
  int64_t first_distance_one;
  size_t padding;
  bytes output;  // on romtools_ok
};

// 16 literals, then a group of eight 18-byte references at distance 16
// that ends exactly at the announced size of 160, then 8 bytes that are
// not padding. The decoder takes that group on its fast path, which copies
// each reference in 16-byte chunks and so writes 14 bytes past the size
// before it finds the bytes left over: the API must give it the room.
bytes long_references_then_bytes_over() {
  bytes stream = {0x10, 160, 0, 0};
  for (int group = 0; group < 2; ++group) {
    stream.push_back(0x00);
    for (int k = 0; k < 8; ++k) stream.push_back(static_cast<uint8_t>('a' + group * 8 + k));
  }
  stream.push_back(0xFF);
  for (int k = 0; k < 8; ++k) {
    stream.push_back(0xF0);  // length 15 + 3 = 18, distance (0x0 << 8 | 0x0F) + 1 = 16
    stream.push_back(0x0F);
  }
  stream.insert(stream.end(), 8, 0x77);
  return stream;
}

std::vector<stream_case> stream_cases() {
  return {
      {"eight long references to the size, then 8 bytes over", long_references_then_bytes_over(),
       romtools_lz77_bytes_left_over, 160, 4 + 9 + 9 + 17, 160, 0, 8, -1, 0, {}},
      {"empty file", {}, romtools_lz77_short_header, 0, 0, 0, 0, 0, -1, 0, {}},
      {"three header bytes", {0x10, 0, 0}, romtools_lz77_short_header, 0, 3, 0, 0, 0, -1, 0, {}},
      {"type 0x11", {0x11, 0, 0, 0}, romtools_lz77_bad_type, 0, 0, 0, 0, 0, -1, 0, {}},
      {"RL type 0x30", {0x30, 3, 0, 0, 0x00, 'a'}, romtools_lz77_bad_type, 0, 0, 0, 0, 0, -1, 0, {}},
      {"header alone, size 0", {0x10, 0, 0, 0}, romtools_ok, 0, 4, 0, 0, 0, -1, 0, {}},
      {"three literals", {0x10, 3, 0, 0, 0x00, 'a', 'b', 'c'}, romtools_ok, 3, 8, 3, 0, 0, -1, 0,
       {'a', 'b', 'c'}},
      {"a run by distance 1", {0x10, 4, 0, 0, 0x40, 'a', 0x00, 0x00}, romtools_ok, 4, 8, 4, 0, 1, 1, 0,
       {'a', 'a', 'a', 'a'}},
      {"unused flag bits 0", {0x10, 2, 0, 0, 0x00, 'x', 'y'}, romtools_ok, 2, 7, 2, 0, 0, -1, 0, {'x', 'y'}},
      {"two bytes of padding", {0x10, 1, 0, 0, 0x00, 'a', 0x00, 0x00}, romtools_ok, 1, 8, 1, 0, 0, -1, 2, {'a'}},
      {"size 0x030201 stated, no flag byte", {0x10, 0x01, 0x02, 0x03}, romtools_lz77_truncated, 0x030201, 4, 0, 0,
       0, -1, 0, {}},
      {"ends inside a literal run", {0x10, 4, 0, 0, 0x00, 'a'}, romtools_lz77_truncated, 4, 6, 1, 0, 0, -1, 0, {}},
      {"ends inside a reference", {0x10, 5, 0, 0, 0x40, 'a', 0x00}, romtools_lz77_truncated, 5, 7, 1, 0, 0, -1, 0,
       {}},
      {"distance 1 at the start", {0x10, 3, 0, 0, 0x80, 0x00, 0x00}, romtools_lz77_reference_before_start, 3, 5, 0,
       1, 0, -1, 0, {}},
      {"distance 2 after one byte", {0x10, 4, 0, 0, 0x40, 'a', 0x00, 0x01}, romtools_lz77_reference_before_start,
       4, 6, 1, 2, 0, -1, 0, {}},
      {"distance 4096 after a run", {0x10, 9, 0, 0, 0x60, 'a', 0x00, 0x00, 0x0F, 0xFF},
       romtools_lz77_reference_before_start, 9, 8, 4, 4096, 1, 1, 0, {}},
      {"reference past the size", {0x10, 3, 0, 0, 0x40, 'a', 0x00, 0x00}, romtools_lz77_reference_past_end, 3, 6,
       1, 0, 0, -1, 0, {}},
      {"one byte over", {0x10, 1, 0, 0, 0x00, 'a', 0x00}, romtools_lz77_bytes_left_over, 1, 6, 1, 0, 0, -1, 0, {}},
      {"a non-zero pad byte", {0x10, 1, 0, 0, 0x00, 'a', 0x00, 0x01}, romtools_lz77_bytes_left_over, 1, 6, 1, 0, 0,
       -1, 0, {}},
      {"four zero bytes", {0x10, 1, 0, 0, 0x00, 'a', 0, 0, 0, 0}, romtools_lz77_bytes_left_over, 1, 6, 1, 0, 0, -1,
       0, {}},
  };
}

void expect_report(const romtools_lz77_report& r, const stream_case& c) {
  EXPECT_EQ(r.declared_size, c.declared_size);
  EXPECT_EQ(r.stream_offset, c.stream_offset);
  EXPECT_EQ(r.output_offset, c.output_offset);
  EXPECT_EQ(r.distance, c.distance);
  EXPECT_EQ(r.references, c.references);
  EXPECT_EQ(r.first_distance_one, c.first_distance_one);
  EXPECT_EQ(r.padding, c.padding);
}

TEST(ApiLz77Decompress, HandBuiltStreamsGiveTheirFaultsAndOffsets) {
  for (const stream_case& c : stream_cases()) {
    SCOPED_TRACE(c.label);
    const guarded_buffer in = guarded_buffer::input(c.stream);
    // The independent decoder agrees on whether the stream decodes.
    const lz77_reference::decode_result oracle = lz77_reference::decode_lz77(c.stream);
    const bool oracle_ok = oracle.status == lz77_reference::decode_status::ok ||
                           oracle.status == lz77_reference::decode_status::bad_unused_flag_bits;
    EXPECT_EQ(oracle_ok, c.result == romtools_ok || c.result == romtools_lz77_bytes_left_over);

    size_t size = 77;
    const romtools_result header_result = romtools_lz77_decompressed_size(in.data(), in.size(), &size);
    const bool header_good = c.result != romtools_lz77_short_header && c.result != romtools_lz77_bad_type;
    EXPECT_EQ(header_result, header_good ? romtools_ok : c.result);
    EXPECT_EQ(size, c.declared_size);

    // Decompress, with and without the decoder's slack.
    for (size_t slack : {size_t{0}, size_t{ROMTOOLS_LZ77_DECOMPRESS_SLACK}}) {
      SCOPED_TRACE("slack " + std::to_string(slack));
      guarded_buffer out = guarded_buffer::output(c.declared_size > 0x10000 ? 0 : c.declared_size + slack);
      romtools_lz77_report report;
      size_t out_size = 77;
      const romtools_result result =
          romtools_lz77_decompress(in.data(), in.size(), out.data(), out.size(), &out_size, &report);
      if (c.declared_size > 0x10000) {
        // Too large for the buffer: nothing decoded, the size needed.
        EXPECT_EQ(result, romtools_output_too_small);
        EXPECT_EQ(out_size, c.declared_size);
        EXPECT_EQ(report.declared_size, c.declared_size);
        EXPECT_EQ(report.stream_offset, 0u);
        EXPECT_EQ(report.first_distance_one, -1);
        continue;
      }
      EXPECT_EQ(result, c.result) << romtools_result_name(result);
      expect_report(report, c);
      if (c.result == romtools_ok) {
        EXPECT_EQ(out_size, c.output.size());
        EXPECT_TRUE(out.prefix(c.output.size()) == c.output);
      } else {
        EXPECT_EQ(out_size, 0u);
      }
    }

    // Check, without the VRAM option: the same verdict and report, and no
    // report at all is allowed.
    romtools_lz77_report report;
    std::memset(&report, 0xEE, sizeof report);
    EXPECT_EQ(romtools_lz77_check(in.data(), in.size(), 0, &report), c.result);
    expect_report(report, c);
    EXPECT_EQ(romtools_lz77_check(in.data(), in.size(), 0, nullptr), c.result);
  }
}

TEST(ApiLz77Decompress, KelpsStreamsDecodeIntoEveryCapacityFromTheSizeOn) {
  // Large enough for the decoder's fast path; each capacity from the exact
  // size (through a working buffer) to size + slack (straight into out).
  for (const test_support::sample_kind& kind : test_support::SAMPLE_KINDS) {
    const bytes input = kind.make(20000);
    const bytes stream = kelp_stream(input);
    const guarded_buffer in = guarded_buffer::input(stream);
    for (size_t extra = 0; extra <= ROMTOOLS_LZ77_DECOMPRESS_SLACK + 1; ++extra) {
      SCOPED_TRACE(std::string(kind.label) + ", capacity size + " + std::to_string(extra));
      guarded_buffer out = guarded_buffer::output(input.size() + extra);
      size_t out_size = 0;
      romtools_lz77_report report;
      ASSERT_EQ(romtools_lz77_decompress(in.data(), in.size(), out.data(), out.size(), &out_size, &report),
                romtools_ok);
      EXPECT_EQ(out_size, input.size());
      EXPECT_TRUE(out.prefix(input.size()) == input);
      EXPECT_EQ(report.stream_offset, stream.size());
      EXPECT_EQ(report.output_offset, input.size());
    }
    // One byte short: nothing written, the size needed.
    guarded_buffer small = guarded_buffer::output(input.size() - 1);
    size_t out_size = 0;
    EXPECT_EQ(romtools_lz77_decompress(in.data(), in.size(), small.data(), small.size(), &out_size, nullptr),
              romtools_output_too_small);
    EXPECT_EQ(out_size, input.size());
    EXPECT_TRUE(small.untouched_from(0));
  }
}

TEST(ApiLz77Decompress, AFaultDeepInAStreamHasItsOutputOffset) {
  // kelp's stream of 20000 text bytes, cut after 5000 stream bytes: the
  // decoder stops there with the bytes it produced, which are the input's.
  const bytes input = test_support::make_text(20000);
  bytes stream = kelp_stream(input);
  stream.resize(5000);
  const lz77_reference::decode_result oracle = lz77_reference::decode_lz77(stream);
  ASSERT_EQ(oracle.status, lz77_reference::decode_status::truncated);
  const guarded_buffer in = guarded_buffer::input(stream);
  guarded_buffer out = guarded_buffer::output(input.size() + ROMTOOLS_LZ77_DECOMPRESS_SLACK);
  romtools_lz77_report report;
  size_t out_size = 0;
  EXPECT_EQ(romtools_lz77_decompress(in.data(), in.size(), out.data(), out.size(), &out_size, &report),
            romtools_lz77_truncated);
  EXPECT_EQ(report.declared_size, input.size());
  EXPECT_EQ(report.output_offset, oracle.output.size());
  EXPECT_EQ(report.stream_offset, stream.size());
  EXPECT_TRUE(out.prefix(report.output_offset) == oracle.output);
}

TEST(ApiLz77Decompress, BadArgumentsAreRefused) {
  const uint8_t stream[8] = {0x10, 3, 0, 0, 0x00, 'a', 'b', 'c'};
  uint8_t out[64];
  size_t out_size = 5;
  EXPECT_EQ(romtools_lz77_decompress(stream, sizeof stream, out, sizeof out, nullptr, nullptr),
            romtools_bad_argument);
  EXPECT_EQ(romtools_lz77_decompress(nullptr, 8, out, sizeof out, &out_size, nullptr), romtools_bad_argument);
  EXPECT_EQ(out_size, 0u);
  EXPECT_EQ(romtools_lz77_decompress(stream, sizeof stream, nullptr, 64, &out_size, nullptr), romtools_bad_argument);
  size_t size = 5;
  EXPECT_EQ(romtools_lz77_decompressed_size(stream, sizeof stream, nullptr), romtools_bad_argument);
  EXPECT_EQ(romtools_lz77_decompressed_size(nullptr, 8, &size), romtools_bad_argument);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(romtools_lz77_check(nullptr, 8, 0, nullptr), romtools_bad_argument);
  // NULL with size 0 is the empty input, too short for a header.
  EXPECT_EQ(romtools_lz77_decompress(nullptr, 0, out, sizeof out, &out_size, nullptr), romtools_lz77_short_header);
  EXPECT_EQ(romtools_lz77_decompressed_size(nullptr, 0, &size), romtools_lz77_short_header);
  EXPECT_EQ(romtools_lz77_check(nullptr, 0, 0, nullptr), romtools_lz77_short_header);
  // The header of size 0 needs no output at all.
  const uint8_t empty[4] = {0x10, 0, 0, 0};
  EXPECT_EQ(romtools_lz77_decompress(empty, 4, nullptr, 0, &out_size, nullptr), romtools_ok);
  EXPECT_EQ(out_size, 0u);
}

TEST(ApiLz77Check, VramOptionRefusesDistanceOneThenOddSizes) {
  struct vram_case {
    const char* label;
    bytes stream;
    romtools_result with_vram;
    int64_t first_distance_one;
  };
  const vram_case table[] = {
      {"even, no distance 1", {0x10, 4, 0, 0, 0x00, 'a', 'b', 'c', 'd'}, romtools_ok, -1},
      {"odd, no distance 1", {0x10, 3, 0, 0, 0x00, 'a', 'b', 'c'}, romtools_lz77_odd_size, -1},
      {"even, distance 1 at offset 1", {0x10, 4, 0, 0, 0x40, 'a', 0x00, 0x00}, romtools_lz77_distance_one, 1},
      // "ab", distance 2 of length 3, then distance 1 at offset 5: both faults, distance 1 named.
      {"odd, distance 1 at offset 5", {0x10, 9, 0, 0, 0x30, 'a', 'b', 0x00, 0x01, 0x10, 0x00},
       romtools_lz77_distance_one, 5},
      {"empty", {0x10, 0, 0, 0}, romtools_ok, -1},
  };
  for (const vram_case& c : table) {
    SCOPED_TRACE(c.label);
    const guarded_buffer in = guarded_buffer::input(c.stream);
    romtools_lz77_report report;
    EXPECT_EQ(romtools_lz77_check(in.data(), in.size(), ROMTOOLS_LZ77_VRAM, &report), c.with_vram);
    EXPECT_EQ(report.first_distance_one, c.first_distance_one);
    EXPECT_EQ(report.stream_offset, c.stream.size());  // the stream decodes
    EXPECT_EQ(romtools_lz77_check(in.data(), in.size(), ROMTOOLS_LZ77_VRAM, nullptr), c.with_vram);
    EXPECT_EQ(romtools_lz77_check(in.data(), in.size(), 0, &report), romtools_ok);
  }
  // A stream that does not decode gives its own fault, VRAM or not.
  const uint8_t truncated[6] = {0x10, 4, 0, 0, 0x00, 'a'};
  EXPECT_EQ(romtools_lz77_check(truncated, 6, ROMTOOLS_LZ77_VRAM, nullptr), romtools_lz77_truncated);
  // Compress's other options mean nothing to check.
  for (unsigned options : {ROMTOOLS_LZ77_BEST, ROMTOOLS_LZ77_PAD, ROMTOOLS_LZ77_VRAM | 0x8u}) {
    SCOPED_TRACE(options);
    EXPECT_EQ(romtools_lz77_check(truncated, 6, options, nullptr), romtools_bad_argument);
  }
}

TEST(ApiLz77Check, StreamsOfTheVramModeAreVramSafe) {
  compressor_ptr compressor = new_compressor();
  ASSERT_TRUE(compressor);
  for (const sample& s : samples()) {
    SCOPED_TRACE(s.label);
    const bytes kelp = kelp_stream(s.data);
    bytes vram;
    size_t size = 0;
    ASSERT_EQ(compress_guarded(compressor.get(), s.data, ROMTOOLS_LZ77_VRAM, romtools_lz77_compress_bound(s.data.size()),
                               &vram, &size),
              romtools_ok);
    const romtools_result expected = s.data.size() % 2 != 0 ? romtools_lz77_odd_size : romtools_ok;
    romtools_lz77_report report;
    EXPECT_EQ(romtools_lz77_check(vram.data(), vram.size(), ROMTOOLS_LZ77_VRAM, &report), expected);
    EXPECT_EQ(report.first_distance_one, -1);
    // kelp's own stream: distance 1 wherever the tokens have one.
    std::vector<lz77_token> tokens;
    lz77_reference::decode_lz77(kelp, &tokens);
    int64_t first = -1;
    int64_t at = 0;
    for (const lz77_token& t : tokens) {
      if (first < 0 && t.is_reference && t.distance == 1) first = at;
      at += t.length;
    }
    EXPECT_EQ(romtools_lz77_check(kelp.data(), kelp.size(), 0, &report), romtools_ok);
    EXPECT_EQ(report.first_distance_one, first);
    EXPECT_EQ(report.references,
              static_cast<size_t>(std::count_if(tokens.begin(), tokens.end(),
                                                [](const lz77_token& t) { return t.is_reference; })));
  }
}

}  // namespace
