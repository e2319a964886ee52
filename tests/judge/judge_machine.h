// SPDX-License-Identifier: MIT
// judge_machine.h - what the emulator judges share: a cartridge ROM built
// in memory and one headless mGBA core started on it.
//
// Both judges run Debian's mGBA library (libmgba) as a black box through its
// public headers. A ROM is a cartridge header whose first word branches to
// JUDGE_CODE_OFFSET, where the judge puts its hand-encoded ARM code. The ROM
// is always larger than work RAM: mGBA takes some small ROMs for multiboot
// images and runs them from work RAM, and one larger than work RAM cannot
// be one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct mCore;

namespace gba_judge_machine {

constexpr uint32_t ROM_ADDRESS = 0x08000000;
constexpr uint32_t JUDGE_CODE_OFFSET = 0xC0;
constexpr size_t JUDGE_MIN_ROM_SIZE = 512 * 1024;

// Stores word little-endian at rom[offset..offset+4).
void put_word(std::vector<uint8_t>& rom, size_t offset, uint32_t word);

// A ROM of at least size bytes (rounded up to whole words and to
// JUDGE_MIN_ROM_SIZE), zeros but for a valid cartridge header whose entry
// branches to JUDGE_CODE_OFFSET.
std::vector<uint8_t> cartridge(size_t size);

// One GBA core on a ROM, with a video buffer, reset and ready to run; its
// messages are dropped for the core's lifetime (the judges' results say
// what matters). ok() is false when the emulator refused to start.
class machine {
 public:
  // The machine keeps its own copy of the ROM, which the core reads from.
  explicit machine(std::vector<uint8_t> rom);
  ~machine();
  machine(const machine&) = delete;
  machine& operator=(const machine&) = delete;

  bool ok() const { return loaded_; }
  mCore* core() { return core_; }
  // The frame buffer as the core draws it: width() * height() pixels in
  // rows, each one mGBA color_t (see gba_video_judge.h for its layout).
  const std::vector<uint32_t>& video() const { return video_; }
  unsigned width() const { return width_; }
  unsigned height() const { return height_; }

 private:
  std::vector<uint8_t> rom_;
  mCore* core_ = nullptr;
  bool initialised_ = false;
  bool loaded_ = false;
  unsigned width_ = 0;
  unsigned height_ = 0;
  std::vector<uint32_t> video_;
};

}  // namespace gba_judge_machine
