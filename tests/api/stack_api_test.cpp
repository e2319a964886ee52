// SPDX-License-Identifier: MIT
// stack_api_test.cpp - every public C API call on a thread with a 32 KiB
// stack, as a caller's worker threads may have.
//
// Each call runs on a new thread made with pthread_attr_setstacksize and a
// guard region below the stack far larger than any frame (a frame larger
// than the guard could step over it unnoticed); a call that needs more
// stack crashes the test. Its result is then checked on the main thread:
// compressed streams by the tests' independent decoders (tests/oracles),
// decoded data against the input, containers through the NPC model. The
// input is a few hundred KiB of code and text, so that every encoder's and
// decoder's tables are full size, and the Huffman encoder is also run from
// each of its layout stages (no input reaches its fallbacks through the
// API, and the limited stage is the one with the largest tables).
// The deprecated LZ77 functions run on the small stack too.
#define ROMTOOLS_DISABLE_DEPRECATE_WARNINGS

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gba_formats_decode.h"
#include "huffman/huffman.h"
#include "huffman_decode.h"
#include "lz77_decode.h"
#include "npc_fixture.h"
#include "npc_model.h"
#include "romtools.h"
#include "sample_inputs.h"
#include "sanitizers.h"

namespace {

// What include/romtools.h promises a call needs. AddressSanitizer puts a
// red zone around every local array and runs its own code inside each
// allocation and copy, which makes a call's stack about half as large
// again, and a report of a fault it finds needs room of its own: a
// sanitizer build gives every figure twice the room.
#if UNDER_ASAN
constexpr size_t CALL_STACK = 64 * 1024;
#else
constexpr size_t CALL_STACK = 32 * 1024;
#endif

constexpr size_t GUARD_SIZE = 1024 * 1024;


void* run_call(void* call) {
  (*static_cast<const std::function<void()>*>(call))();
  return nullptr;
}

// Runs `call` on a thread of `stack_size` bytes of stack (or the system's
// least, should that be more) and waits for it. False when no such thread
// could be made.
bool run_on_stack(size_t stack_size, const std::function<void()>& call) {
  const long least = sysconf(_SC_THREAD_STACK_MIN);
  if (least > 0 && static_cast<size_t>(least) > stack_size) stack_size = static_cast<size_t>(least);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  bool made = pthread_attr_setstacksize(&attributes, stack_size) == 0 &&
              pthread_attr_setguardsize(&attributes, GUARD_SIZE) == 0;
  pthread_t thread;
  made = made && pthread_create(&thread, &attributes, run_call, const_cast<std::function<void()>*>(&call)) == 0;
  pthread_attr_destroy(&attributes);
  if (made) pthread_join(thread, nullptr);
  return made;
}

bytes large_input() {
  bytes input = test_support::make_code(160 * 1024);
  const bytes text = test_support::make_text(160 * 1024);
  input.insert(input.end(), text.begin(), text.end());
  return input;  // an even size, which diff16 takes
}

bool is_huffman(romtools_format format) {
  return format == romtools_format_huff4 || format == romtools_format_huff8;
}

// The independent decoders' output of a stream (the Huffman decoder's
// whole last word cut to the declared size); empty with *ok false when the
// stream is not well formed.
bytes oracle_decode(romtools_format format, const bytes& stream, bool* ok) {
  if (format == romtools_format_lz77) {
    const lz77_reference::decode_result r = lz77_reference::decode_lz77(stream);
    *ok = r.status == lz77_reference::decode_status::ok;
    return r.output;
  }
  if (is_huffman(format)) {
    const huffman_reference::decode_result r = huffman_reference::decode_huffman(stream);
    *ok = r.status == huffman_reference::decode_status::ok && r.output.size() >= r.declared_size;
    return *ok ? bytes(r.output.begin(), r.output.begin() + r.declared_size) : bytes();
  }
  const formats_reference::decoded r = format == romtools_format_rle ? formats_reference::decode_rle(stream)
                                                                     : formats_reference::decode_filter(stream);
  *ok = r.status == formats_reference::verdict::ok;
  return r.output;
}

struct format_case {
  const char* label;
  romtools_format format;
  unsigned options;  // every option bit the format takes
};

const format_case FORMATS[] = {
    {"lz77", romtools_format_lz77, ROMTOOLS_VRAM | ROMTOOLS_BEST | ROMTOOLS_PAD},
    {"rle", romtools_format_rle, ROMTOOLS_VRAM | ROMTOOLS_BEST | ROMTOOLS_PAD},
    {"huff4", romtools_format_huff4, ROMTOOLS_VRAM | ROMTOOLS_PAD},
    {"huff8", romtools_format_huff8, ROMTOOLS_VRAM | ROMTOOLS_PAD},
    {"diff8", romtools_format_diff8, ROMTOOLS_VRAM | ROMTOOLS_PAD},
    {"diff16", romtools_format_diff16, ROMTOOLS_VRAM | ROMTOOLS_PAD},
};

TEST(ApiStack, EveryFormatCompressesDecodesAndChecksOnASmallStack) {
  const bytes input = large_input();
  romtools_compressor* compressor = romtools_compressor_create();
  ASSERT_NE(compressor, nullptr);
  for (const format_case& f : FORMATS) {
    for (unsigned options = 0; options <= f.options; ++options) {
      if ((options & ~f.options) != 0) continue;
      SCOPED_TRACE(std::string(f.label) + ", options " + std::to_string(options));
      // Straight into an output of the bound, and through the working
      // buffer into one a byte too small for the stream.
      bytes stream(romtools_compress_bound(f.format, input.size()));
      size_t stream_size = 0;
      romtools_result result = romtools_bad_argument;
      ASSERT_TRUE(run_on_stack(CALL_STACK, [&] {
        result = romtools_compress(compressor, f.format, options, input.data(), input.size(), stream.data(),
                                   stream.size(), &stream_size);
      }));
      ASSERT_EQ(result, romtools_ok);
      stream.resize(stream_size);
      bool well_formed = false;
      EXPECT_TRUE(oracle_decode(f.format, stream, &well_formed) == input);
      EXPECT_TRUE(well_formed);

      bytes short_output(stream_size - 1);
      size_t needed = 0;
      ASSERT_TRUE(run_on_stack(CALL_STACK, [&] {
        result = romtools_compress(compressor, f.format, options, input.data(), input.size(), short_output.data(),
                                   short_output.size(), &needed);
      }));
      EXPECT_EQ(result, romtools_output_too_small);
      EXPECT_EQ(needed, stream_size);
      if (options != 0) continue;  // the decoders' calls once per format

      size_t size = 0;
      ASSERT_TRUE(run_on_stack(CALL_STACK, [&] {
        result = romtools_decompressed_size(stream.data(), stream.size(), &size);
      }));
      EXPECT_EQ(result, romtools_ok);
      EXPECT_EQ(size, input.size());
      // With the decoders' slack and without it (then through a buffer of
      // the call's own).
      for (size_t room : {input.size() + 64, input.size()}) {
        SCOPED_TRACE("output of " + std::to_string(room) + " bytes");
        bytes decoded(room);
        size_t decoded_size = 0;
        romtools_report report;
        ASSERT_TRUE(run_on_stack(CALL_STACK, [&] {
          result = romtools_decompress(stream.data(), stream.size(), decoded.data(), decoded.size(), &decoded_size,
                                       &report);
        }));
        EXPECT_EQ(result, romtools_ok);
        ASSERT_EQ(decoded_size, input.size());
        EXPECT_TRUE(std::equal(input.begin(), input.end(), decoded.begin()));
      }
      romtools_report report;
      ASSERT_TRUE(run_on_stack(CALL_STACK, [&] {
        result = romtools_check(stream.data(), stream.size(), ROMTOOLS_VRAM, &report);
      }));
      EXPECT_EQ(result, romtools_ok);
      EXPECT_EQ(report.declared_size, input.size());
    }
  }
  romtools_compressor_free(compressor);
}

TEST(ApiStack, EveryHuffmanLayoutStageRunsOnASmallStack) {
  // The stages after the first exist for trees the first cannot lay out;
  // forced here, each must still write a stream that decodes to the input.
  const bytes input = large_input();
  const romtools::huffman_layout_stage stages[] = {
      romtools::huffman_layout_stage_schedule, romtools::huffman_layout_stage_lighter_first,
      romtools::huffman_layout_stage_limited, romtools::huffman_layout_stage_balanced};
  for (int symbol_bits : {4, 8}) {
    for (romtools::huffman_layout_stage stage : stages) {
      SCOPED_TRACE(std::to_string(symbol_bits) + "-bit symbols, stage " + std::to_string(int(stage)));
      bytes stream(static_cast<size_t>(romtools::huffman_encode_capacity(static_cast<int64_t>(input.size()))));
      int32_t length = 0;
      romtools::encode_status status = romtools::encode_no_room;
      ASSERT_TRUE(run_on_stack(CALL_STACK, [&] {
        status = romtools::huffman_encode_from(input.data(), static_cast<int32_t>(input.size()), symbol_bits,
                                                 stream.data(), static_cast<int64_t>(stream.size()), &length, stage);
      }));
      ASSERT_EQ(status, romtools::encode_ok);
      stream.resize(static_cast<size_t>(length));
      bool well_formed = false;
      EXPECT_TRUE(oracle_decode(symbol_bits == 4 ? romtools_format_huff4 : romtools_format_huff8, stream,
                                &well_formed) == input);
      EXPECT_TRUE(well_formed);
    }
  }
}

TEST(ApiStack, Lz77CallsRunOnASmallStack) {
  const bytes input = large_input();
  romtools_lz77_compressor* compressor = nullptr;
  ASSERT_TRUE(run_on_stack(CALL_STACK, [&] { compressor = romtools_lz77_compressor_create(); }));
  ASSERT_NE(compressor, nullptr);
  bytes kelp_stream;
  for (unsigned options = 0; options <= (ROMTOOLS_LZ77_VRAM | ROMTOOLS_LZ77_BEST | ROMTOOLS_LZ77_PAD); ++options) {
    SCOPED_TRACE("options " + std::to_string(options));
    bytes stream(romtools_lz77_compress_bound(input.size()));
    size_t stream_size = 0;
    romtools_result result = romtools_bad_argument;
    ASSERT_TRUE(run_on_stack(CALL_STACK, [&] {
      result = romtools_lz77_compress(compressor, input.data(), input.size(), options, stream.data(), stream.size(),
                                      &stream_size);
    }));
    ASSERT_EQ(result, romtools_ok);
    stream.resize(stream_size);
    const lz77_reference::decode_result r = lz77_reference::decode_lz77(stream);
    EXPECT_EQ(r.status, lz77_reference::decode_status::ok);
    EXPECT_TRUE(r.output == input);
    if (options == 0) kelp_stream = stream;
  }
  ASSERT_TRUE(run_on_stack(CALL_STACK, [&] { romtools_lz77_compressor_free(compressor); }));

  romtools_result result = romtools_bad_argument;
  size_t size = 0;
  ASSERT_TRUE(run_on_stack(CALL_STACK, [&] {
    result = romtools_lz77_decompressed_size(kelp_stream.data(), kelp_stream.size(), &size);
  }));
  EXPECT_EQ(result, romtools_ok);
  EXPECT_EQ(size, input.size());
  for (size_t room : {input.size() + ROMTOOLS_LZ77_DECOMPRESS_SLACK, input.size()}) {
    SCOPED_TRACE("output of " + std::to_string(room) + " bytes");
    bytes decoded(room);
    size_t decoded_size = 0;
    romtools_lz77_report report;
    ASSERT_TRUE(run_on_stack(CALL_STACK, [&] {
      result = romtools_lz77_decompress(kelp_stream.data(), kelp_stream.size(), decoded.data(), decoded.size(),
                                        &decoded_size, &report);
    }));
    EXPECT_EQ(result, romtools_ok);
    ASSERT_EQ(decoded_size, input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), decoded.begin()));
  }
  romtools_lz77_report report;
  ASSERT_TRUE(run_on_stack(CALL_STACK, [&] {
    result = romtools_lz77_check(kelp_stream.data(), kelp_stream.size(), 0, &report);
  }));
  EXPECT_EQ(result, romtools_ok);
  EXPECT_EQ(report.declared_size, input.size());
}

TEST(ApiStack, NpcCallsRunOnASmallStack) {
  // 8 units of ROM-like PRG-ROM and 8 of CHR-ROM, 192 KiB in all.
  bytes image = {'N', 'E', 'S', 0x1A, 8, 8, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const bytes prg = make_rom_data(8 * PRG_UNIT, 71);
  const bytes chr = make_rom_data(8 * CHR_UNIT, 72);
  image.insert(image.end(), prg.begin(), prg.end());
  image.insert(image.end(), chr.begin(), chr.end());
  (void)lzo_init();  // for the model
  for (unsigned options : {0u, static_cast<unsigned>(ROMTOOLS_NPC_FAST)}) {
    SCOPED_TRACE("options " + std::to_string(options));
    bytes container(romtools_npc_pack_bound(image.size()));
    size_t container_size = 0;
    romtools_result result = romtools_bad_argument;
    ASSERT_TRUE(run_on_stack(CALL_STACK, [&] {
      result = romtools_npc_pack(image.data(), image.size(), options, container.data(), container.size(),
                                 &container_size);
    }));
    ASSERT_EQ(result, romtools_ok);
    container.resize(container_size);
    const npc_model_result model = model_unpack(container.data(), container.size());
    ASSERT_EQ(model.status, romtools::npc_ok);
    EXPECT_TRUE(model.prg == prg);
    EXPECT_TRUE(model.chr == chr);

    size_t image_size = 0;
    ASSERT_TRUE(run_on_stack(CALL_STACK, [&] {
      result = romtools_npc_unpacked_size(container.data(), container.size(), &image_size);
    }));
    EXPECT_EQ(result, romtools_ok);
    EXPECT_EQ(image_size, image.size());
    bytes unpacked(image.size());
    size_t unpacked_size = 0;
    ASSERT_TRUE(run_on_stack(CALL_STACK, [&] {
      result = romtools_npc_unpack(container.data(), container.size(), unpacked.data(), unpacked.size(),
                                   &unpacked_size);
    }));
    EXPECT_EQ(result, romtools_ok);
    EXPECT_EQ(unpacked_size, image.size());
    EXPECT_TRUE(unpacked == image);
  }
}

TEST(ApiStack, TheRemainingCallsRunOnASmallStack) {
  // The create, free, bound, version and name functions.
  const char* version = nullptr;
  unsigned version_number = 0;
  const char* name = nullptr;
  romtools_compressor* compressor = nullptr;
  size_t bounds[3] = {};
  ASSERT_TRUE(run_on_stack(CALL_STACK, [&] {
    version = romtools_version();
    version_number = romtools_version_number();
    name = romtools_result_name(romtools_output_too_small);
    compressor = romtools_compressor_create();
    bounds[0] = romtools_compress_bound(romtools_format_huff8, 1000);
    bounds[1] = romtools_lz77_compress_bound(1000);
    bounds[2] = romtools_npc_pack_bound(1600);
  }));
  EXPECT_STREQ(version, ROMTOOLS_VERSION_STRING);
  EXPECT_EQ(version_number, ROMTOOLS_VERSION_NUMBER);
  EXPECT_STREQ(name, "output buffer too small");
  EXPECT_NE(compressor, nullptr);
  EXPECT_EQ(bounds[0], 1000u + 520u);
  EXPECT_EQ(bounds[1], 1000u + 125u + 7u);
  EXPECT_EQ(bounds[2], 1600u + 100u + 75u);
  ASSERT_TRUE(run_on_stack(CALL_STACK, [&] { romtools_compressor_free(compressor); }));
}

}  // namespace
