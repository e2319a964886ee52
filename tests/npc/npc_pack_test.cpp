// SPDX-License-Identifier: MIT
// npc_pack_test.cpp - packing an iNES image into an NPC container, the
// images pack_npc refuses, and the iNES header fields dulse reports.
//
// A packed container is checked three ways: its bytes are taken apart field
// by field here (each block's stream must be exactly what liblzo2 makes of
// the section, each choice between block and plain must follow the rule),
// sorrel's own reader (unpack_npc) must give back the input image byte for
// byte, and for one container the built sorrel program must too. Section
// data is seeded ROM-like data (compressible) or seeded random bytes
// (incompressible), so every case replays.
#include <gtest/gtest.h>

#include <lzo/lzo1x.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ines/ines_header.h"
#include "npc_fixture.h"
#include "npc/npc_pack.h"
#include "npc/npc_reader.h"
#include "program_texts.h"
#include "random_source.h"
#include "run_program.h"
#include "test_files.h"

using namespace romtools;

#ifndef SORREL_PATH
#error "SORREL_PATH must name the built sorrel program"
#endif

namespace {

// Expected where a size no longer fits in 64 bits. In the last row of the Fields table byte 4 is
// 0xFF, which is 7 x 2^63: prg_size stops at this value, and so does image_size, which must not
// wrap when the header and trainer lengths are added.
constexpr uint64_t SATURATED = std::numeric_limits<uint64_t>::max();

class Lzo : public ::testing::Test {
 protected:
  // lzo_init has to succeed before anything here compresses. gtest runs this once per suite, not
  // once per test.
  static void SetUpTestSuite() { ASSERT_EQ(lzo_init(), LZO_E_OK); }
};

// The same size and seed give the same bytes, each one the low eight bits of a draw. Such data
// makes an LZO stream longer than its input, which is how the rows below get a section whose block
// does not pay.
bytes random_bytes(size_t size, uint32_t seed) {
  test_support::random_source rng(seed);
  bytes data(size);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng.next());
  return data;
}

// An iNES header: the signature, the given bytes 4-9, and distinctive bytes
// 10-15 (which no field uses, and which must survive packing).
bytes ines_header_bytes(uint8_t b4, uint8_t b5, uint8_t b6 = 0x00, uint8_t b7 = 0x00,
                        uint8_t b8 = 0x00, uint8_t b9 = 0x00) {
  // Bytes 10-15 all differ, so a packer that cleared, swapped or shifted them would fail the
  // header loop of the round-trip test at the exact byte.
  return {'N', 'E', 'S', 0x1A, b4, b5, b6, b7, b8, b9, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
}

// The first argument is taken by value and grown, so the caller's header or section is left as it
// was. The third part may be omitted, for images with a single section.
bytes concat(bytes a, const bytes& b, const bytes& c = {}) {
  a.insert(a.end(), b.begin(), b.end());
  a.insert(a.end(), c.begin(), c.end());
  return a;
}

// Reads four bytes, lowest first: 08 01 00 00 gives 0x108, or 264. The caller must have checked
// that at + 4 lies within the data. Each byte is widened before its shift, since a byte of 0x80 or
// more shifted by 24 would not fit in an int.
uint32_t le32(const bytes& data, size_t at) {
  return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
         static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
}

// What pack_npc must store for a section: liblzo2's stream of it, or the bare
// end-of-stream marker for an empty one.
bytes expected_stream(const bytes& section, bool fast) {
  // The marker is a three-byte stream, so the block of an empty section takes 8 + 3 = 11 bytes.
  // The compressor chosen for other sections has to match the mode pack_npc was called with, or
  // the byte comparison fails.
  if (section.empty()) return LZO_END_MARKER;
  return lzo_compress(section, fast ? lzo_compressor::lzo1x_1 : lzo_compressor::lzo1x_999);
}

// Owns the buffer pack_npc hands back through result. The destructor runs on an early return from
// a failed ASSERT too, and result starts zeroed, so after a refusal it frees a null pointer, which
// does nothing.
struct owned_container {
  pack_result result{};
  ~owned_container() { std::free(result.container); }
  bytes data() const { return bytes(result.container, result.container + result.container_size); }
};

// Takes the container apart from `at`: a plain section of `plain` or, when
// flagged, a block whose stream is exactly `stream`. Returns where the next
// section begins.
size_t expect_section(const bytes& container, size_t at, bool flagged, const bytes& plain,
                      const bytes& stream, const char* name) {
  SCOPED_TRACE(name);
  // A plain section has no block header: its bytes begin at `at` and the next section follows
  // directly.
  if (!flagged) {
    EXPECT_LE(at + plain.size(), container.size());
    // EXPECT_LE only records the failure and carries on, so this return is what keeps std::equal
    // from reading past the end. Returning the container's size leaves `at` at the end, where the
    // next section can be checked without reading out of range.
    if (at + plain.size() > container.size()) return container.size();
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), container.begin() + at))
        << "plain bytes stored as they are";
    return at + plain.size();
  }
  EXPECT_LE(at + 8 + stream.size(), container.size());
  // Must come before the two le32 reads, which do no bounds check of their own. Once it passes,
  // the 8 header bytes and the whole stream are present.
  if (at + 8 + stream.size() > container.size()) return container.size();
  // block_length counts its own 8-byte header: 11 for the bare marker. Requiring equality also
  // means pack_npc leaves no filler between a stream and the next section.
  EXPECT_EQ(le32(container, at), 8 + stream.size()) << "block_length";
  EXPECT_EQ(le32(container, at + 4), 0u) << "block_reserved";
  EXPECT_TRUE(std::equal(stream.begin(), stream.end(), container.begin() + at + 8))
      << "the stream is liblzo2's";
  return at + 8 + stream.size();
}

// ---------------------------------------------------------------------------
// Pack, then sorrel's reader: the exact image back, and each layout choice.

enum class data_kind { rom, random };

// One image and the layout it must get. The section sizes have to agree with the unit counts in
// header bytes 4 and 5, for instance bytes 2 and 1 with 32768 and 8192, or pack_npc answers
// pack_wrong_length and the row stops the test.
struct round_trip_case {
  const char* label;
  bytes header;
  size_t prg_size;
  data_kind prg_kind;
  size_t chr_size;
  data_kind chr_kind;
  bool fast;
  bool prg_compressed;  // the layout this image must get
  bool chr_compressed;
};

bytes section_data(size_t size, data_kind kind, uint32_t seed) {
  return kind == data_kind::rom ? make_rom_data(size, seed) : random_bytes(size, seed);
}

// Adds nothing to Lzo but a suite name of its own; lzo_init is inherited and runs again for this
// suite.
class PackRoundTrip : public Lzo {};

TEST_F(PackRoundTrip, SorrelsReaderGivesBackTheImage) {
  constexpr size_t P = INES_PRG_UNIT, C = INES_CHR_UNIT;
  const data_kind rom = data_kind::rom, rnd = data_kind::random;
  // The rows cover both sections gaining, one gaining, and none gaining, where a block is forced.
  // With both sections empty each block would add 11 bytes, a tie that goes to the PRG-ROM. With
  // random PRG-ROM and empty CHR-ROM, the 11 bytes of the marker's block are the smaller cost.
  const round_trip_case cases[] = {
      {"both compressed", ines_header_bytes(2, 1, 0x01), 2 * P, rom, C, rom, false, true, true},
      {"both compressed, --fast", ines_header_bytes(2, 1, 0x12), 2 * P, rom, C, rom, true, true, true},
      {"PRG-ROM only (random CHR-ROM)", ines_header_bytes(1, 2, 0x43), P, rom, 2 * C, rnd, false, true, false},
      {"CHR-ROM only (random PRG-ROM)", ines_header_bytes(2, 1, 0x08), 2 * P, rnd, C, rom, false, false, true},
      {"CHR-ROM only, --fast", ines_header_bytes(1, 1), P, rnd, C, rom, true, false, true},
      {"both random: the cheaper block is forced", ines_header_bytes(1, 1), P, rnd, C, rnd, false, false, true},
      {"both random, --fast", ines_header_bytes(1, 1), P, rnd, C, rnd, true, false, true},
      {"random PRG-ROM, empty CHR-ROM: the bare marker is forced", ines_header_bytes(1, 0), P, rnd, 0, rnd,
       false, false, true},
      {"empty CHR-ROM", ines_header_bytes(2, 0, 0x01), 2 * P, rom, 0, rom, false, true, false},
      {"empty PRG-ROM", ines_header_bytes(0, 1), 0, rom, C, rom, false, false, true},
      {"both empty: the PRG-ROM on the tie", ines_header_bytes(0, 0), 0, rom, 0, rom, false, true, false},
      {"NES 2.0 header with its sizes in bytes 4 and 5", ines_header_bytes(1, 1, 0x21, 0x18, 0x52, 0x00), P, rom,
       C, rom, false, true, true},
      {"iNES byte 9 (TV system) set", ines_header_bytes(1, 1, 0x00, 0x00, 0x00, 0x11), P, rom, C, rom, false,
       true, true},
      {"127 units of each, --fast", ines_header_bytes(127, 127, 0x03), 127 * P, rom, 127 * C, rom, true, true,
       true},
      {"127 units of CHR-ROM", ines_header_bytes(0, 127), 0, rom, 127 * C, rom, false, false, true},
  };
  // Each row takes two seeds, PRG-ROM first: 1101 and 1102 for the first row, 1103 and 1104 for
  // the next. A row inserted in the middle therefore changes the data of all rows after it.
  uint32_t seed = 1100;
  for (const round_trip_case& c : cases) {
    SCOPED_TRACE(c.label);
    const bytes prg = section_data(c.prg_size, c.prg_kind, ++seed);
    const bytes chr = section_data(c.chr_size, c.chr_kind, ++seed);
    const bytes image = concat(c.header, prg, chr);
    owned_container packed;
    // A failure here ends the whole test, so later rows are not tried; without a container there
    // is nothing to take apart.
    ASSERT_EQ(pack_npc(image.data(), image.size(), c.fast, &packed.result), pack_ok);
    EXPECT_EQ(packed.result.prg_compressed, c.prg_compressed);
    EXPECT_EQ(packed.result.chr_compressed, c.chr_compressed);
    const bytes container = packed.data();

    // The header: the image's own, bit 7 of bytes 4 and 5 the two flags.
    ASSERT_GE(container.size(), INES_HEADER_SIZE);
    for (size_t i = 0; i < INES_HEADER_SIZE; ++i) {
      // Bit 7 is free for the flag because neither count exceeds 127. Counts of 2 and 1 with both
      // sections compressed become 0x82 and 0x81; other bytes must be unchanged.
      const uint8_t flag = (i == 4 && c.prg_compressed) || (i == 5 && c.chr_compressed) ? 0x80 : 0x00;
      EXPECT_EQ(container[i], image[i] | flag) << "header byte " << i;
    }
    // The sections, and the rule behind each choice.
    const bytes prg_stream = expected_stream(prg, c.fast);
    // Both streams are made even when a section is stored plain, because the rule below needs the
    // size its block would have had.
    const bytes chr_stream = expected_stream(chr, c.fast);
    // `at` carries the position along: the PRG-ROM starts at 16, and the CHR-ROM is looked for
    // where the PRG-ROM check ended.
    size_t at = expect_section(container, INES_HEADER_SIZE, c.prg_compressed, prg, prg_stream, "PRG-ROM");
    at = expect_section(container, at, c.chr_compressed, chr, chr_stream, "CHR-ROM");
    EXPECT_EQ(at, container.size()) << "nothing after the CHR-ROM section";
    const size_t prg_block = 8 + prg_stream.size(), chr_block = 8 + chr_stream.size();
    // A block must be strictly smaller than the plain bytes. A PRG-ROM unit of 16384 bytes gains
    // with a stream of 16375 (block 16383) but not with 16376 (block 16384). An empty section
    // never gains.
    const bool prg_gains = !prg.empty() && prg_block < prg.size();
    const bool chr_gains = !chr.empty() && chr_block < chr.size();
    // When at least one section gains, each is decided on its own. When none does, one block is
    // still required, since the reader reports a container with neither flag set as
    // npc_not_compressed.
    if (prg_gains || chr_gains) {
      EXPECT_EQ(c.prg_compressed, prg_gains);
      EXPECT_EQ(c.chr_compressed, chr_gains);
    } else {
      // These unsigned subtractions cannot wrap: this branch is reached only when no section
      // gains, so each block is at least as long as its plain bytes.
      const size_t prg_extra = prg_block - prg.size(), chr_extra = chr_block - chr.size();
      EXPECT_EQ(c.prg_compressed, prg_extra <= chr_extra) << "the cheaper block, the PRG-ROM on a tie";
      EXPECT_NE(c.prg_compressed, c.chr_compressed) << "exactly one forced block";
    }

    // sorrel's reader gives the image back.
    bytes buffer = container;
    nes_image unpacked{};
    ASSERT_EQ(unpack_npc(buffer.data(), buffer.size(), &unpacked), npc_ok);
    // The sections are copied out of the unpacked image here because release_image follows, and
    // the pointers must not be used after it.
    const bytes restored = concat(bytes(unpacked.header, unpacked.header + INES_HEADER_SIZE),
                                  bytes(unpacked.prg_rom, unpacked.prg_rom + unpacked.prg_size),
                                  bytes(unpacked.chr_rom, unpacked.chr_rom + unpacked.chr_size));
    release_image(&unpacked);
    EXPECT_TRUE(restored == image) << "the exact input image back";

    // And the description agrees with the layout.
    npc_layout info;
    // describe_npc gets the untouched container, not the buffer that was handed to unpack_npc.
    EXPECT_EQ(describe_npc(container.data(), container.size(), &info), npc_ok);
    EXPECT_EQ(info.end, container.size());
    EXPECT_EQ(info.prg.compressed, c.prg_compressed);
    EXPECT_EQ(info.chr.compressed, c.chr_compressed);
    EXPECT_EQ(info.prg.size, prg.size());
    EXPECT_EQ(info.chr.size, chr.size());
    // The length is compared only for a block; for a plain section the description reports 0,
    // while prg_stream still holds the stream made for the size rule.
    if (c.prg_compressed) {
      EXPECT_EQ(info.prg.stream_length, prg_stream.size());
    }
    if (c.chr_compressed) {
      EXPECT_EQ(info.chr.stream_length, chr_stream.size());
    }
  }
}

// The built sorrel program, run as a user runs it, restores a packed image.
TEST_F(PackRoundTrip, SorrelProgramRestoresThePackedImage) {
  const bytes image = concat(ines_header_bytes(2, 1, 0x01), make_rom_data(2 * INES_PRG_UNIT, 1201),
                             make_rom_data(INES_CHR_UNIT, 1202));
  owned_container packed;
  ASSERT_EQ(pack_npc(image.data(), image.size(), false, &packed.result), pack_ok);
  test_support::temp_dir dir("dulse-npc-test");
  test_support::write_file(dir / "game.npc", packed.data());
  test_support::run_options options;
  // The program is given bare file names, so it must run inside the temporary directory to find
  // game.npc and to put game.nes where it is read back.
  options.cwd = dir.path();
  const test_support::run_result run =
      test_support::run_program(SORREL_PATH, {"sorrel", "game.npc", "game.nes"}, options);
  // The output and exit code mean something only if the program started, so a failed start ends
  // the test with its own error.
  ASSERT_TRUE(run.started) << run.start_error;
  EXPECT_EQ(run.out, sorrel_outsize(image.size()));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(test_support::read_file(dir / "game.nes") == image);
}

// ---------------------------------------------------------------------------
// The images pack_npc refuses, each with its status and its reason.

TEST_F(Lzo, PackRefusals) {
  const bytes prg = make_rom_data(INES_PRG_UNIT, 1301);
  // A full header less its last byte gives 15 bytes, the longest input that is still too short.
  bytes short_header = ines_header_bytes(0, 0);
  short_header.pop_back();
  // Several rows are wrong in more than one way and so fix the order of the checks. The 128-unit
  // rows hold no section data, yet the unit limit is reported, not the length; with 255 units of
  // each, the PRG-ROM is named. Lengths include the header: one PRG-ROM unit announces 16 + 16384
  // = 16400.
  const struct {
    const char* label;
    bytes image;
    pack_status status;
    const char* reason;
  } cases[] = {
      // Too short for the header: the length is the reason, signature or not.
      {"empty file", {}, pack_not_ines, "not an iNES image: 0 bytes, shorter than the 16-byte header"},
      {"one byte", {'N'}, pack_not_ines, "not an iNES image: 1 byte, shorter than the 16-byte header"},
      {"the signature alone", {'N', 'E', 'S', 0x1A}, pack_not_ines,
       "not an iNES image: 4 bytes, shorter than the 16-byte header"},
      {"15 bytes", short_header, pack_not_ines, "not an iNES image: 15 bytes, shorter than the 16-byte header"},
      {"15 bytes without the signature", bytes(15, 'x'), pack_not_ines,
       "not an iNES image: 15 bytes, shorter than the 16-byte header"},
      {"wrong signature byte", concat({'N', 'E', 'S', 0x1B, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, prg),
       pack_not_ines, "not an iNES image (no \"NES\" 0x1A signature)"},
      {"an NPC container without its signature", concat({0, 0, 0, 0, 0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, prg),
       pack_not_ines, "not an iNES image (no \"NES\" 0x1A signature)"},
      {"trainer", concat(ines_header_bytes(1, 0, 0x04), bytes(INES_TRAINER_SIZE, 0x5A), prg), pack_trainer,
       "the image has a trainer, which an NPC container cannot carry"},
      {"NES 2.0 PRG-ROM size in byte 9", concat(ines_header_bytes(1, 0, 0, 0x08, 0, 0x01), prg),
       pack_nes2_prg_size, "NES 2.0 PRG-ROM size beyond what header byte 4 can state"},
      {"NES 2.0 PRG-ROM exponent form", concat(ines_header_bytes(0x0E, 0, 0, 0x08, 0, 0x0F), bytes(40, 1)),
       pack_nes2_prg_size, "NES 2.0 PRG-ROM size beyond what header byte 4 can state"},
      {"NES 2.0 CHR-ROM size in byte 9", concat(ines_header_bytes(1, 0, 0, 0x08, 0, 0x10), prg),
       pack_nes2_chr_size, "NES 2.0 CHR-ROM size beyond what header byte 5 can state"},
      {"128 units of PRG-ROM", ines_header_bytes(128, 0), pack_prg_too_large,
       "PRG-ROM of 128 units; an NPC container holds at most 127"},
      {"255 units of PRG-ROM", ines_header_bytes(255, 255), pack_prg_too_large,
       "PRG-ROM of 255 units; an NPC container holds at most 127"},
      {"128 units of CHR-ROM", ines_header_bytes(1, 128), pack_chr_too_large,
       "CHR-ROM of 128 units; an NPC container holds at most 127"},
      {"one byte short", concat(ines_header_bytes(1, 0), bytes(prg.begin(), prg.end() - 1)), pack_wrong_length,
       "the file is 16399 bytes, its header announces 16400"},
      {"one byte over", concat(ines_header_bytes(1, 0), prg, {0}), pack_wrong_length,
       "the file is 16401 bytes, its header announces 16400"},
      {"header alone for one unit of each", ines_header_bytes(1, 1), pack_wrong_length,
       "the file is 16 bytes, its header announces 24592"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new result for each row, so no container or status from the previous row can satisfy the
    // checks.
    owned_container packed;
    EXPECT_EQ(pack_npc(c.image.data(), c.image.size(), false, &packed.result), c.status);
    EXPECT_EQ(packed.result.status, c.status);
    EXPECT_EQ(packed.result.container, nullptr) << "nothing allocated";
    char reason[PACK_REASON_MAX];
    // The text is built from the result alone, so a refusal must also leave there the numbers its
    // message quotes, such as the 16399 and 16400 of the row one byte short.
    pack_failure_reason(&packed.result, reason);
    EXPECT_STREQ(reason, c.reason);
  }
}

// ---------------------------------------------------------------------------
// iNES headers: sizes, mapper, mirroring and flags.

TEST(InesHeader, Fields) {
  // Expected values follow from the bytes. Bytes 6-8 of 0x10, 0x28, 0x35 give mapper 0x521
  // (nibbles 1, 2 and 5, lowest first) and submapper 3. Byte 4 of 0x0E in exponent form is 2^3 x 5
  // = 40. image_size adds the header and any trainer: 16 + 512 + 16384 = 16912.
  const struct {
    const char* label;
    bytes header;
    bool nes2;
    uint64_t prg_size, chr_size;
    // False when the unit count in byte 4 or 5 alone does not state the size: a nonzero high part
    // in byte 9, or the exponent form however small its result, as with 40 bytes.
    bool prg_fits, chr_fits;
    uint32_t mapper, submapper;
    ines_mirroring mirroring;
    const char* mirroring_name;
    bool battery, trainer;
    uint64_t image_size;
  } cases[] = {
      {"NROM, horizontal", ines_header_bytes(2, 1), false, 32768, 8192, true, true, 0, 0, ines_mirroring_horizontal,
       "horizontal", false, false, 40976},
      {"MMC1, vertical", ines_header_bytes(8, 0, 0x11), false, 131072, 0, true, true, 1, 0, ines_mirroring_vertical,
       "vertical", false, false, 131088},
      {"MMC3, four-screen, battery", ines_header_bytes(16, 32, 0x4A), false, 262144, 262144, true, true, 4, 0,
       ines_mirroring_four_screen, "four-screen", true, false, 524304},
      {"four-screen wins over vertical", ines_header_bytes(1, 1, 0x09), false, 16384, 8192, true, true, 0, 0,
       ines_mirroring_four_screen, "four-screen", false, false, 24592},
      {"trainer and battery", ines_header_bytes(1, 0, 0x06), false, 16384, 0, true, true, 0, 0,
       ines_mirroring_horizontal, "horizontal", true, true, 16912},
      {"mapper high nibble in byte 7", ines_header_bytes(4, 4, 0x21, 0x40), false, 65536, 32768, true, true, 0x42,
       0, ines_mirroring_vertical, "vertical", false, false, 98320},
      {"iNES: bytes 8 and 9 are not sizes or mapper", ines_header_bytes(1, 1, 0x00, 0x00, 0x35, 0x21), false,
       16384, 8192, true, true, 0, 0, ines_mirroring_horizontal, "horizontal", false, false, 24592},
      {"iNES: byte 7 bits 2-3 binary 01 is not NES 2.0", ines_header_bytes(1, 1, 0x00, 0x04, 0x35, 0x21), false,
       16384, 8192, true, true, 0, 0, ines_mirroring_horizontal, "horizontal", false, false, 24592},
      {"NES 2.0: 12-bit mapper, submapper", ines_header_bytes(2, 1, 0x10, 0x28, 0x35), true, 32768, 8192, true,
       true, 0x521, 3, ines_mirroring_horizontal, "horizontal", false, false, 40976},
      {"NES 2.0: sizes above byte 4 and 5", ines_header_bytes(1, 2, 0x00, 0x08, 0x00, 0x21), true,
       0x101ull * 16384, 0x202ull * 8192, false, false, 0, 0, ines_mirroring_horizontal, "horizontal", false, false,
       16 + 0x101ull * 16384 + 0x202ull * 8192},
      {"NES 2.0: exponent form, 2^3 x 5", ines_header_bytes(0x0E, 0x00, 0x00, 0x08, 0x00, 0xF0 | 0x0F), true, 40, 1,
       false, false, 0, 0, ines_mirroring_horizontal, "horizontal", false, false, 57},
      {"NES 2.0: exponent form beyond 64 bits", ines_header_bytes(0xFF, 0x00, 0x04, 0x08, 0x00, 0x0F), true,
       SATURATED, 0, false, true, 0, 0, ines_mirroring_horizontal, "horizontal", false, true, SATURATED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ines_header h;
    // No length is passed, so the header must hold all 16 bytes. h is not initialised beforehand,
    // so every field compared below has to be set by this call.
    read_ines_header(c.header.data(), &h);
    EXPECT_EQ(h.nes2, c.nes2);
    EXPECT_EQ(h.prg_size, c.prg_size);
    EXPECT_EQ(h.chr_size, c.chr_size);
    EXPECT_EQ(h.prg_fits_byte, c.prg_fits);
    EXPECT_EQ(h.chr_fits_byte, c.chr_fits);
    EXPECT_EQ(h.mapper, c.mapper);
    EXPECT_EQ(h.submapper, c.submapper);
    EXPECT_EQ(h.mirroring, c.mirroring);
    EXPECT_STREQ(ines_mirroring_name(h.mirroring), c.mirroring_name);
    EXPECT_EQ(h.battery, c.battery);
    EXPECT_EQ(h.trainer, c.trainer);
    EXPECT_EQ(h.image_size, c.image_size);
    EXPECT_TRUE(has_ines_signature(c.header.data(), c.header.size()));
  }
}

// The signature is four bytes: a file that has them starts like an iNES
// image even when it is too short for the header, which its caller says.
TEST(InesHeader, SignatureNeedsFourBytes) {
  const struct {
    const char* label;
    bytes data;
    // Whether the signature is present, judged on four bytes only: true for the bare four and for
    // 15 bytes, false for three, where the length must decide before a fourth byte is read.
    bool signed_;
  } cases[] = {
      {"empty", {}, false},
      {"three bytes of it", {'N', 'E', 'S'}, false},
      {"the four bytes alone", {'N', 'E', 'S', 0x1A}, true},
      {"15 bytes", concat({'N', 'E', 'S', 0x1A}, bytes(11, 0)), true},
      {"a header", ines_header_bytes(1, 1), true},
      {"0x1B for 0x1A", {'N', 'E', 'S', 0x1B, 0, 0}, false},
      {"lower case", {'n', 'e', 's', 0x1A, 0, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(has_ines_signature(c.data.data(), c.data.size()), c.signed_);
  }
}

}  // namespace
