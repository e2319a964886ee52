// SPDX-License-Identifier: MIT
// scan_api_test.cpp - the C API's functions for streams inside larger
// buffers: romtools_find_stream_size (one stream at the start of a buffer)
// and romtools_scan (every stream of a GBA ROM), through include/romtools.h
// and libromtools.so.1.
//
// A stream's length is known by construction: the hand-built streams count
// their own bytes, and an encoded stream is what the encoder wrote without
// padding (the same data with ROMTOOLS_PAD must give the same length back).
// Inputs are read-only copies that end at a guard page, so a read past the
// buffer crashes the test. The scan is held to two references: what `dulse
// scan --json` prints for the same ROM (the built program, run as a user
// runs it) and rom_scan, the library's own scan, called directly.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "guard_page.h"
#include "rom_fixture.h"
#include "rom/rom_scan.h"
#include "romtools.h"
#include "run_program.h"
#include "test_files.h"

using namespace romtools;
using json = nlohmann::json;
using test_support::guarded_buffer;

namespace {

using bytes = std::vector<uint8_t>;

bytes concat(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// --- romtools_find_stream_size ---

struct found_stream {
  romtools_result result;
  size_t stream_size;
  romtools_report report;
};

found_stream find(const bytes& buffer) {
  const guarded_buffer in = guarded_buffer::input(buffer);
  found_stream f;
  f.stream_size = 12345;
  std::memset(&f.report, 0xA5, sizeof f.report);
  f.result = romtools_find_stream_size(in.data(), in.size(), &f.stream_size, &f.report);
  return f;
}

bytes decompress_prefix(const bytes& buffer, size_t length) {
  const bytes stream(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
  size_t size = 0;
  EXPECT_EQ(romtools_decompressed_size(stream.data(), stream.size(), &size), romtools_ok);
  bytes out(size);
  EXPECT_EQ(romtools_decompress(stream.data(), stream.size(), out.data(), out.size(), &size, nullptr), romtools_ok);
  return out;
}

// A stream, what it decodes to, and its length: hand-built, byte by byte.
struct built_stream {
  const char* label;
  bytes stream;
  bytes data;
  size_t stored_past;  // what RLUnCompWram and the like store past the size
};

const built_stream BUILT[] = {
    // header (type, 24-bit size), flag byte 0 (three literals)
    {"lz77", {0x10, 3, 0, 0, 0x00, 'a', 'b', 'c'}, {'a', 'b', 'c'}, 0},
    // header, literal 'x', then a reference of length 3 at distance 1
    {"lz77 reference", {0x10, 4, 0, 0, 0x40, 'x', 0x00, 0x00}, {'x', 'x', 'x', 'x'}, 0},
    // header, a run block (0x80 | length - 3) of 5 'A'; RLUnCompWram
    // writes zeros up to the next multiple of 4
    {"rle", {0x30, 5, 0, 0, 0x82, 'A'}, {'A', 'A', 'A', 'A', 'A'}, 3},
    // header, a literal block (length - 1) of 2 bytes, a run of 3 'B'
    {"rle literals", {0x30, 5, 0, 0, 0x01, 'p', 'q', 0x80, 'B'}, {'p', 'q', 'B', 'B', 'B'}, 3},
    // header, the differences 1, 1, 1
    {"diff8", {0x81, 3, 0, 0, 1, 1, 1}, {1, 2, 3}, 0},
    // header, the 16-bit differences 0x0201, 0x0101
    {"diff16", {0x82, 4, 0, 0, 0x01, 0x02, 0x01, 0x01}, {0x01, 0x02, 0x02, 0x03}, 0},
};

// What follows a stream in the buffer, and whether its zeros are padding.
struct tail_case {
  const char* label;
  bytes tail;  // 0 for each byte that must be zero padding
  bool padding;
};

TEST(ApiFindStreamSize, HandBuiltStreamsFollowedByOtherBytesPaddingOrNothing) {
  for (const built_stream& b : BUILT) {
    SCOPED_TRACE(b.label);
    const size_t length = b.stream.size();
    const size_t pad = (4 - length % 4) % 4;
    std::vector<tail_case> tails = {
        {"nothing", {}, false},
        {"another stream's header", {0x10, 0x20, 0x00, 0x00, 0x00}, false},
        {"one byte", {0xEE}, false},
        {"four zeros", {0, 0, 0, 0}, false},
        {"zeros then more", bytes(pad, 0x00), false},
    };
    tails.back().tail.insert(tails.back().tail.end(), {0x00, 0x00, 0x00, 0x00, 0x55});
    if (pad > 0) tails.push_back({"zeros to a multiple of 4", bytes(pad, 0x00), true});
    for (const tail_case& t : tails) {
      SCOPED_TRACE(t.label);
      const bytes buffer = concat(b.stream, t.tail);
      const found_stream f = find(buffer);
      ASSERT_EQ(f.result, romtools_ok) << romtools_result_name(f.result);
      EXPECT_EQ(f.stream_size, length);
      EXPECT_EQ(f.report.padding, t.padding ? pad : 0u);
      EXPECT_EQ(f.report.stream_offset, length + f.report.padding);
      EXPECT_EQ(f.report.type, buffer[0]);
      EXPECT_EQ(f.report.declared_size, b.data.size());
      EXPECT_EQ(f.report.output_offset, b.data.size());
      EXPECT_EQ(f.report.stored_past, b.stored_past);
      EXPECT_EQ(decompress_prefix(buffer, f.stream_size), b.data);
    }
  }
}

struct format_case {
  const char* label;
  romtools_format format;
};

const format_case FORMATS[] = {
    {"lz77", romtools_format_lz77}, {"huff4", romtools_format_huff4}, {"huff8", romtools_format_huff8},
    {"rle", romtools_format_rle},   {"diff8", romtools_format_diff8}, {"diff16", romtools_format_diff16},
};

bytes compress(romtools_format format, const bytes& data, unsigned options) {
  romtools_compressor* c = romtools_compressor_create();
  bytes out(romtools_compress_bound(format, data.size()));
  size_t size = 0;
  EXPECT_EQ(romtools_compress(c, format, options, data.data(), data.size(), out.data(), out.size(), &size),
            romtools_ok);
  romtools_compressor_free(c);
  out.resize(size);
  return out;
}

// Every format's encoded streams, at sizes around every rounding, alone,
// padded by the encoder, before other bytes and before another stream.
TEST(ApiFindStreamSize, EveryFormatsStreamsInLargerBuffers) {
  for (const format_case& f : FORMATS) {
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 64u, 301u, 1000u}) {
      if (f.format == romtools_format_diff16 && n % 2 != 0) continue;
      SCOPED_TRACE(std::string(f.label) + " size " + std::to_string(n));
      bytes data(n);
      for (size_t k = 0; k < n; ++k) data[k] = static_cast<uint8_t>(k % 50 < 25 ? 'r' : k * 7 % 11);
      const bytes stream = compress(f.format, data, 0);
      const bytes padded = compress(f.format, data, ROMTOOLS_PAD);
      ASSERT_EQ(padded.size() % 4, 0u);
      ASSERT_EQ(bytes(padded.begin(), padded.begin() + static_cast<std::ptrdiff_t>(stream.size())), stream);
      const bytes next = compress(romtools_format_rle, bytes(40, 0x33), 0);
      const struct {
        const char* label;
        bytes buffer;
        size_t padding;
      } rows[] = {
          {"alone", stream, 0},
          {"padded", padded, padded.size() - stream.size()},
          {"before other bytes", concat(stream, {0xC3, 0x00, 0x00}), 0},
          {"padded, before another stream", concat(padded, next), 0},
      };
      for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const found_stream got = find(r.buffer);
        ASSERT_EQ(got.result, romtools_ok) << romtools_result_name(got.result);
        EXPECT_EQ(got.stream_size, stream.size());
        EXPECT_EQ(got.report.padding, r.padding);
        EXPECT_EQ(got.report.type, static_cast<unsigned>(f.format));
        EXPECT_EQ(decompress_prefix(r.buffer, got.stream_size), data);
        // A Huffman size that is not whole words: the rest of the last
        // word is stored past it; no other format stores past through the
        // routine that writes to any memory but run-length, with zeros.
        const size_t rest = (4 - n % 4) % 4;
        const bool stores = f.format == romtools_format_huff4 || f.format == romtools_format_huff8 ||
                            f.format == romtools_format_rle;
        EXPECT_EQ(got.report.stored_past, stores ? rest : 0u);
      }
    }
  }
}

TEST(ApiFindStreamSize, FaultsAreDecompressFaults) {
  const struct {
    const char* label;
    bytes buffer;
    romtools_result result;
    size_t stream_offset;
  } rows[] = {
      {"empty", {}, romtools_short_header, 0},
      {"short header", {0x10, 0x01}, romtools_short_header, 2},
      {"unknown type", {0x42, 0x01, 0x00, 0x00, 0x00}, romtools_bad_type, 0},
      // 8 literals announced, one there
      {"lz77 truncated", {0x10, 0x08, 0x00, 0x00, 0x00, 'a'}, romtools_truncated, 6},
      // a reference at distance 1 before anything is produced
      {"lz77 reference before start", {0x10, 0x03, 0x00, 0x00, 0x80, 0x00, 0x00, 0xEE},
       romtools_lz77_reference_before_start, 5},
      // a run of 5 where 2 are announced
      {"rle run past end", {0x30, 0x02, 0x00, 0x00, 0x82, 'A', 0xEE}, romtools_block_past_end, 4},
      // an odd 16-bit filter size, never decoded
      {"diff16 odd size", {0x82, 0x03, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00}, romtools_stores_past_end, 0},
      // tree size byte T = 2, even
      {"huffman even tree size", {0x28, 0x04, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00},
       romtools_even_tree_size, 4},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    const found_stream f = find(r.buffer);
    EXPECT_EQ(f.result, r.result) << romtools_result_name(f.result);
    EXPECT_EQ(f.stream_size, 0u);
    EXPECT_EQ(f.report.stream_offset, r.stream_offset);
    // The same fault and offset as decompress finds in the same bytes.
    const guarded_buffer in = guarded_buffer::input(r.buffer);
    bytes out(64);
    size_t size = 0;
    romtools_report report;
    EXPECT_EQ(romtools_decompress(in.data(), in.size(), out.data(), out.size(), &size, &report), r.result);
    EXPECT_EQ(report.stream_offset, r.stream_offset);
    EXPECT_EQ(report.stored_past, f.report.stored_past);
  }
}

TEST(ApiFindStreamSize, NullArguments) {
  const bytes stream = BUILT[0].stream;
  size_t size = 99;
  romtools_report report;
  std::memset(&report, 0xA5, sizeof report);
  romtools_report untouched;
  std::memset(&untouched, 0xA5, sizeof untouched);
  EXPECT_EQ(romtools_find_stream_size(stream.data(), stream.size(), nullptr, &report), romtools_bad_argument);
  EXPECT_EQ(romtools_find_stream_size(nullptr, 4, &size, &report), romtools_bad_argument);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(std::memcmp(&report, &untouched, sizeof report), 0);
  size = 99;
  EXPECT_EQ(romtools_find_stream_size(nullptr, 0, &size, &report), romtools_short_header);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(report.stream_offset, 0u);
  EXPECT_EQ(romtools_find_stream_size(stream.data(), stream.size(), &size, nullptr), romtools_ok);
  EXPECT_EQ(size, stream.size());
}

// --- romtools_scan ---

struct scan_list {
  std::vector<romtools_scan_stream> streams;
  romtools_scan_result summary;  // streams NULL
};

scan_list api_scan(const bytes& rom, const romtools_scan_options* options) {
  const guarded_buffer in = guarded_buffer::input(rom);
  romtools_scan_result* result = nullptr;
  const romtools_result r = romtools_scan(in.data(), in.size(), options, &result);
  EXPECT_EQ(r, romtools_ok) << romtools_result_name(r);
  scan_list list{};
  if (result == nullptr) return list;
  EXPECT_EQ(result->streams == nullptr, result->count == 0);
  list.streams.assign(result->streams, result->streams + result->count);
  list.summary = *result;
  list.summary.streams = nullptr;
  romtools_scan_free(result);
  return list;
}

const char* format_word(unsigned type) {
  stream_format format;
  return type <= 0xFF && format_of_type(static_cast<uint8_t>(type), &format) ? format_row(format).word : "?";
}

// The scan's options, as romtools_scan_options and as dulse scan's arguments.
struct scan_case {
  const char* label;
  romtools_scan_options options;
  std::vector<std::string> arguments;
};

std::vector<scan_case> scan_cases() {
  const romtools_scan_options defaults = ROMTOOLS_SCAN_DEFAULT_OPTIONS;
  std::vector<scan_case> cases = {{"defaults", defaults, {}}};
  scan_case some = {"run-length and 8-bit Huffman", defaults, {"--format=rle", "--format=huff8"}};
  some.options.formats = ROMTOOLS_SCAN_RLE | ROMTOOLS_SCAN_HUFF8;
  cases.push_back(some);
  scan_case filters = {"filters, 100..5000 bytes", defaults,
                       {"--format=diff8", "--format=diff16", "--min-size=100", "--max-size=5000"}};
  filters.options.formats = ROMTOOLS_SCAN_DIFF8 | ROMTOOLS_SCAN_DIFF16;
  filters.options.min_size = 100;
  filters.options.max_size = 5000;
  cases.push_back(filters);
  scan_case sizes = {"sizes 4..8 MiB, no limit", defaults, {"--min-size=4", "--max-size=8388608", "--no-limit"}};
  sizes.options.min_size = 4;
  sizes.options.max_size = 8388608;
  sizes.options.work_limit = ROMTOOLS_SCAN_NO_WORK_LIMIT;
  cases.push_back(sizes);
  scan_case lz77 = {"LZ77 alone", defaults, {"--format=lz77"}};
  lz77.options.formats = ROMTOOLS_SCAN_LZ77;
  cases.push_back(lz77);
  return cases;
}

struct dulse_scan {
  int exit_code;
  json list;
  std::string err;
};

dulse_scan run_dulse_scan(const test_support::temp_dir& dir, const bytes& rom, const std::vector<std::string>& args) {
  const std::string path = dir / "rom.gba";
  test_support::write_file(path, rom);
  std::vector<std::string> argv = {"dulse", "scan", "--json"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(path);
  const test_support::run_result r = test_support::run_program(DULSE_PATH, argv);
  EXPECT_TRUE(r.started) << r.start_error;
  EXPECT_TRUE(json::accept(r.out)) << r.out.substr(0, 200);
  const json doc = json::parse(r.out, nullptr, false);
  EXPECT_EQ(doc.value("schema", 0), 1) << r.out.substr(0, 200);
  return {r.exit_code, doc.is_object() ? doc.value("streams", json::array()) : json::array(), r.err};
}

void expect_same_as_dulse(const scan_list& api, const dulse_scan& d) {
  ASSERT_TRUE(d.list.is_array());
  ASSERT_EQ(d.list.size(), api.streams.size());
  for (size_t k = 0; k < api.streams.size(); ++k) {
    const romtools_scan_stream& s = api.streams[k];
    const json want = {{"offset", s.offset},
                       {"address", ROM_BASE_ADDRESS + s.offset},
                       {"format", format_word(s.type)},
                       {"stream_size", s.stream_size},
                       {"decoded_size", s.decoded_size},
                       {"pointers", s.pointers}};
    // Where the pointers are is dulse's alone (the C API counts them): as
    // many as the count, and the rest of the object the API's figures.
    json got = d.list[k];
    const bool located = got.contains("pointer_offsets") && got["pointer_offsets"].is_array() &&
                         got["pointer_offsets"].size() == s.pointers;
    got.erase("pointer_offsets");
    if (!located || got != want) {
      ADD_FAILURE() << "stream " << k << ": dulse " << d.list[k].dump() << ", the API " << want.dump();
      return;
    }
  }
}

void expect_same_as_rom_scan(const bytes& rom, const scan_list& api, const romtools_scan_options& options) {
  rom_scan_options o;
  o.formats = options.formats;
  o.min_size = static_cast<uint32_t>(options.min_size);
  o.max_size = static_cast<uint32_t>(options.max_size);
  o.work_limit = options.work_limit;
  rom_scan_result direct;
  ASSERT_EQ(rom_scan(rom.data(), rom.size(), o, &direct), rom_scan_ok);
  EXPECT_EQ(api.summary.count, direct.count);
  EXPECT_EQ(api.summary.work_limit, direct.work_limit);
  EXPECT_EQ(api.summary.work_done, direct.work_done);
  EXPECT_EQ(api.summary.unchecked, direct.unchecked);
  EXPECT_EQ(api.summary.first_unchecked, direct.first_unchecked);
  ASSERT_EQ(api.streams.size(), direct.count);
  for (size_t k = 0; k < direct.count; ++k) {
    const rom_stream& want = direct.streams[k];
    const romtools_scan_stream& got = api.streams[k];
    SCOPED_TRACE("stream " + std::to_string(k));
    EXPECT_EQ(got.offset, want.offset);
    EXPECT_EQ(got.type, format_row(want.format).type_byte);
    EXPECT_EQ(got.stream_size, want.stream_size);
    EXPECT_EQ(got.decoded_size, want.decoded_size);
    EXPECT_EQ(got.pointers, want.pointers);
  }
  rom_scan_free(&direct);
}

TEST(ApiScan, CallsReachTheSharedLibrary) {
  for (const void* f : {reinterpret_cast<const void*>(&romtools_scan),
                        reinterpret_cast<const void*>(&romtools_scan_free),
                        reinterpret_cast<const void*>(&romtools_find_stream_size)}) {
    Dl_info info;
    ASSERT_NE(dladdr(f, &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("libromtools.so.1"), std::string::npos) << info.dli_fname;
  }
}

TEST(ApiScan, GeneratedRomsAsDulseScanAndRomScanSeeThem) {
  test_support::temp_dir dir("api-scan");
  for (uint32_t seed : {3u, 4u}) {
    const rom_fixture::generated_rom rom = rom_fixture::make_rom(seed);
    for (const scan_case& c : scan_cases()) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", " + c.label);
      const scan_list api = api_scan(rom.bytes, &c.options);
      EXPECT_EQ(api.summary.unchecked, 0u);
      EXPECT_EQ(api.summary.first_unchecked, 0u);
      const dulse_scan d = run_dulse_scan(dir, rom.bytes, c.arguments);
      EXPECT_EQ(d.exit_code, 0) << d.err;
      EXPECT_EQ(d.err, "");
      expect_same_as_dulse(api, d);
      expect_same_as_rom_scan(rom.bytes, api, c.options);
      // Each stream the fixture placed in the window is found, with its own
      // figures, and find_stream_size gives its length at its offset.
      for (const rom_fixture::placed_stream& p : rom.streams) {
        if ((c.options.formats >> p.format & 1) == 0 || p.data.size() < c.options.min_size ||
            p.data.size() > c.options.max_size) {
          continue;
        }
        bool listed = false;
        for (const romtools_scan_stream& s : api.streams) {
          if (s.offset != p.offset) continue;
          listed = true;
          EXPECT_EQ(s.type, format_row(p.format).type_byte);
          EXPECT_EQ(s.stream_size, p.stream_size);
          EXPECT_EQ(s.decoded_size, p.data.size());
          EXPECT_EQ(s.pointers, p.pointers);
        }
        EXPECT_TRUE(listed) << "the stream at 0x" << std::hex << p.offset;
        size_t length = 0;
        EXPECT_EQ(romtools_find_stream_size(rom.bytes.data() + p.offset, rom.bytes.size() - p.offset, &length,
                                            nullptr),
                  romtools_ok);
        EXPECT_EQ(length, p.stream_size);
      }
    }
  }
}

// A ROM whose every aligned word is 10 00 04 00: each is an LZ77 candidate
// that decodes 1 KiB in full, so 256 KiB of them spend more than the default
// limit for the ROM's size (8 x 256 KiB + 64 MiB).
bytes rom_past_the_default_limit() {
  bytes rom(256 * 1024);
  for (size_t k = 0; k < rom.size(); k += 4) {
    rom[k] = 0x10;
    rom[k + 2] = 0x04;
  }
  return rom;
}

TEST(ApiScan, TheWorkLimitAsDulseScanReportsIt) {
  test_support::temp_dir dir("api-scan");
  const bytes rom = rom_past_the_default_limit();
  const scan_list limited = api_scan(rom, nullptr);
  EXPECT_EQ(limited.summary.work_limit, 8 * uint64_t{rom.size()} + (uint64_t{64} << 20));
  EXPECT_GT(limited.summary.unchecked, 0u);
  EXPECT_GE(limited.summary.work_done, limited.summary.work_limit);
  ASSERT_FALSE(limited.streams.empty());
  EXPECT_LT(limited.streams.back().offset, limited.summary.first_unchecked);
  const romtools_scan_options defaults = ROMTOOLS_SCAN_DEFAULT_OPTIONS;
  expect_same_as_rom_scan(rom, limited, defaults);

  const dulse_scan d = run_dulse_scan(dir, rom, {});
  EXPECT_EQ(d.exit_code, 1);
  expect_same_as_dulse(limited, d);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(d.err, m,
                                std::regex("warning: ([0-9]+) candidate streams? not decoded from offset 0x([0-9A-F]+) "
                                           "on: the scan's work limit \\(([0-9]+) decoded bytes?\\)")))
      << d.err;
  EXPECT_EQ(std::stoull(m[1].str()), limited.summary.unchecked);
  EXPECT_EQ(std::stoull(m[2].str(), nullptr, 16), limited.summary.first_unchecked);
  EXPECT_EQ(std::stoull(m[3].str()), limited.summary.work_limit);

  // --no-limit: every candidate decoded, every word a stream.
  romtools_scan_options none = defaults;
  none.work_limit = ROMTOOLS_SCAN_NO_WORK_LIMIT;
  const scan_list all = api_scan(rom, &none);
  EXPECT_EQ(all.summary.work_limit, 0u);
  EXPECT_EQ(all.summary.unchecked, 0u);
  EXPECT_GT(all.streams.size(), limited.streams.size());
  expect_same_as_rom_scan(rom, all, none);
  const dulse_scan unlimited = run_dulse_scan(dir, rom, {"--no-limit"});
  EXPECT_EQ(unlimited.exit_code, 0) << unlimited.err;
  EXPECT_EQ(unlimited.err, "");
  expect_same_as_dulse(all, unlimited);

  // Limits of the caller's own, each against rom_scan.
  for (uint64_t limit : {uint64_t{1}, uint64_t{5000}, uint64_t{1} << 20}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    romtools_scan_options o = defaults;
    o.work_limit = limit;
    const scan_list s = api_scan(rom, &o);
    EXPECT_EQ(s.summary.work_limit, limit);
    EXPECT_GT(s.summary.unchecked, 0u);
    expect_same_as_rom_scan(rom, s, o);
  }
}

TEST(ApiScan, ArgumentsAndEmptyRoms) {
  const romtools_scan_options defaults = ROMTOOLS_SCAN_DEFAULT_OPTIONS;
  const bytes rom(1024, 0xFF);
  const struct {
    const char* label;
    unsigned formats;
    size_t min_size;
    size_t max_size;
  } bad[] = {
      {"no format", 0, 32, 1024},
      {"an unknown format bit", ROMTOOLS_SCAN_ALL_FORMATS | 0x40u, 32, 1024},
      {"max_size past the header's", ROMTOOLS_SCAN_ALL_FORMATS, 32, ROMTOOLS_MAX_INPUT_SIZE + 1u},
      {"min_size above max_size", ROMTOOLS_SCAN_ALL_FORMATS, 101, 100},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.label);
    romtools_scan_options o = defaults;
    o.formats = b.formats;
    o.min_size = b.min_size;
    o.max_size = b.max_size;
    romtools_scan_result* result = reinterpret_cast<romtools_scan_result*>(&o);  // must become NULL
    EXPECT_EQ(romtools_scan(rom.data(), rom.size(), &o, &result), romtools_bad_argument);
    EXPECT_EQ(result, nullptr);
  }
  romtools_scan_options widest = defaults;
  widest.min_size = 0;
  widest.max_size = ROMTOOLS_MAX_INPUT_SIZE;
  EXPECT_EQ(api_scan(rom, &widest).streams.size(), 0u);

  romtools_scan_result* result = nullptr;
  EXPECT_EQ(romtools_scan(rom.data(), rom.size(), nullptr, nullptr), romtools_bad_argument);
  EXPECT_EQ(romtools_scan(nullptr, 4, nullptr, &result), romtools_bad_argument);
  EXPECT_EQ(result, nullptr);
  // No ROM at all, or one shorter than the cartridge header: nothing found.
  ASSERT_EQ(romtools_scan(nullptr, 0, nullptr, &result), romtools_ok);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->count, 0u);
  EXPECT_EQ(result->streams, nullptr);
  EXPECT_EQ(result->unchecked, 0u);
  romtools_scan_free(result);
  EXPECT_EQ(api_scan(bytes(ROM_HEADER_SIZE, 0x10), nullptr).streams.size(), 0u);
  romtools_scan_free(nullptr);

  // Past the GBA's 32 MiB of cartridge space.
  const bytes too_large(ROMTOOLS_SCAN_MAX_ROM_SIZE + 4u, 0xFF);
  result = nullptr;
  EXPECT_EQ(romtools_scan(too_large.data(), too_large.size(), nullptr, &result), romtools_input_too_large);
  EXPECT_EQ(result, nullptr);
  const bytes largest(ROMTOOLS_SCAN_MAX_ROM_SIZE, 0xFF);
  EXPECT_EQ(api_scan(largest, nullptr).streams.size(), 0u);
}

}  // namespace
