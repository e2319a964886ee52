// SPDX-License-Identifier: MIT
// lz77_encoder.cpp - the LZ77 (type 0x10) stream encoder.
//
// One greedy pass: the 18 positions from coding_position on are the
// lookahead, the 4078 before it are history. For every token the encoder
// takes the match that the match finder left for coding_position, emits a
// literal (match of 0..2 bytes) or a reference (3..18 bytes), then slides the
// window over the token's bytes: the position about to be overwritten leaves
// its tree before the new byte is stored, and each new coding position is
// entered. Once the input is exhausted nothing is stored any more, so the
// window's tail keeps its starting contents (0x20 / 0) or old input, and those
// bytes decide between candidates that match every byte left.
//
// The header and the tokens are packed by lz77_tokens.h's token writer,
// straight into the output.
#include "lz77/lz77_encoder.h"

#include <cassert>
#include <cstring>
#include <new>

#include "lz77/lz77_tokens.h"
#include "lz77/match_finder_impl.h"

namespace romtools {

lz77_encoder_state* new_lz77_encoder_state() { return new (std::nothrow) lz77_encoder_state; }

void delete_lz77_encoder_state(lz77_encoder_state* state) { delete state; }

int32_t next_input_byte(lz77_encoder_state* state) {
  if (state->input_cursor >= state->input_size) return -1;
  return state->input[state->input_cursor++];
}

namespace {

constexpr int32_t POSITION_MASK = WINDOW_SIZE - 1;

// Debug check of a reference about to be coded: length and distance in
// range, nothing before the first input byte, and the bytes it names (copied
// one at a time, so D < L repeats) equal the bytes it stands for.
void check_reference(const lz77_encoder_state& s, int32_t length, int32_t distance, int32_t coded_count) {
  assert(length >= MIN_MATCH && length <= MAX_MATCH);
  assert(distance >= 1 && distance <= START_POSITION);
  assert(distance <= coded_count);
  assert(coded_count + length <= s.input_size);
  for (int32_t i = 0; i < length; ++i) {
    assert(s.input[coded_count + i] == s.input[coded_count - distance + i]);
  }
  (void)s;
  (void)length;
  (void)distance;
  (void)coded_count;
}

// One step of the slide while input lasts: the position about to be
// overwritten leaves its tree, the next input byte is stored there, and
// both positions move on. The new coding position is left to enter.
inline void slide_one(lz77_encoder_state& s, int32_t* fill_position, int32_t* coding_position) {
  const int32_t c = next_input_byte(&s);
  assert(c >= 0);
  match_finder::remove(s, *fill_position);
  store_byte(s, *fill_position, c);
  *fill_position = (*fill_position + 1) & POSITION_MASK;
  *coding_position = (*coding_position + 1) & POSITION_MASK;
}

}  // namespace

int32_t encode(lz77_encoder_state* state, const uint8_t* input, int32_t input_size, uint8_t* output) {
  assert(input_size >= 0 && input_size <= LZ77_MAX_INPUT_SIZE);
  lz77_encoder_state& encoder = *state;
  encoder.input = input;
  encoder.input_size = input_size;
  encoder.input_cursor = 0;
  reset_trees(state);
  reset_window(state);

  lz77_token_writer writer = lz77_start_stream(output, static_cast<uint32_t>(input_size));
  int32_t coding_position = START_POSITION;
  int32_t fill_position = 0;

  // Initial load: up to 18 bytes at 4078..4095 (none of them below 17, so no
  // repeat byte is written).
  int32_t lookahead_count = 0;
  while (lookahead_count < MAX_MATCH) {
    int32_t c = next_input_byte(state);
    if (c < 0) break;
    encoder.window[START_POSITION + lookahead_count] = static_cast<uint8_t>(c);
    ++lookahead_count;
  }

  if (lookahead_count > 0) {
    // The first position meets an empty tree: the first token is a literal.
    match_finder::insert<true>(encoder, coding_position);

    while (lookahead_count > 0) {
      int32_t length = encoder.best_length;
      if (length > lookahead_count) length = lookahead_count;

      if (length < MIN_MATCH) {
        lz77_put_literal(&writer, encoder.window[coding_position]);
        length = 1;
      } else {
        const int32_t distance = (coding_position - encoder.best_position) & POSITION_MASK;
        check_reference(encoder, length, distance, encoder.input_cursor - lookahead_count);
        lz77_put_reference(&writer, static_cast<uint32_t>(length), static_cast<uint32_t>(distance));
      }

      // Slide over the token's bytes. While input lasts, each step takes
      // the position about to be overwritten out of its tree, stores the new
      // byte and enters the new coding position. Once next_input_byte would
      // return -1, the window is no longer written and the lookahead drains.
      // Only the match of the position after the token is coded, so the
      // positions before it are entered without looking for their matches:
      // the trees change exactly as they would, but that bookkeeping is
      // skipped.
      const int32_t token_length = length;
      const int32_t bytes_left = encoder.input_size - encoder.input_cursor;
      const int32_t steps_with_input = token_length < bytes_left ? token_length : bytes_left;
      // The steps before the token's last enter their positions without a
      // search.
      const int32_t steps_without_search = token_length - 1 < steps_with_input ? token_length - 1 : steps_with_input;
      for (int32_t step = 0; step < steps_without_search; ++step) {
        slide_one(encoder, &fill_position, &coding_position);
        match_finder::insert<false>(encoder, coding_position);
      }
      if (steps_without_search < steps_with_input) {
        // The token's last step, whose position is entered with a search.
        slide_one(encoder, &fill_position, &coding_position);
        match_finder::insert<true>(encoder, coding_position);
      }
      for (int32_t step = steps_with_input; step < token_length; ++step) {
        match_finder::remove(encoder, fill_position);
        fill_position = (fill_position + 1) & POSITION_MASK;
        coding_position = (coding_position + 1) & POSITION_MASK;
        --lookahead_count;
        if (lookahead_count > 0) match_finder::insert<true>(encoder, coding_position);
      }
    }
  }

  const size_t stream_length = lz77_finish_stream(&writer);
  assert(static_cast<int64_t>(stream_length) <= lz77_worst_case_size(input_size));
  return static_cast<int32_t>(stream_length);
}

}  // namespace romtools
