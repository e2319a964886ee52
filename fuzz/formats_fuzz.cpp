// SPDX-License-Identifier: MIT
// formats_fuzz.cpp - libFuzzer target: the run-length, difference-filter and
// Huffman streams, decoded and encoded.
//
// The first byte chooses what the rest is. Bits 0..2 the format (0
// run-length, 1 8-bit filter, 2 16-bit filter, 3 Huffman with 4-bit
// symbols, 4 with 8-bit symbols; 5..7 wrap around), bit 3 the Vram view
// (decoders) or --best (run-length encoder), bit 7:
//
// - clear: a stream. The library's strict decoder must give the verdict of
//   the tests' independent decoder (tests/oracles/gba_formats_decode,
//   huffman_decode) and the same bytes, and never touch memory outside its
//   buffers: the stream is a heap block of exactly its size, the output
//   exactly the size the decoder's contract names. A Huffman stream is
//   tried again without its last 4 bytes, its own block of that size: a
//   stream cut by one word, which a path that counts whole words one short
//   would read past and call sound.
// - set: an input to encode. The stream must decode with the strict
//   decoder and the independent one to exactly the input, using every byte;
//   run-length with --best is never larger than greedy; Huffman (any byte
//   string, so any symbol distribution the layout must fit) is exactly 4 +
//   its table + the bits the independent decoder took, in whole words,
//   and truncated when its last word is cut off.
//
// Announced sizes above 1 MiB are not decoded and inputs above 1 MiB not
// encoded, so that no input makes the target allocate without bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "filter/filter.h"
#include "formats/formats.h"
#include "fuzz_check.h"
#include "gba_formats_decode.h"
#include "huffman/huffman.h"
#include "huffman_decode.h"
#include "huffman/huffman_decoder.h"
#include "rle/rle.h"

using namespace romtools;
using formats_reference::verdict;

namespace {

constexpr size_t MAX_SIZE = size_t{1} << 20;

using bytes = std::vector<uint8_t>;

bool same(const uint8_t* a, const uint8_t* b, size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

uint32_t header_size(const uint8_t* s, size_t n) {
  return n < 4 ? 0 : s[1] | (s[2] << 8) | (static_cast<uint32_t>(s[3]) << 16);
}

verdict rle_verdict(stream_status s) {
  switch (s) {
    case stream_ok: return verdict::ok;
    case stream_short_header: return verdict::short_header;
    case stream_bad_type: return verdict::bad_type;
    case stream_truncated: return verdict::truncated;
    case stream_block_past_end: return verdict::past_end;
    case stream_bytes_left_over: return verdict::left_over;
    default: return verdict::odd_size;  // no run-length status means that
  }
}

verdict filter_verdict(stream_status s) {
  switch (s) {
    case stream_ok: return verdict::ok;
    case stream_short_header: return verdict::short_header;
    case stream_bad_type: return verdict::bad_type;
    case stream_truncated: return verdict::truncated;
    case stream_bytes_left_over: return verdict::left_over;
    case stream_odd_size: return verdict::odd_size;
    default: return verdict::past_end;  // no filter status means that
  }
}

huffman_reference::decode_status huffman_verdict(stream_status s) {
  using huffman_reference::decode_status;
  switch (s) {
    case stream_ok: return decode_status::ok;
    case stream_short_header: return decode_status::short_header;
    case stream_bad_type: return decode_status::bad_type;
    case stream_truncated_tree: return decode_status::truncated_tree;
    case stream_even_tree_size: return decode_status::even_tree_size;
    case stream_child_outside_tree: return decode_status::child_outside_tree;
    case stream_node_reached_twice: return decode_status::node_reached_twice;
    case stream_leaf_too_wide: return decode_status::leaf_too_wide;
    case stream_truncated: return decode_status::truncated;
    case stream_bytes_left_over: return decode_status::bytes_left_over;
    default: return decode_status::bad_type;  // no Huffman status means that
  }
}

void decode_rle_stream(const uint8_t* stream, size_t n, bool vram) {
  const uint32_t size = header_size(stream, n);
  std::unique_ptr<uint8_t[]> out(new uint8_t[std::max<size_t>(size, 1)]);
  stream_result r{};
  const stream_status status = format_decode(format_rle, stream, n, out.get(), &r);
  const formats_reference::decoded ref = formats_reference::decode_rle(bytes(stream, stream + n));
  if (rle_verdict(status) != ref.status) {
    std::fprintf(stderr, "rle_decode %d, oracle %s\n", status, formats_reference::verdict_name(ref.status));
  }
  FUZZ_CHECK(rle_verdict(status) == ref.status);
  // RLUnCompVram never stores an odd size's last byte; RLUnCompWram loses none.
  FUZZ_CHECK(stream_size_effect(format_rle, vram, size).drops_last_byte == (vram && size % 2 != 0));
  if (ref.status == verdict::ok) {
    FUZZ_CHECK(r.decoded == size && ref.output.size() == size);
    FUZZ_CHECK(r.stream_offset == n && r.padding <= 3);
  }
  // Up to the fault, the same bytes.
  const size_t common = std::min<size_t>(r.decoded, ref.output.size());
  FUZZ_CHECK(same(out.get(), ref.output.data(), common));
}

void decode_filter_stream(const uint8_t* stream, size_t n, bool vram) {
  const uint32_t size = header_size(stream, n);
  std::unique_ptr<uint8_t[]> out(new uint8_t[std::max<size_t>(size, 1)]);
  stream_result r{};
  const stream_format format = n > 0 && stream[0] == FILTER_DIFF16_TYPE_BYTE ? format_diff16 : format_diff8;
  const stream_status status = format_decode(format, stream, n, out.get(), &r);
  const formats_reference::decoded ref = formats_reference::decode_filter(bytes(stream, stream + n));
  if (filter_verdict(status) != ref.status) {
    std::fprintf(stderr, "filter_decode %d, oracle %s\n", status, formats_reference::verdict_name(ref.status));
  }
  FUZZ_CHECK(filter_verdict(status) == ref.status);
  // Diff8bitUnFilterVram stores one byte past an odd size; nothing else is stored past.
  if (ref.status == verdict::ok) {
    FUZZ_CHECK(stream_size_effect(format, vram, size).stored_past ==
               (vram && format == format_diff8 && size % 2 != 0 ? 1u : 0u));
  }
  if (ref.status == verdict::ok) {
    FUZZ_CHECK(r.decoded == size && ref.output.size() == size);
    FUZZ_CHECK(r.stream_offset == n && r.padding <= 3);
  }
  const size_t common = std::min<size_t>(r.decoded, ref.output.size());
  FUZZ_CHECK(same(out.get(), ref.output.data(), common));
}

void decode_huffman_stream(const uint8_t* stream, size_t n) {
  const uint32_t size = header_size(stream, n);
  const size_t capacity = huffman_decode_capacity(size);
  std::unique_ptr<uint8_t[]> out(new uint8_t[std::max<size_t>(capacity, 1)]);
  stream_result r{};
  const stream_format format = n > 0 && stream[0] == HUFFMAN_TYPE_4 ? format_huff4 : format_huff8;
  const stream_status status = format_decode(format, stream, n, out.get(), &r);
  const huffman_reference::decode_result ref = huffman_reference::decode_huffman(stream, n);
  if (huffman_verdict(status) != ref.status) {
    std::fprintf(stderr, "huffman_decode %d, oracle %d\n", status, static_cast<int>(ref.status));
  }
  FUZZ_CHECK(huffman_verdict(status) == ref.status);
  if (ref.status == huffman_reference::decode_status::ok) {
    FUZZ_CHECK(stream_size_effect(format, false, size).stored_past == ref.stored_past);
    FUZZ_CHECK(ref.output.size() == capacity);
    FUZZ_CHECK(same(out.get(), ref.output.data(), capacity));
    FUZZ_CHECK(ref.stream_end == n);
  }
}

void encode_rle(const uint8_t* input, int32_t n, bool best) {
  const size_t capacity = static_cast<size_t>(rle_encode_capacity(n));
  int32_t lengths[2] = {0, 0};
  for (const bool use_best : {false, best}) {
    for (const bool pad : {false, true}) {
      std::unique_ptr<uint8_t[]> out(new uint8_t[capacity]);
      int32_t length = 0;
      encode_options options;
      options.best = use_best;
      options.pad = pad;
      FUZZ_CHECK(format_encode(format_rle, options, nullptr, input, n, out.get(), static_cast<int64_t>(capacity),
                               &length) == encode_ok);
      FUZZ_CHECK(length >= RLE_HEADER_SIZE && static_cast<size_t>(length) <= capacity);
      FUZZ_CHECK(!pad || length % 4 == 0);
      if (!pad) lengths[use_best] = length;
      const formats_reference::decoded ref = formats_reference::decode_rle(bytes(out.get(), out.get() + length));
      FUZZ_CHECK(ref.status == verdict::ok);
      FUZZ_CHECK(ref.output.size() == static_cast<size_t>(n) && same(ref.output.data(), input, ref.output.size()));
      std::unique_ptr<uint8_t[]> back(new uint8_t[std::max(n, 1)]);
      stream_result r{};
      FUZZ_CHECK(rle_decode(out.get(), static_cast<size_t>(length), back.get(), &r) == stream_ok);
      FUZZ_CHECK(same(back.get(), input, static_cast<size_t>(n)));
    }
  }
  if (best) FUZZ_CHECK(lengths[1] <= lengths[0]);
}

void encode_filter(const uint8_t* input, int32_t n, int32_t unit) {
  if (unit == 2) n &= ~1;
  const size_t capacity = static_cast<size_t>(filter_encode_capacity(n));
  for (const bool pad : {false, true}) {
    std::unique_ptr<uint8_t[]> out(new uint8_t[capacity]);
    encode_options options;
    options.pad = pad;
    int32_t length = 0;
    FUZZ_CHECK(format_encode(unit == 1 ? format_diff8 : format_diff16, options, nullptr, input, n, out.get(),
                             static_cast<int64_t>(capacity), &length) == encode_ok);
    FUZZ_CHECK(length >= FILTER_HEADER_SIZE && static_cast<size_t>(length) <= capacity);
    FUZZ_CHECK(pad ? length % 4 == 0 : length == filter_stream_size(n));
    const formats_reference::decoded ref = formats_reference::decode_filter(bytes(out.get(), out.get() + length));
    FUZZ_CHECK(ref.status == verdict::ok);
    FUZZ_CHECK(ref.output.size() == static_cast<size_t>(n) && same(ref.output.data(), input, ref.output.size()));
    std::unique_ptr<uint8_t[]> back(new uint8_t[std::max(n, 1)]);
    stream_result r{};
    FUZZ_CHECK(filter_decode(out.get(), static_cast<size_t>(length), back.get(), &r) == stream_ok);
    FUZZ_CHECK(same(back.get(), input, static_cast<size_t>(n)));
  }
}

void encode_huffman(const uint8_t* input, int32_t n, int symbol_bits) {
  const size_t capacity = static_cast<size_t>(huffman_encode_capacity(n));
  std::unique_ptr<uint8_t[]> out(new uint8_t[capacity]);
  int32_t length = 0;
  FUZZ_CHECK(huffman_encode(input, n, symbol_bits, out.get(), static_cast<int64_t>(capacity), &length) ==
             encode_ok);
  FUZZ_CHECK(length >= 8 && length % 4 == 0 && static_cast<size_t>(length) <= capacity);
  const huffman_reference::decode_result ref = huffman_reference::decode_huffman(out.get(), static_cast<size_t>(length));
  if (ref.status != huffman_reference::decode_status::ok) {
    std::fprintf(stderr, "oracle refuses the stream: %d\n", static_cast<int>(ref.status));
  }
  FUZZ_CHECK(ref.status == huffman_reference::decode_status::ok);
  FUZZ_CHECK(ref.symbol_bits == symbol_bits && ref.declared_size == static_cast<uint32_t>(n));
  FUZZ_CHECK(ref.output.size() >= static_cast<size_t>(n) && same(ref.output.data(), input, static_cast<size_t>(n)));
  FUZZ_CHECK(static_cast<size_t>(length) == 4 + (size_t{out[4]} + 1) * 2 + (ref.bits_taken + 31) / 32 * 4);

  const size_t decoded = huffman_decode_capacity(static_cast<uint32_t>(n));
  std::unique_ptr<uint8_t[]> back(new uint8_t[std::max<size_t>(decoded, 1)]);
  stream_result r{};
  const stream_status status = huffman_decode(out.get(), static_cast<size_t>(length), back.get(), &r);
  FUZZ_CHECK(status == stream_ok);
  FUZZ_CHECK(same(back.get(), ref.output.data(), decoded));

  // Without its last word, in a block of exactly that size: truncated at
  // that word (inside the table when there is no bit stream).
  const size_t cut = static_cast<size_t>(length) - 4;
  const size_t table_end = 4 + (size_t{out[4]} + 1) * 2;
  std::unique_ptr<uint8_t[]> shorter(new uint8_t[cut]);
  std::memcpy(shorter.get(), out.get(), cut);
  const stream_status cut_status = huffman_decode(shorter.get(), cut, back.get(), &r);
  FUZZ_CHECK(cut_status == (cut >= table_end ? stream_truncated : stream_truncated_tree));
  FUZZ_CHECK(r.stream_offset == cut);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  const int format = (selector & 7) % 5;
  const bool flag = (selector & 0x08) != 0;
  const size_t n = size - 1;
  if (n > MAX_SIZE) return 0;
  // The rest as a heap block of exactly its size.
  std::unique_ptr<uint8_t[]> rest(new uint8_t[std::max<size_t>(n, 1)]);
  if (n > 0) std::memcpy(rest.get(), data + 1, n);

  if ((selector & 0x80) == 0) {
    if (header_size(rest.get(), n) > MAX_SIZE) return 0;
    switch (format) {
      case 0: decode_rle_stream(rest.get(), n, flag); break;
      case 1:
      case 2: decode_filter_stream(rest.get(), n, flag); break;
      default: {
        decode_huffman_stream(rest.get(), n);
        if (n >= 4) {
          std::unique_ptr<uint8_t[]> cut(new uint8_t[std::max<size_t>(n - 4, 1)]);
          if (n > 4) std::memcpy(cut.get(), rest.get(), n - 4);
          decode_huffman_stream(cut.get(), n - 4);
        }
        break;
      }
    }
  } else {
    const int32_t length = static_cast<int32_t>(n);
    switch (format) {
      case 0: encode_rle(rest.get(), length, flag); break;
      case 1: encode_filter(rest.get(), length, 1); break;
      case 2: encode_filter(rest.get(), length, 2); break;
      case 3: encode_huffman(rest.get(), length, 4); break;
      default: encode_huffman(rest.get(), length, 8); break;
    }
    // The encoders read their input and leave it alone.
    FUZZ_CHECK(same(rest.get(), data + 1, n));
  }
  return 0;
}
