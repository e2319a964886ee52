// SPDX-License-Identifier: MIT
// format_table_test.cpp - what lib/formats holds for every format at once:
// the header reader, the padding every byte-oriented format accepts, and
// the size rule of the BIOS routines as the formats' description states it
// (tests/judge checks the same rule on the emulator's BIOS).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "gba_formats_decode.h"
#include "guard_page.h"
#include "lz77_decode.h"

using namespace romtools;
using formats_reference::verdict;

namespace {

using bytes = std::vector<uint8_t>;

// The format's strict decoder, through the table, on a copy of the stream
// that ends where an unreadable page begins: a read past its end faults.
stream_result strict(stream_format format, const bytes& stream) {
  const test_support::guarded_buffer in = test_support::guarded_buffer::input(stream);
  const uint32_t declared = stream.size() >= 4 ? stream_declared_size(stream.data()) : 0;
  bytes out(format_decode_room(format, declared) + 1);
  stream_result r{};
  format_decode(format, in.data(), in.size(), out.data(), &r);
  return r;
}

TEST(FormatTable, TheHeaderNamesItsFormatAndSize) {
  for (int f = 0; f < FORMAT_COUNT; ++f) {
    const format_descriptor& row = format_row(static_cast<stream_format>(f));
    SCOPED_TRACE(row.word);
    stream_format by_type, by_word, by_header;
    ASSERT_TRUE(format_of_type(row.type_byte, &by_type));
    ASSERT_TRUE(format_of_word(row.word, &by_word));
    EXPECT_EQ(by_type, f);
    EXPECT_EQ(by_word, f);
    const bytes header = {row.type_byte, 0x56, 0x34, 0x12};
    uint32_t declared = 0;
    ASSERT_EQ(read_stream_header(header.data(), header.size(), &by_header, &declared), stream_ok);
    EXPECT_EQ(by_header, f);
    EXPECT_EQ(declared, 0x123456u);
    EXPECT_EQ(read_stream_header(header.data(), 3, &by_header, &declared), stream_short_header);
  }
  stream_format unused;
  uint32_t declared = 0;
  for (const uint8_t type : {0x00, 0x11, 0x20, 0x29, 0x31, 0x80, 0x83, 0xFF}) {
    const bytes header = {type, 0, 0, 0};
    EXPECT_EQ(read_stream_header(header.data(), header.size(), &unused, &declared), stream_bad_type) << int(type);
    EXPECT_FALSE(format_of_type(type, &unused)) << int(type);
  }
  EXPECT_FALSE(format_of_word("lz", &unused));
  EXPECT_FALSE(format_of_word("auto", &unused));
}

// Zero bytes after the last token, block or unit are padding when they make
// the stream's length a multiple of 4 (1 to 3 of them); four after a stream
// whose length already is one are bytes left over, as is any nonzero byte.
TEST(FormatTable, PaddingIsOneToThreeZerosInEveryFormat) {
  struct padding_case {
    const char* label;
    stream_format format;
    bytes stream;
    stream_status status;
    size_t padding;
    size_t stream_offset;
  };
  const padding_case cases[] = {
      {"rle, one zero to 8", format_rle, {0x30, 2, 0, 0, 0x01, 'a', 'b', 0}, stream_ok, 1, 8},
      {"rle, two zeros to 8", format_rle, {0x30, 3, 0, 0, 0x80, 'a', 0, 0}, stream_ok, 2, 8},
      {"rle, three zeros to 12", format_rle, {0x30, 4, 0, 0, 0x03, 'a', 'b', 'c', 'd', 0, 0, 0}, stream_ok, 3, 12},
      {"rle, four zeros after 8", format_rle, {0x30, 3, 0, 0, 0x02, 'a', 'b', 'c', 0, 0, 0, 0},
       stream_bytes_left_over, 0, 8},
      {"rle, four zeros after 4", format_rle, {0x30, 0, 0, 0, 0, 0, 0, 0}, stream_bytes_left_over, 0, 4},
      {"rle, one zero to 9", format_rle, {0x30, 3, 0, 0, 0x02, 'a', 'b', 'c', 0}, stream_bytes_left_over, 0, 8},
      {"diff8, one zero to 8", format_diff8, {0x81, 3, 0, 0, 1, 1, 1, 0}, stream_ok, 1, 8},
      {"diff8, two zeros to 8", format_diff8, {0x81, 2, 0, 0, 7, 8, 0, 0}, stream_ok, 2, 8},
      {"diff8, three zeros to 8", format_diff8, {0x81, 1, 0, 0, 7, 0, 0, 0}, stream_ok, 3, 8},
      {"diff16, two zeros to 8", format_diff16, {0x82, 2, 0, 0, 1, 2, 0, 0}, stream_ok, 2, 8},
      {"diff8, four zeros after 8", format_diff8, {0x81, 4, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0}, stream_bytes_left_over,
       0, 8},
      {"diff16, four zeros after 8", format_diff16, {0x82, 4, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0},
       stream_bytes_left_over, 0, 8},
      {"diff8, four zeros after 4", format_diff8, {0x81, 0, 0, 0, 0, 0, 0, 0}, stream_bytes_left_over, 0, 4},
      // A short last group's unused flag bits are 1, as the format has them.
      {"lz77, two zeros to 8", format_lz77, {0x10, 1, 0, 0, 0x7F, 'a', 0, 0}, stream_ok, 2, 8},
      {"lz77, four zeros after 8", format_lz77, {0x10, 3, 0, 0, 0x1F, 'a', 'b', 'c', 0, 0, 0, 0},
       stream_bytes_left_over, 0, 8},
      {"lz77, a nonzero byte to 8", format_lz77, {0x10, 1, 0, 0, 0x7F, 'a', 0, 1}, stream_bytes_left_over, 0, 6},
  };
  for (const padding_case& c : cases) {
    SCOPED_TRACE(c.label);
    const stream_result r = strict(c.format, c.stream);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.padding, c.padding);
    EXPECT_EQ(r.stream_offset, c.stream_offset);
    // The independent decoders agree.
    const bool sound = c.status == stream_ok;
    if (c.format == format_lz77) {
      // It reads the tokens and leaves what follows them to its caller.
      const lz77_reference::decode_result d = lz77_reference::decode_lz77(c.stream);
      EXPECT_EQ(d.status, lz77_reference::decode_status::ok);
      EXPECT_EQ(d.consumed, c.stream_offset - c.padding);
    } else {
      const formats_reference::decoded d = c.format == format_rle ? formats_reference::decode_rle(c.stream)
                                                                   : formats_reference::decode_filter(c.stream);
      EXPECT_EQ(d.status, sound ? verdict::ok : verdict::left_over);
    }
  }
}

// What each BIOS routine does at decoded sizes 0 to 9, as the formats'
// description states it: Vram routines lose an odd size's last byte (LZ77,
// run-length); Huffman stores the rest of its last word; RLUnCompWram
// stores zeros to a multiple of 4, RLUnCompVram two zeros at 4k+1 and
// 4k+2; Diff8bitUnFilterVram one byte past an odd size.
TEST(FormatTable, TheSizeRuleIsTheDescribedOne) {
  struct rule_case {
    stream_format format;
    bool vram;
    const char* routine;
    const char* drops;   // "1" at sizes 0..9 that lose the last byte
    const char* stored;  // bytes stored past, at sizes 0..9
    bool zeros;
  };
  const rule_case cases[] = {
      {format_lz77, false, "LZ77UnCompWram", "0000000000", "0000000000", false},
      {format_lz77, true, "LZ77UnCompVram", "0101010101", "0000000000", false},
      {format_huff4, false, "HuffUnComp", "0000000000", "0321032103", false},
      {format_huff8, true, "HuffUnComp", "0000000000", "0321032103", false},
      {format_rle, false, "RLUnCompWram", "0000000000", "0321032103", true},
      {format_rle, true, "RLUnCompVram", "0101010101", "0220022002", true},
      {format_diff8, false, "Diff8bitUnFilterWram", "0000000000", "0000000000", false},
      {format_diff8, true, "Diff8bitUnFilterVram", "0000000000", "0101010101", false},
  };
  for (const rule_case& c : cases) {
    for (uint32_t n = 0; n <= 9; ++n) {
      SCOPED_TRACE(std::string(c.routine) + ", size " + std::to_string(n));
      const size_effect e = stream_size_effect(c.format, c.vram, n);
      EXPECT_STREQ(e.routine, c.routine);
      EXPECT_EQ(e.drops_last_byte, c.drops[n] == '1');
      EXPECT_EQ(e.stored_past, static_cast<uint32_t>(c.stored[n] - '0'));
      if (e.stored_past > 0) {
        EXPECT_EQ(e.stores_zeros, c.zeros);
      }
      EXPECT_EQ(size_effect_exact(e), c.drops[n] == '0' && c.stored[n] == '0');
    }
  }
}

}  // namespace
