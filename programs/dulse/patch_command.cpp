// SPDX-License-Identifier: MIT
// patch_command.cpp - dulse's patch sub-commands over lib/patch.
//
// create reads both files whole and writes the patch; apply reads the ROM
// and the patch whole, and the library hands back the new file only once
// every check has passed (BPS: the source's size and CRC32, the patch's
// own CRC32, every action, the output's CRC32), so a refused patch never
// reaches the output, which stays as it was. The texts of the refusals are
// here, with the values the library found; each is exit status 1, as a bad
// stream is.
#include "patch_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <strings.h>

#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "json_report.h"
#include "patch/patch.h"

using namespace romtools;

// The extern declaration in patch_command.h, included above, is what gives this const array
// external linkage; without it a const at namespace scope is private to its file. It therefore
// stays outside the unnamed namespace, unlike the help texts of the sub-commands.
const char PATCH_HELP[] =
    "Usage: dulse patch create [--format=bps|ips] ORIGINAL MODIFIED PATCH\n"
    "       dulse patch apply ROM PATCH OUT\n"
    "       dulse patch info [--json] PATCH\n"
    "Make, apply and describe BPS and IPS patches, the way ROM changes are shared.\n"
    "\n"
    "Sub-commands:\n"
    "  create   PATCH turns ORIGINAL into MODIFIED (BPS unless PATCH ends in .ips)\n"
    "  apply    OUT is ROM with PATCH applied (either format, by its first bytes)\n"
    "  info     what PATCH says of itself: format, sizes, CRC32s, actions or records\n"
    "\n"
    "'dulse patch SUB-COMMAND --help' describes one.\n";

namespace {

// The limits here are written out by hand: 16777216 is 16 x 1024 x 1024, and the 256 MiB stands
// for FILE_LIMIT, which comes from PATCH_MAX_OUTPUT_SIZE. A change to either limit has to be
// repeated in this text.
const char CREATE_HELP[] =
    "Usage: dulse patch create [--format=bps|ips] ORIGINAL MODIFIED PATCH\n"
    "Write to PATCH the change from ORIGINAL to MODIFIED.\n"
    "\n"
    "  --format=F  bps or ips; without it, ips when PATCH ends in .ips, bps otherwise\n"
    "\n"
    "BPS records the size and CRC32 of both files and its own, and copies moved\n"
    "or repeated data from either file, so a moved stream costs a few bytes.\n"
    "IPS writes the changed runs (runs of one byte as run records) and, when\n"
    "MODIFIED is shorter, the size to cut to; its offsets end at 16 MiB, so a\n"
    "MODIFIED file larger than 16777216 bytes is refused.\n"
    "ORIGINAL and MODIFIED may each be at most 256 MiB.\n";

const char APPLY_HELP[] =
    "Usage: dulse patch apply ROM PATCH OUT\n"
    "Write to OUT the file PATCH makes of ROM; PATCH is BPS or IPS, as its first\n"
    "bytes say. A BPS patch is refused when ROM is not the size or CRC32 it is\n"
    "for, when its own CRC32 is wrong, and when the result's CRC32 is not the\n"
    "one it records; any patch is refused when it is cut short or reaches\n"
    "outside the files. A refused patch writes nothing: OUT stays as it was.\n";

const char INFO_HELP[] =
    "Usage: dulse patch info [--json] PATCH\n"
    "Describe PATCH without applying it: BPS (the source's and target's sizes and\n"
    "CRC32s, the patch's CRC32, the metadata's size, the count of each action) or\n"
    "IPS (records, run records, the output's least size, the size it is cut to).\n"
    "Exit status 1 for a file that is not a patch or is damaged.\n"
    "\n"
    "  --json   the same facts as one JSON object (see dulse(1))\n";

// ROM-sized inputs: the library makes no output past this.
constexpr size_t FILE_LIMIT = static_cast<size_t>(PATCH_MAX_OUTPUT_SIZE);
// A patch may be a little larger than its target (every byte new, and the
// actions' headers).
constexpr size_t PATCH_LIMIT = FILE_LIMIT + (size_t{1} << 20);

// Any value other than patch_format_bps reads as "IPS", so callers settle that the data is a patch
// before they print this word.
const char* format_word(patch_format format) { return format == patch_format_bps ? "BPS" : "IPS"; }

// The length test comes first because name + n - 4 would point before the string for a shorter
// name. For "a.IPS", n is 5 and the comparison starts at index 1, where ".IPS" matches whatever
// its case; a name that is only ".ips" matches too.
bool ends_with_ips(const char* name) {
  const size_t n = strlen(name);
  return n >= 4 && strcasecmp(name + n - 4, ".ips") == 0;
}

// uint64_t is unsigned long on some platforms and unsigned long long on others; the cast makes the
// argument fit %llu and %llx on both.
unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// Reads both files, then leaves the making, writing and reporting to write_patch_file. The three
// operands are indexed without a check here, relying on the count of 3 in this command's row of
// PATCH_COMMANDS.
int create_command(const command_arguments& args) {
  const char* original_name = args.operands[0];
  const char* modified_name = args.operands[1];
  const char* patch_name = args.operands[2];
  // Standard input can be read to its end only once, so the second file would find nothing left.
  // The test comes before either read, so no input is consumed when the command is refused.
  if (is_standard_stream(original_name) && is_standard_stream(modified_name)) {
    report("patch create", "ORIGINAL and MODIFIED cannot both be standard input");
    return DULSE_EXIT_USAGE;
  }
  // An explicit --format wins over the name: --format=bps with a patch called out.ips still writes
  // BPS.
  const patch_format format = args.patch_format_given ? args.patch_format : patch_format_for_name(patch_name);
  owned_input original;
  int status = read_input(original_name, FILE_LIMIT, &original);
  if (status != DULSE_EXIT_OK) return status;
  owned_input modified;
  status = read_input(modified_name, FILE_LIMIT, &modified);
  if (status != DULSE_EXIT_OK) return status;
  // The empty texts with a size of 0 add nothing before or after the line that write_patch_file
  // prints.
  return write_patch_file(patch_name, format, original.bytes, original.size, modified.bytes, modified.size,
                          modified_name, "", 0, "");
}

// Reports a refused apply, naming the file at fault.
void report_refusal(const char* rom_name, const char* patch_name, const patch_result& r) {
  // What actual and expected hold depends on the status: sizes in some cases, CRC32s in others,
  // and for patch_output_too_large the second is the limit. The two source mismatches name the
  // ROM, since the patch itself may be fine, and the rest name the patch. A status with no case of
  // its own gets only its phrase, without the figures.
  switch (r.status) {
    case patch_source_size_mismatch:
      report(rom_name, "not the file %s is for: %llu %s, the patch is for %llu", patch_name, ull(r.actual),
             bytes_word(r.actual), ull(r.expected));
      return;
    case patch_source_crc_mismatch:
      // The CRC32s travel in 64-bit fields, hence the ll; the width of 8 keeps leading zeros, so
      // 0x1A2B prints as 00001a2b.
      report(rom_name, "not the file %s is for: CRC32 %08llx, the patch is for %08llx", patch_name, ull(r.actual),
             ull(r.expected));
      return;
    case patch_patch_crc_mismatch:
      report(patch_name, "damaged: its CRC32 is %08llx, it records %08llx", ull(r.actual), ull(r.expected));
      return;
    case patch_target_crc_mismatch:
      report(patch_name, "the patched file's CRC32 is %08llx, the patch records %08llx", ull(r.actual),
             ull(r.expected));
      return;
    case patch_target_incomplete:
      report(patch_name, "the actions end at %llu %s, before the target size (%llu)", ull(r.actual),
             bytes_word(r.actual), ull(r.expected));
      return;
    case patch_ips_truncation_past_end:
      report(patch_name, "the size to cut to (%llu %s) is past the end of the output (%llu)", ull(r.actual),
             bytes_word(r.actual), ull(r.expected));
      return;
    case patch_output_too_large:
      report(patch_name, "the output would be %llu bytes, past the limit of %llu", ull(r.actual), ull(r.expected));
      return;
    default:
      report(patch_name, "%s", patch_status_phrase(r.status));
      return;
  }
}

int apply_command(const command_arguments& args) {
  const char* rom_name = args.operands[0];
  const char* patch_name = args.operands[1];
  const char* out_name = args.operands[2];
  // As in create_command, one standard input cannot supply two files, and this is settled before
  // anything is read.
  if (is_standard_stream(rom_name) && is_standard_stream(patch_name)) {
    report("patch apply", "ROM and PATCH cannot both be standard input");
    return DULSE_EXIT_USAGE;
  }
  owned_input rom;
  int status = read_input(rom_name, FILE_LIMIT, &rom);
  if (status != DULSE_EXIT_OK) return status;
  owned_input patch;
  // The patch gets the larger PATCH_LIMIT: with a FILE_LIMIT of 256 MiB that is 257 MiB, so a
  // patch somewhat longer than the largest target can still be read.
  status = read_input(patch_name, PATCH_LIMIT, &patch);
  if (status != DULSE_EXIT_OK) return status;
  patch_output out;
  const patch_result r = patch_apply(rom.bytes, rom.size, patch.bytes, patch.size, &out);
  // Running out of memory says nothing about the patch, so it is taken out before report_refusal
  // and has the exit code of a file error, not that of a refusal.
  if (r.status == patch_out_of_memory) {
    report(patch_name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  if (r.status != patch_ok) {
    report_refusal(rom_name, patch_name, r);
    return DULSE_EXIT_INVALID;
  }
  // Nothing below reads the ROM, so its buffer is given back before the write. The patch has to
  // stay, because patch_format_of still reads its bytes.
  rom.reset();
  // The size is copied because the closing message is printed after patch_output_free has been
  // given the output.
  const size_t out_size = out.size;
  // The result of patch_format_of can be ignored here: patch_apply has already accepted these
  // bytes as a patch.
  patch_format format = patch_format_bps;
  patch_format_of(patch.bytes, patch.size, &format);
  status = write_output(out_name, out.bytes, out.size);
  // Freed before the status is looked at, so a failed write releases the buffer as well.
  patch_output_free(&out);
  if (status == DULSE_EXIT_OK && !quiet_mode()) {
    fprintf(status_stream(out_name), "%s: %zu %s, %s patch %s applied\n", out_name, out_size, bytes_word(out_size),
            format_word(format), patch_name);
  }
  return status;
}

// Only 1 takes the singular; zero gives "0 source reads".
const char* plural(uint64_t n, const char* one, const char* many) { return n == 1 ? one : many; }

int info_command(const command_arguments& args) {
  const char* name = args.operands[0];
  owned_input patch;
  const int status = read_input(name, PATCH_LIMIT, &patch);
  if (status != DULSE_EXIT_OK) return status;
  patch_info info;
  // The fields of info are used below only where r.status is patch_ok; keep any new use behind the
  // same test.
  const patch_result r = patch_describe(patch.bytes, patch.size, &info);
  patch_format format = patch_format_bps;
  // Asked apart from patch_describe, so that a patch that is damaged further on can still be named
  // by its format.
  const bool is_patch = patch_format_of(patch.bytes, patch.size, &format);
  if (args.json) {
    // ordered_json keeps the order of insertion, so the assignments below also fix the order of
    // the keys in the output.
    nlohmann::ordered_json o;
    o["schema"] = JSON_SCHEMA_VERSION;
    o["file"] = name;
    o["format"] = is_patch ? (format == patch_format_bps ? "bps" : "ips") : nullptr;
    o["ok"] = r.status == patch_ok;
    if (r.status != patch_ok) o["reason"] = patch_status_phrase(r.status);
    if (r.status == patch_ok && format == patch_format_bps) {
      // Each row holds eight hexadecimal digits and the terminating zero. The json object copies
      // the text into a string of its own, so these arrays may go out of scope before dump runs.
      char crc[3][9];
      snprintf(crc[0], sizeof crc[0], "%08x", info.source_crc);
      snprintf(crc[1], sizeof crc[1], "%08x", info.target_crc);
      snprintf(crc[2], sizeof crc[2], "%08x", info.patch_crc);
      o["source_size"] = info.source_size;
      o["source_crc32"] = crc[0];
      o["target_size"] = info.target_size;
      o["target_crc32"] = crc[1];
      o["patch_crc32"] = crc[2];
      o["metadata_size"] = info.metadata_size;
      o["source_reads"] = info.source_reads;
      o["target_reads"] = info.target_reads;
      o["source_copies"] = info.source_copies;
      o["target_copies"] = info.target_copies;
    } else if (r.status == patch_ok) {
      o["records"] = info.records;
      o["run_records"] = info.run_records;
      o["target_size"] = info.target_size;
      // A default-constructed json value is null, so the key is present even when the patch cuts
      // nothing. Both arms are wrapped because the conditional operator needs one common type.
      o["truncate_size"] = info.truncates ? nlohmann::ordered_json(info.truncate_size) : nlohmann::ordered_json();
    }
    fputs((o.dump(2) + "\n").c_str(), stdout);
    return r.status == patch_ok ? DULSE_EXIT_OK : DULSE_EXIT_INVALID;
  }
  // This test has to precede the damage report: when no format was recognised, format still holds
  // its initial BPS, and the message below would name the wrong kind.
  if (!is_patch) {
    printf("%s: not a BPS or IPS patch\n", name);
    return DULSE_EXIT_INVALID;
  }
  if (r.status != patch_ok) {
    printf("%s: %s patch, damaged: %s\n", name, format_word(format), patch_status_phrase(r.status));
    return DULSE_EXIT_INVALID;
  }
  printf("%s: %s patch\n", name, format_word(format));
  if (format == patch_format_bps) {
    printf("  source: %llu %s, CRC32 %08x\n", ull(info.source_size), bytes_word(info.source_size), info.source_crc);
    printf("  target: %llu %s, CRC32 %08x\n", ull(info.target_size), bytes_word(info.target_size), info.target_crc);
    printf("  patch CRC32: %08x\n", info.patch_crc);
    printf("  metadata: %llu %s\n", ull(info.metadata_size), bytes_word(info.metadata_size));
    printf("  actions: %llu %s, %llu %s, %llu %s, %llu %s\n", ull(info.source_reads),
           plural(info.source_reads, "source read", "source reads"), ull(info.target_reads),
           plural(info.target_reads, "target read", "target reads"), ull(info.source_copies),
           plural(info.source_copies, "source copy", "source copies"), ull(info.target_copies),
           plural(info.target_copies, "target copy", "target copies"));
  } else {
    // info.records leaves out the run records, so the total is a sum: 5 and 2 print as "7, 2 of
    // them runs". The JSON report gives the two counts separately.
    printf("  records: %llu, %llu of them %s\n", ull(info.records + info.run_records), ull(info.run_records),
           plural(info.run_records, "a run", "runs"));
    // Without a size to cut to, the length of the output depends on the ROM, since a longer ROM
    // keeps its tail; only a lower bound can be told from the patch alone.
    if (info.truncates) {
      printf("  output: cut to %llu %s\n", ull(info.truncate_size), bytes_word(info.truncate_size));
    } else {
      printf("  output: at least %llu %s\n", ull(info.target_size), bytes_word(info.target_size));
    }
  }
  return DULSE_EXIT_OK;
}

const option_spec CREATE_OPTIONS[] = {{"--format", value_taken, option_patch_format}};
const option_spec INFO_OPTIONS[] = {{"--json", value_none, option_json}};

}  // namespace

// Each row ties a name to its help, options, operand counts and handler. The counts must agree
// with the operands the handler indexes. The apply row has no options, hence the null table with a
// count of 0.
const command_spec PATCH_COMMANDS[] = {
    {"patch create", CREATE_HELP, CREATE_OPTIONS, std::size(CREATE_OPTIONS), 3, 3, "ORIGINAL, MODIFIED and PATCH",
     create_command},
    {"patch apply", APPLY_HELP, nullptr, 0, 3, 3, "ROM, PATCH and OUT", apply_command},
    {"patch info", INFO_HELP, INFO_OPTIONS, std::size(INFO_OPTIONS), 1, 1, "PATCH", info_command},
};
// The header declares the array without a bound, so std::size does not work on it in other files;
// they need this count.
const size_t PATCH_COMMAND_COUNT = std::size(PATCH_COMMANDS);

patch_format patch_format_for_name(const char* name) { return ends_with_ips(name) ? patch_format_ips : patch_format_bps; }

// Both creation functions fill the same patch_output, so the writing, freeing and reporting after
// them are shared by the two formats.
int write_patch_file(const char* patch_name, patch_format format, const uint8_t* original, size_t original_size,
                     const uint8_t* modified, size_t modified_size, const char* modified_name, const char* before,
                     size_t before_size, const char* tail) {
  patch_output patch;
  const patch_status made = format == patch_format_bps
                                ? bps_create(original, original_size, modified, modified_size, &patch)
                                : ips_create(original, original_size, modified, modified_size, &patch);
  // The modified file is what is too large, so the message names it instead of the patch, and the
  // exit code is that of invalid input.
  if (made == patch_ips_file_too_large) {
    report(modified_name, "%zu %s: IPS offsets end at 16 MiB (16777216 bytes); BPS has no such limit", modified_size,
           bytes_word(modified_size));
    return DULSE_EXIT_INVALID;
  }
  // Whatever other failure comes back is reported as lack of memory, so a new status from
  // bps_create or ips_create needs a test of its own above this one.
  if (made != patch_ok) {
    report(patch_name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  // Copied for the message below, which is printed after the patch buffer has been freed.
  const size_t patch_size = patch.size;
  const int status = write_output(patch_name, patch.bytes, patch.size);
  patch_output_free(&patch);
  // Nothing is said unless the write succeeded, so `before` never announces a patch that was not
  // written. It goes out by its length, so it needs no terminating zero, whereas `tail` is printed
  // with %s and does.
  if (status == DULSE_EXIT_OK && !quiet_mode()) {
    fwrite(before, 1, before_size, status_stream(patch_name));
    fprintf(status_stream(patch_name), "%s: %s patch of %zu %s%s\n", patch_name, format_word(format), patch_size,
            bytes_word(patch_size), tail);
  }
  return status;
}
