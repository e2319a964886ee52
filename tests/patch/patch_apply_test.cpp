// SPDX-License-Identifier: MIT
// patch_apply_test.cpp - bps_apply, ips_apply, patch_apply and
// patch_describe on hand-built patches: what a good one gives (checked
// against bytes written out here and against the oracles' appliers), and
// each fault by its exact status, with nothing handed back. Patches sit
// against a guard page, so a read past a patch's end faults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guard_page.h"
#include "patch/patch.h"
#include "patch_builder.h"
#include "patch_oracle.h"

using namespace romtools;
using patch_test_support::bps_builder;
using patch_test_support::crc_of;
using patch_test_support::ips_builder;
using test_support::guarded_buffer;

namespace {

using bytes = std::vector<uint8_t>;

// Holds what one apply call gave, copied out so the tests can look at it after the library's
// buffer is released. The flag output_given is kept apart from the bytes because an empty vector
// alone can't tell an empty target from a refused patch.
struct applied {
  patch_result result;
  bytes output;
  bool output_given = false;
};

// Takes the apply function as a parameter, so bps_apply, ips_apply and patch_apply all go through
// the same steps and their results can be compared directly.
applied apply_with(patch_result (*apply)(const uint8_t*, size_t, const uint8_t*, size_t, patch_output*),
                   const bytes& source, const bytes& patch) {
  // The source gets the same guarded placement as the patch, so the bounds of both inputs are
  // watched. The sizes passed on come from the original vectors.
  const guarded_buffer guarded_source = guarded_buffer::input(source);
  const guarded_buffer guarded_patch = guarded_buffer::input(patch);
  patch_output out;
  applied a;
  a.result = apply(guarded_source.data(), source.size(), guarded_patch.data(), patch.size(), &out);
  // Either field alone counts as output: a fault has to leave a null pointer and also a size of 0
  // to pass the check in the fault tests.
  a.output_given = out.bytes != nullptr || out.size != 0;
  // The copy has to come before patch_output_free, which ends the life of out.bytes. With a null
  // pointer the vector just stays empty.
  if (out.bytes != nullptr) a.output.assign(out.bytes, out.bytes + out.size);
  // Runs after a fault as well as after a success, so no path out of this helper keeps the
  // library's memory.
  patch_output_free(&out);
  return a;
}

// The eight bytes all differ, so a copy from a wrong offset shows up as a wrong letter. Valid
// offsets are 0 to 7, and 8 is the first one outside.
const bytes SOURCE8 = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};

// --- BPS: good patches ---

TEST(BpsApply, EveryActionGivesTheBytesItNames) {
  // source "abcdefgh" -> "abcXYXYXYhge":
  //   SourceRead 3   "abc"
  //   TargetRead 2   "XY"
  //   TargetCopy 4 from 3 (+3): "XY", then its own output again: "XYXY"
  //   SourceCopy 1 from 7 (+7)  "h"
  //   SourceCopy 1 from 6 (-2: the last copy left the offset at 8)  "g"
  //   SourceCopy 1 from 4 (-3: the offset being 7)  "e"
  const bytes target = {'a', 'b', 'c', 'X', 'Y', 'X', 'Y', 'X', 'Y', 'h', 'g', 'e'};
  bps_builder b;
  b.header(8, target.size());
  b.action(0, 3);
  // The literal bytes must follow their TargetRead at once, since the action number gives only
  // their count.
  b.action(1, 2).raw({'X', 'Y'});
  // The copy starts with 5 bytes written and reads offsets 3 to 6 while writing 5 to 8. Offsets 5
  // and 6 exist only once this same copy has written them, so it has to run forward byte by byte;
  // a block copy of 4 would read bytes not yet there.
  b.action(3, 4).offset(3);
  // The +7 counts from 0 although a SourceRead of 3 came before: SourceRead reads at the output
  // position and leaves the SourceCopy offset alone. The TargetCopy has an offset of its own and
  // doesn't move this one either.
  b.action(2, 1).offset(7);
  b.action(2, 1).offset(-2);
  b.action(2, 1).offset(-3);
  const bytes patch = b.finish(SOURCE8, target);
  const applied a = apply_with(bps_apply, SOURCE8, patch);
  ASSERT_EQ(a.result.status, patch_ok) << patch_status_phrase(a.result.status);
  EXPECT_EQ(a.output, target);
  // The independent applier checks the hand-built patch itself. If the patch or the written-out
  // target were wrong, this would fail too, which tells a mistake in the test from one in the
  // library.
  const patch_reference::apply_result oracle = patch_reference::apply_bps(SOURCE8, patch);
  ASSERT_TRUE(oracle.ok) << oracle.fault;
  EXPECT_EQ(oracle.output, target);
  // patch_apply picks BPS by its magic.
  EXPECT_EQ(apply_with(patch_apply, SOURCE8, patch).output, target);

  patch_info info;
  ASSERT_EQ(patch_describe(patch.data(), patch.size(), &info).status, patch_ok);
  EXPECT_EQ(info.format, patch_format_bps);
  EXPECT_EQ(info.source_size, 8u);
  EXPECT_EQ(info.target_size, target.size());
  EXPECT_EQ(info.source_crc, crc_of(SOURCE8));
  EXPECT_EQ(info.target_crc, crc_of(target));
  // The counts are of actions, not bytes: the one SourceRead covers 3 bytes and still counts as 1.
  EXPECT_EQ(info.source_reads, 1u);
  EXPECT_EQ(info.target_reads, 1u);
  EXPECT_EQ(info.source_copies, 3u);
  EXPECT_EQ(info.target_copies, 1u);
}

TEST(BpsApply, EmptySourceAndEmptyTarget) {
  const bytes none;
  // With no actions, the three header numbers are followed directly by the footer, so the action
  // loop has to accept a patch that ends before its first action.
  const applied a = apply_with(bps_apply, none, bps_builder().header(0, 0).finish(none, none));
  EXPECT_EQ(a.result.status, patch_ok);
  EXPECT_TRUE(a.output.empty());
  // A long run by a copy from the previous byte.
  const bytes run(1000, 0x7E);
  bps_builder b;
  // The TargetRead writes one byte, then the copy reads from offset 0 while writing from offset 1.
  // Each byte read is the one just written, and 1 + 999 fills the target of 1000 exactly.
  b.header(0, 1000).action(1, 1).raw({0x7E}).action(3, 999).offset(0);
  const applied r = apply_with(bps_apply, none, b.finish(none, run));
  EXPECT_EQ(r.result.status, patch_ok);
  EXPECT_EQ(r.output, run);
}

// --- BPS: each fault ---

struct bps_fault_case {
  const char* label;
  bytes source;
  bytes patch;
  patch_status status;
  // Statuses without values use 0 for both fields, and the test compares them all the same, so a
  // fault that carries no values must leave both at 0.
  uint64_t expected;  // for the statuses that carry values
  uint64_t actual;
};

// Patches built through finish carry a correct CRC32 of their own, so the fault under test is met
// rather than a checksum mismatch. Where finish(0, 0) is used, the two file checksums are plain
// zeros, as the expected status comes before they matter.
std::vector<bps_fault_case> bps_fault_cases() {
  std::vector<bps_fault_case> cases;
  const bytes none;
  const bytes target4 = {'a', 'b', 'c', 'd'};
  cases.push_back({"shorter than its magic", SOURCE8, {'B', 'P', 'S'}, patch_truncated, 0, 0});
  // Three zero numbers bring the patch to 7 bytes, which can't hold the 12-byte footer.
  cases.push_back({"magic and no footer", SOURCE8, {'B', 'P', 'S', '1', 0x80, 0x80, 0x80}, patch_truncated, 0, 0});
  {
    bytes p = bps_builder().header(8, 4).action(0, 4).finish(SOURCE8, target4);
    // The change is made after finish, so the patch's own CRC32 no longer fits either. Expecting
    // patch_bad_magic therefore also fixes the order: magic first, checksum after.
    p[3] = '2';
    cases.push_back({"wrong magic", SOURCE8, p, patch_bad_magic, 0, 0});
  }
  {
    bytes p = bps_builder().header(8, 4).action(0, 4).finish(SOURCE8, target4);
    // The patch's checksum covers everything but its own last four bytes, including the two file
    // checksums before it.
    const uint32_t right = crc_of(bytes(p.begin(), p.end() - 4));
    p.back() ^= 0x01;
    // The footer is little-endian, so the last byte holds bits 24 to 31. Flipping its lowest bit
    // changes the stored value by 0x01000000.
    const uint32_t stored = right ^ 0x01000000u;
    cases.push_back({"its own CRC32 wrong", SOURCE8, p, patch_patch_crc_mismatch, stored, right});
  }
  // Nine continuation bytes bring the step to 2^63; a tenth goes past 64 bits.
  cases.push_back({"a size past 64 bits", SOURCE8,
                   bps_builder().raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}).number(0).number(0).finish(0, 0),
                   patch_number_overflow, 0, 0});
  // 0xFF x 9 + 0x81: 127 * (1 + 2^7 + ... + 2^56) + 2^63 plus the
  // continuation ones; past 2^64 on the last byte's digit.
  cases.push_back({"a digit past 64 bits", SOURCE8,
                   bps_builder().raw({0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x82}).finish(0, 0),
                   patch_number_overflow, 0, 0});
  // Neither byte has the high bit that ends a number, so reading must stop where the footer starts
  // and not take footer bytes as digits.
  cases.push_back({"a size that does not end", SOURCE8, bps_builder().raw({0x00, 0x01}).finish(0, 0),
                   patch_number_unterminated, 0, 0});
  // The metadata length says 5 but only 2 bytes stand before the footer.
  cases.push_back({"metadata past the footer", SOURCE8, bps_builder().number(8).number(4).number(5).raw({1, 2}).finish(0, 0),
                   patch_truncated, 0, 0});
  // The single action covers 4 bytes, so the refusal has to come from the declared size in the
  // header. The limit is reported as expected, the declared size as actual.
  cases.push_back({"a target past 256 MiB", SOURCE8,
                   bps_builder().header(8, PATCH_MAX_OUTPUT_SIZE + 1).action(0, 4).finish(SOURCE8, target4),
                   patch_output_too_large, PATCH_MAX_OUTPUT_SIZE, PATCH_MAX_OUTPUT_SIZE + 1});
  cases.push_back({"a source of another size", SOURCE8,
                   bps_builder().header(9, 4).action(0, 4).finish(SOURCE8, target4), patch_source_size_mismatch, 9, 8});
  {
    bytes other = SOURCE8;
    // Only the last byte differs and the size stays 8, so the size check passes and the checksum
    // is what catches it.
    other[7] = 'H';
    cases.push_back({"a source of another CRC32", SOURCE8,
                     bps_builder().header(8, 4).action(0, 4).finish(other, target4), patch_source_crc_mismatch,
                     crc_of(other), crc_of(SOURCE8)});
  }
  // The declared and real source sizes agree at 2 and the target has room for 4, so only the end
  // of the source is overrun.
  cases.push_back({"SourceRead past the source", {'a', 'b'},
                   bps_builder().header(2, 4).action(0, 4).finish(bytes{'a', 'b'}, target4), patch_read_past_source,
                   0, 0});
  // The source could supply 5 bytes; only the target of 4 is too small.
  cases.push_back({"an action past the target", SOURCE8,
                   bps_builder().header(8, 4).action(0, 5).finish(SOURCE8, target4), patch_write_past_target, 0, 0});
  // The fourth literal byte would be the first byte of the footer.
  cases.push_back({"TargetRead into the footer", SOURCE8,
                   bps_builder().header(8, 4).action(1, 4).raw({'a', 'b', 'c'}).finish(SOURCE8, target4),
                   patch_literal_past_patch, 0, 0});
  cases.push_back({"SourceCopy before the source", SOURCE8,
                   bps_builder().header(8, 4).action(2, 4).offset(-1).finish(SOURCE8, target4),
                   patch_source_copy_outside, 0, 0});
  // Offset 5 plus length 4 ends at 9, one past the source's 8 bytes; offset 4 would still fit.
  cases.push_back({"SourceCopy past the source's end", SOURCE8,
                   bps_builder().header(8, 4).action(2, 4).offset(5).finish(SOURCE8, target4),
                   patch_source_copy_outside, 0, 0});
  cases.push_back({"SourceCopy from the source's end", SOURCE8,
                   bps_builder().header(8, 1).action(2, 1).offset(8).finish(SOURCE8, bytes{'a'}),
                   patch_source_copy_outside, 0, 0});
  // INT64_MAX + 4 doesn't fit in an int64_t, so a bounds check that simply adds the length to the
  // offset would overflow. Shifted left by one for the sign bit, the offset still fits the
  // builder's 64-bit number.
  cases.push_back({"SourceCopy with a huge offset", SOURCE8,
                   bps_builder().header(8, 4).action(2, 4).offset(INT64_MAX).finish(SOURCE8, target4),
                   patch_source_copy_outside, 0, 0});
  cases.push_back({"SourceCopy with no offset", SOURCE8,
                   bps_builder().header(8, 4).action(2, 4).finish(SOURCE8, target4), patch_number_unterminated, 0, 0});
  cases.push_back({"TargetCopy before anything is written", SOURCE8,
                   bps_builder().header(8, 4).action(3, 4).offset(0).finish(SOURCE8, target4),
                   patch_target_copy_outside, 0, 0});
  // Two bytes are written, at offsets 0 and 1, so offset 2 is the next one to be written. A
  // TargetCopy must start strictly below the output position.
  cases.push_back({"TargetCopy of the byte being written", SOURCE8,
                   bps_builder().header(8, 4).action(0, 2).action(3, 2).offset(2).finish(SOURCE8, target4),
                   patch_target_copy_outside, 0, 0});
  cases.push_back({"TargetCopy before the target", SOURCE8,
                   bps_builder().header(8, 4).action(0, 2).action(3, 2).offset(-1).finish(SOURCE8, target4),
                   patch_target_copy_outside, 0, 0});
  cases.push_back({"actions end before the target", SOURCE8,
                   bps_builder().header(8, 4).action(0, 3).finish(SOURCE8, target4), patch_target_incomplete, 4, 3});
  {
    const bytes wrong = {'a', 'b', 'c', 'e'};
    // The footer describes "abce" while the actions yield "abcd": the stored checksum is reported
    // as expected, the one of the built output as actual.
    cases.push_back({"a target of another CRC32", SOURCE8,
                     bps_builder().header(8, 4).action(0, 4).finish(SOURCE8, wrong), patch_target_crc_mismatch,
                     crc_of(wrong), crc_of(target4)});
  }
  return cases;
}

TEST(BpsApply, EachFaultHasItsStatusAndGivesNothing) {
  for (const bps_fault_case& c : bps_fault_cases()) {
    SCOPED_TRACE(c.label);
    const applied a = apply_with(bps_apply, c.source, c.patch);
    EXPECT_EQ(a.result.status, c.status) << patch_status_phrase(a.result.status);
    EXPECT_EQ(a.result.expected, c.expected);
    EXPECT_EQ(a.result.actual, c.actual);
    EXPECT_FALSE(a.output_given);
    // The same patch through the dispatch, and the oracle refuses it too.
    if (c.status != patch_bad_magic) {
      // Wrong magics are left out because patch_apply chooses the format by the magic;
      // PatchApply.NeitherMagic covers that choice.
      EXPECT_EQ(apply_with(patch_apply, c.source, c.patch).result.status, c.status);
    }
    // The oracle has no matching status codes, so only the refusal itself is compared.
    EXPECT_FALSE(patch_reference::apply_bps(c.source, c.patch).ok);
  }
}

// patch_describe gets no source, so offsets are checked against the sizes in the header. The third
// case stores 0 for both file checksums and still expects patch_ok, while a damaged patch checksum
// is refused.
TEST(BpsDescribe, ChecksWhatItCanWithoutTheSource) {
  const bytes target4 = {'a', 'b', 'c', 'd'};
  struct describe_case {
    const char* label;
    bytes patch;
    patch_status status;
  } cases[] = {
      // Against the declared source size.
      {"SourceRead past the declared source", bps_builder().header(2, 4).action(0, 4).finish(0, 0),
       patch_read_past_source},
      {"TargetCopy before the target", bps_builder().header(8, 4).action(3, 4).offset(0).finish(0, 0),
       patch_target_copy_outside},
      {"the source's CRC32 is not looked at", bps_builder().header(8, 4).action(0, 4).finish(0, 0), patch_ok},
      {"its own CRC32 is", [] {
         bytes p = bps_builder().header(8, 4).action(0, 4).finish(0, 0);
         p[p.size() - 1] ^= 0x80;
         return p;
       }(), patch_patch_crc_mismatch},
  };
  for (const describe_case& c : cases) {
    SCOPED_TRACE(c.label);
    patch_info info;
    EXPECT_EQ(patch_describe(c.patch.data(), c.patch.size(), &info).status, c.status);
  }
}

// --- IPS ---

TEST(IpsApply, RecordsRunsGrowthAndCut) {
  // Records can grow the output, with zeros filling a gap: a record at 4 on a 2-byte source gives
  // 5 bytes, 2 and 3 being zero. A run of length 0 at offset 20 grows nothing. The cut is applied
  // after the records, so it may name a size that only they reached.
  struct good_case {
    const char* label;
    bytes source;
    bytes patch;
    bytes expected;
  } cases[] = {
      {"a record inside", SOURCE8, ips_builder().record(2, {'X', 'Y'}).eof().bytes,
       {'a', 'b', 'X', 'Y', 'e', 'f', 'g', 'h'}},
      {"a run inside", SOURCE8, ips_builder().run(1, 3, 'Z').eof().bytes, {'a', 'Z', 'Z', 'Z', 'e', 'f', 'g', 'h'}},
      {"a run of none", SOURCE8, ips_builder().run(20, 0, 'Z').eof().bytes, SOURCE8},
      {"a record past the end, zeros between", {'a', 'b'}, ips_builder().record(4, {'Q'}).eof().bytes,
       {'a', 'b', 0, 0, 'Q'}},
      {"later records win", SOURCE8, ips_builder().record(0, {'1', '2'}).record(1, {'3'}).eof().bytes,
       {'1', '3', 'c', 'd', 'e', 'f', 'g', 'h'}},
      {"cut shorter", SOURCE8, ips_builder().record(0, {'z'}).eof().cut(3).bytes, {'z', 'b', 'c'}},
      {"cut to the grown size", {'a'}, ips_builder().record(1, {'b'}).eof().cut(2).bytes, {'a', 'b'}},
      {"cut to nothing", SOURCE8, ips_builder().eof().cut(0).bytes, {}},
      {"no records", SOURCE8, ips_builder().eof().bytes, SOURCE8},
  };
  for (const good_case& c : cases) {
    SCOPED_TRACE(c.label);
    const applied a = apply_with(ips_apply, c.source, c.patch);
    // ASSERT leaves the whole test, so the cases after a failing one don't run; the label from
    // SCOPED_TRACE says which one it was.
    ASSERT_EQ(a.result.status, patch_ok) << patch_status_phrase(a.result.status);
    EXPECT_EQ(a.output, c.expected);
    EXPECT_EQ(apply_with(patch_apply, c.source, c.patch).output, c.expected);
    const patch_reference::apply_result oracle = patch_reference::apply_ips(c.source, c.patch);
    ASSERT_TRUE(oracle.ok) << oracle.fault;
    EXPECT_EQ(oracle.output, c.expected);
  }
}

TEST(IpsApply, EachFaultHasItsStatusAndGivesNothing) {
  // There is no source field because each case runs on SOURCE8. That is where the 8 comes from in
  // the first cut case; in the second, two bytes at offset 8 grow the output to 10. A patch that
  // stops between records lacks its EOF, one that stops inside a record is truncated. After EOF, 1
  // or 4 bytes are refused, as a cut takes exactly 3.
  struct fault_case {
    const char* label;
    bytes patch;
    patch_status status;
    uint64_t expected;
    uint64_t actual;
  } cases[] = {
      {"shorter than its magic", {'P', 'A', 'T'}, patch_truncated, 0, 0},
      {"wrong magic", {'P', 'A', 'T', 'C', 'X', 'E', 'O', 'F'}, patch_bad_magic, 0, 0},
      {"no records and no EOF", ips_builder().bytes, patch_ips_missing_eof, 0, 0},
      {"records and no EOF", ips_builder().record(0, {1}).bytes, patch_ips_missing_eof, 0, 0},
      {"an offset cut short", ips_builder().raw({0x00, 0x00}).bytes, patch_ips_record_truncated, 0, 0},
      {"a size cut short", ips_builder().raw({0x00, 0x00, 0x01, 0x00}).bytes, patch_ips_record_truncated, 0, 0},
      {"data cut short", ips_builder().raw({0x00, 0x00, 0x01, 0x00, 0x04, 'a', 'b'}).bytes,
       patch_ips_record_truncated, 0, 0},
      {"a run cut short", ips_builder().raw({0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05}).bytes,
       patch_ips_record_truncated, 0, 0},
      {"a record whose data runs into EOF", ips_builder().raw({0x00, 0x00, 0x01, 0x00, 0x04}).eof().bytes,
       patch_ips_record_truncated, 0, 0},
      {"one byte after EOF", ips_builder().eof().raw({0x00}).bytes, patch_ips_trailing_data, 0, 0},
      {"four bytes after EOF", ips_builder().eof().raw({0, 0, 0, 1}).bytes, patch_ips_trailing_data, 0, 0},
      {"a cut past the output", ips_builder().eof().cut(9).bytes, patch_ips_truncation_past_end, 8, 9},
      {"a cut past the grown output", ips_builder().record(8, {1, 2}).eof().cut(11).bytes,
       patch_ips_truncation_past_end, 10, 11},
  };
  for (const fault_case& c : cases) {
    SCOPED_TRACE(c.label);
    const applied a = apply_with(ips_apply, SOURCE8, c.patch);
    EXPECT_EQ(a.result.status, c.status) << patch_status_phrase(a.result.status);
    EXPECT_EQ(a.result.expected, c.expected);
    EXPECT_EQ(a.result.actual, c.actual);
    EXPECT_FALSE(a.output_given);
    if (c.status != patch_bad_magic) {
      EXPECT_EQ(apply_with(patch_apply, SOURCE8, c.patch).result.status, c.status);
    }
    EXPECT_FALSE(patch_reference::apply_ips(SOURCE8, c.patch).ok);
  }
}

TEST(IpsApply, RefusesAnOutputPast256MiBBeforeReadingTheSource) {
  // The size alone is checked before the source is read or any memory
  // taken: a pointer to one byte stands for the huge source.
  const uint8_t one = 0;
  const bytes patch = ips_builder().eof().bytes;
  patch_output out;
  // Called directly, not through apply_with, which would pass the real size of its buffer. The
  // size given here is far larger than the one byte behind the pointer, so the limit must be
  // checked before the first copy from the source.
  const patch_result r = ips_apply(&one, static_cast<size_t>(PATCH_MAX_OUTPUT_SIZE) + 1, patch.data(), patch.size(), &out);
  EXPECT_EQ(r.status, patch_output_too_large);
  EXPECT_EQ(out.bytes, nullptr);
}

TEST(IpsDescribe, CountsRecordsAndTheCut) {
  const bytes patch = ips_builder().record(4, {1, 2, 3}).run(0x10, 5, 9).record(0, {7}).eof().cut(0x12).bytes;
  patch_info info;
  ASSERT_EQ(patch_describe(patch.data(), patch.size(), &info).status, patch_ok);
  EXPECT_EQ(info.format, patch_format_ips);
  // Runs are counted apart from plain records, so the three entries give 2 and 1.
  EXPECT_EQ(info.records, 2u);
  EXPECT_EQ(info.run_records, 1u);
  EXPECT_TRUE(info.truncates);
  EXPECT_EQ(info.truncate_size, 0x12u);
  const bytes plain = ips_builder().record(4, {1, 2, 3}).run(0x10, 5, 9).eof().bytes;
  // The same info is used again on purpose of the check below: truncates was true after the first
  // call, so the second has to set it back.
  ASSERT_EQ(patch_describe(plain.data(), plain.size(), &info).status, patch_ok);
  EXPECT_FALSE(info.truncates);
  // Without a source, the size comes from the furthest end of the records: 0x10 + 5 = 0x15, beyond
  // the plain record's end at 7.
  EXPECT_EQ(info.target_size, 0x15u);  // past the run's end
}

// A patch that is a proper prefix of either magic counts as truncated, and the empty patch is a
// prefix of both. A lone 'x' can start neither, so it is a bad magic although it is just as short.
TEST(PatchApply, NeitherMagic) {
  struct magic_case {
    const char* label;
    bytes patch;
    patch_status status;
  } cases[] = {
      {"empty", {}, patch_truncated},
      {"the start of BPS1", {'B', 'P'}, patch_truncated},
      {"the start of PATCH", {'P', 'A', 'T', 'C'}, patch_truncated},
      {"UPS1", {'U', 'P', 'S', '1', 0, 0, 0, 0}, patch_bad_magic},
      {"a lone byte", {'x'}, patch_bad_magic},
  };
  for (const magic_case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(apply_with(patch_apply, SOURCE8, c.patch).result.status, c.status);
    patch_info info;
    // patch_describe has to give the same status as patch_apply, so both must tell the formats
    // apart in the same way.
    EXPECT_EQ(patch_describe(c.patch.data(), c.patch.size(), &info).status, c.status);
  }
}

}  // namespace
