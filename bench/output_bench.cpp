// SPDX-License-Identifier: MIT
// output_bench.cpp - what flushing a replaced output to the disk costs.
//
//   replace/SIZE    output_write_file over an existing file of SIZE bytes:
//                   the temporary file is flushed (fsync) before the rename,
//                   the directory after it
//   no_flush/SIZE   the same sequence written out here without either
//                   flush (mkostemp, write, fchmod, close, rename): what a
//                   replacement cost before the flushes
//   new_file/SIZE   output_write_file onto a name that does not exist, which
//                   is never flushed (a crash loses no older content)
//
// SIZE is 1 MiB and 32 MiB (the largest ROM). The files go in a scratch
// directory under ROMTOOLS_BENCH_DIR, or the working directory: run it on
// the disk the outputs live on (tmpfs makes fsync free). Each run reads the
// file back afterwards and must find the bytes it wrote; wall time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/input_file.h"
#include "io/output_file.h"

using namespace romtools;

namespace {

std::string scratch;

std::vector<uint8_t> content(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 0x9E3779B9u * (seed + 1u);
  for (uint8_t& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return bytes;
}

bool holds(const std::string& name, const std::vector<uint8_t>& expected) {
  input_data in;
  int error = 0;
  if (input_read_file(name.c_str(), input_to_end, SIZE_MAX, &in, &error) != input_ok) return false;
  const bool same = in.size == expected.size() && std::memcmp(in.bytes, expected.data(), in.size) == 0;
  input_free(&in);
  return same;
}

bool replace_without_flush(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string temp = scratch + "/.out.XXXXXX";
  const int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = fchmod(fd, 0644) == 0 && ok;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), name.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

enum class way { replace, no_flush, new_file };

void run(benchmark::State& state, way how, size_t size) {
  const std::string name = scratch + "/out";
  const std::vector<uint8_t> bytes[2] = {content(size, 1), content(size, 2)};
  int turn = 0;
  for (auto _ : state) {
    const std::vector<uint8_t>& next = bytes[turn ^= 1];
    state.PauseTiming();
    if (how == way::new_file) {
      unlink(name.c_str());
    } else if (access(name.c_str(), F_OK) != 0) {
      replace_without_flush(name, bytes[turn ^ 1]);
    }
    state.ResumeTiming();
    bool ok;
    if (how == way::no_flush) {
      ok = replace_without_flush(name, next);
    } else {
      const output_piece piece = {next.data(), next.size()};
      int error = 0;
      ok = output_write_file(name.c_str(), 0644, &piece, 1, &error) == output_ok;
    }
    state.PauseTiming();
    if (!ok || !holds(name, next)) {
      state.SkipWithError("the output does not hold the bytes written");
      break;
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  unlink(name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
#ifndef NDEBUG
  printf("warning: output_bench built without optimisation (not a Release build); figures mean little\n");
#endif
  const char* base = getenv("ROMTOOLS_BENCH_DIR");
  scratch = std::string(base != nullptr && base[0] != '\0' ? base : ".") + "/output_bench.XXXXXX";
  if (mkdtemp(&scratch[0]) == nullptr) {
    perror("output_bench: scratch directory");
    return 1;
  }
  const struct {
    const char* label;
    way how;
  } ways[] = {{"replace", way::replace}, {"no_flush", way::no_flush}, {"new_file", way::new_file}};
  for (const size_t size : {size_t{1} << 20, size_t{32} << 20}) {
    for (const auto& w : ways) {
      const std::string label = std::string(w.label) + "/" + std::to_string(size >> 20) + "MiB";
      benchmark::RegisterBenchmark(label.c_str(), run, w.how, size)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  }
  benchmark::Initialize(&argc, argv);
  const bool bad_arguments = benchmark::ReportUnrecognizedArguments(argc, argv);
  if (!bad_arguments) benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rmdir(scratch.c_str());
  return bad_arguments ? 1 : 0;
}
