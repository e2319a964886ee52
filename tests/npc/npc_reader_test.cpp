// SPDX-License-Identifier: MIT
// npc_reader_test.cpp - unpack_npc and describe_npc on hand-assembled
// containers.
//
// Every container is handed to the reader at the very end of a mapping whose
// next page is PROT_NONE, so a read past the end of the container faults at
// once, with or without the sanitizers. Expected images are built from the
// data the sections were made from (compressed by liblzo2 itself), never from
// the reader's output; expected statuses come from the container layout.
// Each container is described too (describe_npc, what dulse info reports),
// against the same guard page: its status must be unpack_npc's in every
// table, and for the good layouts its offsets and stream lengths must be
// the ones the container was assembled with.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "guard_page.h"
#include "npc_fixture.h"
#include "npc_model.h"
#include "npc/npc_reader.h"

using namespace romtools;

namespace {

const char* status_name(npc_status status) {
  switch (status) {
    case npc_ok: return "npc_ok";
    case npc_not_compressed: return "npc_not_compressed";
    case npc_out_of_memory: return "npc_out_of_memory";
    case npc_prg_size_mismatch: return "npc_prg_size_mismatch";
    case npc_chr_size_mismatch: return "npc_chr_size_mismatch";
    case npc_truncated: return "npc_truncated";
    case npc_corrupt: return "npc_corrupt";
  }
  return "(not an npc_status)";
}

class lzo_environment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(lzo_init(), LZO_E_OK); }
};
::testing::Environment* const lzo_env = ::testing::AddGlobalTestEnvironment(new lzo_environment);

using test_support::guarded_buffer;

::testing::AssertionResult same_bytes(const uint8_t* got, size_t got_size, const uint8_t* want,
                                      size_t want_size) {
  if (got_size != want_size)
    return ::testing::AssertionFailure() << "size " << got_size << ", expected " << want_size;
  for (size_t i = 0; i < want_size; ++i) {
    if (got[i] != want[i]) {
      return ::testing::AssertionFailure()
             << "first difference at offset " << i << ": 0x" << hex_bytes(got + i, 1)
             << ", expected 0x" << hex_bytes(want + i, 1);
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_bytes(const uint8_t* got, size_t got_size, const bytes& want) {
  return same_bytes(got, got_size, want.data(), want.size());
}

// A plain section must be a view of the container at `offset`; a compressed
// one a buffer the image owns, outside the container.
void expect_section_storage(const char* name, bool is_block, const uint8_t* rom,
                            const uint8_t* owned, size_t size, const guarded_buffer& buf,
                            const uint8_t* expected_view) {
  SCOPED_TRACE(name);
  if (!is_block) {
    EXPECT_EQ(owned, nullptr) << "a plain section is not copied";
    if (size > 0) {
      EXPECT_EQ(rom, expected_view) << "a plain section is a view of the container";
    }
    return;
  }
  if (size == 0) return;
  EXPECT_NE(owned, nullptr) << "a compressed section gets a buffer of its own";
  EXPECT_EQ(rom, owned);
  EXPECT_FALSE(buf.contains(rom)) << "a compressed section is not decoded into the container";
}

// The container assembled from `parts` must restore to its header (flags
// cleared), `prg` and `chr`, with plain sections left in place.
void expect_restores(const npc_parts& parts, const bytes& prg, const bytes& chr) {
  bytes container = assemble_container(parts);
  guarded_buffer buf = guarded_buffer::copy_of(container);
  nes_image image{};
  npc_status status = unpack_npc(buf.data(), buf.size(), &image);
  ASSERT_EQ(status, npc_ok) << status_name(status);

  bytes cleared = container;
  cleared[4] &= 0x7F;
  cleared[5] &= 0x7F;
  EXPECT_TRUE(same_bytes(buf.data(), buf.size(), cleared))
      << "only bit 7 of bytes 4 and 5 of the container may change";
  EXPECT_EQ(image.header, buf.data()) << "the header is a view of the container";

  ASSERT_EQ(image.prg_size, prg.size());
  ASSERT_EQ(image.chr_size, chr.size());
  bytes want = expected_image(parts.header, prg, chr);
  bytes got(image.header, image.header + NPC_HEADER_SIZE);
  got.insert(got.end(), image.prg_rom, image.prg_rom + image.prg_size);
  got.insert(got.end(), image.chr_rom, image.chr_rom + image.chr_size);
  EXPECT_TRUE(same_bytes(got.data(), got.size(), want)) << "the image";

  expect_section_storage("PRG-ROM", parts.prg.is_block, image.prg_rom, image.prg_owned,
                         image.prg_size, buf, buf.data() + NPC_HEADER_SIZE);
  uint64_t chr_offset = chr_section_offset(parts);
  expect_section_storage("CHR-ROM", parts.chr.is_block, image.chr_rom, image.chr_owned,
                         image.chr_size, buf,
                         chr_offset <= buf.size() ? buf.data() + chr_offset : nullptr);
  release_image(&image);

  // The description: the layout the parts were assembled with. (The reader
  // cleared the two flags in buf, so a fresh copy is described.)
  guarded_buffer again = guarded_buffer::copy_of(container);
  npc_layout layout;
  status = describe_npc(again.data(), again.size(), &layout);
  ASSERT_EQ(status, npc_ok) << status_name(status);
  EXPECT_EQ(layout.prg.offset, NPC_HEADER_SIZE);
  EXPECT_EQ(layout.chr.offset, chr_offset);
  const size_t prg_stream = parts.prg.is_block ? parts.prg.block.stream.size() : 0;
  const size_t chr_stream = parts.chr.is_block ? parts.chr.block.stream.size() : 0;
  EXPECT_EQ(layout.prg.stream_length, prg_stream) << "PRG-ROM";
  EXPECT_EQ(layout.chr.stream_length, chr_stream) << "CHR-ROM";
  EXPECT_EQ(layout.end, chr_offset + (parts.chr.is_block ? 8 + chr_stream : chr.size()));
}

// Runs the reader on `container` and checks that a failure left it
// unchanged, and that the description gives the same status.
npc_status unpack_expecting_failure(const bytes& container) {
  guarded_buffer buf = guarded_buffer::copy_of(container);
  nes_image image{};
  npc_status status = unpack_npc(buf.data(), buf.size(), &image);
  if (status == npc_ok) {
    release_image(&image);
  } else {
    EXPECT_TRUE(same_bytes(buf.data(), buf.size(), container))
        << "a failed read changed the container";
  }
  guarded_buffer described = guarded_buffer::copy_of(container);
  npc_layout layout;
  const npc_status verdict = describe_npc(described.data(), described.size(), &layout);
  EXPECT_EQ(verdict, status) << "describe_npc says " << status_name(verdict) << ", unpack_npc "
                             << status_name(status);
  return status;
}

bytes drop_last(const bytes& data, size_t n) { return bytes(data.begin(), data.end() - n); }

bytes plus_one(const bytes& data) {
  bytes longer = data;
  longer.push_back(0x5A);
  return longer;
}

// ---------------------------------------------------------------------------
// Layouts that must restore exactly.

struct layout_case {
  const char* label;
  uint8_t byte4;  // as stored: flag in bit 7, PRG-ROM units in bits 0-6
  uint8_t byte5;  // as stored: flag in bit 7, CHR-ROM units in bits 0-6
  // Changes to the default layout (each flagged section a block whose stream
  // is followed directly by the next section, each other one plain), or null.
  void (*adjust)(npc_parts& parts);
};

const layout_case LAYOUTS[] = {
    {"only PRG-ROM compressed", 0x81, 0x01, nullptr},
    {"only CHR-ROM compressed", 0x01, 0x81, nullptr},
    {"both compressed", 0x81, 0x81, nullptr},
    {"both compressed, two units each (far matches)", 0x82, 0x82, nullptr},
    {"plain PRG-ROM of three units, CHR-ROM compressed", 0x03, 0x81, nullptr},
    {"filler after the PRG-ROM stream, CHR-ROM compressed", 0x81, 0x81,
     [](npc_parts& p) { p.prg = block_section(p.prg.block.stream, 37); }},
    {"filler after the PRG-ROM stream, CHR-ROM plain", 0x81, 0x01,
     [](npc_parts& p) { p.prg = block_section(p.prg.block.stream, 1000); }},
    {"filler after the CHR-ROM stream", 0x81, 0x81,
     [](npc_parts& p) { p.chr = block_section(p.chr.block.stream, 64); }},
    {"block_reserved 0xFFFFFFFF in both blocks", 0x81, 0x81,
     [](npc_parts& p) { p.prg.block.block_reserved = p.chr.block.block_reserved = 0xFFFFFFFFu; }},
    {"block_reserved 0 and 0x80000001", 0x81, 0x81,
     [](npc_parts& p) {
       p.prg.block.block_reserved = 0;
       p.chr.block.block_reserved = 0x80000001u;
     }},
    {"CHR-ROM block_length 0", 0x81, 0x81, [](npc_parts& p) { p.chr.block.block_length = 0; }},
    {"CHR-ROM block_length 0xFFFFFFFF after plain PRG-ROM", 0x01, 0x81,
     [](npc_parts& p) { p.chr.block.block_length = 0xFFFFFFFFu; }},
    {"CHR-ROM block_length 0xFFFFFFFF after a PRG-ROM block", 0x81, 0x81,
     [](npc_parts& p) { p.chr.block.block_length = 0xFFFFFFFFu; }},
    {"flagged zero-size PRG-ROM, CHR-ROM compressed", 0x80, 0x81, nullptr},
    {"flagged zero-size PRG-ROM, CHR-ROM plain", 0x80, 0x01, nullptr},
    {"flagged zero-size PRG-ROM and CHR-ROM", 0x80, 0x80, nullptr},
    {"PRG-ROM compressed, no CHR-ROM (byte 5 = 0x00)", 0x81, 0x00, nullptr},
    {"PRG-ROM compressed, flagged zero-size CHR-ROM", 0x81, 0x80, nullptr},
    {"trainer flag in byte 6", 0x81, 0x81, [](npc_parts& p) { p.header[6] = 0x04; }},
    {"trainer flag in byte 6, PRG-ROM plain", 0x01, 0x81, [](npc_parts& p) { p.header[6] = 0xFF; }},
    {"data after a compressed CHR-ROM", 0x81, 0x81,
     [](npc_parts& p) { p.trailing = make_rom_data(700, 99); }},
    {"data after a plain CHR-ROM", 0x81, 0x01,
     [](npc_parts& p) { p.trailing = make_rom_data(700, 98); }},
    {"end marker bytes after the CHR-ROM", 0x01, 0x81, [](npc_parts& p) { p.trailing = LZO_END_MARKER; }},
    {"iNES signature and zeroed header bytes", 0x81, 0x82,
     [](npc_parts& p) {
       const uint8_t ines[NPC_HEADER_SIZE] = {'N', 'E', 'S', 0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
       for (size_t i = 0; i < NPC_HEADER_SIZE; ++i)
         if (i != 4 && i != 5) p.header[i] = ines[i];
     }},
};

// Default parts for header bytes `byte4` and `byte5` from the given section
// data; a flagged section of size zero holds the bare end marker.
npc_parts default_parts(uint8_t byte4, uint8_t byte5, const bytes& prg, const bytes& chr,
                        lzo_compressor which) {
  npc_parts parts{};
  fill_header(parts.header, byte4, byte5);
  auto section = [which](bool flagged, const bytes& data) {
    if (!flagged) return plain_section(data);
    return block_section(data.empty() ? LZO_END_MARKER : lzo_compress(data, which));
  };
  parts.prg = section(byte4 & SECTION_FLAG, prg);
  parts.chr = section(byte5 & SECTION_FLAG, chr);
  return parts;
}

TEST(NpcReaderLayouts, RestoreExactly) {
  for (lzo_compressor which : {lzo_compressor::lzo1x_1, lzo_compressor::lzo1x_999}) {
    uint32_t seed = 1000;
    for (const layout_case& c : LAYOUTS) {
      ++seed;
      std::ostringstream trace;
      trace << c.label << " [" << compressor_name(which) << ", seed " << seed << "]";
      SCOPED_TRACE(trace.str());
      bytes prg = make_rom_data((c.byte4 & 0x7F) * PRG_UNIT, seed);
      bytes chr = make_rom_data((c.byte5 & 0x7F) * CHR_UNIT, seed + 500);
      npc_parts parts = default_parts(c.byte4, c.byte5, prg, chr, which);
      if (c.adjust) c.adjust(parts);
      expect_restores(parts, prg, chr);
    }
  }
}

TEST(NpcReaderLayouts, LargestSizes) {
  // Byte 4 = 0xFF: 127 units of PRG-ROM, 2,080,768 bytes; byte 5 = 0xFF:
  // 127 units of CHR-ROM, 1,040,384 bytes.
  bytes prg = make_rom_data(2080768, 7);
  bytes chr = make_rom_data(1040384, 8);
  ASSERT_EQ(prg.size(), 127 * PRG_UNIT);
  ASSERT_EQ(chr.size(), 127 * CHR_UNIT);
  expect_restores(default_parts(0xFF, 0xFF, prg, chr, lzo_compressor::lzo1x_1), prg, chr);
}

TEST(NpcReaderLayouts, LargestPlainPrgWithCompressedChr) {
  bytes prg = make_rom_data(127 * PRG_UNIT, 9);
  bytes chr = make_rom_data(3 * CHR_UNIT, 10);
  expect_restores(default_parts(0x7F, 0x83, prg, chr, lzo_compressor::lzo1x_1), prg, chr);
}

// The hand-written streams the malformed cases below are made from: with a
// legal distance they decode (by liblzo2 itself and by the reader) to what
// the stream format says, so only the distance makes the bad ones bad.
TEST(NpcReaderHandStreams, LegalDistancesRestore) {
  for (uint32_t distance = 1; distance <= 4; ++distance) {
    SCOPED_TRACE("distance " + std::to_string(distance));
    bytes stream = hand_stream(PRG_UNIT, distance);
    bytes want = hand_stream_output(PRG_UNIT, distance);
    bytes out(PRG_UNIT);
    lzo_uint out_len = out.size();
    ASSERT_EQ(lzo1x_decompress_safe(stream.data(), stream.size(), out.data(), &out_len, nullptr),
              LZO_E_OK);
    ASSERT_TRUE(same_bytes(out.data(), out_len, want));

    bytes chr = make_rom_data(CHR_UNIT, 3);
    npc_parts parts = default_parts(0x81, 0x01, want, chr, lzo_compressor::lzo1x_1);
    parts.prg = block_section(stream);
    expect_restores(parts, want, chr);

    bytes chr_want = hand_stream_output(CHR_UNIT, distance);
    parts = default_parts(0x01, 0x81, want, chr_want, lzo_compressor::lzo1x_1);
    parts.chr = block_section(hand_stream(CHR_UNIT, distance));
    expect_restores(parts, want, chr_want);
  }
}

// ---------------------------------------------------------------------------
// Containers that must be refused, with the status that names the problem.

const bytes& prg_data() {
  static const bytes data = make_rom_data(PRG_UNIT, 21);
  return data;
}
const bytes& chr_data() {
  static const bytes data = make_rom_data(CHR_UNIT, 22);
  return data;
}
bytes z(const bytes& data) { return lzo_compress(data, lzo_compressor::lzo1x_1); }

// One unit of each section, header bytes as given, sections as given.
bytes container_of(uint8_t byte4, uint8_t byte5, const npc_section& prg, const npc_section& chr) {
  npc_parts parts{};
  fill_header(parts.header, byte4, byte5);
  parts.prg = prg;
  parts.chr = chr;
  return assemble_container(parts);
}

npc_section with_block_length(npc_section section, uint32_t block_length) {
  section.block.block_length = block_length;
  return section;
}

struct bad_case {
  const char* label;
  npc_status expected;
  bytes (*build)();
};

const bad_case BAD_CONTAINERS[] = {
    // Wrong decoded sizes.
    {"PRG-ROM stream one byte short", npc_prg_size_mismatch,
     [] { return container_of(0x81, 0x81, block_section(z(drop_last(prg_data(), 1))), block_section(z(chr_data()))); }},
    {"PRG-ROM stream one byte long", npc_prg_size_mismatch,
     [] { return container_of(0x81, 0x81, block_section(z(plus_one(prg_data()))), block_section(z(chr_data()))); }},
    {"PRG-ROM stream one byte long, plain CHR-ROM", npc_prg_size_mismatch,
     [] { return container_of(0x81, 0x01, block_section(z(plus_one(prg_data()))), plain_section(chr_data())); }},
    {"CHR-ROM stream one byte short", npc_chr_size_mismatch,
     [] { return container_of(0x81, 0x81, block_section(z(prg_data())), block_section(z(drop_last(chr_data(), 1)))); }},
    {"CHR-ROM stream one byte long", npc_chr_size_mismatch,
     [] { return container_of(0x81, 0x81, block_section(z(prg_data())), block_section(z(plus_one(chr_data())))); }},
    {"CHR-ROM stream one byte short, plain PRG-ROM", npc_chr_size_mismatch,
     [] { return container_of(0x01, 0x81, plain_section(prg_data()), block_section(z(drop_last(chr_data(), 1)))); }},
    {"CHR-ROM stream one byte long, plain PRG-ROM", npc_chr_size_mismatch,
     [] { return container_of(0x01, 0x81, plain_section(prg_data()), block_section(z(plus_one(chr_data())))); }},
    {"PRG-ROM stream of two units, header says one", npc_prg_size_mismatch,
     [] { return container_of(0x81, 0x81, block_section(z(make_rom_data(2 * PRG_UNIT, 5))), block_section(z(chr_data()))); }},
    {"flagged zero-size PRG-ROM whose stream makes one byte", npc_prg_size_mismatch,
     [] { return container_of(0x80, 0x81, block_section(z(bytes{0x42})), block_section(z(chr_data()))); }},
    {"flagged zero-size CHR-ROM whose stream makes bytes", npc_chr_size_mismatch,
     [] { return container_of(0x81, 0x80, block_section(z(prg_data())), block_section(z(chr_data()))); }},
    {"flagged one-unit PRG-ROM holding a bare end marker", npc_prg_size_mismatch,
     [] { return container_of(0x81, 0x81, block_section(LZO_END_MARKER), block_section(z(chr_data()))); }},
    // Streams that are bad in themselves.
    {"PRG-ROM reference one byte before the section", npc_prg_size_mismatch,
     [] { return container_of(0x81, 0x81, block_section(hand_stream(PRG_UNIT, 5)), block_section(z(chr_data()))); }},
    {"CHR-ROM reference one byte before the section, plain PRG-ROM", npc_chr_size_mismatch,
     [] { return container_of(0x01, 0x81, plain_section(hand_stream_output(PRG_UNIT, 4)), block_section(hand_stream(CHR_UNIT, 5))); }},
    {"CHR-ROM reference one byte before the section, PRG-ROM block", npc_chr_size_mismatch,
     [] { return container_of(0x81, 0x81, block_section(z(prg_data())), block_section(hand_stream(CHR_UNIT, 5))); }},
    {"PRG-ROM stream without end marker at the end of the file", npc_prg_size_mismatch,
     [] { return container_of(0x81, 0x00, block_section(drop_last(z(prg_data()), 3)), plain_section({})); }},
    {"CHR-ROM stream without end marker", npc_chr_size_mismatch,
     [] { return container_of(0x81, 0x81, block_section(z(prg_data())), block_section(drop_last(z(chr_data()), 3))); }},
    {"flagged zero-size PRG-ROM with an empty stream", npc_prg_size_mismatch,
     [] { return container_of(0x80, 0x00, block_section({}), plain_section({})); }},
    // The first problem in reading order is the one reported.
    {"both streams short", npc_prg_size_mismatch,
     [] { return container_of(0x81, 0x81, block_section(z(drop_last(prg_data(), 1))), block_section(z(drop_last(chr_data(), 1)))); }},
    {"PRG-ROM stream short, CHR-ROM block missing", npc_prg_size_mismatch,
     [] { return container_of(0x81, 0x81, block_section(z(drop_last(prg_data(), 1))), plain_section({})); }},
    {"PRG-ROM stream short, block_length past the end", npc_prg_size_mismatch,
     [] {
       npc_section prg = block_section(z(drop_last(prg_data(), 1)));
       prg.block.block_length = 0xFFFFFFF0u;
       return container_of(0x81, 0x01, prg, plain_section(chr_data()));
     }},
    {"PRG-ROM reference before the section, plain CHR-ROM past the end", npc_prg_size_mismatch,
     [] { return container_of(0x81, 0x7F, block_section(hand_stream(PRG_UNIT, 5)), plain_section(chr_data())); }},
    // Layouts that do not fit in the file.
    {"PRG-ROM good, CHR-ROM block missing", npc_truncated,
     [] { return container_of(0x81, 0x81, block_section(z(prg_data())), plain_section({})); }},
    {"PRG-ROM good, CHR-ROM block header cut after 7 bytes", npc_truncated,
     [] { return drop_last(container_of(0x81, 0x81, block_section(z(prg_data())), block_section({})), 1); }},
    {"plain PRG-ROM of two units holding one", npc_truncated,
     [] { return container_of(0x02, 0x81, plain_section(prg_data()), block_section(z(chr_data()))); }},
    {"plain PRG-ROM one byte short, CHR-ROM flagged", npc_truncated,
     [] { return container_of(0x01, 0x81, plain_section(drop_last(prg_data(), 1)), plain_section({})); }},
    {"plain CHR-ROM one byte short", npc_truncated,
     [] { return container_of(0x81, 0x01, block_section(z(prg_data())), plain_section(drop_last(chr_data(), 1))); }},
    {"plain CHR-ROM of 127 units holding one", npc_truncated,
     [] { return container_of(0x81, 0x7F, block_section(z(prg_data())), plain_section(chr_data())); }},
    {"flagged zero-size PRG-ROM, header only", npc_truncated,
     [] { return container_of(0x80, 0x00, plain_section({}), plain_section({})); }},
    {"flagged PRG-ROM, block header cut after 7 bytes", npc_truncated,
     [] { return container_of(0x81, 0x01, plain_section({0x10, 0, 0, 0, 0, 0, 0}), plain_section({})); }},
    {"empty file", npc_truncated, [] { return bytes{}; }},
    {"15 bytes of a header with neither flag", npc_truncated,
     [] { return drop_last(container_of(0x01, 0x01, plain_section({}), plain_section({})), 1); }},
    {"15 bytes of a header with both flags", npc_truncated,
     [] { return drop_last(container_of(0x80, 0x80, plain_section({}), plain_section({})), 1); }},
    // A PRG-ROM block shorter than 8 plus its own stream: the CHR-ROM section
    // would begin inside it. Exactly 8 plus the stream, or more (filler), is
    // valid (see the layouts and the block_length table).
    {"PRG-ROM block_length 7, plain CHR-ROM", npc_corrupt,
     [] { return container_of(0x81, 0x01, with_block_length(block_section(z(prg_data())), 7), plain_section(chr_data())); }},
    {"PRG-ROM block_length one short of 8 + its stream, CHR-ROM compressed", npc_corrupt,
     [] {
       const bytes stream = z(prg_data());
       return container_of(0x81, 0x81, with_block_length(block_section(stream), 8 + stream.size() - 1),
                           block_section(z(chr_data())));
     }},
    {"flagged zero-size PRG-ROM, block_length 10 for a 3-byte end marker", npc_corrupt,
     [] { return container_of(0x80, 0x01, with_block_length(block_section(LZO_END_MARKER), 10), plain_section(chr_data())); }},
    {"PRG-ROM block_length 0 and a stream one byte short: the stream is reported", npc_prg_size_mismatch,
     [] { return container_of(0x81, 0x01, with_block_length(block_section(z(drop_last(prg_data(), 1))), 0), plain_section(chr_data())); }},
    // Neither section flagged.
    {"plain iNES image", npc_not_compressed,
     [] { return container_of(0x01, 0x01, plain_section(prg_data()), plain_section(chr_data())); }},
    {"plain iNES image with bit 7 set in every other header byte", npc_not_compressed,
     [] {
       bytes image = container_of(0x01, 0x00, plain_section(prg_data()), plain_section({}));
       for (size_t i = 0; i < NPC_HEADER_SIZE; ++i)
         if (i != 4 && i != 5) image[i] |= 0x80;
       return image;
     }},
    {"plain iNES header alone", npc_not_compressed,
     [] { return container_of(0x02, 0x01, plain_section({}), plain_section({})); }},
    {"plain iNES header with both sizes zero", npc_not_compressed,
     [] { return container_of(0x00, 0x00, plain_section({}), plain_section({})); }},
    {"plain 127-unit sizes, file holding one unit", npc_not_compressed,
     [] { return container_of(0x7F, 0x7F, plain_section(prg_data()), plain_section(chr_data())); }},
};

TEST(NpcReaderBadContainers, ReportTheirProblem) {
  for (const bad_case& c : BAD_CONTAINERS) {
    SCOPED_TRACE(c.label);
    npc_status status = unpack_expecting_failure(c.build());
    EXPECT_EQ(status, c.expected) << status_name(status) << ", expected " << status_name(c.expected);
  }
}

// ---------------------------------------------------------------------------
// A PRG-ROM block's block_length decides where the CHR-ROM section is; it
// may not put it inside the block's own stream.

struct block_length_case {
  const char* label;
  bool chr_flagged;
  // block_length from the stream's and the container's sizes.
  uint64_t (*length)(size_t stream_size, size_t container_size);
  npc_status expected;
};

const block_length_case BLOCK_LENGTHS[] = {
    {"0: CHR-ROM would begin at the block's first byte", false, [](size_t, size_t) -> uint64_t { return 0; }, npc_corrupt},
    {"8: CHR-ROM would begin at the stream", false, [](size_t, size_t) -> uint64_t { return 8; }, npc_corrupt},
    {"one short of the stream's end", false, [](size_t s, size_t) -> uint64_t { return 8 + s - 1; }, npc_corrupt},
    {"exactly 8 + the stream", false, [](size_t s, size_t) -> uint64_t { return 8 + s; }, npc_ok},
    {"plain CHR-ROM ending one byte past the file", false,
     [](size_t, size_t n) -> uint64_t { return n - NPC_HEADER_SIZE - CHR_UNIT + 1; }, npc_truncated},
    {"container size + 1, plain CHR-ROM", false, [](size_t, size_t n) -> uint64_t { return n + 1; }, npc_truncated},
    {"0x80000000, plain CHR-ROM", false, [](size_t, size_t) -> uint64_t { return 0x80000000u; }, npc_truncated},
    {"0xFFFFFFF0 (offset 2^32), plain CHR-ROM", false, [](size_t, size_t) -> uint64_t { return 0xFFFFFFF0u; }, npc_truncated},
    {"0xFFFFFFFF, plain CHR-ROM", false, [](size_t, size_t) -> uint64_t { return 0xFFFFFFFFu; }, npc_truncated},
    {"CHR-ROM block header one byte past the file", true,
     [](size_t, size_t n) -> uint64_t { return n - NPC_HEADER_SIZE - 7; }, npc_truncated},
    {"CHR-ROM block header ending at the end of the file", true,
     [](size_t, size_t n) -> uint64_t { return n - NPC_HEADER_SIZE - 8; }, npc_chr_size_mismatch},
    {"0: CHR-ROM block would begin at the PRG-ROM block", true,
     [](size_t, size_t) -> uint64_t { return 0; }, npc_corrupt},
    {"container size + 1, CHR-ROM block", true, [](size_t, size_t n) -> uint64_t { return n + 1; }, npc_truncated},
    {"0xFFFFFFF0 (offset 2^32), CHR-ROM block", true, [](size_t, size_t) -> uint64_t { return 0xFFFFFFF0u; }, npc_truncated},
    {"0xFFFFFFFF, CHR-ROM block", true, [](size_t, size_t) -> uint64_t { return 0xFFFFFFFFu; }, npc_truncated},
};

TEST(NpcReaderBlockLength, LocatesTheChrSection) {
  for (const block_length_case& c : BLOCK_LENGTHS) {
    SCOPED_TRACE(c.label);
    // The PRG-ROM's stream is what a CHR-ROM block read at offset 16 finds;
    // it decodes to two CHR-ROM units, more than byte 5 announces.
    bytes prg = prg_data();
    npc_section chr = c.chr_flagged ? block_section(z(chr_data())) : plain_section(chr_data());
    bytes container = container_of(0x81, c.chr_flagged ? 0x81 : 0x01, block_section(z(prg)), chr);
    size_t stream_size = z(prg).size();
    uint64_t length = c.length(stream_size, container.size());
    ASSERT_LE(length, 0xFFFFFFFFu);
    for (int i = 0; i < 4; ++i) container[16 + i] = static_cast<uint8_t>(length >> (8 * i));

    if (c.expected != npc_ok) {
      npc_status status = unpack_expecting_failure(container);
      EXPECT_EQ(status, c.expected) << status_name(status) << ", expected " << status_name(c.expected);
      continue;
    }
    guarded_buffer buf = guarded_buffer::copy_of(container);
    nes_image image{};
    npc_status status = unpack_npc(buf.data(), buf.size(), &image);
    ASSERT_EQ(status, npc_ok) << status_name(status);
    ASSERT_TRUE(same_bytes(image.prg_rom, image.prg_size, prg));
    EXPECT_EQ(image.chr_rom, buf.data() + NPC_HEADER_SIZE + length);
    EXPECT_TRUE(same_bytes(image.chr_rom, image.chr_size,
                           container.data() + NPC_HEADER_SIZE + length, CHR_UNIT));
    release_image(&image);
    guarded_buffer described = guarded_buffer::copy_of(container);
    npc_layout layout;
    ASSERT_EQ(describe_npc(described.data(), described.size(), &layout), npc_ok);
    EXPECT_EQ(layout.chr.offset, NPC_HEADER_SIZE + length);
  }
}

// ---------------------------------------------------------------------------
// Every prefix of a small valid container, each placed against the guard
// page. The status each prefix must give is the container model's
// (npc_model.h, shared with the fuzz target): the header must be whole; a
// block's 8-byte header must be whole, and its stream, which the decoder
// reads up to the end of the file, must be whole or the section has the
// wrong size; a PRG-ROM block_length must not put the CHR-ROM section's
// start past the end; a plain section must be whole.

struct prefix_case {
  const char* label;
  uint8_t byte4;
  uint8_t byte5;
  size_t prg_filler;
};

const prefix_case PREFIX_CONTAINERS[] = {
    {"both compressed, filler after the PRG-ROM stream", 0x81, 0x81, 5},
    {"PRG-ROM compressed, CHR-ROM plain", 0x81, 0x01, 0},
    {"PRG-ROM plain, CHR-ROM compressed", 0x01, 0x81, 0},
    {"PRG-ROM compressed with filler, no CHR-ROM", 0x81, 0x00, 9},
    {"flagged zero-size sections", 0x80, 0x80, 0},
    {"flagged zero-size PRG-ROM, plain CHR-ROM", 0x80, 0x01, 0},
};

TEST(NpcReaderTruncation, EveryPrefixOfAContainer) {
  uint32_t seed = 40;
  for (const prefix_case& c : PREFIX_CONTAINERS) {
    ++seed;
    std::ostringstream trace;
    trace << c.label << " [seed " << seed << "]";
    SCOPED_TRACE(trace.str());
    bytes prg = make_rom_data((c.byte4 & 0x7F) * PRG_UNIT, seed);
    bytes chr = make_rom_data((c.byte5 & 0x7F) * CHR_UNIT, seed + 100);
    npc_parts parts = default_parts(c.byte4, c.byte5, prg, chr, lzo_compressor::lzo1x_1);
    if (c.prg_filler > 0) parts.prg = block_section(parts.prg.block.stream, c.prg_filler);
    bytes container = assemble_container(parts);
    ASSERT_EQ(model_unpack(container.data(), container.size()).status, npc_ok);
    expect_restores(parts, prg, chr);

    size_t wrong = 0;
    size_t wrong_description = 0;
    for (size_t length = 0; length < container.size(); ++length) {
      npc_status want = model_unpack(container.data(), length).status;
      guarded_buffer buf = guarded_buffer::copy_of(container.data(), length);
      npc_layout layout;
      const npc_status described = describe_npc(buf.data(), length, &layout);
      if (described != want && ++wrong_description <= 8)
        ADD_FAILURE() << "prefix of " << length << " of " << container.size()
                      << " bytes described as " << status_name(described) << ", expected "
                      << status_name(want);
      nes_image image{};
      npc_status got = unpack_npc(buf.data(), length, &image);
      if (got == npc_ok) release_image(&image);
      if (got != want) {
        if (++wrong <= 8)
          ADD_FAILURE() << "prefix of " << length << " of " << container.size() << " bytes: "
                        << status_name(got) << ", expected " << status_name(want);
      } else if (!same_bytes(buf.data(), length, container.data(), length)) {
        ADD_FAILURE() << "prefix of " << length << " bytes: a failed read changed the container";
      }
    }
    EXPECT_EQ(wrong, 0u) << "prefixes with the wrong status";
    EXPECT_EQ(wrong_description, 0u) << "prefixes described with the wrong status";
  }
}

}  // namespace
