// SPDX-License-Identifier: MIT
// dulse_json_test.cpp - `dulse scan --json` and `dulse info --json` as a
// script runs them, and the schema key every --json document opens with:
// the built binary's output parsed with nlohmann's JSON library, every field checked against the ROM or file the test made (and
// against the text report's figures), and the exact bytes of one small case.
#include <gtest/gtest.h>

#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "rom_fixture.h"
#include "rom/rom_scan.h"
#include "run_program.h"
#include "test_files.h"

using namespace romtools;
using namespace test_support;
using json = nlohmann::json;

namespace {

// Holds the JSON that dulse prints against facts obtained another way: the library's own scan and
// the fixture's records, the text report for the same file, or literals worked out from hand-made
// bytes. Each test writes its inputs into its own temporary directory, runs the program on them
// and then compares, so no state passes from one test to the next. Most documents go through
// document_array, which checks the envelope and hands back the inner array; text_field picks the
// matching value out of a text report. Key order and layout are checked on the raw text or an
// order-keeping parse, while field values are compared as plain JSON, where key order does not
// count.
run_result dulse(const std::vector<std::string>& args) { return run_tool(DULSE_PATH, "dulse", args); }

// The array of a document {"schema": 1, "<key>": [...]}, checked to be
// exactly that: those two keys, in that order (an empty array, failing the
// test, otherwise).
json document_array(const run_result& r, const std::string& key) {
  // Reports malformed output with its text, but does not stop: the parse below has exceptions
  // turned off and yields a discarded value, which is no object and so ends in the failure branch.
  EXPECT_TRUE(json::accept(r.out)) << r.out;
  // The ordered type keeps keys as they were printed. Plain json sorts them by name, so a document
  // with "schema" in second place could not be told from a right one.
  const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(r.out, nullptr, false);
  // The order of these tests matters: the size is known to be 2 before begin() and its successor
  // are read, so neither is dereferenced on an empty or one-key document.
  if (!doc.is_object() || doc.size() != 2 || doc.begin().key() != "schema" || *doc.begin() != 1 ||
      std::next(doc.begin()).key() != key || !std::next(doc.begin())->is_array()) {
    ADD_FAILURE() << "not a schema 1 document of \"" << key << "\": " << r.out;
    // An array even on failure, so callers can go on to ask for its size or its elements without a
    // type error; the failure is already recorded.
    return json::array();
  }
  // Converts to plain json, so that callers can compare whole objects with literals without
  // matching the order of their fields.
  return json(*std::next(doc.begin()));
}

// The value after "  LABEL: " in a text report.
std::string text_field(const std::string& report, const std::string& label) {
  // The two leading spaces and the ": " pin the whole label. "CRC32" thus matches neither "
  // PRG-ROM CRC32: " nor "  CRC32 after the header: ".
  const std::string key = "  " + label + ": ";
  const size_t at = report.find(key);
  // A missing label gives a text no report value equals, so the caller's comparison fails and
  // names the label.
  if (at == std::string::npos) return "(missing " + label + ")";
  const size_t from = at + key.size();
  // On a last line without a newline, find gives npos and the count becomes huge; substr cuts it
  // at the end of the report.
  return report.substr(from, report.find('\n', from) - from);
}

// Stores v least significant byte first, as GBA pointers lie in a ROM: 0x080000C0 becomes C0 00 00
// 08. The vector must already reach at + 3, since the index is not checked and nothing is
// appended.
void put32(std::vector<uint8_t>* bytes, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) (*bytes)[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

TEST(DulseJson, ScanListsWhatTheLibraryFinds) {
  temp_dir dir("dulse-json");
  const rom_fixture::generated_rom rom = rom_fixture::make_rom(5);
  const std::string path = dir.path() + "/game.gba";
  write_file(path, rom.bytes);
  rom_scan_result found;
  // The library's result on the same bytes is the expectation, with default options to match a
  // command line that sets no limits.
  ASSERT_EQ(rom_scan(rom.bytes.data(), rom.bytes.size(), rom_scan_options(), &found), rom_scan_ok);

  // The two runs also differ in where --json stands, before the path and after it, so both
  // positions are covered.
  for (const bool pointed : {false, true}) {
    SCOPED_TRACE(pointed ? "--pointed" : "all");
    const run_result r = dulse(pointed ? std::vector<std::string>{"scan", "--json", "--pointed", path}
                                       : std::vector<std::string>{"scan", path, "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const json list = document_array(r, "streams");
    ASSERT_TRUE(list.is_array());
    // k walks the program's list while s walks the library's. They part under --pointed, where
    // streams without a pointer are skipped in one and must be absent from the other; the
    // remaining order has to agree.
    size_t k = 0;
    for (size_t s = 0; s < found.count; ++s) {
      const rom_stream& want = found.streams[s];
      if (pointed && want.pointers == 0) continue;
      // Stops the test before an index past the end, which on a const json array is undefined
      // rather than an error.
      ASSERT_LT(k, list.size());
      const json& got = list[k++];
      SCOPED_TRACE(want.offset);
      // Seven is the number of fields checked below, so an added or unexpected field fails here
      // even though each known one is right.
      EXPECT_EQ(got.size(), 7u) << got.dump();
      EXPECT_EQ(got.at("offset"), want.offset);
      EXPECT_EQ(got.at("address"), ROM_BASE_ADDRESS + want.offset);
      EXPECT_EQ(got.at("format"), format_row(want.format).word);
      EXPECT_EQ(got.at("stream_size"), want.stream_size);
      EXPECT_EQ(got.at("decoded_size"), want.decoded_size);
      EXPECT_EQ(got.at("pointers"), want.pointers);
      // Each listed word holds the stream's address, in increasing order.
      const json& where = got.at("pointer_offsets");
      ASSERT_TRUE(where.is_array());
      EXPECT_EQ(where.size(), want.pointers);
      uint32_t previous = 0;
      for (const json& w : where) {
        const uint32_t at = w.get<uint32_t>();
        // The first offset has no predecessor, and previous starts at 0, so comparing it would
        // wrongly reject a pointer at offset 0. The element is recognised by its address, hence
        // the loop by reference.
        if (&w != &where.front()) {
          EXPECT_GT(at, previous);
        }
        EXPECT_EQ(at % 4, 0u);
        // Must come before the word is put together, which reads four bytes from at without a
        // check.
        ASSERT_LE(at + 4, rom.bytes.size());
        const uint32_t word = uint32_t{rom.bytes[at]} | uint32_t{rom.bytes[at + 1]} << 8 |
                              uint32_t{rom.bytes[at + 2]} << 16 | uint32_t{rom.bytes[at + 3]} << 24;
        EXPECT_EQ(word, ROM_BASE_ADDRESS + want.offset) << at;
        previous = at;
      }
    }
    // Entries beyond the expected ones would go unseen by the loop over the library's streams;
    // this catches them.
    EXPECT_EQ(k, list.size());
    // Every stream the fixture placed is there, with its own figures.
    for (const auto& p : rom.streams) {
      if (pointed && p.pointers == 0) continue;
      const json want = {{"offset", p.offset},
                         {"address", ROM_BASE_ADDRESS + p.offset},
                         {"format", format_row(p.format).word},
                         {"stream_size", p.stream_size},
                         {"decoded_size", p.data.size()},
                         {"pointers", p.pointers},
                         {"pointer_offsets", p.pointer_offsets}};
      // Compares whole objects, pointer offsets included. This check does not rest on rom_scan, so
      // a stream that both the library and the program miss still fails.
      EXPECT_NE(std::find(list.begin(), list.end(), want), list.end()) << want.dump();
    }
  }
  rom_scan_free(&found);
}

TEST(DulseJson, ScanOfASmallRomByteForByte) {
  temp_dir dir("dulse-json");
  // A header, one run-length stream of 64 bytes at 0xC0, a pointer to it.
  std::vector<uint8_t> bytes(0x100, 0xFF);
  const std::vector<uint8_t> stream = rom_fixture::encode(format_rle, std::vector<uint8_t>(64, 0x11));
  // 0xC0 is 192, the offset expected below, and 0x08000000 + 0xC0 is 134217920, the address
  // expected with it.
  std::copy(stream.begin(), stream.end(), bytes.begin() + 0xC0);
  put32(&bytes, 0xF0, ROM_BASE_ADDRESS + 0xC0);
  const std::string path = dir.path() + "/small.gba";
  write_file(path, bytes);
  const run_result r = dulse({"scan", "--json", path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Pins what a parsed comparison cannot see: key order, two-space indentation, decimal numbers
  // and the final newline. The stream's size is taken from the encoder instead of being written
  // out, so a change in how it packs the 64 bytes does not break the test. The pointer at 0xF0
  // appears as 240.
  EXPECT_EQ(r.out, "{\n  \"schema\": 1,\n  \"streams\": [\n    {\n      \"offset\": 192,\n"
                   "      \"address\": 134217920,\n      \"format\": \"rle\",\n"
                   "      \"stream_size\": " + std::to_string(stream.size()) +
                   ",\n      \"decoded_size\": 64,\n      \"pointers\": 1,\n"
                   "      \"pointer_offsets\": [\n        240\n      ]\n    }\n  ]\n}\n");
  // The one stream decodes to 64 bytes, so a minimum of 65 just excludes it. An empty list must
  // still be a full document, with the brackets on one line.
  const run_result none = dulse({"scan", "--json", "--min-size=65", path});
  EXPECT_EQ(none.out, "{\n  \"schema\": 1,\n  \"streams\": []\n}\n");
}

// An iNES image of 129 PRG-ROM units sets bit 7 of byte 4, the flag of a
// compressed NPC section; as a container its 1-unit PRG-ROM block holds an
// empty LZO1X stream, which sorrel refuses. It is the image, with a field
// on the container reading; cut by a byte it fits no image and stays the
// container.
TEST(DulseJson, InfoReadsAFlaggedImageThatIsNoContainer) {
  temp_dir dir("dulse-json");
  // Byte 4 is 0x81: read as a plain count it is 129 units, while bit 7 as a flag leaves a count of
  // 1. Byte 5 announces one 8 KiB unit of CHR-ROM.
  std::vector<uint8_t> nes = {'N', 'E', 'S', 0x1A, 0x81, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Exactly the data the header announces, so the file is 16 + 2113536 + 8192 = 2121744 bytes and
  // fits the image reading to the byte.
  for (size_t k = 0; k < 129 * 16384 + 8192; ++k) nes.push_back(static_cast<uint8_t>(k * 7 + 3));
  // At offset 16: block_length 11, 4 reserved bytes, the end-of-stream marker.
  const uint8_t block[] = {11, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x00, 0x00};
  // Overwrites the start of the PRG-ROM instead of inserting, which keeps the file size. The
  // length 11 counts the whole block: 4 bytes of length, 4 reserved and 3 of marker.
  std::copy(std::begin(block), std::end(block), nes.begin() + 16);
  const std::string image = dir.path() + "/big.nes";
  write_file(image, nes);
  const std::string cut = dir.path() + "/cut.nes";
  write_file(cut, std::vector<uint8_t>(nes.begin(), nes.end() - 1));

  // Both files go into one run, and the results are read by position below: the whole image first,
  // the cut one second.
  const run_result r = dulse({"info", "--json", image, cut});
  EXPECT_EQ(r.exit_code, 1);  // the cut one
  EXPECT_EQ(r.err, "");
  const json files = document_array(r, "files");
  ASSERT_TRUE(files.is_array());
  ASSERT_EQ(files.size(), 2u);
  const run_result text = dulse({"info", image});
  const json& n = files[0];
  EXPECT_EQ(n.at("type"), "ines_image");
  EXPECT_EQ(n.at("ok"), true);
  EXPECT_EQ(n.at("prg_rom_size"), 129 * 16384);
  EXPECT_EQ(n.at("chr_rom_size"), 8192);
  EXPECT_EQ(n.at("size"), nes.size());
  EXPECT_EQ(n.at("announced_size"), nes.size());
  EXPECT_EQ(n.at("after_header").at("sha1"), text_field(text.out, "SHA-1 after the header"));
  EXPECT_EQ(n.at("prg_rom_crc32"), text_field(text.out, "PRG-ROM CRC32"));
  // An empty stream gives 0 bytes where one unit of 16384 is due. Comparing the whole object also
  // rules out further keys in it.
  EXPECT_EQ(n.at("also_npc_container"),
            json({{"sorrel", "refuses it"}, {"reason", "PRG-ROM: the stream decodes to 0 bytes, not 16384"}}));
  // The text report puts the same two facts into one phrase, so it is rebuilt from the JSON reason
  // and both outputs are held to one wording.
  EXPECT_EQ("sorrel refuses it (" + n.at("also_npc_container").at("reason").get<std::string>() + ")",
            text_field(text.out, "also read as an NPC container"));

  const json& c = files[1];
  EXPECT_EQ(c.at("type"), "npc_container");
  EXPECT_EQ(c.at("ok"), false);
  EXPECT_EQ(c.at("sorrel"), "refuses it");
  EXPECT_EQ(c.at("prg_rom").at("state"), "does_not_decode");
  // This file is already reported as a container, so the field for a second reading has to be
  // absent, not merely null.
  EXPECT_FALSE(c.contains("also_npc_container"));
}

TEST(DulseJson, InfoGivesTheTextReportsFacts) {
  temp_dir dir("dulse-json");
  const rom_fixture::generated_rom rom = rom_fixture::make_rom(6);
  const std::string gba = dir.path() + "/game.gba";
  write_file(gba, rom.bytes);
  // A NES 2.0 image: 2 x 16 KiB PRG-ROM, 8 KiB CHR-ROM, mapper 4.1, battery,
  // 8 KiB PRG-RAM and PRG-NVRAM, PAL, expansion device 1.
  std::vector<uint8_t> nes = {'N', 'E', 'S', 0x1A, 2, 1, 0x42, 0x08, 0x10, 0x00, 0x77, 0x00, 0x01, 0x00, 0x00, 0x01};
  for (size_t k = 0; k < 2 * 16384 + 8192; ++k) nes.push_back(static_cast<uint8_t>(k * 7 + 3));
  const std::string image = dir.path() + "/game.nes";
  write_file(image, nes);
  const std::string stream = dir.path() + "/tiles.lz";
  write_file(stream, rom_fixture::encode(format_lz77, rom.streams[0].data));
  const std::string other = dir.path() + "/notes.txt";
  write_file(other, std::vector<uint8_t>{'h', 'i', '\n'});

  // One file of each kind, in a fixed order that the indexes 0 to 3 below rely on. The last one
  // alone makes the exit code 1, and the other three must still be reported in full.
  const run_result r = dulse({"info", "--json", gba, image, stream, other});
  EXPECT_EQ(r.exit_code, 1);  // the text file is none of the formats
  EXPECT_EQ(r.err, "");
  const json files = document_array(r, "files");
  ASSERT_TRUE(files.is_array());
  ASSERT_EQ(files.size(), 4u);

  const run_result gba_text = dulse({"info", gba});
  const json& g = files[0];
  EXPECT_EQ(g.at("file"), gba);
  EXPECT_EQ(g.at("type"), "gba_rom");
  EXPECT_EQ(g.at("ok"), true);
  EXPECT_EQ(g.at("title"), "ROMTOOLSTEST");
  EXPECT_EQ(g.at("game_code"), "ATSE");
  EXPECT_EQ(g.at("maker_code"), "01");
  EXPECT_EQ(g.at("version"), 0);
  // Offset 0xBD is where a GBA header keeps its checksum. The fixture's byte is expected for both
  // the stored and the computed value, so its header has to be a valid one.
  EXPECT_EQ(g.at("header_checksum"), rom.bytes[0xBD]);
  EXPECT_EQ(g.at("expected_header_checksum"), rom.bytes[0xBD]);
  EXPECT_EQ(g.at("header_checksum_right"), true);
  EXPECT_EQ(g.at("size"), rom.bytes.size());
  EXPECT_EQ(g.at("crc32"), text_field(gba_text.out, "CRC32"));
  EXPECT_EQ(g.at("md5"), text_field(gba_text.out, "MD5"));
  EXPECT_EQ(g.at("sha1"), text_field(gba_text.out, "SHA-1"));
  // The comparisons above would also pass if both reports switched to upper case or gained a
  // prefix; this fixes bare lower-case hex digits.
  for (const char* hash : {"crc32", "md5", "sha1"}) {
    const std::string h = g.at(hash);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos) << h;
  }

  const run_result nes_text = dulse({"info", image});
  const json& n = files[1];
  EXPECT_EQ(n.at("file"), image);
  EXPECT_EQ(n.at("type"), "ines_image");
  EXPECT_EQ(n.at("ok"), true);
  EXPECT_EQ(n.at("nes2"), true);
  EXPECT_EQ(n.at("prg_rom_size"), 32768);
  EXPECT_EQ(n.at("chr_rom_size"), 8192);
  // Byte 6 is 0x42: the high nibble gives mapper 4, the set bit 1 the battery, and the clear bits
  // 0 and 2 horizontal mirroring and no trainer. The high nibble of byte 8, 0x10, gives submapper
  // 1.
  EXPECT_EQ(n.at("mapper"), 4);
  EXPECT_EQ(n.at("submapper"), 1);
  EXPECT_EQ(n.at("mirroring"), "horizontal");
  EXPECT_EQ(n.at("battery"), true);
  EXPECT_EQ(n.at("trainer"), false);
  // at() throws on a missing key, so the field must be present and null when a size is not in
  // exponent form; leaving it out would fail.
  EXPECT_TRUE(n.at("prg_rom_exponent_form").is_null());
  EXPECT_TRUE(n.at("chr_rom_exponent_form").is_null());
  // Byte 10 is 0x77, a shift count of 7 in each nibble: 64 << 7 is 8192 bytes, once for the
  // volatile and once for the battery-backed RAM. Byte 11 is 0, which means no CHR-RAM of either
  // kind.
  EXPECT_EQ(n.at("prg_ram_size"), 8192);
  EXPECT_EQ(n.at("prg_nvram_size"), 8192);
  EXPECT_EQ(n.at("chr_ram_size"), 0);
  EXPECT_EQ(n.at("chr_nvram_size"), 0);
  EXPECT_EQ(n.at("timing"), text_field(nes_text.out, "timing"));
  EXPECT_EQ(n.at("console"), json({{"type", text_field(nes_text.out, "console")}}));
  EXPECT_EQ(n.at("misc_roms"), 0);
  EXPECT_EQ(n.at("expansion_device"), 1);
  EXPECT_EQ(n.at("size"), nes.size());
  EXPECT_EQ(n.at("announced_size"), nes.size());
  EXPECT_EQ(n.at("after_header"), json({{"crc32", text_field(nes_text.out, "CRC32 after the header")},
                                         {"md5", text_field(nes_text.out, "MD5 after the header")},
                                         {"sha1", text_field(nes_text.out, "SHA-1 after the header")}}));
  EXPECT_EQ(n.at("prg_rom_crc32"), text_field(nes_text.out, "PRG-ROM CRC32"));
  EXPECT_EQ(n.at("chr_rom_crc32"), text_field(nes_text.out, "CHR-ROM CRC32"));

  const json& s = files[2];
  const auto& data = rom.streams[0].data;
  EXPECT_EQ(s.at("file"), stream);
  EXPECT_EQ(s.at("type"), "stream");
  EXPECT_EQ(s.at("format"), "lz77");
  EXPECT_EQ(s.at("type_byte"), 0x10);
  EXPECT_EQ(s.at("ok"), true);
  EXPECT_EQ(s.at("decoded_size"), data.size());
  EXPECT_EQ(s.at("stream_size"), read_file(stream).size());
  EXPECT_EQ(s.at("padding"), 0);
  // Stream size over decoded size, so a smaller value means better compression. The comparison
  // allows the last few bits to differ after the trip through decimal text.
  EXPECT_DOUBLE_EQ(s.at("ratio").get<double>(), static_cast<double>(read_file(stream).size()) / data.size());
  EXPECT_EQ(std::to_string(s.at("references").get<unsigned>()), text_field(dulse({"info", stream}).out, "references"));
  // The text says "yes" where the JSON holds a boolean, so the word is turned into one before
  // comparing.
  EXPECT_EQ(s.at("vram_safe"), text_field(dulse({"info", stream}).out, "VRAM-safe") == "yes");

  EXPECT_EQ(files[3], json({{"file", other},
                            {"type", "unknown"},
                            {"ok", false},
                            {"reason", "not a stream (type byte 0x10, 0x24, 0x28, 0x30, 0x81, 0x82), GBA ROM, NPC container or iNES image"},
                            {"size", 3}}));
}

TEST(DulseJson, InfoOfASmallStreamByteForByte) {
  temp_dir dir("dulse-json");
  const std::string path = dir.path() + "/a.rl";
  // The size field 08 00 00 is little-endian, 8 bytes. The flag byte 0x85 has bit 7 set for a run,
  // and its low bits give 5 + 3 = 8 copies. Six bytes for eight gives the ratio 0.75 expected
  // below.
  write_file(path, std::vector<uint8_t>{0x30, 0x08, 0x00, 0x00, 0x85, 0x41});  // a run of 8 'A'
  const run_result r = dulse({"info", "--json", path});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "{\n  \"schema\": 1,\n  \"files\": [\n    {\n      \"file\": \"" + path +
                       "\",\n      \"type\": \"stream\",\n      \"format\": \"rle\",\n      \"type_byte\": 48,\n"
                       "      \"ok\": true,\n      \"decoded_size\": 8,\n      \"stream_size\": 6,\n"
                       "      \"padding\": 0,\n      \"ratio\": 0.75,\n      \"blocks\": 1,\n      \"runs\": 1,\n"
                       "      \"vram_safe\": true\n    }\n  ]\n}\n");
}

// A stream the BIOS stores past is ok, with the warnings the text report
// lists: RLUnCompWram's zeros to a multiple of 4, RLUnCompVram's at 4k+2.
TEST(DulseJson, InfoGivesTheWarningsOfAStreamStoredPast) {
  temp_dir dir("dulse-json");
  const std::string path = dir.path() + "/six.rl";
  // 0x83 is a run of 3 + 3 = 6 bytes, matching the size field. The next multiple of 4 is 8, hence
  // the 2 zero bytes in both warnings.
  write_file(path, std::vector<uint8_t>{0x30, 0x06, 0x00, 0x00, 0x83, 0x41});  // a run of 6 'A'
  const run_result text = dulse({"info", path});
  const run_result r = dulse({"info", "--json", path});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(text.exit_code, 0);
  const json files = document_array(r, "files");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].at("ok"), true);
  const json want = json::array(
      {"size not a multiple of 4 (6 bytes): RLUnCompWram stores 2 zero bytes past the decoded size",
       "size not a multiple of 4 (6 bytes): RLUnCompVram stores 2 zero bytes past the decoded size"});
  // Equality of the arrays fixes the number of warnings and their order as well as their wording.
  EXPECT_EQ(files[0].at("warnings"), want);
  for (const auto& w : want) {
    // The newline in the search makes each warning a whole line of the text report, so one with
    // more words after it does not pass.
    EXPECT_NE(text.out.find("  warning: " + w.get<std::string>() + "\n"), std::string::npos) << text.out;
  }
}

TEST(DulseJson, InfoGivesADamagedStreamsReason) {
  temp_dir dir("dulse-json");
  const std::string path = dir.path() + "/bad.rl";
  // The header promises 4 bytes, but 0x85 asks for a run of 8, so the run goes past the decoded
  // size.
  write_file(path, std::vector<uint8_t>{0x30, 0x04, 0x00, 0x00, 0x85, 0x41});
  const run_result text = dulse({"info", path});
  const run_result r = dulse({"info", "--json", path});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(text.exit_code, 1);
  const std::string prefix = path + ": run-length stream, damaged: ";
  // Has to stop the test on a mismatch, because the substr below throws when the output is shorter
  // than the prefix.
  ASSERT_EQ(text.out.compare(0, prefix.size(), prefix), 0) << text.out;
  // The reason is what follows the prefix in the text report, less its final newline. A second
  // line of text would leave a raw newline inside the JSON string, which the parser rejects, so
  // the reason must fit on one line.
  EXPECT_EQ(document_array(r, "files"), json::parse("[{\"file\": \"" + path +
                                   "\", \"type\": \"stream\", \"format\": \"rle\", \"type_byte\": 48, \"ok\": false, "
                                   "\"reason\": \"" + text.out.substr(prefix.size(), text.out.size() - prefix.size() - 1) +
                                   "\"}]"));
}

// Every --json output opens with the same key, "schema": 1, so that a
// script can tell the layout it reads: the three documents around an array
// by their exact first bytes and their two keys, and patch info's one
// object by its first key.
TEST(DulseJson, EveryDocumentOpensWithItsSchema) {
  temp_dir dir("dulse-json");
  const std::string rom = dir.path() + "/game.gba";
  write_file(rom, rom_fixture::make_rom(5).bytes);
  const std::string stream = dir.path() + "/a.rl";
  write_file(stream, std::vector<uint8_t>{0x30, 0x08, 0x00, 0x00, 0x85, 0x41});
  // IPS: "PATCH", one record (offset 0x000010, 2 bytes: 0xAB 0xCD), "EOF".
  const std::string patch = dir.path() + "/a.ips";
  write_file(patch, std::vector<uint8_t>{'P', 'A', 'T', 'C', 'H', 0x00, 0x00, 0x10, 0x00, 0x02, 0xAB, 0xCD, 'E', 'O', 'F'});
  struct document_case {
    std::vector<std::string> args;
    std::string key;  // the array's key; empty for an object of its own
  };
  const document_case cases[] = {
      {{"scan", "--json", rom}, "streams"},
      {{"free", "--json", rom}, "runs"},
      {{"info", "--json", stream, rom}, "files"},
      {{"patch", "info", "--json", patch}, ""},
  };
  for (const document_case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const run_result r = dulse(c.args);
    // Every input is sound, the two files given to info included, so any other exit code is a
    // failure.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (c.key.empty()) {
      const std::string opening = "{\n  \"schema\": 1,\n  \"file\": ";
      ASSERT_EQ(r.out.compare(0, opening.size(), opening), 0) << r.out;
      const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(r.out, nullptr, false);
      // A failed parse gives a discarded value, not an object, and reading keys from that would be
      // wrong; the test ends here instead.
      ASSERT_TRUE(doc.is_object()) << r.out;
      EXPECT_EQ(doc.begin().key(), "schema");
      EXPECT_EQ(std::next(doc.begin()).key(), "file");
    } else {
      const std::string opening = "{\n  \"schema\": 1,\n  \"" + c.key + "\": [";
      EXPECT_EQ(r.out.compare(0, opening.size(), opening), 0) << r.out;
      // The inputs are chosen so that each list has an entry. With an empty one, the opening would
      // match without any element having been printed.
      EXPECT_FALSE(document_array(r, c.key).empty()) << r.out;
    }
  }
}

}  // namespace
