// SPDX-License-Identifier: MIT
// lz77_threaded.cpp - kelp's stream computed on several threads, byte for byte.
//
// Why it is exact. The encoder (lz77_encoder.cpp) does the same tree
// operations whatever it codes. Step t (t = 1..n) of its slide takes window
// position (t - 1) mod 4096 out of its tree, stores input byte t + 17 there
// while input lasts, and enters the position of input byte t, (4078 + t) mod
// 4096, while t < n. A reference of length L is L such steps, a literal one:
// the positions inside a reference are entered all the same (with the walk
// that does not keep a best match, which changes the tree exactly as the one
// that does), and every position leaves when the fill position reaches it,
// coded or not. So the sequence of stores, removals and insertions, and with
// it the window and every tree at every step, is fixed by the input alone;
// the parse only chooses whose search result is read: that of the position
// where each token starts.
//
// And the trees never read each other. A position is entered into the tree
// of its first byte; a walk, a placement, a full-match replacement and a
// removal touch only the nodes of that tree, its root slot, and the window's
// bytes, never another tree's links. Removing a position that is in no tree
// changes nothing.
//
// So a thread that owns a set of trees can replay the whole slide on a state
// of its own: it stores every byte (the window is then exactly the
// encoder's at every step), calls remove for every fill position (a no-op
// for positions its trees never got), and enters, with a search, only the
// positions whose first byte is one of its own. Its trees then go through
// exactly the encoder's operations, in the encoder's order, and each search
// answers what the encoder's would. Every input position's answer is kept
// (2 bytes: the reference it would code); the trees' sets are disjoint, so
// each answer is written by one thread alone. When all threads are joined,
// one walk in order reads the answers where the tokens start and packs the
// stream as the encoder does, cutting a match to the bytes left.
//
// The trees are dealt to the threads by how many positions each has, the
// largest first, to the least loaded thread. The time is then about the
// busiest thread's, which cannot beat the largest tree's share of the work:
// when one byte value holds most of the input, threads cannot help, and the
// input is encoded on one thread.
//
// Memory: 6 bytes per input byte (a 2-byte answer and a 4-byte index in its
// share's list of positions), and one encoder state (about 50 KiB) per
// thread beyond the caller's.
#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "lz77/lz77_encoder.h"
#include "lz77/lz77_tokens.h"
#include "lz77/match_finder_impl.h"

namespace romtools {

namespace {

constexpr int32_t POSITION_MASK = WINDOW_SIZE - 1;

// An answer: a reference's two bytes as the stream packs them, length - 3
// in bits 12..15 and distance - 1 in bits 0..11, or NO_REFERENCE for a match
// shorter than 3. No reference has both fields at their maximum: a distance
// is at most 4078.
constexpr uint16_t NO_REFERENCE = 0xFFFF;
static_assert(START_POSITION < LZ77_MAX_DISTANCE, "NO_REFERENCE is no reference's answer");

// A thread's share: which trees are its own (by first byte), how many
// positions they hold, and room for those positions' input indices.
struct tree_share {
  bool own[256];
  int64_t count;
  int32_t* positions;  // count entries, filled by the share's thread
};

// Stores input bytes from..to (inclusive) where the encoder stores them:
// byte k at window position (4078 + k) mod 4096, and again 4096 further on
// for a position below 17.
void store_bytes(lz77_encoder_state& s, const uint8_t* input, int32_t from, int32_t to) {
  while (from <= to) {
    const int32_t p = (START_POSITION + from) & POSITION_MASK;
    const int32_t room = WINDOW_SIZE - p;
    const int32_t count = to - from + 1 < room ? to - from + 1 : room;
    std::memcpy(s.window + p, input + from, static_cast<size_t>(count));
    if (p < REPEAT_BYTES) {
      const int32_t repeated = REPEAT_BYTES - p < count ? REPEAT_BYTES - p : count;
      std::memcpy(s.window + WINDOW_SIZE + p, input + from, static_cast<size_t>(repeated));
    }
    from += count;
  }
}

// The answers of the positions whose first byte is one of share's trees.
//
// The encoder's step t removes the position of input byte t - 4079 (the
// fill position), stores byte t + 17 and enters byte t. Of these, only the
// entries read the window (the strings of the key and of the nodes met), and
// a removal reads the links alone; so it is enough to make the window the
// encoder's just before each entry of an own position, by storing the bytes
// the steps since the last one stored, and to remove the own positions that
// left in between. The bytes a store overwrites belong to positions that
// have left (a position's string ends 17 bytes after it, and the position
// leaves at the step that overwrites its first byte), so storing them in one
// piece changes nothing any tree reads. A thread so spends its time on its
// own positions and one copy of the input, not on every step.
void find_share_answers(lz77_encoder_state& s, const uint8_t* input, int32_t n, tree_share& share,
                        uint16_t* answers) {
  int32_t* const positions = share.positions;
  int64_t found = 0;
  for (int32_t t = 0; t < n; ++t) {
    positions[found] = t;
    found += share.own[input[t]];
  }
  assert(found == share.count);

  reset_trees(&s);
  reset_window(&s);
  const int32_t loaded = n < MAX_MATCH ? n : MAX_MATCH;
  std::memcpy(s.window + START_POSITION, input, static_cast<size_t>(loaded));
  int32_t stored = loaded - 1;  // the last input byte in the window
  int64_t leaving = 0;          // the oldest own position that may still be in its tree
  constexpr int32_t STAY = WINDOW_SIZE - MAX_MATCH + 1;  // byte i leaves at step i + 4079
  for (int64_t k = 0; k < found; ++k) {
    const int32_t t = positions[k];
    while (positions[leaving] + STAY <= t) {
      match_finder::remove(s, (START_POSITION + positions[leaving]) & POSITION_MASK);
      ++leaving;
    }
    const int32_t last = t + REPEAT_BYTES < n ? t + REPEAT_BYTES : n - 1;
    if (last > stored) {
      store_bytes(s, input, stored + 1, last);
      stored = last;
    }
    const int32_t p = (START_POSITION + t) & POSITION_MASK;
    match_finder::insert<true>(s, p);
    uint16_t answer = NO_REFERENCE;
    if (s.best_length >= MIN_MATCH) {
      const int32_t distance = (p - s.best_position) & POSITION_MASK;
      answer = static_cast<uint16_t>((s.best_length - MIN_MATCH) << 12 | (distance - 1));
    }
    answers[t] = answer;
  }
}

// Deals the trees to at most `threads` shares. Returns how many shares hold
// a tree.
int32_t deal_trees(const uint8_t* input, int32_t n, int32_t threads, std::vector<tree_share>* shares) {
  int64_t counts[256] = {};
  for (int32_t i = 0; i < n; ++i) ++counts[input[i]];
  int32_t order[256];
  for (int32_t b = 0; b < 256; ++b) order[b] = b;
  // Largest first; equal counts by byte value, so that the deal is the
  // same on every run.
  std::sort(order, order + 256, [&](int32_t a, int32_t b) { return counts[a] != counts[b] ? counts[a] > counts[b] : a < b; });
  int32_t used = 0;
  for (int32_t k = 0; k < 256 && counts[order[k]] > 0; ++k) {
    if (used < threads) {
      (*shares)[used].own[order[k]] = true;
      (*shares)[used].count = counts[order[k]];
      ++used;
      continue;
    }
    tree_share* least = &(*shares)[0];
    for (int32_t j = 1; j < used; ++j) {
      if ((*shares)[j].count < least->count) least = &(*shares)[j];
    }
    least->own[order[k]] = true;
    least->count += counts[order[k]];
  }
  return used;
}

// The stream from the answers, as the encoder codes it.
int32_t pack_answers(const uint8_t* input, int32_t n, const uint16_t* answers, uint8_t* output) {
  lz77_token_writer writer = lz77_start_stream(output, static_cast<uint32_t>(n));
  for (int32_t t = 0; t < n;) {
    const uint16_t answer = answers[t];
    int32_t length = answer == NO_REFERENCE ? 1 : (answer >> 12) + MIN_MATCH;
    if (length > n - t) length = n - t;
    if (length < MIN_MATCH) {
      lz77_put_literal(&writer, input[t]);
      t += 1;
      continue;
    }
    const uint32_t distance = (answer & 0x0FFFu) + 1;
    assert(distance <= static_cast<uint32_t>(t));
    lz77_put_reference(&writer, static_cast<uint32_t>(length), distance);
    t += length;
  }
  return static_cast<int32_t>(lz77_finish_stream(&writer));
}

}  // namespace

bool lz77_threads_pay(const uint8_t* input, int32_t input_size, int32_t threads) {
  if (threads < 2 || input_size < LZ77_THREADS_MIN_INPUT) return false;
  int64_t counts[256] = {};
  for (int32_t i = 0; i < input_size; ++i) ++counts[input[i]];
  const int64_t largest = *std::max_element(counts, counts + 256);
  return largest * LZ77_THREADS_MIN_GAIN_DIVISOR <= int64_t{input_size} * LZ77_THREADS_MIN_GAIN_MULTIPLE;
}

encode_status encode_threaded(lz77_encoder_state* state, const uint8_t* input, int32_t input_size, int32_t threads,
                              uint8_t* output, int32_t* length) {
  assert(input_size >= 0 && input_size <= LZ77_MAX_INPUT_SIZE);
  if (!lz77_threads_pay(input, input_size, threads)) {
    *length = encode(state, input, input_size, output);
    return encode_ok;
  }
  return encode_on_threads(state, input, input_size, threads, output, length);
}

encode_status encode_on_threads(lz77_encoder_state* state, const uint8_t* input, int32_t input_size, int32_t threads,
                                uint8_t* output, int32_t* length) {
  assert(input_size >= 0 && input_size <= LZ77_MAX_INPUT_SIZE && threads >= 1);
  std::vector<tree_share> shares;
  std::vector<lz77_encoder_state*> states;
  std::vector<std::thread> workers;
  uint16_t* answers = nullptr;
  encode_status status = encode_ok;
  try {
    shares.assign(static_cast<size_t>(threads), tree_share{});
    const int32_t used = deal_trees(input, input_size, threads, &shares);
    shares.resize(static_cast<size_t>(used));
    states.assign(static_cast<size_t>(used), nullptr);
    workers.reserve(static_cast<size_t>(used));
  } catch (const std::bad_alloc&) {
    return encode_out_of_memory;
  }
  const size_t share_count = shares.size();
  if (share_count == 0) {  // no input: no position, only the header
    *length = pack_answers(input, input_size, answers, output);
    return encode_ok;
  }
  answers = static_cast<uint16_t*>(malloc(static_cast<size_t>(input_size) * sizeof(uint16_t)));
  // Each share's positions and one entry more, which its branch-free scan
  // writes past its last position.
  int32_t* positions =
      static_cast<int32_t*>(malloc((static_cast<size_t>(input_size) + share_count) * sizeof(int32_t)));
  if (answers == nullptr || positions == nullptr) {
    free(answers);
    free(positions);
    return encode_out_of_memory;
  }
  int32_t* next_positions = positions;
  for (tree_share& share : shares) {
    share.positions = next_positions;
    next_positions += share.count + 1;
  }
  states[0] = state;
  for (size_t k = 1; k < share_count; ++k) {
    states[k] = new_lz77_encoder_state();
    if (states[k] == nullptr) status = encode_out_of_memory;
  }

  if (status == encode_ok) {
    // Shares 1.. on threads of their own, share 0 on this one; a share whose
    // thread cannot be had is done here after share 0.
    size_t started = 1;
    for (; started < share_count; ++started) {
      try {
        workers.emplace_back(find_share_answers, std::ref(*states[started]), input, input_size,
                             std::ref(shares[started]), answers);
      } catch (const std::system_error&) {
        break;
      }
    }
    find_share_answers(*states[0], input, input_size, shares[0], answers);
    for (size_t k = started; k < share_count; ++k) {
      find_share_answers(*states[k], input, input_size, shares[k], answers);
    }
    for (std::thread& worker : workers) worker.join();
    *length = pack_answers(input, input_size, answers, output);
  }

  for (size_t k = 1; k < share_count; ++k) delete_lz77_encoder_state(states[k]);
  free(answers);
  free(positions);
  return status;
}

}  // namespace romtools
