// sorrel_cli.cpp - the sorrel command line: sorrel <file.npc> <file.nes>.
//
// One straight pass: initialise LZO, read the container whole into one heap
// buffer, let unpack_npc decode it, then create the output and write header,
// PRG-ROM and CHR-ROM. Every outcome is one line on standard output and an
// exit code; this routine decides all of them and returns, nothing below it
// exits. The output file is opened only after the container has been decoded,
// so every failure before that leaves an existing output file untouched.
//
// Exit codes: 0 written, 1 usage / size mismatch / truncated or corrupt container,
// 2 out of memory, 3 input not read whole, 4 output not written or closed.
#include "sorrel_cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <lzo/lzo1x.h>

#include "npc_reader.h"
#include "output_file.h"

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

// Creates the output and writes header, PRG-ROM and CHR-ROM: the image
// replaces the output only once it has been written whole (output_file.h);
// a device is written directly. Returns EXIT_WRITTEN, or the code of the
// message it printed; after a failure the old output is as it was.
int write_image(const char* program_name, const char* out_name, const nes_image* image) {
  output_file out;
  if (output_open(&out, out_name, 0600) != 0) return print_usage(program_name);

  int error = output_write(&out, image->header, HEADER_SIZE);
  if (error == 0) error = output_write(&out, image->prg_rom, image->prg_size);
  if (error == 0) error = output_write(&out, image->chr_rom, image->chr_size);
  if (error != 0) {
    output_discard(&out);
  } else {
    error = output_commit(&out);
  }
  if (error != 0) {
    std::printf("Error writing %s: %s\n", out_name, std::strerror(error));
    return EXIT_WRITE_FAILED;
  }
  return EXIT_WRITTEN;
}

// Reads exactly `size` bytes. One read(2) returns at most 2 GiB - 4 KiB on
// Linux, and a signal may end one early, so the rest is asked for again
// until the file ends. The whole file is read, trailing data included: that
// is the size the file system reports, and what the reader's checks rely on.
bool read_all(int fd, uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;  // the file ended early
    done += static_cast<size_t>(n);
  }
  return true;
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

  const int in_fd = open(in_name, O_RDONLY);
  if (in_fd < 0) return print_usage(program_name);

  // A directory opens for reading but cannot be read; its st_size depends on
  // the file system, so it is refused before any size is used.
  struct stat in_stat;
  if (fstat(in_fd, &in_stat) != 0 || S_ISDIR(in_stat.st_mode) || in_stat.st_size < 0) {
    close(in_fd);
    std::printf("Error reading npc file.\n");
    return EXIT_READ_FAILED;
  }
  const size_t container_size = static_cast<size_t>(in_stat.st_size);

  // An empty file needs no buffer (malloc(0) may return null); it reaches
  // unpack_npc as a container too short for its header.
  static uint8_t empty_container[1];
  uint8_t* container = empty_container;
  if (container_size > 0) {
    container = static_cast<uint8_t*>(std::malloc(container_size));
    if (container == nullptr) {
      close(in_fd);
      std::printf("Out of memory.\n");
      return EXIT_NO_MEMORY;
    }
  }

  const bool read_whole = read_all(in_fd, container, container_size);
  close(in_fd);
  if (!read_whole) {
    if (container != empty_container) std::free(container);
    std::printf("Error reading npc file.\n");
    return EXIT_READ_FAILED;
  }

  nes_image image{};
  int code = report_status(unpack_npc(container, container_size, &image), program_name);
  if (code == EXIT_WRITTEN) {
    code = write_image(program_name, out_name, &image);
    if (code == EXIT_WRITTEN) {
      // The sizes the header announces, not a count of what the writes took.
      std::printf("Outsize: %d\n", static_cast<int>(HEADER_SIZE + image.prg_size + image.chr_size));
    }
  }

  release_image(&image);
  if (container != empty_container) std::free(container);
  return code;
}

}  // namespace

int sorrel_main(int argc, char** argv) {
  const int code = run(argc, argv);
  std::fflush(stdout);
  return code;
}
