/* SPDX-License-Identifier: MIT */
/* romtools.h - the romtools library's public C interface: GBA BIOS LZ77
 * streams and NES NPC containers.
 *
 * The library behind kelp, sorrel and dulse, for programs of one's own, in
 * C, C++, or any language that calls C (Python's ctypes, Rust, C#). It
 * covers every stream that the Game Boy Advance BIOS decompresses (LZ77,
 * run-length, Huffman with 4- or 8-bit symbols, the 8- and 16-bit
 * difference filters: compress in each of dulse's modes, decompress, check;
 * the older romtools_lz77_ functions for LZ77 alone) and the NPC
 * container, an iNES image whose PRG-ROM and CHR-ROM sections may be
 * LZO1X-compressed (unpack as sorrel does, pack as dulse does). The byte
 * formats are described in the project's lz77-format.md, npc-format.md,
 * huffman-layout.md and its library's rle.h, huffman.h and filter.h.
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
 *     same time in different threads. One romtools_lz77_compressor serves
 *     one call at a time.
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

/* The version of this header; romtools_version() gives the library's. */
#define ROMTOOLS_VERSION_MAJOR 1
#define ROMTOOLS_VERSION_MINOR 0
#define ROMTOOLS_VERSION_PATCH 0
#define ROMTOOLS_VERSION_STRING "1.0.0"

/* The library's version, "MAJOR.MINOR.PATCH": ROMTOOLS_VERSION_STRING of the
 * header it was built with. Never NULL; a static string. */
ROMTOOLS_API const char* romtools_version(void);

/* What a call came to. Values are fixed; new ones are added at the end. */
enum romtools_result {
  romtools_ok = 0,
  romtools_bad_argument = 1,       /* a NULL pointer where one is needed, or unknown option bits */
  romtools_out_of_memory = 2,      /* a working buffer could not be allocated */
  romtools_output_too_small = 3,   /* the output does not fit in out_capacity (see *out_size) */
  romtools_input_too_large = 4,    /* more input than the format can describe */

  /* LZ77 streams (decompress, check, decompressed_size) */
  romtools_lz77_short_header = 5,            /* fewer than the 4 header bytes */
  romtools_lz77_bad_type = 6,                /* byte 0 is not 0x10 */
  romtools_lz77_truncated = 7,               /* the stream ends before the announced size is produced */
  romtools_lz77_reference_before_start = 8,  /* a reference reaches back before the output's start */
  romtools_lz77_reference_past_end = 9,      /* a reference would produce more than the announced size */
  romtools_lz77_bytes_left_over = 10,        /* bytes after the last token that are not padding */
  romtools_lz77_distance_one = 11,           /* (check with ROMTOOLS_LZ77_VRAM) a distance-1 reference */
  romtools_lz77_odd_size = 12,               /* (check with ROMTOOLS_LZ77_VRAM) an odd announced size */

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

  /* Streams of any format (romtools_decompress, romtools_check,
   * romtools_decompressed_size, romtools_compress). A fault that only LZ77
   * has keeps its romtools_lz77_ value above (reference_before_start,
   * distance_one); the faults that formats share have these. */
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
  romtools_stores_past_end = 36,      /* (check) the BIOS stores bytes past the announced size (see stored_past) */
  romtools_odd_size = 37              /* an odd size where a routine writing 16 bits at a time needs an even one */
};

/* A fixed one-line text for the result, without a line end: "ok",
 * "output buffer too small", ... A value this version does not know gets
 * "unknown result". Never NULL; a static string. */
ROMTOOLS_API const char* romtools_result_name(enum romtools_result result);

/* ------------------------------------------------------------------ LZ77 */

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
ROMTOOLS_API struct romtools_lz77_compressor* romtools_lz77_compressor_create(void);

/* Frees a compressor; NULL is allowed and does nothing. */
ROMTOOLS_API void romtools_lz77_compressor_free(struct romtools_lz77_compressor* compressor);

/* An output capacity that romtools_lz77_compress never exceeds for in_size
 * input bytes, in any mode: the 4-byte header, every byte a literal, a flag
 * byte per eight tokens, and 3 padding bytes. Saturates at SIZE_MAX. With
 * at least this much room, compress writes straight into the output. */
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
  size_t stored_past;         /* bytes the BIOS stores past the declared size (Huffman, filters: 0..3) */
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
 *     announced size. A Huffman stream whose size is not a multiple of 4 is
 *     decoded too: the report's stored_past says how many bytes the BIOS
 *     would store past the size (romtools_check refuses it);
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
 * NULL. A stream that decodes is still refused when the BIOS would not
 * store exactly its announced size: romtools_stores_past_end for a Huffman
 * size that is not a multiple of 4 (the last word is stored whole;
 * stored_past 1..3).
 *   options: 0, or ROMTOOLS_VRAM for the routine that writes video memory:
 *     then also romtools_lz77_distance_one for an LZ77 distance-1
 *     reference (first_distance_one says where), else romtools_odd_size for
 *     an odd LZ77 or run-length size (the last byte is never written), or
 *     romtools_stores_past_end for an odd diff8 size (stored_past 1).
 * Returns romtools_ok, a fault as romtools_decompress's,
 * romtools_bad_argument (in NULL with in_size > 0, or an option bit other
 * than VRAM) or romtools_out_of_memory (it decodes into a buffer of its
 * own). */
ROMTOOLS_API enum romtools_result romtools_check(const void* in, size_t in_size, unsigned options,
                                                 struct romtools_report* report);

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
