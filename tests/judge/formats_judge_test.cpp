// SPDX-License-Identifier: MIT
// formats_judge_test.cpp - the library's run-length, filter and Huffman
// streams decoded on mGBA's GBA BIOS, and its strict decoders' verdicts
// held against what that BIOS does with the same streams.
//
// Two directions. The encoders: every stream they write for the sample
// inputs, tile data and the Huffman layout's hard trees decodes through
// each routine that can take it to exactly the input, with the
// destination's pattern intact past it (Huffman: past the last whole word,
// whose bytes beyond the size are the symbol the encoder promises). The
// strict decoders: for seeded streams of every shape they accept, the BIOS
// stores exactly the decoder's bytes and nothing more; for the streams they
// refuse because of what the BIOS would do there (an odd size through a
// Vram routine, a store past the size, a read past the stream), the judge
// shows that very fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "filter/filter.h"
#include "format_inputs.h"
#include "formats/formats.h"
#include "gba_bios_judge.h"
#include "judge_checked.h"
#include "huffman/huffman.h"
#include "huffman_decode.h"
#include "huffman/huffman_decoder.h"
#include "rle/rle.h"
#include "random_source.h"
#include "sample_inputs.h"
#include "tile_input.h"

using namespace romtools;
using namespace gba_bios_judge;

namespace {

using bytes = std::vector<uint8_t>;

// Bytes past the decoded size (or the last stored word) that the judge
// reads back, so that a store past the end is seen.
constexpr size_t MARGIN = 8;

// "" when the BIOS stored exactly `want` at offset 0 and left the pattern
// intact over the `untouched` bytes after it; else the first difference.
std::string stored_exactly(uint8_t swi, const bytes& stream, const bytes& want, size_t untouched = MARGIN) {
  const judge_result r = judge(swi, stream, want.size() + untouched);
  for (size_t i = 0; i < want.size(); ++i) {
    if (!r.written[i] || r.output[i] != want[i]) {
      return "offset " + std::to_string(i) + ": " +
             (r.written[i] ? "stored " + std::to_string(r.output[i]) : std::string("never stored")) +
             ", expected " + std::to_string(want[i]);
    }
  }
  for (size_t i = want.size(); i < want.size() + untouched; ++i) {
    if (r.written[i] || r.output[i] != judge_pattern_byte(i)) {
      return "offset " + std::to_string(i) + ": stored " + std::to_string(r.output[i]) + ", expected untouched";
    }
  }
  return "";
}

bytes rle_stream(const bytes& input, bool best) {
  bytes out(static_cast<size_t>(rle_encode_capacity(static_cast<int64_t>(input.size()))));
  int32_t length = 0;
  encode_options options;
  options.best = best;
  options.pad = true;
  EXPECT_EQ(rle_encode(input.data(), static_cast<int32_t>(input.size()), options, out.data(), &length), encode_ok);
  out.resize(static_cast<size_t>(length));
  return out;
}

// What this emulator's run-length routines store for decoded bytes `out`:
// those bytes, then zeros up to the next multiple of 4 (measured, through
// both routines; hardware documentation says nothing of it), and nothing
// beyond.
bytes rle_stored(const bytes& out) {
  bytes want = out;
  while (want.size() % 4 != 0) want.push_back(0);
  return want;
}

bytes filter_stream(const bytes& input, int32_t unit) {
  bytes out(static_cast<size_t>(filter_encode_capacity(static_cast<int64_t>(input.size()))));
  encode_options options;
  options.pad = true;
  int32_t length = 0;
  EXPECT_EQ(filter_encode(input.data(), static_cast<int32_t>(input.size()), unit, options, out.data(), &length),
            encode_ok);
  out.resize(static_cast<size_t>(length));
  return out;
}

bytes huffman_stream(const bytes& input, int symbol_bits) {
  bytes out(static_cast<size_t>(huffman_encode_capacity(static_cast<int64_t>(input.size()))));
  int32_t length = 0;
  EXPECT_EQ(huffman_encode(input.data(), static_cast<int32_t>(input.size()), symbol_bits, out.data(),
                             static_cast<int64_t>(out.size()), &length),
            encode_ok);
  out.resize(static_cast<size_t>(std::max(length, 0)));
  return out;
}

// The inputs of the run-length and filter tests (block boundaries, odd and
// even sizes, sample prefixes), plus the sample kinds and tile data at sizes
// that fill most of VRAM.
std::vector<test_support::labelled_input> judged_inputs() {
  std::vector<test_support::labelled_input> inputs = test_support::format_inputs();
  for (const test_support::sample_kind& kind : test_support::SAMPLE_KINDS) {
    inputs.push_back({std::string(kind.label) + " 65536", kind.make(65536)});
  }
  inputs.push_back({"tiles 65536", test_support::make_tiles(65536)});
  inputs.push_back({"tiles 32767", test_support::make_tiles(32767)});
  return inputs;
}

TEST(JudgeRunLengthEncoder, GreedyAndBestDecodeThroughBothRoutines) {
  for (const test_support::labelled_input& input : judged_inputs()) {
    for (const bool best : {false, true}) {
      SCOPED_TRACE(input.label + (best ? ", best" : ", greedy"));
      const bytes stream = rle_stream(input.bytes, best);
      EXPECT_EQ(stored_exactly(SWI_RL_WRAM, stream, rle_stored(input.bytes)), "") << "RLUnCompWram";
      // An odd size loses its last byte through the Vram routine (below).
      if (input.bytes.size() % 2 == 0) {
        EXPECT_EQ(stored_exactly(SWI_RL_VRAM, stream, rle_stored(input.bytes)), "") << "RLUnCompVram";
      }
    }
  }
}

// dulse compress warns of the zeros the run-length routines store after a
// size that is not a multiple of 4: RLUnCompWram up to the next multiple
// of 4, RLUnCompVram 2 bytes for sizes 4k+1 and 4k+2. The counts its
// warnings give are the ones the BIOS shows, size by size.
TEST(JudgeRunLengthEncoder, ZerosStoredPastTheSizeAreTheWarnedCounts) {
  for (size_t n = 1; n <= 13; ++n) {
    const bytes input = test_support::make_tiles(n);
    const bytes stream = rle_stream(input, false);
    for (const bool vram : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (vram ? " bytes, Vram" : " bytes, Wram"));
      const judge_result j = judge(vram ? SWI_RL_VRAM : SWI_RL_WRAM, stream, n + MARGIN);
      ASSERT_EQ(j.status, judge_finished);
      size_t past = 0;
      for (size_t i = n; i < n + MARGIN; ++i) {
        if (!j.written[i]) continue;
        EXPECT_EQ(j.output[i], 0) << "offset " << i;
        ++past;
      }
      const size_t warned = vram ? (n % 4 == 1 || n % 4 == 2 ? 2 : 0) : (4 - n % 4) % 4;
      EXPECT_EQ(past, warned);
    }
  }
}

TEST(JudgeFilterEncoder, BothUnitsDecodeThroughEveryRoutine) {
  for (const test_support::labelled_input& input : judged_inputs()) {
    SCOPED_TRACE(input.label);
    const bytes diff8 = filter_stream(input.bytes, 1);
    EXPECT_EQ(stored_exactly(SWI_DIFF8_WRAM, diff8, input.bytes), "") << "Diff8bitUnFilterWram";
    if (input.bytes.size() % 2 == 0) {
      // Odd sizes store one byte past the size through these two (below).
      EXPECT_EQ(stored_exactly(SWI_DIFF8_VRAM, diff8, input.bytes), "") << "Diff8bitUnFilterVram";
      EXPECT_EQ(stored_exactly(SWI_DIFF16, filter_stream(input.bytes, 2), input.bytes), "") << "Diff16bitUnFilter";
    }
  }
}

// --- Huffman ---

// The symbol at the shortest depth of the stream's tree (the lowest value
// among equals), found by walking the table: the symbol the encoder codes
// past a size that is not a multiple of 4.
int shortest_code_symbol(const bytes& stream) {
  struct node { size_t at; int depth; };
  std::vector<node> todo{{5, 0}};
  int best = -1;
  int best_depth = 1 << 30;
  const size_t table_end = 4 + (size_t{stream[4]} + 1) * 2;
  while (!todo.empty()) {
    const node n = todo.back();
    todo.pop_back();
    const uint8_t byte = stream[n.at];
    const size_t pair = (n.at & ~size_t{1}) + size_t{byte & 63u} * 2 + 2;
    if (pair + 1 >= table_end) return -1;
    for (int side = 0; side < 2; ++side) {
      if (byte & (side == 0 ? 0x80 : 0x40)) {
        const int symbol = stream[pair + side];
        if (n.depth + 1 < best_depth || (n.depth + 1 == best_depth && symbol < best)) {
          best = symbol;
          best_depth = n.depth + 1;
        }
      } else {
        todo.push_back({pair + side, n.depth + 1});
      }
    }
  }
  return best;
}

// What the BIOS must store for a Huffman stream of `input`: the input, then
// up to the end of its last word the shortest code's symbol in every byte
// (for 4-bit symbols in both nibbles).
bytes huffman_stored(const bytes& input, const bytes& stream, int symbol_bits) {
  bytes want = input;
  const int symbol = shortest_code_symbol(stream);
  EXPECT_GE(symbol, 0);
  const uint8_t fill = static_cast<uint8_t>(symbol_bits == 8 ? symbol : (symbol << 4) | symbol);
  while (want.size() % 4 != 0) want.push_back(fill);
  return want;
}

// Symbol k (k = 0, 1, ...) occurring F(k + 1) times: every merge takes the
// last merged node and the next leaf, so the tree is as deep as it has
// leaves less one. 8-bit symbols: 25 values, 196,417 bytes, the largest
// such input work RAM holds. 4-bit symbols: all 16 nibble values, the
// nibbles paired low first into 1,292 bytes, a tree 15 levels deep.
bytes fibonacci_bytes() {
  bytes in;
  uint64_t a = 1, b = 1;
  for (int k = 0; k < 25; ++k) {
    in.insert(in.end(), a, static_cast<uint8_t>(k * 11 + 3));
    const uint64_t c = a + b;
    a = b;
    b = c;
  }
  return in;
}

bytes fibonacci_nibbles() {
  std::vector<uint8_t> nibbles;
  uint64_t a = 1, b = 1;
  for (int k = 0; k < 16; ++k) {
    nibbles.insert(nibbles.end(), a, static_cast<uint8_t>(k));
    const uint64_t c = a + b;
    a = b;
    b = c;
  }
  // 2583 nibbles: one more of the most frequent value fills the last byte
  // without making a tie that would allow a shallower optimal tree.
  if (nibbles.size() % 2 != 0) nibbles.push_back(15);
  bytes in;
  for (size_t k = 0; k < nibbles.size(); k += 2) in.push_back(static_cast<uint8_t>(nibbles[k] | nibbles[k + 1] << 4));
  return in;
}

std::vector<test_support::labelled_input> huffman_inputs() {
  std::vector<test_support::labelled_input> inputs;
  for (size_t n : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{6}, size_t{7}}) {
    bytes small(n);
    for (size_t k = 0; k < n; ++k) small[k] = static_cast<uint8_t>(0x31 * k + 3);
    inputs.push_back({"size " + std::to_string(n), small});
  }
  inputs.push_back({"empty", {}});
  bytes every(256 * 16 + 3);
  for (size_t k = 0; k < every.size(); ++k) every[k] = static_cast<uint8_t>(k * 167);
  inputs.push_back({"all 256 values equally often (and 3 more)", every});
  every.resize(256 * 16);
  inputs.push_back({"all 256 values equally often", every});
  inputs.push_back({"fibonacci counts, bytes", fibonacci_bytes()});
  inputs.push_back({"fibonacci counts, nibbles", fibonacci_nibbles()});
  inputs.push_back({"one value", test_support::repeated(0xA5, 1001)});
  inputs.push_back({"one value, both nibbles", test_support::repeated(0x77, 64)});
  for (const test_support::sample_kind& kind : test_support::SAMPLE_KINDS) {
    inputs.push_back({std::string(kind.label) + " 20000", kind.make(20000)});
    inputs.push_back({std::string(kind.label) + " 4097", kind.make(4097)});
  }
  inputs.push_back({"tiles 65536", test_support::make_tiles(65536)});
  inputs.push_back({"tiles 6001", test_support::make_tiles(6001)});
  return inputs;
}

TEST(JudgeHuffmanEncoder, BothWidthsDecodeToTheInputAndThePromisedWord) {
  for (const test_support::labelled_input& input : huffman_inputs()) {
    for (const int symbol_bits : {4, 8}) {
      SCOPED_TRACE(input.label + ", " + std::to_string(symbol_bits) + "-bit symbols");
      const bytes stream = huffman_stream(input.bytes, symbol_bits);
      ASSERT_GE(stream.size(), 8u);
      const bytes want = huffman_stored(input.bytes, stream, symbol_bits);
      EXPECT_EQ(stored_exactly(SWI_HUFFMAN, stream, want), "");
    }
  }
}

TEST(JudgeHuffmanEncoder, FibonacciTreesAreAsDeepAsTheirLeaves) {
  // The hard case is only hard if the tree is that deep: the stream's own
  // table, walked, must reach depth leaves - 1.
  const struct { const char* label; bytes input; int symbol_bits; int depth; } cases[] = {
      {"bytes", fibonacci_bytes(), 8, 24},
      {"nibbles", fibonacci_nibbles(), 4, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const bytes stream = huffman_stream(c.input, c.symbol_bits);
    int deepest = 0;
    std::vector<std::pair<size_t, int>> todo{{5, 0}};
    while (!todo.empty()) {
      const auto [at, depth] = todo.back();
      todo.pop_back();
      deepest = std::max(deepest, depth);
      const size_t pair = (at & ~size_t{1}) + size_t{stream[at] & 63u} * 2 + 2;
      if (!(stream[at] & 0x80)) todo.push_back({pair, depth + 1});
      if (!(stream[at] & 0x40)) todo.push_back({pair + 1, depth + 1});
    }
    EXPECT_EQ(deepest + 1, c.depth);
  }
}

// --- The strict decoders against the BIOS ---

using test_support::random_source;

void put_header(bytes* s, uint8_t type, uint32_t size) {
  s->assign(4, type);
  for (int k = 1; k < 4; ++k) (*s)[k] = static_cast<uint8_t>(size >> (8 * (k - 1)));
}

void pad_to_word(bytes* s) {
  while (s->size() % 4 != 0) s->push_back(0);
}

// Run-length streams of random blocks, of every length; the header's size
// is the blocks' sum.
bytes random_rle_stream(random_source* r) {
  bytes body;
  uint32_t size = 0;
  const uint32_t blocks = 1 + r->below(40);
  for (uint32_t k = 0; k < blocks; ++k) {
    const uint8_t flag = r->byte();
    body.push_back(flag);
    if (flag & 0x80) {
      body.push_back(r->byte());
      size += (flag & 0x7Fu) + 3;
    } else {
      for (uint32_t i = 0; i <= flag; ++i) body.push_back(r->below(3) == 0 ? 0 : r->byte());
      size += flag + 1u;
    }
  }
  bytes s;
  put_header(&s, RLE_TYPE_BYTE, size);
  s.insert(s.end(), body.begin(), body.end());
  if (r->below(2) == 0) pad_to_word(&s);
  return s;
}

TEST(JudgeStrictDecoders, RunLengthStreamsAcceptedAreWhatTheBiosStores) {
  random_source r(0x30303030);
  int accepted[2] = {0, 0};
  for (int k = 0; k < 120; ++k) {
    const bytes stream = random_rle_stream(&r);
    SCOPED_TRACE("stream " + std::to_string(k) + ", " + std::to_string(stream.size()) + " bytes");
    for (const bool vram : {false, true}) {
      const uint32_t size = stream_declared_size(stream.data());
      bytes out(size);
      stream_result result{};
      if (rle_decode(stream.data(), stream.size(), out.data(), &result) != stream_ok) continue;
      if (stream_size_effect(format_rle, vram, size).drops_last_byte) continue;  // check --vram refuses it
      ++accepted[vram];
      EXPECT_EQ(stored_exactly(vram ? SWI_RL_VRAM : SWI_RL_WRAM, stream, rle_stored(out)), "") << (vram ? "Vram" : "Wram");
    }
  }
  // Both views saw many streams: half the sizes are even.
  EXPECT_GT(accepted[0], 100);
  EXPECT_GT(accepted[1], 40);
}

TEST(JudgeStrictDecoders, FilterStreamsAcceptedAreWhatTheBiosStores) {
  random_source r(0x81828182);
  int accepted = 0;
  for (int k = 0; k < 120; ++k) {
    const uint8_t type = r.below(2) == 0 ? FILTER_DIFF8_TYPE_BYTE : FILTER_DIFF16_TYPE_BYTE;
    const uint32_t size = r.below(700);
    bytes stream;
    put_header(&stream, type, size);
    for (uint32_t i = 0; i < size; ++i) stream.push_back(r.byte());
    if (r.below(2) == 0) pad_to_word(&stream);
    SCOPED_TRACE("stream " + std::to_string(k) + ", type " + std::to_string(type) + ", size " + std::to_string(size));
    for (const bool vram : {false, true}) {
      bytes out(size);
      stream_result result{};
      if (filter_decode(stream.data(), stream.size(), out.data(), &result) != stream_ok) continue;
      // What stores past the size is judged below, with its count.
      if (!size_effect_exact(stream_size_effect(type == FILTER_DIFF8_TYPE_BYTE ? format_diff8 : format_diff16, vram,
                                                size))) {
        continue;
      }
      ++accepted;
      const uint8_t swi = type == FILTER_DIFF16_TYPE_BYTE ? SWI_DIFF16 : vram ? SWI_DIFF8_VRAM : SWI_DIFF8_WRAM;
      EXPECT_EQ(stored_exactly(swi, stream, out), "") << (vram ? "Vram" : "Wram");
    }
  }
  EXPECT_GT(accepted, 100);
}

// A random full binary tree of `leaves` leaves with random distinct
// symbols, laid out breadth first (every child pair within 64 pairs of its
// parent, as a table of at most 32 pairs always is), then random bit
// stream words, as many as the tree's longest code needs for `size` bytes.
bytes random_huffman_stream(random_source* r, int symbol_bits) {
  const int symbol_count = symbol_bits == 8 ? 256 : 16;
  const int leaves = 2 + static_cast<int>(r->below(static_cast<uint32_t>(std::min(symbol_count, 32) - 1)));
  // Grow the tree by splitting a random leaf, breadth-first numbering
  // afterwards. node: children indices, -1 for a leaf.
  std::vector<std::pair<int, int>> nodes{{-1, -1}};
  std::vector<int> leaf_nodes{0};
  while (static_cast<int>(leaf_nodes.size()) < leaves) {
    const size_t pick = r->below(static_cast<uint32_t>(leaf_nodes.size()));
    const int v = leaf_nodes[pick];
    nodes[v] = {static_cast<int>(nodes.size()), static_cast<int>(nodes.size()) + 1};
    leaf_nodes[pick] = static_cast<int>(nodes.size());
    leaf_nodes.push_back(static_cast<int>(nodes.size()) + 1);
    nodes.push_back({-1, -1});
    nodes.push_back({-1, -1});
  }
  std::vector<int> symbols(static_cast<size_t>(symbol_count));
  for (int k = 0; k < symbol_count; ++k) symbols[k] = k;
  for (int k = symbol_count - 1; k > 0; --k) std::swap(symbols[k], symbols[r->below(static_cast<uint32_t>(k + 1))]);

  // Breadth first: the root at table byte 1, the k-th internal node's
  // children at pair k (bytes 2 + 2k, 3 + 2k).
  const int pairs = leaves - 1;
  bytes table(static_cast<size_t>(2 + 2 * pairs + (pairs % 2 == 0 ? 2 : 0)), 0);  // (T + 1) * 2, T odd
  std::vector<std::pair<int, size_t>> queue{{0, 1}};  // tree node, its table byte
  int next_pair = 0;
  int next_symbol = 0;
  int max_depth = 0;
  std::vector<int> depth(nodes.size(), 0);
  for (size_t q = 0; q < queue.size(); ++q) {
    const auto [v, at] = queue[q];
    const size_t pair = 2 + 2 * static_cast<size_t>(next_pair);
    table[at] = static_cast<uint8_t>(((pair - (at & ~size_t{1}) - 2) / 2));
    ++next_pair;
    for (int side = 0; side < 2; ++side) {
      const int c = side == 0 ? nodes[v].first : nodes[v].second;
      depth[c] = depth[v] + 1;
      max_depth = std::max(max_depth, depth[c]);
      if (nodes[c].first < 0) {
        table[at] |= side == 0 ? 0x80 : 0x40;
        table[pair + side] = static_cast<uint8_t>(symbols[next_symbol++]);
      } else {
        queue.push_back({c, pair + side});
      }
    }
  }
  table[0] = static_cast<uint8_t>(table.size() / 2 - 1);

  const uint32_t size = r->below(300);
  const uint64_t symbols_needed = (uint64_t{size} + 3) / 4 * 4 * (symbol_bits == 8 ? 1 : 2);
  // Enough words for the longest code on every symbol; the decode uses
  // fewer, and trimmed() cuts the rest.
  const uint64_t words = (symbols_needed * static_cast<uint64_t>(max_depth) + 31) / 32;
  bytes s;
  put_header(&s, symbol_bits == 8 ? HUFFMAN_TYPE_8 : HUFFMAN_TYPE_4, size);
  s.insert(s.end(), table.begin(), table.end());
  for (uint64_t w = 0; w < words; ++w) {
    // Biased to zero bits now and then, so that short codes come often.
    const uint32_t word = r->below(3) == 0 ? (r->next() & r->next()) : r->next();
    for (int k = 0; k < 4; ++k) s.push_back(static_cast<uint8_t>(word >> (8 * k)));
  }
  return s;
}

// The random stream cut after the last word its decode needs (the library's
// verdict says where), so that most streams are accepted.
bytes trimmed(const bytes& stream) {
  if (stream.size() < 4) return stream;
  bytes out(huffman_decode_capacity(stream_declared_size(stream.data())) + 4);
  stream_result r{};
  huffman_decode(stream.data(), stream.size(), out.data(), &r);
  if (r.status != stream_bytes_left_over) return stream;
  return bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(r.stream_offset));
}

TEST(JudgeStrictDecoders, HuffmanStreamsAcceptedAreWhatTheBiosStores) {
  random_source r(0x24282428);
  int accepted = 0;
  for (int k = 0; k < 160; ++k) {
    const int symbol_bits = r.below(2) == 0 ? 4 : 8;
    const bytes stream = trimmed(random_huffman_stream(&r, symbol_bits));
    SCOPED_TRACE("stream " + std::to_string(k) + ", " + std::to_string(symbol_bits) + "-bit, " +
                 std::to_string(stream.size()) + " bytes");
    ASSERT_GE(stream.size(), 4u);
    const uint32_t size = stream_declared_size(stream.data());
    bytes out(huffman_decode_capacity(size));
    stream_result result{};
    if (huffman_decode(stream.data(), stream.size(), out.data(), &result) != stream_ok) continue;
    ++accepted;
    // The whole last word, as the size rule says, and nothing beyond.
    EXPECT_EQ(stream_size_effect(symbol_bits == 4 ? format_huff4 : format_huff8, false, size).stored_past,
              out.size() - size);
    EXPECT_EQ(stored_exactly(SWI_HUFFMAN, stream, out), "");
  }
  EXPECT_GT(accepted, 120);
}

// The format table's size rule, routine by routine and size by size, is
// what the BIOS does: the bytes it loses (an odd size through a routine
// that writes 16 bits at a time) and the bytes it stores past the size, and
// whether those are zeros. Every warning dulse gives about a size, and the
// stored_past of the C API, come from this rule.
TEST(JudgeSizeRule, EveryRoutineAtEverySizeDoesWhatTheTableSays) {
  struct routine {
    stream_format format;
    bool vram;
    uint8_t swi;
  };
  const routine routines[] = {
      {format_lz77, false, SWI_LZ77_WRAM}, {format_lz77, true, SWI_LZ77_VRAM}, {format_huff4, false, SWI_HUFFMAN},
      {format_huff8, false, SWI_HUFFMAN},  {format_rle, false, SWI_RL_WRAM},    {format_rle, true, SWI_RL_VRAM},
      {format_diff8, false, SWI_DIFF8_WRAM}, {format_diff8, true, SWI_DIFF8_VRAM}, {format_diff16, false, SWI_DIFF16},
  };
  for (const routine& r : routines) {
    for (uint32_t n = 1; n <= 13; ++n) {
      if (r.format == format_diff16 && n % 2 != 0) continue;  // refused by the decoder and by compress
      SCOPED_TRACE(std::string(format_row(r.format).word) + (r.vram ? " Vram, " : " Wram, ") + std::to_string(n) +
                   " bytes");
      const bytes input = test_support::make_tiles(n);
      bytes stream(static_cast<size_t>(format_encode_capacity(r.format, n)));
      encode_options options;
      options.vram = r.vram;
      int32_t length = 0;
      ASSERT_EQ(format_encode(r.format, options, nullptr, input.data(), static_cast<int32_t>(n), stream.data(),
                              static_cast<int64_t>(stream.size()), &length),
                encode_ok);
      stream.resize(static_cast<size_t>(length));
      pad_to_word(&stream);
      const judge_result j = judge(r.swi, stream, n + MARGIN);
      ASSERT_EQ(j.status, judge_finished);
      const size_effect e = stream_size_effect(r.format, r.vram, n);
      for (uint32_t i = 0; i + 1 < n; ++i) EXPECT_TRUE(j.written[i] && j.output[i] == input[i]) << "offset " << i;
      EXPECT_EQ(j.written[n - 1] && j.output[n - 1] == input[n - 1], !e.drops_last_byte) << "the last byte";
      uint32_t past = 0;
      for (size_t i = n; i < n + MARGIN; ++i) {
        if (!j.written[i]) continue;
        if (e.stores_zeros) {
          EXPECT_EQ(j.output[i], 0) << "offset " << i;
        }
        // Within the unit (16-bit, or the 32-bit word) that holds the size's end.
        EXPECT_LT(i, (n + e.store_unit - 1) / e.store_unit * e.store_unit) << "stored past the size's last unit";
        ++past;
      }
      EXPECT_EQ(past, e.stored_past);
    }
  }
}

// A run-length block that crosses the decoded size is refused by the strict
// decoder, and its reason says no more than that: the emulator's BIOS cuts
// the block at the size and stores nothing past what the size rule says.
TEST(JudgeSizeRule, ARunLengthBlockCrossingTheSizeIsCutThere) {
  // 6 bytes declared; a run of 10 'r' after 2 literals crosses it.
  const bytes stream = {0x30, 0x06, 0x00, 0x00, 0x01, 'a', 'b', 0x87, 'r', 0x00, 0x00, 0x00};
  bytes out(6);
  stream_result result{};
  EXPECT_EQ(rle_decode(stream.data(), stream.size(), out.data(), &result), stream_block_past_end);
  const judge_result j = judge(SWI_RL_WRAM, stream, 6 + MARGIN);
  ASSERT_EQ(j.status, judge_finished);
  const bytes want = {'a', 'b', 'r', 'r', 'r', 'r'};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(j.written[i] && j.output[i] == want[i]) << "offset " << i;
  const uint32_t allowed = stream_size_effect(format_rle, false, 6).stored_past;
  for (size_t i = 6 + allowed; i < 6 + MARGIN; ++i) EXPECT_FALSE(j.written[i]) << "offset " << i;
}

// The refusals that name what the BIOS would do, each shown on the BIOS.
TEST(JudgeStrictDecoders, RefusalsAreTheFaultsTheBiosShows) {
  const bytes odd_input = test_support::make_tiles(4001);

  {
    SCOPED_TRACE("run-length, odd size through Vram: the last byte is never stored");
    const bytes stream = rle_stream(odd_input, false);
    bytes out(odd_input.size());
    stream_result result{};
    ASSERT_EQ(rle_decode(stream.data(), stream.size(), out.data(), &result), stream_ok);
    ASSERT_TRUE(stream_size_effect(format_rle, true, static_cast<uint32_t>(out.size())).drops_last_byte);
    const judge_result j = judge(SWI_RL_VRAM, stream, out.size() + MARGIN);
    EXPECT_TRUE(std::equal(out.begin(), out.end() - 1, j.output.begin()));
    EXPECT_FALSE(j.written[out.size() - 1] && j.output[out.size() - 1] == out.back());
  }
  for (const bool vram : {false, true}) {
    SCOPED_TRACE(std::string("filter, odd size: one byte stored past it, ") + (vram ? "8-bit Vram" : "16-bit"));
    const int32_t unit = vram ? 1 : 2;
    bytes stream;
    put_header(&stream, vram ? FILTER_DIFF8_TYPE_BYTE : FILTER_DIFF16_TYPE_BYTE, static_cast<uint32_t>(odd_input.size()));
    stream.insert(stream.end(), odd_input.begin(), odd_input.end());
    if (unit == 2) stream.push_back(0x5C);  // the rest of the last 16-bit unit
    pad_to_word(&stream);
    bytes out(odd_input.size());
    stream_result result{};
    // diff16 is refused (dulse compress never writes it); diff8 decodes,
    // and the size rule says what its Vram routine stores past it.
    EXPECT_EQ(filter_decode(stream.data(), stream.size(), out.data(), &result), unit == 2 ? stream_odd_size : stream_ok);
    if (unit == 1) {
      EXPECT_EQ(stream_size_effect(format_diff8, true, static_cast<uint32_t>(odd_input.size())).stored_past, 1u);
    }
    const judge_result j = judge(vram ? SWI_DIFF8_VRAM : SWI_DIFF16, stream, odd_input.size() + MARGIN);
    EXPECT_TRUE(j.written[odd_input.size()]);
    for (size_t i = odd_input.size() + 1; i < odd_input.size() + MARGIN; ++i) EXPECT_FALSE(j.written[i]) << i;
  }
  {
    SCOPED_TRACE("Huffman, size not a multiple of 4: the whole last word is stored");
    const bytes stream = huffman_stream(odd_input, 8);
    bytes out(huffman_decode_capacity(static_cast<uint32_t>(odd_input.size())));
    stream_result result{};
    ASSERT_EQ(huffman_decode(stream.data(), stream.size(), out.data(), &result), stream_ok);
    const uint32_t stored_past = stream_size_effect(format_huff8, false, static_cast<uint32_t>(odd_input.size())).stored_past;
    ASSERT_EQ(stored_past, 3u);
    const judge_result j = judge(SWI_HUFFMAN, stream, odd_input.size() + MARGIN);
    for (size_t i = 0; i < odd_input.size() + MARGIN; ++i) {
      EXPECT_EQ(j.written[i], i < odd_input.size() + stored_past) << i;
    }
  }
  // A stream cut short: the strict decoders refuse it; the BIOS reads on
  // past its end, into whatever follows (here marker bytes 0xC3).
  const bytes input = test_support::make_text(600);
  const struct { const char* label; uint8_t swi; bytes stream; size_t keep; } cut[] = {
      {"run-length", SWI_RL_WRAM, rle_stream(input, false), 200},
      {"8-bit filter", SWI_DIFF8_WRAM, filter_stream(input, 1), 200},
      {"Huffman", SWI_HUFFMAN, huffman_stream(input, 8), 200},
  };
  for (const auto& c : cut) {
    SCOPED_TRACE(std::string(c.label) + " cut short: read past the stream");
    const bytes short_stream(c.stream.begin(), c.stream.begin() + static_cast<std::ptrdiff_t>(c.keep));
    bytes out(huffman_decode_capacity(static_cast<uint32_t>(input.size())));
    if (c.swi == SWI_RL_WRAM) {
      stream_result result{};
      EXPECT_EQ(rle_decode(short_stream.data(), short_stream.size(), out.data(), &result), stream_truncated);
    } else if (c.swi == SWI_DIFF8_WRAM) {
      stream_result result{};
      EXPECT_EQ(filter_decode(short_stream.data(), short_stream.size(), out.data(), &result), stream_truncated);
    } else {
      stream_result result{};
      EXPECT_EQ(huffman_decode(short_stream.data(), short_stream.size(), out.data(), &result), stream_truncated);
    }
    bytes with_marker = short_stream;
    with_marker.resize(c.stream.size() + 64, 0xC3);
    const judge_result whole = judge(c.swi, c.stream, input.size());
    const judge_result j = judge(c.swi, with_marker, input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), whole.output.begin()));
    EXPECT_FALSE(std::equal(input.begin(), input.end(), j.output.begin())) << "the bytes past the cut were read";
  }
}

}  // namespace
