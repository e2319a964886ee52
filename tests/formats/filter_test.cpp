// SPDX-License-Identifier: MIT
// filter_test.cpp - the difference filters: exact streams, the encoder's
// streams through the tests' independent decoder, and the strict decoder's
// bad-stream table.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "filter/filter.h"
#include "format_inputs.h"
#include "gba_formats_decode.h"

using namespace romtools;
using formats_reference::verdict;

namespace {

// Gives the encoder a buffer of the full capacity for this input size, then trims it to the length
// the encoder reports, so callers can compare whole vectors. A refusal is recorded by EXPECT_EQ
// but does not stop the caller.
std::vector<uint8_t> encode(const std::vector<uint8_t>& input, int32_t unit, bool pad) {
  std::vector<uint8_t> out(static_cast<size_t>(filter_encode_capacity(static_cast<int64_t>(input.size()))));
  encode_options options;
  options.pad = pad;
  int32_t length = 0;
  EXPECT_EQ(filter_encode(input.data(), static_cast<int32_t>(input.size()), unit, options, out.data(), &length),
            encode_ok);
  out.resize(static_cast<size_t>(length));
  return out;
}

// The output is sized from the stream's own header, which is read only when four bytes and a
// filter type byte are present. For other streams `out` keeps what it held, so callers pass a
// fresh vector.
stream_result strict(const std::vector<uint8_t>& stream, std::vector<uint8_t>* out) {
  if (stream.size() >= 4 && (stream[0] == FILTER_DIFF8_TYPE_BYTE || stream[0] == FILTER_DIFF16_TYPE_BYTE)) {
    // The 0xEE fill makes a byte the decoder fails to write show up in the comparison, where a
    // zero could pass for real output.
    out->assign(stream_declared_size(stream.data()), 0xEE);
  }
  stream_result r{};
  filter_decode(stream.data(), stream.size(), out->empty() ? nullptr : out->data(), &r);
  return r;
}

TEST(DifferenceFilter, ExactStreams) {
  struct stream_case {
    const char* label;
    std::vector<uint8_t> input;
    int32_t unit;
    std::vector<uint8_t> stream;
  };
  // Each unit after the first is stored as its difference from the one before, modulo the unit
  // size: in "8-bit wraps", 0x0F - 0x11 gives 0xFE and 0x00 - 0xFF gives 0x01.
  const stream_case cases[] = {
      {"8-bit empty", {}, 1, {0x81, 0, 0, 0}},
      {"8-bit wraps", {0x10, 0x11, 0x0F, 0xFF, 0x00}, 1, {0x81, 5, 0, 0, 0x10, 0x01, 0xFE, 0xF0, 0x01}},
      {"16-bit empty", {}, 2, {0x82, 0, 0, 0}},
      // units 0x1234, 0x1236, 0x1200, 0x0001: differences 0x0002, 0xFFCA, 0xEE01
      {"16-bit wraps", {0x34, 0x12, 0x36, 0x12, 0x00, 0x12, 0x01, 0x00}, 2,
       {0x82, 8, 0, 0, 0x34, 0x12, 0x02, 0x00, 0xCA, 0xFF, 0x01, 0xEE}},
  };
  for (const stream_case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(encode(c.input, c.unit, false), c.stream);
  }
}

TEST(DifferenceFilter, RoundTripsThroughTheIndependentDecoder) {
  for (const test_support::labelled_input& input : test_support::format_inputs()) {
    for (const int32_t unit : {1, 2}) {
      // A 16-bit stream cannot declare an odd size, so these inputs run with 8-bit units only.
      if (unit == 2 && input.bytes.size() % 2 != 0) continue;
      for (const bool pad : {false, true}) {
        SCOPED_TRACE(input.label + (unit == 1 ? " diff8" : " diff16") + (pad ? " pad" : ""));
        const std::vector<uint8_t> stream = encode(input.bytes, unit, pad);
        // Four header bytes plus one stream byte per input byte, rounded up to a multiple of 4
        // when padded: one input byte gives 5 bytes, or 8 with padding.
        EXPECT_EQ(stream.size(), pad ? (input.bytes.size() + 4 + 3) / 4 * 4 : input.bytes.size() + 4);
        const formats_reference::decoded d = formats_reference::decode_filter(stream);
        ASSERT_EQ(d.status, verdict::ok) << formats_reference::verdict_name(d.status);
        EXPECT_EQ(d.output, input.bytes);
        std::vector<uint8_t> out;
        const stream_result r = strict(stream, &out);
        ASSERT_EQ(r.status, stream_ok);
        EXPECT_EQ(out, input.bytes);
        EXPECT_EQ(r.unit, unit);
        EXPECT_EQ(r.padding, stream.size() - input.bytes.size() - 4);
      }
    }
  }
}

TEST(DifferenceFilter, StrictDecoderRefusesEachDefect) {
  struct bad_case {
    const char* label;
    std::vector<uint8_t> stream;
    stream_status status;
    verdict oracle;
    uint32_t decoded;
    // Where decoding stopped. For a stream cut inside a 16-bit unit this is the start of that unit
    // (6 of 7 bytes), and for bytes left over it is the first byte after the data, even if the
    // nonzero one comes later.
    size_t stream_offset;
  };
  const bad_case cases[] = {
      {"no header", {0x81, 1}, stream_short_header, verdict::short_header, 0, 2},
      {"run-length type", {0x30, 0, 0, 0}, stream_bad_type, verdict::bad_type, 0, 0},
      {"unit size 3", {0x83, 0, 0, 0}, stream_bad_type, verdict::bad_type, 0, 0},
      {"8-bit ends early", {0x81, 3, 0, 0, 1, 2}, stream_truncated, verdict::truncated, 2, 6},
      {"16-bit ends inside a unit", {0x82, 4, 0, 0, 1, 2, 3}, stream_truncated, verdict::truncated, 2, 6},
      {"16-bit odd size", {0x82, 3, 0, 0, 1, 2, 3, 0}, stream_odd_size, verdict::odd_size, 0, 0},
      {"16-bit odd size of 1", {0x82, 1, 0, 0, 1, 0, 0, 0}, stream_odd_size, verdict::odd_size, 0, 0},
      {"a byte after the end", {0x81, 1, 0, 0, 7, 0}, stream_bytes_left_over, verdict::left_over, 1, 5},
      {"nonzero padding", {0x81, 2, 0, 0, 7, 8, 0, 9}, stream_bytes_left_over, verdict::left_over, 2, 6},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> out;
    const stream_result r = strict(c.stream, &out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.decoded, c.decoded);
    EXPECT_EQ(r.stream_offset, c.stream_offset);
    EXPECT_EQ(formats_reference::decode_filter(c.stream).status, c.oracle);
  }
  std::vector<uint8_t> out;
  // The differences 1, 1, 1 add up to 1, 2, 3, and the last zero is padding from 7 bytes to 8.
  EXPECT_EQ(strict({0x81, 3, 0, 0, 1, 1, 1, 0}, &out).status, stream_ok);  // an odd 8-bit size decodes
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
