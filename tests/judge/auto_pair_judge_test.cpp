// SPDX-License-Identifier: MIT
// auto_pair_judge_test.cpp - auto's filter-under-compressor pair decoded as
// a game decodes it, with two BIOS calls: the outer stream into work RAM,
// then the filter from there. And auto's choice whatever the threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "auto_compress.h"
#include "judge_checked.h"
#include "random_source.h"
#include "tile_input.h"

using namespace gba_bios_judge;
using namespace romtools;

namespace {

constexpr size_t MARGIN = 8;

// 256 BGR555 colours of a smooth gradient: 512 bytes.
std::vector<uint8_t> palette_ramp() {
  std::vector<uint8_t> p;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t c = i / 8 | (i / 8) << 5 | (31 - i / 8) << 10;
    p.push_back(static_cast<uint8_t>(c));
    p.push_back(static_cast<uint8_t>(c >> 8));
  }
  return p;
}

std::vector<uint8_t> auto_stream(const std::vector<uint8_t>& input, const encode_options& options, unsigned threads,
                                 auto_choice* chosen) {
  malloc_ptr<uint8_t[]> stream;
  int32_t length = 0;
  EXPECT_TRUE(auto_compress(input.data(), static_cast<int32_t>(input.size()), options, threads, &stream, &length,
                            chosen));
  return stream == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(stream.get(), stream.get() + length);
}

// Bytes [0, n) stored as want, none after them.
void expect_stored(const judge_result& j, const std::vector<uint8_t>& want) {
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_TRUE(j.written[i]) << "offset " << i << " never stored";
    ASSERT_EQ(j.output[i], want[i]) << "offset " << i;
  }
  for (size_t i = want.size(); i < j.written.size(); ++i) EXPECT_FALSE(j.written[i]) << "offset " << i;
}

TEST(AutoPairJudge, PaletteDecodesInTwoBiosCalls) {
  const std::vector<uint8_t> ramp = palette_ramp();
  for (const bool vram : {false, true}) {
    SCOPED_TRACE(vram ? "vram" : "wram");
    encode_options options;
    options.vram = vram;
    options.best = true;
    auto_choice chosen;
    const std::vector<uint8_t> stream = auto_stream(ramp, options, 1, &chosen);
    ASSERT_TRUE(chosen.filtered);
    EXPECT_EQ(chosen.format, format_lz77);
    EXPECT_EQ(chosen.filter, format_diff16);
    // The outer stream into RAM: the filter's stream, 4 + 512 bytes.
    const judge_result outer = judge(vram ? SWI_LZ77_VRAM : SWI_LZ77_WRAM, stream, ramp.size() + 4 + MARGIN);
    std::vector<uint8_t> filtered(outer.output.begin(), outer.output.begin() + ramp.size() + 4);
    ASSERT_EQ(filtered[0], 0x82);
    expect_stored(outer, filtered);
    // Then the filter, to the palette.
    const judge_result palette = judge(SWI_DIFF16, filtered, ramp.size() + MARGIN);
    expect_stored(palette, ramp);
  }
}

// The stream auto writes is the same on one thread and on many, for inputs
// whose choice is each kind of candidate.
TEST(AutoPairJudge, ChoiceDoesNotDependOnTheThreads) {
  test_support::random_source random(31);
  SCOPED_TRACE(random.describe());
  std::vector<uint8_t> noise(20000);
  for (uint8_t& b : noise) b = random.byte();
  std::vector<uint8_t> ramp;
  for (int k = 0; k < 64; ++k) {
    const std::vector<uint8_t> p = palette_ramp();
    ramp.insert(ramp.end(), p.begin(), p.end());
  }
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> inputs = {
      {"tiles", test_support::make_tiles(64 * 1024)}, {"noise", noise}, {"ramps", ramp}, {"small", palette_ramp()}};
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.first);
    for (const bool best : {false, true}) {
      encode_options options;
      options.best = best;
      auto_choice one;
      const std::vector<uint8_t> single_thread = auto_stream(in.second, options, 1, &one);
      for (const unsigned threads : {2u, 5u, 12u}) {
        auto_choice many;
        EXPECT_EQ(auto_stream(in.second, options, threads, &many), single_thread) << threads << " threads";
        EXPECT_EQ(many.format, one.format);
        EXPECT_EQ(many.filtered, one.filtered);
      }
    }
  }
}

}  // namespace
