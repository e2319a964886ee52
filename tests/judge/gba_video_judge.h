// SPDX-License-Identifier: MIT
// gba_video_judge.h - draws one frame of a given GBA video state on an
// emulator, as a judge for the graphics tests.
//
// judge_draw starts Debian's mGBA library (libmgba, a black box through its
// public headers) on a ROM that only loops on itself, lets it boot for one
// frame, then writes the whole video state straight into the machine
// through the core's bus: palette RAM and VRAM cleared and then given their
// bytes, every object hidden and then the given OAM entries, the display,
// background, scroll and affine registers. It then runs two frames, so that
// at least one whole frame is drawn from that state alone, and returns the
// 240x160 pixels of the last one.
//
// The frame buffer, as measured on this library (GbaVideoJudge.*):
//   - one 32-bit word a pixel (mGBA's color_t, 32 bits in Debian's build),
//     in rows of 240; red in bits 0-7, green 8-15, blue 16-23. The top byte
//     is not colour: it holds the renderer's own marks of what drew the
//     pixel (0x28 for a mode 3 bitmap pixel, 0xFC for the backdrop, seen
//     here), so drawn_bgr555 and drawn_rgb read the three channels only;
//   - a 5-bit channel c is widened to 8 bits as (c << 3) | (c >> 2), so the
//     top 5 bits of each channel are the BGR555 colour the hardware drew;
//   - with no background or object drawing a pixel, the backdrop, entry 0
//     of the background palette.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gba_video_judge {

constexpr int SCREEN_WIDTH = 240;
constexpr int SCREEN_HEIGHT = 160;

constexpr uint32_t VRAM_SIZE = 96 * 1024;
constexpr uint32_t PALETTE_SIZE = 512;     // each of the background and object palettes
constexpr uint32_t OAM_ENTRIES = 128;
// Where object tiles start in VRAM: character block 4 (modes 0-2), whose
// first half the bitmap modes (3-5) take, leaving them tiles 512-1023.
constexpr uint32_t OBJECT_TILES_OFFSET = 0x10000;
constexpr uint32_t CHARACTER_BLOCK_SIZE = 16 * 1024;
constexpr uint32_t SCREEN_BLOCK_SIZE = 2 * 1024;

// A background's control register (BGnCNT).
enum bg_size {
  // Text backgrounds: width x height in tiles.
  text_32x32 = 0,
  text_64x32 = 1,
  text_32x64 = 2,
  text_64x64 = 3,
  // Affine backgrounds: a square of this many tiles a side.
  affine_16 = 0,
  affine_32 = 1,
  affine_64 = 2,
  affine_128 = 3,
};

struct bg_control {
  int priority = 0;          // 0-3, 0 in front
  int character_block = 0;   // 0-3: tiles at character_block * 16 KiB
  bool bpp8 = false;         // 256-colour tiles (text backgrounds; affine ones always are)
  int screen_block = 0;      // 0-31: the map at screen_block * 2 KiB
  bool wraparound = false;   // affine backgrounds: repeat rather than show nothing outside
  int size = text_32x32;     // bg_size
  uint16_t reg() const;      // the register's value
};

struct background {
  bool enabled = false;
  bg_control control;
  // Text backgrounds: the screen's pixel (x, y) shows the background's pixel
  // ((x + scroll_x) mod width, (y + scroll_y) mod height); 9 bits each.
  uint16_t scroll_x = 0;
  uint16_t scroll_y = 0;
  // Affine backgrounds (2 and 3 in modes 1 and 2): the matrix (8.8 fixed
  // point) and the reference point (20.8 fixed point, the background pixel
  // shown at the screen's top left, times 256).
  int16_t pa = 0x100, pb = 0, pc = 0, pd = 0x100;
  int32_t ref_x = 0, ref_y = 0;
};

// One object's three attribute halfwords as OAM holds them.
struct oam_entry {
  uint16_t attr0 = 0;  // y bits 0-7, affine bit 8, hidden bit 9, 8bpp bit 13, shape bits 14-15
  uint16_t attr1 = 0;  // x bits 0-8, hflip bit 12, vflip bit 13, size bits 14-15
  uint16_t attr2 = 0;  // tile bits 0-9 (32-byte units), priority bits 10-11, bank bits 12-15
};

// The shape and size bits of an object of width x height pixels (one of
// the 12 object sizes); false when there is none of that size.
bool object_shape(int width, int height, int* shape, int* size);
// A regular (not affine) object showing tile at (x, y); 4bpp in bank, or
// 8bpp. REQUIRES: width x height is an object size.
oam_entry sprite(int x, int y, int width, int height, int tile, bool bpp8, int bank = 0, bool hflip = false,
                 bool vflip = false);

// Bytes to place in VRAM at offset (a multiple of 4: VRAM is written a
// word at a time).
struct vram_bytes {
  uint32_t offset = 0;
  std::vector<uint8_t> bytes;
};

struct video_state {
  int mode = 0;               // display mode 0-5
  bool frame_1 = false;       // modes 4 and 5: show the second frame (at VRAM 0xA000)
  bool objects = false;       // draw objects
  bool object_1d = true;      // object tiles in 1D mapping (a frame's tile rows one after another)
  background bg[4];
  std::vector<vram_bytes> vram;
  std::vector<uint8_t> bg_palette;   // at most PALETTE_SIZE bytes, from entry 0
  std::vector<uint8_t> obj_palette;  // at most PALETTE_SIZE bytes, from entry 0
  std::vector<oam_entry> oam;        // at most OAM_ENTRIES, from entry 0; the others hidden
};

enum draw_status {
  draw_ok,
  draw_bad_request,       // a mode over 5, bytes outside VRAM or a palette, too many entries
  draw_emulator_failed,   // the emulator refused to start the ROM
};

const char* draw_status_name(draw_status status);

struct frame {
  draw_status status = draw_bad_request;
  // SCREEN_WIDTH * SCREEN_HEIGHT pixels in rows, as the frame buffer holds them.
  std::vector<uint32_t> pixels;

  uint32_t raw(int x, int y) const { return pixels[static_cast<size_t>(y) * SCREEN_WIDTH + x]; }
  // The pixel's 8-bit channels as 0xRRGGBB.
  uint32_t drawn_rgb(int x, int y) const;
  // The pixel as BGR555 (each channel's top 5 bits).
  uint16_t drawn_bgr555(int x, int y) const;
};

// REQUIRES: nothing; a state the judge cannot set is draw_bad_request.
frame judge_draw(const video_state& state);

// The first pixel where the frame differs from expected(x, y) (BGR555), as
// "pixel (x, y): expected 0x..., drawn 0x...", or "" when every pixel of
// the screen agrees.
template <typename Expected>
std::string first_difference(const frame& drawn, Expected expected);

// A BGR555 colour from its channels (0-31 each).
constexpr uint16_t bgr555(unsigned r, unsigned g, unsigned b) {
  return static_cast<uint16_t>((r & 31) | (g & 31) << 5 | (b & 31) << 10);
}

// Palette bytes of BGR555 entries, little-endian.
std::vector<uint8_t> palette_bytes(const std::vector<uint16_t>& entries);

// ---------------------------------------------------------------------------

std::string describe_difference(int x, int y, uint16_t expected, uint16_t drawn);

template <typename Expected>
std::string first_difference(const frame& drawn, Expected expected) {
  if (drawn.status != draw_ok) return std::string("not drawn: ") + draw_status_name(drawn.status);
  for (int y = 0; y < SCREEN_HEIGHT; ++y) {
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
      const uint16_t want = static_cast<uint16_t>(expected(x, y));
      const uint16_t got = drawn.drawn_bgr555(x, y);
      if (want != got) return describe_difference(x, y, want, got);
    }
  }
  return "";
}

}  // namespace gba_video_judge
