// SPDX-License-Identifier: MIT
// npc_commands.cpp - `dulse pack` and what `dulse info` says of NPC
// containers and iNES images, on top of the library's npc/ and ines/ parts.
//
// A file that starts with "NES" 0x1A is an NPC container when bit 7 of
// header byte 4 or 5 is set (sorrel reads such a file as a container, and
// one with neither bit is a plain iNES image, which sorrel refuses), and an
// iNES image otherwise. A container is described by describe_npc, the walk
// sorrel's own reader makes, so the verdict printed is sorrel's. A flagged
// file that sorrel refuses and whose header, read as an image's, announces
// exactly its size is reported as that image (bit 7 of byte 4 is also the
// top bit of a PRG-ROM of 128 units or more), with one line on what the
// container reading met. An image
// gets its NES 2.0 fields when its header has them, and the figures the ROM
// databases identify it by.
#include "npc_commands.h"

#include <lzo/lzo1x.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli_support.h"
#include "ines/ines_header.h"
#include "npc/npc_format.h"
#include "npc/npc_pack.h"
#include "npc/npc_reader.h"
#include "rom_hash.h"
#include "rom_info.h"

using namespace romtools;

namespace {

// liblzo2 needs lzo_init() once per process; its result is checked by the
// library's own use (a failing build of liblzo2 fails every call after it).
void init_lzo() {
  static const bool done = [] {
    (void)lzo_init();
    return true;
  }();
  (void)done;
}

const char* yes_no(bool value) { return value ? "yes" : "no"; }

void print_header_fields(const ines_header& h) {
  if (h.nes2) {
    printf("  mapper: %u, submapper %u\n", h.mapper, h.submapper);
  } else {
    printf("  mapper: %u\n", h.mapper);
  }
  printf("  mirroring: %s\n", ines_mirroring_name(h.mirroring));
  printf("  battery: %s\n", yes_no(h.battery));
  printf("  trainer: %s\n", yes_no(h.trainer));
}

// One line on a section of a container.
void print_section(const char* label, const npc_section_layout& s, const npc_section_layout* before) {
  printf("  %s: %s, %u bytes", label, s.compressed ? "compressed" : "plain", s.size);
  switch (s.state) {
    case npc_section_ok:
      if (s.compressed) {
        printf(", block of %u %s at offset %llu (stream %llu %s), decodes\n", s.block_length,
               bytes_word(s.block_length), static_cast<unsigned long long>(s.offset),
               static_cast<unsigned long long>(s.stream_length), bytes_word(s.stream_length));
      } else {
        printf(" at offset %llu\n", static_cast<unsigned long long>(s.offset));
      }
      return;
    case npc_section_not_reached:
      if (before != nullptr && before->block_length_past_end) {
        printf(": not reached, the PRG-ROM block's length %u points past the end of the file\n",
               before->block_length);
      } else {
        printf(": not reached\n");
      }
      return;
    case npc_section_truncated:
      printf(" at offset %llu: the file ends before the section does\n", static_cast<unsigned long long>(s.offset));
      return;
    case npc_section_does_not_decode: {
      char reason[NPC_REASON_MAX];
      npc_decode_failure_reason(&s, reason);
      printf(", block of %u %s at offset %llu: the stream %s\n", s.block_length, bytes_word(s.block_length),
             static_cast<unsigned long long>(s.offset), reason);
      return;
    }
    case npc_section_overlaps:
      printf(", block of %u %s at offset %llu (stream %llu %s): the stream does not fit in the block, "
             "so the CHR-ROM section would begin inside it\n",
             s.block_length, bytes_word(s.block_length), static_cast<unsigned long long>(s.offset),
             static_cast<unsigned long long>(s.stream_length), bytes_word(s.stream_length));
      return;
    case npc_section_no_memory:  // describe_container reports it before printing any line
      printf(": out of memory\n");
      return;
  }
}

int describe_container(const char* name, size_t size, const ines_header& h, const npc_layout& layout) {
  const npc_status verdict = layout.status;
  printf("%s: NPC container%s\n", name, h.nes2 ? " (NES 2.0 header)" : "");
  print_section("PRG-ROM", layout.prg, nullptr);
  print_section("CHR-ROM", layout.chr, &layout.prg);
  print_header_fields(h);
  if (verdict == npc_ok) {
    printf("  sorrel: gives an iNES image of %llu bytes\n",
           static_cast<unsigned long long>(INES_HEADER_SIZE + uint64_t{layout.prg.size} + layout.chr.size));
    if (layout.end < size) {
      printf("  trailing bytes: %llu after the CHR-ROM section\n", static_cast<unsigned long long>(size - layout.end));
    }
    return DULSE_EXIT_OK;
  }
  printf("  sorrel: refuses it\n");
  return DULSE_EXIT_INVALID;
}

// "none", or the size in bytes.
void print_ram_size(const char* label, uint32_t size) {
  if (size == 0) {
    printf("  %s: none\n", label);
  } else {
    printf("  %s: %u bytes\n", label, size);
  }
}

void print_exponent_form(const char* label, const ines_exponent_size& e) {
  if (e.used) printf("  %s size: exponent form, 2^%u x %u\n", label, e.exponent, e.multiplier);
}

// The fields only a NES 2.0 header has, after those both kinds share.
void print_nes2_fields(const ines_header& h) {
  print_exponent_form("PRG-ROM", h.prg_exponent);
  print_exponent_form("CHR-ROM", h.chr_exponent);
  print_ram_size("PRG-RAM", h.prg_ram_size);
  print_ram_size("PRG-NVRAM", h.prg_nvram_size);
  print_ram_size("CHR-RAM", h.chr_ram_size);
  print_ram_size("CHR-NVRAM", h.chr_nvram_size);
  printf("  timing: %s\n", ines_timing_name(h.timing));
  switch (h.console_type) {
    case ines_console_vs_system:
      printf("  console: %s, PPU %s, hardware %s\n", ines_console_type_name(h.console_type),
             ines_vs_ppu_name(h.vs_ppu_type), ines_vs_hardware_name(h.vs_hardware_type));
      break;
    case ines_console_extended:
      printf("  console: %s, type %u: %s\n", ines_console_type_name(h.console_type), h.extended_console_type,
             ines_extended_console_name(h.extended_console_type));
      break;
    case ines_console_nes:
    case ines_console_playchoice_10:
      printf("  console: %s\n", ines_console_type_name(h.console_type));
      break;
  }
  printf("  miscellaneous ROMs: %u\n", h.misc_roms);
  printf("  default expansion device: %u\n", h.expansion_device);
}

// The CRC32 of a section at offset, or why there is none.
void print_section_crc(const char* label, const uint8_t* data, size_t size, uint64_t offset, uint64_t length) {
  if (offset > size || length > size - offset) {
    printf("  %s CRC32: -, the file ends before the section does\n", label);
    return;
  }
  char crc[ROM_CRC32_TEXT_SIZE];
  format_rom_crc32(rom_crc32(data + offset, static_cast<size_t>(length)), crc);
  printf("  %s CRC32: %s\n", label, crc);
}

// refusal: null, or why sorrel refuses the file as a container.
int describe_image(const char* name, const uint8_t* data, size_t size, const ines_header& h, const char* refusal) {
  printf("%s: iNES image%s\n", name, h.nes2 ? " (NES 2.0 header)" : "");
  if (refusal != nullptr) printf("  also read as an NPC container: sorrel refuses it (%s)\n", refusal);
  printf("  PRG-ROM: %llu bytes\n", static_cast<unsigned long long>(h.prg_size));
  printf("  CHR-ROM: %llu bytes\n", static_cast<unsigned long long>(h.chr_size));
  print_header_fields(h);
  if (h.nes2) print_nes2_fields(h);
  int status = DULSE_EXIT_OK;
  if (size == h.image_size) {
    printf("  size: %zu bytes, as the header announces\n", size);
  } else {
    printf("  size: %zu bytes, the header announces %llu\n", size, static_cast<unsigned long long>(h.image_size));
    if (size < h.image_size) status = DULSE_EXIT_INVALID;
  }
  // What No-Intro and the NES 2.0 database hash: the file without its header.
  print_rom_hashes(data + INES_HEADER_SIZE, size - INES_HEADER_SIZE, " after the header");
  const uint64_t prg_offset = INES_HEADER_SIZE + (h.trainer ? INES_TRAINER_SIZE : 0);
  print_section_crc("PRG-ROM", data, size, prg_offset, h.prg_size);
  // A PRG-ROM size too large to add to saturates, and so does the offset.
  const uint64_t chr_offset = h.prg_size > UINT64_MAX - prg_offset ? UINT64_MAX : prg_offset + h.prg_size;
  print_section_crc("CHR-ROM", data, size, chr_offset, h.chr_size);
  return status;
}

}  // namespace

bool refused_container_is_image(const ines_header& h, size_t size, const npc_layout& layout, char* reason) {
  if (layout.status == npc_ok || h.image_size != size) return false;
  // The first section in reading order that is not ok: its fault is the
  // one sorrel stops at.
  const bool prg_failed = layout.prg.state != npc_section_ok;
  const npc_section_layout& s = prg_failed ? layout.prg : layout.chr;
  const char* label = prg_failed ? "PRG-ROM" : "CHR-ROM";
  switch (s.state) {
    case npc_section_truncated:
      snprintf(reason, NPC_REFUSAL_MAX, "%s: the file ends before the section does", label);
      break;
    case npc_section_does_not_decode: {
      char why[NPC_REASON_MAX];
      npc_decode_failure_reason(&s, why);
      snprintf(reason, NPC_REFUSAL_MAX, "%s: the stream %s", label, why);
      break;
    }
    case npc_section_overlaps:
      snprintf(reason, NPC_REFUSAL_MAX,
               "%s: the stream does not fit in the block, so the CHR-ROM section would begin inside it", label);
      break;
    case npc_section_not_reached:
      if (!prg_failed && layout.prg.block_length_past_end) {
        snprintf(reason, NPC_REFUSAL_MAX, "PRG-ROM: the block's length %u points past the end of the file",
                 layout.prg.block_length);
      } else {
        snprintf(reason, NPC_REFUSAL_MAX, "%s: not reached", label);
      }
      break;
    case npc_section_ok:  // both ok and still refused: no reader gives that, but say so plainly
    case npc_section_no_memory:
      snprintf(reason, NPC_REFUSAL_MAX, "refused");
      break;
  }
  return true;
}

bool looks_like_nes_file(const uint8_t* data, size_t size) { return has_ines_signature(data, size); }

int describe_nes_file(const char* name, const uint8_t* data, size_t size) {
  init_lzo();
  if (size < INES_HEADER_SIZE) {
    printf("%s: iNES signature, but %zu bytes, shorter than the 16-byte header\n", name, size);
    return DULSE_EXIT_INVALID;
  }
  ines_header h;
  read_ines_header(data, &h);
  if (npc_section_flagged(data[4]) || npc_section_flagged(data[5])) {
    npc_layout layout;
    describe_npc(data, size, &layout);
    if (layout.prg.state == npc_section_no_memory || layout.chr.state == npc_section_no_memory) {
      report(name, "%s", strerror(ENOMEM));
      return DULSE_EXIT_FILE;
    }
    char refusal[NPC_REFUSAL_MAX];
    if (refused_container_is_image(h, size, layout, refusal)) return describe_image(name, data, size, h, refusal);
    return describe_container(name, size, h, layout);
  }
  return describe_image(name, data, size, h, nullptr);
}

bool is_npc_container(const uint8_t* data, size_t size) {
  if (!has_ines_signature(data, size) || size < INES_HEADER_SIZE) return false;
  if (!npc_section_flagged(data[4]) && !npc_section_flagged(data[5])) return false;
  init_lzo();
  npc_layout layout;
  return describe_npc(data, size, &layout) == npc_ok;
}

int pack_command(const char* in_name, const char* out_name, bool fast) {
  init_lzo();
  owned_input in;
  // No image a container can hold is longer than this, so no more is read.
  int status = read_input(in_name, NPC_MAX_IMAGE_SIZE, &in);
  if (status != DULSE_EXIT_OK) return status;
  // A container's header reads as an image's of far too many units: say
  // what the file is instead.
  if (is_npc_container(in.bytes, in.size)) {
    report(in_name, "already an NPC container (sorrel unpacks it)");
    return DULSE_EXIT_INVALID;
  }
  pack_result result;
  const pack_status packed = pack_npc(in.bytes, in.size, fast, &result);
  in.reset();
  if (packed != pack_ok) {
    char reason[PACK_REASON_MAX];
    pack_failure_reason(&result, reason);
    report(in_name, "%s", reason);
    return packed == pack_out_of_memory ? DULSE_EXIT_FILE : DULSE_EXIT_INVALID;
  }
  const malloc_ptr<uint8_t[]> container(result.container);  // pack_ok: a buffer of its own
  return write_output(out_name, container.get(), result.container_size);
}
