// SPDX-License-Identifier: MIT
// corpus_test.cpp - the seed corpora in fuzz/corpus/ are what the generator
// writes today.
//
// The generator is run into a temporary directory and its files are compared
// with the committed ones, name by name and byte by byte, so a change to the
// generator (or a hand-edited seed) cannot drift unnoticed.
#include <algorithm>
#include <string>
#include <vector>

#include <dirent.h>

#include <gtest/gtest.h>

#include "hardening_support.h"

namespace {

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(seed_corpus, is_the_generator_output) {
  test_support::temp_dir dir;
  const std::string npc = dir / "npc_reader";
  const std::string lz77 = dir / "lz77_encoder";
  const std::string npc_info = dir / "npc_info";
  const std::string formats = dir / "formats";
  const test_support::run_result made = test_support::run_program(
      "/bin/sh", {"/bin/sh", "-c", "mkdir \"$1\" \"$2\" \"$3\" \"$4\" && exec \"$0\" \"$1\" \"$2\" \"$3\" \"$4\"",
                  test_support::shell_program(MAKE_CORPUS_PATH), npc, lz77, npc_info, formats});
  ASSERT_TRUE(made.started) << made.start_error;
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;

  for (const std::string target : {"npc_reader", "lz77_encoder", "npc_info", "formats"}) {
    SCOPED_TRACE(target);
    const std::string generated = dir / target;
    const std::string committed = std::string(CORPUS_DIR) + "/" + target;
    const std::vector<std::string> names = files_in(generated);
    EXPECT_FALSE(names.empty());
    EXPECT_EQ(files_in(committed), names);
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      std::vector<uint8_t> want, have;
      ASSERT_TRUE(test_support::read_file(generated + "/" + name, &want));
      ASSERT_TRUE(test_support::read_file(committed + "/" + name, &have)) << "not committed";
      EXPECT_TRUE(want == have) << "differs from the generator's output";
    }
  }
}

// png_read_fuzz's seeds come from a generator of their own, which makes
// them through libpng.
TEST(seed_corpus, png_read_is_its_generator_output) {
  test_support::temp_dir dir;
  const test_support::run_result made =
      test_support::run_program(MAKE_PNG_CORPUS_PATH, {"make_png_corpus", dir.path()});
  ASSERT_TRUE(made.started) << made.start_error;
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const std::string committed = std::string(CORPUS_DIR) + "/png_read";
  const std::vector<std::string> names = files_in(dir.path());
  EXPECT_FALSE(names.empty());
  EXPECT_EQ(files_in(committed), names);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> want, have;
    ASSERT_TRUE(test_support::read_file(dir / name, &want));
    ASSERT_TRUE(test_support::read_file(committed + "/" + name, &have)) << "not committed";
    EXPECT_TRUE(want == have) << "differs from the generator's output";
  }
}

}  // namespace
