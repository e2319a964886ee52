// SPDX-License-Identifier: MIT
// npc_model.h - what unpack_npc must make of any bytes, written from the
// container format alone.
//
// The one model of the reader's rules, shared by the reader's tests
// (npc_reader_test.cpp, every prefix of a container) and the fuzz target
// (fuzz/npc_reader_fuzz.cpp, arbitrary bytes). It decodes compressed sections
// with liblzo2 itself, never with anything of sorrel's, and keeps the same
// order of checks as the format page's table of invalid containers: header,
// then the PRG-ROM section (with the overlap check: a stream that decodes
// only with input beyond its block_length is corrupt), then the CHR-ROM
// section. lzo_init must have been called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "npc/npc_reader.h"

struct npc_model_result {
  romtools::npc_status status = romtools::npc_ok;
  size_t prg_offset = 0;  // where a plain PRG-ROM section starts
  size_t chr_offset = 0;  // where a plain CHR-ROM section starts
  std::vector<uint8_t> prg;  // on npc_ok, the bytes of both sections
  std::vector<uint8_t> chr;
};

// The outcome the container of `size` bytes at `data` must have.
npc_model_result model_unpack(const uint8_t* data, size_t size);
