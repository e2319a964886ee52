// SPDX-License-Identifier: MIT
// dulse_cli.cpp - the dulse command line: one command per run, its options,
// its files, its messages and its exit code.
//
//   dulse compress [--format=F] [--vram] [--best] [--pad] IN OUT
//   dulse decompress [--all-layers] IN OUT
//   dulse check [--vram] [--strict] FILE...
//   dulse pack [--fast] IN.nes OUT.npc
//   dulse info [--json] FILE...
//   dulse embed [--c | --asm] [--name NAME] [--section SECTION] IN OUT [HEADER]
//   dulse scan [--format=F]... [--min-size=N] [--max-size=N] [--pointed] [--pointers] [--no-limit] [--json]
//              [--gallery=DIR [--palette=FILE]] ROM
//   dulse pointers ROM OFFSET
//   dulse extract [--unaligned] [--all-layers] ROM OFFSET OUT
//   dulse insert [--format=F] [--best] [--vram | --no-vram] [--fill=BYTE] [--unaligned] [--dry-run]
//                [--to=OFFSET|free [--pointer=OFFSET]... [--free] [--force] [--grow]] ROM OFFSET IN
//   dulse insert [--dry-run] --manifest=FILE ROM
//   dulse free [--min=N] [--fill=BYTE] [--no-limit] [--json] ROM
//   dulse fix ROM
//   dulse pad --size=N [--fill=BYTE] ROM
//   dulse gfx [OPTION]... IMAGE.png --tiles=FILE [--palette=FILE] [--map=FILE]
//   dulse png [OPTION]... --tiles=FILE [--palette=FILE] [--map=FILE --map-width=N] OUT.png
//   dulse patch create [--format=bps|ips] ORIGINAL MODIFIED PATCH
//   dulse patch apply ROM PATCH OUT
//   dulse patch info [--json] PATCH
//   dulse --help | --version | COMMAND --help | patch SUB-COMMAND --help
//
// Every command is a row of one table (COMMANDS), and its arguments are
// read by one parser (command_line.h): options are words starting with '-'
// and may stand anywhere among the operands; "--" ends them, so that a file
// named like an option can be given; "-" alone is standard input or output. Each command reads its
// inputs whole before it opens its output, so IN and OUT may be one file.
// The exit code of a run is the gravest outcome it met (cli_support.h).
#include "dulse_cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "auto_compress.h"
#include "cli_support.h"
#include "command_line.h"
#include "embed_command.h"
#include "formats/formats.h"
#include "gfx_commands.h"
#include "rom/gba_header.h"
#include "json_report.h"
#include "npc_commands.h"
#include "npc/npc_format.h"
#include "patch_command.h"
#include "pointers_command.h"
#include "rom_commands.h"
#include "rom_fix_commands.h"
#include "rom_info.h"
#include "stream_decode.h"
#include "usable_cores.h"

using namespace romtools;

namespace {

// What each command reads at most of one input: no more than its format can
// hold (cli_support.h: one byte past it is read, and the input is refused).
// info takes any of its formats, and so the largest of their limits.
// decompress and check take any stream format (formats.h).
constexpr size_t STREAM_LIMIT = static_cast<size_t>(STREAM_READ_LIMIT);
constexpr size_t max_size(size_t a, size_t b) { return a > b ? a : b; }
constexpr size_t INFO_LIMIT =
    max_size(GBA_MAX_ROM_SIZE, max_size(STREAM_LIMIT, max_size(NPC_MAX_CONTAINER_SIZE, NPC_MAX_IMAGE_SIZE)));

const char MAIN_HELP[] =
    "Usage: dulse COMMAND [OPTION]... FILE...\n"
    "Make, decompress and check the streams the Game Boy Advance BIOS decodes\n"
    "(LZ77, run-length, Huffman, difference filters); find them in GBA ROMs;\n"
    "pack NES ROM images into NPC containers.\n"
    "\n"
    "Commands:\n"
    "  compress [--format=F] [OPTION]... IN OUT     a stream of IN (LZ77 unless F says otherwise)\n"
    "  decompress [--all-layers] IN OUT             the bytes a stream of any format stands for\n"
    "  check [--vram] [--strict] FILE...            is each FILE a stream the BIOS decodes (to VRAM)?\n"
    "  pack [--fast] IN.nes OUT.npc                 an NPC container that sorrel turns back into IN.nes\n"
    "  info [--json] FILE...                        what each file is: stream, GBA ROM, NPC container or iNES image\n"
    "  embed [OPTION]... IN OUT [HEADER]            IN as assembler or C source (and a header) for a GBA build\n"
    "  scan [OPTION]... ROM                         every stream in a GBA ROM, with the pointers to it\n"
    "  pointers ROM OFFSET                          where the words that point at OFFSET of ROM are\n"
    "  extract [OPTION]... ROM OFFSET OUT           the bytes the stream at OFFSET of ROM stands for\n"
    "  insert [OPTION]... ROM OFFSET IN             IN compressed into ROM, in place or moved\n"
    "  insert --manifest=FILE ROM                   the replacements FILE lists, all or none\n"
    "  free [OPTION]... ROM                         the runs of 0x00 or 0xFF where a stream can go\n"
    "  fix ROM                                      the header's fixed value and checksum set right\n"
    "  pad --size=N [--fill=BYTE] ROM               ROM grown to N bytes, a power of two\n"
    "  gfx [OPTION]... IMAGE.png --tiles=FILE       a PNG image as GBA tiles, palette and map\n"
    "  png [OPTION]... --tiles=FILE OUT.png         GBA tiles (palette, map) drawn as a PNG image\n"
    "  patch create|apply|info ...                  BPS and IPS patches: make one, apply one, describe one\n"
    "\n"
    "'-' as IN or FILE reads standard input, '-' as OUT writes standard output.\n"
    "Messages go to standard error as 'dulse: NAME: reason'.\n"
    "Exit status: 0 done, 1 invalid data, 2 usage error, 3 a file could not be read or written.\n"
    "'dulse COMMAND --help' (-h) describes one command; 'dulse --version' (-V)\n"
    "prints the version. Every command takes --quiet (-q): no warning, no status\n"
    "line, no note of auto's choice; errors and the reports a command is run for\n"
    "(check, info, scan...) stay. An option's value follows '=' or is the next\n"
    "argument: --format=rle or --format rle.\n";

const char COMPRESS_HELP[] =
    "Usage: dulse compress [--format=F] [--vram] [--best] [--pad] [--threads=N] IN OUT\n"
    "Write a stream of IN to OUT, LZ77 (type 0x10) unless --format says\n"
    "otherwise. With no option the stream is exactly the one kelp writes.\n"
    "\n"
    "  --format=F  the stream's format: lz77 (type 0x10, the default), rle\n"
    "              (run-length, 0x30), huff4 or huff8 (Huffman with 4- or 8-bit\n"
    "              symbols, 0x24 or 0x28), diff8 or diff16 (8- or 16-bit\n"
    "              difference filter, 0x81 or 0x82; diff16 needs an even size),\n"
    "              or auto: the smallest of lz77, rle, huff4 and huff8 (rle and\n"
    "              Huffman only when their routine, the Vram one with --vram,\n"
    "              neither stores past the size nor cuts it short: never at a\n"
    "              size that is not a multiple of 4; a tie goes to the first\n"
    "              in that order), and of each of them over the diff8 stream\n"
    "              and the diff16 one (an even size) of IN, kept only when\n"
    "              smaller than every single stream: the game decodes such a\n"
    "              pair into RAM, then unfilters it; named on standard error\n"
    "  --vram   no reference with distance 1, which LZ77UnCompVram decodes wrongly;\n"
    "           otherwise as close to kelp's stream as that allows; with any\n"
    "           format, a warning when the Vram routine would get the size wrong\n"
    "  --best   the smallest stream the format allows (an optimal parse), for\n"
    "           lz77 and rle; refused for huff4 and huff8, whose code is\n"
    "           already optimal, and diff8 and diff16, which have one stream\n"
    "           for each input\n"
    "  --pad    zero bytes after the stream up to a multiple of 4 bytes\n"
    "           (Huffman's streams always are)\n"
    "  --threads=N  make an LZ77 stream (not --best) on up to N threads, 1 to\n"
    "           256 (default: the cores this process may use); the stream is\n"
    "           the same for every N, and an input of less than 64 KiB is\n"
    "           compressed on one thread\n"
    "\n"
    "A stream that the BIOS routine stores past its size (Huffman or run-length\n"
    "at a size that is not a multiple of 4) is written with a warning: it\n"
    "decodes right, only the bytes after it change.\n"
    "IN must be smaller than 16 MiB (at most 16777215 bytes).\n";

const char DECOMPRESS_HELP[] =
    "Usage: dulse decompress [--all-layers] IN OUT\n"
    "Write the bytes the stream IN stands for to OUT: LZ77 (type 0x10),\n"
    "Huffman (0x24, 0x28), run-length (0x30) or a difference filter (0x81,\n"
    "0x82), as its first byte says. A stream that is not well formed, or that\n"
    "the BIOS cannot give back (a 16-bit filter of an odd size), is refused\n"
    "with its reason and nothing is written. One that the BIOS routine stores\n"
    "past its size (Huffman or run-length at a size that is not a multiple of\n"
    "4) is written, with a warning. Up to three zero bytes after the last\n"
    "token are accepted when they pad the stream to a multiple of 4 bytes.\n"
    "\n"
    "  --all-layers  when the decoded bytes are themselves a whole stream (a\n"
    "                filter under LZ77, say), decode that one too, and so on,\n"
    "                up to 4 layers deep: OUT gets the innermost bytes\n";

const char CHECK_HELP[] =
    "Usage: dulse check [--vram] [--strict] FILE...\n"
    "Decode each FILE as decompress does, without writing anything, and print\n"
    "'FILE: ok, N bytes' or 'FILE: reason' for each; when the N decoded bytes\n"
    "are themselves a whole stream, '; inner: F, M bytes' follows (with\n"
    "' > F, M bytes' for each layer inside that one). A stream that the BIOS\n"
    "routine stores past its size is ok, with a warning on standard error.\n"
    "Exit status 1 when any file fails.\n"
    "\n"
    "  --vram    also fail a stream with a distance-1 reference, or one that\n"
    "            decodes to an odd number of bytes: LZ77UnCompVram gets both\n"
    "            wrong (and RLUnCompVram an odd number of bytes); the warnings\n"
    "            are the Vram routine's\n"
    "  --strict  also fail a stream that the routine stores past its size,\n"
    "            with the warning's text as the reason\n";

const char PACK_HELP[] =
    "Usage: dulse pack [--fast] IN.nes OUT.npc\n"
    "Write an NPC container of the iNES image IN.nes to OUT.npc, from which\n"
    "sorrel restores IN.nes exactly. Each section is LZO1X-999 compressed when\n"
    "that makes it smaller (at least one section always is).\n"
    "\n"
    "  --fast   LZO1X-1 instead of LZO1X-999: quicker, larger\n";

const char INFO_HELP[] =
    "Usage: dulse info [--json] FILE...\n"
    "Describe each FILE: an LZ77, Huffman, run-length or difference-filter stream\n"
    "(decoded and stream size, ratio, references, tree table, blocks or units,\n"
    "VRAM safety, a warning for each routine that stores past the size, the\n"
    "streams its decoded bytes are, as check names them), a GBA ROM (its\n"
    "cartridge header: title, game code, maker code, version, whether the\n"
    "checksum is right; its size; CRC32, MD5 and SHA-1 of the whole file), an\n"
    "NPC container (both sections) or an iNES image (PRG-ROM and CHR-ROM sizes,\n"
    "mapper, mirroring, battery, trainer; CRC32, MD5 and SHA-1 after the header,\n"
    "and each section's CRC32).\n"
    "Exit status 1 when a file is none of these or is damaged, or a ROM's header\n"
    "checksum is wrong.\n"
    "\n"
    "  --json   the same facts as one JSON array, an object per file (see dulse(1))\n";

// --- compress ---

// The formats --format=F names, and auto, which stands for the smallest of
// several; the words are the format table's.
struct format_choice {
  bool is_auto;
  stream_format format;  // when not auto
};

size_t stream_capacity(int32_t n) { return static_cast<size_t>(largest_encode_capacity(n)); }

// Writes stream to length (stream has stream_capacity(n) bytes) in a format
// other than auto; false when there is no memory for the parse.
bool compress_in(stream_format format, const uint8_t* input, int32_t n, const encode_options& options,
                 uint8_t* stream, int32_t* length) {
  return format_encode(format, options, nullptr, input, n, stream, static_cast<int64_t>(stream_capacity(n)),
                       length) == encode_ok;
}

// The warnings a stream of n decoded bytes gets when the BIOS routine (the
// Vram one with vram) does not give its size back exactly.
void warn_by_size(const char* name, stream_format format, uint32_t n, bool vram) {
  const size_warnings w = size_warnings_of(format, vram, n);
  if (w.drop[0] != '\0') warn(name, "%s", w.drop);
  if (w.store[0] != '\0') warn(name, "%s", w.store);
}

// The format --format=F names (null: lz77), checked against the options
// given: a format refuses an option its encoder does not take, with the
// table's reason. Returns DULSE_EXIT_OK or reports the usage error.
int choose_format(const char* command, const char* word, const encode_options& options, format_choice* choice) {
  choice->is_auto = word != nullptr && strcmp(word, "auto") == 0;
  choice->format = format_lz77;
  if (choice->is_auto || word == nullptr) return DULSE_EXIT_OK;
  if (!format_of_word(word, &choice->format)) {
    report(command, "unknown format '%s': one of %s, auto", word, format_word_list());
    return DULSE_EXIT_USAGE;
  }
  const format_descriptor& row = format_row(choice->format);
  if (options.best && (row.options & FORMAT_OPTION_BEST) == 0) {
    report(command, "--best: %s (see dulse %s --help)", row.without_best, command);
    return DULSE_EXIT_USAGE;
  }
  return DULSE_EXIT_OK;
}

int compress_command(const char* in_name, const char* out_name, format_choice choice,
                     const encode_options& options) {
  owned_input in;
  int status = read_input(in_name, static_cast<size_t>(STREAM_MAX_DECODED_SIZE), &in);
  if (status != DULSE_EXIT_OK) return status;
  const int32_t n = static_cast<int32_t>(in.size);
  const unsigned long long count = static_cast<unsigned long long>(n);
  const stream_format format = choice.format;
  if (!choice.is_auto && format == format_diff16 && n % 2 != 0) {
    report(in_name, "odd size (%d %s): %s would store 1 byte past the decoded size", n, bytes_word(count),
           format_row(format).wram_routine);
    return DULSE_EXIT_INVALID;
  }
  malloc_ptr<uint8_t[]> stream;
  int32_t length = 0;
  auto_choice written;
  written.format = format;
  bool made = false;
  if (choice.is_auto) {
    made = auto_compress(in.bytes, n, options, 0, &stream, &length, &written);
  } else {
    stream.reset(static_cast<uint8_t*>(malloc(stream_capacity(n))));
    made = stream != nullptr && compress_in(format, in.bytes, n, options, stream.get(), &length);
  }
  in.reset();
  if (!made) {
    report(in_name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  status = write_output(out_name, stream.get(), static_cast<size_t>(length));
  stream.reset();
  if (status != DULSE_EXIT_OK) return status;
  // auto's choice is a note, which --quiet leaves out with the warnings.
  if (choice.is_auto && !quiet_mode() && written.filtered) {
    report(in_name, "auto: %s under %s, %d %s", format_row(written.filter).word, format_row(written.format).word,
           length, bytes_word(static_cast<unsigned long long>(length)));
  } else if (choice.is_auto && !quiet_mode()) {
    report(in_name, "auto: %s, %d %s", format_row(written.format).word, length,
           bytes_word(static_cast<unsigned long long>(length)));
  }
  if (written.filtered) {
    warn_by_size(in_name, written.format, static_cast<uint32_t>(filter_stream_size(n)), options.vram);
    warn_by_size(in_name, written.filter, static_cast<uint32_t>(n), options.vram);
  } else {
    warn_by_size(in_name, written.format, static_cast<uint32_t>(n), options.vram);
  }
  if (choice.is_auto && length >= n) {
    warn(in_name, "not smaller than the input (%d %s): the data may be better left plain", n,
         bytes_word(count));
  }
  return status;
}

// --- decompress, check, info ---

// Why a whole file that is not a well-formed stream is refused: what it is
// when it is a file of another command's (a GBA ROM, an NPC container, an
// iNES image), and which command is for it; the stream's reason otherwise.
const char* file_fault(const uint8_t* data, size_t size, const decoded_stream& d) {
  if (looks_like_gba_rom(data, size)) return "a GBA ROM, not a stream (dulse scan lists its streams, dulse extract decodes one)";
  if (is_npc_container(data, size)) return "an NPC container, not a stream (sorrel unpacks it, dulse info describes it)";
  if (looks_like_nes_file(data, size) && (d.result.status == stream_bad_type || d.result.status == stream_short_header)) {
    return "an iNES image, not a stream (dulse pack makes an NPC container of it)";
  }
  return d.reason;
}

// With all_layers, the innermost layer's bytes (stream_decode.h), and the
// size warnings of every layer.
int decompress_command(const char* in_name, const char* out_name, bool all_layers) {
  owned_input in;
  int status = read_input(in_name, STREAM_LIMIT, &in);
  if (status != DULSE_EXIT_OK) return status;
  decoded_stream d;
  if (!decode_any(in.bytes, in.size, &d)) {
    report(in_name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  malloc_ptr<uint8_t[]> out(d.out);
  if (!d.ok) {
    report(in_name, "%s", file_fault(in.bytes, in.size, d));
    return DULSE_EXIT_INVALID;
  }
  in.reset();
  size_t size = d.decoded;
  stream_layer_list layers;
  if (all_layers) {
    uint8_t* innermost = nullptr;
    if (!innermost_layer(out.get(), size, &innermost, &size, &layers)) {
      report(in_name, "%s", strerror(ENOMEM));
      return DULSE_EXIT_FILE;
    }
    out.reset(innermost);
  }
  status = write_output(out_name, out.get(), size);
  if (status != DULSE_EXIT_OK) return status;
  warn_by_size(in_name, d.format, d.decoded, false);
  for (int k = 0; k < layers.count; ++k) warn_by_size(in_name, layers.layers[k].format, layers.layers[k].decoded_size, false);
  return status;
}

// With strict, a stream that the BIOS routine stores past is a failure too.
int check_command(char** names, int count, bool vram, bool strict) {
  int exit_code = DULSE_EXIT_OK;
  for (int i = 0; i < count; ++i) {
    owned_input in;
    const int status = read_input(names[i], STREAM_LIMIT, &in);
    if (status != DULSE_EXIT_OK) {
      exit_code = worse_exit(exit_code, status);
      continue;
    }
    decoded_stream d;
    if (!decode_any(in.bytes, in.size, &d)) {
      report(names[i], "%s", strerror(ENOMEM));
      exit_code = worse_exit(exit_code, DULSE_EXIT_FILE);
      continue;
    }
    const malloc_ptr<uint8_t[]> out(d.out);
    const size_warnings w = size_warnings_of(d.format, vram, d.decoded);
    const char* reason = !d.ok                          ? file_fault(in.bytes, in.size, d)
                         : vram && d.vram[0] != '\0'    ? d.vram
                         : strict && w.store[0] != '\0' ? w.store
                                                        : nullptr;
    if (reason == nullptr) {
      char inner[LAYERS_TEXT];
      describe_layers(d.layers, inner, sizeof inner);
      printf("%s: ok, %u %s%s%s\n", names[i], d.decoded, bytes_word(d.decoded), inner[0] != '\0' ? "; inner: " : "",
             inner);
      if (w.store[0] != '\0') {
        fflush(stdout);
        warn(names[i], "%s", w.store);
      }
    } else {
      printf("%s: %s\n", names[i], reason);
      exit_code = worse_exit(exit_code, DULSE_EXIT_INVALID);
    }
  }
  return exit_code;
}

// info's report on a file that starts with a stream's type byte.
int describe_stream(const char* name, const uint8_t* stream, size_t size) {
  decoded_stream d;
  if (!decode_any(stream, size, &d)) {
    report(name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  const malloc_ptr<uint8_t[]> out(d.out);
  if (!d.ok) {
    printf("%s: %s, damaged: %s\n", name, format_row(d.format).kind, d.reason);
    return DULSE_EXIT_INVALID;
  }
  printf("%s: %s (type 0x%02X)\n", name, format_row(d.format).kind, stream[0]);
  printf("  decoded size: %u %s\n", d.decoded, bytes_word(d.decoded));
  if (d.padding > 0) {
    printf("  stream size: %zu bytes (%zu of them padding)\n", size, d.padding);
  } else {
    printf("  stream size: %zu bytes\n", size);
  }
  if (d.decoded > 0) {
    printf("  ratio: %.3f\n", static_cast<double>(size) / d.decoded);
  } else {
    printf("  ratio: -\n");
  }
  printf("  %s\n", d.figure);
  if (d.layers.count > 0) {
    char inner[LAYERS_TEXT];
    describe_layers(d.layers, inner, sizeof inner);
    printf("  inner: %s\n", inner);
  }
  if (d.vram[0] == '\0') {
    printf("  VRAM-safe: yes\n");
  } else {
    printf("  VRAM-safe: no, %s\n", d.vram);
  }
  // What each routine stores past the size: the stream decodes right, but
  // a buffer of exactly its size is overrun.
  for (int k = 0; k < d.stored_past_count; ++k) printf("  warning: %s\n", d.stored_past[k]);
  return DULSE_EXIT_OK;
}

// A GBA ROM's first byte is the low byte of its branch, which may be 0x10:
// such a file is a ROM only when it is not a stream the strict decoder
// accepts, so every stream is described as one, even when it could also start a ROM.
bool decodes_as_stream(const uint8_t* data, size_t size) {
  decoded_stream d;
  if (!decode_any(data, size, &d)) return true;  // describe_stream reports the lack of memory
  const malloc_ptr<uint8_t[]> out(d.out);
  return d.ok;
}

// With as_json, the same facts as one JSON array, printed after the last
// file (json_report.h).
int info_command(char** names, int count, bool as_json) {
  int exit_code = DULSE_EXIT_OK;
  info_json* all = as_json ? info_json_new() : nullptr;
  for (int i = 0; i < count; ++i) {
    owned_input in;
    int status = read_input(names[i], INFO_LIMIT, &in);
    if (status == DULSE_EXIT_OK) {
      const bool stream = starts_like_stream(in.bytes, in.size);
      if (looks_like_gba_rom(in.bytes, in.size) && !(stream && decodes_as_stream(in.bytes, in.size))) {
        status = as_json ? info_json_gba_rom(all, names[i], in.bytes, in.size)
                         : describe_gba_rom(names[i], in.bytes, in.size);
      } else if (stream) {
        status = as_json ? info_json_stream(all, names[i], in.bytes, in.size)
                         : describe_stream(names[i], in.bytes, in.size);
      } else if (looks_like_nes_file(in.bytes, in.size)) {
        status = as_json ? info_json_nes_file(all, names[i], in.bytes, in.size)
                         : describe_nes_file(names[i], in.bytes, in.size);
      } else if (as_json) {
        status = info_json_unknown(all, names[i], in.size);
      } else {
        printf("%s: %s\n", names[i], unknown_file_reason());
        status = DULSE_EXIT_INVALID;
      }
    }
    exit_code = worse_exit(exit_code, status);
  }
  if (as_json) info_json_print(all);
  return exit_code;
}

// --- the commands' table ---

// compress's format is looked up once the operands are counted: a wrong
// word is reported after a missing operand, and not at all with --help.
int run_compress(const command_arguments& args) {
  encode_options options;
  options.vram = args.vram;
  options.best = args.best;
  options.pad = args.pad;
  options.threads = args.threads != 0 ? args.threads : usable_cores();
  format_choice choice;
  const int status = choose_format("compress", args.format_name, options, &choice);
  if (status != DULSE_EXIT_OK) return status;
  return compress_command(args.operands[0], args.operands[1], choice, options);
}

int run_decompress(const command_arguments& args) {
  return decompress_command(args.operands[0], args.operands[1], args.all_layers);
}

int run_check(const command_arguments& args) {
  return check_command(args.operands, args.operand_count, args.vram, args.strict);
}

int run_pack(const command_arguments& args) { return pack_command(args.operands[0], args.operands[1], args.fast); }

int run_info(const command_arguments& args) { return info_command(args.operands, args.operand_count, args.json); }

const option_spec COMPRESS_OPTIONS[] = {
    {"--format", value_taken, option_format_name},
    {"--vram", value_none, option_vram},
    {"--best", value_none, option_best},
    {"--pad", value_none, option_pad},
    {"--threads", value_taken, option_threads},
};
const option_spec DECOMPRESS_OPTIONS[] = {{"--all-layers", value_none, option_all_layers}};
const option_spec CHECK_OPTIONS[] = {{"--vram", value_none, option_vram}, {"--strict", value_none, option_strict}};
const option_spec PACK_OPTIONS[] = {{"--fast", value_none, option_fast}};
const option_spec INFO_OPTIONS[] = {{"--json", value_none, option_json}};
const option_spec EMBED_OPTIONS[] = {
    {"--asm", value_none, option_asm},
    {"--c", value_none, option_c},
    {"--name", value_taken, option_name},
    {"--section", value_taken, option_section},
};
const option_spec SCAN_OPTIONS[] = {
    {"--format", value_taken, option_rom_formats},
    {"--min-size", value_taken, option_min_size},
    {"--max-size", value_taken, option_max_size},
    {"--pointed", value_none, option_pointed},
    {"--pointers", value_none, option_pointers},
    {"--no-limit", value_none, option_no_limit},
    {"--json", value_none, option_json},
    {"--gallery", value_taken, option_gallery},
    {"--palette", value_taken, option_palette},
};
const option_spec INSERT_OPTIONS[] = {
    {"--format", value_taken, option_rom_format},
    {"--best", value_none, option_best},
    {"--vram", value_none, option_vram},
    {"--to", value_taken, option_to},
    {"--fill", value_taken, option_fill},
    {"--no-vram", value_none, option_no_vram},
    {"--unaligned", value_none, option_unaligned},
    {"--pointer", value_taken, option_pointer},
    {"--free", value_none, option_free},
    {"--force", value_none, option_force},
    {"--dry-run", value_none, option_dry_run},
    {"--grow", value_none, option_grow},
    {"--manifest", value_taken, option_manifest},
    {"--patch", value_taken, option_patch_out},
    {"--all-layers", value_none, option_all_layers},
    {"--threads", value_taken, option_threads},
};
const option_spec FREE_OPTIONS[] = {
    {"--min", value_taken, option_free_min},
    {"--fill", value_taken, option_fill},
    {"--no-limit", value_none, option_no_limit},
    {"--json", value_none, option_json},
};
const option_spec PAD_OPTIONS[] = {
    {"--size", value_taken, option_pad_size},
    {"--fill", value_taken, option_fill},
};

const option_spec EXTRACT_OPTIONS[] = {{"--unaligned", value_none, option_unaligned},
                                       {"--all-layers", value_none, option_all_layers}};

const option_spec GFX_OPTIONS[] = {
    {"--tiles", value_taken, option_tiles},
    {"--palette", value_taken, option_palette},
    {"--map", value_taken, option_map},
    {"--bpp", value_taken, option_bpp},
    {"--nes", value_none, option_nes},
    {"--transparent", value_taken, option_transparent},
    {"--banks", value_taken, option_banks},
    {"--no-flip", value_none, option_no_flip},
    {"--no-reduce", value_none, option_no_reduce},
    {"--screenblocks", value_none, option_screenblocks},
    {"--affine", value_none, option_affine},
    {"--tile-base", value_taken, option_tile_base},
    {"--sprite", value_taken, option_sprite},
    {"--bitmap", value_none, option_bitmap},
};
const option_spec PNG_OPTIONS[] = {
    {"--tiles", value_taken, option_tiles},
    {"--palette", value_taken, option_palette},
    {"--map", value_taken, option_map},
    {"--map-width", value_taken, option_map_width},
    {"--width", value_taken, option_width},
    {"--bpp", value_taken, option_bpp},
    {"--nes", value_none, option_nes},
    {"--screenblocks", value_none, option_screenblocks},
    {"--affine", value_none, option_affine},
    {"--tile-base", value_taken, option_tile_base},
    {"--sprite", value_taken, option_sprite},
    {"--bitmap", value_taken, option_bitmap_size},
};

const command_spec COMMANDS[] = {
    {"compress", COMPRESS_HELP, COMPRESS_OPTIONS, std::size(COMPRESS_OPTIONS), 2, 2, "IN and OUT", run_compress},
    {"decompress", DECOMPRESS_HELP, DECOMPRESS_OPTIONS, std::size(DECOMPRESS_OPTIONS), 2, 2, "IN and OUT", run_decompress},
    {"check", CHECK_HELP, CHECK_OPTIONS, std::size(CHECK_OPTIONS), 1, -1, "one FILE or more", run_check},
    {"pack", PACK_HELP, PACK_OPTIONS, std::size(PACK_OPTIONS), 2, 2, "IN.nes and OUT.npc", run_pack},
    {"info", INFO_HELP, INFO_OPTIONS, std::size(INFO_OPTIONS), 1, -1, "one FILE or more", run_info},
    {"embed", EMBED_HELP, EMBED_OPTIONS, std::size(EMBED_OPTIONS), 2, 3, "IN, OUT and optionally HEADER", embed_command},
    {"scan", SCAN_HELP, SCAN_OPTIONS, std::size(SCAN_OPTIONS), 1, 1, "ROM", scan_command},
    {"pointers", POINTERS_HELP, nullptr, 0, 2, 2, "ROM and OFFSET", pointers_command},
    {"extract", EXTRACT_HELP, EXTRACT_OPTIONS, std::size(EXTRACT_OPTIONS), 3, 3, "ROM, OFFSET and OUT", extract_command},
    {"gfx", GFX_HELP, GFX_OPTIONS, std::size(GFX_OPTIONS), 1, 1, "IMAGE.png", gfx_command},
    {"png", PNG_HELP, PNG_OPTIONS, std::size(PNG_OPTIONS), 1, 1, "OUT.png", png_command},
    // insert counts its operands itself: ROM alone with --manifest.
    {"insert", INSERT_HELP, INSERT_OPTIONS, std::size(INSERT_OPTIONS), 1, 3, "ROM, OFFSET and IN", insert_command},
    {"free", FREE_HELP, FREE_OPTIONS, std::size(FREE_OPTIONS), 1, 1, "ROM", free_command},
    {"fix", FIX_HELP, nullptr, 0, 1, 1, "ROM", fix_command},
    {"pad", PAD_HELP, PAD_OPTIONS, std::size(PAD_OPTIONS), 1, 1, "ROM", pad_command},
    {"patch", PATCH_HELP, nullptr, 0, 0, 0, "", nullptr, PATCH_COMMANDS, PATCH_COMMAND_COUNT},
};

}  // namespace

int dulse_main(int argc, char** argv) {
  if (argc < 2) {
    fputs(MAIN_HELP, stderr);
    return DULSE_EXIT_USAGE;
  }
  const char* first = argv[1];
  // A report that did not reach standard output is a file not written.
  if (strcmp(first, "--help") == 0 || strcmp(first, "-h") == 0) {
    fputs(MAIN_HELP, stdout);
    return finish_standard_output();
  }
  if (strcmp(first, "--version") == 0 || strcmp(first, "-V") == 0) {
    printf("dulse (romtools) %s\n", DULSE_VERSION);
    return finish_standard_output();
  }
  for (const command_spec& spec : COMMANDS) {
    if (strcmp(first, spec.name) == 0) {
      const int status = run_command(spec, argc - 2, argv + 2);
      return worse_exit(status, finish_standard_output());
    }
  }
  if (first[0] == '-') {
    report(first, "unknown option (see dulse --help)");
  } else {
    report(first, "unknown command (see dulse --help)");
  }
  return DULSE_EXIT_USAGE;
}
