// SPDX-License-Identifier: MIT
// dulse_layers_test.cpp - streams inside streams as dulse shows them (check,
// info, scan and their JSON), --all-layers, and auto's filter-under-
// compressor pairs, decoded back by the tests' independent decoders.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gba_formats_decode.h"
#include "huffman_decode.h"
#include "lz77_decode.h"
#include "random_source.h"
#include "rom_fixture.h"
#include "run_program.h"
#include "test_files.h"

using namespace romtools;
using test_support::run_result;
using test_support::temp_dir;

namespace {

run_result dulse(const temp_dir& dir, const std::vector<std::string>& args) {
  run_result r = test_support::run_tool(DULSE_PATH, "dulse", args, dir.path());
  EXPECT_TRUE(r.started) << r.start_error;
  return r;
}

// Streams of a chain of formats, outermost first, around data. Each inner
// stream is padded with zeros to a multiple of 4, so that no Huffman or
// run-length routine stores past the size it decodes to (and the warnings
// are not the test's).
std::vector<uint8_t> chain(const std::vector<stream_format>& formats, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes = data;
  for (size_t k = formats.size(); k-- > 0;) {
    bytes = rom_fixture::encode(formats[k], bytes);
    if (k > 0) bytes.resize((bytes.size() + 3) / 4 * 4, 0);
  }
  return bytes;
}

// What the outer stream of chain(formats, data) decodes to: the chain of
// the others, padded as an inner stream.
std::vector<uint8_t> decoded_of(const std::vector<stream_format>& formats, const std::vector<uint8_t>& data) {
  if (formats.size() == 1) return data;
  std::vector<uint8_t> bytes = chain({formats.begin() + 1, formats.end()}, data);
  bytes.resize((bytes.size() + 3) / 4 * 4, 0);
  return bytes;
}

// 256 BGR555 colours of a smooth gradient: 512 bytes, as a palette.
std::vector<uint8_t> palette_ramp() {
  std::vector<uint8_t> p;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t c = i / 8 | (i / 8) << 5 | (31 - i / 8) << 10;
    p.push_back(static_cast<uint8_t>(c));
    p.push_back(static_cast<uint8_t>(c >> 8));
  }
  return p;
}

std::vector<uint8_t> runs() {
  std::vector<uint8_t> r;
  for (uint32_t k = 0; k < 40; ++k) r.insert(r.end(), 3 + k % 17, static_cast<uint8_t>(k * 37));
  while (r.size() % 4 != 0) r.push_back(0);
  return r;
}

// Bytes that start with an LZ77 header of a size they could hold, and are
// no stream.
std::vector<uint8_t> lz77_lookalike() {
  std::vector<uint8_t> b = {0x10, 0x40, 0x00, 0x00};
  for (uint32_t k = 0; k < 60; ++k) b.push_back(static_cast<uint8_t>(0xA5 ^ (k * 91)));
  return b;
}

struct layered_case {
  const char* label;
  std::vector<stream_format> formats;  // outermost first
  std::vector<uint8_t> data;           // what the innermost one decodes to
  std::string inner;                   // check's and info's words for the layers ("" for none)
};

std::vector<layered_case> layered_cases() {
  const std::vector<uint8_t> ramp = palette_ramp();
  const size_t r = runs().size();
  return {
      {"lz77(diff8)", {format_lz77, format_diff8}, ramp, "diff8, 512 bytes"},
      {"lz77(diff16)", {format_lz77, format_diff16}, ramp, "diff16, 512 bytes"},
      {"huff8(rle)", {format_huff8, format_rle}, runs(), "rle, " + std::to_string(r) + " bytes"},
      {"lz77(rle(diff16))", {format_lz77, format_rle, format_diff16}, ramp, "rle, 516 bytes > diff16, 512 bytes"},
      {"lz77 of a look-alike", {format_lz77}, lz77_lookalike(), ""},
      {"lz77 alone", {format_lz77}, ramp, ""},
  };
}

TEST(DulseLayers, CheckAndInfoNameTheInnerStreams) {
  temp_dir dir("dulse-layers");
  for (const layered_case& c : layered_cases()) {
    SCOPED_TRACE(c.label);
    const std::vector<uint8_t> stream = chain(c.formats, c.data);
    const std::vector<uint8_t> decoded = decoded_of(c.formats, c.data);
    test_support::write_file(dir / "s.bin", stream);
    const std::string size = std::to_string(decoded.size());
    const run_result check = dulse(dir, {"check", "s.bin"});
    EXPECT_EQ(check.exit_code, 0);
    EXPECT_EQ(check.out, "s.bin: ok, " + size + " bytes" + (c.inner.empty() ? "" : "; inner: " + c.inner) + "\n");
    EXPECT_EQ(check.err, "");
    const run_result info = dulse(dir, {"info", "s.bin"});
    EXPECT_EQ(info.exit_code, 0);
    const std::string line = "\n  inner: " + c.inner + "\n";
    EXPECT_EQ(info.out.find(line) != std::string::npos, !c.inner.empty()) << info.out;
    EXPECT_EQ(info.out.find("inner"), c.inner.empty() ? std::string::npos : info.out.find(line) + 3) << info.out;
    const nlohmann::json j = nlohmann::json::parse(dulse(dir, {"info", "--json", "s.bin"}).out).at("files");
    ASSERT_EQ(j.size(), 1u);
    nlohmann::json layer = j[0];
    for (size_t k = 1; k < c.formats.size() && !c.inner.empty(); ++k) {
      ASSERT_TRUE(layer.contains("inner")) << layer.dump();
      layer = layer["inner"];
      EXPECT_EQ(layer["format"], format_row(c.formats[k]).word);
      EXPECT_EQ(layer["decoded_size"], decoded_of({c.formats.begin() + k, c.formats.end()}, c.data).size());
    }
    EXPECT_FALSE(layer.contains("inner")) << layer.dump();
  }
}

// --all-layers writes what the innermost stream decodes to; without it
// decompress writes the outer stream's bytes, as it always has.
TEST(DulseLayers, AllLayersGivesTheInnermostBytes) {
  temp_dir dir("dulse-layers");
  for (const layered_case& c : layered_cases()) {
    SCOPED_TRACE(c.label);
    const std::vector<uint8_t> stream = chain(c.formats, c.data);
    const std::vector<uint8_t> decoded = decoded_of(c.formats, c.data);
    const std::vector<uint8_t> innermost = c.inner.empty() ? decoded : c.data;
    test_support::write_file(dir / "s.bin", stream);
    run_result r = dulse(dir, {"decompress", "s.bin", "plain.bin"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(test_support::read_file(dir / "plain.bin"), decoded);
    r = dulse(dir, {"decompress", "--all-layers", "s.bin", "all.bin"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test_support::read_file(dir / "all.bin"), innermost);

    // The same stream in a ROM, at 0x200.
    std::vector<uint8_t> rom((0x200 + stream.size() + 0x103) / 4 * 4, 0xFF);
    std::copy(stream.begin(), stream.end(), rom.begin() + 0x200);
    test_support::write_file(dir / "rom.gba", rom);
    r = dulse(dir, {"extract", "--all-layers", "rom.gba", "0x200", "x.bin"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test_support::read_file(dir / "x.bin"), innermost);
    r = dulse(dir, {"extract", "rom.gba", "0x200", "y.bin"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(test_support::read_file(dir / "y.bin"), decoded);
  }
}

// An outer stream that does not decode is refused as without --all-layers.
TEST(DulseLayers, AllLayersRefusesABadOuterStream) {
  temp_dir dir("dulse-layers");
  std::vector<uint8_t> stream = chain({format_lz77, format_diff16}, palette_ramp());
  stream.resize(stream.size() - 3);
  test_support::write_file(dir / "s.bin", stream);
  const run_result plain = dulse(dir, {"decompress", "s.bin", "o.bin"});
  const run_result all = dulse(dir, {"decompress", "--all-layers", "s.bin", "o.bin"});
  EXPECT_EQ(plain.exit_code, 1);
  EXPECT_EQ(all.exit_code, 1);
  EXPECT_EQ(all.err, plain.err);
  EXPECT_FALSE(test_support::exists(dir / "o.bin"));
}

// scan names the layers at the end of a stream's line, and in its JSON.
TEST(DulseLayers, ScanNamesTheInnerStreams) {
  temp_dir dir("dulse-layers");
  const std::vector<uint8_t> pair = chain({format_lz77, format_diff16}, palette_ramp());
  const std::vector<uint8_t> deep = chain({format_lz77, format_rle, format_diff16}, palette_ramp());
  const std::vector<uint8_t> lookalike = chain({format_lz77}, lz77_lookalike());
  const std::vector<uint8_t> outer_filter = chain({format_diff8, format_rle}, runs());
  std::vector<uint8_t> rom(0x2000, 0xFF);
  const auto place = [&rom](uint32_t offset, const std::vector<uint8_t>& s) {
    std::copy(s.begin(), s.end(), rom.begin() + offset);
  };
  place(0x200, pair);
  place(0x400, deep);
  place(0x600, lookalike);
  place(0x800, outer_filter);
  // One pointer to the pair.
  place(0x1000, {0x00, 0x02, 0x00, 0x08});
  test_support::write_file(dir / "rom.gba", rom);
  const run_result r = dulse(dir, {"scan", "rom.gba"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  char expected[1024];
  snprintf(expected, sizeof expected,
           "offset    format  stream  decoded  pointers\n"
           "0x000200  lz77   %7zu      516         1  inner: diff16, 512 bytes\n"
           "0x000400  lz77   %7zu %8zu         0  inner: rle, 516 bytes > diff16, 512 bytes\n"
           "0x000600  lz77   %7zu       64         0\n"
           "0x000800  diff8  %7zu %8zu         0  inner: rle, %zu bytes\n",
           pair.size(), deep.size(), decoded_of({format_lz77, format_rle, format_diff16}, palette_ramp()).size(), lookalike.size(),
           outer_filter.size(), outer_filter.size() - 4, runs().size());
  ASSERT_EQ(outer_filter.size() % 4, 0u);
  EXPECT_EQ(r.out, expected);

  const nlohmann::json doc = nlohmann::json::parse(dulse(dir, {"scan", "--json", "rom.gba"}).out);
  const nlohmann::json j = doc.at("streams");
  ASSERT_EQ(j.size(), 4u);
  EXPECT_EQ(j[0]["inner"], nlohmann::json::parse(R"({"format": "diff16", "decoded_size": 512})"));
  EXPECT_EQ(j[1]["inner"], nlohmann::json::parse(
                               R"({"format": "rle", "decoded_size": 516,
                                   "inner": {"format": "diff16", "decoded_size": 512}})"));
  EXPECT_FALSE(j[2].contains("inner"));
  EXPECT_EQ(j[3]["inner"]["format"], "rle");
}

// The palette of a game: auto's smallest stream is a filter's under a
// compressor, named on standard error, and the oracles decode it back in
// two steps: the outer stream, then the filter.
TEST(DulseLayers, AutoKeepsAFilterUnderACompressorWhenSmaller) {
  temp_dir dir("dulse-layers");
  const std::vector<uint8_t> ramp = palette_ramp();
  test_support::write_file(dir / "pal.bin", ramp);
  for (const char* best : {"", "--best"}) {
    SCOPED_TRACE(best);
    std::vector<std::string> args = {"compress", "--format=auto", "pal.bin", "pal.auto"};
    if (best[0] != '\0') args.insert(args.begin() + 1, best);
    const run_result r = dulse(dir, args);
    EXPECT_EQ(r.exit_code, 0);
    const std::vector<uint8_t> stream = test_support::read_file(dir / "pal.auto");
    EXPECT_EQ(r.err, "dulse: pal.bin: auto: diff16 under lz77, " + std::to_string(stream.size()) + " bytes\n");
    const lz77_reference::decode_result outer = lz77_reference::decode_lz77(stream);
    ASSERT_EQ(outer.status, lz77_reference::decode_status::ok);
    ASSERT_EQ(outer.output.size(), ramp.size() + 4);
    const formats_reference::decoded inner = formats_reference::decode_filter(outer.output);
    EXPECT_EQ(inner.status, formats_reference::verdict::ok);
    EXPECT_EQ(inner.output, ramp);
    // Smaller than every single stream.
    for (const char* format : {"lz77", "rle", "huff4", "huff8"}) {
      std::vector<std::string> single = {"compress", std::string("--format=") + format, "pal.bin", "one"};
      if (best[0] != '\0' && (format[0] == 'l' || format[0] == 'r')) single.insert(single.begin() + 1, best);
      ASSERT_EQ(dulse(dir, single).exit_code, 0);
      EXPECT_LT(stream.size(), test_support::read_file(dir / "one").size()) << format;
    }
  }
}

// Random bytes: no pair is smaller, and the single stream auto always
// wrote is kept, its text unchanged.
TEST(DulseLayers, AutoKeepsTheSingleStreamWhenThePairLoses) {
  temp_dir dir("dulse-layers");
  test_support::random_source random(28);
  SCOPED_TRACE(random.describe());
  std::vector<uint8_t> data(4096);
  for (uint8_t& b : data) b = random.byte();
  test_support::write_file(dir / "r.bin", data);
  const run_result r = dulse(dir, {"compress", "--format=auto", "r.bin", "r.auto"});
  EXPECT_EQ(r.exit_code, 0);
  const std::vector<uint8_t> stream = test_support::read_file(dir / "r.auto");
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(r.err.find(" under "), std::string::npos) << r.err;
  std::vector<uint8_t> decoded;
  if (stream[0] == 0x10) {
    decoded = lz77_reference::decode_lz77(stream).output;
  } else if (stream[0] == 0x30) {
    decoded = formats_reference::decode_rle(stream).output;
  } else {
    const huffman_reference::decode_result h = huffman_reference::decode_huffman(stream.data(), stream.size());
    decoded.assign(h.output.begin(), h.output.begin() + h.declared_size);
  }
  EXPECT_EQ(decoded, data);
  // And what it wrote is the smallest of the single streams: compress gives
  // each, and none is smaller.
  for (const char* format : {"lz77", "rle", "huff4", "huff8"}) {
    ASSERT_EQ(dulse(dir, {"compress", std::string("--format=") + format, "r.bin", "one"}).exit_code, 0);
    EXPECT_LE(stream.size(), test_support::read_file(dir / "one").size()) << format;
  }
  EXPECT_EQ(r.err.rfind("dulse: r.bin: auto: ", 0), 0u) << r.err;
}

}  // namespace

// insert keeps the old stream's layers: the game decodes the LZ77 stream
// and then the diff16 stream it holds, so new plain bytes in its place
// would be read as a filter's stream. IN is either such a stream, or with
// --all-layers the innermost bytes, which insert filters again; a plain IN
// without it is refused and the ROM left as it was.
TEST(DulseLayers, InsertKeepsTheOldStreamsLayers) {
  temp_dir dir("dulse-layers");
  const std::vector<uint8_t> pair = chain({format_lz77, format_diff16}, palette_ramp());
  std::vector<uint8_t> rom(0x2000, 0x5A);
  std::fill(rom.begin(), rom.begin() + 0xC0, 0x00);
  std::fill(rom.begin() + 0x200, rom.begin() + 0x400, 0x00);  // the slot, and room to grow in it
  std::copy(pair.begin(), pair.end(), rom.begin() + 0x200);
  // New colours: the same ramp, darker.
  std::vector<uint8_t> darker = palette_ramp();
  for (size_t k = 0; k < darker.size(); k += 2) darker[k] = static_cast<uint8_t>(darker[k] & 0xEF);
  test_support::write_file(dir / "darker.bin", darker);
  test_support::write_file(dir / "darker.d16", rom_fixture::encode(format_diff16, darker));

  // What the stream at 0x200 stands for after both decodes.
  const auto innermost = [](const std::vector<uint8_t>& image) {
    const lz77_reference::decode_result outer = lz77_reference::decode_lz77(image.data() + 0x200, image.size() - 0x200);
    EXPECT_EQ(outer.status, lz77_reference::decode_status::ok);
    const formats_reference::decoded inner = formats_reference::decode_filter(outer.output);
    EXPECT_EQ(inner.status, formats_reference::verdict::ok);
    return inner.output;
  };
  ASSERT_EQ(innermost(rom), palette_ramp());

  struct row {
    const char* label;
    std::vector<std::string> args;
    int exit_code;
    std::string first_line;  // of stdout, or of stderr when refused
  };
  const row rows[] = {
      {"plain bytes without --all-layers", {"insert", "rom.gba", "0x200", "darker.bin"}, 1,
       "dulse: darker.bin: the stream at 0x000200 holds a diff16 stream (its decoded bytes are one, which the game "
       "decodes in turn): IN must be such a stream, or its innermost bytes with --all-layers\n"},
      {"the innermost bytes with --all-layers", {"insert", "--all-layers", "rom.gba", "0x200", "darker.bin"}, 0,
       "rom.gba: IN made into the old stream's layers again: diff16 stream of 516 bytes\n"},
      {"a diff16 stream as IN", {"insert", "rom.gba", "0x200", "darker.d16"}, 0, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    test_support::write_file(dir / "rom.gba", rom);
    const run_result got = dulse(dir, r.args);
    EXPECT_EQ(got.exit_code, r.exit_code) << got.err;
    const std::vector<uint8_t> after = test_support::read_file(dir / "rom.gba");
    if (r.exit_code != 0) {
      EXPECT_EQ(got.err, r.first_line);
      EXPECT_EQ(after, rom);
      continue;
    }
    EXPECT_EQ(got.err, "");
    if (!r.first_line.empty()) {
      EXPECT_EQ(got.out.substr(0, got.out.find('\n') + 1), r.first_line);
    }
    EXPECT_EQ(innermost(after), darker);
  }
}
