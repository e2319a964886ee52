/* SPDX-License-Identifier: MIT */
/* romtools.h - the romtools library's public C interface: GBA BIOS
 * compressed streams and NES NPC containers.
 *
 * The library behind kelp, sorrel and dulse, for programs of one's own, in
 * C, C++, or any language that calls C (Python's ctypes, Rust, C#). It
 * covers every stream that the Game Boy Advance BIOS decompresses (LZ77,
 * run-length, Huffman with 4- or 8-bit symbols, the 8- and 16-bit
 * difference filters: compress in each of dulse's modes, decompress, check,
 * find a stream's length in a larger buffer, scan a GBA ROM for streams as
 * dulse scan does; the older, deprecated romtools_lz77_ functions for LZ77
 * alone) and the NPC container, an iNES image whose PRG-ROM and CHR-ROM
 * sections may be LZO1X-compressed (unpack as sorrel does, pack as dulse
 * does). Each byte
 * format has a page of its own, installed beside api.md (the API's
 * reference; /usr/share/doc/libromtools-dev/ from the Debian packages):
 * lz77-format.md, rle-format.md, huffman-format.md, filter-format.md and
 * npc-format.md.
 *
 * Conventions, for every function here:
 *   - Each returns an enum romtools_result (romtools_ok on success), except
 *     the create, free, bound, version and name functions. A result is a
 *     value, never a message: romtools_result_name gives its text.
 *   - Buffers are a pointer and a size_t count of bytes. An input pointer
 *     may be NULL only with a size of 0; an output pointer only with a
 *     capacity of 0. Nothing is ever written past an output's capacity,
 *     and no input byte is ever changed (inputs are const).
 *   - Every function is reentrant and the library has no global state:
 *     calls on different objects, or with no object at all, may run at the
 *     same time in different threads. One compressor serves one call at a
 *     time.
 *   - Sizes are size_t throughout; an input larger than its format allows
 *     is refused with romtools_input_too_large, never cut down.
 *   - Every call runs in 32 KiB of stack, so a worker thread that small
 *     may make any of them. Larger working tables are allocated, in the
 *     compressor object or for the call (romtools_out_of_memory when they
 *     cannot be).
 *
 * The enum values, the option bits and the report structure's layout are
 * part of the library's binary interface (soname libromtools.so.1): values
 * are only ever added at the end.
 *
 * Valid C99 and C++; includes only <stddef.h> and <stdint.h>.
 */
#ifndef ROMTOOLS_H
#define ROMTOOLS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library builds itself with its symbols hidden and marks the public
 * ones with ROMTOOLS_API; for a caller the mark is empty. */
#if defined(ROMTOOLS_BUILDING_LIBRARY) && defined(__GNUC__)
#define ROMTOOLS_API __attribute__((visibility("default")))
#else
#define ROMTOOLS_API
#endif

/* ROMTOOLS_DEPRECATED(message) marks a function that has a replacement: a
 * call to it warns with the message, which names what to call instead
 * (GCC and clang; other compilers do not warn). A program that must keep
 * calling one for now defines ROMTOOLS_DISABLE_DEPRECATE_WARNINGS before it
 * includes this header; the library itself, which defines them, never
 * warns. */
#if defined(ROMTOOLS_DISABLE_DEPRECATE_WARNINGS) || defined(ROMTOOLS_BUILDING_LIBRARY)
#define ROMTOOLS_DEPRECATED(message)
#elif defined(__GNUC__) || defined(__clang__)
#define ROMTOOLS_DEPRECATED(message) __attribute__((deprecated(message)))
#else
#define ROMTOOLS_DEPRECATED(message)
#endif

/* The version of this header; romtools_version() and
 * romtools_version_number() give the library's. The number is
 * MAJOR * 10000 + MINOR * 100 + PATCH (1.1.0 is 10100), for comparisons
 * in #if and at run time; MINOR and PATCH stay below 100. */
#define ROMTOOLS_VERSION_MAJOR 1
#define ROMTOOLS_VERSION_MINOR 1
#define ROMTOOLS_VERSION_PATCH 0
#define ROMTOOLS_VERSION_STRING "1.1.0"
#define ROMTOOLS_VERSION_NUMBER \
  (ROMTOOLS_VERSION_MAJOR * 10000 + ROMTOOLS_VERSION_MINOR * 100 + ROMTOOLS_VERSION_PATCH)

/* The library's version, "MAJOR.MINOR.PATCH": ROMTOOLS_VERSION_STRING of the
 * header it was built with. Never NULL; a static string. */
ROMTOOLS_API const char* romtools_version(void);

/* The library's version as a number: ROMTOOLS_VERSION_NUMBER of the header
 * it was built with. Since 1.1.0: a program that calls it needs a library
 * at least that new. */
ROMTOOLS_API unsigned romtools_version_number(void);

/* What a call came to. Values are fixed; new ones are added at the end. */
enum romtools_result {
  romtools_ok = 0,
  romtools_bad_argument = 1,       /* a NULL pointer where one is needed, or unknown option bits */
  romtools_out_of_memory = 2,      /* a working buffer could not be allocated */
  romtools_output_too_small = 3,   /* the output does not fit in out_capacity (see *out_size) */
  romtools_input_too_large = 4,    /* more input than the format can describe */

  /* LZ77 streams. reference_before_start and distance_one, the faults only
   * LZ77 has, come from every stream function; the other six are the older
   * values of shared faults, which only the romtools_lz77_ functions return
   * (the table after this enum). */
  romtools_lz77_short_header = 5,            /* romtools_short_header */
  romtools_lz77_bad_type = 6,                /* romtools_bad_type, or a type byte other than 0x10 */
  romtools_lz77_truncated = 7,               /* romtools_truncated */
  romtools_lz77_reference_before_start = 8,  /* a reference reaches back before the output's start */
  romtools_lz77_reference_past_end = 9,      /* romtools_block_past_end */
  romtools_lz77_bytes_left_over = 10,        /* romtools_bytes_left_over */
  romtools_lz77_distance_one = 11,           /* (check with ROMTOOLS_VRAM) a distance-1 reference */
  romtools_lz77_odd_size = 12,               /* romtools_odd_size */

  /* NPC containers (unpack, unpacked_size): sorrel's verdicts */
  romtools_npc_not_compressed = 13,     /* neither header byte 4 nor 5 has bit 7 set */
  romtools_npc_prg_size_mismatch = 14,  /* the PRG-ROM block does not decode to its announced size */
  romtools_npc_chr_size_mismatch = 15,  /* the CHR-ROM block does not decode to its announced size */
  romtools_npc_truncated = 16,          /* the stated layout does not fit in the container */
  romtools_npc_corrupt = 17,            /* the PRG-ROM block is shorter than its stream */

  /* iNES images (pack): dulse pack's refusals, checked in this order */
  romtools_pack_not_ines = 18,       /* shorter than 16 bytes, or no "NES" 0x1A signature */
  romtools_pack_trainer = 19,        /* the image has a trainer (byte 6 bit 2) */
  romtools_pack_nes2_prg_size = 20,  /* an NES 2.0 PRG-ROM size beyond byte 4 */
  romtools_pack_nes2_chr_size = 21,  /* an NES 2.0 CHR-ROM size beyond byte 5 */
  romtools_pack_prg_too_large = 22,  /* 128 PRG-ROM units or more */
  romtools_pack_chr_too_large = 23,  /* 128 CHR-ROM units or more */
  romtools_pack_wrong_length = 24,   /* the image is not 16 + PRG-ROM + CHR-ROM bytes long */
  romtools_pack_lzo_failed = 25,     /* liblzo2 refused to compress a section */

  /* Streams of any format: the faults that formats share. */
  romtools_short_header = 26,         /* fewer than the 4 header bytes */
  romtools_bad_type = 27,             /* byte 0 is none of the BIOS's type bytes (or, compress: an unknown format) */
  romtools_truncated = 28,            /* the stream ends inside a block, unit or word, or before the announced size */
  romtools_block_past_end = 29,       /* a block, run or reference would produce more than the announced size */
  romtools_bytes_left_over = 30,      /* bytes after the stream that are not zero padding to a multiple of 4 */
  romtools_truncated_tree = 31,       /* Huffman: the stream ends before T or inside the tree table */
  romtools_even_tree_size = 32,       /* Huffman: T is even, the bit stream would start misaligned */
  romtools_child_outside_tree = 33,   /* Huffman: a node's child pair lies past the tree table */
  romtools_node_reached_twice = 34,   /* Huffman: two nodes lead to one child pair, not a tree */
  romtools_leaf_too_wide = 35,        /* Huffman: a 4-bit stream's leaf has upper bits set */
  romtools_stores_past_end = 36,      /* a diff16 stream of odd size: the BIOS would store a whole last unit */
  romtools_odd_size = 37              /* (check with ROMTOOLS_VRAM) an odd LZ77 or run-length size, whose last
                                         byte the Vram routine never writes; (compress) an odd diff16 input */
};

/* One set of results serves both stream families: a romtools_lz77_
 * function returns what its any-format counterpart returns for the same
 * stream and arguments, except that six faults keep their older values:
 *
 *     any-format function          romtools_lz77_ function
 *     romtools_short_header (26)   romtools_lz77_short_header (5)
 *     romtools_bad_type (27)       romtools_lz77_bad_type (6)
 *     romtools_truncated (28)      romtools_lz77_truncated (7)
 *     romtools_block_past_end (29) romtools_lz77_reference_past_end (9)
 *     romtools_bytes_left_over (30) romtools_lz77_bytes_left_over (10)
 *     romtools_odd_size (37)       romtools_lz77_odd_size (12)
 *
 * A stream of another format is romtools_lz77_bad_type to them. Every
 * other result, romtools_lz77_reference_before_start and
 * romtools_lz77_distance_one included, is the same in both. */

/* A fixed one-line text for the result, without a line end: "ok",
 * "output buffer too small", ... A value this version does not know gets
 * "unknown result". Never NULL; a static string. */
ROMTOOLS_API const char* romtools_result_name(enum romtools_result result);

/* ------------------------------------------------------------------ LZ77 */

/* The library's first functions, for LZ77 alone, deprecated: each is the
 * any-format function (below) of the same name without "lz77_", which
 * serves LZ77 streams as well, with the type byte checked first and the
 * results of the table above. They stay, and keep working as described. */

/* The most input one stream can describe: its header's 24-bit size. */
#define ROMTOOLS_LZ77_MAX_INPUT_SIZE 16777215u

/* Bytes past the decoded size that romtools_lz77_decompress may use as
 * working room: with out_capacity >= decoded size + this, it decodes
 * straight into the output (the fast way); with less it decodes into a
 * buffer of its own and copies. Bytes of out past the decoded size are
 * unspecified afterwards. */
#define ROMTOOLS_LZ77_DECOMPRESS_SLACK 32u

/* Option bits of romtools_lz77_compress; 0 gives kelp's stream byte for
 * byte (dulse compress with no option). They are the bits ROMTOOLS_VRAM,
 * ROMTOOLS_BEST and ROMTOOLS_PAD of romtools_compress, under their first
 * names (defined below; a macro is expanded where it is used).
 *   VRAM  no reference of distance 1, which the BIOS routine that writes
 *         video memory 16 bits at a time decodes wrongly: kelp's stream
 *         with each such reference rewritten (dulse compress --vram).
 *         romtools_lz77_check also takes it: then a distance-1 reference
 *         and an odd size are faults.
 *   BEST  the smallest stream the format allows, an optimal parse (with
 *         VRAM: the smallest without distance 1) (dulse compress --best).
 *   PAD   zero bytes after the stream up to a multiple of 4 bytes
 *         (dulse compress --pad); the decoder accepts them. */
#define ROMTOOLS_LZ77_VRAM ROMTOOLS_VRAM
#define ROMTOOLS_LZ77_BEST ROMTOOLS_BEST
#define ROMTOOLS_LZ77_PAD ROMTOOLS_PAD

/* Opaque: kelp's encoder state (its window and trees, about 50 KiB), kept
 * between calls so that compressing many inputs allocates it once. One
 * compressor serves one call at a time; threads each use their own. */
struct romtools_lz77_compressor;

/* A new compressor, or NULL when there is no memory for it. */
ROMTOOLS_DEPRECATED("use romtools_compressor_create")
ROMTOOLS_API struct romtools_lz77_compressor* romtools_lz77_compressor_create(void);

/* Frees a compressor; NULL is allowed and does nothing. */
ROMTOOLS_DEPRECATED("use romtools_compressor_free")
ROMTOOLS_API void romtools_lz77_compressor_free(struct romtools_lz77_compressor* compressor);

/* An output capacity that romtools_lz77_compress never exceeds for in_size
 * input bytes, in any mode: the 4-byte header, every byte a literal, a flag
 * byte per eight tokens, and 3 padding bytes. Saturates at SIZE_MAX. With
 * at least this much room, compress writes straight into the output. */
ROMTOOLS_DEPRECATED("use romtools_compress_bound(romtools_format_lz77, in_size)")
ROMTOOLS_API size_t romtools_lz77_compress_bound(size_t in_size);

/* Compresses in[0..in_size) into one LZ77 stream (type 0x10) at out.
 *   options: ROMTOOLS_LZ77_VRAM, _BEST, _PAD, or'ed; 0 for kelp's stream.
 * Returns
 *   romtools_ok: out[0..*out_size) is the stream;
 *   romtools_output_too_small: the stream is *out_size bytes, more than
 *     out_capacity; out is not written;
 *   romtools_input_too_large: in_size > ROMTOOLS_LZ77_MAX_INPUT_SIZE;
 *   romtools_bad_argument: compressor or out_size NULL, in or out NULL with
 *     a non-zero size, or an unknown option bit;
 *   romtools_out_of_memory.
 * On every result but romtools_ok and romtools_output_too_small, *out_size
 * (when out_size is not NULL) is 0. A capacity below the bound costs a
 * working buffer and a copy. */
ROMTOOLS_DEPRECATED("use romtools_compress with romtools_format_lz77")
ROMTOOLS_API enum romtools_result romtools_lz77_compress(struct romtools_lz77_compressor* compressor,
                                                         const void* in, size_t in_size,
                                                         unsigned options, void* out,
                                                         size_t out_capacity, size_t* out_size);

/* What the strict decoder found: filled by romtools_lz77_decompress and
 * romtools_lz77_check. Offsets count bytes from the stream's first byte
 * (stream_offset) or the output's first byte (the other offsets). */
struct romtools_lz77_report {
  size_t declared_size;       /* the header's size; 0 when the header is short or of another type */
  size_t stream_offset;       /* where decoding stopped: the faulty token or byte (for
                                 stream_truncated, the stream's end; for short_header, in_size;
                                 for bad_type, 0); in_size when the stream decodes */
  size_t output_offset;       /* bytes decoded before the fault; declared_size when it decodes */
  size_t distance;            /* romtools_lz77_reference_before_start: the reference's distance;
                                 otherwise 0 */
  size_t references;          /* references decoded, up to stream_offset */
  size_t padding;             /* zero bytes after the last token accepted as padding (0..3) */
  int64_t first_distance_one; /* output offset of the first distance-1 reference decoded, or -1 */
};

/* The size that the stream in[0..in_size) announces, its decoded size, into
 * *size: the output capacity romtools_lz77_decompress needs (the header is
 * read, nothing else). Returns romtools_ok, romtools_lz77_short_header,
 * romtools_lz77_bad_type, or romtools_bad_argument (size NULL, or in NULL
 * with in_size > 0); *size is 0 unless romtools_ok. */
ROMTOOLS_DEPRECATED("use romtools_decompressed_size")
ROMTOOLS_API enum romtools_result romtools_lz77_decompressed_size(const void* in, size_t in_size,
                                                                  size_t* size);

/* Decodes the stream in[0..in_size) into out with the strict decoder,
 * which accepts a stream only when it is well formed to its last byte (up
 * to 3 zero bytes of padding to a multiple of 4 allowed; the unused flag
 * bits of a short last group may hold anything).
 * Returns
 *   romtools_ok: out[0..*out_size) is the decoded data, *out_size the
 *     announced size;
 *   a romtools_lz77_ fault (short_header .. bytes_left_over): the report
 *     says where; out[0..out_capacity) is unspecified;
 *   romtools_output_too_small: the announced size, *out_size, is more than
 *     out_capacity; nothing is decoded or written;
 *   romtools_bad_argument: out_size NULL, or in or out NULL with a non-zero
 *     size;
 *   romtools_out_of_memory: a working buffer was needed (out_capacity below
 *     the size + ROMTOOLS_LZ77_DECOMPRESS_SLACK) and could not be had.
 * *out_size is 0 on the other results. report may be NULL; otherwise it is
 * filled on every result but romtools_bad_argument (when nothing was
 * decoded, with the declared size alone, the other fields 0 and
 * first_distance_one -1). */
ROMTOOLS_DEPRECATED("use romtools_decompress")
ROMTOOLS_API enum romtools_result romtools_lz77_decompress(const void* in, size_t in_size, void* out,
                                                           size_t out_capacity, size_t* out_size,
                                                           struct romtools_lz77_report* report);

/* Decodes the stream in[0..in_size) as romtools_lz77_decompress does,
 * without keeping the output (dulse check), and fills *report when report
 * is not NULL.
 *   options: 0, or ROMTOOLS_LZ77_VRAM for the BIOS routine that writes video
 *     memory: a stream that decodes is then refused with
 *     romtools_lz77_distance_one when it holds a distance-1 reference (the
 *     report's first_distance_one says where), else with
 *     romtools_lz77_odd_size when its size is odd (that routine never writes
 *     the last byte).
 * Returns romtools_ok, a romtools_lz77_ fault, romtools_bad_argument (in
 * NULL with in_size > 0, or an option bit other than VRAM) or
 * romtools_out_of_memory (it decodes into a buffer of its own). */
ROMTOOLS_DEPRECATED("use romtools_check")
ROMTOOLS_API enum romtools_result romtools_lz77_check(const void* in, size_t in_size, unsigned options,
                                                      struct romtools_lz77_report* report);

/* ----------------------------------------------------------- any format */

/* The formats, each by the type byte its stream starts with. */
enum romtools_format {
  romtools_format_lz77 = 0x10,
  romtools_format_huff4 = 0x24,   /* Huffman, 4-bit symbols */
  romtools_format_huff8 = 0x28,   /* Huffman, 8-bit symbols */
  romtools_format_rle = 0x30,     /* run-length */
  romtools_format_diff8 = 0x81,   /* difference filter, 8-bit units */
  romtools_format_diff16 = 0x82   /* difference filter, 16-bit units */
};

/* The most input one stream of any format can describe: the header's 24-bit
 * size (ROMTOOLS_LZ77_MAX_INPUT_SIZE is the same value). */
#define ROMTOOLS_MAX_INPUT_SIZE 16777215u

/* Option bits of romtools_compress (the ROMTOOLS_LZ77_ names above are the
 * same bits), and ROMTOOLS_VRAM of romtools_check.
 *   VRAM  every format: a stream that the BIOS routine writing video memory
 *         decodes correctly. Only LZ77 has streams it gets wrong (distance
 *         1; they are rewritten, as ROMTOOLS_LZ77_VRAM says); every
 *         run-length, Huffman and filter stream is left as it is. An odd
 *         size stays legal, as for LZ77: romtools_check says what it costs.
 *   BEST  LZ77 and run-length, the formats whose encoders choose among
 *         parses: the smallest stream the format allows. Huffman (the code
 *         is already optimal for the symbol counts, but the stream is not
 *         proven the smallest) and the filters (one stream per input) have
 *         no such mode: romtools_bad_argument.
 *   PAD   every format: zero bytes after the stream up to a multiple of 4.
 *         A Huffman stream is whole 32-bit words already. */
#define ROMTOOLS_VRAM 0x1u
#define ROMTOOLS_BEST 0x2u
#define ROMTOOLS_PAD 0x4u

/* Opaque: the state of every format's encoder (LZ77's window and trees,
 * about 50 KiB; the others need none), so that one object serves whatever
 * format a caller picks at run time. One call at a time per compressor. */
struct romtools_compressor;

/* A new compressor, or NULL when there is no memory for it. */
ROMTOOLS_API struct romtools_compressor* romtools_compressor_create(void);

/* Frees a compressor; NULL is allowed and does nothing. */
ROMTOOLS_API void romtools_compressor_free(struct romtools_compressor* compressor);

/* An output capacity that romtools_compress never exceeds for in_size
 * input bytes in the format, with any options: LZ77
 * romtools_lz77_compress_bound; run-length 4 + n + ceil(n / 128) + 3;
 * Huffman 4 + 512 + n rounded up to 4 + 4; filters 4 + n + 3. Saturates at
 * SIZE_MAX; 0 for a value that is not a romtools_format. With at least
 * this much room, compress writes straight into the output. */
ROMTOOLS_API size_t romtools_compress_bound(enum romtools_format format, size_t in_size);

/* The same bounds as integer constant expressions, for buffers sized at
 * compile time: each is its function's value for every n from 0 to
 * ROMTOOLS_MAX_INPUT_SIZE (the most any compress takes; n of any integer
 * type, evaluated more than once; the functions also saturate for sizes no
 * call accepts, the macros do not).
 *   ROMTOOLS_LZ77_COMPRESS_BOUND(n)     romtools_compress_bound(romtools_format_lz77, n)
 *   ROMTOOLS_RLE_COMPRESS_BOUND(n)      ... romtools_format_rle
 *   ROMTOOLS_HUFFMAN_COMPRESS_BOUND(n)  ... romtools_format_huff4 and _huff8
 *   ROMTOOLS_FILTER_COMPRESS_BOUND(n)   ... romtools_format_diff8 and _diff16
 *   ROMTOOLS_COMPRESS_BOUND(n)          the largest of them: room for n bytes
 *                                       compressed in any format (Huffman's
 *                                       below 4108 bytes, LZ77's above 4125) */
#define ROMTOOLS_LZ77_COMPRESS_BOUND(n) (4 + (n) + ((n) + 7) / 8 + 3)
#define ROMTOOLS_RLE_COMPRESS_BOUND(n) (4 + (n) + ((n) + 127) / 128 + 3)
#define ROMTOOLS_HUFFMAN_COMPRESS_BOUND(n) (4 + 512 + ((n) + 3) / 4 * 4 + 4)
#define ROMTOOLS_FILTER_COMPRESS_BOUND(n) (4 + (n) + 3)
#define ROMTOOLS_COMPRESS_BOUND(n)                                         \
  (ROMTOOLS_LZ77_COMPRESS_BOUND(n) > ROMTOOLS_HUFFMAN_COMPRESS_BOUND(n) \
       ? ROMTOOLS_LZ77_COMPRESS_BOUND(n)                                  \
       : ROMTOOLS_HUFFMAN_COMPRESS_BOUND(n))

/* Compresses (or filters) in[0..in_size) into one stream of the format at
 * out.
 *   options: ROMTOOLS_VRAM, _BEST, _PAD where the format takes them (see
 *     above), or'ed; 0 for LZ77 is kelp's stream.
 * Returns
 *   romtools_ok: out[0..*out_size) is the stream;
 *   romtools_output_too_small: the stream is *out_size bytes, more than
 *     out_capacity; out is not written;
 *   romtools_input_too_large: in_size > ROMTOOLS_MAX_INPUT_SIZE;
 *   romtools_odd_size: diff16 and an odd in_size (the BIOS would store a
 *     whole last unit, one byte past the size);
 *   romtools_bad_type: format is not a romtools_format;
 *   romtools_bad_argument: compressor or out_size NULL, in or out NULL with
 *     a non-zero size, or an option bit the format does not take;
 *   romtools_out_of_memory.
 * On every result but romtools_ok and romtools_output_too_small, *out_size
 * (when out_size is not NULL) is 0. A capacity below the bound costs a
 * working buffer and a copy. */
ROMTOOLS_API enum romtools_result romtools_compress(struct romtools_compressor* compressor,
                                                    enum romtools_format format, unsigned options,
                                                    const void* in, size_t in_size, void* out,
                                                    size_t out_capacity, size_t* out_size);

/* What the strict decoder found, in any format: filled by
 * romtools_decompress and romtools_check. Offsets count bytes from the
 * stream's first byte (stream_offset) or the output's (output_offset). */
struct romtools_report {
  unsigned type;              /* the stream's type byte, a romtools_format; 0 when the header is
                                 short or of no known type */
  size_t declared_size;       /* the header's size; 0 when the header is short or of no known type */
  size_t stream_offset;       /* where decoding stopped: the faulty block, token, node, unit, word or
                                 byte (a run-length block the stream ends in: the block's flag byte;
                                 LZ77, filters, Huffman truncated: the stream's end; a size the header
                                 states wrongly, as diff16's odd one: 0; short_header: in_size;
                                 bad_type: 0); in_size when the stream decodes */
  size_t output_offset;       /* bytes decoded before the fault; declared_size when it decodes */
  size_t distance;            /* LZ77 reference_before_start: the reference's distance; else 0 */
  size_t references;          /* LZ77 references, run-length runs, decoded up to stream_offset */
  size_t padding;             /* zero bytes accepted as padding after the stream (0..3) */
  size_t stored_past;         /* bytes the BIOS routine stores past the declared size (0..3), any
                                 format: see romtools_check for which routine */
  int64_t first_distance_one; /* LZ77: output offset of the first distance-1 reference, or -1 */
};

/* The size that the stream in[0..in_size) announces, of any format, into
 * *size: the output capacity romtools_decompress needs (only the header is
 * read). Returns romtools_ok, romtools_short_header, romtools_bad_type, or
 * romtools_bad_argument (size NULL, or in NULL with in_size > 0); *size is
 * 0 unless romtools_ok. */
ROMTOOLS_API enum romtools_result romtools_decompressed_size(const void* in, size_t in_size, size_t* size);

/* Decodes the stream in[0..in_size), of the format its type byte names,
 * into out with that format's strict decoder: a stream is accepted only when
 * it is well formed to its last byte (up to 3 zero bytes of padding to a
 * multiple of 4 allowed). The declared size is enough room for every format
 * (slack past it lets LZ77 and Huffman decode in place instead of through a
 * buffer of their own).
 * Returns
 *   romtools_ok: out[0..*out_size) is the decoded data, *out_size the
 *     announced size. A stream that a BIOS routine stores past decodes
 *     too, in every format: the report's stored_past says how many bytes
 *     the routine that writes to any memory would store past the size
 *     (romtools_check's rule without ROMTOOLS_VRAM);
 *   a fault: romtools_short_header, _bad_type, _truncated,
 *     _block_past_end, _bytes_left_over, romtools_lz77_reference_before_start,
 *     the Huffman tree's (_truncated_tree, _even_tree_size,
 *     _child_outside_tree, _node_reached_twice, _leaf_too_wide), or
 *     romtools_stores_past_end (a diff16 stream of odd size, which is not
 *     decoded): the report says where; out[0..out_capacity) is unspecified;
 *   romtools_output_too_small: the announced size, *out_size, is more than
 *     out_capacity; nothing is decoded or written;
 *   romtools_bad_argument: out_size NULL, or in or out NULL with a non-zero
 *     size;
 *   romtools_out_of_memory.
 * *out_size is 0 on the other results. report may be NULL; otherwise it is
 * filled on every result but romtools_bad_argument (when nothing was
 * decoded, with the type and declared size alone, the other fields 0 and
 * first_distance_one -1). */
ROMTOOLS_API enum romtools_result romtools_decompress(const void* in, size_t in_size, void* out,
                                                      size_t out_capacity, size_t* out_size,
                                                      struct romtools_report* report);

/* Decodes the stream in[0..in_size) as romtools_decompress does, without
 * keeping the output (dulse check), and fills *report when report is not
 * NULL, for the BIOS routine that options name.
 *   options: 0 for the routine that writes to any memory (LZ77UnCompWram,
 *     RLUnCompWram, Diff8bitUnFilterWram; Huffman and diff16 have one
 *     routine), or ROMTOOLS_VRAM for the one that writes video memory 16
 *     bits at a time.
 * A stream that the routine stores past still checks as romtools_ok, with
 * report->stored_past the bytes stored after the size:
 *     Huffman, any size not a multiple of 4: the rest of the last word,
 *       decoded bits (1..3);
 *     run-length, RLUnCompWram: zeros up to a multiple of 4 (1..3);
 *       RLUnCompVram, sizes 4k+1 and 4k+2: a zero 16-bit unit (2);
 *     diff8, Diff8bitUnFilterVram, an odd size: 1;
 *     LZ77, and the rest: 0.
 * What the routine cannot give back is a result:
 *   romtools_lz77_distance_one (ROMTOOLS_VRAM): an LZ77 reference of
 *     distance 1, decoded wrongly (first_distance_one says where);
 *   romtools_odd_size (ROMTOOLS_VRAM, and no distance-1 reference): an
 *     odd LZ77 or run-length size, whose last byte is never written;
 *   romtools_stores_past_end: a diff16 stream of odd size, which is not
 *     decoded (stored_past 1), with or without ROMTOOLS_VRAM.
 * Returns romtools_ok, one of those, a fault as romtools_decompress's,
 * romtools_bad_argument (in NULL with in_size > 0, or an option bit other
 * than VRAM) or romtools_out_of_memory (it decodes into a buffer of its
 * own). */
ROMTOOLS_API enum romtools_result romtools_check(const void* in, size_t in_size, unsigned options,
                                                 struct romtools_report* report);

/* The length of the stream that starts at in[0], of any format, where
 * in[0..in_size) may go on past it (a stream inside a ROM, one of several
 * in a file): the bytes after the stream are not its own, so where
 * romtools_decompress would say romtools_bytes_left_over the stream has
 * simply ended. The stream is decoded, into a working buffer of its own,
 * with romtools_decompress's strict decoder and rules.
 * Returns
 *   romtools_ok: *stream_size is the stream's length without padding (the
 *     zero bytes that end in[0..in_size) within 3 bytes of the stream and
 *     bring it to a multiple of 4 are padding, as after a ROM's last
 *     stream; report->padding counts them); romtools_decompress of
 *     in[0..*stream_size) gives the data, and report is as it would fill
 *     it (stored_past included), except that stream_offset is
 *     *stream_size + padding;
 *   a fault as romtools_decompress's but romtools_bytes_left_over, which
 *     cannot happen: the report says where;
 *   romtools_bad_argument: stream_size NULL, or in NULL with in_size > 0;
 *   romtools_out_of_memory.
 * *stream_size is 0 unless romtools_ok. report may be NULL; otherwise it
 * is filled on every result but romtools_bad_argument. */
ROMTOOLS_API enum romtools_result romtools_find_stream_size(const void* in, size_t in_size, size_t* stream_size,
                                                            struct romtools_report* report);

/* ------------------------------------------------------------- GBA ROMs */

/* The largest ROM romtools_scan takes: the GBA's cartridge space, 32 MiB,
 * all that its pointers (0x08000000 + offset) can reach. */
#define ROMTOOLS_SCAN_MAX_ROM_SIZE 33554432u

/* Formats for romtools_scan_options.formats, or'ed. */
#define ROMTOOLS_SCAN_LZ77 0x01u
#define ROMTOOLS_SCAN_HUFF4 0x02u
#define ROMTOOLS_SCAN_HUFF8 0x04u
#define ROMTOOLS_SCAN_RLE 0x08u
#define ROMTOOLS_SCAN_DIFF8 0x10u
#define ROMTOOLS_SCAN_DIFF16 0x20u
#define ROMTOOLS_SCAN_ALL_FORMATS 0x3Fu

/* dulse scan's defaults: decoded sizes from 32 bytes to the 256 KiB of the
 * GBA's work RAM. */
#define ROMTOOLS_SCAN_DEFAULT_MIN_SIZE 32u
#define ROMTOOLS_SCAN_DEFAULT_MAX_SIZE 262144u

/* Work limits: the default for the ROM's size (8 x its size + 64 MiB of
 * decoded bytes, far above what a real ROM needs), and none at all
 * (dulse scan --no-limit). Any other value is a limit in decoded bytes. */
#define ROMTOOLS_SCAN_WORK_LIMIT_DEFAULT UINT64_MAX
#define ROMTOOLS_SCAN_NO_WORK_LIMIT 0u

/* What romtools_scan looks for. ROMTOOLS_SCAN_DEFAULT_OPTIONS initializes
 * one as dulse scan with no option; a NULL options pointer means the
 * same. */
struct romtools_scan_options {
  unsigned formats;    /* ROMTOOLS_SCAN_ bits of the formats listed; not 0 */
  size_t min_size;     /* the smallest decoded size listed */
  size_t max_size;     /* the largest, at most ROMTOOLS_MAX_INPUT_SIZE and not below min_size */
  uint64_t work_limit; /* decoded bytes the scan may spend, or one of the two values above */
};
#define ROMTOOLS_SCAN_DEFAULT_OPTIONS                                                              \
  { ROMTOOLS_SCAN_ALL_FORMATS, ROMTOOLS_SCAN_DEFAULT_MIN_SIZE, ROMTOOLS_SCAN_DEFAULT_MAX_SIZE, \
    ROMTOOLS_SCAN_WORK_LIMIT_DEFAULT }

/* One stream found in the ROM. */
struct romtools_scan_stream {
  size_t offset;       /* from the ROM's first byte; a multiple of 4, past the 192-byte cartridge header */
  unsigned type;       /* its type byte, a romtools_format */
  size_t stream_size;  /* its length without padding (romtools_find_stream_size's) */
  size_t decoded_size; /* the header's size */
  size_t pointers;     /* aligned words of the ROM equal to 0x08000000 + offset */
};

/* What romtools_scan found, in one allocation that romtools_scan_free
 * releases. When the work limit was reached, the candidates from then on
 * that needed a decode were counted, not decoded: streams lists all there
 * are before first_unchecked (and every difference filter, which needs no
 * decode), and nothing is known of the others. unchecked 0: the list is the
 * whole ROM's. */
struct romtools_scan_result {
  struct romtools_scan_stream* streams; /* count streams in offset order; NULL when count is 0 */
  size_t count;
  uint64_t work_limit;    /* the limit that applied, in decoded bytes; 0 when there was none */
  uint64_t work_done;     /* decoded bytes spent (each decode also costs 256 for its start) */
  size_t unchecked;       /* candidates not decoded once the limit was reached */
  size_t first_unchecked; /* the offset of the first of them; 0 when unchecked is 0 */
};

/* Lists every stream in the GBA ROM rom[0..rom_size) as dulse scan does:
 * each 4-byte aligned offset after the cartridge header whose header names
 * one of the formats, with a decoded size in [min_size, max_size], and
 * whose stream romtools_find_stream_size accepts (the ROM's bytes after a
 * stream are not its own). A Huffman stream whose size is not a multiple
 * of 4 is not listed: HuffUnComp would store decoded bits past it, which
 * games do not have and chance candidates often do.
 * options: NULL for ROMTOOLS_SCAN_DEFAULT_OPTIONS.
 * Returns
 *   romtools_ok: *result is the list, freed with romtools_scan_free;
 *   romtools_input_too_large: rom_size > ROMTOOLS_SCAN_MAX_ROM_SIZE;
 *   romtools_bad_argument: result NULL, rom NULL with rom_size > 0, formats
 *     0 or with other bits, max_size above ROMTOOLS_MAX_INPUT_SIZE or below
 *     min_size;
 *   romtools_out_of_memory.
 * *result (when result is not NULL) is NULL unless romtools_ok. */
ROMTOOLS_API enum romtools_result romtools_scan(const void* rom, size_t rom_size,
                                                const struct romtools_scan_options* options,
                                                struct romtools_scan_result** result);

/* Frees what romtools_scan returned; NULL is allowed and does nothing. */
ROMTOOLS_API void romtools_scan_free(struct romtools_scan_result* result);

/* ------------------------------------------------------------------- NPC */

/* The largest image an NPC container can hold: 16 header bytes, 127 units
 * of PRG-ROM (16384 bytes each) and 127 of CHR-ROM (8192 bytes each). */
#define ROMTOOLS_NPC_MAX_IMAGE_SIZE 3121168u

/* Option bit of romtools_npc_pack: LZO1X-1 instead of LZO1X-999, quicker
 * and larger (dulse pack --fast). */
#define ROMTOOLS_NPC_FAST 0x1u

/* The size of the iNES image the container announces, 16 + PRG-ROM +
 * CHR-ROM from header bytes 4 and 5, into *image_size: the output capacity
 * romtools_npc_unpack needs (only the header is read). Returns romtools_ok,
 * romtools_npc_truncated (fewer than 16 bytes), romtools_npc_not_compressed
 * (a plain iNES image, which sorrel refuses), or romtools_bad_argument
 * (image_size NULL, or container NULL with size > 0); *image_size is 0
 * unless romtools_ok. */
ROMTOOLS_API enum romtools_result romtools_npc_unpacked_size(const void* container, size_t size,
                                                             size_t* image_size);

/* Turns the NPC container container[0..size) into the plain iNES image that
 * sorrel writes: the container's header with bit 7 of bytes 4 and 5
 * cleared, the PRG-ROM, the CHR-ROM, romtools_npc_unpacked_size bytes in
 * all. The container is read as sorrel reads it (anything after the
 * CHR-ROM section is ignored) and is not changed.
 * Returns
 *   romtools_ok: out[0..*out_size) is the image;
 *   romtools_npc_ (not_compressed, truncated, prg_size_mismatch,
 *     chr_size_mismatch, corrupt): sorrel's verdict on the container, the
 *     first fault in reading order; out is not written;
 *   romtools_output_too_small: the image is *out_size bytes, more than
 *     out_capacity; the sections are not decoded and out is not written;
 *   romtools_bad_argument: out_size NULL, or container or out NULL with a
 *     non-zero size;
 *   romtools_out_of_memory.
 * *out_size is 0 on the other results. The call works on a private copy of
 * the container, so it costs a buffer of its size. */
ROMTOOLS_API enum romtools_result romtools_npc_unpack(const void* container, size_t size, void* out,
                                                      size_t out_capacity, size_t* out_size);

/* An output capacity that romtools_npc_pack never exceeds for an image of
 * image_size bytes: the image, liblzo2's worst-case growth of a section
 * (1/16 and 67 bytes) and a block header. Saturates at SIZE_MAX. */
ROMTOOLS_API size_t romtools_npc_pack_bound(size_t image_size);

/* romtools_npc_pack_bound(n) as an integer constant expression, for every n
 * from 0 to ROMTOOLS_NPC_MAX_IMAGE_SIZE (the largest image pack takes). */
#define ROMTOOLS_NPC_PACK_BOUND(n) ((n) + (n) / 16 + 75)

/* Packs the iNES image image[0..size) into the NPC container that dulse
 * pack writes, from which romtools_npc_unpack (and sorrel) give back the
 * image byte for byte. Each non-empty section is LZO1X-999 compressed
 * (LZO1X-1 with ROMTOOLS_NPC_FAST) and stored as a block when that is
 * smaller than the plain bytes; at least one section is always a block.
 * Every header byte but the two flags is kept.
 *   options: 0 or ROMTOOLS_NPC_FAST.
 * Returns
 *   romtools_ok: out[0..*out_size) is the container;
 *   a romtools_pack_ refusal, the first in the enum's order that applies;
 *   romtools_output_too_small: the container is *out_size bytes, more than
 *     out_capacity; out is not written;
 *   romtools_bad_argument: out_size NULL, image or out NULL with a non-zero
 *     size, or an unknown option bit;
 *   romtools_out_of_memory.
 * *out_size is 0 on the other results. */
ROMTOOLS_API enum romtools_result romtools_npc_pack(const void* image, size_t size, unsigned options,
                                                    void* out, size_t out_capacity, size_t* out_size);

#ifdef __cplusplus
}
#endif

#endif /* ROMTOOLS_H */
