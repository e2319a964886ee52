// SPDX-License-Identifier: MIT
// program_texts.h - what kelp and sorrel print, written once for every test.
//
// The tests that run the programs (tests/programs, tests/hardening) compare
// standard output byte for byte with these texts. A text with a variable
// part is a function of that part; the table-driven tests pass placeholders
// such as "{out}" or "{ENOSPC}" and fill them in once the paths are known.
//
// tests/packaging/check_install.cmake reads KELP_BANNER, KELP_FORMAT_LINE and
// SORREL_USAGE from this file: each of them stays one string literal,
// `NAME = "text";` (a line break may follow the `=`), with no escape other
// than \n.
#pragma once

#include <cstddef>
#include <string>

// kelp: a banner line first, on every run that has a program name.
inline const std::string KELP_BANNER =
    "4K code-table compressor - Outputs in AGBCOMP LZ77 compatible format\n";
inline const std::string KELP_FORMAT_LINE = "Format kelp <in filename> <out filename>\n";
inline const std::string KELP_USAGE = KELP_BANNER + "\n" + KELP_FORMAT_LINE;
inline const std::string KELP_OK = KELP_BANNER + "Compressed OK.\n";
// An empty argument vector: this alone, without a line end.
inline const std::string KELP_NO_PROGRAM_NAME = "Error in Executable file";

inline std::string kelp_cannot_open(const std::string& in) {
  return KELP_BANNER + "??? " + in + "\n";
}
inline std::string kelp_too_large(const std::string& in) {
  return KELP_BANNER + "Too large: " + in + " (limit 16777215 bytes)\n";
}
inline std::string kelp_cannot_read(const std::string& in, const std::string& reason) {
  return KELP_BANNER + "Cannot read " + in + ": " + reason + "\n";
}
inline std::string kelp_cannot_write(const std::string& out, const std::string& reason) {
  return KELP_BANNER + "Cannot write " + out + ": " + reason + "\n";
}

// sorrel: one line per run. {argv0} is the program name as started.
inline const std::string SORREL_USAGE = "Usage: {argv0} <file.npc> <file.nes>\n";
inline const std::string SORREL_READ_FAILED = "Error reading npc file.\n";
inline const std::string SORREL_OUT_OF_MEMORY = "Out of memory.\n";
inline const std::string SORREL_PRG_MISMATCH =
    "Error.  Decompressed PRG-ROM does not match expected size.\n";
inline const std::string SORREL_CHR_MISMATCH =
    "Error.  Decompressed CHR-ROM does not match expected size.\n";
inline const std::string SORREL_TRUNCATED = "Error.  Truncated npc file.\n";
inline const std::string SORREL_CORRUPT = "Error.  Corrupt npc file.\n";

inline std::string sorrel_usage(const std::string& argv0) {
  std::string s = SORREL_USAGE;
  return s.replace(s.find("{argv0}"), 7, argv0);
}
inline std::string sorrel_outsize(size_t image_size) {
  return "Outsize: " + std::to_string(image_size) + "\n";
}
inline std::string sorrel_cannot_write(const std::string& out, const std::string& reason) {
  return "Error writing " + out + ": " + reason + "\n";
}
