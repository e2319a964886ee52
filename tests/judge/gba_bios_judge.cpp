// SPDX-License-Identifier: MIT
// gba_bios_judge.cpp - runs a BIOS decompression call on mGBA's high-level
// BIOS, headless, from a ROM assembled here.
//
// The ROM: a cartridge (judge_machine.h), the code at 0x080000C0
// (hand-encoded ARM instructions, one comment each) and the stream at
// 0x08000100. The code puts the stream's
// address in r0 and the destination's in r1, calls the SWI, then stores a
// marker word in internal RAM and loops on itself; the judge runs frames
// until the marker is there or the bound is reached. The pointer ROM's code
// is the same but for its first instruction, which loads the stream's
// address from a literal word after the code instead of building it.
//
// mGBA's struct mCore changes shape with the library's build options, so
// <mgba/flags.h> (the options Debian built it with) comes before its other
// headers.
#include "gba_bios_judge.h"

#include <mgba/flags.h>

#include <mgba/core/core.h>

#include <algorithm>
#include <cstring>

#include "judge_machine.h"

namespace gba_bios_judge {

namespace {

using gba_judge_machine::JUDGE_CODE_OFFSET;
using gba_judge_machine::ROM_ADDRESS;
using gba_judge_machine::put_word;

constexpr uint32_t STREAM_OFFSET = 0x100;

std::vector<uint8_t> build_rom(uint8_t swi, const uint8_t* stream, size_t size, uint32_t destination) {
  std::vector<uint8_t> rom = gba_judge_machine::cartridge(STREAM_OFFSET + size);

  // The addresses are built with mov (an 8-bit value rotated) rather than
  // loaded from a literal pool: with a pool word naming work RAM, mGBA took
  // the first version of this ROM for a multiboot image (judge_machine.h).
  static_assert(ROM_ADDRESS + STREAM_OFFSET == 0x08000100, "the mov/add pair below builds 0x08000100");
  static_assert(MARKER_ADDRESS == 0x03000000, "the mov below builds 0x03000000");
  const size_t c = JUDGE_CODE_OFFSET;
  put_word(rom, c + 0x00, 0xE3A00408);  // mov r0, #0x08000000
  put_word(rom, c + 0x04, 0xE2800C01);  // add r0, r0, #0x100     r0 = the stream
  put_word(rom, c + 0x08, 0xE3A01400 | (destination >> 24));  // mov r1, #destination (0x02000000 or 0x06000000)
  put_word(rom, c + 0x0C, 0xEF000000 | (uint32_t{swi} << 16));  // swi swi << 16 (ARM state)
  put_word(rom, c + 0x10, 0xE3A02403);  // mov r2, #0x03000000    r2 = the marker's address
  put_word(rom, c + 0x14, 0xE59F3004);  // ldr r3, [pc, #4]       r3 = the marker (the word at 0xE0)
  put_word(rom, c + 0x18, 0xE5823000);  // str r3, [r2]
  put_word(rom, c + 0x1C, 0xEAFFFFFE);  // b .                    (wait here)
  put_word(rom, c + 0x20, MARKER_VALUE);

  if (size > 0) std::memcpy(&rom[STREAM_OFFSET], stream, size);
  return rom;
}

// One run over one pattern (pattern_xor 0x00 or 0xFF). Returns the status
// and fills output with the destination's first out_capacity bytes.
judge_status run_once(const std::vector<uint8_t>& rom, uint32_t destination, size_t out_capacity,
                      uint8_t pattern_xor, int max_frames, std::vector<uint8_t>* output) {
  gba_judge_machine::machine machine(rom);
  if (!machine.ok()) return judge_emulator_failed;
  mCore* core = machine.core();
  core->busWrite32(core, MARKER_ADDRESS, 0);
  // 32-bit writes: VRAM ignores or doubles single-byte writes.
  for (size_t i = 0; i < out_capacity; i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k) word |= uint32_t{static_cast<uint8_t>(judge_pattern_byte(i + k) ^ pattern_xor)} << (8 * k);
    core->busWrite32(core, destination + static_cast<uint32_t>(i), word);
  }
  judge_status status = judge_did_not_finish;
  for (int frame = 0; frame < max_frames; ++frame) {
    core->runFrame(core);
    if (core->busRead32(core, MARKER_ADDRESS) == MARKER_VALUE) {
      status = judge_finished;
      break;
    }
  }
  output->resize(out_capacity);
  for (size_t i = 0; i < out_capacity; ++i) {
    (*output)[i] = static_cast<uint8_t>(core->busRead8(core, destination + static_cast<uint32_t>(i)));
  }
  return status;
}

}  // namespace

const char* judge_status_name(judge_status status) {
  switch (status) {
    case judge_finished: return "finished";
    case judge_did_not_finish: return "did not finish";
    case judge_bad_request: return "bad request";
    case judge_emulator_failed: return "emulator failed";
  }
  return "unknown";
}

uint8_t judge_pattern_byte(size_t i) {
  // A multiplicative hash of the offset: no runs and no short period that a
  // decoder could reproduce by accident.
  const uint32_t x = static_cast<uint32_t>(i) * 0x9E3779B1u;
  return static_cast<uint8_t>((x >> 24) ^ (x >> 11) ^ 0x5A);
}

uint32_t judge_destination(uint8_t swi) {
  switch (swi) {
    case SWI_LZ77_VRAM:
    case SWI_RL_VRAM:
    case SWI_DIFF8_VRAM:
    case SWI_DIFF16:
      return VRAM_ADDRESS;
    default:
      return EWRAM_ADDRESS;
  }
}

judge_result judge_decode(uint8_t swi, const uint8_t* stream, size_t size, size_t out_capacity, int max_frames) {
  judge_result result;
  const uint32_t destination = judge_destination(swi);
  const size_t room = destination == VRAM_ADDRESS ? VRAM_SIZE : EWRAM_SIZE;
  if (swi < SWI_LZ77_WRAM || swi > SWI_DIFF16 || size > MAX_STREAM_SIZE || out_capacity > room ||
      (size > 0 && stream == nullptr) || max_frames < 1) {
    result.status = judge_bad_request;
    return result;
  }
  return judge_run_rom(build_rom(swi, stream, size, destination), destination, out_capacity, max_frames);
}

std::vector<uint8_t> judge_pointer_rom(uint8_t swi, const uint8_t* stream, size_t size, uint32_t stream_offset,
                                       size_t rom_size, uint8_t filler) {
  const size_t c = JUDGE_CODE_OFFSET;
  if (swi < SWI_LZ77_WRAM || swi > SWI_DIFF16 || rom_size < MIN_ROM_SIZE || rom_size % 4 != 0 ||
      stream_offset % 4 != 0 || stream_offset < STREAM_OFFSET || stream_offset > rom_size ||
      rom_size - stream_offset < size) {
    return {};
  }
  std::vector<uint8_t> rom = gba_judge_machine::cartridge(rom_size);
  std::fill(rom.begin() + STREAM_OFFSET, rom.end(), filler);
  const uint32_t destination = judge_destination(swi);
  static_assert(POINTER_OFFSET == JUDGE_CODE_OFFSET + 0x20, "the first ldr below reads the word at 0xE0");
  put_word(rom, c + 0x00, 0xE59F0018);  // ldr r0, [pc, #0x18]   r0 = the word at 0xE0: the stream
  put_word(rom, c + 0x04, 0xE3A01400 | (destination >> 24));  // mov r1, #destination
  put_word(rom, c + 0x08, 0xEF000000 | (uint32_t{swi} << 16));  // swi swi << 16 (ARM state)
  put_word(rom, c + 0x0C, 0xE3A02403);  // mov r2, #0x03000000    r2 = the marker's address
  put_word(rom, c + 0x10, 0xE59F3004);  // ldr r3, [pc, #4]       r3 = the marker (the word at 0xDC)
  put_word(rom, c + 0x14, 0xE5823000);  // str r3, [r2]
  put_word(rom, c + 0x18, 0xEAFFFFFE);  // b .                    (wait here)
  put_word(rom, c + 0x1C, MARKER_VALUE);
  put_word(rom, POINTER_OFFSET, ROM_ADDRESS + stream_offset);
  if (size > 0) std::memcpy(&rom[stream_offset], stream, size);
  return rom;
}

judge_result judge_run_rom(const std::vector<uint8_t>& rom, uint32_t destination, size_t out_capacity,
                           int max_frames) {
  judge_result result;
  const size_t room = destination == VRAM_ADDRESS ? VRAM_SIZE : destination == EWRAM_ADDRESS ? EWRAM_SIZE : 0;
  if (rom.size() < MIN_ROM_SIZE || out_capacity > room || max_frames < 1) {
    result.status = judge_bad_request;
    return result;
  }
  std::vector<uint8_t> complement_output;
  result.status = run_once(rom, destination, out_capacity, 0x00, max_frames, &result.output);
  if (result.status == judge_finished) {
    result.status = run_once(rom, destination, out_capacity, 0xFF, max_frames, &complement_output);
  }
  if (result.status != judge_finished) return result;
  result.written.resize(out_capacity);
  for (size_t i = 0; i < out_capacity; ++i) result.written[i] = result.output[i] == complement_output[i];
  return result;
}

}  // namespace gba_bios_judge
