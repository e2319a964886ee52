// SPDX-License-Identifier: MIT
// npc_layout_test.cpp - describe_npc, what dulse info reports of a
// container: each section's state, offset and stream length, and sorrel's
// verdict beside it.
//
// Each row is a hand-assembled container (npc_fixture.h) with the layout its
// bytes have: where each section starts, how long each stream is (liblzo2's
// own output, so its length is known without the reader), and the status
// the format page's table of invalid containers gives it. describe_npc must
// report exactly that, and unpack_npc must return the same status: the two
// are one reader, and a row where they part is the fault this table exists
// for (a PRG-ROM block_length one short of its stream was once approved by
// the description and refused by sorrel).
#include <gtest/gtest.h>

#include <lzo/lzo1x.h>

#include <cstring>
#include <string>
#include <vector>

#include "ines/ines_header.h"
#include "npc_fixture.h"
#include "npc/npc_reader.h"

using namespace romtools;

namespace {

class NpcLayout : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(lzo_init(), LZO_E_OK); }
};

struct section_expect {
  bool compressed;
  uint32_t size;
  npc_section_state state;
  uint64_t offset;
  uint64_t stream_length;  // a compressed section that decodes (ok or overlaps); 0 otherwise
  const char* reason;      // npc_section_does_not_decode: npc_decode_failure_reason's text
};

void expect_section(const npc_section_layout& got, const section_expect& want, const char* name) {
  SCOPED_TRACE(name);
  EXPECT_EQ(got.compressed, want.compressed);
  EXPECT_EQ(got.size, want.size);
  EXPECT_EQ(got.state, want.state);
  EXPECT_EQ(got.offset, want.offset);
  EXPECT_EQ(got.stream_length, want.stream_length);
  if (want.state == npc_section_does_not_decode) {
    char reason[NPC_REASON_MAX];
    npc_decode_failure_reason(&got, reason);
    EXPECT_STREQ(reason, want.reason);
  }
}

npc_section with_block_length(npc_section section, uint32_t block_length) {
  section.block.block_length = block_length;
  return section;
}

TEST_F(NpcLayout, DescribeContainers) {
  const bytes prg = make_rom_data(INES_PRG_UNIT, 1401);
  const bytes chr = make_rom_data(INES_CHR_UNIT, 1402);
  const bytes prg_stream = lzo_compress(prg, lzo_compressor::lzo1x_999);
  const bytes chr_stream = lzo_compress(chr, lzo_compressor::lzo1x_999);
  const uint64_t ps = prg_stream.size(), cs = chr_stream.size();
  constexpr uint32_t P = INES_PRG_UNIT, C = INES_CHR_UNIT;
  constexpr npc_section_state ok = npc_section_ok, not_reached = npc_section_not_reached,
                              truncated = npc_section_truncated, bad = npc_section_does_not_decode,
                              overlaps = npc_section_overlaps;
  const uint64_t chr_at = 16 + 8 + ps;  // the CHR-ROM block in "good"

  auto container = [](uint8_t b4, uint8_t b5, npc_section prg_section, npc_section chr_section,
                      bytes trailing = {}) {
    npc_parts parts{};
    fill_header(parts.header, b4, b5);
    parts.prg = std::move(prg_section);
    parts.chr = std::move(chr_section);
    parts.trailing = std::move(trailing);
    return assemble_container(parts);
  };
  const bytes good = container(0x81, 0x81, block_section(prg_stream), block_section(chr_stream));
  const bytes plain_prg = container(0x01, 0x81, plain_section(prg), block_section(chr_stream));
  auto cut = [&good](size_t size) { return bytes(good.begin(), good.begin() + size); };
  npc_section past_end = block_section(prg_stream);
  past_end.block.block_length = 0xFFFFFFF0u;
  // Header bytes 4 and 5 = 0x80 0x00, then a PRG-ROM block whose
  // block_length is 0 around the bare end-of-stream marker: the CHR-ROM
  // section (plain, empty) would begin at the block's first byte.
  bytes empty_prg_length_0 = {'N', 'E', 'S', 0x1A, 0x80, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  empty_prg_length_0.insert(empty_prg_length_0.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x00, 0x00});
  const bytes hand_short = hand_stream(P - 1, 4), hand_long = hand_stream(P + 1, 4);

  const struct {
    const char* label;
    bytes data;
    section_expect prg, chr;
    bool past_end;       // the PRG-ROM block's block_length points beyond the file
    npc_status status;   // sorrel's verdict
    uint64_t end;        // both sections ok: where the CHR-ROM section ends; 0 otherwise
  } cases[] = {
      {"good", good, {true, P, ok, 16, ps, ""}, {true, C, ok, chr_at, cs, ""}, false, npc_ok, good.size()},
      {"good, trailing data", container(0x81, 0x81, block_section(prg_stream), block_section(chr_stream), {1, 2, 3}),
       {true, P, ok, 16, ps, ""}, {true, C, ok, chr_at, cs, ""}, false, npc_ok, good.size()},
      {"good, trailing end-of-stream marker",
       container(0x81, 0x81, block_section(prg_stream), block_section(chr_stream), LZO_END_MARKER),
       {true, P, ok, 16, ps, ""}, {true, C, ok, chr_at, cs, ""}, false, npc_ok, good.size()},
      {"filler after the PRG-ROM stream", container(0x81, 0x01, block_section(prg_stream, 5), plain_section(chr)),
       {true, P, ok, 16, ps, ""}, {false, C, ok, chr_at + 5, 0, ""}, false, npc_ok, chr_at + 5 + C},
      {"plain PRG-ROM, CHR-ROM block", plain_prg, {false, P, ok, 16, 0, ""}, {true, C, ok, 16 + P, cs, ""}, false,
       npc_ok, 16 + P + 8 + cs},
      {"neither flagged (a plain iNES image)", container(0x01, 0x01, plain_section(prg), plain_section(chr)),
       {false, P, ok, 16, 0, ""}, {false, C, ok, 16 + P, 0, ""}, false, npc_not_compressed, 16 + P + C},
      {"header alone", cut(16), {true, P, truncated, 16, 0, ""}, {true, C, not_reached, 0, 0, ""}, false,
       npc_truncated, 0},
      {"cut in the PRG-ROM block header", cut(23), {true, P, truncated, 16, 0, ""},
       {true, C, not_reached, 0, 0, ""}, false, npc_truncated, 0},
      {"cut in the PRG-ROM stream", cut(30), {true, P, bad, 16, 0, "runs into the end of the file after 0 bytes"},
       {true, C, not_reached, 0, 0, ""}, true, npc_prg_size_mismatch, 0},
      {"cut in the CHR-ROM block header", cut(chr_at + 7), {true, P, ok, 16, ps, ""},
       {true, C, truncated, chr_at, 0, ""}, false, npc_truncated, 0},
      {"cut at the end of the CHR-ROM stream", cut(good.size() - 1), {true, P, ok, 16, ps, ""},
       {true, C, bad, chr_at, 0, "runs into the end of the file after 8192 bytes"}, false, npc_chr_size_mismatch,
       0},
      {"plain PRG-ROM cut short", bytes(plain_prg.begin(), plain_prg.end() - 8 - cs - 1),
       {false, P, truncated, 16, 0, ""}, {true, C, not_reached, 0, 0, ""}, false, npc_truncated, 0},
      {"PRG-ROM block_length beyond the file", container(0x81, 0x00, past_end, plain_section({})),
       {true, P, ok, 16, ps, ""}, {false, 0, not_reached, 0, 0, ""}, true, npc_truncated, 0},
      {"PRG-ROM stream one byte short, CHR-ROM still located",
       container(0x81, 0x81, block_section(hand_short), block_section(chr_stream)),
       {true, P, bad, 16, 0, "decodes to 16383 bytes, not 16384"},
       {true, C, ok, 16 + 8 + hand_short.size(), cs, ""}, false, npc_prg_size_mismatch, 0},
      {"PRG-ROM stream of one literal", container(0x81, 0x01, block_section({18, 'A', 0x11, 0, 0}), plain_section(chr)),
       {true, P, bad, 16, 0, "decodes to 1 byte, not 16384"}, {false, C, ok, 16 + 8 + 5, 0, ""}, false,
       npc_prg_size_mismatch, 0},
      {"PRG-ROM stream one byte long", container(0x81, 0x81, block_section(hand_long), block_section(chr_stream)),
       {true, P, bad, 16, 0, "decodes to more than 16384 bytes"}, {true, C, ok, 16 + 8 + hand_long.size(), cs, ""},
       false, npc_prg_size_mismatch, 0},
      {"CHR-ROM stream refers before its start",
       container(0x01, 0x81, plain_section(prg), block_section(hand_stream(C, 5))), {false, P, ok, 16, 0, ""},
       {true, C, bad, 16 + P, 0, "refers back before the section's start after 4 bytes"}, false,
       npc_chr_size_mismatch, 0},
      {"empty CHR-ROM block that is not the bare marker",
       container(0x01, 0x80, plain_section(prg), block_section(hand_stream(7, 4))), {false, P, ok, 16, 0, ""},
       {true, 0, bad, 16 + P, 0, "decodes to more than 0 bytes"}, false, npc_chr_size_mismatch, 0},
      {"bare markers", container(0x80, 0x80, block_section(LZO_END_MARKER), block_section(LZO_END_MARKER)),
       {true, 0, ok, 16, 3, ""}, {true, 0, ok, 27, 3, ""}, false, npc_ok, 38},
      // A PRG-ROM block shorter than 8 plus its stream: the stream decodes
      // only with the bytes where the CHR-ROM section begins.
      {"flagged empty PRG-ROM, block_length 0", empty_prg_length_0, {true, 0, overlaps, 16, 3, ""},
       {false, 0, ok, 16, 0, ""}, false, npc_corrupt, 0},
      {"PRG-ROM block_length 7", container(0x81, 0x01, with_block_length(block_section(prg_stream), 7),
                                           plain_section(chr)),
       {true, P, overlaps, 16, ps, ""}, {false, C, ok, 16 + 7, 0, ""}, false, npc_corrupt, 0},
      {"PRG-ROM block_length one short of 8 + its stream",
       container(0x81, 0x01, with_block_length(block_section(prg_stream), 8 + ps - 1), plain_section(chr)),
       {true, P, overlaps, 16, ps, ""}, {false, C, ok, chr_at - 1, 0, ""}, false, npc_corrupt, 0},
      {"PRG-ROM block_length one short, with filler after the stream",
       container(0x81, 0x01, with_block_length(block_section(prg_stream, 4), 8 + ps - 1), plain_section(chr)),
       {true, P, overlaps, 16, ps, ""}, {false, C, ok, chr_at - 1, 0, ""}, false, npc_corrupt, 0},
      {"PRG-ROM block_length exactly 8 + its stream, filler after it",
       container(0x81, 0x01, with_block_length(block_section(prg_stream, 4), 8 + ps), plain_section(chr)),
       {true, P, ok, 16, ps, ""}, {false, C, ok, chr_at, 0, ""}, false, npc_ok, chr_at + C},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    npc_layout layout;
    EXPECT_EQ(describe_npc(c.data.data(), c.data.size(), &layout), c.status);
    EXPECT_EQ(layout.status, c.status);
    expect_section(layout.prg, c.prg, "PRG-ROM");
    expect_section(layout.chr, c.chr, "CHR-ROM");
    EXPECT_EQ(layout.prg.block_length_past_end, c.past_end);
    EXPECT_EQ(layout.end, c.end);

    // Sorrel's reader gives the same verdict.
    bytes buffer = c.data;
    nes_image image{};
    EXPECT_EQ(unpack_npc(buffer.data(), buffer.size(), &image), c.status);
    release_image(&image);
  }
}

// A stream's length is found whether the decoder used its whole input or
// stopped at the marker with input left: for every amount of filler after
// a PRG-ROM stream and of data after a CHR-ROM stream, the lengths are the
// streams' own and the CHR-ROM section is where block_length puts it.
TEST_F(NpcLayout, StreamLengthsWithAnyInputLeft) {
  const bytes prg_stream = lzo_compress(make_rom_data(INES_PRG_UNIT, 1501), lzo_compressor::lzo1x_1);
  const bytes chr_stream = lzo_compress(make_rom_data(INES_CHR_UNIT, 1502), lzo_compressor::lzo1x_1);
  for (size_t left : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, size_t{5000}}) {
    SCOPED_TRACE("input left after each stream: " + std::to_string(left));
    npc_parts parts{};
    fill_header(parts.header, 0x81, 0x81);
    parts.prg = block_section(prg_stream, left);
    parts.chr = block_section(chr_stream);
    parts.trailing = make_rom_data(left, 1503);
    const bytes data = assemble_container(parts);
    npc_layout layout;
    ASSERT_EQ(describe_npc(data.data(), data.size(), &layout), npc_ok);
    EXPECT_EQ(layout.prg.stream_length, prg_stream.size());
    EXPECT_EQ(layout.chr.offset, 16 + 8 + prg_stream.size() + left);
    EXPECT_EQ(layout.chr.stream_length, chr_stream.size());
    EXPECT_EQ(layout.end, data.size() - left);
  }
}

}  // namespace
