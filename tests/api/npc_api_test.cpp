// SPDX-License-Identifier: MIT
// npc_api_test.cpp - the NPC half of the public C API, called through
// include/romtools.h and libromtools.so.1.
//
// Containers come from tests/support/npc_fixture.h, assembled byte by byte
// with liblzo2's own compressors; what unpack must give is the fixture's
// expected image, and what sorrel's reader (unpack_npc) gives on a copy of
// the same container, verdicts included. What pack must give is dulse
// pack's container (pack_npc) byte for byte, from which unpack gives back
// the image. As in the LZ77 tests, outputs sit against a guard page and
// inputs are read-only, so the API cannot write past out_capacity or into
// the const container.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "guard_page.h"
#include "npc/npc_pack.h"
#include "npc_fixture.h"
#include "npc/npc_reader.h"
#include "random_source.h"
#include "romtools.h"

using namespace romtools;

namespace {

using test_support::guarded_buffer;

// liblzo2 asks for lzo_init before its other functions are called, and the helpers below compress
// and decompress inside the tests. Running it at suite level does it once, before the first test;
// the ASSERT makes the suite fail there if the library refuses to start.
class ApiNpc : public ::testing::Test {
 protected:
  // For the fixture's compressors and sorrel's reader; the API itself
  // needs no set-up.
  static void SetUpTestSuite() { ASSERT_EQ(lzo_init(), LZO_E_OK); }
};

// The first part is taken by value and grown in place, so the caller's own vector stays as it was.
// Images are built as header, PRG-ROM, CHR-ROM; the empty default for c serves images without
// CHR-ROM.
bytes concat(bytes a, const bytes& b, const bytes& c = {}) {
  a.insert(a.end(), b.begin(), b.end());
  a.insert(a.end(), c.begin(), c.end());
  return a;
}

// One draw per byte, of which the low 8 bits are kept. Such data has next to no repeats for LZO1X
// to refer back to, so a stream made from it comes out longer than its input.
bytes random_bytes(size_t size, uint32_t seed) {
  test_support::random_source rng(seed);
  bytes data(size);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng.next());
  return data;
}

// An iNES header: the signature, bytes 4-9 as given, distinctive bytes 10-15.
bytes ines_header_bytes(uint8_t b4, uint8_t b5, uint8_t b6 = 0x00, uint8_t b7 = 0x00, uint8_t b8 = 0x00,
                        uint8_t b9 = 0x00) {
  // Bytes 4 and 5 count the PRG-ROM and CHR-ROM units, and the caller must append data of matching
  // length. Bytes 10-15 are distinct and not zero, so a header byte that is lost, cleared or moved
  // on the way through pack and unpack shows up when images are compared.
  return {'N', 'E', 'S', 0x1A, b4, b5, b6, b7, b8, b9, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
}

// sorrel's reader on a private copy: its verdict, and on npc_ok the image
// sorrel writes (header, PRG-ROM, CHR-ROM).
npc_status sorrel_reads(const bytes& container, bytes* image) {
  // unpack_npc takes a pointer it may write through, hence the copy: the caller hands the same
  // container to the API afterwards and it must still be unchanged.
  bytes copy = container;
  nes_image parts{};
  const npc_status status = unpack_npc(copy.data(), copy.size(), &parts);
  image->clear();
  // The three parts are joined into one flat image so that it can be compared directly with the
  // API's single output buffer. This has to happen before release_image gives the parts up. On
  // another verdict the image stays empty.
  if (status == npc_ok) {
    image->assign(parts.header, parts.header + 16);
    image->insert(image->end(), parts.prg_rom, parts.prg_rom + parts.prg_size);
    image->insert(image->end(), parts.chr_rom, parts.chr_rom + parts.chr_size);
  }
  release_image(&parts);
  return status;
}

// Translates the reader's verdict into the API's result code, so one expected value per table row
// can check both. The final return is reached just for a status without a case; no verdict row
// expects romtools_bad_argument, so a new, unmapped status fails the comparison instead of passing
// unnoticed.
romtools_result result_of(npc_status status) {
  switch (status) {
    case npc_ok: return romtools_ok;
    case npc_not_compressed: return romtools_npc_not_compressed;
    case npc_out_of_memory: return romtools_out_of_memory;
    case npc_prg_size_mismatch: return romtools_npc_prg_size_mismatch;
    case npc_chr_size_mismatch: return romtools_npc_chr_size_mismatch;
    case npc_truncated: return romtools_npc_truncated;
    case npc_corrupt: return romtools_npc_corrupt;
  }
  return romtools_bad_argument;
}

// dulse pack's container for the image.
bytes dulse_pack(const bytes& image, bool fast) {
  // EXPECT, not ASSERT, because gtest's ASSERT macros return without a value and cannot be used in
  // a function returning bytes. The container is copied into the vector first and then released
  // with std::free, since the caller of pack_npc owns that buffer.
  pack_result packed{};
  EXPECT_EQ(pack_npc(image.data(), image.size(), fast, &packed), pack_ok);
  bytes container(packed.container, packed.container + packed.container_size);
  std::free(packed.container);
  return container;
}

// The API's unpack of a read-only copy into a guarded output of `capacity`.
romtools_result api_unpack(const bytes& container, size_t capacity, bytes* image, size_t* out_size) {
  // The output is created with exactly the given capacity, so a write past it hits the guard page.
  // The size is preset to 12345, a value no test expects: a call that forgets to set it fails the
  // caller's check.
  const guarded_buffer in = guarded_buffer::input(container);
  guarded_buffer out = guarded_buffer::output(capacity);
  *out_size = 12345;
  const romtools_result result = romtools_npc_unpack(in.data(), in.size(), out.data(), out.size(), out_size);
  *image = result == romtools_ok ? out.prefix(*out_size) : bytes();
  // Checked here for each failing call, so the tests need not repeat it: on any result but
  // romtools_ok the output must be untouched from its first byte, which rules out partly written
  // images.
  if (result != romtools_ok) {
    EXPECT_TRUE(out.untouched_from(0)) << "written on " << romtools_result_name(result);
  }
  return result;
}

// Counterpart of api_unpack with the same contract for callers: container is filled on romtools_ok
// and empty otherwise, out_size is whatever the API stored, and a write to the output on failure
// is reported from in here.
romtools_result api_pack(const bytes& image, unsigned options, size_t capacity, bytes* container, size_t* out_size) {
  const guarded_buffer in = guarded_buffer::input(image);
  guarded_buffer out = guarded_buffer::output(capacity);
  *out_size = 12345;
  const romtools_result result = romtools_npc_pack(in.data(), in.size(), options, out.data(), out.size(), out_size);
  *container = result == romtools_ok ? out.prefix(*out_size) : bytes();
  if (result != romtools_ok) {
    EXPECT_TRUE(out.untouched_from(0)) << "written on " << romtools_result_name(result);
  }
  return result;
}

// --- Unpack ---

TEST_F(ApiNpc, UnpackedSizeComesFromTheHeader) {
  // The containers in this table are bare headers with no section data after them, so the size
  // must come from bytes 4 and 5 alone. The top bit flags a compressed section and the low seven
  // bits count units: 0x82, 0x81 means 2 and 1 units, 16 + 32768 + 8192 = 40976 bytes. One flag is
  // enough to make a container, even with a count of 0; with neither flag set it is a plain image.
  struct size_case {
    const char* label;
    bytes container;
    romtools_result result;
    size_t image_size;
  };
  uint8_t header[NPC_HEADER_SIZE];
  // The header array is shared between calls, but each call returns its own copy, so later rows do
  // not overwrite earlier ones.
  auto header_with = [&](uint8_t byte4, uint8_t byte5) {
    fill_header(header, byte4, byte5);
    return bytes(header, header + NPC_HEADER_SIZE);
  };
  const size_case table[] = {
      {"empty", {}, romtools_npc_truncated, 0},
      {"15 bytes", bytes(15, 0x80), romtools_npc_truncated, 0},
      {"plain iNES image", header_with(0x02, 0x01), romtools_npc_not_compressed, 0},
      {"0x82, 0x81", header_with(0x82, 0x81), romtools_ok, 16 + 2 * 16384 + 8192},
      {"PRG-ROM flagged alone, no CHR-ROM", header_with(0x81, 0x00), romtools_ok, 16 + 16384},
      {"CHR-ROM flagged alone, size 0", header_with(0x00, 0x80), romtools_ok, 16},
      {"0xFF, 0xFF", header_with(0xFF, 0xFF), romtools_ok, ROMTOOLS_NPC_MAX_IMAGE_SIZE},
  };
  for (const size_case& c : table) {
    SCOPED_TRACE(c.label);
    const guarded_buffer in = guarded_buffer::input(c.container);
    // Starts at 99 so that the 0 expected on failure proves that the function stored it.
    size_t image_size = 99;
    EXPECT_EQ(romtools_npc_unpacked_size(in.data(), in.size(), &image_size), c.result);
    EXPECT_EQ(image_size, c.image_size);
  }
  // Ties the public constant to the format: seven bits hold at most 127 units per section, which
  // gives 16 + 2080768 + 1040384 = 3121168 bytes. The 0xFF, 0xFF row above depends on it.
  EXPECT_EQ(ROMTOOLS_NPC_MAX_IMAGE_SIZE, 16u + 127u * 16384u + 127u * 8192u);
}

TEST_F(ApiNpc, UnpackGivesSorrelsImage) {
  const bytes prg2 = make_rom_data(2 * PRG_UNIT, 11);
  const bytes chr1 = make_rom_data(CHR_UNIT, 12);
  struct layout_case {
    std::string label;
    bytes container;
    bytes image;
  };
  std::vector<layout_case> table;
  // Assembles the container at once and stores the result, so a block below may go on changing its
  // npc_parts for the next row without affecting rows already added.
  auto add = [&](const std::string& label, const npc_parts& parts, const bytes& prg, const bytes& chr) {
    table.push_back({label, assemble_container(parts), expected_image(parts.header, prg, chr)});
  };
  {
    npc_parts p{};
    fill_header(p.header, 0x82, 0x81);
    p.prg = block_section(lzo_compress(prg2, lzo_compressor::lzo1x_999));
    p.chr = block_section(lzo_compress(chr1, lzo_compressor::lzo1x_1));
    add("both sections blocks", p, prg2, chr1);
    // Bytes after the last section must be ignored: the expected image is the same as in the row
    // before.
    p.trailing = random_bytes(300, 13);
    add("both blocks, trailing data", p, prg2, chr1);
    // The trailing bytes set above are still in p, so this row combines them with 77 bytes of
    // filler and a reserved field with all bits set. None of it may change the image.
    p.prg = block_section(lzo_compress(prg2, lzo_compressor::lzo1x_1), 77, 0xFFFFFFFFu);
    add("PRG-ROM block with filler and reserved bytes", p, prg2, chr1);
  }
  {
    npc_parts p{};
    fill_header(p.header, 0x82, 0x01);
    p.prg = block_section(lzo_compress(prg2, lzo_compressor::lzo1x_1));
    p.chr = plain_section(chr1);
    add("PRG-ROM block, CHR-ROM plain", p, prg2, chr1);
  }
  {
    npc_parts p{};
    fill_header(p.header, 0x02, 0x81);
    p.prg = plain_section(prg2);
    p.chr = block_section(lzo_compress(chr1, lzo_compressor::lzo1x_999));
    add("PRG-ROM plain, CHR-ROM block", p, prg2, chr1);
  }
  {
    npc_parts p{};
    // A flagged section of size 0 still needs a stream, here nothing but LZO's end marker. The
    // image is the 16-byte header, so the smallest output tried below is 15 bytes.
    fill_header(p.header, 0x80, 0x00);
    p.prg = block_section(LZO_END_MARKER);
    p.chr = plain_section({});
    add("flagged PRG-ROM of size 0", p, {}, {});
  }
  table.push_back({"both blocks, as simple_container makes them",
                   simple_container(0x82, 0x81, prg2, chr1),
                   [&] {
                     npc_parts p{};
                     fill_header(p.header, 0x82, 0x81);
                     return expected_image(p.header, prg2, chr1);
                   }()});

  for (const layout_case& c : table) {
    SCOPED_TRACE(c.label);
    // The reference reader is checked against the fixture first, with ASSERT. If those two
    // disagree, the expected image itself is in doubt and a verdict on the API would mean nothing.
    bytes sorrel_image;
    ASSERT_EQ(sorrel_reads(c.container, &sorrel_image), npc_ok);
    ASSERT_TRUE(sorrel_image == c.image) << "the fixture and sorrel's reader disagree";
    bytes image;
    size_t out_size = 0;
    // Exactly the image's size (the guard page right after it), and more.
    for (size_t extra : {size_t{0}, size_t{100}}) {
      ASSERT_EQ(api_unpack(c.container, c.image.size() + extra, &image, &out_size), romtools_ok);
      EXPECT_EQ(out_size, c.image.size());
      EXPECT_TRUE(image == c.image);
    }
    // One byte short: the size needed, nothing written.
    EXPECT_EQ(api_unpack(c.container, c.image.size() - 1, &image, &out_size), romtools_output_too_small);
    // A too small output is the one failure that still reports a size, so a caller can allocate
    // that much and call again. Other failures report 0, as the verdict test checks.
    EXPECT_EQ(out_size, c.image.size());
  }
}

TEST_F(ApiNpc, UnpackGivesSorrelsVerdicts) {
  const bytes prg1 = make_rom_data(PRG_UNIT, 21);
  const bytes chr1 = make_rom_data(CHR_UNIT, 22);
  struct verdict_case {
    std::string label;
    bytes container;
    romtools_result result;
  };
  std::vector<verdict_case> table;
  uint8_t header[NPC_HEADER_SIZE];
  fill_header(header, 0x01, 0x01);
  table.push_back({"plain iNES image", concat(bytes(header, header + 16), prg1, chr1), romtools_npc_not_compressed});
  {
    const bytes good = simple_container(0x81, 0x81, prg1, chr1);
    table.push_back({"header cut at 15 bytes", bytes(good.begin(), good.begin() + 15), romtools_npc_truncated});
  }
  {
    // PRG-ROM is a block and CHR-ROM is plain, so dropping the last byte shortens raw data, not an
    // LZO stream. It must be reported as truncated and not give a shorter image.
    const bytes good = simple_container(0x81, 0x01, prg1, chr1);
    table.push_back({"plain CHR-ROM cut short", bytes(good.begin(), good.end() - 1), romtools_npc_truncated});
  }
  {
    // The rows in this block reuse p and build on each other, so their order matters. Before a new
    // fault goes in, the previous one is replaced by a good section, which leaves one fault per
    // container and makes the expected verdict unambiguous.
    npc_parts p{};
    fill_header(p.header, 0x81, 0x81);
    p.prg = block_section(hand_stream(PRG_UNIT - 1, 4));
    p.chr = block_section(lzo_compress(chr1, lzo_compressor::lzo1x_1));
    table.push_back({"PRG-ROM stream one byte short", assemble_container(p), romtools_npc_prg_size_mismatch});
    p.prg = block_section(lzo_compress(prg1, lzo_compressor::lzo1x_1));
    p.chr = block_section(hand_stream(CHR_UNIT + 1, 4));
    table.push_back({"CHR-ROM stream one byte long", assemble_container(p), romtools_npc_chr_size_mismatch});
    // This stream has the right length, CHR_UNIT, but refers back to data before the start of the
    // output. The verdict is the same size mismatch as for a stream of the wrong length, not
    // romtools_npc_corrupt.
    p.chr = block_section(hand_stream(CHR_UNIT, 5));
    table.push_back({"CHR-ROM reference before its start", assemble_container(p), romtools_npc_chr_size_mismatch});
    p.chr = block_section(lzo_compress(chr1, lzo_compressor::lzo1x_1));
    // The length field counts 8 bytes besides the stream, so a 1000-byte stream would have 1008
    // and this row stores 1007. The container holds enough bytes, but the length contradicts the
    // stream, hence corrupt and not truncated.
    p.prg.block.block_length = 8 + static_cast<uint32_t>(p.prg.block.stream.size()) - 1;
    table.push_back({"PRG-ROM block_length one short of its stream", assemble_container(p), romtools_npc_corrupt});
    // The largest 32-bit value points far past the end of the container. Added to a position in 32
    // bits it would wrap round to one less than that position, so the row also catches a bounds
    // check done in too narrow a type.
    p.prg.block.block_length = 0xFFFFFFFFu;
    table.push_back({"PRG-ROM block_length past the end", assemble_container(p), romtools_npc_truncated});
  }
  for (const verdict_case& c : table) {
    SCOPED_TRACE(c.label);
    bytes sorrel_image;
    EXPECT_EQ(result_of(sorrel_reads(c.container, &sorrel_image)), c.result) << "sorrel's reader disagrees";
    bytes image;
    size_t out_size = 0;
    // The capacity is the largest an image can need, so romtools_output_too_small cannot hide the
    // verdict under test.
    EXPECT_EQ(api_unpack(c.container, ROMTOOLS_NPC_MAX_IMAGE_SIZE, &image, &out_size), c.result);
    EXPECT_EQ(out_size, 0u);
  }
}

TEST_F(ApiNpc, UnpackBadArguments) {
  const bytes container = simple_container(0x81, 0x00, make_rom_data(PRG_UNIT, 31), {});
  // Larger than the 16 + PRG_UNIT bytes of the image, since the container has at least a header.
  // The calls below can therefore fail on their arguments but not on capacity.
  bytes out(container.size() + PRG_UNIT);
  size_t out_size = 5;
  EXPECT_EQ(romtools_npc_unpack(container.data(), container.size(), out.data(), out.size(), nullptr),
            romtools_bad_argument);
  EXPECT_EQ(romtools_npc_unpack(nullptr, container.size(), out.data(), out.size(), &out_size), romtools_bad_argument);
  // out_size went in as 5, so 0 shows that a refused call still clears it when the pointer is
  // valid.
  EXPECT_EQ(out_size, 0u);
  EXPECT_EQ(romtools_npc_unpack(container.data(), container.size(), nullptr, out.size(), &out_size),
            romtools_bad_argument);
  EXPECT_EQ(romtools_npc_unpacked_size(container.data(), container.size(), nullptr), romtools_bad_argument);
  EXPECT_EQ(romtools_npc_unpacked_size(nullptr, 16, &out_size), romtools_bad_argument);
  // NULL with size 0 is the empty container, too short for a header.
  EXPECT_EQ(romtools_npc_unpack(nullptr, 0, out.data(), out.size(), &out_size), romtools_npc_truncated);
  EXPECT_EQ(romtools_npc_unpacked_size(nullptr, 0, &out_size), romtools_npc_truncated);
}

// --- Pack ---

struct image_case {
  std::string label;
  bytes image;
};

// Images that pack must accept: the data length agrees with bytes 4 and 5, and the trainer bit
// 0x04 of byte 6 is clear. The random pairs cover sections that compression does not shrink. When
// neither shrinks, one must still be stored as a block, because a container with no flag set would
// read as a plain image. The last entry has the NES 2.0 mark in byte 7, with byte 9 zero so that
// the sizes fit in bytes 4 and 5.
std::vector<image_case> images() {
  return {
      {"ROM-like PRG-ROM and CHR-ROM", concat(ines_header_bytes(2, 1, 0x01), make_rom_data(2 * PRG_UNIT, 41),
                                              make_rom_data(CHR_UNIT, 42))},
      {"random PRG-ROM, ROM-like CHR-ROM", concat(ines_header_bytes(1, 2), random_bytes(PRG_UNIT, 43),
                                                  make_rom_data(2 * CHR_UNIT, 44))},
      {"both random (one block forced)", concat(ines_header_bytes(1, 1), random_bytes(PRG_UNIT, 45),
                                                random_bytes(CHR_UNIT, 46))},
      {"no CHR-ROM", concat(ines_header_bytes(1, 0, 0x02), make_rom_data(PRG_UNIT, 47))},
      {"header alone", ines_header_bytes(0, 0)},
      {"NES 2.0 header with sizes in bytes 4 and 5", concat(ines_header_bytes(1, 1, 0x10, 0x08, 0x21, 0x00),
                                                            make_rom_data(PRG_UNIT, 48), make_rom_data(CHR_UNIT, 49))},
  };
}

TEST_F(ApiNpc, PackGivesDulsesContainerAndUnpackGivesTheImageBack) {
  for (const image_case& c : images()) {
    for (unsigned options : {0u, ROMTOOLS_NPC_FAST}) {
      SCOPED_TRACE(c.label + (options ? ", fast" : ", LZO1X-999"));
      const bytes expected = dulse_pack(c.image, options != 0);
      const size_t bound = romtools_npc_pack_bound(c.image.size());
      // ASSERT, because the bound is the capacity used just below; if it were too small, the pack
      // call would fail for that reason and the comparison would tell nothing.
      ASSERT_LE(expected.size(), bound);
      bytes container;
      size_t out_size = 0;
      ASSERT_EQ(api_pack(c.image, options, bound, &container, &out_size), romtools_ok);
      EXPECT_EQ(out_size, expected.size());
      EXPECT_TRUE(container == expected) << "not dulse pack's container";
      // Exactly its size fits; one byte less does not, and writes nothing.
      ASSERT_EQ(api_pack(c.image, options, expected.size(), &container, &out_size), romtools_ok);
      EXPECT_TRUE(container == expected);
      EXPECT_EQ(api_pack(c.image, options, expected.size() - 1, &container, &out_size), romtools_output_too_small);
      EXPECT_EQ(out_size, expected.size());
      // Back through the API and through sorrel's reader.
      bytes image;
      // Unpacks the reference container and not the API's own, so this half of the round trip is
      // judged independently even when the comparison above has failed. The capacity is exactly
      // the image's size.
      ASSERT_EQ(api_unpack(expected, c.image.size(), &image, &out_size), romtools_ok);
      EXPECT_TRUE(image == c.image);
      bytes sorrel_image;
      ASSERT_EQ(sorrel_reads(expected, &sorrel_image), npc_ok);
      EXPECT_TRUE(sorrel_image == c.image);
    }
  }
}

TEST_F(ApiNpc, PackBoundCoversIncompressibleSections) {
  // Random sections grow under LZO1X; the forced block of the larger one
  // is the worst case the bound must hold.
  struct bound_case {
    const char* label;
    uint8_t prg_units;
    uint8_t chr_units;
  };
  const bound_case table[] = {
      {"one unit of each", 1, 1},
      {"PRG-ROM alone", 4, 0},
      {"CHR-ROM alone", 0, 3},
      {"the largest container", 127, 127},
  };
  for (const bound_case& c : table) {
    SCOPED_TRACE(c.label);
    // The counts go into bytes 4 and 5 and also set the data lengths, which must agree or pack
    // refuses the image. 127 is the highest count that leaves the top bit free for the flag.
    const bytes image = concat(ines_header_bytes(c.prg_units, c.chr_units),
                               random_bytes(size_t{c.prg_units} * PRG_UNIT, 51),
                               random_bytes(size_t{c.chr_units} * CHR_UNIT, 52));
    bytes container;
    size_t out_size = 0;
    ASSERT_EQ(api_pack(image, ROMTOOLS_NPC_FAST, romtools_npc_pack_bound(image.size()), &container, &out_size),
              romtools_ok);
    // The container must be strictly larger than the image: at least one section is a block, which
    // adds its own fields to a stream that is already no shorter than the random data.
    EXPECT_GT(out_size, image.size()) << "random data does not shrink";
  }
  // These values fit size + size / 16 + 75: 1600 gives 1600 + 100 + 75 = 1775. Near SIZE_MAX the
  // sum would wrap to a small number and a caller would allocate far too little, so the bound
  // stays at SIZE_MAX.
  EXPECT_EQ(romtools_npc_pack_bound(0), 75u);
  EXPECT_EQ(romtools_npc_pack_bound(1600), 1600u + 100u + 75u);
  EXPECT_EQ(romtools_npc_pack_bound(SIZE_MAX - 10), SIZE_MAX);
}

TEST_F(ApiNpc, PackRefusesWhatDulsePackRefuses) {
  const bytes prg = make_rom_data(PRG_UNIT, 61);
  bytes short_header = ines_header_bytes(0, 0);
  short_header.pop_back();
  // Rows other than the length ones avoid a second reason for refusal or show which check wins.
  // The trainer row includes the 512 trainer bytes, so its length is consistent. In the NES 2.0
  // rows the low half of byte 9 extends the PRG-ROM count and the high half the CHR-ROM count. The
  // 128-unit rows carry no data at all, yet the count is reported and not the wrong length; 128 is
  // 0x80, the bit a container uses as its flag.
  const struct {
    const char* label;
    bytes image;
    romtools_result result;
  } table[] = {
      {"empty file", {}, romtools_pack_not_ines},
      {"15 bytes", short_header, romtools_pack_not_ines},
      {"wrong signature byte", concat({'N', 'E', 'S', 0x1B, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, prg),
       romtools_pack_not_ines},
      {"trainer", concat(ines_header_bytes(1, 0, 0x04), bytes(512, 0x5A), prg), romtools_pack_trainer},
      {"NES 2.0 PRG-ROM size in byte 9", concat(ines_header_bytes(1, 0, 0, 0x08, 0, 0x01), prg),
       romtools_pack_nes2_prg_size},
      {"NES 2.0 CHR-ROM size in byte 9", concat(ines_header_bytes(1, 0, 0, 0x08, 0, 0x10), prg),
       romtools_pack_nes2_chr_size},
      {"128 units of PRG-ROM", ines_header_bytes(128, 0), romtools_pack_prg_too_large},
      {"128 units of CHR-ROM", ines_header_bytes(1, 128), romtools_pack_chr_too_large},
      {"one byte short", concat(ines_header_bytes(1, 0), bytes(prg.begin(), prg.end() - 1)),
       romtools_pack_wrong_length},
      {"one byte over", concat(ines_header_bytes(1, 0), prg, {0}), romtools_pack_wrong_length},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.label);
    bytes container;
    size_t out_size = 0;
    // With the full bound as capacity the refusal must come from the image itself. No size is
    // reported, since there is no container a larger buffer could hold.
    EXPECT_EQ(api_pack(c.image, 0, romtools_npc_pack_bound(c.image.size()), &container, &out_size), c.result);
    EXPECT_EQ(out_size, 0u);
  }
}

TEST_F(ApiNpc, PackBadArguments) {
  const bytes image = concat(ines_header_bytes(1, 0), make_rom_data(PRG_UNIT, 71));
  bytes out(romtools_npc_pack_bound(image.size()));
  size_t out_size = 5;
  EXPECT_EQ(romtools_npc_pack(image.data(), image.size(), 0, out.data(), out.size(), nullptr), romtools_bad_argument);
  EXPECT_EQ(romtools_npc_pack(nullptr, image.size(), 0, out.data(), out.size(), &out_size), romtools_bad_argument);
  EXPECT_EQ(out_size, 0u);
  EXPECT_EQ(romtools_npc_pack(image.data(), image.size(), 0, nullptr, out.size(), &out_size), romtools_bad_argument);
  // ROMTOOLS_NPC_FAST is the one option accepted. Unknown bits are refused even next to a valid
  // one, as in the second value, and up to the top bit of a 32-bit word.
  for (unsigned options : {2u, ROMTOOLS_NPC_FAST | 4u, 0x80000000u}) {
    SCOPED_TRACE(options);
    EXPECT_EQ(romtools_npc_pack(image.data(), image.size(), options, out.data(), out.size(), &out_size),
              romtools_bad_argument);
  }
  // NULL with size 0 counts as an empty file, not as a bad pointer, so the result is the one the
  // empty row of the refusal table gets.
  EXPECT_EQ(romtools_npc_pack(nullptr, 0, 0, out.data(), out.size(), &out_size), romtools_pack_not_ines);
}

}  // namespace
