// SPDX-License-Identifier: MIT
// gba_bios_judge.h - decodes a stream with an emulator's GBA BIOS, as a
// judge for the tests.
//
// Debian's mGBA library (libmgba) has a high-level BIOS of its own, so it
// needs no BIOS file. judge_decode builds a tiny ROM in memory that loads
// the stream's address and the destination's, calls one of the BIOS's
// decompression SWIs and then marks that it returned; it runs the emulator
// headless for a bounded number of frames and reads the destination back.
// The library is used only as a black box through its public headers.
// judge_run_rom runs a whole ROM the same way (one that dulse has patched,
// say), and judge_pointer_rom builds one whose code finds its stream
// through a pointer word, as a game finds its assets, so that moving the
// stream means rewriting that word.
//
// The destination is filled with a pattern before the call, and the call
// is made twice, the second time over the pattern's complement: a byte the
// BIOS stored is the same after both runs, a byte it never stored is not,
// so a byte that was never written cannot pass as decoded by luck.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gba_bios_judge {

// The BIOS calls that decode data (SWI numbers).
constexpr uint8_t SWI_LZ77_WRAM = 0x11;
constexpr uint8_t SWI_LZ77_VRAM = 0x12;
constexpr uint8_t SWI_HUFFMAN = 0x13;
constexpr uint8_t SWI_RL_WRAM = 0x14;
constexpr uint8_t SWI_RL_VRAM = 0x15;
constexpr uint8_t SWI_DIFF8_WRAM = 0x16;
constexpr uint8_t SWI_DIFF8_VRAM = 0x17;
constexpr uint8_t SWI_DIFF16 = 0x18;

// Where the output goes: work RAM (0x02000000, 256 KiB) for the Wram
// routines and Huffman, video RAM (0x06000000, 96 KiB) for the Vram ones
// and the 16-bit filter, which write 16 bits at a time.
constexpr uint32_t EWRAM_ADDRESS = 0x02000000;
constexpr size_t EWRAM_SIZE = 256 * 1024;
constexpr uint32_t VRAM_ADDRESS = 0x06000000;
constexpr size_t VRAM_SIZE = 96 * 1024;

// The largest stream judge_decode places in the ROM.
constexpr size_t MAX_STREAM_SIZE = 1024 * 1024;

// What a ROM's code stores, and where, once it is done: the judge runs
// frames until the word is there.
constexpr uint32_t MARKER_ADDRESS = 0x03000000;  // internal RAM, far below the BIOS's stacks
constexpr uint32_t MARKER_VALUE = 0x600DF00D;

// The smallest ROM the judge runs: mGBA takes some small ROMs for
// multiboot images and runs them from work RAM (where the Wram routines'
// output then overwrites the code); one larger than work RAM cannot be one.
constexpr size_t MIN_ROM_SIZE = 2 * EWRAM_SIZE;

// Where judge_pointer_rom keeps the stream's address: an aligned word after
// the cartridge header, which the code loads, as a game loads an asset's
// address from a table.
constexpr uint32_t POINTER_OFFSET = 0xE0;

enum judge_status {
  judge_finished,          // the SWI returned within the bound
  judge_did_not_finish,    // it had not returned after the bound's frames
  judge_bad_request,       // unknown SWI, stream too large, destination too small
  judge_emulator_failed,   // the emulator refused to start the ROM
};

const char* judge_status_name(judge_status status);

struct judge_result {
  judge_status status = judge_bad_request;
  // The destination's first out_capacity bytes after the run over the
  // pattern (judge_pattern_byte).
  std::vector<uint8_t> output;
  // written[i]: the byte at i was stored by the BIOS (it is the same after
  // the run over the pattern and the one over its complement).
  std::vector<bool> written;
};

// The byte the destination holds at offset i before the first run.
uint8_t judge_pattern_byte(size_t i);

// The destination the SWI writes to: VRAM for the Vram routines and the
// 16-bit filter, EWRAM for the others.
uint32_t judge_destination(uint8_t swi);

// REQUIRES: nothing; a request the judge cannot make is judge_bad_request.
// Decodes stream[0..size) (placed 4-byte aligned in ROM) with the given
// SWI and returns the destination's first out_capacity bytes. The
// emulator runs for at most max_frames frames (a frame is 1/60 s of GBA
// time); a call that has not returned by then is judge_did_not_finish.
judge_result judge_decode(uint8_t swi, const uint8_t* stream, size_t size, size_t out_capacity,
                          int max_frames = 60);

// A ROM of rom_size bytes of `filler` (rom_size at least MIN_ROM_SIZE)
// with a cartridge header, the stream at stream_offset (4-byte aligned,
// after the code, which ends before 0x100) and code that loads the
// stream's address from the word at POINTER_OFFSET, calls the SWI with the
// destination judge_destination gives, then stores MARKER_VALUE at
// MARKER_ADDRESS. Empty when the request does not fit.
std::vector<uint8_t> judge_pointer_rom(uint8_t swi, const uint8_t* stream, size_t size, uint32_t stream_offset,
                                       size_t rom_size, uint8_t filler);

// REQUIRES: nothing; a request the judge cannot make is judge_bad_request.
// Runs a whole ROM (a cartridge image as a file holds it, at least
// MIN_ROM_SIZE bytes) as judge_decode runs its own: its code must store
// MARKER_VALUE at MARKER_ADDRESS once done, and the result holds the
// first out_capacity bytes at destination (EWRAM_ADDRESS or VRAM_ADDRESS),
// after a run over the pattern and one over its complement.
judge_result judge_run_rom(const std::vector<uint8_t>& rom, uint32_t destination, size_t out_capacity,
                           int max_frames = 60);

}  // namespace gba_bios_judge
