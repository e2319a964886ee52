/* SPDX-License-Identifier: MIT */
/* header_c_test.c - include/romtools.h compiled as C99, and the API used
 * from C as a C program uses it.
 *
 * The header must stay valid C (no C++ in it, only <stddef.h> and
 * <stdint.h>), so this file is compiled by the C compiler with warnings as
 * errors and pedantic C99. It then makes one round trip through each part
 * of the API (LZ77, every format, NPC) with the bound functions' buffers and checks the results, so a
 * declaration that C reads differently from C++ (an enum's size, a
 * structure's layout) shows up as a wrong answer. Exit 0 when every check
 * holds; otherwise each failed check is one line on standard error and the
 * exit code is 1.
 */
/* It also calls the deprecated romtools_lz77_ functions, which keep
 * working: their warnings are off here. */
#define ROMTOOLS_DISABLE_DEPRECATE_WARNINGS
#include "romtools.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

#define CHECK(condition)                                              \
  do {                                                                \
    if (!(condition)) {                                               \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

static void lz77_round_trip(void) {
  static const char text[] =
      "a header with one line of text, a header with one line of text, and again a header";
  const size_t size = sizeof text - 1;
  struct romtools_lz77_compressor* compressor = romtools_lz77_compressor_create();
  CHECK(compressor != NULL);
  if (compressor == NULL) return;
  unsigned char stream[256];
  CHECK(romtools_lz77_compress_bound(size) <= sizeof stream);
  size_t stream_size = 0;
  CHECK(romtools_lz77_compress(compressor, text, size, ROMTOOLS_LZ77_VRAM | ROMTOOLS_LZ77_PAD, stream,
                               sizeof stream, &stream_size) == romtools_ok);
  romtools_lz77_compressor_free(compressor);
  CHECK(stream_size % 4 == 0 && stream_size < size);
  CHECK(stream[0] == 0x10 && stream[1] == size && stream[2] == 0 && stream[3] == 0);

  size_t decoded_size = 0;
  CHECK(romtools_lz77_decompressed_size(stream, stream_size, &decoded_size) == romtools_ok);
  CHECK(decoded_size == size);
  unsigned char decoded[256];
  struct romtools_lz77_report report;
  CHECK(romtools_lz77_decompress(stream, stream_size, decoded, sizeof decoded, &decoded_size, &report) ==
        romtools_ok);
  CHECK(decoded_size == size && memcmp(decoded, text, size) == 0);
  CHECK(report.declared_size == size && report.stream_offset == stream_size && report.output_offset == size);
  CHECK(report.first_distance_one == -1 && report.padding < 4 && report.references > 0);
  /* The VRAM check passes: no distance 1, and the size is even. */
  CHECK(size % 2 == 0);
  CHECK(romtools_lz77_check(stream, stream_size, ROMTOOLS_LZ77_VRAM, &report) == romtools_ok);

  /* A reference before the start, at stream offset 5 with distance 1. */
  static const unsigned char bad[] = {0x10, 3, 0, 0, 0x80, 0x00, 0x00};
  CHECK(romtools_lz77_check(bad, sizeof bad, 0, &report) == romtools_lz77_reference_before_start);
  CHECK(report.stream_offset == 5 && report.output_offset == 0 && report.distance == 1);
}

static void npc_round_trip(void) {
  /* One unit of PRG-ROM (16384 bytes of a repeating pattern), no CHR-ROM. */
  const size_t image_size = 16 + 16384;
  unsigned char* image = malloc(image_size);
  CHECK(image != NULL);
  if (image == NULL) return;
  static const unsigned char header[16] = {'N', 'E', 'S', 0x1A, 1, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  memcpy(image, header, 16);
  for (size_t k = 0; k < 16384; ++k) image[16 + k] = (unsigned char)(k * 7 % 61);

  const size_t bound = romtools_npc_pack_bound(image_size);
  unsigned char* container = malloc(bound);
  unsigned char* unpacked = malloc(image_size);
  size_t container_size = 0;
  size_t unpacked_size = 0;
  CHECK(container != NULL && unpacked != NULL);
  if (container != NULL && unpacked != NULL) {
    CHECK(romtools_npc_pack(image, image_size, 0, container, bound, &container_size) == romtools_ok);
    CHECK(container_size < image_size && (container[4] & 0x80) != 0);
    CHECK(romtools_npc_unpacked_size(container, container_size, &unpacked_size) == romtools_ok);
    CHECK(unpacked_size == image_size);
    CHECK(romtools_npc_unpack(container, container_size, unpacked, image_size, &unpacked_size) == romtools_ok);
    CHECK(unpacked_size == image_size && memcmp(unpacked, image, image_size) == 0);
    /* The image itself is no container. */
    CHECK(romtools_npc_unpack(image, image_size, unpacked, image_size, &unpacked_size) ==
          romtools_npc_not_compressed);
  }
  free(unpacked);
  free(container);
  free(image);
}

static void every_format_round_trip(void) {
  /* Each format by its enum value, which is the stream's type byte. */
  static const enum romtools_format formats[] = {romtools_format_lz77,  romtools_format_huff4,
                                                 romtools_format_huff8, romtools_format_rle,
                                                 romtools_format_diff8, romtools_format_diff16};
  unsigned char data[600];
  for (size_t k = 0; k < sizeof data; ++k) data[k] = (unsigned char)(k % 40 < 20 ? 'a' : k % 7);
  struct romtools_compressor* compressor = romtools_compressor_create();
  CHECK(compressor != NULL);
  if (compressor == NULL) return;
  for (size_t f = 0; f < sizeof formats / sizeof formats[0]; ++f) {
    const size_t bound = romtools_compress_bound(formats[f], sizeof data);
    unsigned char* stream = malloc(bound);
    unsigned char decoded[sizeof data];
    size_t stream_size = 0;
    size_t size = 0;
    struct romtools_report report;
    CHECK(stream != NULL);
    if (stream == NULL) continue;
    CHECK(romtools_compress(compressor, formats[f], ROMTOOLS_VRAM | ROMTOOLS_PAD, data, sizeof data, stream, bound,
                            &stream_size) == romtools_ok);
    CHECK(stream_size % 4 == 0 && stream[0] == (unsigned char)formats[f]);
    CHECK(romtools_decompressed_size(stream, stream_size, &size) == romtools_ok && size == sizeof data);
    CHECK(romtools_decompress(stream, stream_size, decoded, sizeof decoded, &size, &report) == romtools_ok);
    CHECK(size == sizeof data && memcmp(decoded, data, size) == 0 && report.type == (unsigned)formats[f]);
    CHECK(romtools_check(stream, stream_size, ROMTOOLS_VRAM, NULL) == romtools_ok);
    free(stream);
  }
  romtools_compressor_free(compressor);
}

/* The bound macros are C constant expressions: a file-scope array's size,
 * and #if arithmetic. */
static unsigned char any_format_stream[ROMTOOLS_COMPRESS_BOUND(600)];
static unsigned char npc_container[ROMTOOLS_NPC_PACK_BOUND(16 + 16384)];
#if ROMTOOLS_COMPRESS_BOUND(600) < 600 || ROMTOOLS_VERSION_NUMBER < 10100
#error "the header's macros in #if"
#endif

static void compile_time_bounds(void) {
  CHECK(sizeof any_format_stream == romtools_compress_bound(romtools_format_huff8, 600));
  CHECK(sizeof npc_container == romtools_npc_pack_bound(16 + 16384));
  /* Written and read, as a caller's buffers are (an array used only in
   * sizeof is one clang says is never needed). */
  memset(any_format_stream, 0xA5, sizeof any_format_stream);
  memset(npc_container, 0x5A, sizeof npc_container);
  CHECK(any_format_stream[sizeof any_format_stream - 1] == 0xA5 && npc_container[sizeof npc_container - 1] == 0x5A);
  CHECK(ROMTOOLS_LZ77_COMPRESS_BOUND(600) == romtools_compress_bound(romtools_format_lz77, 600));
  CHECK(romtools_version_number() == ROMTOOLS_VERSION_NUMBER);
}

int main(void) {
  CHECK(strcmp(romtools_version(), ROMTOOLS_VERSION_STRING) == 0);
  compile_time_bounds();
  CHECK(strcmp(romtools_result_name(romtools_ok), "ok") == 0);
  CHECK(strcmp(romtools_result_name((enum romtools_result)9999), "unknown result") == 0);
  CHECK(strcmp(romtools_result_name((enum romtools_result)-1), "unknown result") == 0);
  CHECK(romtools_pack_lzo_failed == 25 && romtools_odd_size == 37);
  lz77_round_trip();
  npc_round_trip();
  every_format_round_trip();
  if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
