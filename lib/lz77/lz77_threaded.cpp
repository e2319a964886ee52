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
// answers what the encoder's would. (replay_list does the same work visiting
// only its own positions: why that is the same is said there.) Every input position's answer is kept
// (2 bytes: the reference it would code); the trees' sets are disjoint, so
// each answer is written by one thread alone. One walk in order reads the
// answers where the tokens start and packs the stream as the encoder does,
// cutting a match to the bytes left; it runs on the first thread done with
// its trees, each answer read once its writer has said it is final.
//
// The trees are dealt to the threads by how many positions each has, the
// largest first, to the least loaded thread. The time is then about the
// busiest thread's, which whole trees cannot bring below the largest tree's
// share of the work; when one byte value holds most of the input, threads
// cannot help, and the input is encoded on one thread. Where the largest
// tree's work can be cut in time (the counter 00 hi lo), it is, with every
// piece checked against the true tree: "one tree on several threads" below.
//
// Memory: 6 bytes per input byte (a 2-byte answer and a 4-byte index in its
// share's list of positions), one encoder state (about 50 KiB) per thread
// beyond the caller's, and with the largest tree in segments 4 bytes per
// position of it and two states per segment.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// Where a replay is: the last input byte in the window, the last position
// entered (-1: none), and the oldest listed position that may still have
// to leave its tree.
struct replay_cursor {
  int32_t stored;
  int32_t last_entry;
  int64_t leaving;
};

// Makes the window the encoder's once bytes 0..last are stored.
replay_cursor prepare_window(lz77_encoder_state& s, const uint8_t* input, int32_t n, int32_t last) {
  reset_window(&s);
  const int32_t loaded = n < MAX_MATCH ? n : MAX_MATCH;
  std::memcpy(s.window + START_POSITION, input, static_cast<size_t>(loaded));
  if (last >= loaded) {
    // Bytes further back than two windows are overwritten by the later ones.
    const int32_t from = last - 2 * WINDOW_SIZE > loaded ? last - 2 * WINDOW_SIZE : loaded;
    store_bytes(s, input, from, last);
  }
  return replay_cursor{last > loaded - 1 ? last : loaded - 1, -1, 0};
}

// The positions of byte value `tree` in input[from, to).
void list_positions(const uint8_t* input, int32_t from, int32_t to, int32_t tree, std::vector<int32_t>* list) {
  list->clear();
  for (int32_t t = from; t < to; ++t) {
    if (input[t] == tree) list->push_back(t);
  }
}

// Enters list[first..count) (ascending positions of the replayed trees),
// each after the removals and stores the encoder makes before it, from
// where cursor is; positions from answer_from on get their answers.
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
void replay_list(lz77_encoder_state& s, const uint8_t* input, int32_t n, const int32_t* list, int64_t first,
                 int64_t count, int32_t answer_from, replay_cursor* cursor, uint16_t* answers,
                 std::atomic<int32_t>* progress = nullptr) {
  constexpr int32_t STAY = WINDOW_SIZE - MAX_MATCH + 1;  // byte i leaves at step i + 4079
  for (int64_t k = first; k < count; ++k) {
    const int32_t t = list[k];
    while (list[cursor->leaving] + STAY <= t) {
      match_finder::remove(s, (START_POSITION + list[cursor->leaving]) & POSITION_MASK);
      ++cursor->leaving;
    }
    const int32_t last = t + REPEAT_BYTES < n ? t + REPEAT_BYTES : n - 1;
    if (last > cursor->stored) {
      store_bytes(s, input, cursor->stored + 1, last);
      cursor->stored = last;
    }
    const int32_t p = (START_POSITION + t) & POSITION_MASK;
    match_finder::insert<true>(s, p);
    cursor->last_entry = t;
    if (t < answer_from) continue;
    uint16_t answer = NO_REFERENCE;
    if (s.best_length >= MIN_MATCH) {
      const int32_t distance = (p - s.best_position) & POSITION_MASK;
      answer = static_cast<uint16_t>((s.best_length - MIN_MATCH) << 12 | (distance - 1));
    }
    answers[t] = answer;
    // Every 1024 answers, the packer may read up to here.
    if (progress != nullptr && (k & 1023) == 1023) progress->store(t + 1, std::memory_order_release);
  }
}

// The answers of the positions whose first byte is one of share's trees,
// replayed from the start.
void find_share_answers(lz77_encoder_state& s, const uint8_t* input, int32_t n, tree_share& share,
                        uint16_t* answers, std::atomic<int32_t>* progress) {
  int32_t* const positions = share.positions;
  int64_t found = 0;
  for (int32_t t = 0; t < n; ++t) {
    positions[found] = t;
    found += share.own[input[t]];
  }
  assert(found == share.count);
  reset_trees(&s);
  replay_cursor cursor = prepare_window(s, input, n, -1);
  replay_list(s, input, n, positions, 0, found, 0, &cursor, answers, progress);
  progress->store(n, std::memory_order_release);
}

// Deals the trees (but the excluded one; -1: none) to at most `threads`
// shares, by their position counts. Returns how many shares hold a tree.
int32_t deal_trees(const int64_t* counts, int32_t excluded, int32_t threads, std::vector<tree_share>* shares) {
  int32_t order[256];
  for (int32_t b = 0; b < 256; ++b) order[b] = b;
  // Largest first; equal counts by byte value, so that the deal is the
  // same on every run.
  std::sort(order, order + 256, [&](int32_t a, int32_t b) { return counts[a] != counts[b] ? counts[a] > counts[b] : a < b; });
  int32_t used = 0;
  for (int32_t k = 0; k < 256 && counts[order[k]] > 0; ++k) {
    if (order[k] == excluded) continue;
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

// --- one tree on several threads ---
//
// The largest tree can hold most of the work (three quarters on the 00 hi lo
// counter), and no deal of whole trees spreads that. So its positions are
// also cut in time into segments [T_k, T_k+1), each replayed on a thread of
// its own from a guess: an empty tree SPLIT_WARM_UP steps before T_k, into
// which the thread enters the tree's positions from there on, the window
// made the encoder's. Whether the guess is the encoder's tree at T_k is
// known only from the true tree at T_k, so each segment thread keeps a copy
// of its tree at T_k, and this thread, which replays segment 0 from the
// start (the true tree), then goes through the boundaries in order holding
// the true tree at each: where it equals the segment's copy (the same last
// entry before T_k, the same root, the same links for every node), the
// segment thread's replay from T_k on is the encoder's, its answers stand,
// and its tree at T_k+1 is the true one there; where it does not, this
// thread replays the segment itself from the true tree and writes its
// answers over the guessed ones. Every answer is so taken from a replay
// whose tree is the encoder's; a wrong guess costs time, never a byte.
//
// On the counter the guess is right (its trees are lists of ascending
// strings, which any start rebuilds); on text it never is (a random tree's
// shape remembers positions long gone), and the segments would be replayed
// here one after another, the tree's time unsplit while half the threads
// guess in vain. So a trial comes first (guesses_agree), and only an input
// whose guesses agree is split.

constexpr int32_t SPLIT_WARM_UP = 16384;  // steps a segment thread replays before its segment

// Whether two states hold the same tree for byte value `tree` (and no other).
bool same_tree(const lz77_encoder_state& a, const lz77_encoder_state& b, int32_t tree) {
  if (a.right[ROOT_BASE + tree] != b.right[ROOT_BASE + tree]) return false;
  for (int32_t p = 0; p < WINDOW_SIZE; ++p) {
    if (a.parent[p] != b.parent[p]) return false;
    if (a.parent[p] != NO_LINK && (a.left[p] != b.left[p] || a.right[p] != b.right[p])) return false;
  }
  return true;
}

// Whether guesses forget where they started, tried once on the input: the
// tree at `at` as guessed from an empty tree SPLIT_WARM_UP steps before and
// from one twice as far. When the two agree, a segment's guess is likely to
// be the true tree too; when they do not (text), splitting would only move
// the tree's work onto this thread, segment after segment. The answer
// decides the speed alone: every guess is checked all the same.
bool guesses_agree(lz77_encoder_state* first, lz77_encoder_state* second, const uint8_t* input, int32_t n,
                   int32_t tree, int32_t at) {
  lz77_encoder_state* guesses[2] = {first, second};
  replay_cursor cursors[2];
  std::vector<int32_t> list;
  try {
    for (int32_t g = 0; g < 2; ++g) {
      const int32_t from = at - (g + 1) * SPLIT_WARM_UP > 0 ? at - (g + 1) * SPLIT_WARM_UP : 0;
      list_positions(input, from, at, tree, &list);
      list.push_back(n);
      reset_trees(guesses[g]);
      cursors[g] = prepare_window(*guesses[g], input, n, std::min(from + REPEAT_BYTES, n - 1));
      replay_list(*guesses[g], input, n, list.data(), 0, static_cast<int64_t>(list.size()) - 1, n, &cursors[g],
                  nullptr);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return cursors[0].last_entry == cursors[1].last_entry && same_tree(*first, *second, tree);
}

struct split_segment {
  int32_t begin = 0;  // T_k
  int32_t end = 0;    // T_k+1
  lz77_encoder_state* state = nullptr;     // the replay, and at the end its tree at T_k+1
  lz77_encoder_state* at_begin = nullptr;  // its tree at T_k, as guessed
  replay_cursor guess_cursor{};            // where the guess stood at T_k
  replay_cursor end_cursor{};
  bool started = false;  // set before the thread starts; false: no thread, no guess
  bool failed = false;   // no memory for its list
  std::atomic<bool> done{false};
};

// A segment thread's work: the guess up to T_k, its copy, then the segment.
void replay_guess(split_segment& seg, const uint8_t* input, int32_t n, int32_t tree, uint16_t* answers) {
  std::vector<int32_t> list;
  try {
    list_positions(input, seg.begin - SPLIT_WARM_UP > 0 ? seg.begin - SPLIT_WARM_UP : 0, seg.end, tree, &list);
    list.push_back(n);  // past every position: ends the removal loop
  } catch (const std::bad_alloc&) {
    seg.failed = true;
    seg.done.store(true, std::memory_order_release);
    return;
  }
  const int64_t count = static_cast<int64_t>(list.size()) - 1;
  const int64_t first_inside = std::lower_bound(list.begin(), list.end() - 1, seg.begin) - list.begin();
  lz77_encoder_state& s = *seg.state;
  reset_trees(&s);
  const int32_t from = seg.begin - SPLIT_WARM_UP > 0 ? seg.begin - SPLIT_WARM_UP : 0;
  replay_cursor cursor = prepare_window(s, input, n, std::min(from + REPEAT_BYTES, n - 1));
  replay_list(s, input, n, list.data(), 0, first_inside, n, &cursor, answers);
  *seg.at_begin = s;
  seg.guess_cursor = cursor;
  replay_list(s, input, n, list.data(), first_inside, count, seg.begin, &cursor, answers);
  seg.end_cursor = cursor;
  seg.done.store(true, std::memory_order_release);
}

// This thread's part: segment 0 from the start, then every boundary in
// order (see above). state is this thread's own; returns false when a list
// could not be had.
bool replay_split_tree(lz77_encoder_state* state, std::vector<split_segment>& segments, const uint8_t* input,
                       int32_t n, int32_t tree, uint16_t* answers, std::atomic<int32_t>* progress) {
  std::vector<int32_t> list;
  const lz77_encoder_state* truth = state;  // the true tree at the next boundary
  replay_cursor cursor{};
  for (size_t k = 0; k < segments.size(); ++k) {
    split_segment& seg = segments[k];
    if (k > 0) {
      if (seg.started) {
        while (!seg.done.load(std::memory_order_acquire)) std::this_thread::yield();
      }
      if (seg.started && !seg.failed && seg.guess_cursor.last_entry == cursor.last_entry &&
          same_tree(*truth, *seg.at_begin, tree)) {
        truth = seg.state;
        cursor = seg.end_cursor;
        cursor.leaving = -1;  // indexes the segment's list, not one of ours
        progress->store(seg.end, std::memory_order_release);
        continue;
      }
      if (truth != state) *state = *truth;
      truth = state;
    }
    // Replay the segment here: the positions that may still leave (from
    // 4078 before the last entry), then the segment's own.
    const int32_t from = k == 0 ? 0 : cursor.last_entry < 0 ? seg.begin : std::max(0, cursor.last_entry - 4078);
    try {
      list_positions(input, from, seg.end, tree, &list);
      list.push_back(n);
    } catch (const std::bad_alloc&) {
      progress->store(n, std::memory_order_release);  // nothing more comes: the packer must not wait
      return false;
    }
    const int64_t count = static_cast<int64_t>(list.size()) - 1;
    const int64_t first_inside = std::lower_bound(list.begin(), list.end() - 1, seg.begin) - list.begin();
    if (k == 0) {
      reset_trees(state);
      cursor = prepare_window(*state, input, n, -1);
    }
    cursor.leaving = 0;
    replay_list(*state, input, n, list.data(), first_inside, count, seg.begin, &cursor, answers, progress);
    progress->store(seg.end, std::memory_order_release);
  }
  return true;
}

// The answers' writers and how far each has come, for a packer that runs
// while they work: source_of[b] is the writer of the positions whose first
// byte is b, and progress[w] the time below which all of writer w's
// answers are final (each writer stores it with release ordering after the
// answers, and n when it is done).
struct answer_progress {
  uint16_t source_of[256];
  std::atomic<int32_t>* progress;
};

// The stream from the answers, as the encoder codes it; with `follow`, each
// answer is read once its writer has come past it.
int32_t pack_answers(const uint8_t* input, int32_t n, const uint16_t* answers, uint8_t* output,
                     const answer_progress* follow = nullptr) {
  lz77_token_writer writer = lz77_start_stream(output, static_cast<uint32_t>(n));
  int32_t seen[256];  // what was last read of each byte's writer's progress
  for (int32_t& value : seen) value = 0;
  for (int32_t t = 0; t < n;) {
    if (follow != nullptr && seen[input[t]] <= t) {
      std::atomic<int32_t>& progress = follow->progress[follow->source_of[input[t]]];
      while ((seen[input[t]] = progress.load(std::memory_order_acquire)) <= t) std::this_thread::yield();
    }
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
                                uint8_t* output, int32_t* length, int32_t split_min_steps, bool split_always) {
  assert(input_size >= 0 && input_size <= LZ77_MAX_INPUT_SIZE && threads >= 1);
  if (input_size == 0) {  // no position, only the header
    *length = pack_answers(input, input_size, nullptr, output);
    return encode_ok;
  }
  int64_t counts[256] = {};
  for (int32_t i = 0; i < input_size; ++i) ++counts[input[i]];
  const int32_t largest = static_cast<int32_t>(std::max_element(counts, counts + 256) - counts);
  // The largest tree is cut into segments when it holds more than twice a
  // thread's share of the positions and a trial says guesses are likely
  // to hold (or always, for the tests), each segment at least
  // split_min_steps long, on half the threads.
  int32_t segment_count = threads / 2;
  if (split_min_steps < 1 || input_size / split_min_steps < segment_count) {
    segment_count = split_min_steps < 1 ? 0 : input_size / split_min_steps;
  }
  bool split = segment_count >= 2 && (split_always || counts[largest] * threads > 2 * int64_t{input_size});
  if (split && !split_always) {
    lz77_encoder_state* trial = new_lz77_encoder_state();
    split = trial != nullptr && guesses_agree(state, trial, input, input_size, largest, input_size / 2);
    delete_lz77_encoder_state(trial);
  }
  if (!split) segment_count = 0;

  std::vector<tree_share> shares;
  std::vector<lz77_encoder_state*> states;
  std::vector<split_segment> segments;
  std::vector<std::thread> workers;
  try {
    const int32_t share_threads = split ? std::max(1, threads - segment_count) : threads;
    shares.assign(static_cast<size_t>(share_threads), tree_share{});
    const int32_t used = deal_trees(counts, split ? largest : -1, share_threads, &shares);
    shares.resize(static_cast<size_t>(used));
    states.assign(shares.size(), nullptr);
    segments = std::vector<split_segment>(static_cast<size_t>(segment_count));
    workers.reserve(shares.size() + segments.size());
  } catch (const std::bad_alloc&) {
    return encode_out_of_memory;
  }
  const size_t share_count = shares.size();

  encode_status status = encode_ok;
  uint16_t* answers = static_cast<uint16_t*>(malloc(static_cast<size_t>(input_size) * sizeof(uint16_t)));
  // Each share's positions and one entry more, which its branch-free scan
  // writes past its last position.
  int32_t* positions =
      static_cast<int32_t*>(malloc((static_cast<size_t>(input_size) + share_count) * sizeof(int32_t)));
  // One writer per share, and the split tree's (the last).
  std::unique_ptr<std::atomic<int32_t>[]> progress(new (std::nothrow) std::atomic<int32_t>[share_count + 1]);
  if (answers == nullptr || positions == nullptr || progress == nullptr) status = encode_out_of_memory;
  answer_progress follow{};
  for (size_t k = 0; progress != nullptr && k <= share_count; ++k) progress[k].store(0, std::memory_order_relaxed);
  follow.progress = progress.get();
  for (int32_t b = 0; b < 256; ++b) follow.source_of[b] = static_cast<uint16_t>(share_count);
  for (size_t k = 0; k < share_count; ++k) {
    for (int32_t b = 0; b < 256; ++b) {
      if (shares[k].own[b]) follow.source_of[b] = static_cast<uint16_t>(k);
    }
  }
  int32_t* next_positions = positions;
  for (tree_share& share : shares) {
    share.positions = next_positions;
    next_positions += share.count + 1;
  }
  // Without a split, share 0 is this thread's, on the caller's state; with
  // one, this thread replays the split tree on it and every share has a
  // thread of its own.
  const size_t first_share_thread = split ? 0 : 1;
  if (!split && share_count > 0) states[0] = state;
  for (size_t k = first_share_thread; k < share_count; ++k) {
    states[k] = new_lz77_encoder_state();
    if (states[k] == nullptr) status = encode_out_of_memory;
  }
  for (size_t k = 0; k < segments.size(); ++k) {
    segments[k].begin = static_cast<int32_t>(int64_t{input_size} * static_cast<int64_t>(k) / segment_count);
    segments[k].end = static_cast<int32_t>(int64_t{input_size} * static_cast<int64_t>(k + 1) / segment_count);
    if (k == 0) continue;
    segments[k].state = new_lz77_encoder_state();
    segments[k].at_begin = new_lz77_encoder_state();
    if (segments[k].state == nullptr || segments[k].at_begin == nullptr) status = encode_out_of_memory;
  }

  if (status == encode_ok) {
    // A segment whose thread cannot be had has no guess (this thread replays
    // it); a share whose thread cannot be had is done here afterwards.
    for (size_t k = 1; k < segments.size(); ++k) {
      try {
        segments[k].started = true;
        workers.emplace_back(replay_guess, std::ref(segments[k]), input, input_size, largest, answers);
      } catch (const std::system_error&) {
        segments[k].started = false;
      }
    }
    // The first share thread done packs the stream while the others work,
    // each answer once its writer has come past it; so the packing waits
    // for the busiest writer, not after it. Only share threads take it:
    // this thread may yet have shares to do that the packer would wait for.
    std::atomic<bool> packer_taken{false};
    int32_t packed_length = 0;
    const auto run_share = [&](size_t k) {
      find_share_answers(*states[k], input, input_size, shares[k], answers, &progress[k]);
      if (!packer_taken.exchange(true)) packed_length = pack_answers(input, input_size, answers, output, &follow);
    };
    size_t started = first_share_thread;
    for (; started < share_count; ++started) {
      try {
        workers.emplace_back(run_share, started);
      } catch (const std::system_error&) {
        break;
      }
    }
    if (split) {
      if (!replay_split_tree(state, segments, input, input_size, largest, answers, &progress[share_count])) {
        status = encode_out_of_memory;
      }
    } else {
      find_share_answers(*states[0], input, input_size, shares[0], answers, &progress[0]);
    }
    for (size_t k = started; k < share_count; ++k) {
      find_share_answers(*states[k], input, input_size, shares[k], answers, &progress[k]);
    }
    for (std::thread& worker : workers) worker.join();
    if (!packer_taken.load()) packed_length = pack_answers(input, input_size, answers, output);
    if (status == encode_ok) *length = packed_length;
  }

  for (size_t k = first_share_thread; k < share_count; ++k) delete_lz77_encoder_state(states[k]);
  for (split_segment& seg : segments) {
    delete_lz77_encoder_state(seg.state);
    delete_lz77_encoder_state(seg.at_begin);
  }
  free(answers);
  free(positions);
  return status;
}

}  // namespace romtools
