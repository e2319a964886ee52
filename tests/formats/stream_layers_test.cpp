// SPDX-License-Identifier: MIT
// stream_layers_test.cpp - streams whose decoded bytes are streams: chains
// built with the encoders are followed down to the bytes they began as,
// and bytes that only start like a stream are no layer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/stream_layers.h"

using namespace romtools;

namespace {

// The stream of data in a format, unpadded.
std::vector<uint8_t> wrap(stream_format format, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(static_cast<size_t>(format_encode_capacity(format, static_cast<int64_t>(data.size()))));
  int32_t length = 0;
  EXPECT_EQ(format_encode(format, encode_options(), nullptr, data.data(), static_cast<int32_t>(data.size()),
                          out.data(), static_cast<int64_t>(out.size()), &length),
            encode_ok);
  out.resize(static_cast<size_t>(length));
  return out;
}

// Streams of a chain of formats, outermost first, around data.
std::vector<uint8_t> chain(const std::vector<stream_format>& formats, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes = data;
  for (size_t k = formats.size(); k-- > 0;) bytes = wrap(formats[k], bytes);
  return bytes;
}

// 256 BGR555 colours of a gradient: 512 bytes.
std::vector<uint8_t> palette_ramp() {
  std::vector<uint8_t> p;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t r = i / 8, g = i / 8, b = 31 - i / 8;
    const uint32_t c = r | g << 5 | b << 10;
    p.push_back(static_cast<uint8_t>(c));
    p.push_back(static_cast<uint8_t>(c >> 8));
  }
  return p;
}

// Runs of bytes, as run-length likes.
std::vector<uint8_t> runs() {
  std::vector<uint8_t> r;
  for (uint32_t k = 0; k < 40; ++k) r.insert(r.end(), 3 + k % 17, static_cast<uint8_t>(k * 37));
  while (r.size() % 4 != 0) r.push_back(0);
  return r;
}

stream_layers_found layers_of(const std::vector<uint8_t>& bytes, uint32_t max_size = 1 << 20) {
  stream_layer_scratch scratch;
  stream_layers_found found;
  EXPECT_EQ(find_stream_layers(bytes.data(), bytes.size(), max_size, &scratch, &found), stream_layers_ok);
  // The innermost bytes live in the scratch: copied out before it goes.
  static std::vector<uint8_t> innermost;
  innermost.assign(found.innermost, found.innermost + found.innermost_size);
  stream_layer_scratch_free(&scratch);
  found.innermost = innermost.data();
  return found;
}

TEST(StreamLayers, ChainsAreFollowedToTheirData) {
  struct row {
    const char* label;
    std::vector<stream_format> inner;  // the formats under the outer stream, outermost first
    std::vector<uint8_t> data;
  };
  const std::vector<uint8_t> ramp = palette_ramp();
  const row rows[] = {
      {"lz77(diff8)", {format_diff8}, ramp},
      {"lz77(diff16)", {format_diff16}, ramp},
      {"huff8(rle)", {format_rle}, runs()},
      {"rle(diff8)", {format_diff8}, runs()},
      {"lz77(rle(diff16))", {format_rle, format_diff16}, ramp},
      {"huff4(lz77(diff16))", {format_lz77, format_diff16}, ramp},
      {"four layers", {format_lz77, format_rle, format_diff8, format_huff8}, runs()},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    // What the outer stream decodes to: the inner chain's bytes.
    const std::vector<uint8_t> decoded = chain(r.inner, r.data);
    const stream_layers_found found = layers_of(decoded);
    ASSERT_EQ(found.list.count, static_cast<int>(r.inner.size()));
    std::vector<uint8_t> below = r.data;
    for (size_t k = r.inner.size(); k-- > 0;) {
      EXPECT_EQ(found.list.layers[k].format, r.inner[k]) << "layer " << k;
      EXPECT_EQ(found.list.layers[k].decoded_size, below.size()) << "layer " << k;
      below = wrap(r.inner[k], below);
    }
    EXPECT_EQ(std::vector<uint8_t>(found.innermost, found.innermost + found.innermost_size), r.data);
  }
}

// Five streams inside one another: four layers are followed, and the fifth
// layer's bytes (still a stream) are the innermost.
TEST(StreamLayers, AtMostFourLayers) {
  const std::vector<uint8_t> ramp = palette_ramp();
  const std::vector<uint8_t> last = wrap(format_diff16, ramp);
  const std::vector<uint8_t> decoded = chain({format_rle, format_lz77, format_rle, format_lz77}, last);
  const stream_layers_found found = layers_of(decoded);
  EXPECT_EQ(found.list.count, STREAM_LAYER_LIMIT);
  EXPECT_EQ(std::vector<uint8_t>(found.innermost, found.innermost + found.innermost_size), last);
}

TEST(StreamLayers, BytesThatOnlyStartLikeAStreamAreNoLayer) {
  const std::vector<uint8_t> ramp = palette_ramp();
  std::vector<uint8_t> left_over = wrap(format_lz77, ramp);
  left_over.insert(left_over.end(), {1, 2, 3, 4, 5});
  std::vector<uint8_t> filter_and_more = wrap(format_diff8, ramp);
  filter_and_more.insert(filter_and_more.end(), {0, 0, 0, 0});
  std::vector<uint8_t> cut = wrap(format_lz77, ramp);
  cut.resize(cut.size() - 2);
  std::vector<uint8_t> lz77_garbage = {0x10, 0x40, 0x00, 0x00};
  for (uint32_t k = 0; k < 40; ++k) lz77_garbage.push_back(static_cast<uint8_t>(0xA5 ^ (k * 91)));
  struct row {
    const char* label;
    std::vector<uint8_t> bytes;
    uint32_t max_size;
    bool decoded;  // the bytes were a candidate worth a decode
  };
  const row rows[] = {
      {"an LZ77 stream and bytes after it", left_over, 1 << 20, true},
      {"a filter and 4 zero bytes", filter_and_more, 1 << 20, false},
      {"an LZ77 stream cut short", cut, 1 << 20, true},
      {"an LZ77 header and random bytes", lz77_garbage, 1 << 20, true},
      {"a Huffman size its length cannot hold", {0x28, 0x00, 0x10, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, 1 << 20, false},
      {"a run-length size above the window", wrap(format_rle, runs()), 100, false},
      {"a declared size of 0", {0x30, 0x00, 0x00, 0x00, 0x00}, 1 << 20, false},
      {"a 16-bit filter of an odd size", {0x82, 0x03, 0x00, 0x00, 1, 2, 3, 0}, 1 << 20, true},
      {"a header alone", {0x81, 0x04, 0x00, 0x00}, 1 << 20, false},
      {"no type byte", {0x11, 0x04, 0x00, 0x00, 1, 2, 3, 4}, 1 << 20, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    const stream_layers_found found = layers_of(r.bytes, r.max_size);
    EXPECT_EQ(found.list.count, 0);
    EXPECT_EQ(std::vector<uint8_t>(found.innermost, found.innermost + found.innermost_size), r.bytes);
    stream_format format;
    uint32_t declared = 0;
    EXPECT_EQ(stream_layer_candidate(r.bytes.data(), r.bytes.size(), r.max_size, &format, &declared), r.decoded);
  }
}

// Padding after an inner stream is its own: a padded filter stream is a layer.
TEST(StreamLayers, PaddingEndsALayer) {
  std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6};
  std::vector<uint8_t> padded = wrap(format_diff8, data);
  padded.insert(padded.end(), {0, 0});
  ASSERT_EQ(padded.size() % 4, 0u);
  const stream_layers_found found = layers_of(padded);
  ASSERT_EQ(found.list.count, 1);
  EXPECT_EQ(found.list.layers[0].format, format_diff8);
  EXPECT_EQ(found.list.layers[0].decoded_size, 6u);
  EXPECT_EQ(std::vector<uint8_t>(found.innermost, found.innermost + found.innermost_size), data);
}

}  // namespace
