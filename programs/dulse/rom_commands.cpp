// SPDX-License-Identifier: MIT
// rom_commands.cpp - `dulse scan`, `extract` and `insert` over the library's
// ROM scan (rom_scan.h) and the formats' encoders.
//
//   dulse scan [--format=F]... [--min-size=N] [--max-size=N] [--pointed] [--no-limit] [--json] ROM
//   dulse extract ROM OFFSET OUT
//   dulse insert [--format=F] [--best] [--vram] [--to=OFFSET] [--fill=BYTE] ROM OFFSET IN
//
// The arguments are read by the one parser of every dulse command
// (command_line.h), the options' values with them. Numbers are decimal or 0x hexadecimal; an OFFSET may
// also be a ROM address (0x08000000 and up), as a game's pointers hold it.
// insert changes nothing unless every check has passed, and then replaces
// the ROM through the shared output sequence: a failed write leaves the old
// ROM as it was.
#include "rom_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cli_support.h"
#include "json_report.h"
#include "owned.h"
#include "formats/formats.h"
#include "rom/rom_scan.h"
#include "stream_decode.h"

using namespace romtools;

namespace {

// The GBA's cartridge ROM space: 32 MiB.
constexpr size_t ROM_LIMIT = 32u * 1024 * 1024;

}  // namespace

const char SCAN_HELP[] =
    "Usage: dulse scan [--format=F]... [--min-size=N] [--max-size=N] [--pointed] [--no-limit] [--json] ROM\n"
    "List every stream in the GBA ROM: each 4-byte aligned offset after the\n"
    "cartridge header whose header names a format and whose stream the strict\n"
    "decoder accepts, one line each: offset, format, stream size (without\n"
    "padding), decoded size, and how many aligned words of the ROM point at it\n"
    "(0x08000000 + offset, little-endian).\n"
    "\n"
    "The scan has a work limit: once its candidates have decoded 8 times the\n"
    "ROM's size and 64 MiB more, which no real ROM comes near, it decodes no\n"
    "more of them. It then lists the streams found before, warns how many\n"
    "candidates were left and from which offset, and exits with status 1.\n"
    "\n"
    "  --format=F    only streams of format F: lz77, huff4, huff8, rle, diff8 or\n"
    "                diff16 (may be given more than once; default: all)\n"
    "  --min-size=N  the smallest decoded size listed (default 32)\n"
    "  --max-size=N  the largest decoded size listed (default 262144, work RAM)\n"
    "  --pointed     only streams that at least one word points at\n"
    "  --no-limit    decode every candidate, whatever it costs\n"
    "  --json        the same list as one JSON array, an object per stream (see\n"
    "                dulse(1))\n";

const char EXTRACT_HELP[] =
    "Usage: dulse extract ROM OFFSET OUT\n"
    "Write the bytes the stream at OFFSET of ROM stands for to OUT. OFFSET is\n"
    "decimal, 0x hexadecimal, or a ROM address (0x08000000 + offset). A stream\n"
    "that is not well formed is refused with its reason and nothing is written;\n"
    "one that the BIOS routine stores past its size is written, with a warning.\n"
    "The ROM's bytes after the stream are not part of it.\n";

const char INSERT_HELP[] =
    "Usage: dulse insert [--format=F] [--best] [--vram] [--to=OFFSET] [--fill=BYTE] ROM OFFSET IN\n"
    "Compress IN in the format of the stream now at OFFSET of ROM and write it\n"
    "there when it fits in the old stream's space (its length padded to 4); the\n"
    "rest of that space gets the fill byte. When it does not fit, nothing is\n"
    "changed. The cartridge header (the first 192 bytes) is never written, nor\n"
    "a Huffman stream of a size that is not a multiple of 4 (HuffUnComp would\n"
    "store past the buffer the game has for it).\n"
    "\n"
    "  --format=F     compress in format F instead (lz77, huff4, huff8, rle,\n"
    "                 diff8, diff16)\n"
    "  --best         the smallest stream the format allows (lz77, rle; refused\n"
    "                 for the others, as compress refuses it)\n"
    "  --vram         no LZ77 reference with distance 1 (LZ77UnCompVram)\n"
    "  --to=OFFSET    write it at OFFSET instead, 4-byte aligned, where the new\n"
    "                 stream's length is all 0x00 or all 0xFF, and rewrite every\n"
    "                 aligned word that points at the old stream to point there\n"
    "  --fill=BYTE    the byte after an in-place stream (default 0)\n";

bool parse_number(const char* text, uint64_t* value) {
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = hex ? text + 2 : text;
  if (digits[0] == '\0' || digits[0] == '-' || digits[0] == '+' || digits[0] == ' ') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = strtoull(digits, &end, hex ? 16 : 10);
  if (errno != 0 || *end != '\0') return false;
  *value = v;
  return true;
}

bool parse_offset(const char* text, uint64_t* offset) {
  if (!parse_number(text, offset)) return false;
  if (*offset >= ROM_BASE_ADDRESS && *offset < ROM_BASE_ADDRESS + ROM_LIMIT) *offset -= ROM_BASE_ADDRESS;
  return true;
}

// --- scan ---

int scan_command(const command_arguments& args) {
  if (args.min_size > args.max_size) {
    report("scan", "--min-size is above --max-size");
    return DULSE_EXIT_USAGE;
  }
  const char* name = args.operands[0];
  owned_input rom;
  int status = read_input(name, ROM_LIMIT, &rom);
  if (status != DULSE_EXIT_OK) return status;
  rom_scan_options options;
  if (args.formats != 0) options.formats = args.formats;
  options.min_size = static_cast<uint32_t>(args.min_size);
  options.max_size = static_cast<uint32_t>(args.max_size);
  if (args.no_limit) options.work_limit = ROM_WORK_LIMIT_NONE;
  owned<rom_scan_result, rom_scan_free> result;
  if (rom_scan(rom.bytes, rom.size, options, &result) != rom_scan_ok) {
    report(name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  rom.reset();
  if (args.json) {
    print_scan_json(result, args.pointed);
  } else {
    printf("offset    format  stream  decoded  pointers\n");
    for (size_t k = 0; k < result.count; ++k) {
      const rom_stream& s = result.streams[k];
      if (args.pointed && s.pointers == 0) continue;
      printf("0x%06X  %-6s %7u %8u %9u\n", s.offset, format_row(s.format).word, s.stream_size, s.decoded_size,
             s.pointers);
    }
  }
  // The streams found are all printed first: the warning says what the list
  // lacks, and the exit status that it is not the whole ROM's.
  status = DULSE_EXIT_OK;
  if (result.unchecked > 0) {
    fflush(stdout);
    const unsigned long long n = result.unchecked;
    report(name,
           "warning: %llu candidate %s not decoded from offset 0x%06X on: the scan's work limit (%llu decoded %s) "
           "was reached; narrow it with --format, --min-size or --max-size, or use --no-limit",
           n, n == 1 ? "stream" : "streams", result.first_unchecked,
           static_cast<unsigned long long>(result.work_limit), bytes_word(result.work_limit));
    status = DULSE_EXIT_INVALID;
  }
  return status;
}

// --- extract and insert: one stream ---

namespace {

// What extract and insert learn of the stream at an offset.
struct stream_at {
  stream_format format;
  uint32_t decoded_size;
  size_t stream_size;  // without padding
  malloc_ptr<uint8_t[]> out;  // what it decodes to
};

// Decodes the stream at offset into *found. Returns DULSE_EXIT_OK, or
// reports why not: an offset where no stream can start in its own words,
// a stream the strict decoder refuses in decompress's (stream_decode.h).
int decode_stream_at(const char* name, const input_data& rom, uint64_t offset, stream_at* found) {
  if (offset >= rom.size) {
    report(name, "offset 0x%llX is past the end of the ROM (%zu bytes)", static_cast<unsigned long long>(offset),
           rom.size);
    return DULSE_EXIT_INVALID;
  }
  const unsigned long long where = offset;
  const uint8_t* stream = rom.bytes + offset;
  const size_t available = rom.size - offset;
  if (available < 4) {
    report(name, "0x%06llX: not a stream: fewer than 4 bytes before the end of the ROM", where);
    return DULSE_EXIT_INVALID;
  }
  if (!format_of_type(stream[0], &found->format)) {
    report(name, "0x%06llX: not a stream: type byte 0x%02X is none of %s", where, stream[0], type_byte_list());
    return DULSE_EXIT_INVALID;
  }
  decoded_stream d;
  const bool decoded = decode_in_rom(stream, available, &d);
  malloc_ptr<uint8_t[]> out(d.out);
  if (!decoded) {
    report(name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  if (!d.ok) {
    report(name, "0x%06llX: %s", where, d.reason);
    return DULSE_EXIT_INVALID;
  }
  found->decoded_size = d.decoded;
  found->stream_size = d.stream_size;
  found->out = std::move(out);
  return DULSE_EXIT_OK;
}

}  // namespace

int extract_command(const command_arguments& args) {
  const char* name = args.operands[0];
  uint64_t offset = 0;
  if (!parse_offset(args.operands[1], &offset)) {
    report("extract", "invalid offset '%s'", args.operands[1]);
    return DULSE_EXIT_USAGE;
  }
  owned_input rom;
  int status = read_input(name, ROM_LIMIT, &rom);
  if (status != DULSE_EXIT_OK) return status;
  stream_at found;
  status = decode_stream_at(name, rom, offset, &found);
  rom.reset();
  if (status != DULSE_EXIT_OK) return status;
  status = write_output(args.operands[2], found.out.get(), found.decoded_size);
  if (status == DULSE_EXIT_OK) {
    const size_warnings w = size_warnings_of(found.format, false, found.decoded_size);
    if (w.store[0] != '\0') report(name, "warning: %s", w.store);
  }
  return status;
}

namespace {

// Compresses in[0..n) in format into *stream. Returns DULSE_EXIT_OK or
// reports why not.
int compress_for(const char* in_name, stream_format format, const command_arguments& args, const uint8_t* in,
                 int32_t n, malloc_ptr<uint8_t[]>* stream, int32_t* length) {
  const unsigned long long count = static_cast<unsigned long long>(n);
  const format_descriptor& row = format_row(format);
  if (args.best && (row.options & FORMAT_OPTION_BEST) == 0) {
    report("insert", "--best: %s (see dulse insert --help)", row.without_best);
    return DULSE_EXIT_USAGE;
  }
  if (format == format_diff16 && n % 2 != 0) {
    report(in_name, "odd size (%d %s): %s would store 1 byte past the decoded size", n, bytes_word(count),
           row.wram_routine);
    return DULSE_EXIT_INVALID;
  }
  // A slot in a ROM is decoded into a buffer the game sized for the old
  // stream: a stream whose routine stores decoded bits past its size is not
  // written there (run-length's stored zeros are).
  const size_effect effect = stream_size_effect(format, false, static_cast<uint32_t>(n));
  if (effect.stored_past > 0 && !effect.stores_zeros) {
    report(in_name, "size %d is not a multiple of 4: %s would store %u %s past it", n, effect.routine,
           effect.stored_past, bytes_word(effect.stored_past));
    return DULSE_EXIT_INVALID;
  }
  const int64_t capacity = format_encode_capacity(format, n);
  stream->reset(static_cast<uint8_t*>(malloc(static_cast<size_t>(capacity))));
  encode_options options;
  options.vram = args.vram;
  options.best = args.best;
  if (*stream == nullptr ||
      format_encode(format, options, nullptr, in, n, stream->get(), capacity, length) != encode_ok) {
    stream->reset();
    report(in_name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  return DULSE_EXIT_OK;
}

int insert_checked(const command_arguments& args, input_data* rom, const input_data& in) {
  const char* name = args.operands[0];
  uint64_t offset = 0;
  if (!parse_offset(args.operands[1], &offset)) {
    report("insert", "invalid offset '%s'", args.operands[1]);
    return DULSE_EXIT_USAGE;
  }
  if (offset < ROM_HEADER_SIZE) {
    report(name, "offset 0x%llX is inside the cartridge header (the first 0xC0 bytes)",
           static_cast<unsigned long long>(offset));
    return DULSE_EXIT_INVALID;
  }
  stream_at old;
  int status = decode_stream_at(name, *rom, offset, &old);
  old.out.reset();  // its format and size are all that is needed of it
  if (status != DULSE_EXIT_OK) return status;
  const stream_format format = args.format_given ? args.format : old.format;
  malloc_ptr<uint8_t[]> stream;
  int32_t length = 0;
  status = compress_for(args.operands[2], format, args, in.bytes, static_cast<int32_t>(in.size), &stream, &length);
  if (status != DULSE_EXIT_OK) return status;
  const size_t new_length = static_cast<size_t>(length);
  uint8_t* bytes = rom->bytes;

  if (!args.to_given) {
    size_t space = (old.stream_size + 3) / 4 * 4;
    if (space > rom->size - offset) space = rom->size - offset;
    if (new_length > space) {
      report(name, "needs %zu bytes, the old stream has %zu", new_length, space);
      return DULSE_EXIT_INVALID;
    }
    memcpy(bytes + offset, stream.get(), new_length);
    memset(bytes + offset + new_length, static_cast<int>(args.fill), space - new_length);
    stream.reset();
    status = write_output(name, bytes, rom->size);
    if (status == DULSE_EXIT_OK) {
      fprintf(status_stream(name), "%s: %s stream of %zu bytes at 0x%06llX, in place (%zu %s of fill)\n", name,
              format_row(format).word,
             new_length, static_cast<unsigned long long>(offset), space - new_length, bytes_word(space - new_length));
    }
    return status;
  }

  const uint64_t to = args.to;
  const char* refusal = nullptr;
  if (to % 4 != 0) {
    refusal = "is not 4-byte aligned";
  } else if (to < ROM_HEADER_SIZE) {
    refusal = "is inside the cartridge header (the first 0xC0 bytes)";
  } else if (to > rom->size || rom->size - to < new_length) {
    refusal = "leaves no room for the stream before the end of the ROM";
  } else {
    bool zeros = true;
    bool ones = true;
    for (size_t k = 0; k < new_length; ++k) {
      zeros = zeros && bytes[to + k] == 0x00;
      ones = ones && bytes[to + k] == 0xFF;
    }
    if (!zeros && !ones) refusal = "is not free (all 0x00 or all 0xFF) for the stream's length";
  }
  if (refusal != nullptr) {
    report(name, "--to=0x%llX %s (%zu bytes)", static_cast<unsigned long long>(to), refusal, new_length);
    return DULSE_EXIT_INVALID;
  }
  // The pointers, found before anything is written; one in the cartridge
  // header is left alone, as is the header itself.
  const uint32_t found = rom_pointers_to(bytes, rom->size, static_cast<uint32_t>(offset), nullptr);
  const malloc_ptr<uint32_t[]> where(static_cast<uint32_t*>(malloc((found + 1) * sizeof(uint32_t))));
  if (where == nullptr) {
    report(name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  rom_pointers_to(bytes, rom->size, static_cast<uint32_t>(offset), where.get());
  memcpy(bytes + to, stream.get(), new_length);
  stream.reset();
  const uint32_t address = ROM_BASE_ADDRESS + static_cast<uint32_t>(to);
  uint32_t rewritten = 0;
  for (uint32_t k = 0; k < found; ++k) {
    if (where[k] < ROM_HEADER_SIZE) continue;
    uint8_t* word = bytes + where[k];
    word[0] = static_cast<uint8_t>(address);
    word[1] = static_cast<uint8_t>(address >> 8);
    word[2] = static_cast<uint8_t>(address >> 16);
    word[3] = static_cast<uint8_t>(address >> 24);
    ++rewritten;
  }
  status = write_output(name, bytes, rom->size);
  if (status == DULSE_EXIT_OK) {
    fprintf(status_stream(name), "%s: %s stream of %zu bytes at 0x%06llX, moved from 0x%06llX; %u %s rewritten\n", name,
           format_row(format).word, new_length, static_cast<unsigned long long>(to),
           static_cast<unsigned long long>(offset), rewritten, rewritten == 1 ? "pointer" : "pointers");
  }
  return status;
}

}  // namespace

int insert_command(const command_arguments& args) {
  if (is_standard_stream(args.operands[0]) && is_standard_stream(args.operands[2])) {
    report("insert", "ROM and IN cannot both be standard input");
    return DULSE_EXIT_USAGE;
  }
  // The ROM is read whole and then replaced: a FIFO or a device would wait
  // for a writer and could not take the new ROM back.
  struct stat rom_stat;
  if (!is_standard_stream(args.operands[0]) && stat(args.operands[0], &rom_stat) == 0 &&
      !S_ISREG(rom_stat.st_mode)) {
    report(args.operands[0], "not a regular file (insert rewrites the ROM)");
    return DULSE_EXIT_FILE;
  }
  owned_input rom;
  int status = read_input(args.operands[0], ROM_LIMIT, &rom);
  if (status != DULSE_EXIT_OK) return status;
  owned_input in;
  status = read_input(args.operands[2], static_cast<size_t>(STREAM_MAX_DECODED_SIZE), &in);
  if (status != DULSE_EXIT_OK) return status;
  return insert_checked(args, &rom, in);
}
