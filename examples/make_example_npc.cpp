// SPDX-License-Identifier: MIT
// make_example_npc.cpp - builds the example NPC container kept in examples/.
//
// Usage: make_example_npc <out.npc> [<out.nes>]
//
// Generates a small deterministic iNES image (32 KiB PRG-ROM, 8 KiB CHR-ROM:
// header bytes 4 and 5 are 0x02 and 0x01), compresses both sections with
// liblzo2's lzo1x_999_compress, and writes the container: the header with
// bit 7 of bytes 4 and 5 set, then a PRG-ROM block and a CHR-ROM block, each
// block_length (8 + stream length, little-endian), block_reserved (zero) and
// the LZO1X stream. With a second name it also writes the plain image, which
// is what sorrel must restore from the container.
//
// Every byte comes from fixed formulas and a fixed-seed generator, so the
// output is the same on every run and host.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <lzo/lzo1x.h>

namespace {

constexpr size_t HEADER_SIZE = 16;
constexpr size_t PRG_UNITS = 2;  // 16,384-byte units
constexpr size_t CHR_UNITS = 1;  // 8,192-byte units
constexpr size_t PRG_SIZE = PRG_UNITS * 16384;
constexpr size_t CHR_SIZE = CHR_UNITS * 8192;

// xorshift32 with a fixed seed: enough variety for "code", fully repeatable.
uint32_t rng_state = 0x2545F491u;
uint32_t next_random() {
  rng_state ^= rng_state << 13;
  rng_state ^= rng_state >> 17;
  rng_state ^= rng_state << 5;
  return rng_state;
}

std::vector<uint8_t> make_header() {
  std::vector<uint8_t> header(HEADER_SIZE, 0);
  header[0] = 'N';
  header[1] = 'E';
  header[2] = 'S';
  header[3] = 0x1A;
  header[4] = PRG_UNITS;
  header[5] = CHR_UNITS;
  header[6] = 0x01;  // vertical mirroring, mapper 0
  return header;
}

// PRG-ROM: a few KB of code-like bytes (opcodes from a small set, each
// followed by operand bytes), a lookup table, unused space filled with 0xFF,
// and the NMI/RESET/IRQ vectors pointing at 0x8000 in the last six bytes.
std::vector<uint8_t> make_prg() {
  static const uint8_t opcodes[] = {0xA9, 0x85, 0xA5, 0x8D, 0xAD, 0x20, 0x60, 0xD0,
                                    0xF0, 0xE8, 0xC8, 0x4C, 0x18, 0x69, 0x38, 0xE9};
  std::vector<uint8_t> prg(PRG_SIZE, 0xFF);
  size_t at = 0;
  while (at < 3072) {
    const uint8_t op = opcodes[next_random() % sizeof opcodes];
    prg[at++] = op;
    const unsigned operands = (op == 0x20 || op == 0x4C || op == 0x8D || op == 0xAD) ? 2
                              : (op == 0x60 || op == 0xE8 || op == 0xC8 || op == 0x18 ||
                                 op == 0x38)
                                  ? 0
                                  : 1;
    for (unsigned i = 0; i < operands && at < 3072; ++i) {
      prg[at++] = static_cast<uint8_t>(operands == 2 && i == 1 ? 0x80 + next_random() % 0x40
                                                               : next_random() & 0xFF);
    }
  }
  for (size_t i = 0; i < 256; ++i) prg[0x4000 + i] = static_cast<uint8_t>((i * i) >> 8);
  const uint8_t vectors[6] = {0x00, 0x80, 0x00, 0x80, 0x00, 0x80};
  std::memcpy(&prg[PRG_SIZE - 6], vectors, sizeof vectors);
  return prg;
}

// CHR-ROM: 512 tiles of 16 bytes (two bit planes of 8 rows). Tile 0 is
// blank, tiles 1-31 are drawn from simple patterns, the rest repeat them.
std::vector<uint8_t> make_chr() {
  std::vector<uint8_t> chr(CHR_SIZE, 0);
  for (size_t tile = 1; tile < 32; ++tile) {
    for (size_t row = 0; row < 8; ++row) {
      uint8_t low = 0;
      uint8_t high = 0;
      switch (tile % 4) {
        case 0: low = (row % 2) ? 0xAA : 0x55; break;                      // checkerboard
        case 1: low = static_cast<uint8_t>(0xFF >> row); break;            // ramp
        case 2: low = 0x81; high = (row == 0 || row == 7) ? 0xFF : 0; break;  // box
        default: low = static_cast<uint8_t>(next_random()); high = low & 0x0F; break;
      }
      chr[tile * 16 + row] = low;
      chr[tile * 16 + 8 + row] = high;
    }
  }
  for (size_t tile = 64; tile < 512; ++tile) {
    std::memcpy(&chr[tile * 16], &chr[(tile % 32) * 16], 16);
  }
  return chr;
}

bool compress_block(const std::vector<uint8_t>& section, std::vector<uint8_t>* block) {
  std::vector<uint8_t> work(LZO1X_999_MEM_COMPRESS);
  std::vector<uint8_t> stream(section.size() + section.size() / 16 + 64 + 3);
  lzo_uint stream_len = stream.size();
  if (lzo1x_999_compress(section.data(), section.size(), stream.data(), &stream_len,
                         work.data()) != LZO_E_OK) {
    return false;
  }
  // Check the stream against the section before it goes into the file.
  std::vector<uint8_t> check(section.size());
  lzo_uint check_len = check.size();
  if (lzo1x_decompress_safe(stream.data(), stream_len, check.data(), &check_len, nullptr) !=
          LZO_E_OK ||
      check_len != section.size() || check != section) {
    return false;
  }
  const uint32_t block_length = static_cast<uint32_t>(8 + stream_len);
  for (unsigned i = 0; i < 4; ++i) block->push_back(static_cast<uint8_t>(block_length >> (8 * i)));
  for (unsigned i = 0; i < 4; ++i) block->push_back(0);  // block_reserved
  block->insert(block->end(), stream.begin(), stream.begin() + static_cast<long>(stream_len));
  return true;
}

bool write_file(const char* name, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::printf("Usage: make_example_npc <out.npc> [<out.nes>]\n");
    return 1;
  }
  if (lzo_init() != LZO_E_OK) {
    std::printf("lzo_init failed\n");
    return 1;
  }

  const std::vector<uint8_t> header = make_header();
  const std::vector<uint8_t> prg = make_prg();
  const std::vector<uint8_t> chr = make_chr();

  std::vector<uint8_t> container = header;
  container[4] |= 0x80;
  container[5] |= 0x80;
  if (!compress_block(prg, &container) || !compress_block(chr, &container)) {
    std::printf("compression failed\n");
    return 1;
  }
  if (!write_file(argv[1], container)) {
    std::printf("cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %zu bytes\n", argv[1], container.size());

  if (argc == 3) {
    std::vector<uint8_t> image = header;
    image.insert(image.end(), prg.begin(), prg.end());
    image.insert(image.end(), chr.begin(), chr.end());
    if (!write_file(argv[2], image)) {
      std::printf("cannot write %s\n", argv[2]);
      return 1;
    }
    std::printf("%s: %zu bytes\n", argv[2], image.size());
  }
  return 0;
}
