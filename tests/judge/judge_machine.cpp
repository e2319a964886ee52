// SPDX-License-Identifier: MIT
// judge_machine.cpp - the cartridge and the headless core both judges run.
//
// mGBA's struct mCore changes shape with the library's build options, so
// <mgba/flags.h> (the options Debian built it with) comes before its other
// headers.
#include "judge_machine.h"

#include <mgba/flags.h>

#include <mgba-util/vfs.h>
#include <mgba/core/config.h>
#include <mgba/core/core.h>
#include <mgba/core/interface.h>
#include <mgba/core/log.h>
#include <mgba/gba/core.h>

#include <cstring>
#include <utility>

namespace gba_judge_machine {

// The judges read the frame buffer as 32-bit pixels: a library built with
// 16-bit colour would need another reading.
static_assert(sizeof(color_t) == sizeof(uint32_t), "mGBA built with 32-bit pixels");

namespace {

// mGBA reports what it does not like (a bad BIOS argument, a stub) through
// a logger; the messages are dropped rather than printed among the tests'
// output.
void drop_log(struct mLogger*, int, enum mLogLevel, const char*, va_list) {}

struct quiet_logger {
  mLogger logger{};
  mLogFilter filter{};
  quiet_logger() {
    mLogFilterInit(&filter);
    logger.log = drop_log;
    logger.filter = &filter;
    mLogSetDefaultLogger(&logger);
  }
  ~quiet_logger() {
    mLogSetDefaultLogger(nullptr);
    mLogFilterDeinit(&filter);
  }
};

// One logger for the process: the tests run their cores one at a time.
quiet_logger& the_quiet_logger() {
  static quiet_logger quiet;
  return quiet;
}

}  // namespace

void put_word(std::vector<uint8_t>& rom, size_t offset, uint32_t word) {
  for (int k = 0; k < 4; ++k) rom[offset + k] = static_cast<uint8_t>(word >> (8 * k));
}

std::vector<uint8_t> cartridge(size_t size) {
  size_t rom_size = (size + 3) & ~size_t{3};
  if (rom_size < JUDGE_MIN_ROM_SIZE) rom_size = JUDGE_MIN_ROM_SIZE;
  std::vector<uint8_t> rom(rom_size, 0);
  static_assert(JUDGE_CODE_OFFSET == 0xC0, "the branch below goes to 0x080000C0");
  put_word(rom, 0x00, 0xEA00002E);  // b 0x080000C0 (offset (0xC0 - 8) / 4)
  std::memcpy(&rom[0xA0], "ROMTOOLSJUDG", 12);  // game title
  std::memcpy(&rom[0xAC], "JUDG", 4);           // game code
  rom[0xB2] = 0x96;                             // fixed value
  uint8_t check = 0;
  for (size_t k = 0xA0; k < 0xBD; ++k) check = static_cast<uint8_t>(check - rom[k]);
  rom[0xBD] = static_cast<uint8_t>(check - 0x19);  // header complement check
  return rom;
}

machine::machine(std::vector<uint8_t> rom) : rom_(std::move(rom)) {
  the_quiet_logger();
  core_ = GBACoreCreate();
  if (core_ == nullptr) return;
  if (!core_->init(core_)) {
    core_ = nullptr;
    return;
  }
  initialised_ = true;
  // The configuration's defaults only: nothing is read from or written to
  // the user's mGBA configuration.
  mCoreInitConfig(core_, nullptr);
  core_->desiredVideoDimensions(core_, &width_, &height_);
  video_.assign(static_cast<size_t>(width_) * height_, 0);
  core_->setVideoBuffer(core_, reinterpret_cast<color_t*>(video_.data()), width_);
  VFile* rom_file = VFileFromConstMemory(rom_.data(), rom_.size());
  if (rom_file == nullptr) return;
  if (!core_->loadROM(core_, rom_file)) {
    rom_file->close(rom_file);
    return;
  }
  loaded_ = true;
  core_->reset(core_);
}

machine::~machine() {
  if (core_ == nullptr) return;
  if (loaded_) core_->unloadROM(core_);
  if (initialised_) {
    mCoreConfigDeinit(&core_->config);
    core_->deinit(core_);
  }
}

}  // namespace gba_judge_machine
