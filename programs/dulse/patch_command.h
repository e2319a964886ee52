// SPDX-License-Identifier: MIT
// patch_command.h - `dulse patch create`, `dulse patch apply` and `dulse
// patch info`: the rows of the patch command's sub-commands.
#pragma once

#include <cstddef>

#include "command_line.h"

// What `dulse patch --help` prints.
extern const char PATCH_HELP[];

// create, apply and info, each named "patch SUB".
extern const command_spec PATCH_COMMANDS[];
extern const size_t PATCH_COMMAND_COUNT;
