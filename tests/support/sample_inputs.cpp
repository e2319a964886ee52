// SPDX-License-Identifier: MIT
// sample_inputs.cpp - seeded generators of the benchmarks' and tests' inputs.
#include "sample_inputs.h"

#include <string>

namespace test_support {

// English-like prose: common words with a Zipf-like frequency, sentences of
// 4..16 words, capitals, commas and full stops, lines of about 72 columns.
std::vector<uint8_t> make_text(size_t size) {
  static const char* const words[] = {
      "the", "of", "and", "to", "a", "in", "is", "that", "it", "was", "for", "on", "are", "as",
      "with", "his", "they", "at", "be", "this", "from", "have", "or", "by", "one", "had", "not",
      "but", "what", "all", "were", "when", "we", "there", "can", "an", "your", "which", "their",
      "said", "if", "do", "will", "each", "about", "how", "up", "out", "them", "then", "she",
      "many", "some", "so", "these", "would", "other", "into", "has", "more", "her", "two",
      "like", "him", "see", "time", "could", "no", "make", "than", "first", "been", "its", "who",
      "now", "people", "my", "made", "over", "did", "down", "only", "way", "find", "use", "may",
      "water", "long", "little", "very", "after", "words", "called", "just", "where", "most",
      "know", "get", "through", "back", "much", "before", "go", "good", "new", "write", "our",
      "used", "me", "man", "too", "any", "day", "same", "right", "look", "think", "also",
      "around", "another", "came", "come", "work", "three", "word", "must", "because", "does",
      "part", "even", "place", "well", "such", "here", "take", "why", "things", "help", "put",
      "years", "different", "away", "again", "off", "went", "old", "number", "great", "tell",
      "men", "say", "small", "every", "found", "still", "between", "name", "should", "home",
      "big", "give", "air", "line", "set", "own", "under", "read", "last", "never", "us", "left",
      "end", "along", "while", "might", "next", "sound", "below", "saw", "something", "thought",
      "both", "few", "those", "always", "looked", "show", "large", "often", "together", "asked",
      "house", "world", "going", "want", "school", "important", "until", "form", "food", "keep",
      "children", "feet", "land", "side", "without", "boy", "once", "animals", "life", "enough",
      "took", "sometimes", "four", "head", "above", "kind", "began", "almost", "live", "page",
      "got", "earth", "need", "far", "hand", "high", "year", "mother", "light", "parts",
      "country", "father", "let", "night", "following", "picture", "being", "study", "second",
      "eyes", "soon", "times", "story", "boys", "since", "white", "days", "ever", "paper",
      "hard", "near", "sentence", "better", "best", "across", "during", "today", "others",
      "however", "sure", "means", "knew", "try", "told", "young", "miles", "sun", "ways", "thing",
      "whole", "hear", "example", "heard", "several", "change", "answer", "room", "sea",
      "against", "top", "turned", "learn", "point", "city", "play", "toward", "five", "using",
      "himself", "usually"};
  constexpr uint32_t WORD_COUNT = sizeof words / sizeof words[0];
  // Rank r is drawn with weight 1 / (r + 1).
  std::vector<double> cumulative(WORD_COUNT);
  double total = 0;
  for (uint32_t r = 0; r < WORD_COUNT; ++r) cumulative[r] = total += 1.0 / (r + 1);

  random_source rng(0x7E47);
  std::vector<uint8_t> out;
  out.reserve(size + 64);
  size_t column = 0;
  while (out.size() < size) {
    uint32_t sentence_words = 4 + rng.below(13);
    for (uint32_t w = 0; w < sentence_words; ++w) {
      double u = static_cast<double>(rng.next() >> 11) / 9007199254740992.0 * total;
      uint32_t r = 0;
      while (r + 1 < WORD_COUNT && cumulative[r] < u) ++r;
      std::string word = words[r];
      if (w == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
      if (w + 1 == sentence_words) {
        word += '.';
      } else if (rng.below(9) == 0) {
        word += ',';
      }
      if (column > 0 && column + 1 + word.size() > 72) {
        out.push_back('\n');
        column = 0;
      } else if (column > 0) {
        out.push_back(' ');
        ++column;
      }
      out.insert(out.end(), word.begin(), word.end());
      column += word.size();
    }
    if (rng.below(6) == 0) {
      out.push_back('\n');
      out.push_back('\n');
      column = 0;
    }
  }
  out.resize(size);
  return out;
}

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// One random Thumb instruction (16-bit) or BL pair (32-bit), with small
// register numbers and immediates.
void put_thumb_instruction(random_source& rng, std::vector<uint8_t>& out, uint32_t& pool_loads) {
  uint32_t rd = rng.below(8), rn = rng.below(8), rm = rng.below(8);
  switch (rng.below(12)) {
    case 0: put16(out, 0x2000u | rd << 8 | rng.below(32)); break;            // movs rd, #imm
    case 1: put16(out, 0x6800u | rng.below(8) << 6 | rn << 3 | rd); break;   // ldr rd, [rn, #imm]
    case 2: put16(out, 0x6000u | rng.below(8) << 6 | rn << 3 | rd); break;   // str rd, [rn, #imm]
    case 3: put16(out, 0x1800u | rm << 6 | rn << 3 | rd); break;             // adds rd, rn, rm
    case 4: put16(out, 0x2800u | rn << 8 | rng.below(16)); break;            // cmp rn, #imm
    case 5: put16(out, 0xD000u | rng.below(2) << 8 | rng.below(24)); break;  // beq / bne
    case 6: put16(out, 0x1C40u | rn << 3 | rd); break;                       // adds rd, rn, #1
    case 7: put16(out, 0x4800u | rd << 8 | (pool_loads++ & 0xFF)); break;    // ldr rd, [pc, #imm]
    case 8: put16(out, 0x0000u | rng.below(8) << 6 | rn << 3 | rd); break;   // lsls rd, rn, #imm
    case 9: put16(out, 0x8800u | rng.below(8) << 6 | rn << 3 | rd); break;   // ldrh rd, [rn, #imm]
    case 10: put16(out, 0x1C00u | rn << 3 | rd); break;                      // adds rd, rn, #0 (mov)
    default: {                                                               // bl
      uint32_t offset = rng.below(1 << 14) - (1 << 13);
      put16(out, 0xF000u | ((offset >> 11) & 0x7FF));
      put16(out, 0xF800u | (offset & 0x7FF));
      break;
    }
  }
}

}  // namespace

// Machine code shaped like a compiled GBA program: mostly Thumb functions
// built from a library of recurring instruction sequences (as a compiler's
// idioms recur) with single instructions between them, the usual prologue
// and epilogue, and a literal pool of ROM, IWRAM and I/O addresses after each;
// now and then an ARM function of 32-bit instructions with the "always"
// condition.
std::vector<uint8_t> make_code(size_t size) {
  random_source rng(0xC0DE);
  // Constants the whole program keeps loading.
  std::vector<uint32_t> constants;
  for (int i = 0; i < 64; ++i) {
    static const uint32_t bases[] = {0x08000000u, 0x03000000u, 0x04000000u, 0x02000000u};
    uint32_t base = bases[rng.below(4)];
    uint32_t span = base == 0x04000000u ? 0x400u : 0x40000u;
    constants.push_back(base + (rng.below(span) & ~3u));
  }
  // Recurring sequences of 2..10 instructions, used with a Zipf-like
  // frequency (index = count * u^2).
  std::vector<std::vector<uint8_t>> idioms(400);
  for (std::vector<uint8_t>& idiom : idioms) {
    uint32_t ignored = 0;
    uint32_t length = 2 + rng.below(9);
    for (uint32_t k = 0; k < length; ++k) put_thumb_instruction(rng, idiom, ignored);
  }

  std::vector<uint8_t> out;
  out.reserve(size + 1024);
  while (out.size() < size) {
    if (rng.below(10) == 0) {
      put32(out, 0xE92D40F0u);  // push {r4-r7, lr}
      uint32_t count = 6 + rng.below(30);
      for (uint32_t k = 0; k < count; ++k) {
        uint32_t rd = rng.below(8), rn = rng.below(8), rm = rng.below(8);
        switch (rng.below(6)) {
          case 0: put32(out, 0xE3A00000u | rd << 12 | rng.below(256)); break;                // mov rd, #imm
          case 1: put32(out, 0xE0800000u | rn << 16 | rd << 12 | rm); break;                 // add rd, rn, rm
          case 2: put32(out, 0xE5900000u | rn << 16 | rd << 12 | rng.below(64) * 4); break;  // ldr
          case 3: put32(out, 0xE5800000u | rn << 16 | rd << 12 | rng.below(64) * 4); break;  // str
          case 4: put32(out, 0xE3500000u | rn << 16 | rng.below(32)); break;                 // cmp rn, #imm
          default: put32(out, 0x1A000000u | rng.below(16)); break;                           // bne
        }
      }
      put32(out, 0xE8BD80F0u);  // pop {r4-r7, pc}
      continue;
    }
    put16(out, rng.below(2) ? 0xB5F0u : 0xB530u);  // push {r4-r7, lr} / {r4, r5, lr}
    if (rng.below(2)) put16(out, 0xB080u | (1 + rng.below(8)));  // sub sp, #imm
    uint32_t pool_loads = 0;
    uint32_t pieces = 3 + rng.below(10);
    for (uint32_t k = 0; k < pieces; ++k) {
      if (rng.below(3) == 0) {
        put_thumb_instruction(rng, out, pool_loads);
      } else {
        double u = static_cast<double>(rng.next() >> 11) / 9007199254740992.0;
        const std::vector<uint8_t>& idiom = idioms[static_cast<size_t>(u * u * idioms.size())];
        out.insert(out.end(), idiom.begin(), idiom.end());
      }
    }
    put16(out, rng.below(2) ? 0xBDF0u : 0xBD30u);  // pop {..., pc}
    if (out.size() % 4 != 0) put16(out, 0x46C0u);  // nop: align the pool
    for (uint32_t k = 0; k < pool_loads; ++k) {
      double u = static_cast<double>(rng.next() >> 11) / 9007199254740992.0;
      put32(out, constants[static_cast<size_t>(u * u * constants.size())]);
    }
  }
  out.resize(size);
  return out;
}

std::vector<uint8_t> make_random(size_t size) {
  random_source rng(0x5EED);
  std::vector<uint8_t> out(size);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng.next() >> 56);
  return out;
}

// Runs of one byte value, 256 to 65535 bytes each.
std::vector<uint8_t> make_runs(size_t size) {
  random_source rng(0x2C2C);
  std::vector<uint8_t> out;
  out.reserve(size + 65536);
  while (out.size() < size) {
    uint8_t value = static_cast<uint8_t>(rng.below(256));
    out.insert(out.end(), 256 + rng.below(65280), value);
  }
  out.resize(size);
  return out;
}

// 00 hi lo for a 16-bit counter hi:lo: every third position starts with 0x00
// and the strings ascend, so the tree of byte 0 degenerates into a chain of
// up to 1360 positions that every third insertion walks to its end.
std::vector<uint8_t> make_tree_chain(size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size + 3);
  for (uint32_t counter = 0; out.size() < size; ++counter) {
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(counter >> 8));
    out.push_back(static_cast<uint8_t>(counter));
  }
  out.resize(size);
  return out;
}

const sample_kind SAMPLE_KINDS[5] = {
    {"text", make_text}, {"code", make_code}, {"random", make_random},
    {"runs", make_runs}, {"tree_chain", make_tree_chain},
};

}  // namespace test_support
