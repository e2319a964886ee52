/* SPDX-License-Identifier: MIT */
/* lz77_roundtrip.c - compresses a file into a GBA BIOS LZ77 stream through
 * libromtools, decodes the stream again, checks that it gives the file back,
 * and writes the stream.
 *
 *   lz77_roundtrip [--vram] [--best] [--pad] IN OUT
 *
 * With no option the stream is exactly the one kelp writes; the options are
 * those of dulse compress. On success it prints one line on standard output,
 * "IN: N bytes -> M bytes", and exits 0. A failure is one line on standard
 * error, "lz77_roundtrip: ...", and exit code 1 (the library refused, or the
 * round trip differs), 2 (wrong command line) or 3 (a file could not be read
 * or written).
 *
 * An example of the API's use, built against the installed library:
 *   cc lz77_roundtrip.c $(pkg-config --cflags --libs romtools)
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

static const char USAGE[] = "usage: lz77_roundtrip [--vram] [--best] [--pad] IN OUT\n";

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
  unsigned options = 0;
  const char* names[2];
  int name_count = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--vram") == 0) {
      options |= ROMTOOLS_LZ77_VRAM;
    } else if (strcmp(argv[i], "--best") == 0) {
      options |= ROMTOOLS_LZ77_BEST;
    } else if (strcmp(argv[i], "--pad") == 0) {
      options |= ROMTOOLS_LZ77_PAD;
    } else if (name_count < 2 && argv[i][0] != '\0' && strncmp(argv[i], "--", 2) != 0) {
      names[name_count++] = argv[i];
    } else {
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
    fprintf(stderr, "lz77_roundtrip: %s: %s\n", names[0], strerror(error));
    return EXIT_FILE;
  }

  /* Compress into a buffer of the bound, which any stream fits. */
  struct romtools_lz77_compressor* compressor = romtools_lz77_compressor_create();
  const size_t capacity = romtools_lz77_compress_bound(input_size);
  unsigned char* stream = malloc(capacity);
  size_t stream_size = 0;
  enum romtools_result result = romtools_out_of_memory;
  if (compressor != NULL && stream != NULL) {
    result = romtools_lz77_compress(compressor, input, input_size, options, stream, capacity,
                                    &stream_size);
  }
  romtools_lz77_compressor_free(compressor);
  if (result != romtools_ok) {
    fprintf(stderr, "lz77_roundtrip: %s: cannot compress: %s\n", names[0], romtools_result_name(result));
    free(stream);
    free(input);
    return result == romtools_out_of_memory ? EXIT_FILE : EXIT_DIFFERS;
  }

  /* Decode it again, with room for the decoder to work in place. */
  size_t decoded_size = 0;
  result = romtools_lz77_decompressed_size(stream, stream_size, &decoded_size);
  unsigned char* decoded = NULL;
  if (result != romtools_ok) {
    fprintf(stderr, "lz77_roundtrip: %s: the stream has no header: %s\n", names[0],
            romtools_result_name(result));
  } else {
    decoded = malloc(decoded_size + ROMTOOLS_LZ77_DECOMPRESS_SLACK);
    struct romtools_lz77_report report;
    result = decoded == NULL ? romtools_out_of_memory
                             : romtools_lz77_decompress(stream, stream_size, decoded,
                                                        decoded_size + ROMTOOLS_LZ77_DECOMPRESS_SLACK,
                                                        &decoded_size, &report);
    if (result != romtools_ok && result != romtools_out_of_memory) {
      fprintf(stderr, "lz77_roundtrip: %s: the stream does not decode: %s at stream offset %zu\n",
              names[0], romtools_result_name(result), report.stream_offset);
    }
  }
  const int same = result == romtools_ok && decoded_size == input_size &&
                   (input_size == 0 || memcmp(decoded, input, input_size) == 0);
  free(decoded);
  free(input);
  if (result == romtools_out_of_memory) {
    fprintf(stderr, "lz77_roundtrip: %s: %s\n", names[0], romtools_result_name(result));
    free(stream);
    return EXIT_FILE;
  }
  if (!same) {
    if (result == romtools_ok) {
      fprintf(stderr, "lz77_roundtrip: %s: the stream decodes to other bytes\n", names[0]);
    }
    free(stream);
    return EXIT_DIFFERS;
  }

  error = write_file(names[1], stream, stream_size);
  free(stream);
  if (error != 0) {
    fprintf(stderr, "lz77_roundtrip: %s: %s\n", names[1], strerror(error));
    return EXIT_FILE;
  }
  printf("%s: %zu bytes -> %zu bytes\n", names[0], input_size, stream_size);
  return 0;
}
