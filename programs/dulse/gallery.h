// SPDX-License-Identifier: MIT
// gallery.h - `dulse scan --gallery=DIR`: a page that shows each stream a
// scan lists as a picture, beside what scan knows of it.
//
// DIR/index.html has one entry per listed stream (its offset, format, stored
// and decoded sizes, and the words that point at it), each with a picture
// DIR/stream-0xOFFSET.png of its decoded bytes read as 4bpp tiles. The page
// is one file that a browser opens from the disk: inline CSS, no script,
// images by relative path, every text that comes from the input escaped.
#pragma once

#include "command_line.h"
#include "io/input_file.h"
#include "pointers_command.h"
#include "rom/rom_scan.h"

// Before anything is read: --palette without --gallery, '-' as the
// directory, and '-' as both the ROM and the palette are usage errors
// (reported; DULSE_EXIT_USAGE). DULSE_EXIT_OK otherwise.
int check_gallery_options(const command_arguments& args);

// REQUIRES: args.gallery_dir is set; result and pointers are the scan of rom
// (find_scan_pointers), rom_name the ROM's name as given.
// Writes the gallery of the streams the scan lists (with --pointed, those
// that a word points at): creates the directory when it is missing, reads
// args.palette_name's first bank when given, and writes each picture and
// then the page, every file through the atomic output. Files of the
// directory that are not the gallery's are left alone. Reports a failure and
// returns its exit code; DULSE_EXIT_OK otherwise.
int write_scan_gallery(const command_arguments& args, const char* rom_name, const romtools::input_data& rom,
                       const romtools::rom_scan_result& result, const scan_pointers& pointers);
