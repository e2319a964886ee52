// SPDX-License-Identifier: MIT
// plain_encoder.h - a plain, byte-at-a-time second implementation of kelp's
// LZ77 encoder and binary-tree match finder.
//
// It follows the encoder's steps one for one, with its own state, and is
// kept deliberately simple: differential tests and the benchmark compare the
// real encoder against it byte for byte.
#pragma once

#include <cstdint>

// REQUIRES: 0 <= n < 2^24 and output has room for 4 + n + ceil(n/8) bytes.
// Writes the stream to output and returns its length.
int32_t plain_encode(const uint8_t* input, int32_t n, uint8_t* output);
