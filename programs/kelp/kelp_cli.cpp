// SPDX-License-Identifier: MIT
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
// read to its end instead, up to the same limit (input_file.h,
// input_size_of_name).
//
// The output replaces the old file only once it has been written whole
// (output_file.h): a failed run leaves the old output, or the input when both
// names are the same, as it was. A device such as /dev/full is written
// directly and never removed.
#include "kelp_cli.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "io/input_file.h"
#include "lz77/lz77.h"
#include "io/output_file.h"
#include "owned.h"
#include "usable_cores.h"

using namespace romtools;

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_CANNOT_OPEN = 1;
constexpr int EXIT_CANNOT_READ = 2;
constexpr int EXIT_CANNOT_WRITE = 3;

// The encoder's state, deleted with its owner.
struct encoder_state_deleter {
  void operator()(lz77_encoder_state* state) const { delete_lz77_encoder_state(state); }
};

void print_usage() {
  printf("\n");
  printf("Format kelp <in filename> <out filename>\n");
}

// Reads the input whole. Returns EXIT_OK and fills *in, or prints the
// failure line and returns the exit code.
int read_input(const char* in_name, input_data* in) {
  int error = 0;
  switch (input_read_file(in_name, input_size_of_name, static_cast<size_t>(LZ77_MAX_INPUT_SIZE), in,
                          &error)) {
    case input_ok:
      return EXIT_OK;
    case input_open_failed:
    case input_is_directory:  // glibc opens directories for reading; one is still no input file
      printf("??? %s\n", in_name);
      return EXIT_CANNOT_OPEN;
    case input_too_large:
    case input_size_invalid:  // a negative size fits the header no better
      printf("Too large: %s (limit %lld bytes)\n", in_name, static_cast<long long>(LZ77_MAX_INPUT_SIZE));
      return EXIT_CANNOT_READ;
    case input_ended_early:
      printf("Cannot read %s: unexpected end of file\n", in_name);
      return EXIT_CANNOT_READ;
    case input_size_failed:
    case input_out_of_memory:
    case input_read_failed:
      break;
  }
  printf("Cannot read %s: %s\n", in_name, strerror(error));
  return EXIT_CANNOT_READ;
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

  owned<input_data, input_free> in;
  const int status = read_input(in_name, &in);
  if (status != EXIT_OK) return status;
  const int32_t n = static_cast<int32_t>(in.size);

  const malloc_ptr<uint8_t[]> output(static_cast<uint8_t*>(malloc(static_cast<size_t>(lz77_worst_case_size(n)))));
  std::unique_ptr<lz77_encoder_state, encoder_state_deleter> state(new_lz77_encoder_state());
  if (output == nullptr || state == nullptr) {
    printf("Cannot write %s: %s\n", out_name, strerror(ENOMEM));
    return EXIT_CANNOT_WRITE;
  }

  // As many threads as the process may run at once: the stream is the same
  // for any number, and encode_threaded keeps an input too small to gain
  // from them on this one.
  int32_t length = 0;
  if (encode_threaded(state.get(), in.bytes, n, usable_cores(), output.get(), &length) != encode_ok) {
    printf("Cannot write %s: %s\n", out_name, strerror(ENOMEM));
    return EXIT_CANNOT_WRITE;
  }
  state.reset();

  // A failed write leaves the old output, or the input when both names are
  // the same, as it was.
  const output_piece stream = {output.get(), static_cast<size_t>(length)};
  int write_error = 0;
  const output_status written = output_write_file(out_name, 0666, &stream, 1, &write_error);
  if (written != output_ok) {
    printf("Cannot write %s: %s\n", out_name, strerror(write_error));
    return EXIT_CANNOT_WRITE;
  }
  printf("Compressed OK.\n");
  return EXIT_OK;
}
