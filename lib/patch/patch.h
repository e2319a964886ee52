// SPDX-License-Identifier: MIT
// patch.h - BPS and IPS patches: apply either, describe either, create
// either from an original and a modified file.
//
// A patch carries the change from one file to another, so that a ROM hack
// is shared without the ROM. BPS ("BPS1") states the sizes of both files and
// the CRC32 of both and of itself, and its actions read from the source,
// from the patch, or copy from anywhere in the source or in the target
// written so far: a moved block costs a few bytes. IPS ("PATCH") is a list
// of records, each bytes (or one byte repeated) to write at a 24-bit offset,
// ended by "EOF" and optionally a 3-byte size the output is cut to. The
// bytes of both are described in docs/patch-formats.md.
//
// Every function returns a patch_status and never prints; an output is a
// malloc'd buffer that the caller frees (patch_output_free) and is given
// only with patch_ok: an apply that fails at its last check (BPS's target
// CRC32) gives nothing. No output larger than PATCH_MAX_OUTPUT_SIZE is
// allocated or written, whatever a patch declares.
#pragma once

#include <cstddef>
#include <cstdint>

namespace romtools {

// The largest output an apply makes and the largest file a create reads:
// eight times the largest GBA ROM, far beyond any ROM a patch is for, and
// small enough that a hostile patch cannot make a run allocate more.
constexpr uint64_t PATCH_MAX_OUTPUT_SIZE = uint64_t{256} << 20;
// IPS writes 3-byte offsets: its files end at 16 MiB.
constexpr uint64_t IPS_MAX_FILE_SIZE = uint64_t{1} << 24;

enum patch_status {
  patch_ok,
  patch_truncated,              // the patch ends before its header or footer does
  patch_bad_magic,              // neither "BPS1" nor "PATCH"
  patch_number_overflow,        // BPS: a number past 64 bits
  patch_number_unterminated,    // BPS: a number runs into the footer
  patch_output_too_large,       // the output is past PATCH_MAX_OUTPUT_SIZE (expected: the limit, actual: its size)
  patch_read_past_source,       // BPS SourceRead past the source's end
  patch_write_past_target,      // BPS: an action past the declared target size
  patch_literal_past_patch,     // BPS TargetRead: its bytes run into the footer
  patch_source_copy_outside,    // BPS SourceCopy: offset before 0 or past the source's end
  patch_target_copy_outside,    // BPS TargetCopy: offset before 0 or not yet written
  patch_target_incomplete,      // BPS: the actions end before the target size
  patch_source_size_mismatch,   // BPS: the source is not the size it declares (expected, actual)
  patch_source_crc_mismatch,    // BPS: the source's CRC32 differs (expected, actual)
  patch_patch_crc_mismatch,     // BPS: the patch's own CRC32 is wrong (expected, actual)
  patch_target_crc_mismatch,    // BPS: the output's CRC32 differs (expected, actual)
  patch_ips_record_truncated,   // IPS: a record cut short by the patch's end
  patch_ips_missing_eof,        // IPS: the records end without "EOF"
  patch_ips_trailing_data,      // IPS: after "EOF", bytes other than a 3-byte size
  patch_ips_truncation_past_end,  // IPS: the size to cut to is past the output (expected, actual)
  patch_ips_file_too_large,     // IPS create: the modified file is past 16 MiB (its size in actual)
  patch_input_too_large,        // create: a file past PATCH_MAX_OUTPUT_SIZE
  patch_out_of_memory,
};

// A short phrase for the status, as dulse words it after the file's name
// ("source size differs"); the values come from patch_result.
const char* patch_status_phrase(patch_status status);

enum patch_format { patch_format_bps, patch_format_ips };

struct patch_result {
  patch_status status = patch_ok;
  // For the statuses marked (expected, actual): what the patch declares and
  // what was found. Zero otherwise.
  uint64_t expected = 0;
  uint64_t actual = 0;
};

// A malloc'd output; bytes is null when size is 0 or nothing was made.
struct patch_output {
  uint8_t* bytes = nullptr;
  size_t size = 0;
};
// Frees out's bytes (null included) and empties it.
void patch_output_free(patch_output* out);

// The format of patch by its magic; false for neither.
bool patch_format_of(const uint8_t* patch, size_t patch_size, patch_format* format);

// REQUIRES: *out empty. Applies patch to source[0..source_size). With
// patch_ok, *out holds the new file; otherwise *out stays empty.
patch_result bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                       patch_output* out);
patch_result ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                       patch_output* out);
// Either, by the magic; patch_bad_magic for neither (patch_truncated for a
// file shorter than both magics that starts like one).
patch_result patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                         patch_output* out);

// What a patch says of itself, read without the source: its structure is
// checked as an apply checks it, except what needs the source (its size,
// its CRC32, and a SourceRead or SourceCopy against the source's end).
struct patch_info {
  patch_format format = patch_format_bps;
  uint64_t source_size = 0;    // BPS: declared
  uint64_t target_size = 0;    // BPS: declared; IPS: the least output size (past the last record, or the cut)
  uint64_t metadata_size = 0;  // BPS
  uint32_t source_crc = 0;     // BPS
  uint32_t target_crc = 0;     // BPS
  uint32_t patch_crc = 0;      // BPS: as stored (checked)
  uint64_t source_reads = 0;   // BPS action counts
  uint64_t target_reads = 0;
  uint64_t source_copies = 0;
  uint64_t target_copies = 0;
  uint64_t records = 0;        // IPS: data records
  uint64_t run_records = 0;    // IPS: run-length records
  bool truncates = false;      // IPS: a size to cut to follows "EOF"
  uint64_t truncate_size = 0;
};
patch_result patch_describe(const uint8_t* patch, size_t patch_size, patch_info* info);

// REQUIRES: *patch empty. A BPS patch that turns source into target: a
// delta (source reads where the bytes stayed, copies from the source and
// the target for moved or repeated data, literal bytes for the rest), with
// no metadata. Statuses: patch_input_too_large, patch_out_of_memory.
patch_status bps_create(const uint8_t* source, size_t source_size, const uint8_t* target, size_t target_size,
                        patch_output* patch);

// REQUIRES: *patch empty. An IPS patch that turns original into modified:
// records for the changed runs only (a short unchanged gap merged when that
// is smaller, runs of one byte as run records when that is smaller, records
// split at 65535 bytes, none starting at 0x454F46, which reads as "EOF"),
// and the size to cut to when modified is shorter. Statuses:
// patch_ips_file_too_large (a modified file past 16 MiB, which 3-byte
// offsets cannot reach), patch_input_too_large, patch_out_of_memory.
patch_status ips_create(const uint8_t* original, size_t original_size, const uint8_t* modified,
                        size_t modified_size, patch_output* patch);

}  // namespace romtools
