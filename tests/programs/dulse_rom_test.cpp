// SPDX-License-Identifier: MIT
// dulse_rom_test.cpp - dulse scan, extract and insert as a user runs them:
// the built binary on generated ROM files, exact messages and exit codes,
// and the ROM's bytes after every run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rom_fixture.h"
#include "rom/rom_scan.h"
#include "run_program.h"
#include "test_files.h"

using namespace romtools;
using namespace test_support;

namespace {

run_result dulse(const std::vector<std::string>& args) { return run_tool(DULSE_PATH, "dulse", args); }

std::string hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "0x%06X", v);
  return text;
}

struct rom_case : ::testing::Test {
  temp_dir dir{"dulse-rom"};
  rom_fixture::generated_rom rom = rom_fixture::make_rom(11);
  std::string rom_path = dir.path() + "/game.gba";
  void SetUp() override { write_file(rom_path, rom.bytes); }
};

TEST_F(rom_case, ScanListsEveryPlacedStream) {
  const run_result r = dulse({"scan", rom_path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "offset    format  stream  decoded  pointers\n");
  for (const auto& p : rom.streams) {
    char line[128];
    snprintf(line, sizeof line, "0x%06X  %-6s %7u %8zu %9u\n", p.offset, format_row(p.format).word, p.stream_size,
             p.data.size(), p.pointers);
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  const run_result pointed = dulse({"scan", "--pointed", "--format=lz77", "--format=rle", rom_path});
  ASSERT_EQ(pointed.exit_code, 0) << pointed.err;
  for (const auto& p : rom.streams) {
    const bool listed = pointed.out.find(hex(p.offset) + "  ") != std::string::npos;
    EXPECT_EQ(listed, p.pointers > 0 && (p.format == format_lz77 || p.format == format_rle))
        << hex(p.offset);
  }
}

// A ROM with one more pointer, in the cartridge header's logo, to the
// second stream, and words that only look like pointers to it.
struct pointer_case : rom_case {
  const rom_fixture::placed_stream& target = rom.streams[1];  // one pointer placed in the filler
  std::vector<uint32_t> target_pointers;
  void SetUp() override {
    put(0x08, ROM_BASE_ADDRESS + target.offset);
    put(0x60001, ROM_BASE_ADDRESS + target.offset);      // not aligned
    put(0x60008, ROM_BASE_ADDRESS + target.offset + 2);  // 2 bytes into the stream
    target_pointers = {0x08};
    target_pointers.insert(target_pointers.end(), target.pointer_offsets.begin(), target.pointer_offsets.end());
    rom_case::SetUp();
  }
  void put(size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) rom.bytes[at + k] = static_cast<uint8_t>(v >> (8 * k));
  }
};

TEST_F(pointer_case, ScanListsWhereThePointersAre) {
  ASSERT_EQ(target.pointers, 1u);
  // The table as it was without --pointers, and each stream's pointers
  // under its line with it.
  std::string table = "offset    format  stream  decoded  pointers\n";
  std::string with_pointers = table;
  for (const auto& p : rom.streams) {
    const std::vector<uint32_t>& where = &p == &target ? target_pointers : p.pointer_offsets;
    if (where.empty()) continue;
    char line[128];
    snprintf(line, sizeof line, "0x%06X  %-6s %7u %8zu %9zu\n", p.offset, format_row(p.format).word, p.stream_size,
             p.data.size(), where.size());
    table += line;
    with_pointers += line;
    for (const uint32_t w : where) with_pointers += "  pointer at " + hex(w) + (w < 0xC0 ? " (in the header)" : "") + "\n";
  }
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"scan", "--pointed", rom_path}, table},
      {{"scan", "--pointed", "--pointers", rom_path}, with_pointers},
      {{"scan", rom_path, "--pointers", "--pointed"}, with_pointers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    const run_result r = dulse(c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(pointer_case, PointersListsTheWordsThatPointAtAnOffset) {
  std::string target_out;
  for (const uint32_t w : target_pointers) target_out += hex(w) + (w < 0xC0 ? " (in the header)" : "") + "\n";
  const auto& two = rom.streams[2];  // two pointers placed
  ASSERT_EQ(two.pointer_offsets.size(), 2u);
  const std::string two_out = hex(two.pointer_offsets[0]) + "\n" + hex(two.pointer_offsets[1]) + "\n";
  const std::string size = std::to_string(rom.bytes.size());
  const struct {
    const char* label;
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  } cases[] = {
      {"hex", {"pointers", rom_path, hex(target.offset)}, 0, target_out, ""},
      {"decimal", {"pointers", rom_path, std::to_string(target.offset)}, 0, target_out, ""},
      {"ROM address", {"pointers", rom_path, hex(ROM_BASE_ADDRESS + target.offset)}, 0, target_out, ""},
      {"two pointers", {"pointers", rom_path, hex(two.offset)}, 0, two_out, ""},
      {"none", {"pointers", rom_path, hex(rom.streams[0].offset)}, 0, "", ""},
      {"unaligned", {"pointers", rom_path, hex(target.offset + 2)}, 1, "",
       "dulse: " + rom_path + ": offset 0x" + [&] {
         char t[16];
         snprintf(t, sizeof t, "%X", target.offset + 2);
         return std::string(t);
       }() + " is not 4-byte aligned: no aligned word points there\n"},
      {"past the end", {"pointers", rom_path, "0x100000"}, 1, "",
       "dulse: " + rom_path + ": offset 0x100000 is past the end of the ROM (" + size + " bytes)\n"},
      {"not a number", {"pointers", rom_path, "12ab"}, 2, "", "dulse: pointers: invalid offset '12ab'\n"},
      {"one operand", {"pointers", rom_path}, 2, "", "dulse: pointers: needs ROM and OFFSET (see dulse pointers --help)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const run_result r = dulse(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(rom_case, ExtractGivesEachStreamBack) {
  for (const auto& p : rom.streams) {
    SCOPED_TRACE(hex(p.offset));
    const std::string out = dir.path() + "/out";
    // As an offset and as the ROM address a pointer holds.
    for (const std::string& where : {std::to_string(p.offset), hex(ROM_BASE_ADDRESS + p.offset)}) {
      const run_result r = dulse({"extract", rom_path, where, out});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(read_file(out), p.data);
    }
  }
}

TEST_F(rom_case, InsertInPlaceAndMovedWithItsPointers) {
  const auto& target = rom.streams[0];  // the LZ77 stream in random filler
  const std::vector<uint8_t> small(target.data.begin(), target.data.begin() + 64);
  write_file(dir.path() + "/small", small);
  const run_result r = dulse({"insert", "--fill=0xEE", rom_path, hex(target.offset), dir.path() + "/small"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<uint8_t> after = read_file(rom_path);
  const std::vector<uint8_t> stream = rom_fixture::encode(target.format, small);
  // The byte after the old stream is neither zero nor the fill: the slot is
  // the stream alone, and the fill goes no further.
  ASSERT_NE(rom.bytes[target.offset + target.stream_size], 0x00);
  ASSERT_NE(rom.bytes[target.offset + target.stream_size], 0xEE);
  const size_t space = target.stream_size;
  EXPECT_EQ(r.out, rom_path + ": lz77 stream of " + std::to_string(stream.size()) + " bytes at " + hex(target.offset) +
                       ", in place in its slot of " + std::to_string(space) + " bytes (" +
                       std::to_string(space - stream.size()) + " bytes of fill)\n");
  std::vector<uint8_t> expected = rom.bytes;
  std::copy(stream.begin(), stream.end(), expected.begin() + target.offset);
  std::fill(expected.begin() + target.offset + static_cast<long>(stream.size()),
            expected.begin() + target.offset + static_cast<long>(space), 0xEE);
  EXPECT_EQ(after, expected);

  // Moved to the free space: another stream's data in its place.
  write_file(dir.path() + "/data", rom.streams[1].data);
  const auto& moved = rom.streams[2];
  const run_result m = dulse({"insert", "--to=" + hex(rom.free_offset), rom_path, hex(moved.offset),
                              dir.path() + "/data"});
  ASSERT_EQ(m.exit_code, 0) << m.err;
  EXPECT_NE(m.out.find("; " + std::to_string(moved.pointers) + (moved.pointers == 1 ? " pointer" : " pointers") +
                       " rewritten\n"),
            std::string::npos)
      << m.out;
  after = read_file(rom_path);
  EXPECT_EQ(rom_pointers_to(after.data(), after.size(), moved.offset, nullptr), 0u);
  EXPECT_EQ(rom_pointers_to(after.data(), after.size(), rom.free_offset, nullptr), moved.pointers);
  const run_result x = dulse({"extract", rom_path, hex(rom.free_offset), dir.path() + "/back"});
  ASSERT_EQ(x.exit_code, 0) << x.err;
  EXPECT_EQ(read_file(dir.path() + "/back"), rom.streams[1].data);
}

TEST_F(rom_case, EveryRefusedInsertLeavesTheRomUnchanged) {
  const auto& small = rom.streams[3];  // run-length
  std::vector<uint8_t> noise(small.data.size() * 4);
  for (size_t k = 0; k < noise.size(); ++k) noise[k] = static_cast<uint8_t>(k * 131 + k / 7);
  write_file(dir.path() + "/noise", noise);
  const std::string too_large_stream = std::to_string(rom_fixture::encode(format_rle, noise).size());
  ASSERT_NE(rom.bytes[small.offset + small.stream_size], 0x00);  // so the slot is the stream alone
  const size_t space = small.stream_size;
  struct row {
    const char* label;
    std::vector<std::string> args;
    int exit_code;
    std::string message;  // empty: not compared
  };
  const std::string name = rom_path;
  const row rows[] = {
      {"too large", {"insert", name, hex(small.offset), dir.path() + "/noise"}, 1,
       "dulse: " + name + ": needs " + too_large_stream + " bytes, the old stream has " + std::to_string(space) +
           ": --best may make it fit, --to=free moves it\n"},
      {"in the header", {"insert", name, "0x40", dir.path() + "/noise"}, 1,
       "dulse: " + name + ": offset 0x40 is inside the cartridge header (the first 0xC0 bytes)\n"},
      {"not free", {"insert", "--to=0x2000", name, hex(small.offset), dir.path() + "/noise"}, 1, ""},
      {"not aligned", {"insert", "--to=" + hex(rom.free_offset + 2), name, hex(small.offset), dir.path() + "/noise"},
       1, ""},
      {"to the header", {"insert", "--to=0x80", name, hex(small.offset), dir.path() + "/noise"}, 1, ""},
      {"no stream there", {"insert", name, "0x70000", dir.path() + "/noise"}, 1, ""},
      {"bad fill", {"insert", "--fill=256", name, hex(small.offset), dir.path() + "/noise"}, 2, ""},
      {"unknown format", {"insert", "--format=lzss", name, hex(small.offset), dir.path() + "/noise"}, 2, ""},
      {"missing input", {"insert", name, hex(small.offset), dir.path() + "/none"}, 3, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    const run_result got = dulse(r.args);
    EXPECT_EQ(got.exit_code, r.exit_code) << got.err;
    if (!r.message.empty()) {
      EXPECT_EQ(got.err, r.message);
    }
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(read_file(rom_path), rom.bytes);
  }
}

TEST_F(rom_case, ExtractRefusesWhatIsNoStream) {
  const run_result r = dulse({"extract", rom_path, "0x80000", dir.path() + "/out"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "dulse: " + rom_path +
                       ": 0x080000: not a stream: type byte 0x00 is none of 0x10, 0x24, 0x28, 0x30, 0x81, 0x82\n");
  EXPECT_FALSE(exists(dir.path() + "/out"));
}

// Every aligned word of a ROM of `size` bytes, from its first byte on.
std::vector<uint8_t> repeated_word(uint32_t word, size_t size) {
  std::vector<uint8_t> rom(size);
  for (size_t k = 0; k + 4 <= size; k += 4) {
    for (int b = 0; b < 4; ++b) rom[k + b] = static_cast<uint8_t>(word >> (8 * b));
  }
  return rom;
}

// The text listing of a library scan, as dulse prints it.
std::string listing(const std::vector<uint8_t>& rom, const rom_scan_options& options, rom_scan_result* summary) {
  rom_scan_result result;
  EXPECT_EQ(rom_scan(rom.data(), rom.size(), options, &result), rom_scan_ok);
  std::string text = "offset    format  stream  decoded  pointers\n";
  for (size_t k = 0; k < result.count; ++k) {
    const rom_stream& s = result.streams[k];
    char line[128];
    snprintf(line, sizeof line, "0x%06X  %-6s %7u %8u %9u\n", s.offset, format_row(s.format).word, s.stream_size,
             s.decoded_size, s.pointers);
    text += line;
  }
  *summary = result;
  summary->streams = nullptr;
  rom_scan_free(&result);
  return text;
}

// 4 MiB of 10 00 00 04: every candidate a 256 KiB LZ77 stream that decodes
// in full (each costing 256 KiB + ROM_DECODE_COST), and the default limit,
// 8 x 4 MiB + 64 MiB = 96 MiB, is spent by 384 of them: the scan decodes the candidates at 0xC0 to 0x6BC and stops at 0x6C0,
// leaving the other (4 MiB - 0x6C0) / 4 = 1048144 unchecked.
TEST(dulse_scan_limit, ReportsTheCandidatesLeftAndExitsOne) {
  temp_dir dir{"dulse-scan-limit"};
  const std::string path = dir.path() + "/slow.gba";
  const std::vector<uint8_t> rom = repeated_word(0x04000010, 4 * 1024 * 1024);
  write_file(path, rom);
  rom_scan_result summary;
  const std::string expected = listing(rom, rom_scan_options(), &summary);
  ASSERT_EQ(summary.count, 384u);
  ASSERT_EQ(summary.first_unchecked, 0x6C0u);
  const std::string warning = "dulse: " + path +
                              ": warning: 1048144 candidate streams not decoded from offset 0x0006C0 on: the scan's "
                              "work limit (100663296 decoded bytes) was reached; narrow it with --format, --min-size "
                              "or --max-size, or use --no-limit\n";
  const run_result text = dulse({"scan", path});
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_EQ(text.out, expected);
  EXPECT_EQ(text.err, warning);
  const run_result json = dulse({"scan", "--json", path});
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_EQ(json.err, warning);
  EXPECT_EQ(json.out.substr(0, 31), "{\n  \"schema\": 1,\n  \"streams\": [");
  EXPECT_NE(json.out.find("\"offset\": 1724,"), std::string::npos);  // 0x6BC, the last decoded
  EXPECT_EQ(json.out.find("\"offset\": 1728,"), std::string::npos);
  // Narrowed below the candidates' size, nothing is decoded and all is well.
  const run_result narrowed = dulse({"scan", "--max-size=1024", path});
  EXPECT_EQ(narrowed.exit_code, 0) << narrowed.err;
  EXPECT_EQ(narrowed.err, "");
}

// One candidate left: the singular. 300 words of 10 00 00 04 after the
// header, then zeros (not candidates, but literals for the LZ77 streams
// before them, so each of the 300 decodes its 256 KiB in full), and one more
// such word as the ROM's last. For 300 x 256 KiB to be the default limit,
// 8 x size + 64 MiB, the ROM is 1441792 bytes (a limit of 78643200, between
// 299 and 300 decodes of 256 KiB + ROM_DECODE_COST): the 300 decodes spend
// the budget and the last word is the one candidate left.
TEST(dulse_scan_limit, OneCandidateLeftIsSaidInTheSingular) {
  temp_dir dir{"dulse-scan-limit"};
  const std::string path = dir.path() + "/slow.gba";
  std::vector<uint8_t> rom(1441792);
  const std::vector<uint8_t> slow = repeated_word(0x04000010, 300 * 4);
  std::copy(slow.begin(), slow.end(), rom.begin() + ROM_HEADER_SIZE);
  std::copy(slow.begin(), slow.begin() + 4, rom.end() - 4);
  write_file(path, rom);
  rom_scan_result summary;
  const std::string expected = listing(rom, rom_scan_options(), &summary);
  ASSERT_EQ(summary.work_done, 300u * (262144u + ROM_DECODE_COST));
  ASSERT_EQ(summary.unchecked, 1u);
  ASSERT_EQ(summary.first_unchecked, rom.size() - 4);
  const run_result r = dulse({"scan", path});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "dulse: " + path +
                       ": warning: 1 candidate stream not decoded from offset 0x15FFFC on: the scan's work limit "
                       "(78643200 decoded bytes) was reached; narrow it with --format, --min-size or --max-size, or "
                       "use --no-limit\n");
}

// --no-limit: every candidate decoded, the same list as the library's with
// no limit, exit 0. 4 KiB of 256 KiB LZ77 headers (each decoding to the
// ROM's end and reaching the default limit) before 128 KiB of 1 KiB ones
// that decode in full, which only an unlimited scan reaches.
TEST(dulse_scan_limit, NoLimitGivesTheUnlimitedList) {
  temp_dir dir{"dulse-scan-limit"};
  const std::string path = dir.path() + "/slow.gba";
  std::vector<uint8_t> rom = repeated_word(0x04000010, ROM_HEADER_SIZE + 4 * 1024);
  const std::vector<uint8_t> small = repeated_word(0x00040010, 128 * 1024);
  rom.insert(rom.end(), small.begin(), small.end());
  write_file(path, rom);
  rom_scan_result limited;
  listing(rom, rom_scan_options(), &limited);
  ASSERT_GT(limited.unchecked, 0u);
  rom_scan_options none;
  none.work_limit = ROM_WORK_LIMIT_NONE;
  rom_scan_result unlimited;
  const std::string expected = listing(rom, none, &unlimited);
  ASSERT_GT(unlimited.count, limited.count);
  const run_result r = dulse({"scan", "--no-limit", path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);
  const run_result help = dulse({"scan", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("  --no-limit    decode every candidate, whatever it costs\n"), std::string::npos);
}

TEST_F(rom_case, GeneratedRomNeverReachesTheLimit) {
  const run_result r = dulse({"scan", rom_path});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  rom_scan_result summary;
  EXPECT_EQ(r.out, listing(rom.bytes, rom_scan_options(), &summary));
  EXPECT_EQ(summary.unchecked, 0u);
}

}  // namespace

// A bad stream is refused in the same words by extract, inside a ROM, as by
// decompress, as a file of its own. The ROM's bytes after the stream (when
// there are any) are not part of it: they change nothing in the verdict.
TEST_F(rom_case, ExtractRefusesABadStreamAsDecompressDoes) {
  std::vector<uint8_t> odd16 = {0x82, 0x21, 0x00, 0x00};
  odd16.resize(4 + 0x21, 0x07);
  struct row {
    const char* label;
    std::vector<uint8_t> stream;
    bool rom_goes_on;  // more ROM after the stream, or the ROM's end
  };
  const row rows[] = {
      {"lz77 reference before the start", {0x10, 0x20, 0x00, 0x00, 0x80, 0x00, 0x05}, true},
      {"lz77 ends early", {0x10, 0x20, 0x00, 0x00, 0x00, 0x41, 0x42}, false},
      {"run-length block past the end", {0x30, 0x04, 0x00, 0x00, 0x85, 0x41}, true},
      {"run-length ends early", {0x30, 0x20, 0x00, 0x00, 0x05, 0x41, 0x42}, false},
      {"huffman even tree size", {0x28, 0x08, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}, true},
      {"diff16 odd size", odd16, true},
  };
  const std::string stream_path = dir.path() + "/stream";
  const std::string out = dir.path() + "/out";
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    write_file(stream_path, r.stream);
    std::vector<uint8_t> bytes = rom.bytes;  // the stream at 0x2000, then 64 bytes of 0x5A or the end
    std::copy(r.stream.begin(), r.stream.end(), bytes.begin() + 0x2000);
    std::fill_n(bytes.begin() + 0x2000 + static_cast<long>(r.stream.size()), 64, 0x5A);
    bytes.resize(0x2000 + r.stream.size() + (r.rom_goes_on ? 64 : 0));
    write_file(rom_path, bytes);

    const run_result d = dulse({"decompress", stream_path, out});
    EXPECT_EQ(d.exit_code, 1);
    const std::string file_prefix = "dulse: " + stream_path + ": ";
    ASSERT_EQ(d.err.compare(0, file_prefix.size(), file_prefix), 0) << d.err;
    const std::string reason = d.err.substr(file_prefix.size());
    EXPECT_GT(reason.size(), 1u);

    const run_result x = dulse({"extract", rom_path, "0x2000", out});
    EXPECT_EQ(x.exit_code, 1);
    EXPECT_EQ(x.err, "dulse: " + rom_path + ": 0x002000: " + reason);
    EXPECT_FALSE(exists(out));
  }
}

// A stream that HuffUnComp stores past (its size is not whole words)
// decodes right: extract writes it with the warning decompress gives.
TEST_F(rom_case, ExtractWarnsOfAStreamStoredPastAsDecompressDoes) {
  const std::vector<uint8_t> six = {1, 2, 3, 1, 2, 3};
  const std::vector<uint8_t> stream = rom_fixture::encode(format_huff8, six);
  const std::string warning = "warning: size not a multiple of 4 (6 bytes): HuffUnComp stores 2 bytes past the decoded size\n";
  const std::string stream_path = dir.path() + "/stream";
  const std::string out = dir.path() + "/out";
  write_file(stream_path, stream);
  std::vector<uint8_t> bytes = rom.bytes;
  std::copy(stream.begin(), stream.end(), bytes.begin() + 0x2000);
  std::fill_n(bytes.begin() + 0x2000 + static_cast<long>(stream.size()), 64, 0x5A);
  write_file(rom_path, bytes);

  const run_result d = dulse({"decompress", stream_path, out});
  EXPECT_EQ(d.exit_code, 0);
  EXPECT_EQ(d.err, "dulse: " + stream_path + ": " + warning);
  EXPECT_EQ(read_file(out), six);
  const run_result x = dulse({"extract", rom_path, "0x2000", out + "2"});
  EXPECT_EQ(x.exit_code, 0);
  EXPECT_EQ(x.err, "dulse: " + rom_path + ": " + warning);
  EXPECT_EQ(read_file(out + "2"), six);
}
