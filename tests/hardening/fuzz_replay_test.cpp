// SPDX-License-Identifier: MIT
// fuzz_replay_test.cpp - runs a fuzz target's checks on its saved inputs.
//
// This file is linked with one fuzz target source (built by the ordinary
// compiler, without libFuzzer) and calls its LLVMFuzzerTestOneInput on every
// file of the directories in FUZZ_INPUT_DIRS (a '|'-separated list): the
// target's seed corpus and the inputs of past findings. Each file is a test
// of its own, so a file that trips a check (which aborts) or a sanitizer is
// named by the failing test. In the sanitizer build this also reruns every
// seed under AddressSanitizer and UBSan.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "hardening_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

struct saved_input {
  std::string name;  // test name: directory kind and file name
  std::string path;
};

// Names the input by its place under fuzz/.
void PrintTo(const saved_input& i, std::ostream* os) {
  const size_t at = i.path.rfind("/fuzz/");
  *os << (at == std::string::npos ? i.path : i.path.substr(at + 1));
}

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = list.find('|', start)) != std::string::npos; start = end + 1)
    parts.push_back(list.substr(start, end - start));
  parts.push_back(list.substr(start));
  return parts;
}

std::string test_name(const std::string& dir, const std::string& file) {
  // The last two path parts name the input: "corpus" or "regressions", then the file.
  std::string kind = dir.substr(0, dir.find_last_of('/'));
  kind = kind.substr(kind.find_last_of('/') + 1);
  std::string name = kind + "_" + file;
  for (char& ch : name)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')))
      ch = '_';
  return name;
}

std::vector<saved_input> list_inputs() {
  std::vector<saved_input> inputs;
  for (const std::string& dir : split(FUZZ_INPUT_DIRS)) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) continue;  // no regressions saved for this target
    std::vector<std::string> files;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      struct stat st;
      const std::string path = dir + "/" + e->d_name;
      if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(e->d_name);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) inputs.push_back({test_name(dir, f), dir + "/" + f});
  }
  return inputs;
}

TEST(fuzz_inputs, seed_corpus_is_found) {
  // A wrong directory would otherwise leave nothing to replay, silently.
  const std::string corpus = split(FUZZ_INPUT_DIRS).front();
  size_t found = 0;
  for (const saved_input& i : list_inputs())
    if (i.path.compare(0, corpus.size(), corpus) == 0) ++found;
  EXPECT_GT(found, 0u) << "no seed files in " << corpus;
}

class replay : public ::testing::TestWithParam<saved_input> {};

TEST_P(replay, passes_the_target_checks) {
  std::vector<uint8_t> data;
  ASSERT_TRUE(test_support::read_file(GetParam().path, &data)) << GetParam().path;
  // A copy of exactly the file's size, as libFuzzer hands it over.
  std::vector<uint8_t> exact(data.begin(), data.end());
  EXPECT_EQ(LLVMFuzzerTestOneInput(exact.data(), exact.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(saved, replay, ::testing::ValuesIn(list_inputs()),
                         [](const ::testing::TestParamInfo<saved_input>& info) {
                           return info.param.name;
                         });

}  // namespace
