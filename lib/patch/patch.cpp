// SPDX-License-Identifier: MIT
// patch.cpp - what both patch formats share: the status phrases, the CRC32,
// the dispatch by magic, and describing a patch without its source.
#include "patch/patch.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "patch/patch_internal.h"

namespace romtools {

namespace patch_detail {

uint32_t crc32_of(const uint8_t* data, size_t size) {
  // With a null buffer zlib's crc32 returns its starting value, 0, so a size of 0 skips the loop
  // and gives 0 without reading data.
  uLong crc = crc32(0L, Z_NULL, 0);
  // 1 GiB fits zlib's 32-bit length: 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB.
  constexpr size_t PIECE = size_t{1} << 30;
  while (size > 0) {
    const size_t piece = size < PIECE ? size : PIECE;
    // Passing the running crc back in gives the same value as one call over all the bytes, so the
    // piece size never shows in the result.
    crc = crc32(crc, data, static_cast<uInt>(piece));
    data += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(crc);
}

}  // namespace patch_detail

const char* patch_status_phrase(patch_status status) {
  // There is no default label, so a compiler that checks enum switches can report a status that
  // has no phrase.
  switch (status) {
    case patch_ok: return "ok";
    case patch_truncated: return "truncated patch";
    case patch_bad_magic: return "not a BPS or IPS patch";
    case patch_number_overflow: return "a number in the patch is larger than 64 bits";
    case patch_number_unterminated: return "a number in the patch runs into its footer";
    // The limits in these phrases are plain text: a change to PATCH_MAX_OUTPUT_SIZE or
    // IPS_MAX_FILE_SIZE has to be made here by hand too.
    case patch_output_too_large: return "the output would be larger than 256 MiB";
    case patch_read_past_source: return "a source read goes past the end of the source";
    case patch_write_past_target: return "an action writes past the target size";
    case patch_literal_past_patch: return "a target read runs into the patch's footer";
    case patch_source_copy_outside: return "a source copy reaches outside the source";
    case patch_target_copy_outside: return "a target copy reaches outside the target written so far";
    case patch_target_incomplete: return "the actions end before the target size";
    case patch_source_size_mismatch: return "the source is not the size the patch is for";
    case patch_source_crc_mismatch: return "the source is not the file the patch is for (CRC32 differs)";
    case patch_patch_crc_mismatch: return "the patch is damaged (its CRC32 is wrong)";
    case patch_target_crc_mismatch: return "the patched file's CRC32 is not the patch's";
    case patch_ips_record_truncated: return "a record is cut short";
    case patch_ips_missing_eof: return "the records end without EOF";
    case patch_ips_trailing_data: return "bytes after EOF that are not a 3-byte size";
    case patch_ips_truncation_past_end: return "the size to cut to is past the end of the output";
    case patch_ips_file_too_large: return "IPS offsets end at 16 MiB";
    case patch_input_too_large: return "larger than 256 MiB";
    case patch_out_of_memory: return "out of memory";
  }
  // Reached only by a value that is not an enumerator of patch_status.
  return "unknown status";
}

void patch_output_free(patch_output* out) {
  // The buffers come from malloc or realloc, hence free; clearing the fields afterwards makes a
  // second call harmless.
  free(out->bytes);
  out->bytes = nullptr;
  out->size = 0;
}

// The size is tested before memcmp so that a short patch is not read past its end. On false,
// *format is left as it was.
bool patch_format_of(const uint8_t* patch, size_t patch_size, patch_format* format) {
  if (patch_size >= 4 && memcmp(patch, "BPS1", 4) == 0) {
    *format = patch_format_bps;
    return true;
  }
  if (patch_size >= 5 && memcmp(patch, "PATCH", 5) == 0) {
    *format = patch_format_ips;
    return true;
  }
  return false;
}

namespace {

// A file shorter than a magic that it starts like is a cut patch, not a
// foreign file.
bool starts_like_magic(const uint8_t* patch, size_t patch_size) {
  // "PAT" and "PATC" count as cut, "PATX" does not. An empty patch is a prefix of both magics, so
  // it reports patch_truncated too.
  return (patch_size < 4 && patch_detail::is_prefix_of(patch, patch_size, "BPS1")) ||
         (patch_size < 5 && patch_detail::is_prefix_of(patch, patch_size, "PATCH"));
}

}  // namespace

patch_result patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                         patch_output* out) {
  // Unset until patch_format_of returns true, so it must not be read on the failure path.
  patch_format format;
  if (!patch_format_of(patch, patch_size, &format)) {
    patch_result r;
    r.status = starts_like_magic(patch, patch_size) ? patch_truncated : patch_bad_magic;
    return r;
  }
  return format == patch_format_bps ? bps_apply(source, source_size, patch, patch_size, out)
                                    : ips_apply(source, source_size, patch, patch_size, out);
}

patch_result patch_describe(const uint8_t* patch, size_t patch_size, patch_info* info) {
  *info = patch_info();
  patch_format format;
  if (!patch_format_of(patch, patch_size, &format)) {
    patch_result r;
    r.status = starts_like_magic(patch, patch_size) ? patch_truncated : patch_bad_magic;
    return r;
  }
  // After a failed magic check info keeps its defaults, whose format reads BPS, so the status has
  // to be looked at first.
  info->format = format;
  // With apply false, ips_walk returns before it touches source or out, so both may be null. Its
  // size then counts from 0: one 16-byte record at offset 256 gives a target_size of 272.
  return format == patch_format_bps ? patch_detail::bps_walk(nullptr, 0, false, patch, patch_size, nullptr, info)
                                    : patch_detail::ips_walk(nullptr, 0, false, patch, patch_size, nullptr, info);
}

}  // namespace romtools
