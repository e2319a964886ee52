// SPDX-License-Identifier: MIT
// npc_commands.h - the NES side of dulse: `pack`, and what `info` says of
// an NPC container or an iNES image.
#pragma once

#include <cstddef>
#include <cstdint>

// `dulse pack [--fast] IN.nes OUT.npc`, operands checked. Returns the exit code.
int pack_command(const char* in_name, const char* out_name, bool fast);

// True when the data starts like an iNES image or NPC container ("NES" 1A).
bool looks_like_nes_file(const uint8_t* data, size_t size);

// Prints info's report on an NPC container or iNES image to standard
// output. Returns DULSE_EXIT_OK, or DULSE_EXIT_INVALID when the file is
// damaged (a container that sorrel refuses, an image shorter than its
// header says), or DULSE_EXIT_FILE when memory runs out.
int describe_nes_file(const char* name, const uint8_t* data, size_t size);
