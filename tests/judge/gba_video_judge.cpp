// SPDX-License-Identifier: MIT
// gba_video_judge.cpp - writes a video state into mGBA's machine through its
// bus and reads back the frame it draws.
//
// The ROM is a cartridge (judge_machine.h) whose code is one instruction
// that branches to itself: the CPU touches nothing, so what is drawn is
// the state the judge wrote. Palette RAM and OAM take 16-bit writes and VRAM
// 32-bit ones (the bus ignores or doubles 8-bit writes to them), so the
// judge writes only whole halfwords and words.
//
// mGBA's struct mCore changes shape with the library's build options, so
// <mgba/flags.h> (the options Debian built it with) comes before its other
// headers.
#include "gba_video_judge.h"

#include <mgba/flags.h>

#include <mgba/core/core.h>

#include <cstdio>

#include "judge_machine.h"

namespace gba_video_judge {

namespace {

constexpr uint32_t IO_ADDRESS = 0x04000000;
constexpr uint32_t PALETTE_ADDRESS = 0x05000000;  // background palette, then the object palette
constexpr uint32_t VRAM_ADDRESS = 0x06000000;
constexpr uint32_t OAM_ADDRESS = 0x07000000;

// The display and background registers, offsets from IO_ADDRESS.
constexpr uint32_t REG_DISPCNT = 0x00;
constexpr uint32_t REG_BG0CNT = 0x08;    // BGnCNT at 0x08 + 2n
constexpr uint32_t REG_BG0HOFS = 0x10;   // BGnHOFS at 0x10 + 4n, BGnVOFS 2 after it
constexpr uint32_t REG_BG2PA = 0x20;     // BG2 matrix and reference point; BG3's 0x10 after
constexpr uint32_t REG_BLDCNT = 0x50;

// attr0 of an object that is not drawn: bit 9 without bit 8.
constexpr uint16_t HIDDEN_OBJECT = 0x0200;

std::vector<uint8_t> looping_rom() {
  std::vector<uint8_t> rom = gba_judge_machine::cartridge(0);
  gba_judge_machine::put_word(rom, gba_judge_machine::JUDGE_CODE_OFFSET, 0xEAFFFFFE);  // b .
  return rom;
}

bool fits(uint64_t offset, uint64_t size, uint64_t room) { return offset <= room && size <= room - offset; }

bool valid(const video_state& state) {
  if (state.mode < 0 || state.mode > 5) return false;
  if (state.bg_palette.size() > PALETTE_SIZE || state.obj_palette.size() > PALETTE_SIZE) return false;
  if (state.bg_palette.size() % 2 != 0 || state.obj_palette.size() % 2 != 0) return false;
  if (state.oam.size() > OAM_ENTRIES) return false;
  for (const vram_bytes& v : state.vram) {
    if (!fits(v.offset, v.bytes.size(), VRAM_SIZE) || v.offset % 4 != 0) return false;
  }
  for (const background& bg : state.bg) {
    const bg_control& c = bg.control;
    if (c.priority < 0 || c.priority > 3 || c.character_block < 0 || c.character_block > 3 || c.screen_block < 0 ||
        c.screen_block > 31 || c.size < 0 || c.size > 3) {
      return false;
    }
  }
  return true;
}

void write_palette(mCore* core, uint32_t address, const std::vector<uint8_t>& bytes) {
  for (uint32_t i = 0; i < PALETTE_SIZE; i += 2) {
    const uint16_t entry = i < bytes.size() ? static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8) : 0;
    core->busWrite16(core, address + i, entry);
  }
}

void write_vram(mCore* core, const vram_bytes& v) {
  for (size_t i = 0; i < v.bytes.size(); i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4 && i + k < v.bytes.size(); ++k) word |= uint32_t{v.bytes[i + k]} << (8 * k);
    core->busWrite32(core, VRAM_ADDRESS + v.offset + static_cast<uint32_t>(i), word);
  }
}

void write_io16(mCore* core, uint32_t reg, uint16_t value) { core->busWrite16(core, IO_ADDRESS + reg, value); }

void write_state(mCore* core, const video_state& state) {
  // The display off while the memories are written, so that nothing drawn
  // in between can be taken for the state's frame.
  write_io16(core, REG_DISPCNT, 0x0080);  // forced blank
  write_palette(core, PALETTE_ADDRESS, state.bg_palette);
  write_palette(core, PALETTE_ADDRESS + PALETTE_SIZE, state.obj_palette);
  for (uint32_t i = 0; i < VRAM_SIZE; i += 4) core->busWrite32(core, VRAM_ADDRESS + i, 0);
  for (const vram_bytes& v : state.vram) write_vram(core, v);
  for (uint32_t k = 0; k < OAM_ENTRIES; ++k) {
    const oam_entry e = k < state.oam.size() ? state.oam[k] : oam_entry{HIDDEN_OBJECT, 0, 0};
    // The fourth halfword belongs to the affine matrices: zero, as no
    // object here is affine.
    const uint16_t words[4] = {e.attr0, e.attr1, e.attr2, 0};
    for (uint32_t h = 0; h < 4; ++h) core->busWrite16(core, OAM_ADDRESS + 8 * k + 2 * h, words[h]);
  }

  write_io16(core, REG_BLDCNT, 0);  // no blending
  for (int n = 0; n < 4; ++n) {
    const background& bg = state.bg[n];
    write_io16(core, REG_BG0CNT + 2 * n, bg.control.reg());
    write_io16(core, REG_BG0HOFS + 4 * n, bg.scroll_x);
    write_io16(core, REG_BG0HOFS + 4 * n + 2, bg.scroll_y);
    if (n >= 2) {
      const uint32_t base = REG_BG2PA + 0x10 * (n - 2);
      write_io16(core, base + 0x0, static_cast<uint16_t>(bg.pa));
      write_io16(core, base + 0x2, static_cast<uint16_t>(bg.pb));
      write_io16(core, base + 0x4, static_cast<uint16_t>(bg.pc));
      write_io16(core, base + 0x6, static_cast<uint16_t>(bg.pd));
      // The reference point's 28 bits, low halfword first.
      write_io16(core, base + 0x8, static_cast<uint16_t>(static_cast<uint32_t>(bg.ref_x)));
      write_io16(core, base + 0xA, static_cast<uint16_t>(static_cast<uint32_t>(bg.ref_x) >> 16));
      write_io16(core, base + 0xC, static_cast<uint16_t>(static_cast<uint32_t>(bg.ref_y)));
      write_io16(core, base + 0xE, static_cast<uint16_t>(static_cast<uint32_t>(bg.ref_y) >> 16));
    }
  }
  uint16_t dispcnt = static_cast<uint16_t>(state.mode);
  if (state.frame_1) dispcnt |= 1u << 4;
  if (state.object_1d) dispcnt |= 1u << 6;
  for (int n = 0; n < 4; ++n) {
    if (state.bg[n].enabled) dispcnt |= static_cast<uint16_t>(1u << (8 + n));
  }
  if (state.objects) dispcnt |= 1u << 12;
  write_io16(core, REG_DISPCNT, dispcnt);
}

}  // namespace

uint16_t bg_control::reg() const {
  return static_cast<uint16_t>((priority & 3) | (character_block & 3) << 2 | (bpp8 ? 1u : 0u) << 7 |
                               (screen_block & 31) << 8 | (wraparound ? 1u : 0u) << 13 | (size & 3) << 14);
}

bool object_shape(int width, int height, int* shape, int* size) {
  // [shape][size]: square, wide, tall.
  static const int widths[3][4] = {{8, 16, 32, 64}, {16, 32, 32, 64}, {8, 8, 16, 32}};
  static const int heights[3][4] = {{8, 16, 32, 64}, {8, 8, 16, 32}, {16, 32, 32, 64}};
  for (int s = 0; s < 3; ++s) {
    for (int z = 0; z < 4; ++z) {
      if (widths[s][z] == width && heights[s][z] == height) {
        *shape = s;
        *size = z;
        return true;
      }
    }
  }
  return false;
}

oam_entry sprite(int x, int y, int width, int height, int tile, bool bpp8, int bank, bool hflip, bool vflip) {
  int shape = 0;
  int size = 0;
  object_shape(width, height, &shape, &size);
  oam_entry e;
  e.attr0 = static_cast<uint16_t>((y & 0xFF) | (bpp8 ? 1u : 0u) << 13 | static_cast<unsigned>(shape) << 14);
  e.attr1 = static_cast<uint16_t>((x & 0x1FF) | (hflip ? 1u : 0u) << 12 | (vflip ? 1u : 0u) << 13 |
                                  static_cast<unsigned>(size) << 14);
  e.attr2 = static_cast<uint16_t>((tile & 0x3FF) | (bank & 15) << 12);
  return e;
}

const char* draw_status_name(draw_status status) {
  switch (status) {
    case draw_ok: return "ok";
    case draw_bad_request: return "bad request";
    case draw_emulator_failed: return "emulator failed";
  }
  return "unknown";
}

uint32_t frame::drawn_rgb(int x, int y) const {
  const uint32_t p = raw(x, y);
  return (p & 0xFF) << 16 | (p & 0xFF00) | ((p >> 16) & 0xFF);
}

uint16_t frame::drawn_bgr555(int x, int y) const {
  const uint32_t p = raw(x, y);
  return bgr555((p >> 3) & 31, (p >> 11) & 31, (p >> 19) & 31);
}

frame judge_draw(const video_state& state) {
  frame result;
  if (!valid(state)) return result;
  gba_judge_machine::machine machine(looping_rom());
  if (!machine.ok() || machine.width() != SCREEN_WIDTH || machine.height() != SCREEN_HEIGHT) {
    result.status = draw_emulator_failed;
    return result;
  }
  mCore* core = machine.core();
  // One frame of boot, so that whatever the reset leaves to the first
  // frame is done before the state is written.
  core->runFrame(core);
  write_state(core, state);
  core->runFrame(core);
  core->runFrame(core);
  result.pixels = machine.video();
  result.status = draw_ok;
  return result;
}

std::string describe_difference(int x, int y, uint16_t expected, uint16_t drawn) {
  char text[96];
  std::snprintf(text, sizeof text, "pixel (%d, %d): expected 0x%04X, drawn 0x%04X", x, y, expected, drawn);
  return text;
}

std::vector<uint8_t> palette_bytes(const std::vector<uint16_t>& entries) {
  std::vector<uint8_t> bytes;
  bytes.reserve(entries.size() * 2);
  for (uint16_t e : entries) {
    bytes.push_back(static_cast<uint8_t>(e));
    bytes.push_back(static_cast<uint8_t>(e >> 8));
  }
  return bytes;
}

}  // namespace gba_video_judge
