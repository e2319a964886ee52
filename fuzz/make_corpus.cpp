// SPDX-License-Identifier: MIT
// make_corpus.cpp - writes the fuzzers' seed corpora.
//
//   make_fuzz_corpus NPC_DIR LZ77_DIR NPC_INFO_DIR [FORMATS_DIR]
//
// NPC_DIR gets small containers of every layout, their sections compressed
// with liblzo2's own compressors (lzo1x_1_compress, lzo1x_999_compress), and
// a few broken ones: streams one byte short or long, truncations, huge block
// lengths. NPC_INFO_DIR gets the few containers where a description of the
// container can part from sorrel's reading of it (the info target also runs
// on NPC_DIR's): PRG-ROM block lengths shorter than the stream, input left
// after both streams, a bad PRG-ROM stream followed by a good CHR-ROM
// block. LZ77_DIR gets structured encoder inputs: runs, periods around the
// window size, a block and its copy at the longest distances, text, every
// byte value, and the short inputs whose streams are known by heart.
// FORMATS_DIR gets, behind the formats target's selector byte, hand-built
// run-length, filter and Huffman streams (good ones, one whose Huffman
// codes all have the same length, and ones with an odd size, a block past
// the size, an even T) and inputs for each encoder:
// runs at the block limits, tiles, every byte value, Fibonacci counts.
//
// Everything is derived from fixed seeds, so the output is the same on every
// run; the files in fuzz/corpus/ are this program's output.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <lzo/lzo1x.h>

namespace {

using bytes = std::vector<uint8_t>;

std::string g_npc_dir;
std::string g_lz77_dir;
std::string g_npc_info_dir;
std::string g_formats_dir;
bool g_failed = false;

void write_file(const std::string& dir, const char* name, const bytes& data) {
  const std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || (!data.empty() && std::fwrite(data.data(), 1, data.size(), f) != data.size()) ||
      std::fclose(f) != 0) {
    std::printf("cannot write %s\n", path.c_str());
    g_failed = true;
  }
}

// xorshift32: a fixed, portable sequence.
struct rng {
  uint32_t s;
  explicit rng(uint32_t seed) : s(seed) {}
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  uint8_t byte() { return static_cast<uint8_t>(next() >> 24); }
};

// ROM-like data: runs, repeated tiles and noise, so that LZO finds every kind
// of token in it.
bytes make_rom(size_t size, uint32_t seed) {
  rng r(seed);
  bytes out;
  out.reserve(size);
  while (out.size() < size) {
    const uint32_t kind = r.next() % 4;
    const size_t len = 1 + r.next() % 300;
    for (size_t i = 0; i < len && out.size() < size; ++i) {
      switch (kind) {
        case 0: out.push_back(0x00); break;                                  // run of zeros
        case 1: out.push_back(r.byte()); break;                              // noise
        case 2: out.push_back(static_cast<uint8_t>(i * 3 + seed)); break;    // ramp
        default: out.push_back(out.size() >= 16 ? out[out.size() - 16] : 0xFF);  // repeat
      }
    }
  }
  return out;
}

bytes random_bytes(size_t size, uint32_t seed) {
  rng r(seed);
  bytes out(size);
  for (auto& b : out) b = r.byte();
  return out;
}

bytes lzo_compress(const bytes& in, bool best) {
  bytes out(in.size() + in.size() / 16 + 64 + 3);
  std::vector<unsigned char> work(best ? LZO1X_999_MEM_COMPRESS : LZO1X_1_MEM_COMPRESS);
  lzo_uint out_len = 0;
  int r = best ? lzo1x_999_compress(in.data(), in.size(), out.data(), &out_len, work.data())
               : lzo1x_1_compress(in.data(), in.size(), out.data(), &out_len, work.data());
  if (r != LZO_E_OK) {
    std::printf("lzo compression failed: %d\n", r);
    g_failed = true;
  }
  out.resize(out_len);
  return out;
}

void put_le32(bytes* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void append(bytes* out, const bytes& more) { out->insert(out->end(), more.begin(), more.end()); }

// An iNES header with the given size bytes (flags included).
bytes header(uint8_t byte4, uint8_t byte5, uint8_t byte6 = 0x01) {
  return bytes{'N', 'E', 'S', 0x1A, byte4, byte5, byte6, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
}

// A compressed block: block_length, block_reserved, stream, filler.
bytes block(const bytes& stream, uint32_t filler = 0, uint32_t reserved = 0,
            const uint32_t* length_override = nullptr) {
  bytes out;
  put_le32(&out, length_override ? *length_override : static_cast<uint32_t>(8 + stream.size() + filler));
  put_le32(&out, reserved);
  append(&out, stream);
  out.insert(out.end(), filler, 0xEE);
  return out;
}

const bytes END_MARKER = {0x11, 0x00, 0x00};  // a stream that produces nothing

void make_npc() {
  const bytes prg1 = make_rom(16384, 1);
  const bytes prg2 = make_rom(32768, 2);
  const bytes chr1 = make_rom(8192, 3);

  bytes c;

  // PRG-ROM compressed, CHR-ROM plain.
  c = header(0x81, 0x01);
  append(&c, block(lzo_compress(prg1, false)));
  append(&c, chr1);
  write_file(g_npc_dir, "prg_compressed_chr_plain", c);

  // PRG-ROM plain, CHR-ROM compressed.
  c = header(0x01, 0x81);
  append(&c, prg1);
  append(&c, block(lzo_compress(chr1, true)));
  write_file(g_npc_dir, "prg_plain_chr_compressed", c);

  // No PRG-ROM at all, CHR-ROM compressed right after the header.
  c = header(0x00, 0x81);
  append(&c, block(lzo_compress(chr1, false)));
  write_file(g_npc_dir, "chr_only_compressed", c);

  // Both compressed: two units of PRG-ROM, one of CHR-ROM (a 40976-byte image).
  c = header(0x82, 0x81);
  append(&c, block(lzo_compress(prg2, true)));
  append(&c, block(lzo_compress(chr1, true)));
  write_file(g_npc_dir, "both_compressed_999", c);

  c = header(0x81, 0x81);
  append(&c, block(lzo_compress(prg1, false)));
  append(&c, block(lzo_compress(chr1, false)));
  write_file(g_npc_dir, "both_compressed_1", c);

  // Filler after the PRG-ROM stream, skipped by way of block_length.
  c = header(0x81, 0x81);
  append(&c, block(lzo_compress(prg1, false), 37));
  append(&c, block(lzo_compress(chr1, false)));
  write_file(g_npc_dir, "filler_after_prg", c);

  // Any block_reserved, and any CHR-ROM block_length.
  const uint32_t huge = 0xFFFFFFFFu;
  c = header(0x81, 0x81);
  append(&c, block(lzo_compress(prg1, false), 0, 0xDEADBEEFu));
  append(&c, block(lzo_compress(chr1, false), 0, 0x12345678u, &huge));
  write_file(g_npc_dir, "reserved_and_chr_length", c);

  // Zero-size sections.
  c = header(0x80, 0x00);
  append(&c, block(END_MARKER));
  write_file(g_npc_dir, "zero_prg_flagged", c);

  c = header(0x80, 0x80);
  append(&c, block(END_MARKER));
  append(&c, block(END_MARKER));
  write_file(g_npc_dir, "zero_both_flagged", c);

  c = header(0x80, 0x01);
  append(&c, block(END_MARKER));
  append(&c, chr1);
  write_file(g_npc_dir, "zero_prg_chr_plain", c);

  c = header(0x81, 0x00);
  append(&c, block(lzo_compress(prg1, false)));
  write_file(g_npc_dir, "prg_only_no_chr", c);

  // A plain iNES image: refused.
  c = header(0x01, 0x01);
  append(&c, prg1);
  append(&c, chr1);
  write_file(g_npc_dir, "plain_ines", c);

  // Data after the CHR-ROM section, and a trainer flag, change nothing.
  c = header(0x81, 0x81, 0x05);
  append(&c, block(lzo_compress(prg1, false)));
  append(&c, block(lzo_compress(chr1, false)));
  append(&c, random_bytes(100, 4));
  write_file(g_npc_dir, "trainer_and_trailing_data", c);

  // Incompressible data: long literal runs in the LZO stream.
  c = header(0x81, 0x81);
  append(&c, block(lzo_compress(random_bytes(16384, 5), false)));
  append(&c, block(lzo_compress(random_bytes(8192, 6), true)));
  write_file(g_npc_dir, "incompressible", c);

  // Streams one byte short and one byte long.
  const bytes prg_short(prg1.begin(), prg1.end() - 1);
  bytes prg_long = prg1;
  prg_long.push_back(0x42);
  const bytes chr_short(chr1.begin(), chr1.end() - 1);
  bytes chr_long = chr1;
  chr_long.push_back(0x42);

  c = header(0x81, 0x81);
  append(&c, block(lzo_compress(prg_short, false)));
  append(&c, block(lzo_compress(chr1, false)));
  write_file(g_npc_dir, "prg_one_byte_short", c);

  c = header(0x81, 0x81);
  append(&c, block(lzo_compress(prg_long, false)));
  append(&c, block(lzo_compress(chr1, false)));
  write_file(g_npc_dir, "prg_one_byte_long", c);

  c = header(0x81, 0x81);
  append(&c, block(lzo_compress(prg1, false)));
  append(&c, block(lzo_compress(chr_short, false)));
  write_file(g_npc_dir, "chr_one_byte_short", c);

  c = header(0x01, 0x81);
  append(&c, prg1);
  append(&c, block(lzo_compress(chr_long, false)));
  write_file(g_npc_dir, "chr_one_byte_long", c);

  c = header(0x81, 0x81);
  append(&c, block(lzo_compress(prg_long, false)));
  append(&c, block(lzo_compress(chr_short, false)));
  write_file(g_npc_dir, "both_bad", c);

  // Layouts that do not fit in the file.
  write_file(g_npc_dir, "empty", bytes{});
  c = header(0x81, 0x81);
  c.resize(10);
  write_file(g_npc_dir, "short_header", c);

  c = header(0x81, 0x00);
  append(&c, bytes{0x0B, 0x00, 0x00});
  write_file(g_npc_dir, "short_block_header", c);

  c = header(0x81, 0x01);
  append(&c, block(lzo_compress(prg1, false)));
  const size_t full = c.size();
  append(&c, chr1);
  c.resize(full + chr1.size() / 2);
  write_file(g_npc_dir, "short_chr_plain", c);

  c = header(0x81, 0x81);
  append(&c, block(lzo_compress(prg1, false)));
  c.resize(16 + 8 + (c.size() - 24) / 2);
  write_file(g_npc_dir, "short_stream", c);

  const uint32_t past_end = 0xFFFFFFF8u;
  c = header(0x80, 0x00);
  append(&c, block(END_MARKER, 0, 0, &past_end));
  write_file(g_npc_dir, "huge_block_length", c);

  // The largest sizes the header can announce.
  // Mostly zeros, so that the container stays small.
  bytes prg_max = make_rom(0x7F * 16384, 7);
  bytes chr_max = make_rom(0x7F * 8192, 8);
  std::fill(prg_max.begin() + 4096, prg_max.end(), 0);
  std::fill(chr_max.begin() + 4096, chr_max.end(), 0);
  c = header(0xFF, 0xFF);
  append(&c, block(lzo_compress(prg_max, false)));
  append(&c, block(lzo_compress(chr_max, false)));
  write_file(g_npc_dir, "largest_sizes", c);
}

void make_npc_info() {
  const bytes prg1 = make_rom(16384, 21);
  const bytes chr1 = make_rom(8192, 22);
  const bytes prg_stream = lzo_compress(prg1, true);
  const bytes chr_stream = lzo_compress(chr1, true);
  bytes c;

  // block_length one short of 8 + the stream, as if a packed container's
  // had been decremented: the CHR-ROM block would begin inside the stream.
  const uint32_t one_short = static_cast<uint32_t>(8 + prg_stream.size() - 1);
  c = header(0x81, 0x81);
  append(&c, block(prg_stream, 0, 0, &one_short));
  append(&c, block(chr_stream));
  write_file(g_npc_info_dir, "info_prg_length_one_short", c);

  // An empty flagged PRG-ROM whose block_length is 0, before an empty plain
  // CHR-ROM: the smallest container with overlapping sections.
  const uint32_t zero = 0;
  c = header(0x80, 0x00, 0x00);
  append(&c, block(END_MARKER, 0, 0, &zero));
  write_file(g_npc_info_dir, "info_empty_prg_length_0", c);

  // block_length 7, shorter than the block's own header.
  const uint32_t seven = 7;
  c = header(0x81, 0x01);
  append(&c, block(prg_stream, 0, 0, &seven));
  append(&c, chr1);
  write_file(g_npc_info_dir, "info_prg_length_7", c);

  // Input left after both streams (filler, then trailing data): the
  // decoder stops at each marker with input to spare.
  c = header(0x81, 0x81);
  append(&c, block(prg_stream, 19));
  append(&c, block(chr_stream));
  append(&c, END_MARKER);
  append(&c, random_bytes(40, 23));
  write_file(g_npc_info_dir, "info_filler_and_trailing", c);

  // A PRG-ROM stream one byte short whose block_length still locates a
  // good CHR-ROM block.
  c = header(0x81, 0x81);
  append(&c, block(lzo_compress(bytes(prg1.begin(), prg1.end() - 1), true)));
  append(&c, block(chr_stream));
  write_file(g_npc_info_dir, "info_bad_prg_good_chr", c);
}

bytes text(const char* s) { return bytes(s, s + std::strlen(s)); }

bytes repeat(const bytes& unit, size_t size) {
  bytes out;
  while (out.size() < size) out.push_back(unit[out.size() % unit.size()]);
  return out;
}

// A block of `size` bytes followed by a copy of it, in which no 3-byte
// sequence occurs twice except by way of the copy.
bytes block_and_copy(size_t size, uint32_t seed) {
  rng r(seed);
  for (;;) {
    std::vector<bool> seen(1u << 24);
    auto key = [](uint8_t a, uint8_t b, uint8_t c) { return (a << 16) | (b << 8) | c; };
    bytes b = {r.byte(), r.byte()};
    while (b.size() < size) {
      uint8_t next;
      do next = r.byte();
      while (seen[key(b[b.size() - 2], b[b.size() - 1], next)]);
      seen[key(b[b.size() - 2], b[b.size() - 1], next)] = true;
      b.push_back(next);
    }
    // The two sequences across the seam must be new as well.
    if (seen[key(b[size - 2], b[size - 1], b[0])] || seen[key(b[size - 1], b[0], b[1])] ||
        key(b[size - 2], b[size - 1], b[0]) == key(b[size - 1], b[0], b[1]))
      continue;
    bytes out = b;
    append(&out, b);
    return out;
  }
}

void make_lz77() {
  write_file(g_lz77_dir, "empty", bytes{});
  write_file(g_lz77_dir, "one_byte", text("a"));
  write_file(g_lz77_dir, "abc", text("abc"));
  write_file(g_lz77_dir, "nine_literals", text("abcdefghi"));
  write_file(g_lz77_dir, "abc_four_times", text("abcabcabcabc"));
  write_file(g_lz77_dir, "first_match_wins", text("abcdabceabc"));
  write_file(g_lz77_dir, "equal_length_not_better", text("abcdabcbabc"));
  write_file(g_lz77_dir, "spaces_then_abc", text("   abc"));
  write_file(g_lz77_dir, "hello", text("hello world, hello"));
  write_file(g_lz77_dir, "beyond_end_reads_space", text("abcQabc Zxyzwvutsrabc"));
  write_file(g_lz77_dir, "two_groups_and_ref", text("abcdefghijklmnopabc"));
  write_file(g_lz77_dir, "run_18", bytes(18, 'x'));
  write_file(g_lz77_dir, "run_19", bytes(19, 'x'));
  write_file(g_lz77_dir, "run_21", bytes(21, 'a'));
  write_file(g_lz77_dir, "zeros_40", bytes(40, 0x00));
  bytes a20b20 = bytes(20, 'a');
  a20b20.push_back('b');
  append(&a20b20, bytes(20, 'a'));
  write_file(g_lz77_dir, "equal_strings_replaced", a20b20);

  bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  write_file(g_lz77_dir, "all_byte_values", all);
  bytes all_twice = all;
  for (int i = 255; i >= 0; --i) all_twice.push_back(static_cast<uint8_t>(i));
  append(&all_twice, all);
  write_file(g_lz77_dir, "all_byte_values_back_and_forth", all_twice);

  write_file(g_lz77_dir, "run_5000", bytes(5000, 0x00));
  write_file(g_lz77_dir, "run_spaces_5000", bytes(5000, 0x20));
  write_file(g_lz77_dir, "period_3", repeat(text("xyz"), 3000));
  write_file(g_lz77_dir, "period_4095", repeat(random_bytes(4095, 11), 8500));
  write_file(g_lz77_dir, "period_4096", repeat(random_bytes(4096, 12), 8500));
  write_file(g_lz77_dir, "period_4097", repeat(random_bytes(4097, 13), 8500));
  write_file(g_lz77_dir, "block_copy_4078", block_and_copy(4078, 14));
  write_file(g_lz77_dir, "block_copy_4079", block_and_copy(4079, 15));

  bytes counter;
  for (int i = 0; i < 2000; ++i) {
    counter.push_back(0x00);
    counter.push_back(static_cast<uint8_t>(i >> 8));
    counter.push_back(static_cast<uint8_t>(i));
  }
  write_file(g_lz77_dir, "zero_hi_lo_counter", counter);

  write_file(g_lz77_dir, "random_3000", random_bytes(3000, 16));

  const char* prose =
      "The window slides over the input one byte at a time. Each new position is "
      "entered into the tree of its first byte, and the walk down that tree finds "
      "the longest earlier string that agrees with it, up to eighteen bytes. When "
      "the window is full, the oldest position leaves its tree again; a position "
      "with two children is replaced by its in-order predecessor.\n";
  bytes prose_text;
  for (int i = 0; i < 6; ++i) append(&prose_text, text(prose));
  write_file(g_lz77_dir, "text", prose_text);

  const char* code =
      "for (int32_t i = 1; i < MAX_MATCH; ++i) {\n"
      "  if (window[p + i] != window[x + i]) break;\n"
      "}\n"
      "if (length > best_length) { best_length = length; best_position = x; }\n";
  write_file(g_lz77_dir, "code", repeat(text(code), 6000));

  write_file(g_lz77_dir, "rom_like", make_rom(6000, 17));
}

// The formats target's selector: bits 0..2 the format, bit 3 the Vram view
// or --best, bit 7 set for an input to encode.
enum : uint8_t { SEL_RLE = 0, SEL_DIFF8 = 1, SEL_DIFF16 = 2, SEL_HUFF4 = 3, SEL_HUFF8 = 4 };
constexpr uint8_t SEL_FLAG = 0x08;
constexpr uint8_t SEL_ENCODE = 0x80;

void write_selected(const char* name, uint8_t selector, const bytes& rest) {
  bytes data = {selector};
  append(&data, rest);
  write_file(g_formats_dir, name, data);
}

// A 4-bit stream whose every code is 4 bits long (the complete tree of 16
// leaves, as random data gives it), which the decoder reads a byte at a
// time: 32 bytes from 8 words of random bits. The tree is laid out level by
// level: node m (0 the root, 1..14 the other internal nodes, 15..30 the
// leaves) at byte 5 + m, its children 2m + 1 and 2m + 2 as the pair at
// 6 + 2m. The leaves hold the 16 symbols in a shuffled order (7s + 3), so
// that a decoder must map codes to symbols through the table.
bytes huff4_fixed_length_stream() {
  bytes s = {0x24, 32, 0, 0, 15};  // T = 15: 32 table bytes, the bit stream at 36
  for (int m = 0; m < 15; ++m) {
    const int at = 5 + m;
    const int offset = (6 + 2 * m - (at & ~1) - 2) / 2;  // at most 7
    s.push_back(static_cast<uint8_t>((m >= 7 ? 0xC0 : 0x00) | offset));
  }
  for (int leaf = 0; leaf < 16; ++leaf) s.push_back(static_cast<uint8_t>((leaf * 7 + 3) & 15));
  append(&s, random_bytes(32, 41));
  return s;
}

void make_formats() {
  // Streams.
  write_selected("rle_blocks", SEL_RLE, {0x30, 8, 0, 0, 0x80, 'a', 0x01, 'b', 'c', 0x80, 'd', 0});
  write_selected("rle_odd_vram", SEL_RLE | SEL_FLAG, {0x30, 7, 0, 0, 0x81, 'a', 0x02, 'x', 'y', 'z', 0, 0});
  write_selected("rle_run_past_size", SEL_RLE, {0x30, 5, 0, 0, 0x84, 'a', 0, 0});
  write_selected("rle_truncated", SEL_RLE, {0x30, 9, 0, 0, 0x07, 'a', 'b'});
  write_selected("diff8_stream", SEL_DIFF8, {0x81, 8, 0, 0, 0x10, 0x05, 0xFB, 0xF0, 0x00, 0x01, 0xFF, 0x80});
  write_selected("diff8_odd_vram", SEL_DIFF8 | SEL_FLAG, {0x81, 5, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0});
  write_selected("diff16_stream", SEL_DIFF16, {0x82, 8, 0, 0, 0x34, 0x12, 0x02, 0x01, 0xFF, 0xFF, 0xCC, 0xED});
  write_selected("diff16_odd", SEL_DIFF16, {0x82, 5, 0, 0, 1, 0, 1, 0, 1, 0x10, 0, 0});
  write_selected("huff8_stream", SEL_HUFF8, {0x28, 8, 0, 0, 0x01, 0xC0, 'a', 'b', 0x00, 0x00, 0x00, 0x65});
  write_selected("huff8_size_6", SEL_HUFF8, {0x28, 6, 0, 0, 0x01, 0xC0, 'a', 'b', 0x00, 0x00, 0x00, 0x64});
  write_selected("huff4_stream", SEL_HUFF4, {0x24, 4, 0, 0, 0x01, 0xC0, 0x01, 0x02, 0x00, 0x00, 0x00, 0x63});
  write_selected("huff8_even_t", SEL_HUFF8, {0x28, 4, 0, 0, 0x02, 0xC0, 'a', 'b', 0, 0x00, 0x00, 0x00, 0x65});
  // Three levels: the root's child 1 is an internal node whose pair follows.
  write_selected("huff8_three_leaves", SEL_HUFF8,
                 {0x28, 8, 0, 0, 0x03, 0x80, 'a', 0xC0, 'b', 'c', 0, 0, 0x00, 0x00, 0xB6, 0x6D});
  write_selected("huff4_fixed_length", SEL_HUFF4, huff4_fixed_length_stream());

  // Inputs.
  for (const uint8_t format : {SEL_RLE, SEL_DIFF8, SEL_DIFF16, SEL_HUFF4, SEL_HUFF8}) {
    const char* names[] = {"rle", "diff8", "diff16", "huff4", "huff8"};
    const std::string name = names[format];
    bytes runs;
    for (const size_t length : {1, 2, 3, 130, 131, 132, 133, 128, 129}) append(&runs, bytes(length, static_cast<uint8_t>(length)));
    bytes ramp;
    for (int i = 0; i < 1000; ++i) ramp.push_back(static_cast<uint8_t>(i * i / 64));
    bytes all(256 * 4);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 167);
    bytes fibonacci;
    uint64_t a = 1, b = 1;
    for (int k = 0; k < 13; ++k) {
      fibonacci.insert(fibonacci.end(), a, static_cast<uint8_t>(k * 19 + 1));
      const uint64_t c = a + b;
      a = b;
      b = c;
    }
    const uint8_t best = format == SEL_RLE ? SEL_FLAG : 0;
    write_selected((name + "_input_runs").c_str(), SEL_ENCODE | best | format, runs);
    write_selected((name + "_input_ramp").c_str(), SEL_ENCODE | best | format, ramp);
    write_selected((name + "_input_rom").c_str(), SEL_ENCODE | best | format, make_rom(3001, 31 + format));
    write_selected((name + "_input_all_values").c_str(), SEL_ENCODE | best | format, all);
    write_selected((name + "_input_fibonacci").c_str(), SEL_ENCODE | best | format, fibonacci);
    write_selected((name + "_input_short").c_str(), SEL_ENCODE | format, text("abcab"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::printf("usage: %s NPC_DIR LZ77_DIR NPC_INFO_DIR [FORMATS_DIR]\n", argc > 0 ? argv[0] : "make_fuzz_corpus");
    return 2;
  }
  if (lzo_init() != LZO_E_OK) {
    std::printf("lzo_init failed\n");
    return 1;
  }
  g_npc_dir = argv[1];
  g_lz77_dir = argv[2];
  g_npc_info_dir = argv[3];
  make_npc();
  make_lz77();
  make_npc_info();
  if (argc == 5) {
    g_formats_dir = argv[4];
    make_formats();
  }
  return g_failed ? 1 : 0;
}
