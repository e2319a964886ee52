// SPDX-License-Identifier: MIT
// gba_header.cpp - recognising a GBA ROM by its header, and reading it.
//
// Two fixed bytes (the branch's 0xEA, the 0x96) leave one random file in
// 65536 looking like a ROM; the text fields' rule (printable ASCII, then
// zeros only) is what every licensed header and every header a homebrew
// tool writes keeps, and cuts the rest down to almost none.
#include "rom/gba_header.h"

#include <cstring>

namespace romtools {

namespace {

constexpr size_t BRANCH_TOP_OFFSET = 3;
constexpr uint8_t ARM_BRANCH_ALWAYS = 0xEA;
constexpr size_t TITLE_OFFSET = 0xA0;
constexpr size_t GAME_CODE_OFFSET = 0xAC;
constexpr size_t MAKER_CODE_OFFSET = 0xB0;
constexpr size_t VERSION_OFFSET = 0xBC;

// Printable ASCII, then only zeros.
bool is_padded_text(const uint8_t* field, size_t size) {
  size_t i = 0;
  while (i < size && field[i] >= 0x20 && field[i] <= 0x7E) ++i;
  while (i < size && field[i] == 0) ++i;
  return i == size;
}

void copy_text(const uint8_t* field, size_t size, char* text) {
  size_t length = 0;
  while (length < size && field[length] != 0) ++length;
  std::memcpy(text, field, length);
  text[length] = '\0';
}

}  // namespace

bool has_gba_header_shape(const uint8_t* data, size_t size) {
  return size >= GBA_HEADER_SIZE && data[BRANCH_TOP_OFFSET] == ARM_BRANCH_ALWAYS &&
         is_padded_text(data + TITLE_OFFSET, GBA_TITLE_SIZE) &&
         is_padded_text(data + GAME_CODE_OFFSET, GBA_GAME_CODE_SIZE) &&
         is_padded_text(data + MAKER_CODE_OFFSET, GBA_MAKER_CODE_SIZE);
}

bool looks_like_gba_rom(const uint8_t* data, size_t size) {
  return has_gba_header_shape(data, size) && data[GBA_FIXED_OFFSET] == GBA_FIXED_VALUE;
}

uint8_t gba_header_checksum(const uint8_t* data) {
  unsigned sum = 0;
  for (size_t i = TITLE_OFFSET; i < GBA_CHECKSUM_OFFSET; ++i) sum += data[i];
  return static_cast<uint8_t>(0u - (sum + 0x19u));
}

bool repair_gba_header(uint8_t* data, gba_header_repair* repair) {
  repair->fixed_was = data[GBA_FIXED_OFFSET];
  repair->checksum_was = data[GBA_CHECKSUM_OFFSET];
  data[GBA_FIXED_OFFSET] = GBA_FIXED_VALUE;
  repair->checksum_now = gba_header_checksum(data);
  data[GBA_CHECKSUM_OFFSET] = repair->checksum_now;
  repair->fixed_changed = repair->fixed_was != GBA_FIXED_VALUE;
  repair->checksum_changed = repair->checksum_was != repair->checksum_now;
  return repair->fixed_changed || repair->checksum_changed;
}

void read_gba_header(const uint8_t* data, gba_header* h) {
  *h = gba_header{};
  copy_text(data + TITLE_OFFSET, GBA_TITLE_SIZE, h->title);
  copy_text(data + GAME_CODE_OFFSET, GBA_GAME_CODE_SIZE, h->game_code);
  copy_text(data + MAKER_CODE_OFFSET, GBA_MAKER_CODE_SIZE, h->maker_code);
  h->version = data[VERSION_OFFSET];
  h->checksum = data[GBA_CHECKSUM_OFFSET];
  h->expected_checksum = gba_header_checksum(data);
}

}  // namespace romtools
