// kelp_bench.cpp - kelp's encoder against the plain second implementation,
// and the peak memory of a kelp run.
//
// Each labelled input (about 1 MiB, generated here from a fixed seed, so every
// run and every machine measures the same bytes) gets two benchmarks side by
// side: `encode` (kelp's encoder) and `plain_encode` (the plain byte-at-a-time
// implementation the tests use as a second opinion). Before anything is
// timed, both encoders run once on every input and their streams must be
// identical and decode back to the input; a benchmark whose input fails that
// check is skipped with an error instead of being measured.
//
// Unless --kelp_memory=off is given, a table of kelp's peak memory comes
// first: the built kelp program is run on generated files and its peak
// resident set (VmHWM) is read from /proc at the moment it exits, with the
// process held under ptrace exit tracing. The wait4 figure (ru_maxrss) is not
// used, since Linux folds the forking parent's resident set into it. The run
// on an empty file is the baseline (loader and C library); "net" is the raw
// peak less that baseline, and the goal is net <= n + (4 + n + ceil(n/8)) +
// 1 MiB.
//
// --once=LABEL/ENCODER (ENCODER is encode or plain_encode) runs that encoder
// once on that input and exits, for instruction counts under callgrind.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lz77_decode.h"
#include "lz77_encoder.h"
#include "plain_encoder.h"

namespace {

constexpr size_t INPUT_SIZE = size_t{1} << 20;

// splitmix64: a fixed generator, so inputs do not depend on the library.
struct random_source {
  uint64_t state;
  explicit random_source(uint64_t seed) : state(seed) {}
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t limit) { return static_cast<uint32_t>(next() % limit); }
};

// English-like prose: common words with a Zipf-like frequency, sentences of
// 4..16 words, capitals, commas and full stops, lines of about 72 columns.
std::vector<uint8_t> make_text() {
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
  constexpr uint32_t word_count = sizeof words / sizeof words[0];
  // Rank r is drawn with weight 1 / (r + 1).
  std::vector<double> cumulative(word_count);
  double total = 0;
  for (uint32_t r = 0; r < word_count; ++r) cumulative[r] = total += 1.0 / (r + 1);

  random_source rng(0x7E47);
  std::vector<uint8_t> out;
  out.reserve(INPUT_SIZE + 64);
  size_t column = 0;
  while (out.size() < INPUT_SIZE) {
    uint32_t sentence_words = 4 + rng.below(13);
    for (uint32_t w = 0; w < sentence_words; ++w) {
      double u = static_cast<double>(rng.next() >> 11) / 9007199254740992.0 * total;
      uint32_t r = 0;
      while (r + 1 < word_count && cumulative[r] < u) ++r;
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
  out.resize(INPUT_SIZE);
  return out;
}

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

// Machine code shaped like a compiled GBA program: mostly Thumb functions
// built from a library of recurring instruction sequences (as a compiler's
// idioms recur) with single instructions between them, the usual prologue
// and epilogue, and a literal pool of ROM, IWRAM and I/O addresses after each;
// now and then an ARM function of 32-bit instructions with the "always"
// condition.
std::vector<uint8_t> make_code() {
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
  out.reserve(INPUT_SIZE + 1024);
  while (out.size() < INPUT_SIZE) {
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
  out.resize(INPUT_SIZE);
  return out;
}

std::vector<uint8_t> make_random() {
  random_source rng(0x5EED);
  std::vector<uint8_t> out(INPUT_SIZE);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng.next() >> 56);
  return out;
}

// Runs of one byte value, 256 to 65535 bytes each.
std::vector<uint8_t> make_runs() {
  random_source rng(0x2C2C);
  std::vector<uint8_t> out;
  out.reserve(INPUT_SIZE + 65536);
  while (out.size() < INPUT_SIZE) {
    uint8_t value = static_cast<uint8_t>(rng.below(256));
    out.insert(out.end(), 256 + rng.below(65280), value);
  }
  out.resize(INPUT_SIZE);
  return out;
}

// 00 hi lo for a 16-bit counter hi:lo: every third position starts with 0x00
// and the strings ascend, so the tree of byte 0 degenerates into a chain of
// up to 1360 positions that every third insertion walks to its end.
std::vector<uint8_t> make_tree_chain() {
  std::vector<uint8_t> out;
  out.reserve(INPUT_SIZE + 3);
  for (uint32_t counter = 0; out.size() < INPUT_SIZE; ++counter) {
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(counter >> 8));
    out.push_back(static_cast<uint8_t>(counter));
  }
  out.resize(INPUT_SIZE);
  return out;
}

struct labelled_input {
  const char* label;
  std::vector<uint8_t> (*make)();
  std::vector<uint8_t> bytes;
  std::string check_error;  // empty when both encoders agree and the stream decodes
  int32_t stream_length = 0;
};

std::vector<labelled_input>& inputs() {
  static std::vector<labelled_input> all = {
      {"text", make_text, {}, {}},
      {"code", make_code, {}, {}},
      {"random", make_random, {}, {}},
      {"runs", make_runs, {}, {}},
      {"tree_chain", make_tree_chain, {}, {}},
  };
  return all;
}

using encoder_function = int32_t (*)(const uint8_t*, int32_t, uint8_t*);

// Both encoders once, outside any timing: same bytes, and a stream that
// decodes to the input.
void check_input(labelled_input& in) {
  const int32_t n = static_cast<int32_t>(in.bytes.size());
  std::vector<uint8_t> mine(static_cast<size_t>(worst_case_output_size(n)));
  std::vector<uint8_t> plain(mine.size());
  int32_t mine_length = encode(in.bytes.data(), n, mine.data());
  int32_t plain_length = plain_encode(in.bytes.data(), n, plain.data());
  in.stream_length = mine_length;
  if (mine_length != plain_length ||
      std::memcmp(mine.data(), plain.data(), static_cast<size_t>(mine_length)) != 0) {
    in.check_error = "encode and plain_encode give different streams";
    return;
  }
  lz77_reference::decode_result decoded = lz77_reference::decode_lz77(mine.data(), static_cast<size_t>(mine_length));
  if (decoded.status != lz77_reference::decode_status::ok || decoded.output != in.bytes ||
      decoded.consumed != static_cast<size_t>(mine_length)) {
    in.check_error = "the stream does not decode to the input";
  }
}

void run_encoder(benchmark::State& state, const labelled_input* in, encoder_function fn) {
  if (!in->check_error.empty()) {
    state.SkipWithError(in->check_error.c_str());
    return;
  }
  const int32_t n = static_cast<int32_t>(in->bytes.size());
  std::vector<uint8_t> out(static_cast<size_t>(worst_case_output_size(n)));
  for (auto _ : state) {
    int32_t length = fn(in->bytes.data(), n, out.data());
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
  state.counters["ratio"] = static_cast<double>(in->stream_length) / n;
}

// --- peak memory of the kelp program ---

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

long read_vm_hwm_kib(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE* f = fopen(path, "r");
  if (f == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
  }
  fclose(f);
  return kib;
}

// Runs `kelp in out` with its output discarded and returns its VmHWM in KiB
// as it exits, or -1 when that cannot be measured or kelp fails.
long kelp_peak_kib(const char* kelp, const std::string& in, const std::string& out) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, STDOUT_FILENO);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    raise(SIGSTOP);
    execl(kelp, kelp, in.c_str(), out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return -1;
  ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
  ptrace(PTRACE_CONT, child, nullptr, nullptr);
  long peak = -1;
  for (;;) {
    if (waitpid(child, &status, 0) != child) return -1;
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    long signal_to_pass = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      peak = read_vm_hwm_kib(child);
    } else if (WSTOPSIG(status) != SIGTRAP) {
      signal_to_pass = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(signal_to_pass));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return peak;
}

// Returns false when a run is over its budget.
bool report_kelp_memory(const char* kelp) {
  char dir_template[] = "/tmp/kelp_bench.XXXXXX";
  if (mkdtemp(dir_template) == nullptr) {
    printf("kelp memory: cannot create a temporary directory\n");
    return true;
  }
  const std::string dir = dir_template;
  const std::string out_path = dir + "/out.lz";

  struct memory_case {
    std::string label;
    std::vector<uint8_t> bytes;
  };
  std::vector<memory_case> cases;
  cases.push_back({"empty", {}});
  for (const labelled_input& in : inputs()) cases.push_back({in.label, in.bytes});
  {
    // The largest input kelp accepts, incompressible: the output buffer is
    // filled to its worst case.
    random_source rng(0xB16);
    std::vector<uint8_t> big(static_cast<size_t>(MAX_INPUT_SIZE));
    for (uint8_t& b : big) b = static_cast<uint8_t>(rng.next() >> 56);
    cases.push_back({"random_16M", std::move(big)});
  }

  printf("kelp peak memory (VmHWM at exit, KiB; net = raw - empty-input baseline;\n"
         "budget = (n + worst-case output) / 1024 + 1024):\n");
  printf("%-12s %10s %10s %10s %10s %10s  %s\n", "input", "n", "stream", "raw", "net", "budget", "");
  long baseline = -1;
  bool all_ok = true;
  for (const memory_case& c : cases) {
    const std::string in_path = dir + "/" + c.label;
    if (!write_file(in_path, c.bytes)) {
      printf("%-12s cannot write the input file\n", c.label.c_str());
      continue;
    }
    long raw = kelp_peak_kib(kelp, in_path, out_path);
    struct stat st;
    long long stream = stat(out_path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    unlink(in_path.c_str());
    unlink(out_path.c_str());
    if (raw < 0) {
      printf("%-12s not measured (kelp failed, or ptrace is not allowed here)\n", c.label.c_str());
      continue;
    }
    if (baseline < 0) baseline = raw;
    const int64_t n = static_cast<int64_t>(c.bytes.size());
    const long budget = static_cast<long>((n + worst_case_output_size(n)) / 1024 + 1024);
    const long net = raw - baseline;
    const bool ok = net <= budget;
    all_ok = all_ok && ok;
    printf("%-12s %10lld %10lld %10ld %10ld %10ld  %s\n", c.label.c_str(), static_cast<long long>(n), stream,
           raw, net, budget, ok ? "ok" : "OVER BUDGET");
  }
  rmdir(dir.c_str());
  printf("\n");
  fflush(stdout);
  return all_ok;
}

int run_once(const std::string& run_name) {
  size_t slash = run_name.find('/');
  std::string label = run_name.substr(0, slash);
  std::string which = slash == std::string::npos ? "" : run_name.substr(slash + 1);
  encoder_function fn = which == "encode" ? encode : which == "plain_encode" ? plain_encode : nullptr;
  for (labelled_input& in : inputs()) {
    if (label != in.label || fn == nullptr) continue;
    in.bytes = in.make();
    const int32_t n = static_cast<int32_t>(in.bytes.size());
    std::vector<uint8_t> out(static_cast<size_t>(worst_case_output_size(n)));
    int32_t length = fn(in.bytes.data(), n, out.data());
    printf("%s: %d bytes -> %d bytes\n", run_name.c_str(), n, length);
    return 0;
  }
  printf("--once=LABEL/ENCODER: LABEL is text, code, random, runs or tree_chain;"
         " ENCODER is encode or plain_encode\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
#if !defined(__OPTIMIZE__) || !defined(NDEBUG)
  printf("WARNING: kelp_bench was built without optimisation or with assertions on;"
         " its figures are not meaningful. Use a Release build.\n\n");
#endif
  benchmark::Initialize(&argc, argv);
  bool measure_memory = true;
  const char* kelp = KELP_PATH;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--once=", 0) == 0) return run_once(arg.substr(7));
    if (arg == "--kelp_memory=off") {
      measure_memory = false;
    } else if (arg.rfind("--kelp=", 0) == 0) {
      kelp = argv[i] + 7;
    } else {
      printf("unknown argument %s (besides Google Benchmark's own: --once=LABEL/ENCODER,"
             " --kelp=PATH, --kelp_memory=off)\n", argv[i]);
      return 1;
    }
  }

  for (labelled_input& in : inputs()) {
    in.bytes = in.make();
    check_input(in);
    benchmark::RegisterBenchmark((std::string(in.label) + "/encode").c_str(), run_encoder, &in, encode)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(in.label) + "/plain_encode").c_str(), run_encoder, &in, plain_encode)
        ->Unit(benchmark::kMillisecond);
  }

  bool memory_ok = measure_memory ? report_kelp_memory(kelp) : true;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return memory_ok ? 0 : 1;
}
