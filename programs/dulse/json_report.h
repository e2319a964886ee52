// SPDX-License-Identifier: MIT
// json_report.h - what `dulse scan --json`, `free --json` and `info --json` print:
// the facts of the text reports, for scripts (the schema is in dulse(1)).
//
// Every number is a JSON number, offsets and addresses included; formats
// are named as --format names them; hashes are lowercase hexadecimal
// strings. The documents are written by nlohmann's JSON library, two
// spaces to a level, with a newline at the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rom/rom_scan.h"

#include "rom/rom_free.h"

struct scan_pointers;

// The first key of every JSON document dulse writes (scan, free, info and
// patch info): raised whenever a key is renamed, removed or changes its
// meaning, so that scripts can tell; keys added at the end of an object
// leave it as it is.
constexpr int JSON_SCHEMA_VERSION = 1;

// Prints the scan's streams (those pointed at alone, when pointed) as the
// document's array "streams", an object each, with where its pointers are.
void print_scan_json(const romtools::rom_scan_result& result, const scan_pointers& pointers, bool pointed);

// free --json: the runs as the document's array "runs".
void print_free_json(const romtools::rom_free_result& runs);

// info --json: one object per file, gathered by info_json_add and printed
// as the document's array "files" by info_json_print.
struct info_json;
info_json* info_json_new();
void info_json_print(info_json* all);  // and frees it

// Each adds the object of a file info recognises as that kind and returns
// the exit status the text report gives it (DULSE_EXIT_FILE when memory
// runs out, and then nothing is added).
int info_json_stream(info_json* all, const char* name, const uint8_t* data, size_t size);
int info_json_gba_rom(info_json* all, const char* name, const uint8_t* data, size_t size);
int info_json_nes_file(info_json* all, const char* name, const uint8_t* data, size_t size);
int info_json_unknown(info_json* all, const char* name, size_t size);
