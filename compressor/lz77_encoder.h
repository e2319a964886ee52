// lz77_encoder.h - GBA BIOS LZ77 (type 0x10) encoder and its binary-tree match finder.
//
// The encoder parses its input greedily into literals and back-references of
// 3..18 bytes into a 4096-position ring window. The match finder keeps the
// window positions in 256 binary search trees, one per first byte, ordered by
// the 18-byte strings that start at them. Both work on one module-level
// instance of `encoder_state`, reset at the start of every `encode`; calls of
// `encode` must not overlap.
//
// This header is shared by the encoder, the match finder and the tests.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t WINDOW_SIZE = 4096;
constexpr int32_t MAX_MATCH = 18;
constexpr int32_t MIN_MATCH = 3;
constexpr int32_t START_POSITION = WINDOW_SIZE - MAX_MATCH;  // 4078
constexpr int32_t NO_LINK = WINDOW_SIZE;                      // 4096: no node
constexpr int32_t ROOT_BASE = WINDOW_SIZE + 1;                // 4097 + b: root slot of tree b
constexpr int64_t MAX_INPUT_SIZE = (int64_t{1} << 24) - 1;    // the header's 24-bit size field

// Longest stream `encode` can produce from n input bytes: the header, n
// literals and one flag byte per group of eight.
constexpr int64_t worst_case_output_size(int64_t n) { return 4 + n + (n + 7) / 8; }

struct encoder_state {
  const uint8_t* input;     // the bytes being compressed, owned by the caller
  int32_t input_size;       // n
  int32_t input_cursor;     // index of the next byte next_input_byte() delivers
  uint8_t* output;          // owned by the caller, worst_case_output_size(n) bytes
  int32_t output_position;  // stream bytes written so far, header space included

  // Positions 0..4095, then 17 bytes repeating positions 0..16, so that the
  // 18-byte string of any position reads straight through.
  uint8_t window[WINDOW_SIZE + MAX_MATCH - 1];
  int32_t parent[WINDOW_SIZE + 1];        // node above a position; NO_LINK when in no tree
  int32_t left[WINDOW_SIZE + 1];          // subtree of smaller strings
  int32_t right[WINDOW_SIZE + 1 + 256];   // subtree of greater strings; 4097..4352 are root slots
  int32_t best_length;                    // result of the last insert_position: 0..18
  int32_t best_position;                  // its position, meaningful when best_length > 0
};

extern encoder_state encoder;

// REQUIRES: 0 <= input_size <= MAX_INPUT_SIZE, and output has room for
// worst_case_output_size(input_size) bytes. Returns the stream length L,
// 4 <= L <= worst_case_output_size(input_size).
int32_t encode(const uint8_t* input, int32_t input_size, uint8_t* output);

// The input byte at input_cursor (0..255), advancing the cursor; -1 once all
// bytes have been delivered, and on every later call.
int32_t next_input_byte();

// Match finder.
void reset_trees();
void insert_position(int32_t p);  // REQUIRES: p in no tree; leaves best_length/best_position
void remove_position(int32_t p);  // no-op when p is in no tree
