// SPDX-License-Identifier: MIT
// rom_scan_test.cpp - rom_scan and rom_decode_at on generated ROMs.
//
// Every stream placed is found with its format, sizes and pointer count;
// every stream reported, placed or found by chance in the filler, decodes
// with the oracles' independent decoders from exactly the bytes reported;
// each decodes back to its data; and the options narrow the list as they
// say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gba_formats_decode.h"
#include "huffman_decode.h"
#include "lz77_decode.h"
#include "rom_fixture.h"
#include "rom/rom_scan.h"

using namespace romtools;
using rom_fixture::generated_rom;
using rom_fixture::placed_stream;

namespace {

// Copies the streams into a vector before rom_scan_free, so callers keep no pointer into the
// result. The status is checked with EXPECT because ASSERT needs a function that returns void;
// after a failed scan the copy below still runs.
std::vector<rom_stream> scan(const std::vector<uint8_t>& rom, const rom_scan_options& options = rom_scan_options()) {
  rom_scan_result result;
  EXPECT_EQ(rom_scan(rom.data(), rom.size(), options, &result), rom_scan_ok);
  std::vector<rom_stream> out(result.streams, result.streams + result.count);
  rom_scan_free(&result);
  return out;
}

// The independent decoder's output of stream, or a text saying why it refused.
bool oracle_decodes(stream_format format, const std::vector<uint8_t>& stream, std::vector<uint8_t>* out,
                    std::string* why) {
  // Only the decoder is chosen by format. A refusal leaves *out untouched, so a caller that passed
  // an empty vector still sees size 0.
  switch (format) {
    case format_lz77: {
      const auto r = lz77_reference::decode_lz77(stream);
      // The unused flag bits of a short last group: the BIOS never reads them.
      if (r.status != lz77_reference::decode_status::ok &&
          r.status != lz77_reference::decode_status::bad_unused_flag_bits) {
        *why = lz77_reference::decode_status_name(r.status);
        return false;
      }
      *out = r.output;
      return true;
    }
    case format_huff4:
    case format_huff8: {
      // Besides status ok, stored_past has to be 0. The output is then cut to declared_size, so
      // the caller compares the declared length and not the length of r.output.
      const auto r = huffman_reference::decode_huffman(stream);
      if (r.status != huffman_reference::decode_status::ok || r.stored_past != 0) {
        *why = "huffman refused";
        return false;
      }
      *out = std::vector<uint8_t>(r.output.begin(), r.output.begin() + r.declared_size);
      return true;
    }
    case format_rle:
    case format_diff8:
    case format_diff16: {
      // diff8 and diff16 share one decoder, which is not told which of the two was reported; it
      // has only the stream's own bytes to go by.
      const auto r = format == format_rle ? formats_reference::decode_rle(stream)
                                              : formats_reference::decode_filter(stream);
      if (r.status != formats_reference::verdict::ok) {
        *why = formats_reference::verdict_name(r.status);
        return false;
      }
      *out = r.output;
      return true;
    }
  }
  // A format without a case above counts as refused, with *why left as the caller passed it.
  return false;
}

// Looks up the placed streams by offset instead of comparing whole lists, because the filler may
// hold further valid streams by chance. Extra entries in found are therefore no failure here.
TEST(RomScan, FindsEveryPlacedStreamWithItsSizesAndPointers) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const generated_rom rom = rom_fixture::make_rom(seed);
    const std::vector<rom_stream> found = scan(rom.bytes);
    for (const placed_stream& p : rom.streams) {
      SCOPED_TRACE(std::string(format_row(p.format).word) + " at " + std::to_string(p.offset));
      const rom_stream* hit = nullptr;
      for (const rom_stream& s : found) {
        // No break is needed: the order check after this loop fails if two entries share an
        // offset.
        if (s.offset == p.offset) hit = &s;
      }
      // ASSERT, since the lines below dereference hit. It leaves the whole test, so the remaining
      // seeds are not run after a miss.
      ASSERT_NE(hit, nullptr);
      EXPECT_EQ(hit->format, p.format);
      EXPECT_EQ(hit->stream_size, p.stream_size);
      EXPECT_EQ(hit->decoded_size, p.data.size());
      EXPECT_EQ(hit->pointers, p.pointers);
    }
    // Strictly less means sorted by offset and free of duplicates. Starting at 1 keeps k - 1 in
    // range and lets a list of zero or one entries pass.
    for (size_t k = 1; k < found.size(); ++k) EXPECT_LT(found[k - 1].offset, found[k].offset);
  }
}

TEST(RomScan, EveryReportedStreamDecodesWithTheIndependentDecoder) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const generated_rom rom = rom_fixture::make_rom(seed);
    for (const rom_stream& s : scan(rom.bytes)) {
      SCOPED_TRACE(std::string(format_row(s.format).word) + " at " + std::to_string(s.offset));
      // These four checks are the bounds of a scan with default options: word alignment, nothing
      // inside the cartridge header, and a decoded size within both limits, ends included.
      EXPECT_EQ(s.offset % 4, 0u);
      EXPECT_GE(s.offset, ROM_HEADER_SIZE);
      EXPECT_GE(s.decoded_size, ROM_DEFAULT_MIN_SIZE);
      EXPECT_LE(s.decoded_size, ROM_DEFAULT_MAX_SIZE);
      // Has to stop the test on failure, because the copy below would otherwise form iterators
      // past the end of the ROM.
      ASSERT_LE(s.offset + s.stream_size, rom.bytes.size());
      // Exactly the reported bytes and none of the ROM after them, so a stream_size that is too
      // small leaves the decoder short of input instead of letting it read on.
      const std::vector<uint8_t> stream(rom.bytes.begin() + s.offset, rom.bytes.begin() + s.offset + s.stream_size);
      std::vector<uint8_t> out;
      std::string why;
      EXPECT_TRUE(oracle_decodes(s.format, stream, &out, &why)) << why;
      EXPECT_EQ(out.size(), s.decoded_size);
    }
  }
}

TEST(RomScan, DecodeAtGivesEachStreamBack) {
  const generated_rom rom = rom_fixture::make_rom(7);
  for (const placed_stream& p : rom.streams) {
    SCOPED_TRACE(std::string(format_row(p.format).word) + " at " + std::to_string(p.offset));
    // The buffer is sized by rom_decode_capacity, which may ask for more than the data's length;
    // the resize below drops that surplus before the vectors are compared.
    std::vector<uint8_t> out(rom_decode_capacity(static_cast<uint32_t>(p.data.size())));
    rom_stream_info info;
    // ASSERT keeps the checks below from reading info, which has no initial values, after a failed
    // decode.
    ASSERT_EQ(rom_decode_at(rom.bytes.data(), rom.bytes.size(), p.offset, out.data(), &info), stream_ok);
    EXPECT_EQ(info.stream_size, p.stream_size);
    out.resize(p.data.size());
    EXPECT_EQ(out, p.data);
  }
}

// A stream cut by the ROM's end, and the ROM's last bytes as its padding.
TEST(RomScan, StreamAtTheRomsEnd) {
  const std::vector<uint8_t> data(100, 0x42);
  const std::vector<uint8_t> stream = rom_fixture::encode(format_rle, data);
  struct row {
    const char* label;
    size_t cut;      // bytes of the stream left out
    size_t zeros;    // zero bytes after it
    bool found;
  };
  // The padding rounds the stream up to a multiple of 4. A 6-byte stream would get (4 - 2) % 4 = 2
  // zeros; for a length already aligned, the outer % 4 turns 4 into 0.
  const row rows[] = {
      {"whole, at the end", 0, 0, true},
      {"whole, padded", 0, (4 - stream.size() % 4) % 4, true},
      {"one byte short", 1, 0, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    // Layout: 0x100 bytes of filler, the stream less its cut bytes, then the zeros. With no zeros
    // the ROM's last byte is the stream's last byte, so a read beyond the stream is also one
    // beyond the ROM.
    std::vector<uint8_t> rom(0x100 + stream.size() - r.cut + r.zeros, 0);
    // The filler must not yield a stream of its own, because the number found is compared exactly
    // below.
    std::fill(rom.begin(), rom.begin() + 0x100, 0xFF);
    for (size_t k = 0; k < stream.size() - r.cut; ++k) rom[0x100 + k] = stream[k];
    const std::vector<rom_stream> found = scan(rom);
    ASSERT_EQ(found.size(), r.found ? 1u : 0u);
    if (r.found) {
      // Also holds for the padded row: the zeros after the stream are not part of its size.
      EXPECT_EQ(found[0].stream_size, stream.size());
    }
    rom_stream_info info;
    std::vector<uint8_t> out(rom_decode_capacity(100));
    // The same cut shows up differently in the two calls: the scan just leaves the stream out,
    // while decoding at its offset reports stream_truncated.
    EXPECT_EQ(rom_decode_at(rom.data(), rom.size(), 0x100, out.data(), &info),
              r.found ? stream_ok : stream_truncated);
  }
}

// The expected list is the default scan filtered by hand, so a narrowed scan has to return the
// same streams in the same order, chance finds included.
TEST(RomScan, OptionsNarrowTheList) {
  const generated_rom rom = rom_fixture::make_rom(4);
  const std::vector<rom_stream> all = scan(rom.bytes);
  struct row {
    const char* label;
    rom_scan_options options;
  };
  rom_scan_options lz77_only;
  // formats is a mask with one bit per stream_format value; the size limits keep their defaults.
  lz77_only.formats = 1u << format_lz77;
  rom_scan_options huffman_and_rle;
  huffman_and_rle.formats = 1u << format_huff4 | 1u << format_huff8 | 1u << format_rle;
  rom_scan_options window;
  // Both limits are inclusive, as the filter below has it: decoded sizes of 4000 and 12000 stay in
  // the list.
  window.min_size = 4000;
  window.max_size = 12000;
  const row rows[] = {{"lz77 only", lz77_only}, {"huffman and rle", huffman_and_rle}, {"4000..12000", window}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    std::vector<rom_stream> expected;
    for (const rom_stream& s : all) {
      // The shift binds tighter than &, so this tests the bit of s.format.
      if ((r.options.formats >> s.format & 1) != 0 && s.decoded_size >= r.options.min_size &&
          s.decoded_size <= r.options.max_size) {
        expected.push_back(s);
      }
    }
    const std::vector<rom_stream> got = scan(rom.bytes, r.options);
    // Equal lengths are required before the loop indexes expected with positions of got.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].offset, expected[k].offset);
    size_t placed = 0;
    for (const placed_stream& p : rom.streams) {
      // Adds 1 for a placed stream that passes the filter and 0 otherwise. This ties the result to
      // the fixture: a stream missing from both scans would go unnoticed by the comparison above.
      placed += (r.options.formats >> p.format & 1) != 0 && p.data.size() >= r.options.min_size &&
                p.data.size() <= r.options.max_size;
    }
    EXPECT_GE(got.size(), placed);
  }
}

TEST(RomScan, PointersAreCountedAtAlignedWordsOnly) {
  std::vector<uint8_t> rom(0x400, 0);
  auto put = [&](size_t at, uint32_t v) {
    // Least significant byte first, the order in which the GBA's processor reads a word.
    for (int k = 0; k < 4; ++k) rom[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  put(0x200, ROM_BASE_ADDRESS + 0x100);
  put(0x204, ROM_BASE_ADDRESS + 0x100);
  // Covers bytes 0x209 to 0x20C, so the aligned words at 0x208 and 0x20C each receive only a part
  // of the address.
  put(0x209, ROM_BASE_ADDRESS + 0x100);  // not aligned: not a pointer
  put(0x210, ROM_BASE_ADDRESS + 0x104);  // another place
  uint32_t where[4] = {};
  ASSERT_EQ(rom_pointers_to(rom.data(), rom.size(), 0x100, where), 2u);
  EXPECT_EQ(where[0], 0x200u);
  EXPECT_EQ(where[1], 0x204u);
  // With a null array only the count is asked for; no word in this ROM points to 0x108.
  EXPECT_EQ(rom_pointers_to(rom.data(), rom.size(), 0x108, nullptr), 0u);
}

// Where the counted pointers are: the words the fixture placed, a word in
// the cartridge header (counted like any other), and none of the words that
// only look like one (unaligned, or pointing 2 bytes into a stream).
TEST(RomScan, PointerOffsetsAreTheCountedWords) {
  for (uint32_t seed : {1u, 2u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    generated_rom rom = rom_fixture::make_rom(seed);
    auto put = [&rom](size_t at, uint32_t v) {
      for (int k = 0; k < 4; ++k) rom.bytes[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    placed_stream& first = rom.streams[1];  // one placed pointer
    // The expectations below rely on this stream having one pointer, so a change in the fixture
    // stops the test here.
    ASSERT_EQ(first.pointers, 1u);
    put(0x08, ROM_BASE_ADDRESS + first.offset);           // in the header's logo
    put(0x60001, ROM_BASE_ADDRESS + first.offset);        // not aligned
    put(0x60008, ROM_BASE_ADDRESS + first.offset + 2);    // not the stream's start
    // Goes to the front because offsets are expected in ascending order and 0x08 lies in the
    // header, ahead of the placed words. first.pointers stays 1; the checks below use
    // pointer_offsets.
    first.pointer_offsets.insert(first.pointer_offsets.begin(), 0x08);
    rom_scan_result result;
    ASSERT_EQ(rom_scan(rom.bytes.data(), rom.bytes.size(), rom_scan_options(), &result), rom_scan_ok);
    size_t total = 0;
    for (size_t k = 0; k < result.count; ++k) total += result.streams[k].pointers;
    // One slot more than the sum, holding a marker that has to survive the call.
    std::vector<uint32_t> where(total + 1, 0xDEADBEEF);
    ASSERT_EQ(rom_scan_pointer_offsets(rom.bytes.data(), rom.bytes.size(), result, where.data()), rom_scan_ok);
    EXPECT_EQ(where[total], 0xDEADBEEFu);  // nothing written past the sum
    // where is one flat array in the order of result.streams. With counts 2, 0 and 1, the first
    // stream owns where[0] and where[1], the second nothing, the third where[2].
    size_t at = 0;
    size_t checked = 0;
    for (size_t k = 0; k < result.count; ++k) {
      const rom_stream& s = result.streams[k];
      const std::vector<uint32_t> listed(where.begin() + static_cast<long>(at),
                                         where.begin() + static_cast<long>(at + s.pointers));
      // Must advance for chance finds too, before the search for a placed stream, or later slices
      // would start at the wrong place.
      at += s.pointers;
      for (const placed_stream& p : rom.streams) {
        if (p.offset != s.offset) continue;
        SCOPED_TRACE(std::string(format_row(p.format).word) + " at " + std::to_string(p.offset));
        ++checked;
        EXPECT_EQ(listed, p.pointer_offsets);
        EXPECT_EQ(rom_pointers_to(rom.bytes.data(), rom.bytes.size(), p.offset, nullptr), p.pointer_offsets.size());
      }
    }
    // Without this, a placed stream absent from the result would skip its checks and the test
    // would still pass.
    EXPECT_EQ(checked, rom.streams.size());
    rom_scan_free(&result);
  }
}

TEST(RomScan, FormatNamesAndTypeBytes) {
  // Going from row to word or type byte and back also proves that no two formats share either one.
  for (int f = 0; f < FORMAT_COUNT; ++f) {
    const stream_format format = static_cast<stream_format>(f);
    stream_format back;
    ASSERT_TRUE(format_of_word(format_row(format).word, &back));
    EXPECT_EQ(back, format);
    ASSERT_TRUE(format_of_type(format_row(format).type_byte, &back));
    EXPECT_EQ(back, format);
  }
  stream_format unused;
  EXPECT_FALSE(format_of_type(0x11, &unused));
  EXPECT_FALSE(format_of_word("lz", &unused));
}

}  // namespace
