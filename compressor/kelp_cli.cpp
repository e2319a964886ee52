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
// An output that was opened but could not be written and closed completely
// is removed, if it is a regular file (never a device such as /dev/full).
#include "kelp_cli.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lz77_encoder.h"

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_CANNOT_OPEN = 1;
constexpr int EXIT_CANNOT_READ = 2;
constexpr int EXIT_CANNOT_WRITE = 3;

void print_usage() {
  printf("\n");
  printf("Format kelp <in filename> <out filename>\n");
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
  if (fstat(fileno(in), &opened) == 0 && S_ISDIR(opened.st_mode)) {
    fclose(in);
    printf("??? %s\n", in_name);
    return EXIT_CANNOT_OPEN;
  }

  // The size is the one the file system reports for the name.
  struct stat named;
  if (stat(in_name, &named) != 0) {
    int error = errno;
    fclose(in);
    printf("Cannot read %s: %s\n", in_name, strerror(error));
    return EXIT_CANNOT_READ;
  }
  if (named.st_size < 0 || named.st_size > MAX_INPUT_SIZE) {
    fclose(in);
    printf("Too large: %s (limit %lld bytes)\n", in_name, static_cast<long long>(MAX_INPUT_SIZE));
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

// Creates or truncates the output and writes the stream in one request.
// Returns 0 (errno_out untouched) or EXIT_CANNOT_WRITE with the reason in
// *errno_out; a partly written regular file is removed.
int write_output(const char* out_name, const uint8_t* stream, int32_t length, int* errno_out) {
  FILE* out = fopen(out_name, "wb");
  if (out == nullptr) {
    *errno_out = errno;
    return EXIT_CANNOT_WRITE;
  }
  struct stat opened;
  bool regular = fstat(fileno(out), &opened) == 0 && S_ISREG(opened.st_mode);

  int error = 0;
  errno = 0;
  if (fwrite(stream, 1, static_cast<size_t>(length), out) != static_cast<size_t>(length)) {
    error = errno != 0 ? errno : EIO;
  }
  errno = 0;
  if (fflush(out) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  errno = 0;
  if (fclose(out) != 0 && error == 0) error = errno != 0 ? errno : EIO;

  if (error != 0) {
    if (regular) remove(out_name);
    *errno_out = error;
    return EXIT_CANNOT_WRITE;
  }
  return EXIT_OK;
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

  uint8_t* output = static_cast<uint8_t*>(malloc(static_cast<size_t>(worst_case_output_size(n))));
  if (output == nullptr) {
    free(input);
    printf("Cannot write %s: %s\n", out_name, strerror(ENOMEM));
    return EXIT_CANNOT_WRITE;
  }

  int32_t length = encode(input, n, output);

  int write_error = 0;
  status = write_output(out_name, output, length, &write_error);
  free(input);
  free(output);
  if (status != EXIT_OK) {
    printf("Cannot write %s: %s\n", out_name, strerror(write_error));
    return status;
  }
  printf("Compressed OK.\n");
  return EXIT_OK;
}
