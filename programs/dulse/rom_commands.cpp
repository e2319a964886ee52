// SPDX-License-Identifier: MIT
// rom_commands.cpp - `dulse scan`, `extract` and `insert` over the library's
// ROM scan (rom_scan.h) and the formats' encoders.
//
//   dulse scan [--format=F]... [--min-size=N] [--max-size=N] [--pointed] [--pointers] [--no-limit] [--json]
//              [--gallery=DIR [--palette=FILE]] ROM
//   dulse extract [--unaligned] [--all-layers] ROM OFFSET OUT
//   dulse insert [--format=F] [--best] [--vram | --no-vram] [--fill=BYTE] [--unaligned] [--dry-run]
//                [--to=OFFSET|free [--pointer=OFFSET]... [--free] [--force] [--grow]] ROM OFFSET IN
//   dulse insert [--dry-run] --manifest=FILE ROM
//
// The arguments are read by the one parser of every dulse command
// (command_line.h), the options' values with them. Numbers are decimal or 0x hexadecimal; an OFFSET may
// also be a ROM address (0x08000000 and up), as a game's pointers hold it.
// insert changes nothing unless every check has passed, and then replaces
// the ROM through the shared output sequence: a failed write leaves the old
// ROM as it was. What it writes keeps what the game relies on: the old
// stream's format, VRAM safety and padding, a slot that takes no byte of
// the game's, the cartridge header, and pointers that are the game's own
// (not words inside another stream's data). One replacement is one call of
// insert_one on the ROM in memory; a manifest makes one call a line and
// writes the ROM once, after the last.
#include "rom_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "byte_order.h"
#include "cli_support.h"
#include "json_report.h"
#include "npc_commands.h"
#include "owned.h"
#include "patch_command.h"
#include "pointers_command.h"
#include "formats/formats.h"
#include "gallery.h"
#include "rom/gba_header.h"
#include "rom/rom_free.h"
#include "rom/rom_scan.h"
#include "stream_decode.h"
#include "usable_cores.h"

using namespace romtools;

namespace {

// The GBA's cartridge ROM space: 32 MiB.
constexpr size_t ROM_LIMIT = GBA_MAX_ROM_SIZE;

}  // namespace

const char SCAN_HELP[] =
    "Usage: dulse scan [--format=F]... [--min-size=N] [--max-size=N] [--pointed] [--pointers] [--no-limit] [--json]\n"
    "                  [--gallery=DIR [--palette=FILE]] ROM\n"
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
    "                where its pointers are (see dulse(1))\n"
    "  --gallery=DIR also write DIR/index.html, a page that shows each listed\n"
    "                stream's decoded bytes as 4bpp tiles, 16 a row, beside its\n"
    "                offset, format, sizes and pointers, and its pictures\n"
    "                DIR/stream-0xOFFSET.png (DIR is made when missing)\n"
    "  --palette=FILE\n"
    "                with --gallery: the first 16 colours of FILE (15-bit\n"
    "                colours, 2 bytes each) instead of a grey ramp\n";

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
    "                    [--to=OFFSET|free [--pointer=OFFSET]... [--free] [--force] [--grow]] [--all-layers]\n"
    "                    [--patch=PATCH] [--threads=N] ROM OFFSET IN\n"
    "       dulse insert [--dry-run] [--patch=PATCH] [--threads=N] --manifest=FILE ROM\n"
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
    "it). OFFSET (and --to's, --pointer's) is decimal, 0x hexadecimal, or a ROM\n"
    "address (0x08000000 + offset, as the game's pointers hold it); it must be\n"
    "4-byte aligned, and not inside another stream that scan lists with a pointer.\n"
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
    "  --threads=N      make an LZ77 stream on up to N threads, 1 to 256\n"
    "                   (default: the cores; the stream is the same for every N)\n"
    "  --to=OFFSET      write it at OFFSET instead, 4-byte aligned, where the new\n"
    "                   stream's length is all 0x00 or all 0xFF, and rewrite\n"
    "                   every aligned word that points at the old stream to\n"
    "                   point there, but for one in the header or inside a\n"
    "                   stream that scan lists with a pointer; each word is\n"
    "                   listed. With none to rewrite, a warning and exit 1\n"
    "  --pointer=OFFSET with --to: rewrite the word at OFFSET (which must hold\n"
    "                   the old stream's address) and no other; may be repeated\n"
    "  --free           with --to: fill the old slot with the fill byte\n"
    "  --force          with --to: move the stream though no word is rewritten\n"
    "  --to=free        --to the first free run that fits (as dulse free lists\n"
    "                   them), not overlapping the old stream\n"
    "  --grow           with --to: when the stream needs room past the ROM's end\n"
    "                   (--to=free with no run that fits, or --to=OFFSET past\n"
    "                   it), grow the ROM with 0xFF to the smallest power of two\n"
    "                   that gives it, at most 32 MiB; the header is unchanged\n"
    "  --all-layers     when the old stream's decoded bytes are a stream of their\n"
    "                   own (a filter's under LZ77, say), IN is the innermost\n"
    "                   bytes and each layer is made again around them; without\n"
    "                   it IN must be a stream of the first inner layer's format\n"
    "  --patch=PATCH    leave ROM as it is and write the change as a patch from\n"
    "                   it instead: IPS when PATCH ends in .ips, BPS otherwise\n"
    "                   (as dulse patch create writes them)\n"
    "  --manifest=FILE  make every replacement FILE lists, in order, each on the\n"
    "                   ROM the lines before it left, and write the ROM once:\n"
    "                   all of them or, when any line is refused (its line\n"
    "                   number said), none. A line is 'OFFSET IN [OPTION]...'\n"
    "                   with insert's options (not --dry-run); words are\n"
    "                   separated by blanks, '#' starts a comment, IN is found\n"
    "                   from FILE's folder. Example:\n"
    "                     # the font moves out, the map stays in place\n"
    "                     0x123400 font.bin --to=free --free --grow\n"
    "                     0x08200000 map.bin --fill=0xFF\n";

// Decimal or 0x hexadecimal, nothing else; false for anything that is not.
bool parse_number(const char* text, uint64_t* value) {
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = hex ? text + 2 : text;
  // strtoull would take a sign and turn "-1" into the largest value, so a sign or a space is
  // refused before the call, as is a bare "0x".
  if (digits[0] == '\0' || digits[0] == '-' || digits[0] == '+' || digits[0] == ' ') return false;
  // strtoull sets errno on overflow but does not clear it on success, so an old error would
  // otherwise be taken for a new one.
  errno = 0;
  char* end = nullptr;
  // The base is always given, so a leading zero does not mean octal: "010" is ten.
  const unsigned long long v = strtoull(digits, &end, hex ? 16 : 10);
  // Text left after the digits, as in "12k", is refused. *value is written only on success.
  if (errno != 0 || *end != '\0') return false;
  *value = v;
  return true;
}

// An offset as a user gives it: a ROM address counts from the ROM's start.
bool parse_offset(const char* text, uint64_t* offset) {
  if (!parse_number(text, offset)) return false;
  // 0x08001000 becomes 0x1000. The ranges cannot be confused, as a ROM of at most 32 MiB has no
  // offset near the base address. 0x0A000000 is just outside the window and stays as it is, to be
  // refused later as past the end.
  if (*offset >= ROM_BASE_ADDRESS && *offset < ROM_BASE_ADDRESS + ROM_LIMIT) *offset -= ROM_BASE_ADDRESS;
  return true;
}

int offset_operand(const char* command, const char* text, uint64_t* offset) {
  if (parse_offset(text, offset)) return DULSE_EXIT_OK;
  report(command, "invalid offset '%s'", text);
  return DULSE_EXIT_USAGE;
}

const char* not_a_rom_reason(const uint8_t* data, size_t size) {
  if (is_npc_container(data, size)) return "an NPC container, not a GBA ROM (sorrel unpacks it, dulse info describes it)";
  if (looks_like_nes_file(data, size)) return "an iNES image, not a GBA ROM (dulse info describes it)";
  return "not a GBA ROM: no cartridge header (an ARM branch at 0, then text for the title, game code and maker code)";
}

// --- scan ---

int scan_command(const command_arguments& args) {
  if (args.min_size > args.max_size) {
    report("scan", "--min-size is above --max-size");
    return DULSE_EXIT_USAGE;
  }
  if (check_gallery_options(args) != DULSE_EXIT_OK) return DULSE_EXIT_USAGE;
  const char* name = args.operands[0];
  owned_input rom;
  int status = read_input(name, ROM_LIMIT, &rom);
  if (status != DULSE_EXIT_OK) return status;
  // A NES file is another console's: nothing in it is the GBA BIOS's.
  if (looks_like_nes_file(rom.bytes, rom.size)) {
    report(name, "%s", not_a_rom_reason(rom.bytes, rom.size));
    return DULSE_EXIT_INVALID;
  }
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
  // A ROM's image without its header (a dump, a part of one) is scanned
  // all the same; such a file in which a scan with no option (every format,
  // the default sizes) finds nothing, not even past the work limit, is no
  // ROM at all (a text file, say), and an empty table would hide it.
  if (!has_gba_header_shape(rom.bytes, rom.size) && result.count == 0 && result.unchecked == 0) {
    owned<rom_scan_result, rom_scan_free> unfiltered;
    if (rom_scan(rom.bytes, rom.size, rom_scan_options{}, &unfiltered) != rom_scan_ok) {
      report(name, "%s", strerror(ENOMEM));
      return DULSE_EXIT_FILE;
    }
    if (unfiltered.count == 0 && unfiltered.unchecked == 0) {
      report(name, "%s", not_a_rom_reason(rom.bytes, rom.size));
      return DULSE_EXIT_INVALID;
    }
  }
  scan_pointers pointers;
  const bool gallery = args.gallery_dir != nullptr;
  if ((args.json || args.pointers || gallery) && !find_scan_pointers(rom, result, &pointers)) {
    report(name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  if (gallery && (status = write_scan_gallery(args, name, rom, result, pointers)) != DULSE_EXIT_OK) return status;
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
  if (w.store[0] != '\0') warn(name, "%s", w.store);
  for (int k = 0; k < layers.count; ++k) {
    const size_warnings inner = size_warnings_of(layers.layers[k].format, false, layers.layers[k].decoded_size);
    if (inner.store[0] != '\0') warn(name, "%s", inner.store);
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
  options.threads = args.threads != 0 ? args.threads : usable_cores();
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

// The ROM as insert changes it in memory: malloc'd bytes (what read_input
// gave), which --grow may lengthen. It is written once, when every
// replacement has been made.
struct rom_image {
  malloc_ptr<uint8_t[]> bytes;
  size_t size = 0;
};

// What a ROM grows with: flash erases to 0xFF, and so a cartridge's unused
// space reads.
constexpr uint8_t GROW_FILL = 0xFF;

// Lengthens the image to new_size bytes of GROW_FILL. False when there is
// no memory (the image is as it was).
bool grow_image(rom_image* rom, size_t new_size) {
  uint8_t* grown = static_cast<uint8_t*>(realloc(rom->bytes.get(), new_size));
  if (grown == nullptr) return false;
  static_cast<void>(rom->bytes.release());
  rom->bytes.reset(grown);
  memset(grown + rom->size, GROW_FILL, new_size - rom->size);
  rom->size = new_size;
  return true;
}

// The smallest power of two of at least n bytes (n at most GBA_MAX_ROM_SIZE).
size_t power_of_two_at_least(size_t n) {
  size_t p = 1;
  while (p < n) p *= 2;
  return p;
}

// Lines that insert says once the ROM is written (or, with --dry-run,
// would be): kept in memory until then, since a manifest's later line may
// still refuse and leave every line unwritten.
struct report_lines {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = nullptr;
  ~report_lines() {
    if (f != nullptr) fclose(f);
    free(text);
  }
  bool open() { return (f = open_memstream(&text, &size)) != nullptr; }
  // Prints them to out. False when memory ran out while they were made.
  bool print(FILE* out) {
    const bool ok = fflush(f) == 0 && ferror(f) == 0;
    if (ok) fwrite(text, 1, size, out);
    return ok;
  }
};

// The first free run (rom_free.h) of at least `need` bytes that does not
// overlap old_start..old_end, into *at: the old stream's own bytes are no
// place for the new one (a stream too small for the scan to list may hold
// zeros), though the fill words after it may be, as for --to=OFFSET. With grow, a ROM with none is grown
// to each larger power of two up to GBA_MAX_ROM_SIZE until one fits.
// Returns DULSE_EXIT_OK, or reports why not.
int find_free_place(const char* name, rom_image* rom, const rom_scan_result& listed, size_t need, size_t old_start,
                    size_t old_end, bool grow, uint64_t* at) {
  rom_free_options options;
  options.min_size = static_cast<uint32_t>(need);
  for (;;) {
    owned<rom_free_result, rom_free_space_free> runs;
    if (rom_free_space(rom->bytes.get(), rom->size, listed, options, &runs) != rom_scan_ok) {
      report(name, "%s", strerror(ENOMEM));
      return DULSE_EXIT_FILE;
    }
    for (size_t k = 0; k < runs.count; ++k) {
      const rom_free_run& r = runs.runs[k];
      if (r.offset < old_end && old_start < r.offset + need) continue;
      *at = r.offset;
      return DULSE_EXIT_OK;
    }
    if (!grow || rom->size >= GBA_MAX_ROM_SIZE) break;
    size_t next = power_of_two_at_least(rom->size);
    if (next == rom->size) next *= 2;
    if (!grow_image(rom, next)) {
      report(name, "%s", strerror(ENOMEM));
      return DULSE_EXIT_FILE;
    }
  }
  if (grow) {
    report(name, "--to=free: no free run of %zu %s (4-byte aligned, all 0x00 or all 0xFF) even at %zu bytes, "
           "the largest ROM", need, bytes_word(need), GBA_MAX_ROM_SIZE);
  } else {
    report(name, "--to=free: no free run of %zu %s (4-byte aligned, all 0x00 or all 0xFF); --grow makes the ROM "
           "larger for it, and so does dulse pad", need, bytes_word(need));
  }
  return DULSE_EXIT_INVALID;
}

// The bytes the new stream is made of when the old one has layers (its
// decoded bytes are themselves a stream, as a game keeps a filter's stream
// inside an LZ77 one and the BIOS decodes both). With --all-layers, IN is
// the innermost bytes (as extract --all-layers gives them) and each layer
// is made again around them, innermost first, in its own format with the
// encoder's defaults. Without it, IN must already be a whole stream of the
// first layer's format (as extract gives it): plain bytes in its place
// would be taken for that stream by the game's second decode. *made_of is
// in itself when nothing is made, else the bytes in *chain.
int layered_input(const char* name, uint64_t offset, const stream_layer_list& layers, const command_arguments& args,
                  const input_data& in, malloc_ptr<uint8_t[]>* chain, input_data* made_of) {
  *made_of = in;
  if (layers.count == 0) return DULSE_EXIT_OK;
  const stream_format first = layers.layers[0].format;
  if (!args.all_layers) {
    stream_format format = first;
    uint32_t declared = 0;
    bool whole = stream_layer_candidate(in.bytes, in.size, static_cast<uint32_t>(STREAM_MAX_DECODED_SIZE), &format,
                                        &declared) &&
                 format == first;
    if (whole) {
      const malloc_ptr<uint8_t[]> out(static_cast<uint8_t*>(malloc(format_decode_room(format, declared))));
      if (out == nullptr) {
        report(name, "%s", strerror(ENOMEM));
        return DULSE_EXIT_FILE;
      }
      stream_result r;
      whole = format_decode(format, in.bytes, in.size, out.get(), &r) == stream_ok;
    }
    if (whole) return DULSE_EXIT_OK;
    report(args.operands[2], "the stream at 0x%06llX holds a %s stream (its decoded bytes are one, which the game "
           "decodes in turn): IN must be such a stream, or its innermost bytes with --all-layers",
           static_cast<unsigned long long>(offset), format_row(first).word);
    return DULSE_EXIT_INVALID;
  }
  input_data data = in;
  for (int k = layers.count - 1; k >= 0; --k) {
    const stream_format format = layers.layers[k].format;
    if (data.size > static_cast<size_t>(STREAM_MAX_DECODED_SIZE) || (format == format_diff16 && data.size % 2 != 0)) {
      report(args.operands[2], "the %s layer of the stream at 0x%06llX cannot hold %zu %s%s", format_row(format).word,
             static_cast<unsigned long long>(offset), data.size, bytes_word(data.size),
             format == format_diff16 && data.size % 2 != 0 ? " (an odd size)" : "");
      return DULSE_EXIT_INVALID;
    }
    const int64_t capacity = format_encode_capacity(format, static_cast<int64_t>(data.size));
    malloc_ptr<uint8_t[]> layer(static_cast<uint8_t*>(malloc(static_cast<size_t>(capacity))));
    int32_t length = 0;
    if (layer == nullptr || format_encode(format, encode_options(), nullptr, data.bytes, static_cast<int32_t>(data.size),
                                          layer.get(), capacity, &length) != encode_ok) {
      report(name, "%s", strerror(ENOMEM));
      return DULSE_EXIT_FILE;
    }
    *chain = std::move(layer);
    data = {chain->get(), static_cast<size_t>(length)};
  }
  *made_of = data;
  return DULSE_EXIT_OK;
}

// One replacement, made in the image in memory: the stream of `in` for
// the one at args' OFFSET, in place or moved (--to). args.operands are ROM,
// OFFSET and IN, the ROM's bytes being rom's. Everything is checked before
// a byte changes, but for --grow, which may lengthen the image first (a
// refusal then leaves it grown, and the caller writes nothing). The lines
// to say once the ROM is written go to `lines`, each after `prefix`.
// Returns DULSE_EXIT_OK, or reports the refusal and returns its exit code.
int insert_one(const command_arguments& args, rom_image* rom, const input_data& in, FILE* lines,
               const char* prefix) {
  const char* name = args.operands[0];
  uint64_t offset = 0;
  if (offset_operand("insert", args.operands[1], &offset) != DULSE_EXIT_OK) return DULSE_EXIT_USAGE;
  if (args.vram && args.no_vram) {
    report("insert", "--vram and --no-vram contradict each other (see dulse insert --help)");
    return DULSE_EXIT_USAGE;
  }
  if (!args.to_given && (args.pointer_count > 0 || args.free_old || args.force || args.grow)) {
    report("insert", "%s is for --to (see dulse insert --help)",
           args.pointer_count > 0 ? "--pointer" : args.free_old ? "--free" : args.force ? "--force" : "--grow");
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
  const input_data view = {rom->bytes.get(), rom->size};
  status = decode_stream_at(name, view, offset, &old);
  if (status != DULSE_EXIT_OK) return status;
  // Its format, size, properties and layers are all that is needed of it.
  stream_layer_list old_layers;
  {
    malloc_ptr<uint8_t[]> innermost;
    uint8_t* bytes = nullptr;
    size_t innermost_size = 0;
    const bool found = innermost_layer(old.out.get(), old.decoded_size, &bytes, &innermost_size, &old_layers);
    innermost.reset(bytes);
    old.out.reset();
    if (!found) {
      report(name, "%s", strerror(ENOMEM));
      return DULSE_EXIT_FILE;
    }
  }
  const uint8_t fill = static_cast<uint8_t>(args.fill);

  // The streams a scan lists: an offset inside one that a game points at is
  // no stream of its own, and a pointer word inside one is its data.
  owned<rom_scan_result, rom_scan_free> listed;
  if (rom_scan(rom->bytes.get(), rom->size, rom_scan_options(), &listed) != rom_scan_ok) {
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
  malloc_ptr<uint8_t[]> chain;
  input_data made_of = in;
  status = layered_input(name, offset, old_layers, args, in, &chain, &made_of);
  if (status != DULSE_EXIT_OK) return status;
  if (made_of.bytes != in.bytes) {
    std::string said;
    for (int k = 0; k < old_layers.count; ++k) {
      said += std::string(k > 0 ? " > " : "") + format_row(old_layers.layers[k].format).word;
    }
    fprintf(lines, "%s%s%s: IN made into the old stream's layers again: %s stream of %zu %s\n", prefix,
            args.dry_run ? "dry run, nothing written: " : "", name, said.c_str(), made_of.size,
            bytes_word(made_of.size));
  }
  malloc_ptr<uint8_t[]> stream;
  int32_t length = 0;
  status = compress_for(args.operands[2], format, args, args.vram || keep_vram, made_of.bytes,
                        static_cast<int32_t>(made_of.size), &stream, &length);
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
      is_padded(rom->bytes.get(), rom->size, offset, old.stream_size) ? (4 - new_length % 4) % 4 : 0;
  // Said only when the change is going to be made.
  const auto warn_format = [&] {
    if (format != old.format) {
      warn(name, "the stream at 0x%06llX is %s, the new one %s", static_cast<unsigned long long>(offset),
           format_row(old.format).word, format_row(format).word);
    }
  };
  const char* dry = args.dry_run ? "dry run, nothing written: " : "";

  if (!args.to_given) {
    uint8_t* bytes = rom->bytes.get();
    const size_t slot = slot_of(bytes, rom->size, offset, old.stream_size, fill);
    if (new_length > slot) {
      // LZ77 is the one format that VRAM safety makes longer.
      const bool vram_cost = keep_vram && !args.vram && format == format_lz77;
      // What else may make it go in: a smaller parse, where the format has
      // one and it was not asked for, or another place.
      const bool best_helps = !args.best && (format_row(format).options & FORMAT_OPTION_BEST) != 0;
      report(name, "needs %zu bytes, the old stream has %zu%s: %s--to=free moves it", new_length, slot,
             vram_cost ? " (written VRAM-safe, as the old stream is; --no-vram to drop that)" : "",
             best_helps ? "--best may make it fit, " : "");
      return DULSE_EXIT_INVALID;
    }
    const size_t padded = new_length + padding <= slot ? padding : slot - new_length;
    const size_t filled = slot - new_length - padded;
    warn_format();
    memcpy(bytes + offset, stream.get(), new_length);
    memset(bytes + offset + new_length, 0, padded);
    memset(bytes + offset + new_length + padded, fill, filled);
    char padding_text[48] = "";
    if (padded > 0) snprintf(padding_text, sizeof padding_text, "%zu %s of padding, ", padded, bytes_word(padded));
    fprintf(lines, "%s%s%s: %s stream of %zu bytes at 0x%06llX, in place in its slot of %zu %s (%s%zu %s of fill)\n",
            prefix, dry, name, format_row(format).word, new_length, static_cast<unsigned long long>(offset), slot,
            bytes_word(slot), padding_text, filled, bytes_word(filled));
    return DULSE_EXIT_OK;
  }

  uint64_t to = args.to;
  const size_t total = new_length + padding;
  const char* refusal = nullptr;
  const rom_stream* host = nullptr;
  // --free fills the whole old slot, but past the stream's last word it
  // holds fill bytes alone (or zeros when the fill is 0): the new stream may
  // start there, as it is filled first.
  const size_t old_slot = slot_of(rom->bytes.get(), rom->size, offset, old.stream_size, fill);
  const size_t old_body = old_slot < (old.stream_size + 3) / 4 * 4 ? old_slot : (old.stream_size + 3) / 4 * 4;
  // Growing adds bytes after the ROM's end and changes none before it (the
  // header's checksum does not cover the size).
  const size_t old_size = rom->size;
  if (args.to_free) {
    status = find_free_place(name, rom, listed, total, offset, offset + old_body, args.grow, &to);
    if (status != DULSE_EXIT_OK) return status;
  } else if (args.grow && to % 4 == 0 && to >= ROM_HEADER_SIZE && to + total > rom->size) {
    if (to + total > GBA_MAX_ROM_SIZE) {
      report(name, "--to=0x%llX --grow: the stream would end past %zu bytes, the largest ROM (%zu bytes)",
             static_cast<unsigned long long>(to), GBA_MAX_ROM_SIZE, total);
      return DULSE_EXIT_INVALID;
    }
    if (!grow_image(rom, power_of_two_at_least(static_cast<size_t>(to) + total))) {
      report(name, "%s", strerror(ENOMEM));
      return DULSE_EXIT_FILE;
    }
  }
  uint8_t* bytes = rom->bytes.get();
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
  if (refusal != nullptr && (to % 4 != 0 || to < ROM_HEADER_SIZE)) {
    // Where it starts is wrong whatever the stream's length.
    report(name, "--to=0x%llX %s", static_cast<unsigned long long>(to), refusal);
    return DULSE_EXIT_INVALID;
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
                        : p + 4 > old_size                      ? "is past the end of the ROM"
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
    // A refusal, worded as a warning: --quiet does not keep it back.
    report(name, "warning: no pointer to 0x%06llX to rewrite: the game would not find the stream at 0x%06llX "
           "(--force to move it anyway)", static_cast<unsigned long long>(offset), static_cast<unsigned long long>(to));
    return DULSE_EXIT_INVALID;
  }
  warn_format();
  // The old slot first: the new stream's place does not overlap it.
  if (args.free_old) memset(bytes + offset, fill, old_slot);
  memcpy(bytes + to, stream.get(), new_length);
  memset(bytes + to + new_length, 0, padding);
  const uint32_t address = ROM_BASE_ADDRESS + static_cast<uint32_t>(to);
  for (uint32_t k = 0; k < found; ++k) {
    if (fates[k].rewrite) store32_le(bytes + fates[k].at, address);
  }
  char freed[64] = "";
  if (args.free_old) {
    snprintf(freed, sizeof freed, "; its old slot of %zu %s filled with 0x%02X", old_slot, bytes_word(old_slot),
             fill);
  }
  fprintf(lines, "%s%s%s: %s stream of %zu bytes at 0x%06llX, moved from 0x%06llX; %u %s rewritten%s\n", prefix, dry,
          name, format_row(format).word, new_length, static_cast<unsigned long long>(to),
          static_cast<unsigned long long>(offset), rewritten, rewritten == 1 ? "pointer" : "pointers", freed);
  if (rom->size != old_size) {
    fprintf(lines, "%sROM grown from %zu to %zu bytes (0x%02X after the old end)\n", prefix, old_size, rom->size,
            GROW_FILL);
  }
  for (uint32_t k = 0; k < found; ++k) {
    if (fates[k].rewrite) {
      fprintf(lines, "%spointer at 0x%06X: rewritten\n", prefix, fates[k].at);
    } else {
      fprintf(lines, "%spointer at 0x%06X: skipped (%s)\n", prefix, fates[k].at, fates[k].why);
    }
  }
  return DULSE_EXIT_OK;
}

// Reads the ROM `name` for a command that rewrites it (the checks above
// first) into *rom.
int read_rom_image(const char* name, const char* command, rom_image* rom) {
  int status = check_regular_rom(name, command);
  if (status != DULSE_EXIT_OK) return status;
  owned_input in;
  status = read_input(name, ROM_LIMIT, &in);
  if (status != DULSE_EXIT_OK) return status;
  rom->bytes.reset(in.bytes);
  rom->size = in.size;
  in.bytes = nullptr;
  in.size = 0;
  return DULSE_EXIT_OK;
}

// Writes the changed image over `name`, unless dry_run, and then says the
// lines. Returns the exit code.
int write_rom_image(const char* name, const rom_image& rom, bool dry_run, report_lines* lines) {
  if (!dry_run) {
    const int status = write_output(name, rom.bytes.get(), rom.size);
    if (status != DULSE_EXIT_OK) return status;
  }
  // A dry run's lines are what it was run for, --quiet or not.
  if ((dry_run || !quiet_mode()) && !lines->print(status_stream(name))) {
    report(name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  return DULSE_EXIT_OK;
}

// With --patch, a copy of the ROM as it was read, before any replacement:
// the patch's source. Returns DULSE_EXIT_OK, or reports why not.
int keep_original(const command_arguments& args, const rom_image& rom, rom_image* original) {
  if (args.patch_out == nullptr) return DULSE_EXIT_OK;
  original->bytes.reset(static_cast<uint8_t*>(malloc(rom.size > 0 ? rom.size : 1)));
  if (original->bytes == nullptr) {
    report(args.patch_out, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  if (rom.size > 0) memcpy(original->bytes.get(), rom.bytes.get(), rom.size);
  original->size = rom.size;
  return DULSE_EXIT_OK;
}

// --patch=PATCH must not name the ROM itself: the ROM stays as it is.
int check_patch_name(const command_arguments& args, const char* rom_name) {
  const char* patch = args.patch_out;
  if (patch == nullptr || is_standard_stream(patch) || is_standard_stream(rom_name)) return DULSE_EXIT_OK;
  struct stat a;
  struct stat b;
  if (strcmp(patch, rom_name) == 0 ||
      (stat(patch, &a) == 0 && stat(rom_name, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)) {
    report("insert", "--patch=%s is the ROM, which --patch leaves as it is: name another file", patch);
    return DULSE_EXIT_USAGE;
  }
  return DULSE_EXIT_OK;
}

// The end of every insert: the changed image written over the ROM, or with
// --patch the patch from the ROM as it was to it, the ROM left alone;
// nothing with --dry-run. Then the lines are said.
int finish_insert(const char* name, const command_arguments& args, const rom_image& original, const rom_image& rom,
                  report_lines* lines) {
  const char* patch = args.patch_out;
  if (patch == nullptr) return write_rom_image(name, rom, args.dry_run, lines);
  if (fflush(lines->f) != 0 || ferror(lines->f) != 0) {
    report(name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  if (args.dry_run) {
    fwrite(lines->text, 1, lines->size, status_stream(patch));
    return DULSE_EXIT_OK;
  }
  const std::string tail = std::string("; ") + name + " left as it was";
  return write_patch_file(patch, patch_format_for_name(patch), original.bytes.get(), original.size, rom.bytes.get(),
                          rom.size, name, lines->text, lines->size, tail.c_str());
}

int manifest_command(const command_arguments& args);

}  // namespace

int check_regular_rom(const char* name, const char* command) {
  struct stat rom_stat;
  if (!is_standard_stream(name) && stat(name, &rom_stat) == 0 && !S_ISREG(rom_stat.st_mode)) {
    report(name, "not a regular file (%s rewrites the ROM)", command);
    return DULSE_EXIT_FILE;
  }
  return DULSE_EXIT_OK;
}

int insert_command(const command_arguments& args) {
  if (args.manifest != nullptr) return manifest_command(args);
  if (args.operand_count != 3) {
    report("insert", "needs ROM, OFFSET and IN (see dulse insert --help)");
    return DULSE_EXIT_USAGE;
  }
  if (is_standard_stream(args.operands[0]) && is_standard_stream(args.operands[2])) {
    report("insert", "ROM and IN cannot both be standard input");
    return DULSE_EXIT_USAGE;
  }
  // OFFSET is checked before any file is read: with the operands swapped,
  // the mistake is the offset, not a missing file.
  uint64_t offset = 0;
  if (offset_operand("insert", args.operands[1], &offset) != DULSE_EXIT_OK) return DULSE_EXIT_USAGE;
  int status = check_patch_name(args, args.operands[0]);
  if (status != DULSE_EXIT_OK) return status;
  rom_image rom;
  status = read_rom_image(args.operands[0], "insert", &rom);
  if (status != DULSE_EXIT_OK) return status;
  rom_image original;
  status = keep_original(args, rom, &original);
  if (status != DULSE_EXIT_OK) return status;
  owned_input in;
  status = read_input(args.operands[2], static_cast<size_t>(STREAM_MAX_DECODED_SIZE), &in);
  if (status != DULSE_EXIT_OK) return status;
  report_lines lines;
  if (!lines.open()) {
    report(args.operands[0], "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  status = insert_one(args, &rom, in, lines.f, "");
  in.reset();
  if (status != DULSE_EXIT_OK) return status;
  return finish_insert(args.operands[0], args, original, rom, &lines);
}

// --- insert --manifest ---

namespace {

// The largest manifest read: a line per stream of the largest ROM would
// not come near it.
constexpr size_t MANIFEST_LIMIT = size_t{1} << 20;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits line[0..n) (n + 1 bytes writable) into words in place, each
// ended by a zero byte, up to a word that starts with '#'. Returns how
// many there are; words has room for n / 2 + 1 of them.
int split_words(char* line, size_t n, char** words) {
  int count = 0;
  size_t k = 0;
  for (;;) {
    while (k < n && is_blank(line[k])) ++k;
    if (k == n || line[k] == '#') break;
    words[count++] = line + k;
    while (k < n && !is_blank(line[k])) ++k;
    if (k == n) break;
    line[k++] = '\0';
  }
  line[n] = '\0';
  return count;
}

// IN as a manifest line names it: from the manifest's folder unless it is
// absolute (or the manifest is standard input).
std::string manifest_path(const char* manifest, const char* in) {
  if (in[0] == '/' || is_standard_stream(manifest)) return in;
  const char* slash = strrchr(manifest, '/');
  if (slash == nullptr) return in;
  return std::string(manifest, static_cast<size_t>(slash - manifest) + 1) + in;
}

// True when no option of a replacement was given on the command line:
// with --manifest they belong in its lines.
bool only_manifest_options(const command_arguments& a) {
  return !a.format_given && !a.best && !a.vram && !a.no_vram && !a.to_given && !a.fill_given && !a.unaligned &&
         a.pointer_count == 0 && !a.free_old && !a.force && !a.grow;
}

// Clears the report context on every way out.
struct report_context_scope {
  explicit report_context_scope(const char* context) { set_report_context(context); }
  ~report_context_scope() { set_report_context(nullptr); }
};

}  // namespace

namespace {

// Every line is read, checked and applied to the image in memory in order,
// each on the ROM as the lines before it left it; the ROM is written once,
// after the last, and not at all when any line is refused.
int manifest_command(const command_arguments& args) {
  const char* manifest = args.manifest;
  if (args.operand_count != 1) {
    report("insert", "--manifest takes ROM alone, the offsets and inputs being the manifest's (see dulse insert "
           "--help)");
    return DULSE_EXIT_USAGE;
  }
  const char* rom_name = args.operands[0];
  if (!only_manifest_options(args)) {
    report("insert", "with --manifest, a replacement's options go in its line (see dulse insert --help)");
    return DULSE_EXIT_USAGE;
  }
  if (is_standard_stream(rom_name) && is_standard_stream(manifest)) {
    report("insert", "ROM and the manifest cannot both be standard input");
    return DULSE_EXIT_USAGE;
  }
  int status = check_patch_name(args, rom_name);
  if (status != DULSE_EXIT_OK) return status;
  owned_input text;
  status = read_input(manifest, MANIFEST_LIMIT, &text);
  if (status != DULSE_EXIT_OK) return status;
  rom_image rom;
  status = read_rom_image(rom_name, "insert", &rom);
  if (status != DULSE_EXIT_OK) return status;
  rom_image original;
  status = keep_original(args, rom, &original);
  if (status != DULSE_EXIT_OK) return status;
  // A copy with room for the zero after its last word, and the words of
  // the longest line.
  const malloc_ptr<char[]> copy(static_cast<char*>(malloc(text.size + 1)));
  const malloc_ptr<char*[]> words(static_cast<char**>(malloc((text.size / 2 + 2) * sizeof(char*))));
  const malloc_ptr<uint64_t[]> pointer_words(static_cast<uint64_t*>(malloc((text.size / 2 + 2) * sizeof(uint64_t))));
  report_lines lines;
  if (copy == nullptr || words == nullptr || pointer_words == nullptr || !lines.open()) {
    report(manifest, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  if (text.size > 0) memcpy(copy.get(), text.bytes, text.size);
  const size_t size = text.size;
  text.reset();
  if (memchr(copy.get(), '\0', size) != nullptr) {
    report(manifest, "not a text file (it holds a zero byte)");
    return DULSE_EXIT_INVALID;
  }
  command_spec line_spec = *args.command_row;
  line_spec.min_operands = 2;
  line_spec.max_operands = 2;
  line_spec.operand_words = "OFFSET and IN";
  int replacements = 0;
  size_t line_start = 0;
  for (unsigned line_number = 1; line_start < size; ++line_number) {
    const char* end = static_cast<const char*>(memchr(copy.get() + line_start, '\n', size - line_start));
    const size_t line_end = end == nullptr ? size : static_cast<size_t>(end - copy.get());
    char* line = copy.get() + line_start;
    const int count = split_words(line, line_end - line_start, words.get());
    line_start = line_end + 1;
    if (count == 0) continue;
    const std::string context = std::string(manifest) + ":" + std::to_string(line_number);
    const std::string where = context + ": ";
    const report_context_scope scope(context.c_str());

    char* operands[3] = {const_cast<char*>(rom_name), nullptr, nullptr};
    char* line_operands[2] = {nullptr, nullptr};
    command_arguments line_args;
    line_args.operands = line_operands;
    line_args.pointer_words = pointer_words.get();
    status = parse_arguments(line_spec, count, words.get(), &line_args);
    if (status != DULSE_EXIT_OK) return status;
    if (line_args.help || line_args.manifest != nullptr || line_args.dry_run || line_args.patch_out != nullptr) {
      report("insert", "%s is for the command line, not a manifest's line (see dulse insert --help)",
             line_args.help                ? "--help"
             : line_args.manifest != nullptr ? "--manifest"
             : line_args.dry_run           ? "--dry-run"
                                           : "--patch");
      return DULSE_EXIT_USAGE;
    }
    if (is_standard_stream(line_operands[1])) {
      report("insert", "standard input is no IN of a manifest's line");
      return DULSE_EXIT_USAGE;
    }
    const std::string in_path = manifest_path(manifest, line_operands[1]);
    operands[1] = line_operands[0];
    operands[2] = const_cast<char*>(in_path.c_str());
    line_args.operands = operands;
    line_args.operand_count = 3;
    line_args.dry_run = args.dry_run;
    if (line_args.threads == 0) line_args.threads = args.threads;  // a line's own --threads wins
    owned_input in;
    status = read_input(operands[2], static_cast<size_t>(STREAM_MAX_DECODED_SIZE), &in);
    if (status != DULSE_EXIT_OK) return status;
    status = insert_one(line_args, &rom, in, lines.f, where.c_str());
    if (status != DULSE_EXIT_OK) return status;
    ++replacements;
  }
  if (replacements == 0) {
    report(manifest, "no replacement in it (a line is OFFSET IN [OPTION]...)");
    return DULSE_EXIT_INVALID;
  }
  fprintf(lines.f, "%s%s: %d %s from %s\n", args.dry_run ? "dry run, nothing written: " : "", rom_name, replacements,
          replacements == 1 ? "replacement" : "replacements", manifest);
  return finish_insert(rom_name, args, original, rom, &lines);
}

}  // namespace
