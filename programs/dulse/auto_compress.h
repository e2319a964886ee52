// SPDX-License-Identifier: MIT
// auto_compress.h - compress --format=auto: the smallest stream of the
// candidates auto weighs, each encoded on a thread of its own.
//
// The candidates are the single streams (lz77, rle, huff4, huff8) and the
// pairs: a difference filter's stream (diff8, or diff16 for an even size)
// under each of those compressors, written as the compressor's stream of
// the filter's stream, which the BIOS decodes in two calls (the outer one
// into RAM, then the filter). auto weighs only candidates whose BIOS
// routines give the size back exactly (the Vram ones with --vram), LZ77
// excepted, as a single stream has always been weighed.
#pragma once

#include <cstdint>

#include "formats/formats.h"
#include "owned.h"

struct auto_choice {
  romtools::stream_format format;  // the stream written (the outer one of a pair)
  bool filtered = false;           // a pair: format's stream of filter's stream
  romtools::stream_format filter = romtools::format_diff8;
};

// Inputs below this many bytes are weighed on one thread: starting a thread
// for each candidate costs more than the candidates themselves
// (docs/performance.md).
constexpr int32_t AUTO_THREAD_THRESHOLD = 8 * 1024;

// REQUIRES: 0 <= n <= 2^24 - 1.
// The smallest candidate's stream of input[0..n) with the options in
// *stream (malloc'd) and *length, and what it is in *chosen. Of streams of
// equal length the first in this order is kept, whatever order the threads
// finish in: the single streams (lz77, rle, huff4, huff8), then each
// compressor over diff8, then over diff16; so a pair is kept only when it
// is smaller than every single stream. threads 0: as many as the machine
// has (one below AUTO_THREAD_THRESHOLD). False when there is no memory.
bool auto_compress(const uint8_t* input, int32_t n, const romtools::encode_options& options, unsigned threads,
                   malloc_ptr<uint8_t[]>* stream, int32_t* length, auto_choice* chosen);
