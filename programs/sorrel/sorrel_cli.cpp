// SPDX-License-Identifier: MIT
// sorrel_cli.cpp - the sorrel command line: sorrel <file.npc> <file.nes>.
//
// One straight pass: initialise LZO, read the container whole into one heap
// buffer (a file, or a pipe read to its end), let unpack_npc decode it, then create the output and write header,
// PRG-ROM and CHR-ROM. Every outcome is one line on standard output and an
// exit code; this routine decides all of them and returns, nothing below it
// exits. The output file is opened only after the container has been decoded,
// so every failure before that leaves an existing output file untouched.
//
// Exit codes: 0 written, 1 usage / size mismatch / truncated or corrupt container,
// 2 out of memory, 3 input not read whole, 4 output not written or closed.
#include "sorrel_cli.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <lzo/lzo1x.h>

#include "io/input_file.h"
#include "npc/npc_format.h"
#include "npc/npc_reader.h"
#include "io/output_file.h"
#include "owned.h"

using namespace romtools;

namespace {

constexpr int EXIT_WRITTEN = 0;
constexpr int EXIT_USAGE = 1;  // also a size mismatch and a truncated container
constexpr int EXIT_NO_MEMORY = 2;
constexpr int EXIT_READ_FAILED = 3;
constexpr int EXIT_WRITE_FAILED = 4;

constexpr size_t HEADER_SIZE = 16;

int print_usage(const char* program_name) {
  std::printf("Usage: %s <file.npc> <file.nes>\n", program_name);
  return EXIT_USAGE;
}

// Reads the container whole. A regular file is read for exactly the size
// that the file system reports for the open file, trailing data included,
// since that is what the reader's checks rely on; an input that reports no
// size (a pipe, a FIFO, a device, a /proc file) is read to its end, but not
// beyond the largest container a packer writes (npc_format.h), so that
// /dev/zero cannot take all memory. Returns EXIT_WRITTEN and fills *container,
// or the code of the message it printed.
int read_container(const char* program_name, const char* in_name, input_data* container) {
  int error = 0;
  switch (input_read_file(in_name, input_size_of_file, NPC_MAX_CONTAINER_SIZE, container, &error)) {
    case input_ok:
      return EXIT_WRITTEN;
    case input_open_failed:
      return print_usage(program_name);
    case input_out_of_memory:  // also a regular file beyond the address space
      std::printf("Out of memory.\n");
      return EXIT_NO_MEMORY;
    case input_too_large:     // an input with no size, longer than any container: not read whole
    case input_is_directory:  // opens for reading, but its size depends on the file system
    case input_size_failed:
    case input_size_invalid:
    case input_read_failed:
    case input_ended_early:
      break;
  }
  std::printf("Error reading npc file.\n");
  return EXIT_READ_FAILED;
}

// Writes header, PRG-ROM and CHR-ROM: the image replaces the output only
// once it has been written whole (output_file.h); a device is written
// directly. Returns EXIT_WRITTEN, or the code of the message it printed;
// after a failure the old output is as it was.
int write_image(const char* program_name, const char* out_name, const nes_image* image) {
  const output_piece pieces[] = {
      {image->header, HEADER_SIZE},
      {image->prg_rom, image->prg_size},
      {image->chr_rom, image->chr_size},
  };
  int error = 0;
  switch (output_write_file(out_name, 0600, pieces, sizeof pieces / sizeof pieces[0], &error)) {
    case output_ok:
      return EXIT_WRITTEN;
    case output_open_failed:
      return print_usage(program_name);
    case output_write_failed:
    case output_commit_failed:
      break;
  }
  std::printf("Error writing %s: %s\n", out_name, std::strerror(error));
  return EXIT_WRITE_FAILED;
}

int report_status(npc_status status, const char* program_name) {
  switch (status) {
    case npc_ok: break;
    case npc_not_compressed: return print_usage(program_name);
    case npc_out_of_memory: std::printf("Out of memory.\n"); return EXIT_NO_MEMORY;
    case npc_prg_size_mismatch:
      std::printf("Error.  Decompressed PRG-ROM does not match expected size.\n");
      return EXIT_USAGE;
    case npc_chr_size_mismatch:
      std::printf("Error.  Decompressed CHR-ROM does not match expected size.\n");
      return EXIT_USAGE;
    case npc_truncated: std::printf("Error.  Truncated npc file.\n"); return EXIT_USAGE;
    case npc_corrupt: std::printf("Error.  Corrupt npc file.\n"); return EXIT_USAGE;
  }
  return EXIT_WRITTEN;
}

int run(int argc, char** argv) {
  // The result is not consulted: the run goes on whatever lzo_init returns.
  (void)lzo_init();

  // The usage line shows argv[0] exactly as given. With no name to show it
  // says "sorrel": an empty argument vector, which Linux (5.18 and later)
  // hands to the program as a single empty string, so an empty argv[0]
  // counts as no name too.
  const char* program_name =
      (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') ? argv[0] : "sorrel";
  if (argc != 3) return print_usage(program_name);
  const char* in_name = argv[1];
  const char* out_name = argv[2];

  // An empty file reaches unpack_npc as a container too short for its header.
  owned<input_data, input_free> container;
  int code = read_container(program_name, in_name, &container);
  if (code != EXIT_WRITTEN) return code;

  // Declared after the container, whose bytes it may view: released first.
  owned<nes_image, release_image> image;
  code = report_status(unpack_npc(container.bytes, container.size, &image), program_name);
  if (code == EXIT_WRITTEN) {
    code = write_image(program_name, out_name, &image);
    if (code == EXIT_WRITTEN) {
      // The sizes the header announces, not a count of what the writes took.
      std::printf("Outsize: %d\n", static_cast<int>(HEADER_SIZE + image.prg_size + image.chr_size));
    }
  }
  return code;
}

}  // namespace

int sorrel_main(int argc, char** argv) {
  const int code = run(argc, argv);
  std::fflush(stdout);
  return code;
}
