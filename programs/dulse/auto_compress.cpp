// SPDX-License-Identifier: MIT
// auto_compress.cpp - auto's candidates, encoded at once.
//
// The candidates do not depend on each other, so each is one task with its
// own output buffer (and LZ77 state), taken by the next free worker thread;
// the threads are joined before the choice, which reads the tasks in their
// fixed order, so the stream written never depends on which finished
// first. The filters' streams that the pairs compress are made once,
// before the threads start: they cost one pass over the input.
#include "auto_compress.h"

#include <atomic>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace romtools;

namespace {

// The compressors auto weighs, in the order that settles a tie: LZ77 before
// run-length, both before Huffman (the simpler routines first, 4-bit
// symbols before 8).
const stream_format COMPRESSORS[] = {format_lz77, format_rle, format_huff4, format_huff8};
const stream_format FILTERS[] = {format_diff8, format_diff16};

// A compressor's stream is weighed unless its routine stores past or cuts
// short `size` decoded bytes, except LZ77's, kelp's format, which never
// stores past its size.
bool compressor_considered(stream_format format, uint32_t size, bool vram) {
  return format == format_lz77 || size_effect_exact(stream_size_effect(format, vram, size));
}

struct candidate {
  auto_choice what;
  const uint8_t* input;  // what the compressor encodes: the input or a filter's stream
  int32_t size;
  malloc_ptr<uint8_t[]> stream;
  int32_t length = 0;
  bool made = false;
};

void encode_candidate(candidate* c, const encode_options& options) {
  const int64_t capacity = format_encode_capacity(c->what.format, c->size);
  c->stream.reset(static_cast<uint8_t*>(malloc(static_cast<size_t>(capacity))));
  c->made = c->stream != nullptr && format_encode(c->what.format, options, nullptr, c->input, c->size, c->stream.get(),
                                                  capacity, &c->length) == encode_ok;
  if (!c->made) c->stream.reset();
}

}  // namespace

bool auto_compress(const uint8_t* input, int32_t n, const encode_options& options, unsigned threads,
                   malloc_ptr<uint8_t[]>* stream, int32_t* length, auto_choice* chosen) {
  const uint32_t size = static_cast<uint32_t>(n);
  // The filters' streams, unpadded: the outer stream's routine writes them
  // to RAM, where the filter's routine reads them.
  malloc_ptr<uint8_t[]> filtered[2];
  int32_t filtered_length[2] = {0, 0};
  encode_options plain;
  for (int f = 0; f < 2; ++f) {
    const stream_format filter = FILTERS[f];
    if (filter == format_diff16 && n % 2 != 0) continue;
    if (!size_effect_exact(stream_size_effect(filter, options.vram, size))) continue;
    if (filter_stream_size(n) > STREAM_MAX_DECODED_SIZE) continue;
    filtered[f].reset(static_cast<uint8_t*>(malloc(static_cast<size_t>(format_encode_capacity(filter, n)))));
    if (filtered[f] == nullptr) return false;
    format_encode(filter, plain, nullptr, input, n, filtered[f].get(), format_encode_capacity(filter, n),
                  &filtered_length[f]);
  }

  std::vector<candidate> candidates;
  candidates.reserve(std::size(COMPRESSORS) * 3);
  for (const stream_format format : COMPRESSORS) {
    if (compressor_considered(format, size, options.vram)) candidates.push_back({{format, false, format}, input, n, nullptr});
  }
  for (int f = 0; f < 2; ++f) {
    if (filtered[f] == nullptr) continue;
    for (const stream_format format : COMPRESSORS) {
      if (!compressor_considered(format, static_cast<uint32_t>(filtered_length[f]), options.vram)) continue;
      candidates.push_back({{format, true, FILTERS[f]}, filtered[f].get(), filtered_length[f], nullptr});
    }
  }

  // Which task a worker takes next: the LZ77 ones first, the slowest (the
  // others then fill the time they take), in the tie order otherwise.
  std::vector<size_t> order;
  for (const stream_format first : {format_lz77, format_rle, format_huff8, format_huff4}) {
    for (size_t k = 0; k < candidates.size(); ++k) {
      if (candidates[k].what.format == first) order.push_back(k);
    }
  }
  if (threads == 0) {
    threads = n < AUTO_THREAD_THRESHOLD ? 1 : std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
  }
  if (threads > candidates.size()) threads = static_cast<unsigned>(candidates.size());
  std::atomic<size_t> next{0};
  const auto work = [&]() {
    for (size_t taken = next++; taken < order.size(); taken = next++) encode_candidate(&candidates[order[taken]], options);
  };
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      workers.emplace_back(work);
    } catch (...) {
      break;  // no more threads to be had: the ones running (and this one) do the rest
    }
  }
  work();
  for (std::thread& worker : workers) worker.join();

  candidate* best = nullptr;
  for (candidate& c : candidates) {
    if (!c.made) return false;
    if (best == nullptr || c.length < best->length) best = &c;
  }
  *length = best->length;
  *chosen = best->what;
  *stream = std::move(best->stream);
  return true;
}
