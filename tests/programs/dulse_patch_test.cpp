// SPDX-License-Identifier: MIT
// dulse_patch_test.cpp - dulse patch create, apply and info as a user runs
// them: the built binary on files, exact messages and exit codes; every
// patch it writes applied by the oracles' plain applier; every refused
// patch leaving OUT as it was and no temporary file behind.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "patch_builder.h"
#include "patch_oracle.h"
#include "random_source.h"
#include "run_program.h"
#include "test_files.h"

using namespace test_support;
using patch_test_support::bps_builder;
using patch_test_support::crc_of;
using patch_test_support::ips_builder;

namespace {

using bytes = std::vector<uint8_t>;

// DULSE_PATH names the binary under test, and "dulse" is passed apart from args, so the lists in
// the tests start at the sub-command. The result carries the exit status and both output streams,
// which the tests compare separately.
run_result dulse(const std::vector<std::string>& args) { return run_tool(DULSE_PATH, "dulse", args); }

// Single quotes keep spaces and $ in a path from the shell. A single quote inside s would end the
// quoting early, so s must hold none.
std::string sh_quoted(const std::string& s) { return "'" + s + "'"; }
// The commands passed here are one program with redirections, so the exit status sh returns is
// that program's own and can be checked as if it had been run directly.
run_result shell(const std::string& command) { return run_program("/bin/sh", {"sh", "-c", command}); }

// Lists a directory so that a test can compare its whole contents with a fixed list. A directory
// that cannot be opened gives an empty list, which then fails such a comparison.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = readdir(d)) {
    // The name is copied at once, because the next readdir may overwrite the entry that e points
    // to.
    const std::string name = e->d_name;
    // Only the two standard entries are dropped. Other names that begin with a dot stay in, so a
    // hidden leftover file would show up.
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  // readdir returns names in no set order; sorting makes the result comparable with a literal
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// Eight lower-case digits with leading zeros, the form the expected messages use for a CRC32:
// 0x1A2B becomes 00001a2b.
std::string hex8(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "%08x", v);
  return text;
}

// A ROM-like original and a modified copy: bytes changed, a block moved,
// the end grown.
struct pair_fixture : ::testing::Test {
  // Must stay above the two paths, whose initializers use it: members are initialized in the order
  // they are declared.
  temp_dir dir{"dulse-patch"};
  bytes original, modified;
  std::string original_path = dir / "original.gba";
  std::string modified_path = dir / "modified.gba";

  void SetUp() override {
    // The fixed seed gives the same two files for each test and each run, so the bound on the
    // patch size checked below does not depend on chance.
    random_source rng(42);
    original.resize(200000);
    // Each 3000 bytes start with 1000 of 0xFF and go on with 2000 random ones, which gives both
    // long runs and data that cannot be guessed from its surroundings.
    for (size_t k = 0; k < original.size(); ++k) original[k] = k % 3000 < 1000 ? 0xFF : rng.byte();
    modified = original;
    // 5000 % 3000 is 2000, so these 100 bytes lie in a random stretch and replace random bytes
    // with new ones that a patch has to carry itself.
    for (size_t k = 5000; k < 5100; ++k) modified[k] = rng.byte();
    // The block comes from a different place in the 3000-byte pattern (20000 % 3000 is 2000,
    // 150000 % 3000 is 0), so it differs from what it overwrites. Its 6000 bytes are still in the
    // original at 20000, where a BPS source copy can fetch them.
    std::copy(original.begin() + 20000, original.begin() + 26000, modified.begin() + 150000);
    // Brings the modified file to 203000 bytes, so a patch also has to write past the end of the
    // original.
    modified.insert(modified.end(), 3000, 0xFF);
    write_file(original_path, original);
    write_file(modified_path, modified);
  }
};

TEST_F(pair_fixture, CreateWritesTheFormatItIsAskedForAndApplyGivesTheModifiedFile) {
  // magic is what the patch file must begin with, and word is the format's name in the status
  // lines. Some rows share a patch name and overwrite each other's file, but only the first writes
  // change.patch, so the size check after the loop reads a BPS patch.
  struct create_case {
    const char* label;
    std::string patch_name;
    std::vector<std::string> options;
    std::string magic;
    const char* word;
  } cases[] = {
      {"bps by default", "change.patch", {}, "BPS1", "BPS"},
      {"bps for .bps", "change.bps", {}, "BPS1", "BPS"},
      {"ips for .ips", "change.ips", {}, "PATCH", "IPS"},
      {"ips for .IPS", "change.IPS", {}, "PATCH", "IPS"},
      {"--format=ips over the name", "change.bps", {"--format=ips"}, "PATCH", "IPS"},
      {"--format=bps over the name", "change.ips", {"--format=bps"}, "BPS1", "BPS"},
  };
  for (const create_case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string patch_path = dir / c.patch_name;
    std::vector<std::string> args = {"patch", "create"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {original_path, modified_path, patch_path});
    const run_result made = dulse(args);
    ASSERT_TRUE(made.started) << made.start_error;
    EXPECT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(made.err, "");
    const bytes patch = read_file(patch_path);
    EXPECT_EQ(made.out, patch_path + ": " + c.word + " patch of " + std::to_string(patch.size()) + " bytes\n");
    // Has to stop the test on a shorter file, since the next line builds a string from that many
    // bytes.
    ASSERT_GE(patch.size(), c.magic.size());
    EXPECT_EQ(std::string(patch.begin(), patch.begin() + static_cast<long>(c.magic.size())), c.magic);
    // The patch is first applied by code other than the program's. A mistake shared by create and
    // apply would cancel out in a round trip through the program alone.
    const patch_reference::apply_result oracle = patch_reference::apply_any(original, patch);
    ASSERT_TRUE(oracle.ok) << oracle.fault;
    EXPECT_TRUE(oracle.output == modified);

    const std::string out_path = dir / "out.gba";
    const run_result applied = dulse({"patch", "apply", original_path, patch_path, out_path});
    EXPECT_EQ(applied.exit_code, 0) << applied.err;
    EXPECT_EQ(applied.out, out_path + ": " + std::to_string(modified.size()) + " bytes, " + c.word + " patch " +
                               patch_path + " applied\n");
    EXPECT_EQ(applied.err, "");
    EXPECT_TRUE(read_file(out_path) == modified);
  }
  // BPS: the moved block and the grown end cost little beyond the 100 new bytes.
  EXPECT_LE(read_file(dir / "change.patch").size(), 100u + 64);
}

TEST_F(pair_fixture, StandardStreams) {
  const std::string program = sh_quoted(shell_program(DULSE_PATH));
  const std::string patch_path = dir / "p.bps";
  // MODIFIED from standard input, the patch to standard output: the status
  // line goes to standard error.
  const run_result made = shell(program + " patch create " + sh_quoted(original_path) + " - - < " +
                                sh_quoted(modified_path) + " > " + sh_quoted(patch_path));
  ASSERT_TRUE(made.started) << made.start_error;
  EXPECT_EQ(made.exit_code, 0) << made.err;
  // The file holds just what the program sent to standard output. A status line mixed into it
  // would become part of the patch, and the oracle would no longer accept it.
  const bytes patch = read_file(patch_path);
  EXPECT_EQ(made.err, "-: BPS patch of " + std::to_string(patch.size()) + " bytes\n");
  ASSERT_TRUE(patch_reference::apply_bps(original, patch).ok);

  const std::string out_path = dir / "out.gba";
  const run_result applied = shell(program + " patch apply - " + sh_quoted(patch_path) + " - < " +
                                   sh_quoted(original_path) + " > " + sh_quoted(out_path));
  EXPECT_EQ(applied.exit_code, 0) << applied.err;
  EXPECT_EQ(applied.err, "-: " + std::to_string(modified.size()) + " bytes, BPS patch " + patch_path + " applied\n");
  EXPECT_TRUE(read_file(out_path) == modified);

  // One standard input cannot supply two files, so these are usage errors with status 2, unlike
  // the status 1 of a refused patch. out_path still holds the modified file from the apply above,
  // which the loop expects to find unchanged.
  struct both_case {
    std::vector<std::string> args;
    std::string err;
  } both[] = {
      {{"patch", "create", "-", "-", patch_path}, "dulse: patch create: ORIGINAL and MODIFIED cannot both be standard input\n"},
      {{"patch", "apply", "-", "-", out_path}, "dulse: patch apply: ROM and PATCH cannot both be standard input\n"},
  };
  for (const both_case& c : both) {
    SCOPED_TRACE(c.err);
    const run_result r = dulse(c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(read_file(out_path) == modified);
  }
}

// Every refused patch: its reason, exit status 1, and OUT untouched.
TEST(dulse_patch, ApplyRefusesABadPatchAndWritesNothing) {
  temp_dir dir("dulse-patch");
  const bytes rom = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  // The first four bytes of rom, so a single source read of 4 bytes, action(0, 4), builds it in
  // full.
  const bytes target = {'a', 'b', 'c', 'd'};
  // Same size as rom with one byte changed: a patch made for it passes the size check and can be
  // refused only by the source CRC32.
  bytes other_rom = rom;
  other_rom[0] = 'A';
  const std::string rom_path = dir / "rom.gba";
  const std::string patch_path = dir / "bad.bps";
  const std::string out_path = dir / "out.gba";
  write_file(rom_path, rom);
  bytes damaged = bps_builder().header(8, 4).action(0, 4).finish(rom, target);
  // A BPS patch ends with its own CRC32, taken over everything before those last 4 bytes, so they
  // are left out here.
  const uint32_t right = crc_of(bytes(damaged.begin(), damaged.end() - 4));
  // The stored CRC32 is little-endian, so this flips its lowest byte and the patch records right ^
  // 0xFF, the value the expected message shows.
  damaged[damaged.size() - 4] ^= 0xFF;
  const std::string p = patch_path;
  // Each patch is meant to break one rule and keep those checked before it, so that it reaches the
  // message it is listed with. For example, the number past 64 bits is eleven bytes long: ten
  // bytes of 7 bits each put the last one at bit 70. The target of 1 << 40 bytes is refused on its
  // declared size, with no actions present.
  struct refusal_case {
    const char* label;
    bytes patch;
    // The whole of standard error. It names the patch when the patch is at fault, and the ROM when
    // the patch was made for another file.
    std::string err;
  } cases[] = {
      {"not a patch", {'h', 'e', 'l', 'l', 'o'}, "dulse: " + p + ": not a BPS or IPS patch\n"},
      {"cut short", {'B', 'P', 'S', '1', 0x88}, "dulse: " + p + ": truncated patch\n"},
      {"its own CRC32", damaged,
       "dulse: " + p + ": damaged: its CRC32 is " + hex8(right) + ", it records " + hex8(right ^ 0xFF) + "\n"},
      {"another ROM's size", bps_builder().header(9, 4).action(0, 4).finish(rom, target),
       "dulse: " + rom_path + ": not the file " + p + " is for: 8 bytes, the patch is for 9\n"},
      {"another ROM's CRC32", bps_builder().header(8, 4).action(0, 4).finish(other_rom, target),
       "dulse: " + rom_path + ": not the file " + p + " is for: CRC32 " + hex8(crc_of(rom)) + ", the patch is for " +
           hex8(crc_of(other_rom)) + "\n"},
      {"a copy before the source", bps_builder().header(8, 4).action(2, 4).offset(-4).finish(rom, target),
       "dulse: " + p + ": a source copy reaches outside the source\n"},
      {"a copy of nothing written", bps_builder().header(8, 4).action(3, 4).offset(0).finish(rom, target),
       "dulse: " + p + ": a target copy reaches outside the target written so far\n"},
      {"a read past the ROM", bps_builder().header(8, 12).action(0, 12).finish(rom, bytes(12, 0)),
       "dulse: " + p + ": a source read goes past the end of the source\n"},
      {"a size past 64 bits", bps_builder().raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}).finish(0, 0),
       "dulse: " + p + ": a number in the patch is larger than 64 bits\n"},
      {"a target past 256 MiB", bps_builder().header(8, uint64_t{1} << 40).finish(rom, target),
       "dulse: " + p + ": the output would be 1099511627776 bytes, past the limit of 268435456\n"},
      {"too few actions", bps_builder().header(8, 4).action(0, 3).finish(rom, target),
       "dulse: " + p + ": the actions end at 3 bytes, before the target size (4)\n"},
      {"the result's CRC32", bps_builder().header(8, 4).action(0, 4).finish(rom, bytes{'a', 'b', 'c', 'D'}),
       "dulse: " + p + ": the patched file's CRC32 is " + hex8(crc_of(target)) + ", the patch records " +
           hex8(crc_of(bytes{'a', 'b', 'c', 'D'})) + "\n"},
      {"IPS without EOF", ips_builder().record(0, {1}).bytes, "dulse: " + p + ": the records end without EOF\n"},
      {"IPS record cut short", ips_builder().raw({0, 0, 0, 0, 9, 1, 2}).bytes, "dulse: " + p + ": a record is cut short\n"},
      {"IPS cut past the end", ips_builder().eof().cut(9).bytes,
       "dulse: " + p + ": the size to cut to (9 bytes) is past the end of the output (8)\n"},
      {"IPS junk after EOF", ips_builder().eof().raw({1, 2}).bytes,
       "dulse: " + p + ": bytes after EOF that are not a 3-byte size\n"},
  };
  const bytes old_out = {'o', 'l', 'd'};
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(patch_path, c.patch);
    // Written afresh for each row, so one that damaged OUT cannot make the next row fail or pass
    // by mistake.
    write_file(out_path, old_out);
    const run_result r = dulse({"patch", "apply", rom_path, patch_path, out_path});
    ASSERT_TRUE(r.started) << r.start_error;
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(read_file(out_path) == old_out) << "OUT was changed";
    EXPECT_TRUE(read_file(rom_path) == rom) << "ROM was changed";
    // An exact list of the directory, so a temporary file left beside OUT fails the test whatever
    // its name.
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"bad.bps", "out.gba", "rom.gba"}));
    // Checks the row itself: a patch that the oracle can apply would be a wrong example of a
    // refusal.
    EXPECT_FALSE(patch_reference::apply_any(rom, c.patch).ok) << "the oracle applies it";
  }
  // An OUT that does not exist is not made.
  write_file(patch_path, bps_builder().header(9, 4).action(0, 4).finish(rom, target));
  // The earlier rows had an OUT to preserve. Here the path is new, and the refusal (the patch is
  // for 9 bytes, the ROM has 8) must not leave even an empty file.
  const std::string new_out = dir / "new.gba";
  EXPECT_EQ(dulse({"patch", "apply", rom_path, patch_path, new_out}).exit_code, 1);
  EXPECT_FALSE(exists(new_out));
}

TEST(dulse_patch, CreateRefusesAnIpsPastSixteenMiB) {
  temp_dir dir("dulse-patch");
  const std::string original = dir / "a.bin", modified = dir / "b.bin", patch = dir / "p.ips";
  write_file(original, bytes(16, 0));
  // 2^24 + 1 = 16777217 bytes, the smallest size over the limit. An IPS offset has 3 bytes and so
  // ends at 0xFFFFFF.
  write_file(modified, bytes((size_t{1} << 24) + 1, 0));
  const run_result r = dulse({"patch", "create", original, modified, patch});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "dulse: " + modified + ": 16777217 bytes: IPS offsets end at 16 MiB (16777216 bytes); BPS has no such limit\n");
  EXPECT_FALSE(exists(patch));
  // BPS takes it.
  const run_result bps = dulse({"patch", "create", original, modified, dir / "p.bps"});
  EXPECT_EQ(bps.exit_code, 0) << bps.err;
}

TEST(dulse_patch, InfoDescribesEachFormat) {
  temp_dir dir("dulse-patch");
  const bytes source = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  const bytes target = {'a', 'b', 'c', 'X', 'X', 'X', 'h'};
  // Uses each action kind once, to match the counts expected below. The source read gives abc, the
  // target read X, the target copy from 3 gives XX, and the source copy from 7 gives h: 3 + 1 + 2
  // + 1 = 7 bytes. The target copy overlaps its own output, since its second byte is the one it
  // has just written at position 4.
  const bytes bps = bps_builder()
                        .header(8, 7)
                        .action(0, 3)
                        .action(1, 1)
                        .raw({'X'})
                        .action(3, 2)
                        .offset(3)
                        .action(2, 1)
                        .offset(7)
                        .finish(source, target);
  const std::string bps_path = dir / "a.bps";
  write_file(bps_path, bps);
  // The record ends at 3 + 2 = 5 and the run at 0x20 + 4 = 36, so the furthest end is 36. The
  // report says "at least" because a longer source would keep its own tail.
  const bytes ips = ips_builder().record(3, {'X', 'Y'}).run(0x20, 4, 0).eof().bytes;
  const std::string ips_path = dir / "a.ips";
  write_file(ips_path, ips);
  // No records, only a size to cut to after EOF; the size of 1 also tests the singular "1 byte".
  const bytes cut = ips_builder().eof().cut(1).bytes;
  const std::string cut_path = dir / "cut.ips";
  write_file(cut_path, cut);
  bytes damaged = bps;
  // Bytes 0 to 3 are the magic and byte 4 is the source size, so this changes the target size. The
  // magic still marks the file as BPS, while the CRC32 at its end no longer fits.
  damaged[5] ^= 1;
  const std::string damaged_path = dir / "damaged.bps";
  write_file(damaged_path, damaged);
  const std::string text_path = dir / "notes.txt";
  write_file(text_path, to_bytes("hello"));
  // The report goes to standard output even for a bad patch, and only the exit status changes to
  // 1. The text and JSON forms count differently: for the same IPS file the text gives 2 records,
  // 1 of them a run, while JSON's "records" leaves the run out and gives 1.
  struct info_case {
    const char* label;
    std::vector<std::string> args;
    std::string out;
    int exit_code;
  } cases[] = {
      {"bps", {bps_path},
       bps_path + ": BPS patch\n  source: 8 bytes, CRC32 " + hex8(crc_of(source)) + "\n  target: 7 bytes, CRC32 " +
           hex8(crc_of(target)) + "\n  patch CRC32: " + hex8(crc_of(bytes(bps.begin(), bps.end() - 4))) +
           "\n  metadata: 0 bytes\n  actions: 1 source read, 1 target read, 1 source copy, 1 target copy\n",
       0},
      {"ips", {ips_path}, ips_path + ": IPS patch\n  records: 2, 1 of them a run\n  output: at least 36 bytes\n", 0},
      {"ips cut", {cut_path}, cut_path + ": IPS patch\n  records: 0, 0 of them runs\n  output: cut to 1 byte\n", 0},
      {"damaged", {damaged_path}, damaged_path + ": BPS patch, damaged: the patch is damaged (its CRC32 is wrong)\n", 1},
      {"not a patch", {text_path}, text_path + ": not a BPS or IPS patch\n", 1},
      {"json ips", {"--json", ips_path},
       "{\n  \"schema\": 1,\n  \"file\": \"" + ips_path +
           "\",\n  \"format\": \"ips\",\n  \"ok\": true,\n  \"records\": 1,\n  \"run_records\": 1,\n"
           "  \"target_size\": 36,\n  \"truncate_size\": null\n}\n",
       0},
      {"json damaged", {"--json", damaged_path},
       "{\n  \"schema\": 1,\n  \"file\": \"" + damaged_path +
           "\",\n  \"format\": \"bps\",\n  \"ok\": false,\n  \"reason\": \"the patch is damaged (its CRC32 is wrong)\"\n}\n",
       1},
  };
  for (const info_case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = {"patch", "info"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result r = dulse(args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(dulse_patch, SubCommandsAndTheirUsageErrors) {
  // The operands a, b and c are files that nothing here creates, so these messages have to come
  // from the arguments alone, before a file is opened. Each row ends with status 2.
  struct usage_case {
    const char* label;
    std::vector<std::string> args;
    std::string err;
    int exit_code;
  } cases[] = {
      {"no sub-command", {"patch"}, "dulse: patch: needs a sub-command (see dulse patch --help)\n", 2},
      {"unknown sub-command", {"patch", "merge"}, "dulse: patch: unknown sub-command 'merge' (see dulse patch --help)\n", 2},
      {"an option before the sub-command", {"patch", "--format=ips"},
       "dulse: patch: unknown sub-command '--format=ips' (see dulse patch --help)\n", 2},
      {"missing operands", {"patch", "apply", "a"}, "dulse: patch apply: needs ROM, PATCH and OUT (see dulse patch apply --help)\n", 2},
      {"unknown format", {"patch", "create", "--format=ups", "a", "b", "c"},
       "dulse: patch create: unknown patch format 'ups': bps or ips (see dulse patch create --help)\n", 2},
      {"an option of another sub-command", {"patch", "apply", "--json", "a", "b", "c"},
       "dulse: patch apply: unknown option '--json' (see dulse patch apply --help)\n", 2},
  };
  for (const usage_case& c : cases) {
    SCOPED_TRACE(c.label);
    const run_result r = dulse(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Only the start of the help text is compared, so the text after it can change freely. patch
  // --help begins with the same usage line as patch create --help.
  struct help_case {
    std::vector<std::string> args;
    std::string first_line;
  } helps[] = {
      {{"patch", "--help"}, "Usage: dulse patch create [--format=bps|ips] ORIGINAL MODIFIED PATCH\n"},
      {{"patch", "create", "--help"}, "Usage: dulse patch create [--format=bps|ips] ORIGINAL MODIFIED PATCH\n"},
      {{"patch", "apply", "--help"}, "Usage: dulse patch apply ROM PATCH OUT\n"},
      {{"patch", "info", "--help"}, "Usage: dulse patch info [--json] PATCH\n"},
  };
  for (const help_case& h : helps) {
    SCOPED_TRACE(h.first_line);
    const run_result r = dulse(h.args);
    EXPECT_EQ(r.exit_code, 0);
    // substr from 0 accepts a count larger than the text, so output that is too short fails the
    // comparison instead of throwing.
    EXPECT_EQ(r.out.substr(0, h.first_line.size()), h.first_line);
    EXPECT_EQ(r.err, "");
  }
  // The main help lists the command, and patch --help every sub-command.
  EXPECT_NE(dulse({"--help"}).out.find("\n  patch create|apply|info ..."), std::string::npos);
  const std::string patch_help = dulse({"patch", "--help"}).out;
  // The newline and two spaces tie each match to the start of an indented line, so the name inside
  // "Usage: dulse patch create" does not count.
  for (const char* sub : {"\n  create ", "\n  apply ", "\n  info "}) EXPECT_NE(patch_help.find(sub), std::string::npos) << sub;
}

}  // namespace
