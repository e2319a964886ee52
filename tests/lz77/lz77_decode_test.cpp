// SPDX-License-Identifier: MIT
// lz77_decode_test.cpp - the test decoder against streams assembled by hand
// from the stream format: well-formed streams decode to the right bytes and
// tokens, and every kind of defect is reported, never crashed on.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lz77_decode.h"

namespace {

using lz77_reference::decode_lz77;
using lz77_reference::decode_result;
using lz77_reference::decode_status;
using lz77_reference::decode_status_name;
using lz77_reference::lz77_token;

using bytes = std::vector<uint8_t>;

// Lets a table row give its expected output as readable text; each character becomes one byte,
// with no terminating zero added.
bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

// One row of the well-formed table. expected_consumed counts only the bytes that belong to the
// stream, so it is smaller than stream.size() when a row has bytes after its last token: the row
// ending in 0xAA, 0xBB holds 8 bytes and expects 6.
struct good_case {
  const char* label;
  bytes stream;
  bytes expected_output;
  size_t expected_consumed;
  std::vector<lz77_token> expected_tokens;  // stream_offset compared too
};

// A literal is expected as length 1 and distance 0. offset is the position in the stream of the
// token's own byte, not of its flag byte, so the first token of a stream is at 5: four header
// bytes and one flag byte come before it.
lz77_token lit(uint8_t byte, size_t offset) { return {false, byte, 1, 0, offset}; }
// offset is that of the first of the reference's two bytes. The literal field is compared for
// references as well, so the decoder has to report 0 there.
lz77_token ref(int32_t length, int32_t distance, size_t offset) {
  return {true, 0, length, distance, offset};
}

TEST(Lz77Decode, WellFormedStreams) {
  // 4096 literals "0123...": then one reference with the largest distance.
  bytes far_stream = {0x10, 0x03, 0x10, 0x00};  // n = 0x1003 = 4099
  // Built next to far_stream, without the decoder, so that the check of the output does not depend
  // on the code under test.
  bytes far_output;
  // 512 groups of eight give the 4096 literals that a reference of distance 4096 needs before it;
  // one literal fewer and it would reach before the start. A flag byte of 0x00 marks all eight
  // tokens of its group as literals.
  for (int group = 0; group < 512; ++group) {
    far_stream.push_back(0x00);
    for (int k = 0; k < 8; ++k) {
      // The letters repeat every 23 bytes, and 4096 is not a multiple of 23, so a wrong distance
      // shows in the output: distance 4096 copies "ABC", while 4095 would copy "BCD".
      uint8_t b = static_cast<uint8_t>('A' + (group * 8 + k) % 23);
      far_stream.push_back(b);
      far_output.push_back(b);
    }
  }
  // The top bit of the flag byte marks the reference and the other seven are unused 1-bits. The
  // high nibble of 0x0F is L - 3 = 0, and the remaining twelve bits are D - 1.
  far_stream.insert(far_stream.end(), {0xFF, 0x0F, 0xFF});  // L = 3, D = 0xFFF + 1 = 4096
  far_output.insert(far_output.end(), far_output.begin(), far_output.begin() + 3);

  // Flag bits are read from the highest down, 1 meaning a reference. In the abc row 0x1F is
  // 00011111: three literals, then the reference 0x60 0x02 with L = 6 + 3 and D = 2 + 1. Its 9
  // bytes after the 3 literals make the 0x0C = 12 that the header declares.
  const std::vector<good_case> cases = {
      {"empty: header alone", {0x10, 0x00, 0x00, 0x00}, {}, 4, {}},
      {"one literal, seven unused 1-bits", {0x10, 0x01, 0x00, 0x00, 0x7F, 0x61}, text("a"), 6,
       {lit('a', 5)}},
      {"abcabcabcabc: reference L=9 D=3 overlaps itself",
       {0x10, 0x0C, 0x00, 0x00, 0x1F, 0x61, 0x62, 0x63, 0x60, 0x02},
       text("abcabcabcabc"),
       10,
       {lit('a', 5), lit('b', 6), lit('c', 7), ref(9, 3, 8)}},
      {"ten a: D=1 repeats one byte", {0x10, 0x0A, 0x00, 0x00, 0x7F, 0x61, 0x60, 0x00},
       text("aaaaaaaaaa"), 8, {lit('a', 5), ref(9, 1, 6)}},
      {"19 x: longest reference L=18", {0x10, 0x13, 0x00, 0x00, 0x7F, 0x78, 0xF0, 0x00},
       bytes(19, 'x'), 8, {lit('x', 5), ref(18, 1, 6)}},
      {"eight literals end exactly on a full group",
       {0x10, 0x08, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68},
       text("abcdefgh"),
       13,
       {lit('a', 5), lit('b', 6), lit('c', 7), lit('d', 8), lit('e', 9), lit('f', 10),
        lit('g', 11), lit('h', 12)}},
      {"hello world, hello",
       {0x10, 0x12, 0x00, 0x00, 0x00, 0x68, 0x65, 0x6C, 0x6C, 0x6F, 0x20, 0x77, 0x6F,
        0x07, 0x72, 0x6C, 0x64, 0x2C, 0x20, 0x20, 0x0C},
       text("hello world, hello"),
       21,
       {lit('h', 5), lit('e', 6), lit('l', 7), lit('l', 8), lit('o', 9), lit(' ', 10),
        lit('w', 11), lit('o', 12), lit('r', 14), lit('l', 15), lit('d', 16), lit(',', 17),
        lit(' ', 18), ref(5, 13, 19)}},
      {"bytes after the last token are left unread",
       {0x10, 0x01, 0x00, 0x00, 0x7F, 0x61, 0xAA, 0xBB}, text("a"), 6, {lit('a', 5)}},
      {"empty stream followed by a stray flag byte", {0x10, 0x00, 0x00, 0x00, 0xFF}, {}, 4, {}},
  };
  for (const good_case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<lz77_token> tokens;
    decode_result r = decode_lz77(c.stream, &tokens);
    // A wrong status ends the whole test, so neither the later rows nor the far reference are then
    // checked.
    ASSERT_EQ(r.status, decode_status::ok) << decode_status_name(r.status);
    EXPECT_EQ(r.declared_size, static_cast<int32_t>(c.expected_output.size()));
    EXPECT_EQ(r.output, c.expected_output);
    EXPECT_EQ(r.consumed, c.expected_consumed);
    // Has to stop the test on a mismatch, because the loop below indexes both lists by the same i.
    ASSERT_EQ(tokens.size(), c.expected_tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
      SCOPED_TRACE("token " + std::to_string(i));
      EXPECT_EQ(tokens[i].is_reference, c.expected_tokens[i].is_reference);
      EXPECT_EQ(tokens[i].literal, c.expected_tokens[i].literal);
      EXPECT_EQ(tokens[i].length, c.expected_tokens[i].length);
      EXPECT_EQ(tokens[i].distance, c.expected_tokens[i].distance);
      EXPECT_EQ(tokens[i].stream_offset, c.expected_tokens[i].stream_offset);
    }
  }

  SCOPED_TRACE("reference with D = 4096");
  std::vector<lz77_token> tokens;
  decode_result r = decode_lz77(far_stream, &tokens);
  ASSERT_EQ(r.status, decode_status::ok) << decode_status_name(r.status);
  EXPECT_EQ(r.output, far_output);
  // The whole stream is read: 4 header bytes, 512 groups of 9 bytes and 3 bytes for the last
  // group, 4615 in all.
  EXPECT_EQ(r.consumed, far_stream.size());
  // Calling back() on an empty vector is undefined, so this must come before the checks of the
  // last token.
  ASSERT_FALSE(tokens.empty());
  EXPECT_TRUE(tokens.back().is_reference);
  EXPECT_EQ(tokens.back().distance, 4096);
  EXPECT_EQ(tokens.back().length, 3);
}

struct bad_case {
  const char* label;
  bytes stream;
  decode_status expected;
};

TEST(Lz77Decode, DefectsAreReported) {
  // Where a row is about a distance, its sizes still add up, so that no other status fits: "D = 2
  // after one byte" declares 4, which is 1 literal plus L = 3. The overshooting row does the
  // reverse: D = 1 is valid after one byte, but 1 + 3 exceeds the declared 3.
  const std::vector<bad_case> cases = {
      {"nothing at all", {}, decode_status::short_header},
      {"three header bytes", {0x10, 0x00, 0x00}, decode_status::short_header},
      {"type byte 0x00", {0x00, 0x00, 0x00, 0x00}, decode_status::bad_type},
      {"type byte 0x20 (another compression type)", {0x20, 0x01, 0x00, 0x00, 0x7F, 0x61},
       decode_status::bad_type},
      {"type byte 0x11 (low bits set)", {0x11, 0x01, 0x00, 0x00, 0x7F, 0x61},
       decode_status::bad_type},
      {"type byte 0x01 (type in the wrong nibble)", {0x01, 0x00, 0x00, 0x00},
       decode_status::bad_type},
      {"flag byte missing", {0x10, 0x01, 0x00, 0x00}, decode_status::truncated},
      {"literal missing", {0x10, 0x01, 0x00, 0x00, 0x7F}, decode_status::truncated},
      {"second group missing", {0x10, 0x09, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8},
       decode_status::truncated},
      {"reference's second byte missing", {0x10, 0x04, 0x00, 0x00, 0x7F, 0x61, 0x00},
       decode_status::truncated},
      {"reference missing entirely", {0x10, 0x04, 0x00, 0x00, 0x7F, 0x61},
       decode_status::truncated},
      {"first token a reference", {0x10, 0x03, 0x00, 0x00, 0xFF, 0x00, 0x00},
       decode_status::reference_before_start},
      {"D = 2 after one byte", {0x10, 0x04, 0x00, 0x00, 0x7F, 0x61, 0x00, 0x01},
       decode_status::reference_before_start},
      {"D = 4096 after 4 bytes",
       {0x10, 0x07, 0x00, 0x00, 0x0F, 0x61, 0x62, 0x63, 0x64, 0x0F, 0xFF},
       decode_status::reference_before_start},
      {"reference overshoots n by one", {0x10, 0x03, 0x00, 0x00, 0x7F, 0x61, 0x00, 0x00},
       decode_status::reference_past_end},
      {"unused flag bits zero", {0x10, 0x01, 0x00, 0x00, 0x00, 0x61},
       decode_status::bad_unused_flag_bits},
      {"last unused flag bit zero", {0x10, 0x01, 0x00, 0x00, 0x7E, 0x61},
       decode_status::bad_unused_flag_bits},
      {"unused bit after a reference zero", {0x10, 0x0A, 0x00, 0x00, 0x7E, 0x61, 0x60, 0x00},
       decode_status::bad_unused_flag_bits},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.label);
    decode_result r = decode_lz77(c.stream);
    EXPECT_EQ(r.status, c.expected) << "got " << decode_status_name(r.status);
    // Holds after a failure too: the decoder may not claim more bytes than it was given, which for
    // the empty stream leaves only 0.
    EXPECT_LE(r.consumed, c.stream.size());
  }
}

}  // namespace
