// SPDX-License-Identifier: MIT
// npc_commands.h - the NES side of dulse: `pack`, and what `info` says of
// an NPC container or an iNES image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ines/ines_header.h"
#include "npc/npc_reader.h"

// `dulse pack [--fast] IN.nes OUT.npc`, operands checked. Returns the exit code.
int pack_command(const char* in_name, const char* out_name, bool fast);

// True when the data starts like an iNES image or NPC container ("NES" 1A).
bool looks_like_nes_file(const uint8_t* data, size_t size);

// True when the data is an NPC container that sorrel unpacks: the iNES
// signature, a section flagged as compressed, and no fault in reading it.
bool is_npc_container(const uint8_t* data, size_t size);

// Room that refused_container_is_image's reason needs, terminating zero included.
constexpr size_t NPC_REFUSAL_MAX = 160;

// A file flagged as a container (bit 7 of header byte 4 or 5) may be a plain
// iNES image all the same: one of 128 PRG-ROM units or more sets bit 7 of
// byte 4 by its size alone. Such a file is taken for the image when sorrel
// refuses the container (layout.status is not npc_ok) and the header, read
// as an image's, announces exactly the file's size. Then returns true and
// writes, as one line without a line end, where the container reading
// fails ("PRG-ROM: the file ends before the section does"); false
// otherwise. REQUIRES: reason has NPC_REFUSAL_MAX bytes; no section of
// layout is npc_section_no_memory.
bool refused_container_is_image(const romtools::ines_header& h, size_t size, const romtools::npc_layout& layout,
                                char* reason);

// Prints info's report on an NPC container or iNES image to standard
// output (the image, with a line on the container reading, when
// refused_container_is_image says so). Returns DULSE_EXIT_OK, or DULSE_EXIT_INVALID when the file is
// damaged (a container that sorrel refuses, an image shorter than its
// header says), or DULSE_EXIT_FILE when memory runs out.
int describe_nes_file(const char* name, const uint8_t* data, size_t size);
