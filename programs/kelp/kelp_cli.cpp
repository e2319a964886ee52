// kelp_cli.cpp - the kelp command line: banner, whole-file input, one encode
// call, one write.
//
// Every text goes to standard output through printf, nothing to standard
// error. The input is read whole and closed before the output is created, so
// the same name may be given for both, and a run that fails before writing
// leaves any existing output file as it was. Failures of the size query,
// allocation, read, and of creating, writing or closing the output each get
// one line naming the file and the reason, and an exit code of their own:
//
//   1  "??? %s\n"                                input cannot be opened, or is a directory
//   2  "Too large: %s (limit 16777215 bytes)\n"  input does not fit the 24-bit size field
//   2  "Cannot read %s: %s\n"                    size query, input buffer or read failed
//   3  "Cannot write %s: %s\n"                   output buffer, creation, write or close failed
//
// The input's size is the one the file system reports for its name; an input
// the file system cannot size (a pipe, a FIFO, a device, a /proc file) is
// read to its end instead, up to the same limit.
//
// The output replaces the old file only once it has been written whole
// (output_file.h): a failed run leaves the old output, or the input when both
// names are the same, as it was. A device such as /dev/full is written
// directly and never removed.
#include "kelp_cli.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input_file.h"
#include "lz77.h"
#include "output_file.h"

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_CANNOT_OPEN = 1;
constexpr int EXIT_CANNOT_READ = 2;
constexpr int EXIT_CANNOT_WRITE = 3;

void print_usage() {
  printf("\n");
  printf("Format kelp <in filename> <out filename>\n");
}

// Reads an input whose size the file system does not know (see
// input_file.h) to its end. Returns 0 and sets *buffer and *size, or prints
// the failure line and returns the exit code.
int read_unsized(FILE* in, const char* in_name, uint8_t** buffer, int32_t* size) {
  uint8_t* data = nullptr;
  size_t length = 0;
  const int error = read_to_end(fileno(in), static_cast<size_t>(LZ77_MAX_INPUT_SIZE), 0, &data, &length);
  if (error != 0) {
    printf("Cannot read %s: %s\n", in_name, strerror(error));
    return EXIT_CANNOT_READ;
  }
  if (length > static_cast<size_t>(LZ77_MAX_INPUT_SIZE)) {
    free(data);
    printf("Too large: %s (limit %lld bytes)\n", in_name, static_cast<long long>(LZ77_MAX_INPUT_SIZE));
    return EXIT_CANNOT_READ;
  }
  *buffer = data;
  *size = static_cast<int32_t>(length);
  return EXIT_OK;
}

// Reads the input whole into a new heap buffer. Returns 0 and sets *buffer and
// *size, or prints the failure line and returns the exit code.
int read_input(const char* in_name, uint8_t** buffer, int32_t* size) {
  FILE* in = fopen(in_name, "rb");
  if (in == nullptr) {
    printf("??? %s\n", in_name);
    return EXIT_CANNOT_OPEN;
  }
  // glibc opens directories for reading; one is still no input file.
  struct stat opened;
  const bool have_opened = fstat(fileno(in), &opened) == 0;
  if (have_opened && S_ISDIR(opened.st_mode)) {
    fclose(in);
    printf("??? %s\n", in_name);
    return EXIT_CANNOT_OPEN;
  }
  // Whatever the file system cannot size is read to its end: anything but a
  // regular file, and a regular file that reports 0 bytes (a /proc file; a
  // really empty file reads as empty either way).
  if (have_opened && (!S_ISREG(opened.st_mode) || opened.st_size == 0)) {
    const int status = read_unsized(in, in_name, buffer, size);
    fclose(in);
    return status;
  }

  // A regular file's size is the one the file system reports for the name.
  struct stat named;
  if (stat(in_name, &named) != 0) {
    int error = errno;
    fclose(in);
    printf("Cannot read %s: %s\n", in_name, strerror(error));
    return EXIT_CANNOT_READ;
  }
  if (named.st_size < 0 || named.st_size > LZ77_MAX_INPUT_SIZE) {
    fclose(in);
    printf("Too large: %s (limit %lld bytes)\n", in_name, static_cast<long long>(LZ77_MAX_INPUT_SIZE));
    return EXIT_CANNOT_READ;
  }
  const int32_t n = static_cast<int32_t>(named.st_size);

  // malloc(0) may return null; ask for at least one byte so that null always
  // means out of memory.
  uint8_t* data = static_cast<uint8_t*>(malloc(n > 0 ? static_cast<size_t>(n) : 1));
  if (data == nullptr) {
    fclose(in);
    printf("Cannot read %s: %s\n", in_name, strerror(ENOMEM));
    return EXIT_CANNOT_READ;
  }
  errno = 0;
  size_t got = fread(data, 1, static_cast<size_t>(n), in);
  if (got != static_cast<size_t>(n)) {
    int error = errno;
    fclose(in);
    free(data);
    printf("Cannot read %s: %s\n", in_name, error != 0 ? strerror(error) : "unexpected end of file");
    return EXIT_CANNOT_READ;
  }
  fclose(in);
  *buffer = data;
  *size = n;
  return EXIT_OK;
}

// Writes the stream as the new content of the output name (see
// output_file.h: a temporary file renamed over the target, or a device
// written directly). Returns 0 or the errno value of the failure; the old
// output is then as it was.
int write_output(const char* out_name, const uint8_t* stream, int32_t length) {
  output_file out;
  int error = output_open(&out, out_name, 0666);
  if (error != 0) return error;
  error = output_write(&out, stream, static_cast<size_t>(length));
  if (error != 0) {
    output_discard(&out);
    return error;
  }
  return output_commit(&out);
}

}  // namespace

int kelp_main(int argc, char** argv) {
  if (argc == 0) {
    printf("Error in Executable file");
    return EXIT_OK;
  }
  printf("4K code-table compressor - Outputs in AGBCOMP LZ77 compatible format\n");
  if (argc != 3 || strcmp(argv[1], "?") == 0) {
    print_usage();
    return EXIT_OK;
  }
  const char* in_name = argv[1];
  const char* out_name = argv[2];

  uint8_t* input = nullptr;
  int32_t n = 0;
  int status = read_input(in_name, &input, &n);
  if (status != EXIT_OK) return status;

  uint8_t* output = static_cast<uint8_t*>(malloc(static_cast<size_t>(lz77_worst_case_size(n))));
  encoder_state* state = new_encoder_state();
  if (output == nullptr || state == nullptr) {
    delete_encoder_state(state);
    free(input);
    free(output);
    printf("Cannot write %s: %s\n", out_name, strerror(ENOMEM));
    return EXIT_CANNOT_WRITE;
  }

  int32_t length = encode(state, input, n, output);
  delete_encoder_state(state);

  const int write_error = write_output(out_name, output, length);
  free(input);
  free(output);
  if (write_error != 0) {
    printf("Cannot write %s: %s\n", out_name, strerror(write_error));
    return EXIT_CANNOT_WRITE;
  }
  printf("Compressed OK.\n");
  return EXIT_OK;
}
