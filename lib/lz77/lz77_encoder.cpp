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
// Where the pair walks are built (pair_walk.h), the slide takes two steps at
// once when their two positions may be entered together: inside a token,
// and after a literal for the next two positions, whose matches are both
// looked for (the second one's is the next token's if the first is a
// literal again). The trees, and so the output, are those of one step at a
// time.
//
// Tokens are collected in a 17-byte group whose flag byte holds a 1 for each
// literal; it is inverted when the group is copied out, which gives the
// stream's 1 for a reference and 1-bits for the missing tokens of a short
// last group. The 4-byte header is written last.
#include "lz77_encoder.h"

#include <cassert>
#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif
#include <cstring>
#include <new>

#include "match_finder_impl.h"

encoder_state* new_encoder_state() { return new (std::nothrow) encoder_state; }

void delete_encoder_state(encoder_state* state) { delete state; }

int32_t next_input_byte(encoder_state* state) {
  if (state->input_cursor >= state->input_size) return -1;
  return state->input[state->input_cursor++];
}

namespace {

constexpr int32_t POSITION_MASK = WINDOW_SIZE - 1;

// Searching steps taken one at a time after a pair walk that went deeper
// than its loop's budget.
constexpr int32_t SEARCH_PAIR_PAUSE = 64;

// Debug check of a reference about to be coded: length and distance in
// range, nothing before the first input byte, and the bytes it names (copied
// one at a time, so D < L repeats) equal the bytes it stands for.
void check_reference(const encoder_state& s, int32_t length, int32_t distance, int32_t coded_count) {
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

// Stores an input byte at window position p, and at p + 4096 too for a
// position below 17, whose string the positions before 4096 read on.
inline void store_byte(encoder_state& s, int32_t p, int32_t c) {
  s.window[p] = static_cast<uint8_t>(c);
  if (p < REPEAT_BYTES) s.window[p + WINDOW_SIZE] = static_cast<uint8_t>(c);
}

// One step of the slide while input lasts: the position about to be
// overwritten leaves its tree, the next input byte is stored there, and
// both positions move on. The new coding position is left to enter.
inline void slide_one(encoder_state& s, int32_t* fill_position, int32_t* coding_position) {
  const int32_t c = next_input_byte(&s);
  assert(c >= 0);
  match_finder::remove(s, *fill_position);
  store_byte(s, *fill_position, c);
  *fill_position = (*fill_position + 1) & POSITION_MASK;
  *coding_position = (*coding_position + 1) & POSITION_MASK;
}

// The rule for entering two coding positions, first and second, together
// (a pair walk): neither walk may meet what the other changes. They must not
// be in the same tree (same_tree: equal first bytes), and the position that
// leaves the window between them, taken out before both walks, must not
// leave first's tree (leaves_tree_of).
MATCH_FINDER_ALWAYS_INLINE bool same_tree(const encoder_state& s, int32_t first, int32_t second) {
  return s.window[first] == s.window[second];
}

MATCH_FINDER_ALWAYS_INLINE bool leaves_tree_of(const encoder_state& s, int32_t leaving, int32_t first) {
  return s.parent[leaving] != NO_LINK && s.window[leaving] == s.window[first];
}

// Two steps, with both new coding positions left to enter.
inline void slide_two(encoder_state& s, int32_t* fill_position, int32_t* coding_position) {
  const int32_t first_byte = next_input_byte(&s);
  const int32_t second_byte = next_input_byte(&s);
  assert(first_byte >= 0 && second_byte >= 0);
  const int32_t second_fill = (*fill_position + 1) & POSITION_MASK;
  match_finder::remove(s, *fill_position);
  store_byte(s, *fill_position, first_byte);
  match_finder::remove(s, second_fill);
  store_byte(s, second_fill, second_byte);
  *fill_position = (second_fill + 1) & POSITION_MASK;
  *coding_position = (*coding_position + 2) & POSITION_MASK;
}

}  // namespace

namespace {

// The encoder's loop, in two builds: with_lzcnt makes the pair walks use
// kelp_pair_search_lzcnt, and the one build that passes true is compiled
// for CPUs with LZCNT, so that the C++ walks' bit scans use it too.
template <bool with_lzcnt>
MATCH_FINDER_ALWAYS_INLINE int32_t encode_stream(encoder_state* state, const uint8_t* input, int32_t input_size,
                                                 uint8_t* output) {
  encoder_state& encoder = *state;
  encoder.input = input;
  encoder.input_size = input_size;
  encoder.input_cursor = 0;
  encoder.output = output;
  encoder.output_position = 4;
  reset_trees(state);
  std::memset(encoder.window, 0x20, START_POSITION);
  std::memset(encoder.window + START_POSITION, 0, sizeof encoder.window - START_POSITION);

  uint8_t group[17];
  group[0] = 0;
  int32_t group_length = 1;
  uint32_t flag_mask = 0x80;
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
    // Whether the position after coding_position has been entered too, by
    // a searching pair walk with it: its byte is stored (fill_position is a
    // step further on) and its match is in next_best_length /
    // next_best_position.
    bool next_entered = false;
#if KELP_PAIR_WALK
    int32_t search_pairs_paused = 0;
#endif

    while (lookahead_count > 0) {
      int32_t length = encoder.best_length;
      if (length > lookahead_count) length = lookahead_count;

      if (length < MIN_MATCH) {
        group[0] = static_cast<uint8_t>(group[0] | flag_mask);
        group[group_length++] = encoder.window[coding_position];
        length = 1;
      } else {
        int32_t distance = (coding_position - encoder.best_position) & POSITION_MASK;
        check_reference(encoder, length, distance, encoder.input_cursor - lookahead_count - next_entered);
        group[group_length++] = static_cast<uint8_t>(((length - MIN_MATCH) << 4) | ((distance - 1) >> 8));
        group[group_length++] = static_cast<uint8_t>((distance - 1) & 0xFF);
      }

      flag_mask >>= 1;
      if (flag_mask == 0) {
        group[0] = static_cast<uint8_t>(~group[0]);
        std::memcpy(output + encoder.output_position, group, static_cast<size_t>(group_length));
        encoder.output_position += group_length;
        group[0] = 0;
        group_length = 1;
        flag_mask = 0x80;
      }

      // Slide over the token's bytes. While input lasts, each step takes
      // the position about to be overwritten out of its tree, stores the new
      // byte and enters the new coding position. Once next_input_byte would
      // return -1, the window is no longer written and the lookahead drains.
      // Only the match of the position after the token is coded, so the
      // positions before it are entered without looking for their matches:
      // the trees change exactly as they would, but that bookkeeping is
      // skipped.
      int32_t token_length = length;
#if KELP_PAIR_WALK
      if (next_entered) {
        // The token's first step was taken with the search before it.
        next_entered = false;
        coding_position = (coding_position + 1) & POSITION_MASK;
        if (token_length == 1) {
          encoder.best_length = encoder.next_best_length;
          encoder.best_position = encoder.next_best_position;
          continue;
        }
        --token_length;
      }
#endif
      const int32_t bytes_left = encoder.input_size - encoder.input_cursor;
      const int32_t steps_with_input = token_length < bytes_left ? token_length : bytes_left;
      // The steps before the token's last enter their positions without a
      // search.
      const int32_t steps_without_search = token_length - 1 < steps_with_input ? token_length - 1 : steps_with_input;
      int32_t step = 0;
#if KELP_PAIR_WALK
      // Two steps at a time when their positions' walks can run at once
      // without changing what either meets: the two positions are in
      // different trees (different first bytes), and the position that
      // leaves before the second one enters is not in the first one's tree.
      while (step + 1 < steps_without_search) {
        const int32_t first = (coding_position + 1) & POSITION_MASK;
        const int32_t second = (coding_position + 2) & POSITION_MASK;
        const int32_t second_fill = (fill_position + 1) & POSITION_MASK;
        // Two equal first bytes mostly mean a run, where no two positions
        // pair: the rest of the token goes one step at a time.
        if (same_tree(encoder, first, second)) break;
        if (leaves_tree_of(encoder, second_fill, first)) {
          slide_one(encoder, &fill_position, &coding_position);
          match_finder::insert<false>(encoder, coding_position);
          ++step;
          continue;
        }
        slide_two(encoder, &fill_position, &coding_position);
        match_finder::insert_pair_tree_only(encoder, (coding_position - 1) & POSITION_MASK, coding_position);
        step += 2;
      }
#endif
      for (; step < steps_without_search; ++step) {
        slide_one(encoder, &fill_position, &coding_position);
        match_finder::insert<false>(encoder, coding_position);
      }
      if (steps_without_search < steps_with_input) {
        // The token's last step, whose position is entered with a search.
#if KELP_PAIR_WALK
        // After a literal, with the step after it, which is then the next
        // token's first position, when input lasts for both and their
        // walks can run at once (as above). After a reference the next
        // position would more often than not be entered by the next token
        // without a search, so the pair would search for nothing. When a
        // pair's walks have gone deeper than the pair loop's budget (a
        // list-like tree), the next SEARCH_PAIR_PAUSE searching steps go one
        // at a time: there the pair saves nothing, and its calls cost.
        const int32_t first = (coding_position + 1) & POSITION_MASK;
        const int32_t second = (coding_position + 2) & POSITION_MASK;
        const int32_t second_fill = (fill_position + 1) & POSITION_MASK;
        if (length == 1 && search_pairs_paused == 0 && bytes_left > steps_with_input &&
            !same_tree(encoder, first, second) && !leaves_tree_of(encoder, second_fill, first)) {
          slide_two(encoder, &fill_position, &coding_position);
          coding_position = first;
          if (match_finder::insert_pair_searching<with_lzcnt>(encoder, first, second)) {
            search_pairs_paused = SEARCH_PAIR_PAUSE;
          }
          next_entered = true;
        } else
#endif
        {
#if KELP_PAIR_WALK
          search_pairs_paused -= search_pairs_paused > 0;
#endif
          slide_one(encoder, &fill_position, &coding_position);
          match_finder::insert<true>(encoder, coding_position);
        }
      }
      for (int32_t step = steps_with_input; step < token_length; ++step) {
        match_finder::remove(encoder, fill_position);
        fill_position = (fill_position + 1) & POSITION_MASK;
        coding_position = (coding_position + 1) & POSITION_MASK;
        --lookahead_count;
        if (lookahead_count > 0) match_finder::insert<true>(encoder, coding_position);
      }
    }

    if (group_length > 1) {
      group[0] = static_cast<uint8_t>(~group[0]);
      std::memcpy(output + encoder.output_position, group, static_cast<size_t>(group_length));
      encoder.output_position += group_length;
    }
  }

  output[0] = 0x10;
  output[1] = static_cast<uint8_t>(input_size & 0xFF);
  output[2] = static_cast<uint8_t>((input_size >> 8) & 0xFF);
  output[3] = static_cast<uint8_t>((input_size >> 16) & 0xFF);
  assert(encoder.output_position <= lz77_worst_case_size(input_size));
  return encoder.output_position;
}

int32_t encode_plain_scan(encoder_state* state, const uint8_t* input, int32_t input_size, uint8_t* output) {
  return encode_stream<false>(state, input, input_size, output);
}

#if KELP_PAIR_WALK
__attribute__((target("lzcnt"))) int32_t encode_lzcnt(encoder_state* state, const uint8_t* input, int32_t input_size,
                                                      uint8_t* output) {
  return encode_stream<true>(state, input, input_size, output);
}

// CPUID's LZCNT bit (leaf 0x80000001, ECX bit 5), read once.
bool cpu_has_lzcnt() {
  static const bool has = [] {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_LZCNT) != 0;
  }();
  return has;
}
#endif

}  // namespace

int32_t encode_with_bit_scan(encoder_state* state, const uint8_t* input, int32_t input_size, uint8_t* output,
                             bool use_lzcnt) {
#if KELP_PAIR_WALK
  if (use_lzcnt) return encode_lzcnt(state, input, input_size, output);
#else
  (void)use_lzcnt;
#endif
  return encode_plain_scan(state, input, input_size, output);
}

bool encoder_can_use_lzcnt() {
#if KELP_PAIR_WALK
  return cpu_has_lzcnt();
#else
  return false;
#endif
}

int32_t encode(encoder_state* state, const uint8_t* input, int32_t input_size, uint8_t* output) {
  assert(input_size >= 0 && input_size <= LZ77_MAX_INPUT_SIZE);
  return encode_with_bit_scan(state, input, input_size, output, encoder_can_use_lzcnt());
}
