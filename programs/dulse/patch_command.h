// SPDX-License-Identifier: MIT
// patch_command.h - `dulse patch create`, `dulse patch apply` and `dulse
// patch info`: the rows of the patch command's sub-commands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "command_line.h"
#include "patch/patch.h"

// What `dulse patch --help` prints.
extern const char PATCH_HELP[];

// The format a patch named `name` is written in: IPS when it ends in
// ".ips" (any case), BPS otherwise.
romtools::patch_format patch_format_for_name(const char* name);

// Writes to patch_name the patch in `format` that turns original into
// modified (the output replaced atomically) and says so on `status`
// (first the `before` bytes, then "PATCH: BPS patch of N bytes" and
// `tail`). modified_name names the
// modified file in the refusal of one too large for IPS. Returns the exit
// code.
int write_patch_file(const char* patch_name, romtools::patch_format format, const uint8_t* original,
                     size_t original_size, const uint8_t* modified, size_t modified_size,
                     const char* modified_name, const char* before, size_t before_size, const char* tail);

// create, apply and info, each named "patch SUB".
extern const command_spec PATCH_COMMANDS[];
extern const size_t PATCH_COMMAND_COUNT;
