/* SPDX-License-Identifier: MIT */
/* roundtrip.c - compresses a file into a GBA BIOS stream through
 * libromtools, finds and decodes the stream again, checks that it gives the
 * file back, and writes the stream.
 *
 *   roundtrip [--format=F] [--vram] [--best] [--pad] IN OUT
 *
 * F is lz77 (the default), huff4, huff8, rle, diff8 or diff16. With no
 * option the stream is exactly the one kelp writes; the options are those
 * of dulse compress. On success it prints one line on standard output,
 * "IN: N bytes -> M bytes", and exits 0. A failure is one line on standard
 * error, "roundtrip: ...", and exit code 1 (the library refused, or the
 * round trip differs), 2 (wrong command line) or 3 (a file could not be
 * read or written).
 *
 * An example of the API's use, built against the installed library:
 *   cc roundtrip.c $(pkg-config --cflags --libs romtools)
 * or, in CMake, find_package(romtools) and romtools::romtools (see
 * CMakeLists.txt beside it).
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <romtools.h>

#define EXIT_DIFFERS 1
#define EXIT_USAGE 2
#define EXIT_FILE 3

static const char USAGE[] = "usage: roundtrip [--format=F] [--vram] [--best] [--pad] IN OUT\n";

/* The formats by the names dulse gives them; each value is its type byte. */
static const struct {
  const char* name;
  enum romtools_format format;
} FORMATS[] = {{"lz77", romtools_format_lz77},   {"huff4", romtools_format_huff4}, {"huff8", romtools_format_huff8},
               {"rle", romtools_format_rle},     {"diff8", romtools_format_diff8}, {"diff16", romtools_format_diff16}};

/* Reads the whole file into a new buffer (*data, the caller frees it).
 * Returns 0, or errno's value for the failure. */
static int read_file(const char* name, unsigned char** data, size_t* size) {
  FILE* file = fopen(name, "rb");
  if (file == NULL) return errno;
  size_t capacity = 65536;
  size_t used = 0;
  unsigned char* buffer = malloc(capacity);
  int error = buffer == NULL ? ENOMEM : 0;
  while (error == 0) {
    if (used == capacity) {
      unsigned char* larger = capacity > (size_t)-1 / 2 ? NULL : realloc(buffer, capacity * 2);
      if (larger == NULL) {
        error = ENOMEM;
        break;
      }
      buffer = larger;
      capacity *= 2;
    }
    const size_t got = fread(buffer + used, 1, capacity - used, file);
    used += got;
    if (got == 0) {
      if (ferror(file)) error = EIO;
      break;
    }
  }
  fclose(file);
  if (error != 0) {
    free(buffer);
    return error;
  }
  *data = buffer;
  *size = used;
  return 0;
}

/* Creates or truncates the file and writes data into it. Returns 0 or errno's value. */
static int write_file(const char* name, const unsigned char* data, size_t size) {
  FILE* file = fopen(name, "wb");
  if (file == NULL) return errno;
  const int written = fwrite(data, 1, size, file) == size;
  const int error = written ? 0 : errno != 0 ? errno : EIO;
  if (fclose(file) != 0 && error == 0) return errno != 0 ? errno : EIO;
  return error;
}

int main(int argc, char** argv) {
  enum romtools_format format = romtools_format_lz77;
  unsigned options = 0;
  const char* names[2];
  int name_count = 0;
  for (int i = 1; i < argc; ++i) {
    int known = 1;
    if (strcmp(argv[i], "--vram") == 0) {
      options |= ROMTOOLS_VRAM;
    } else if (strcmp(argv[i], "--best") == 0) {
      options |= ROMTOOLS_BEST;
    } else if (strcmp(argv[i], "--pad") == 0) {
      options |= ROMTOOLS_PAD;
    } else if (strncmp(argv[i], "--format=", 9) == 0) {
      known = 0;
      for (size_t f = 0; f < sizeof FORMATS / sizeof FORMATS[0]; ++f) {
        if (strcmp(argv[i] + 9, FORMATS[f].name) == 0) {
          format = FORMATS[f].format;
          known = 1;
        }
      }
    } else if (name_count < 2 && argv[i][0] != '\0' && strncmp(argv[i], "--", 2) != 0) {
      names[name_count++] = argv[i];
    } else {
      known = 0;
    }
    if (!known) {
      fputs(USAGE, stderr);
      return EXIT_USAGE;
    }
  }
  if (name_count != 2) {
    fputs(USAGE, stderr);
    return EXIT_USAGE;
  }

  unsigned char* input = NULL;
  size_t input_size = 0;
  int error = read_file(names[0], &input, &input_size);
  if (error != 0) {
    fprintf(stderr, "roundtrip: %s: %s\n", names[0], strerror(error));
    return EXIT_FILE;
  }

  /* Compress into a buffer of the bound, which any stream of the format
   * fits. One compressor serves every format. */
  struct romtools_compressor* compressor = romtools_compressor_create();
  const size_t capacity = romtools_compress_bound(format, input_size);
  unsigned char* stream = malloc(capacity);
  size_t stream_size = 0;
  enum romtools_result result = romtools_out_of_memory;
  if (compressor != NULL && stream != NULL) {
    result = romtools_compress(compressor, format, options, input, input_size, stream, capacity, &stream_size);
  }
  romtools_compressor_free(compressor);
  if (result != romtools_ok) {
    fprintf(stderr, "roundtrip: %s: cannot compress: %s\n", names[0], romtools_result_name(result));
    free(stream);
    free(input);
    return result == romtools_out_of_memory ? EXIT_FILE : EXIT_DIFFERS;
  }

  /* Find the stream's end as a reader of a ROM would, where other bytes
   * follow it: its length without padding, and the padding. Then check it
   * (dulse check) and decode it, with room for the decoder to work in
   * place; the type byte says which format it is. */
  struct romtools_report report;
  size_t found_size = 0;
  size_t decoded_size = 0;
  unsigned char* decoded = NULL;
  result = romtools_find_stream_size(stream, stream_size, &found_size, &report);
  if (result == romtools_ok && found_size + report.padding != stream_size) result = romtools_bytes_left_over;
  if (result == romtools_ok) result = romtools_check(stream, stream_size, 0, &report);
  if (result == romtools_ok) result = romtools_decompressed_size(stream, stream_size, &decoded_size);
  if (result == romtools_ok) {
    decoded = malloc(decoded_size + ROMTOOLS_LZ77_DECOMPRESS_SLACK);
    result = decoded == NULL ? romtools_out_of_memory
                             : romtools_decompress(stream, stream_size, decoded,
                                                   decoded_size + ROMTOOLS_LZ77_DECOMPRESS_SLACK, &decoded_size,
                                                   &report);
  }
  if (result != romtools_ok && result != romtools_out_of_memory) {
    fprintf(stderr, "roundtrip: %s: the stream does not decode: %s at stream offset %zu\n", names[0],
            romtools_result_name(result), report.stream_offset);
  }
  const int same = result == romtools_ok && decoded_size == input_size &&
                   (input_size == 0 || memcmp(decoded, input, input_size) == 0);
  free(decoded);
  free(input);
  if (result == romtools_out_of_memory) {
    fprintf(stderr, "roundtrip: %s: %s\n", names[0], romtools_result_name(result));
    free(stream);
    return EXIT_FILE;
  }
  if (!same) {
    if (result == romtools_ok) {
      fprintf(stderr, "roundtrip: %s: the stream decodes to other bytes\n", names[0]);
    }
    free(stream);
    return EXIT_DIFFERS;
  }

  error = write_file(names[1], stream, stream_size);
  free(stream);
  if (error != 0) {
    fprintf(stderr, "roundtrip: %s: %s\n", names[1], strerror(error));
    return EXIT_FILE;
  }
  printf("%s: %zu bytes -> %zu bytes\n", names[0], input_size, stream_size);
  return 0;
}
