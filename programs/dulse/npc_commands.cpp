// npc_commands.cpp - `dulse pack` and what `dulse info` says of NPC
// containers and iNES images, on top of nes_image.h.
//
// A file that starts with "NES" 0x1A is an NPC container when bit 7 of
// header byte 4 or 5 is set (sorrel reads such a file as a container, and
// one with neither bit is a plain iNES image, which sorrel refuses), and an
// iNES image otherwise.
#include "npc_commands.h"

#include <lzo/lzo1x.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli_support.h"
#include "nes_image.h"

namespace {

constexpr uint8_t COMPRESSED_FLAG = 0x80;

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
void print_section(const char* label, const npc_section_info& s, const npc_section_info* before) {
  printf("  %s: %s, %u bytes", label, s.compressed ? "compressed" : "plain", s.size);
  switch (s.state) {
    case section_ok:
      if (s.compressed) {
        printf(", block of %u bytes at offset %llu (stream %llu bytes), decodes\n", s.block_length,
               static_cast<unsigned long long>(s.offset), static_cast<unsigned long long>(s.stream_length));
      } else {
        printf(" at offset %llu\n", static_cast<unsigned long long>(s.offset));
      }
      return;
    case section_not_reached:
      if (before != nullptr && before->block_length_past_end) {
        printf(": not reached, the PRG-ROM block's length %u points past the end of the file\n",
               before->block_length);
      } else {
        printf(": not reached\n");
      }
      return;
    case section_truncated:
      printf(" at offset %llu: the file ends before the section does\n", static_cast<unsigned long long>(s.offset));
      return;
    case section_does_not_decode: {
      char reason[NPC_REASON_MAX];
      npc_decode_failure_reason(&s, reason);
      printf(", block of %u bytes at offset %llu: the stream %s\n", s.block_length,
             static_cast<unsigned long long>(s.offset), reason);
      return;
    }
  }
}

int describe_container(const char* name, const uint8_t* data, size_t size, const ines_header& h) {
  npc_info info;
  if (!describe_npc(data, size, &info)) {
    report(name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  printf("%s: NPC container%s\n", name, h.nes2 ? " (NES 2.0 header)" : "");
  print_section("PRG-ROM", info.prg, nullptr);
  print_section("CHR-ROM", info.chr, &info.prg);
  print_header_fields(h);
  if (info.valid) {
    printf("  sorrel: gives an iNES image of %llu bytes\n",
           static_cast<unsigned long long>(16 + uint64_t{info.prg.size} + info.chr.size));
    if (info.end < size) {
      printf("  trailing bytes: %llu after the CHR-ROM section\n", static_cast<unsigned long long>(size - info.end));
    }
    return DULSE_EXIT_OK;
  }
  printf("  sorrel: refuses it\n");
  return DULSE_EXIT_INVALID;
}

int describe_image(const char* name, size_t size, const ines_header& h) {
  printf("%s: iNES image%s\n", name, h.nes2 ? " (NES 2.0 header)" : "");
  printf("  PRG-ROM: %llu bytes\n", static_cast<unsigned long long>(h.prg_size));
  printf("  CHR-ROM: %llu bytes\n", static_cast<unsigned long long>(h.chr_size));
  print_header_fields(h);
  if (size == h.image_size) {
    printf("  size: %zu bytes, as the header announces\n", size);
    return DULSE_EXIT_OK;
  }
  printf("  size: %zu bytes, the header announces %llu\n", size, static_cast<unsigned long long>(h.image_size));
  return size < h.image_size ? DULSE_EXIT_INVALID : DULSE_EXIT_OK;
}

}  // namespace

bool looks_like_nes_file(const uint8_t* data, size_t size) { return has_ines_signature(data, size); }

int describe_nes_file(const char* name, const uint8_t* data, size_t size) {
  init_lzo();
  if (size < INES_HEADER_SIZE) {
    printf("%s: iNES signature, but %zu bytes, shorter than the 16-byte header\n", name, size);
    return DULSE_EXIT_INVALID;
  }
  ines_header h;
  read_ines_header(data, &h);
  if ((data[4] & COMPRESSED_FLAG) != 0 || (data[5] & COMPRESSED_FLAG) != 0) {
    return describe_container(name, data, size, h);
  }
  return describe_image(name, size, h);
}

int pack_command(const char* in_name, const char* out_name, bool fast) {
  init_lzo();
  input_data in;
  int status = read_input(in_name, SIZE_MAX - 1, &in);
  if (status != DULSE_EXIT_OK) return status;
  pack_result result;
  const pack_status packed = pack_npc(in.bytes, in.size, fast, &result);
  free_input(&in);
  if (packed != pack_ok) {
    char reason[PACK_REASON_MAX];
    pack_failure_reason(&result, reason);
    report(in_name, "%s", reason);
    return packed == pack_out_of_memory ? DULSE_EXIT_FILE : DULSE_EXIT_INVALID;
  }
  status = write_output(out_name, result.container, result.container_size);
  free(result.container);
  return status;
}
