// SPDX-License-Identifier: MIT
// gfx_commands.cpp - dulse gfx and dulse png: PNG images to the bytes the
// GBA's (or the NES's) video hardware reads, and back.
//
// The conversions are the library's (gfx/gfx.h); PNG files are read and
// written through the programs' libpng routines (image/png_image.h). What is
// here is the command line around them: which options go together, the
// files, the messages. Both commands read all their inputs and convert
// before they write anything, so an error leaves every output as it was.
// The outputs are then written one after another through the atomic output
// (cli_support.h): each file is replaced whole or not at all.
#include "gfx_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli_support.h"
#include "gfx/gfx.h"
#include "image/png_image.h"

using namespace romtools;

// Wording and code state the same rules twice: which options need or exclude each other is
// enforced in check_layout_options and gfx_command, so a rule changed there has to change here
// too.
const char GFX_HELP[] =
    "Usage: dulse gfx [OPTION]... IMAGE.png --tiles=FILE [--palette=FILE] [--map=FILE]\n"
    "Convert a PNG image to the bytes the GBA's video hardware reads: 8x8 tiles\n"
    "(read left to right, top to bottom; width and height must be multiples of\n"
    "8), their palette of 15-bit colours and, with --map, a map. Pixels of\n"
    "alpha 0 are colour 0, the transparent one. A palette PNG whose palette\n"
    "fits keeps its indices; otherwise the palette is built. Colours that are\n"
    "one 15-bit colour are merged, with a warning. Nothing is written when\n"
    "the image cannot be converted.\n"
    "\n"
    "  --tiles=FILE          where the tiles go (required)\n"
    "  --palette=FILE        where the palette goes, 2 bytes an entry (4bpp: the\n"
    "                        banks used, bank b entry i at entry 16b+i)\n"
    "  --map=FILE            a text background's map: 16-bit entries (tile bits\n"
    "                        0-9, horizontal flip 10, vertical flip 11, bank\n"
    "                        12-15); repeated and flipped tiles are stored once\n"
    "  --bpp=4|8             4 bits a pixel (the default: banks of 15 colours)\n"
    "                        or 8 (one palette of 255 colours)\n"
    "  --nes                 NES CHR tiles: 2 bits a pixel in two planes\n"
    "  --transparent=RRGGBB  pixels of this colour are colour 0 too\n"
    "  --banks=N             at most N palette banks of 4bpp tiles (1 to 16)\n"
    "  --no-flip             with --map: flipped tiles are stored apart\n"
    "  --no-reduce           with --map: every tile is stored, repeated or not\n"
    "  --screenblocks        with --map: entries in 32x32 screenblocks, as the\n"
    "                        hardware reads a background 64 tiles wide or tall\n"
    "  --affine              with --map and --bpp=8: 8-bit affine entries\n"
    "  --tile-base=N         with --map: N added to every tile index (0 to 1023)\n"
    "  --sprite=WxH          frames of an object size (8x8 to 64x64), left to\n"
    "                        right, top to bottom, each in 1D mapping order\n"
    "  --bitmap              16-bit pixels (mode 3), or with --bpp=8 8-bit\n"
    "                        indices and a palette (mode 4)\n"
    "\n"
    "'-' as IMAGE.png reads standard input; '-' as one FILE writes standard output.\n";

// The default of 16 tiles a row repeats DEFAULT_WIDTH_TILES, and the pairs of options that go
// together are enforced in check_layout_options and png_command; text and code have to be changed
// together.
const char PNG_HELP[] =
    "Usage: dulse png [OPTION]... --tiles=FILE [--palette=FILE] [--map=FILE --map-width=N] OUT.png\n"
    "Draw GBA or NES tiles as a PNG image: in order, --width tiles a row, or as\n"
    "a map lays them out. With --palette the PNG's palette is the GBA palette\n"
    "(4bpp: bank b entry i at PNG index 16b+i), so that dulse gfx of it, with\n"
    "the same options, gives the same tiles, palette and map back; without\n"
    "one, a grey ramp. Nothing is written when the bytes cannot be drawn.\n"
    "\n"
    "  --tiles=FILE      the tiles, or a bitmap's pixels (required)\n"
    "  --palette=FILE    their palette: 15-bit colours, 2 bytes an entry\n"
    "  --map=FILE        a map of the tiles, --map-width entries a row\n"
    "  --map-width=N     the map's width in tiles (with --map)\n"
    "  --width=N         without a map: tiles a row (16 by default)\n"
    "  --bpp=4|8         4 or 8 bits a pixel (4 by default)\n"
    "  --nes             NES CHR tiles\n"
    "  --screenblocks    the map's entries are in 32x32 screenblocks\n"
    "  --affine          the map's entries are 8-bit affine ones (--bpp=8)\n"
    "  --tile-base=N     the map's tile indices count from N (0 to 1023)\n"
    "  --sprite=WxH      the tiles are frames of this object size, each in 1D\n"
    "                    mapping order\n"
    "  --bitmap=WxH      the tiles file is a bitmap of WxH pixels: 16-bit (mode\n"
    "                    3), or with --bpp=8 8-bit indices (mode 4)\n"
    "\n"
    "'-' as one FILE reads standard input; '-' as OUT.png writes standard output.\n";

namespace {

// What each input may hold: a PNG of 1 GiB (about what a 16384x16384 RGBA
// image of noise takes; any picture of that size compresses to less); the
// tiles of a 16384x16384 image at 16 bits a pixel (a mode 3 bitmap); 256
// palette entries; a map of 2048x2048 16-bit entries.
constexpr size_t PNG_FILE_LIMIT = size_t{1} << 30;
// With a side of 16384 this is 2 x 2^28 = 536870912 bytes, 512 MiB. A 4bpp picture of the same
// size needs a quarter of that.
constexpr size_t TILES_LIMIT = size_t{2} * GFX_MAX_DIMENSION * GFX_MAX_DIMENSION;
constexpr size_t PALETTE_LIMIT = 512;
// 16384 / 8 is 2048 tiles a side, so 2 x 2048 x 2048 = 8388608 bytes, 8 MiB. The limit counts
// bytes, not entries: affine entries take one byte, so twice as many of them fit under it.
constexpr size_t MAP_LIMIT = size_t{2} * (GFX_MAX_DIMENSION / 8) * (GFX_MAX_DIMENSION / 8);

// Tiles a row of `dulse png` without a map or --width: what scan --gallery
// shows too.
constexpr int32_t DEFAULT_WIDTH_TILES = 16;

// Gives back the usage exit code so that a check can report and leave in one return statement. The
// text goes through %s, so a percent sign in it would be printed as it is.
int usage(const char* command, const char* text) {
  report(command, "%s (see dulse %s --help)", text, command);
  return DULSE_EXIT_USAGE;
}

// More than one of the names is "-": standard input or output can be one of them only.
bool several_standard(const char* a, const char* b, const char* c) {
  // Null stands for an option that was not given and is skipped before is_standard_stream sees it.
  // The names "-", null and "-" count 2 and give true; a single "-" gives false.
  int n = 0;
  for (const char* name : {a, b, c}) n += name != nullptr && is_standard_stream(name) ? 1 : 0;
  return n > 1;
}

// Two of gfx's outputs given the same name: the second would replace the
// first. The option words of the first such pair, or null.
const char* same_outputs(const command_arguments& args) {
  // --tiles must be known to be present here, since strcmp takes it without a null test;
  // check_layout_options has refused its absence by then. The names are compared as they were
  // typed, not as resolved paths.
  const char* tiles = args.tiles_name;
  const char* palette = args.palette_name;
  const char* map = args.map_name;
  if (palette != nullptr && strcmp(tiles, palette) == 0) return "--tiles and --palette";
  if (map != nullptr && strcmp(tiles, map) == 0) return "--tiles and --map";
  if (palette != nullptr && map != nullptr && strcmp(palette, map) == 0) return "--palette and --map";
  return nullptr;
}

// The options both commands share, checked against each other. Returns
// DULSE_EXIT_OK or reports the first conflict.
int check_layout_options(const char* command, const command_arguments& args) {
  // This test comes first because the code after it, in both commands, uses tiles_name without
  // asking whether it is null.
  if (args.tiles_name == nullptr) return usage(command, "needs --tiles=FILE");
  if (args.nes && args.bpp_given) return usage(command, "--nes cannot go with --bpp");
  if (args.nes && args.bitmap) return usage(command, "--nes cannot go with --bitmap");
  if (args.nes && args.map_name != nullptr) return usage(command, "--nes cannot go with --map");
  // A sprite width of 0 means that --sprite was not given; options_of and frames_share_banks rely
  // on the same convention.
  if (args.map_name != nullptr && args.sprite_width != 0) return usage(command, "--map cannot go with --sprite");
  if (args.map_name != nullptr && args.bitmap) return usage(command, "--map cannot go with --bitmap");
  if (args.bitmap && args.sprite_width != 0) return usage(command, "--bitmap cannot go with --sprite");
  // These three describe how map entries are laid out or counted, so without a map they would have
  // no effect; they are refused rather than ignored.
  if (args.map_name == nullptr) {
    if (args.screenblocks) return usage(command, "--screenblocks needs --map");
    if (args.affine) return usage(command, "--affine needs --map");
    if (args.tile_base_given) return usage(command, "--tile-base needs --map");
  }
  // --affine without --map has been refused above, so a map is present here. An affine entry is a
  // bare 8-bit tile index with no room for a bank number, which is why it goes with 8bpp tiles.
  if (args.affine && args.bpp != 8) return usage(command, "--affine needs --bpp=8");
  if (args.affine && args.screenblocks) return usage(command, "--affine cannot go with --screenblocks");
  return DULSE_EXIT_OK;
}

// Turns checked arguments into the library's options, for both directions, so that gfx and png
// read the same option the same way. It checks nothing itself: check_layout_options has to run
// first.
gfx_options options_of(const command_arguments& args) {
  gfx_options options;
  options.bpp = args.bpp;
  options.nes = args.nes;
  // The library learns just that a map is wanted; the file name stays with the command, which does
  // the reading and writing.
  options.map = args.map_name != nullptr;
  // The command line has the negative words and the library the positive ones, so both are on
  // unless switched off.
  options.reduce = !args.no_reduce;
  options.flip = !args.no_flip;
  options.screenblocks = args.screenblocks;
  options.affine = args.affine;
  options.tile_base = args.tile_base;
  // A number given with --banks wins; otherwise the limit is that of the tile format. --nes alone
  // gets GFX_NES_MAX_BANKS, while --nes --banks=2 gets 2.
  options.max_banks = args.banks_given ? args.banks : args.nes ? GFX_NES_MAX_BANKS : GFX_MAX_BANKS;
  options.sprite_width = args.sprite_width;
  options.sprite_height = args.sprite_height;
  options.bitmap = args.bitmap;
  options.has_transparent = args.transparent_given;
  options.transparent_rgb = args.transparent_rgb;
  return options;
}

// What holds a tile's colours, in messages: a 4bpp tile, an 8bpp palette,
// a NES tile; with sprites at 4bpp or NES, the frame, which draws through
// one bank.
bool frames_share_banks(const gfx_options& options) {
  // At 8bpp there are no 16-colour banks to share, so --sprite=16x16 with --bpp=8 gives false and
  // the messages speak of plain tiles.
  return options.sprite_width != 0 && (options.nes || options.bpp == 4);
}

// The order of the tests matters. Frames come first because they are also NES or 4bpp tiles. NES
// comes before the depth because --nes excludes --bpp, so bpp says nothing there. The bitmap comes
// before the last line because a mode 4 bitmap is 8bpp too. The words follow a number in the
// messages, as in "more than the 15 a 4bpp tile holds".
const char* depth_words(const gfx_options& options) {
  if (frames_share_banks(options)) return options.nes ? "a NES sprite frame" : "a 4bpp sprite frame";
  if (options.nes) return "a NES tile";
  if (options.bitmap) return "a mode 4 palette";
  return options.bpp == 8 ? "an 8bpp palette" : "a 4bpp tile";
}

// "tile X,Y", or with frames that share a bank "the sprite frame at tile X,Y".
void tile_words(const gfx_options& options, const gfx_result& r, char* words, size_t size) {
  // With sprites that share a bank, the position 4,2 reads "the sprite frame at tile 4,2";
  // otherwise it is just "tile 4,2". The coordinates count tiles, not pixels or frames.
  snprintf(words, size, "%stile %d,%d", frames_share_banks(options) ? "the sprite frame at " : "", r.tile_x, r.tile_y);
}

// The converter's refusal of `name`'s image, in words; the exit code.
int report_convert_failure(const char* name, const gfx_image& image, const gfx_options& options,
                           const gfx_result& r) {
  // Both are widened to long long so that they match %lld in the messages below.
  const long long count = static_cast<long long>(r.count);
  const long long limit = static_cast<long long>(r.limit);
  // The longest text fits: 20 characters for the frame words, 5 for "tile ", two numbers of at
  // most 11 characters and a comma make 48, plus the terminating zero.
  char where[64];
  tile_words(options, r, where, sizeof where);
  // The exit code follows the cause: memory gives DULSE_EXIT_FILE, options that cannot work give
  // DULSE_EXIT_USAGE, and an image that does not fit the rules gives DULSE_EXIT_INVALID. There is
  // no default case, so a compiler that warns about unhandled enumerators can point out a status
  // added later. Cases that break go on to the general report at the end.
  switch (r.status) {
    case gfx_ok:
      break;
    case gfx_out_of_memory:
      report(name, "%s", strerror(ENOMEM));
      return DULSE_EXIT_FILE;
    case gfx_bad_options:
      report(name, "these options do not go together (see dulse gfx --help)");
      return DULSE_EXIT_USAGE;
    case gfx_bad_sprite_size:  // the parser takes the object sizes alone
      report(name, "--sprite=%dx%d is no object size", options.sprite_width, options.sprite_height);
      return DULSE_EXIT_USAGE;
    case gfx_zero_size:
      report(name, "an image of 0 pixels (%dx%d)", image.width, image.height);
      return DULSE_EXIT_INVALID;
    case gfx_too_large:
      report(name, "%dx%d pixels, larger than %dx%d", image.width, image.height, GFX_MAX_DIMENSION,
             GFX_MAX_DIMENSION);
      return DULSE_EXIT_INVALID;
    case gfx_size_not_multiple_of_8:
      report(name, "%dx%d pixels: width and height must be multiples of 8", image.width, image.height);
      return DULSE_EXIT_INVALID;
    case gfx_size_not_multiple_of_sprite:
      report(name, "%dx%d pixels: not whole %dx%d sprite frames", image.width, image.height, options.sprite_width,
             options.sprite_height);
      return DULSE_EXIT_INVALID;
    case gfx_affine_needs_8bpp:  // the command line refuses it first
      report(name, "--affine needs --bpp=8");
      return DULSE_EXIT_USAGE;
    case gfx_screenblocks_size:
      // The size is given in tiles because screenblocks are measured in them: a 256x240 image is
      // 32x30 tiles, and 30 is not a multiple of 32.
      report(name, "a map of %dx%d tiles: --screenblocks needs a width and height that are multiples of 32 tiles",
             image.width / 8, image.height / 8);
      return DULSE_EXIT_INVALID;
    case gfx_index_outside_palette:
      report(name, "tile %d,%d: a palette index past the image's %d palette entries", r.tile_x, r.tile_y,
             image.palette_size);
      return DULSE_EXIT_INVALID;
    case gfx_too_many_colours_in_tile:
      // A 4bpp tile at 3,2 with a count of 17 and a limit of 15 reads "tile 3,2: 17 colours, more
      // than the 15 a 4bpp tile holds besides the transparent one".
      report(name, "%s: %lld colours, more than the %lld %s holds besides the transparent one", where, count, limit,
             depth_words(options));
      return DULSE_EXIT_INVALID;
    case gfx_too_many_colours:
      report(name, "%lld colours (at tile %d,%d), more than the %lld %s holds besides the transparent one", count,
             r.tile_x, r.tile_y, limit, depth_words(options));
      return DULSE_EXIT_INVALID;
    case gfx_too_many_banks:
      // The number shown is the limit in force, whether it came from --banks or from the default
      // chosen in options_of.
      report(name, "%s does not fit in %d palette %s", where, options.max_banks,
             options.max_banks == 1 ? "bank" : "banks");
      return DULSE_EXIT_INVALID;
    case gfx_too_many_tiles:
      // The base uses up part of the range a map can name. A text entry has ten bits for the tile,
      // so --tile-base=1000 leaves room for 24 tiles, 1000 to 1023; the message says when the base
      // is counted in.
      report(name, "%lld tiles%s, more than the %lld %s map can name", count,
             options.tile_base != 0 ? " counting --tile-base" : "", limit, options.affine ? "an affine" : "a text");
      return DULSE_EXIT_INVALID;
    case gfx_bad_tiles_size:
    case gfx_bad_palette_size:
    case gfx_bad_map_size:
    case gfx_map_tile_outside:
      break;  // gfx_render's alone
  }
  // Reached by the statuses that belong to drawing, and by gfx_ok if a caller passed a result that
  // had not failed. The bare number is then the one clue to what happened.
  report(name, "cannot be converted (status %d)", static_cast<int>(r.status));
  return DULSE_EXIT_INVALID;
}

// Reads and decodes the PNG `name` into *pixels; the exit code.
int read_png_input(const char* name, png_pixels* pixels) {
  // The compressed file is needed just while png_read runs, so its owner is local; the caller
  // keeps the decoded pixels and has to release them.
  owned_input in;
  const int status = read_input(name, PNG_FILE_LIMIT, &in);
  if (status != DULSE_EXIT_OK) return status;
  char reason[PNG_REASON_SIZE];
  switch (png_read(in.bytes, in.size, pixels, reason)) {
    case png_ok:
      return DULSE_EXIT_OK;
    case png_not_png:
      report(name, "not a PNG image");
      return DULSE_EXIT_INVALID;
    case png_damaged:
      report(name, "damaged PNG: %s", reason);
      return DULSE_EXIT_INVALID;
    case png_too_large:
      // The size is taken from *pixels although the read was refused, so png_read has to fill in
      // width and height before it returns png_too_large.
      report(name, "%ux%u pixels, larger than %dx%d", static_cast<unsigned>(pixels->width),
             static_cast<unsigned>(pixels->height), GFX_MAX_DIMENSION, GFX_MAX_DIMENSION);
      return DULSE_EXIT_INVALID;
    case png_out_of_memory:
    case png_invalid_image:
      break;
  }
  report(name, "%s", strerror(ENOMEM));
  return DULSE_EXIT_FILE;
}

// An empty vector is passed on as size 0, with a data pointer that may then be null.
int write_bytes(const char* name, const std::vector<uint8_t>& bytes) {
  return write_output(name, bytes.data(), bytes.size());
}

// An input beside the image: read whole to `limit`; an absent one (null
// name) is empty.
int read_optional(const char* name, size_t limit, owned_input* in) {
  // Success with *in untouched: the caller has to pass a fresh owner for an absent file to count
  // as empty, as png_command does.
  if (name == nullptr) return DULSE_EXIT_OK;
  return read_input(name, limit, in);
}

// The size in bytes of one tile, or of one bitmap pixel, as the options read it.
size_t tile_bytes(const gfx_options& options) { return options.nes ? 16 : options.bpp == 8 ? 64 : 32; }

// The counterpart of report_convert_failure for drawing. It names the file the status concerns, be
// it tiles, palette or map, and needs args for the names and bitmap size, and input for the sizes
// that were read.
int report_render_failure(const command_arguments& args, const gfx_options& options, const gfx_render_input& input,
                          const gfx_render_result& r) {
  const unsigned long long tiles_size = input.tiles_size;
  switch (r.status) {
    case gfx_ok:
      break;
    case gfx_out_of_memory:
      report(args.tiles_name, "%s", strerror(ENOMEM));
      return DULSE_EXIT_FILE;
    case gfx_bad_tiles_size:
      if (options.bitmap) {
        // The factors are widened before they are multiplied. A 240x160 bitmap needs 240 x 160 x 2
        // = 76800 bytes in mode 3, and 38400 in mode 4, where a pixel is one byte.
        const unsigned long long want = static_cast<unsigned long long>(args.bitmap_width) *
                                        static_cast<unsigned long long>(args.bitmap_height) * (options.bpp == 8 ? 1 : 2);
        report(args.tiles_name, "%llu %s, not the %llu bytes of a mode %d bitmap of %dx%d pixels", tiles_size,
               bytes_word(tiles_size), want, options.bpp == 8 ? 4 : 3, args.bitmap_width, args.bitmap_height);
      } else {
        // For example, 100 bytes read as 4bpp are three tiles of 32 bytes with 4 bytes left over.
        report(args.tiles_name, "%llu %s, not a whole number of %zu-byte tiles", tiles_size, bytes_word(tiles_size),
               tile_bytes(options));
      }
      return DULSE_EXIT_INVALID;
    case gfx_zero_size:
      report(args.tiles_name, "no tiles to draw (0 bytes)");
      return DULSE_EXIT_INVALID;
    case gfx_bad_palette_size: {
      const unsigned long long n = input.palette_size;
      report(args.palette_name, "%llu %s, not whole 2-byte entries, at most 256 of them", n, bytes_word(n));
      return DULSE_EXIT_INVALID;
    }
    case gfx_bad_map_size: {
      const unsigned long long n = input.map_size;
      // With --map-width=30 a row of text entries is 60 bytes, and a row of affine entries 30, so
      // a text map of 100 bytes is refused.
      report(args.map_name, "%llu %s, not whole rows of %d %d-byte entries", n, bytes_word(n), args.map_width,
             options.affine ? 1 : 2);
      return DULSE_EXIT_INVALID;
    }
    case gfx_map_tile_outside: {
      const unsigned long long tiles = input.tiles_size / tile_bytes(options);
      // The position is that of the entry in the map, in tiles, not of the tile it names. With 32
      // tiles and --tile-base=100, the entries that name a tile are 100 to 131.
      report(args.map_name, "the entry at %d,%d names a tile outside the %llu of %s%s", r.tile_x, r.tile_y, tiles,
             args.tiles_name, options.tile_base != 0 ? " (counting from --tile-base)" : "");
      return DULSE_EXIT_INVALID;
    }
    case gfx_too_large:
      report(args.tiles_name, "the picture would be larger than %dx%d pixels", GFX_MAX_DIMENSION, GFX_MAX_DIMENSION);
      return DULSE_EXIT_INVALID;
    case gfx_screenblocks_size:
      report(args.map_name, "--screenblocks needs a map whose width and height are multiples of 32 tiles");
      return DULSE_EXIT_INVALID;
    case gfx_size_not_multiple_of_sprite:
      // The default width cannot lead here: object widths are 8, 16, 32 or 64 pixels, that is 1,
      // 2, 4 or 8 tiles, and each divides 16. The number is therefore one the user gave, which
      // makes this a usage error.
      report(args.tiles_name, "--width=%d is not a whole number of %dx%d sprite frames", input.width_tiles,
             options.sprite_width, options.sprite_height);
      return DULSE_EXIT_USAGE;
    case gfx_bad_options:
    case gfx_bad_sprite_size:
    case gfx_affine_needs_8bpp:
      report("png", "these options do not go together (see dulse png --help)");
      return DULSE_EXIT_USAGE;
    case gfx_size_not_multiple_of_8:
    case gfx_index_outside_palette:
    case gfx_too_many_colours_in_tile:
    case gfx_too_many_colours:
    case gfx_too_many_banks:
    case gfx_too_many_tiles:
      break;  // gfx_convert's alone
  }
  report(args.tiles_name, "cannot be drawn (status %d)", static_cast<int>(r.status));
  return DULSE_EXIT_INVALID;
}

}  // namespace

// Runs in fixed stages: option checks, reading the PNG, conversion in memory, writing, then
// warnings. The first stage that fails reports its problem and its exit code is returned.
int gfx_command(const command_arguments& args) {
  const char* const command = "gfx";
  int status = check_layout_options(command, args);
  if (status != DULSE_EXIT_OK) return status;
  // Tested here and not in check_layout_options because these two options steer how a map is
  // built, which png does not do.
  if (args.map_name == nullptr && (args.no_flip || args.no_reduce)) {
    return usage(command, args.no_flip ? "--no-flip needs --map" : "--no-reduce needs --map");
  }
  // --banks accepts up to 16 in general, so the narrower NES range needs its own test: --nes
  // --banks=5 is refused here.
  if (args.nes && args.banks_given && args.banks > GFX_NES_MAX_BANKS) return usage(command, "--banks with --nes: a number from 1 to 4");
  // A mode 3 pixel holds its colour itself, so there would be no palette to write.
  if (args.bitmap && args.bpp != 8 && args.palette_name != nullptr) {
    return usage(command, "--palette: a mode 3 bitmap (--bitmap without --bpp=8) has no palette");
  }
  // These are outputs, so IMAGE.png is left out of the count: "-" as the image is standard input
  // and may go together with one "-" among the three.
  if (several_standard(args.tiles_name, args.palette_name, args.map_name)) {
    return usage(command, "standard output ('-') can take one of --tiles, --palette and --map");
  }
  // Runs after the test for "-", so that two outputs sent to standard output get the message about
  // standard output and not this one.
  if (const char* pair = same_outputs(args)) {
    report(command, "%s name the same file (see dulse gfx --help)", pair);
    return DULSE_EXIT_USAGE;
  }
  const char* const name = args.operands[0];
  // The owner releases the pixels on every return below, including the failures of reading and
  // converting.
  owned<png_pixels, png_pixels_free> pixels;
  status = read_png_input(name, &pixels);
  if (status != DULSE_EXIT_OK) return status;

  std::vector<gfx_rgba> palette;
  gfx_image image;
  image.width = static_cast<int32_t>(pixels.width);
  image.height = static_cast<int32_t>(pixels.height);
  // An indexed PNG is handed over as indices with its palette, not as colours, because the
  // converter can keep the indices when the palette fits; as colours that numbering would be lost.
  if (pixels.indexed) {
    for (uint32_t i = 0; i < pixels.palette_size; ++i) {
      const png_colour& c = pixels.palette[i];
      palette.push_back({c.r, c.g, c.b, c.a});
    }
    image.indices = pixels.pixels;
    // The pointer is taken after the loop because push_back may move the entries. The vector has
    // to stay unchanged until gfx_convert is done, as image refers to it and does not own it.
    image.palette = palette.data();
    image.palette_size = static_cast<int32_t>(palette.size());
  } else {
    image.rgba = pixels.pixels;
  }
  const gfx_options options = options_of(args);
  gfx_result result;
  if (gfx_convert(image, options, &result) != gfx_ok) return report_convert_failure(name, image, options, result);
  // Frees the decoded picture before the output starts. image still points into it, so its pixels
  // must not be read from here on; the result has its own vectors.
  pixels.reset();

  // One failed write stops the rest, but files replaced before it stay replaced: if the map cannot
  // be written, the tiles and palette are already new.
  status = write_bytes(args.tiles_name, result.tiles);
  if (status == DULSE_EXIT_OK && args.palette_name != nullptr) status = write_bytes(args.palette_name, result.palette);
  if (status == DULSE_EXIT_OK && args.map_name != nullptr) status = write_bytes(args.map_name, result.map);
  if (status != DULSE_EXIT_OK) return status;
  // Warnings wait until the files are written, so a failed write is reported without them.
  for (const gfx_colour_merge& m : result.merges) {
    warn(name, "#%06X and #%06X are one 15-bit colour (0x%04X): drawn as one",
         static_cast<unsigned>(m.first_rgb), static_cast<unsigned>(m.second_rgb), static_cast<unsigned>(m.bgr555));
  }
  // merges may hold fewer entries than merge_count: with 20 merges counted and 16 listed, this
  // says "4 more colours merged".
  if (result.merge_count > result.merges.size()) {
    warn(name, "%zu more colours merged", result.merge_count - result.merges.size());
  }
  // Without a map, which bank each tile uses is written nowhere: dulse png
  // of the tiles draws them all in bank 0.
  if (!options.map && !options.bitmap && result.bank_count > 1) {
    // Frames get their own wording without the hint at --map, because --map cannot go with
    // --sprite.
    if (options.sprite_width != 0) {
      warn(name, "the frames use %d palette banks, and no file written says which frame uses which",
           result.bank_count);
    } else {
      warn(name, "the tiles use %d palette banks, and only a map (--map) says which tile uses which",
           result.bank_count);
    }
  }
  // Warnings do not change the exit code: merged colours and unrecorded banks still count as
  // success.
  return DULSE_EXIT_OK;
}

// The way back from gfx_command: checks, reading up to three inputs, drawing in memory, encoding
// the PNG in memory, and one write at the end. A failure before that last step leaves OUT.png as
// it was.
int png_command(const command_arguments& args) {
  const char* const command = "png";
  int status = check_layout_options(command, args);
  if (status != DULSE_EXIT_OK) return status;
  // A map file is a plain run of entries that does not say how long a row is, so the width has to
  // be given. 0 means it was not.
  if (args.map_name != nullptr && args.map_width == 0) return usage(command, "--map needs --map-width=N");
  if (args.map_name == nullptr && args.map_width != 0) return usage(command, "--map-width needs --map");
  // 0 means that --width was not given; the default is filled in further down, so that this test
  // can still tell the two apart.
  if (args.width_tiles != 0 && (args.map_name != nullptr || args.bitmap)) {
    return usage(command, args.bitmap ? "--width cannot go with --bitmap" : "--width cannot go with --map");
  }
  if (args.bitmap && args.bpp != 8 && args.palette_name != nullptr) {
    return usage(command, "--palette: a mode 3 bitmap (--bitmap without --bpp=8) has no palette");
  }
  // The three are inputs here, and standard input can be read through just once. OUT.png is not
  // counted: "-" there is standard output.
  if (several_standard(args.tiles_name, args.palette_name, args.map_name)) {
    return usage(command, "standard input ('-') can be one of --tiles, --palette and --map");
  }
  owned_input tiles;
  owned_input palette;
  owned_input map;
  // Tiles, palette and map are read in this order, and the first failure skips the remaining
  // reads.
  status = read_input(args.tiles_name, TILES_LIMIT, &tiles);
  if (status == DULSE_EXIT_OK) status = read_optional(args.palette_name, PALETTE_LIMIT, &palette);
  if (status == DULSE_EXIT_OK) status = read_optional(args.map_name, MAP_LIMIT, &map);
  if (status != DULSE_EXIT_OK) return status;

  const gfx_options options = options_of(args);
  gfx_render_input input;
  input.tiles = tiles.bytes;
  input.tiles_size = tiles.size;
  // Without --palette the owner is still empty, and the picture is drawn in the grey ramp.
  input.palette = palette.bytes;
  input.palette_size = palette.size;
  input.map = map.bytes;
  input.map_size = map.size;
  input.map_width = args.map_width;
  // Passed on in every mode; with a map or a bitmap the picture's width comes from map_width or
  // bitmap_width.
  input.width_tiles = args.width_tiles != 0 ? args.width_tiles : DEFAULT_WIDTH_TILES;
  input.bitmap_width = args.bitmap_width;
  input.bitmap_height = args.bitmap_height;
  gfx_render_result result;
  if (gfx_render(input, options, &result) != gfx_ok) return report_render_failure(args, options, input, result);
  // The inputs are released before the PNG is built, so that both need not be in memory at once.
  // input keeps stale pointers after this, and what follows works from result alone.
  tiles.reset();
  palette.reset();
  map.reset();

  const char* const out_name = args.operands[0];
  // The same bound that gfx reports for a PNG that is too large, so a picture is not written that
  // dulse gfx would then refuse for its size.
  if (result.width > GFX_MAX_DIMENSION || result.height > GFX_MAX_DIMENSION) {
    report(args.tiles_name, "the picture would be %dx%d pixels, larger than %dx%d", result.width, result.height,
           GFX_MAX_DIMENSION, GFX_MAX_DIMENSION);
    return DULSE_EXIT_INVALID;
  }
  owned<png_buffer, png_buffer_free> png;
  char reason[PNG_REASON_SIZE];
  png_status written;
  // A filled rgba vector means the pixels hold their own colours. Otherwise the picture is indices
  // with a palette and is written as such, which keeps the index numbers for a later dulse gfx.
  if (!result.rgba.empty()) {
    written = png_write_rgba(static_cast<uint32_t>(result.width), static_cast<uint32_t>(result.height),
                             result.rgba.data(), &png, reason);
  } else {
    std::vector<png_colour> colours;
    // The alpha is carried over with the colour, so that an entry the library made transparent
    // stays so in the PNG; gfx takes pixels of alpha 0 as colour 0.
    for (const gfx_rgba& c : result.palette) colours.push_back({c.r, c.g, c.b, c.a});
    written = png_write_indexed(static_cast<uint32_t>(result.width), static_cast<uint32_t>(result.height),
                                result.indices.data(), colours.data(), static_cast<uint32_t>(colours.size()), &png,
                                reason);
  }
  // reason is used just for failures other than memory, where strerror gives the words. The png
  // owner frees its buffer on these returns as well.
  if (written != png_ok) {
    if (written == png_out_of_memory) {
      report(out_name, "%s", strerror(ENOMEM));
      return DULSE_EXIT_FILE;
    }
    report(out_name, "cannot write the PNG: %s", reason);
    return DULSE_EXIT_INVALID;
  }
  return write_output(out_name, png.bytes, png.size);
}
