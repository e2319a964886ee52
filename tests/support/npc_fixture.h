// SPDX-License-Identifier: MIT
// npc_fixture.h - builds NPC containers for sorrel's tests.
//
// Sections are generated ROM-like data (seeded, so every case replays), and
// compressed sections are made with liblzo2's own compressors, never with
// anything of sorrel's. A container is assembled from its parts exactly as
// it is laid out on disk: 16 header bytes, the PRG-ROM section, the CHR-ROM
// section, then trailing data. Each section is either plain bytes or a block
// {block_length, block_reserved, stream, filler}; a test can put any value in
// any field, which is how the malformed containers are made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

constexpr size_t NPC_HEADER_SIZE = 16;
constexpr size_t PRG_UNIT = 16384;  // one unit of header byte 4, bits 0-6
constexpr size_t CHR_UNIT = 8192;   // one unit of header byte 5, bits 0-6
constexpr uint8_t SECTION_FLAG = 0x80;

// The LZO1X end-of-stream marker: a whole stream that decodes to nothing.
extern const bytes LZO_END_MARKER;

enum class lzo_compressor { lzo1x_1, lzo1x_999 };
const char* compressor_name(lzo_compressor which);

// Compresses data with liblzo2 (lzo1x_1_compress or lzo1x_999_compress).
// The result ends with the end-of-stream marker.
bytes lzo_compress(const bytes& data, lzo_compressor which);

// Deterministic ROM-like data: random literal stretches, byte runs and copies
// from near and far back (far enough in sections over 16 KiB to need LZO1X's
// long-distance matches), so a compressed stream uses every kind of token.
bytes make_rom_data(size_t size, uint32_t seed);

// A hand-written LZO1X stream of exactly `size` bytes (size >= 7): the four
// literals "ABCD", then one match of size-4 bytes copied from `distance`
// bytes back, then the end marker. With distance 4 it decodes to "ABCD"
// repeated; with distance 5 its match starts one byte before the output.
bytes hand_stream(size_t size, uint32_t distance);
// What hand_stream(size, distance) decodes to for distance 1..4.
bytes hand_stream_output(size_t size, uint32_t distance);

struct npc_block {
  uint32_t block_length;    // little-endian at block offset 0: where the next section starts
  uint32_t block_reserved;  // little-endian at block offset 4: never read
  bytes stream;             // LZO1X data from block offset 8
  bytes filler;             // bytes after the stream that block_length skips
};

struct npc_section {
  bool is_block;  // a compressed block rather than plain ROM bytes
  bytes plain;    // the ROM bytes themselves, when !is_block
  npc_block block;
};

// Plain section holding `data` as it stands.
npc_section plain_section(const bytes& data);
// Block around `stream` with `filler_size` filler bytes (0xA5) and the
// block_length that puts the next section right after the filler.
npc_section block_section(const bytes& stream, size_t filler_size = 0,
                          uint32_t reserved = 0x52455356u);

struct npc_parts {
  uint8_t header[NPC_HEADER_SIZE];
  npc_section prg;
  npc_section chr;
  bytes trailing;  // data after the CHR-ROM section
};

// Header with the given bytes 4 and 5 and distinctive values everywhere
// else: no iNES signature, bit 7 set in every other byte, and byte 6
// (which carries the trainer flag, bit 2) without a trainer.
void fill_header(uint8_t header[NPC_HEADER_SIZE], uint8_t byte4, uint8_t byte5);

// The container's bytes, field by field.
bytes assemble_container(const npc_parts& parts);
// Offset at which the CHR-ROM section starts in assemble_container(parts),
// as the layout places it: right after the PRG-ROM section when it is plain,
// 16 + block_length when it is a block.
uint64_t chr_section_offset(const npc_parts& parts);

// The plain iNES image a container must become: its header with bit 7 of
// bytes 4 and 5 cleared, then the PRG-ROM, then the CHR-ROM.
bytes expected_image(const uint8_t header[NPC_HEADER_SIZE], const bytes& prg, const bytes& chr);

// A container for the usual two-section case: header bytes 4 and 5 as given;
// each flagged section compressed with lzo1x_1 from `prg`/`chr`, each other
// one stored plain.
bytes simple_container(uint8_t byte4, uint8_t byte5, const bytes& prg, const bytes& chr);

std::string hex_bytes(const uint8_t* data, size_t size);
