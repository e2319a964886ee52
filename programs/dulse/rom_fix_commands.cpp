// SPDX-License-Identifier: MIT
// rom_fix_commands.cpp - `dulse free`, `fix` and `pad` over the library's
// free-space search (rom_free.h) and cartridge header (gba_header.h).
//
//   dulse free [--min=N] [--fill=BYTE] [--no-limit] [--json] ROM
//   dulse fix ROM
//   dulse pad --size=N [--fill=BYTE] ROM
//
// fix and pad change a ROM as insert does: read whole, changed in memory,
// and replaced through the shared output sequence (a file that cannot be
// replaced is rewritten in place only at its own size, so pad refuses one).
// Neither rewrites a ROM that needs no change.
#include "rom_fix_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli_support.h"
#include "json_report.h"
#include "rom/gba_header.h"
#include "rom/rom_free.h"
#include "rom/rom_scan.h"
#include "rom_commands.h"

using namespace romtools;

// The default of 64 quoted here is only text: free_command passes args.free_min on as it stands,
// so a new default has to change where that field gets its value as well as here.
const char FREE_HELP[] =
    "Usage: dulse free [--min=N] [--fill=BYTE] [--no-limit] [--json] ROM\n"
    "List the free space of the GBA ROM: each run of one byte, 0x00 or 0xFF,\n"
    "that starts at a 4-byte aligned offset after the cartridge header and is\n"
    "at least N bytes long, one line each: offset, end (the offset after its\n"
    "last byte), size and byte. No run takes a byte of a stream that scan\n"
    "lists, pointed at or not (a stream of zeros is data, not room), and none\n"
    "reaches past where the scan's work limit stopped it (a warning then, and\n"
    "exit status 1). insert --to=free takes the first run that fits.\n"
    "\n"
    "  --min=N      the shortest run listed (default 64)\n"
    "  --fill=BYTE  only runs of that byte (default: 0x00 and 0xFF)\n"
    "  --no-limit   let the scan decode every candidate, whatever it costs\n"
    "  --json       the same list as one JSON array, an object per run (see\n"
    "               dulse(1))\n";

const char FIX_HELP[] =
    "Usage: dulse fix ROM\n"
    "Set the GBA ROM's cartridge header right where the BIOS checks it: the\n"
    "fixed value 0x96 at 0xB2 and the header checksum at 0xBD (the complement\n"
    "check over 0xA0..0xBC), and say what changed, one line each ('header\n"
    "checksum 0xAB -> 0xCD'). A ROM that needs no change is not rewritten.\n"
    "Nothing else is written: not the logo, nor the entry branch.\n";

// The 0xFF default is chosen in pad_command, so the text and that line change together. free reads
// the same --fill option but without it looks for both bytes.
const char PAD_HELP[] =
    "Usage: dulse pad --size=N [--fill=BYTE] ROM\n"
    "Grow the GBA ROM to N bytes, a size a cartridge has: a power of two up\n"
    "to 33554432 (32 MiB, the GBA's cartridge space). The new bytes are the\n"
    "fill byte, 0xFF unless --fill says otherwise (what flash erases to).\n"
    "A ROM is never cut: a size below the ROM's is refused, and a ROM of\n"
    "that size already is not rewritten. The header is not changed (its\n"
    "checksum does not cover the size).\n"
    "\n"
    "  --size=N     the new size (decimal or 0x hexadecimal)\n"
    "  --fill=BYTE  the byte of the new space (default 0xFF)\n";

// --- free ---

int free_command(const command_arguments& args) {
  const char* name = args.operands[0];
  owned_input rom;
  int status = read_input(name, GBA_MAX_ROM_SIZE, &rom);
  if (status != DULSE_EXIT_OK) return status;
  rom_scan_options scan_options;
  if (args.no_limit) scan_options.work_limit = ROM_WORK_LIMIT_NONE;
  owned<rom_scan_result, rom_scan_free> listed;
  rom_free_options options;
  options.min_size = static_cast<uint32_t>(args.free_min);
  // Without --fill the field keeps the value rom_free_options starts with, and that is what asks
  // for runs of either byte.
  if (args.fill_given) options.fill = static_cast<int>(args.fill);
  owned<rom_free_result, rom_free_space_free> runs;
  // The order matters: the free-space search takes the scan's result, and || keeps it from running
  // on a scan that failed. Either failure is reported as lack of memory.
  if (rom_scan(rom.bytes, rom.size, scan_options, &listed) != rom_scan_ok ||
      rom_free_space(rom.bytes, rom.size, listed, options, &runs) != rom_scan_ok) {
    report(name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  // What follows prints only from runs and listed, so the image, which can be as large as
  // GBA_MAX_ROM_SIZE, need not stay in memory.
  rom.reset();
  if (args.json) {
    print_free_json(runs);
  } else {
    printf("offset    end           size  byte\n");
    for (size_t k = 0; k < runs.count; ++k) {
      const rom_free_run& r = runs.runs[k];
      // The end is exclusive: a run at 0x1000 of 64 bytes prints 0x001000, 0x001040, 64. Six
      // digits are a minimum, so offsets from 0x1000000 (16 MiB) up take seven.
      printf("0x%06X  0x%06X  %9u  0x%02X\n", r.offset, r.offset + r.size, r.size, r.byte);
    }
  }
  // A partial scan still has its list printed, as text or JSON; only the warning and the exit code
  // tell it from a full one.
  if (listed.unchecked == 0) return DULSE_EXIT_OK;
  // Standard output may be buffered, so the list is pushed out before the warning is reported.
  fflush(stdout);
  // A refusal, worded as a warning: --quiet does not keep it back.
  report(name, "warning: nothing from offset 0x%06X on is listed: the scan's work limit (%llu decoded %s) was "
         "reached there, so its streams are not known; use --no-limit", listed.first_unchecked,
         static_cast<unsigned long long>(listed.work_limit), bytes_word(listed.work_limit));
  return DULSE_EXIT_INVALID;
}

// --- fix and pad ---

namespace {

// Reads the ROM that `command` rewrites (a regular file or "-").
int read_rom(const char* name, const char* command, input_data* rom) {
  // This has to come before read_input, since the read itself is what would wait on a FIFO.
  const int status = check_regular_rom(name, command);
  if (status != DULSE_EXIT_OK) return status;
  return read_input(name, GBA_MAX_ROM_SIZE, rom);
}

}  // namespace

// Repairs the header in memory, writes the whole image back if needed, and only then prints what
// changed, so a failed write never claims a repair.
int fix_command(const command_arguments& args) {
  const char* name = args.operands[0];
  owned_input rom;
  int status = read_rom(name, "fix", &rom);
  if (status != DULSE_EXIT_OK) return status;
  // repair_gba_header is given no size, so the length of the image has to be considered here,
  // before the header bytes are touched.
  if (!has_gba_header_shape(rom.bytes, rom.size)) {
    report(name, "%s", not_a_rom_reason(rom.bytes, rom.size));
    return DULSE_EXIT_INVALID;
  }
  gba_header_repair repair;
  const bool changed = repair_gba_header(rom.bytes, &repair);
  // Standard output takes the ROM whatever it is: a filter passes it on.
  if (changed || is_standard_stream(name)) {
    status = write_output(name, rom.bytes, rom.size);
    if (status != DULSE_EXIT_OK) return status;
  }
  if (quiet_mode()) return DULSE_EXIT_OK;
  FILE* out = status_stream(name);
  // Both lines can appear in one run: 0xB2 lies in the range the checksum covers, so changing it
  // from 0x00 to 0x96 lowers the matching checksum by 0x96 (modulo 256).
  if (repair.fixed_changed) {
    fprintf(out, "%s: fixed value at 0xB2 0x%02X -> 0x%02X\n", name, repair.fixed_was, GBA_FIXED_VALUE);
  }
  if (repair.checksum_changed) {
    fprintf(out, "%s: header checksum 0x%02X -> 0x%02X\n", name, repair.checksum_was, repair.checksum_now);
  }
  if (!changed) fprintf(out, "%s: header checksum 0x%02X is right, nothing to change\n", name, repair.checksum_now);
  return DULSE_EXIT_OK;
}

// Grows the image in memory and writes it back whole. old_size keeps the size that was read,
// because rom.size is overwritten before the write and the messages need both.
int pad_command(const command_arguments& args) {
  const char* name = args.operands[0];
  // Zero counts as no size given, and is refused before the ROM is opened.
  if (args.pad_size == 0) {
    report("pad", "needs --size=N (see dulse pad --help)");
    return DULSE_EXIT_USAGE;
  }
  const size_t new_size = static_cast<size_t>(args.pad_size);
  const uint8_t fill = args.fill_given ? static_cast<uint8_t>(args.fill) : 0xFF;
  owned_input rom;
  int status = read_rom(name, "pad", &rom);
  if (status != DULSE_EXIT_OK) return status;
  const size_t old_size = rom.size;
  // Past this check new_size - old_size cannot wrap around, which the memset below depends on.
  if (old_size > new_size) {
    report(name, "%zu bytes, more than --size=%zu: pad never cuts a ROM", old_size, new_size);
    return DULSE_EXIT_INVALID;
  }
  if (old_size < new_size) {
    // The result goes to a separate pointer because a failed realloc leaves the old block
    // allocated; rom.bytes must still hold it so that it can be released.
    uint8_t* grown = static_cast<uint8_t*>(realloc(rom.bytes, new_size));
    if (grown == nullptr) {
      report(name, "%s", strerror(ENOMEM));
      return DULSE_EXIT_FILE;
    }
    // The old block may have moved, so rom takes the new pointer before anything else can return.
    rom.bytes = grown;
    // Only the tail is filled: growing 0x700000 bytes to 0x800000 sets 0x100000 bytes from offset
    // 0x700000 on.
    memset(grown + old_size, fill, new_size - old_size);
    rom.size = new_size;
  }
  // Compares old_size, since rom.size equals new_size by now in either case. An unchanged ROM is
  // still written when the name is a standard stream, as in fix.
  if (old_size < new_size || is_standard_stream(name)) {
    status = write_output(name, rom.bytes, rom.size);
    if (status != DULSE_EXIT_OK) return status;
  }
  if (quiet_mode()) return DULSE_EXIT_OK;
  if (old_size == new_size) {
    fprintf(status_stream(name), "%s: already %zu bytes, nothing to change\n", name, new_size);
  } else {
    fprintf(status_stream(name), "%s: padded from %zu to %zu bytes with 0x%02X\n", name, old_size, new_size, fill);
  }
  return DULSE_EXIT_OK;
}
