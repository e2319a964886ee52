// SPDX-License-Identifier: MIT
// rom_commands.cpp - `dulse scan`, `extract` and `insert` over the library's
// ROM scan (rom_scan.h) and the formats' encoders.
//
//   dulse scan [--format=F]... [--min-size=N] [--max-size=N] [--pointed] [--pointers] [--no-limit] [--json] ROM
//   dulse extract [--unaligned] [--all-layers] ROM OFFSET OUT
//   dulse insert [--format=F] [--best] [--vram | --no-vram] [--fill=BYTE] [--unaligned] [--dry-run]
//                [--to=OFFSET [--pointer=OFFSET]... [--free] [--force]] ROM OFFSET IN
//
// The arguments are read by the one parser of every dulse command
// (command_line.h), the options' values with them. Numbers are decimal or 0x hexadecimal; an OFFSET may
// also be a ROM address (0x08000000 and up), as a game's pointers hold it.
// insert changes nothing unless every check has passed, and then replaces
// the ROM through the shared output sequence: a failed write leaves the old
// ROM as it was. What it writes keeps what the game relies on: the old
// stream's format, VRAM safety and padding, a slot that takes no byte of
// the game's, the cartridge header, and pointers that are the game's own
// (not words inside another stream's data).
#include "rom_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "byte_order.h"
#include "cli_support.h"
#include "json_report.h"
#include "owned.h"
#include "pointers_command.h"
#include "formats/formats.h"
#include "rom/gba_header.h"
#include "rom/rom_scan.h"
#include "stream_decode.h"

using namespace romtools;

namespace {

// The GBA's cartridge ROM space: 32 MiB.
constexpr size_t ROM_LIMIT = GBA_MAX_ROM_SIZE;

}  // namespace

const char SCAN_HELP[] =
    "Usage: dulse scan [--format=F]... [--min-size=N] [--max-size=N] [--pointed] [--pointers] [--no-limit] [--json] ROM\n"
    "List every stream in the GBA ROM: each 4-byte aligned offset after the\n"
    "cartridge header whose header names a format and whose stream the strict\n"
    "decoder accepts, one line each: offset, format, stream size (without\n"
    "padding), decoded size, and how many aligned words of the ROM point at it\n"
    "(0x08000000 + offset, little-endian). When a stream's decoded bytes are\n"
    "themselves a whole stream (a filter under LZ77, as games keep palettes),\n"
    "'  inner: F, N bytes' ends its line (' > F, N bytes' for each layer inside\n"
    "that one, up to 4).\n"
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
    "  --pointers    under each stream's line, a line '  pointer at 0xOFFSET' for\n"
    "                each word that points at it ('(in the header)' after one in\n"
    "                the cartridge header)\n"
    "  --no-limit    decode every candidate, whatever it costs\n"
    "  --json        the same list as one JSON array, an object per stream, with\n"
    "                where its pointers are (see dulse(1))\n";

const char EXTRACT_HELP[] =
    "Usage: dulse extract [--unaligned] [--all-layers] ROM OFFSET OUT\n"
    "Write the bytes the stream at OFFSET of ROM stands for to OUT. OFFSET is\n"
    "decimal, 0x hexadecimal, or a ROM address (0x08000000 + offset). A stream\n"
    "that is not well formed is refused with its reason and nothing is written;\n"
    "one that the BIOS routine stores past its size is written, with a warning.\n"
    "The ROM's bytes after the stream are not part of it.\n"
    "\n"
    "  --unaligned   take an OFFSET that is not 4-byte aligned (data the game\n"
    "                copies before decoding it; the BIOS needs an aligned source)\n"
    "  --all-layers  when the decoded bytes are themselves a whole stream (a\n"
    "                filter under LZ77, say), decode that one too, and so on,\n"
    "                up to 4 layers deep: OUT gets the innermost bytes\n";

const char INSERT_HELP[] =
    "Usage: dulse insert [--format=F] [--best] [--vram | --no-vram] [--fill=BYTE] [--unaligned] [--dry-run]\n"
    "                    [--to=OFFSET [--pointer=OFFSET]... [--free] [--force]] ROM OFFSET IN\n"
    "Compress IN in the format of the stream now at OFFSET of ROM and write it\n"
    "there when it fits in the old stream's slot: the stream, then the bytes\n"
    "after it up to the next 4-byte boundary that are zero or the fill byte,\n"
    "then every whole word of the fill byte (what an earlier insert left). The\n"
    "rest of the slot gets the fill byte. When it does not fit, nothing is\n"
    "changed. The new stream keeps the old one's properties: VRAM-safe when the\n"
    "old one passes check --vram (refused with the reason when it cannot be),\n"
    "padded with zeros to a multiple of 4 when the old one is, and its format\n"
    "(a warning when --format changes it). The cartridge header (the first 192\n"
    "bytes) is never written, nor a Huffman stream of a size that is not a\n"
    "multiple of 4 (HuffUnComp would store past the buffer the game has for\n"
    "it). OFFSET must be 4-byte aligned, and not inside another stream that\n"
    "scan lists with a pointer.\n"
    "\n"
    "  --format=F       compress in format F instead (lz77, huff4, huff8, rle,\n"
    "                   diff8, diff16)\n"
    "  --best           the smallest stream the format allows (lz77, rle;\n"
    "                   refused for the others, as compress refuses it)\n"
    "  --vram           no LZ77 reference with distance 1 (LZ77UnCompVram)\n"
    "  --no-vram        the new stream need not be VRAM-safe\n"
    "  --fill=BYTE      the byte after an in-place stream (default 0)\n"
    "  --unaligned      take an OFFSET that is not 4-byte aligned (data the game\n"
    "                   copies before decoding it)\n"
    "  --dry-run        say what would change, and write nothing\n"
    "  --to=OFFSET      write it at OFFSET instead, 4-byte aligned, where the new\n"
    "                   stream's length is all 0x00 or all 0xFF, and rewrite\n"
    "                   every aligned word that points at the old stream to\n"
    "                   point there, but for one in the header or inside a\n"
    "                   stream that scan lists with a pointer; each word is\n"
    "                   listed. With none to rewrite, a warning and exit 1\n"
    "  --pointer=OFFSET with --to: rewrite the word at OFFSET (which must hold\n"
    "                   the old stream's address) and no other; may be repeated\n"
    "  --free           with --to: fill the old slot with the fill byte\n"
    "  --force          with --to: move the stream though no word is rewritten\n";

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

int offset_operand(const char* command, const char* text, uint64_t* offset) {
  if (parse_offset(text, offset)) return DULSE_EXIT_OK;
  report(command, "invalid offset '%s'", text);
  return DULSE_EXIT_USAGE;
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
  scan_pointers pointers;
  if ((args.json || args.pointers) && !find_scan_pointers(rom, result, &pointers)) {
    report(name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  rom.reset();
  if (args.json) {
    print_scan_json(result, pointers, args.pointed);
  } else {
    printf("offset    format  stream  decoded  pointers\n");
    for (size_t k = 0; k < result.count; ++k) {
      const rom_stream& s = result.streams[k];
      if (args.pointed && s.pointers == 0) continue;
      const stream_layer_list* layers = rom_stream_layers(result, k);
      char inner[LAYERS_TEXT] = "";
      if (layers != nullptr) describe_layers(*layers, inner, sizeof inner);
      printf("0x%06X  %-6s %7u %8u %9u%s%s\n", s.offset, format_row(s.format).word, s.stream_size, s.decoded_size,
             s.pointers, inner[0] != '\0' ? "  inner: " : "", inner);
      if (!args.pointers) continue;
      for (size_t p = pointers.first[k]; p < pointers.first[k + 1]; ++p) {
        print_pointer_location("  pointer at ", pointers.where[p]);
      }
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
  bool vram_safe;      // it passes check --vram
  malloc_ptr<uint8_t[]> out;  // what it decodes to
};

// The BIOS reads a stream's header as a word: from an offset that is not
// 4-byte aligned it would read another one. Data a game copies to RAM before
// decoding may lie anywhere, which --unaligned allows. Returns DULSE_EXIT_OK
// or reports the refusal.
int check_aligned(const char* name, uint64_t offset, bool unaligned) {
  if (offset % 4 == 0 || unaligned) return DULSE_EXIT_OK;
  report(name,
         "offset 0x%llX is not 4-byte aligned: the BIOS decodes from an aligned address (--unaligned for data the "
         "game copies before decoding it)",
         static_cast<unsigned long long>(offset));
  return DULSE_EXIT_INVALID;
}

// Decodes the stream at offset into *found. Returns DULSE_EXIT_OK, or
// reports why not: an offset where no stream can start in its own words,
// a stream the strict decoder refuses in decompress's (stream_decode.h).
int decode_stream_at(const char* name, const input_data& rom, uint64_t offset, stream_at* found) {
  if (offset >= rom.size) {
    report(name, "offset 0x%llX is past the end of the ROM (%zu %s)", static_cast<unsigned long long>(offset),
           rom.size, bytes_word(rom.size));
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
  found->vram_safe = d.vram[0] == '\0';
  found->out = std::move(out);
  return DULSE_EXIT_OK;
}

}  // namespace

int extract_command(const command_arguments& args) {
  const char* name = args.operands[0];
  uint64_t offset = 0;
  int status = offset_operand("extract", args.operands[1], &offset);
  if (status != DULSE_EXIT_OK) return status;
  owned_input rom;
  status = read_input(name, ROM_LIMIT, &rom);
  if (status != DULSE_EXIT_OK) return status;
  status = check_aligned(name, offset, args.unaligned);
  if (status != DULSE_EXIT_OK) return status;
  stream_at found;
  status = decode_stream_at(name, rom, offset, &found);
  rom.reset();
  if (status != DULSE_EXIT_OK) return status;
  // --all-layers: the innermost layer's bytes, as decompress --all-layers.
  size_t size = found.decoded_size;
  stream_layer_list layers;
  if (args.all_layers) {
    uint8_t* innermost = nullptr;
    if (!innermost_layer(found.out.get(), size, &innermost, &size, &layers)) {
      report(name, "%s", strerror(ENOMEM));
      return DULSE_EXIT_FILE;
    }
    found.out.reset(innermost);
  }
  status = write_output(args.operands[2], found.out.get(), size);
  if (status != DULSE_EXIT_OK) return status;
  const size_warnings w = size_warnings_of(found.format, false, found.decoded_size);
  if (w.store[0] != '\0') report(name, "warning: %s", w.store);
  for (int k = 0; k < layers.count; ++k) {
    const size_warnings inner = size_warnings_of(layers.layers[k].format, false, layers.layers[k].decoded_size);
    if (inner.store[0] != '\0') report(name, "warning: %s", inner.store);
  }
  return status;
}

namespace {

// Compresses in[0..n) in format into *stream. Returns DULSE_EXIT_OK or
// reports why not.
int compress_for(const char* in_name, stream_format format, const command_arguments& args, bool vram,
                 const uint8_t* in, int32_t n, malloc_ptr<uint8_t[]>* stream, int32_t* length) {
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
  options.vram = vram;
  options.best = args.best;
  if (*stream == nullptr ||
      format_encode(format, options, nullptr, in, n, stream->get(), capacity, length) != encode_ok) {
    stream->reset();
    report(in_name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  return DULSE_EXIT_OK;
}

// The slot of the stream of stream_size bytes at offset: the stream, then
// what insert itself leaves after one. Up to the next 4-byte boundary that
// is the bytes that are fill or zero (padding), and only those: a byte of
// anything else is the game's. From a boundary on, each whole word of the
// fill byte is one that an earlier, longer stream filled. The ROM's end
// ends it.
size_t slot_of(const uint8_t* rom, size_t size, size_t offset, size_t stream_size, uint8_t fill) {
  size_t end = offset + stream_size;
  const size_t boundary = (end + 3) / 4 * 4 < size ? (end + 3) / 4 * 4 : size;
  while (end < boundary && (rom[end] == fill || rom[end] == 0)) ++end;
  while (end < size && end % 4 == 0) {
    const size_t word = size - end < 4 ? size - end : 4;
    size_t k = 0;
    while (k < word && rom[end + k] == fill) ++k;
    if (k < word) break;
    end += word;
  }
  return end - offset;
}

// True when the stream of stream_size bytes at offset is followed by zeros
// up to the next multiple of 4 (and does not end on one).
bool is_padded(const uint8_t* rom, size_t size, size_t offset, size_t stream_size) {
  const size_t end = offset + stream_size;
  if (stream_size % 4 == 0 || (stream_size + 3) / 4 * 4 > size - offset) return false;
  for (size_t k = end; k < offset + (stream_size + 3) / 4 * 4; ++k) {
    if (rom[k] != 0) return false;
  }
  return true;
}

// What becomes of one word that points at the old stream.
struct pointer_fate {
  uint32_t at;
  bool rewrite;
  char why[96];  // when skipped: "inside ..."
};

int insert_checked(const command_arguments& args, input_data* rom, const input_data& in) {
  const char* name = args.operands[0];
  uint64_t offset = 0;
  if (offset_operand("insert", args.operands[1], &offset) != DULSE_EXIT_OK) return DULSE_EXIT_USAGE;
  if (args.vram && args.no_vram) {
    report("insert", "--vram and --no-vram contradict each other (see dulse insert --help)");
    return DULSE_EXIT_USAGE;
  }
  if (!args.to_given && (args.pointer_count > 0 || args.free_old || args.force)) {
    report("insert", "%s is for --to (see dulse insert --help)",
           args.pointer_count > 0 ? "--pointer" : args.free_old ? "--free" : "--force");
    return DULSE_EXIT_USAGE;
  }
  if (offset < ROM_HEADER_SIZE) {
    report(name, "offset 0x%llX is inside the cartridge header (the first 0xC0 bytes)",
           static_cast<unsigned long long>(offset));
    return DULSE_EXIT_INVALID;
  }
  int status = args.to_given ? DULSE_EXIT_OK : check_aligned(name, offset, args.unaligned);
  if (status != DULSE_EXIT_OK) return status;
  stream_at old;
  status = decode_stream_at(name, *rom, offset, &old);
  old.out.reset();  // its format, size and properties are all that is needed of it
  if (status != DULSE_EXIT_OK) return status;
  uint8_t* bytes = rom->bytes;
  const uint8_t fill = static_cast<uint8_t>(args.fill);

  // The streams a scan lists: an offset inside one that a game points at is
  // no stream of its own, and a pointer word inside one is its data.
  owned<rom_scan_result, rom_scan_free> listed;
  if (rom_scan(bytes, rom->size, rom_scan_options(), &listed) != rom_scan_ok) {
    report(name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  if (const rom_stream* host = rom_stream_containing(listed, offset, 1)) {
    report(name, "offset 0x%llX is inside the %s stream at 0x%06X (%u %s at it)",
           static_cast<unsigned long long>(offset), format_row(host->format).word, host->offset, host->pointers,
           host->pointers == 1 ? "word points" : "words point");
    return DULSE_EXIT_INVALID;
  }

  // The new stream keeps the old one's properties: its format, VRAM safety
  // and padding, unless the options say otherwise.
  const stream_format format = args.format_given ? args.format : old.format;
  const bool keep_vram = old.vram_safe && !args.no_vram;
  malloc_ptr<uint8_t[]> stream;
  int32_t length = 0;
  status = compress_for(args.operands[2], format, args, args.vram || keep_vram, in.bytes,
                        static_cast<int32_t>(in.size), &stream, &length);
  if (status != DULSE_EXIT_OK) return status;
  const size_t new_length = static_cast<size_t>(length);
  if (keep_vram) {
    decoded_stream d;
    const bool decoded = decode_any(stream.get(), new_length, &d);
    const malloc_ptr<uint8_t[]> out(d.out);
    if (!decoded) {
      report(name, "%s", strerror(ENOMEM));
      return DULSE_EXIT_FILE;
    }
    if (d.vram[0] != '\0') {
      report(args.operands[2], "the stream at 0x%06llX is VRAM-safe and the new one would not be: %s (--no-vram to "
             "write it anyway)", static_cast<unsigned long long>(offset), d.vram);
      return DULSE_EXIT_INVALID;
    }
  }
  // Zeros to a multiple of 4 after it when the old one had them.
  const size_t padding =
      is_padded(bytes, rom->size, offset, old.stream_size) ? (4 - new_length % 4) % 4 : 0;
  // Said only when the change is going to be made.
  const auto warn_format = [&] {
    if (format != old.format) {
      report(name, "warning: the stream at 0x%06llX is %s, the new one %s", static_cast<unsigned long long>(offset),
             format_row(old.format).word, format_row(format).word);
    }
  };
  const char* dry = args.dry_run ? "dry run, nothing written: " : "";

  if (!args.to_given) {
    const size_t slot = slot_of(bytes, rom->size, offset, old.stream_size, fill);
    if (new_length > slot) {
      // LZ77 is the one format that VRAM safety makes longer.
      const bool vram_cost = keep_vram && !args.vram && format == format_lz77;
      report(name, "needs %zu bytes, the old stream has %zu%s", new_length, slot,
             vram_cost ? " (written VRAM-safe, as the old stream is; --no-vram to drop that)" : "");
      return DULSE_EXIT_INVALID;
    }
    const size_t padded = new_length + padding <= slot ? padding : slot - new_length;
    const size_t filled = slot - new_length - padded;
    warn_format();
    if (!args.dry_run) {
      memcpy(bytes + offset, stream.get(), new_length);
      memset(bytes + offset + new_length, 0, padded);
      memset(bytes + offset + new_length + padded, fill, filled);
      status = write_output(name, bytes, rom->size);
    }
    stream.reset();
    if (status == DULSE_EXIT_OK) {
      char padding_text[48] = "";
      if (padded > 0) snprintf(padding_text, sizeof padding_text, "%zu %s of padding, ", padded, bytes_word(padded));
      fprintf(status_stream(name),
              "%s%s: %s stream of %zu bytes at 0x%06llX, in place in its slot of %zu %s (%s%zu %s of fill)\n", dry,
             name, format_row(format).word, new_length, static_cast<unsigned long long>(offset), slot,
             bytes_word(slot), padding_text, filled, bytes_word(filled));
    }
    return status;
  }

  const uint64_t to = args.to;
  const size_t total = new_length + padding;
  const char* refusal = nullptr;
  const rom_stream* host = nullptr;
  // --free fills the whole old slot, but past the stream's last word it
  // holds fill bytes alone (or zeros when the fill is 0): the new stream may
  // start there, as it is filled first.
  const size_t old_slot = slot_of(bytes, rom->size, offset, old.stream_size, fill);
  const size_t old_body = old_slot < (old.stream_size + 3) / 4 * 4 ? old_slot : (old.stream_size + 3) / 4 * 4;
  if (to % 4 != 0) {
    refusal = "is not 4-byte aligned";
  } else if (to < ROM_HEADER_SIZE) {
    refusal = "is inside the cartridge header (the first 0xC0 bytes)";
  } else if (to > rom->size || rom->size - to < total) {
    refusal = "leaves no room for the stream before the end of the ROM";
  } else if (to < offset + old_body && offset < to + total) {
    refusal = "overlaps the old stream";
  } else if ((host = rom_stream_containing(listed, to, 1)) != nullptr ||
             (host = rom_stream_containing(listed, to + total - 1, 1)) != nullptr) {
    report(name, "--to=0x%llX is inside the %s stream at 0x%06X (%zu bytes)", static_cast<unsigned long long>(to),
           format_row(host->format).word, host->offset, total);
    return DULSE_EXIT_INVALID;
  } else {
    bool zeros = true;
    bool ones = true;
    for (size_t k = 0; k < total; ++k) {
      zeros = zeros && bytes[to + k] == 0x00;
      ones = ones && bytes[to + k] == 0xFF;
    }
    if (!zeros && !ones) refusal = "is not free (all 0x00 or all 0xFF) for the stream's length";
  }
  if (refusal != nullptr) {
    report(name, "--to=0x%llX %s (%zu bytes)", static_cast<unsigned long long>(to), refusal, total);
    return DULSE_EXIT_INVALID;
  }
  // Each given --pointer must be a word that points at the old stream.
  const uint32_t old_address = ROM_BASE_ADDRESS + static_cast<uint32_t>(offset);
  for (int k = 0; k < args.pointer_count; ++k) {
    const uint64_t p = args.pointer_words[k];
    const char* wrong = p % 4 != 0                              ? "is not 4-byte aligned"
                        : p < ROM_HEADER_SIZE                   ? "is inside the cartridge header (the first 0xC0 bytes)"
                        : p + 4 > rom->size                     ? "is past the end of the ROM"
                        : load32_le(bytes + p) != old_address      ? "does not hold the old stream's address"
                                                                : nullptr;
    if (wrong != nullptr) {
      report(name, "--pointer=0x%llX %s (0x%08X)", static_cast<unsigned long long>(p), wrong, old_address);
      return DULSE_EXIT_INVALID;
    }
  }
  // The pointers, found and judged before anything is written: one in the
  // cartridge header, or inside a listed stream that a game points at, is
  // left alone; with --pointer, exactly the words given are rewritten. A
  // listed stream that nothing points at is most often a chance candidate
  // (a difference filter's header is accepted from its size alone, and
  // random bytes hold many), whose "data" may well be a real pointer table.
  const uint32_t found = rom_pointers_to(bytes, rom->size, static_cast<uint32_t>(offset), nullptr);
  const malloc_ptr<uint32_t[]> where(static_cast<uint32_t*>(malloc((found + 1) * sizeof(uint32_t))));
  const malloc_ptr<pointer_fate[]> fates(static_cast<pointer_fate*>(malloc((found + 1) * sizeof(pointer_fate))));
  if (where == nullptr || fates == nullptr) {
    report(name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  rom_pointers_to(bytes, rom->size, static_cast<uint32_t>(offset), where.get());
  uint32_t rewritten = 0;
  for (uint32_t k = 0; k < found; ++k) {
    pointer_fate& f = fates[k];
    f.at = where[k];
    f.rewrite = false;
    f.why[0] = '\0';
    const rom_stream* inside = nullptr;
    if (f.at < ROM_HEADER_SIZE) {
      snprintf(f.why, sizeof f.why, "inside the cartridge header");
    } else if (args.pointer_count > 0) {
      for (int j = 0; j < args.pointer_count; ++j) f.rewrite = f.rewrite || args.pointer_words[j] == f.at;
      if (!f.rewrite) snprintf(f.why, sizeof f.why, "not a --pointer");
    } else if ((inside = rom_stream_containing(listed, f.at, 1)) != nullptr) {
      snprintf(f.why, sizeof f.why, "inside the %s stream at 0x%06X", format_row(inside->format).word,
               inside->offset);
    } else {
      f.rewrite = true;
    }
    if (f.rewrite) ++rewritten;
  }
  if (rewritten == 0 && !args.force) {
    report(name, "warning: no pointer to 0x%06llX to rewrite: the game would not find the stream at 0x%06llX "
           "(--force to move it anyway)", static_cast<unsigned long long>(offset), static_cast<unsigned long long>(to));
    return DULSE_EXIT_INVALID;
  }
  warn_format();
  if (!args.dry_run) {
    // The old slot first: the new stream's place does not overlap it.
    if (args.free_old) memset(bytes + offset, fill, old_slot);
    memcpy(bytes + to, stream.get(), new_length);
    memset(bytes + to + new_length, 0, padding);
    const uint32_t address = ROM_BASE_ADDRESS + static_cast<uint32_t>(to);
    for (uint32_t k = 0; k < found; ++k) {
      if (fates[k].rewrite) store32_le(bytes + fates[k].at, address);
    }
    status = write_output(name, bytes, rom->size);
  }
  stream.reset();
  if (status == DULSE_EXIT_OK) {
    char freed[64] = "";
    if (args.free_old) {
      snprintf(freed, sizeof freed, "; its old slot of %zu %s filled with 0x%02X", old_slot, bytes_word(old_slot),
               fill);
    }
    fprintf(status_stream(name), "%s%s: %s stream of %zu bytes at 0x%06llX, moved from 0x%06llX; %u %s rewritten%s\n",
            dry, name,
           format_row(format).word, new_length, static_cast<unsigned long long>(to),
           static_cast<unsigned long long>(offset), rewritten, rewritten == 1 ? "pointer" : "pointers", freed);
    for (uint32_t k = 0; k < found; ++k) {
      if (fates[k].rewrite) {
        fprintf(status_stream(name), "pointer at 0x%06X: rewritten\n", fates[k].at);
      } else {
        fprintf(status_stream(name), "pointer at 0x%06X: skipped (%s)\n", fates[k].at, fates[k].why);
      }
    }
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
