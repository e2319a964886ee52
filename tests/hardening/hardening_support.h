// hardening_support.h - files, directories and program inputs, shared by the
// fault-injection tests and the valgrind driver; the programs themselves are
// started with test_support::run_program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run_program.h"

namespace hardening {

// A fresh directory under TMPDIR (or /tmp), removed with everything in it by
// the destructor.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

using bytes = std::vector<uint8_t>;

void write_file(const std::string& path, const bytes& data);
bool read_file(const std::string& path, bytes* data);
bytes to_bytes(const std::string& s);

bool is_char_device(const std::string& path);

// True when /dev/full is still the full-disk device (character device 1,7).
// When a faulty program has removed or replaced it, it is put back for what
// runs next (as root), and false is returned with the details in *problem.
bool dev_full_intact(std::string* problem);
bool is_directory(const std::string& path);
bool exists(const std::string& path);

// LZO1X-1 stream of data, from liblzo2's own compressor.
bytes lzo_compress(const bytes& data);

// Deterministic ROM-like contents: runs, ramps and noise.
bytes rom_bytes(size_t size, uint32_t seed);

// An NPC container laid out as the format describes: the 16-byte header
// with bytes 4 and 5 as given, then each section plain or as a compressed
// block (block_length = 8 + stream, block_reserved = 0). The section
// contents must have the sizes the two bytes announce, unless a test wants
// a size mismatch.
bytes npc_container(uint8_t byte4, uint8_t byte5, const bytes& prg, const bytes& chr);

// The plain iNES image such a container becomes: the header with bit 7 of
// bytes 4 and 5 cleared, then PRG-ROM and CHR-ROM.
bytes ines_image(uint8_t byte4, uint8_t byte5, const bytes& prg, const bytes& chr);

}  // namespace hardening
