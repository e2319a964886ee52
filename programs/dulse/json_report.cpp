// SPDX-License-Identifier: MIT
// json_report.cpp - scan --json and info --json, written with nlohmann's
// JSON library from the same library calls the text reports make.
//
// The text reports print as they go; these gather one document and print
// it once, so that a script gets valid JSON or nothing on standard output.
// Objects keep their keys in the order they are added (ordered_json): the
// bytes printed for the same input are always the same. Each document is
// an object whose first key, "schema", is JSON_SCHEMA_VERSION, and whose
// second holds the array, so that a script can tell which layout it reads
// before it reads any of it.
#include "json_report.h"

#include <lzo/lzo1x.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "cli_support.h"
#include "npc_commands.h"
#include "pointers_command.h"
#include "rom/gba_header.h"
#include "ines/ines_header.h"
#include "npc/npc_format.h"
#include "npc/npc_reader.h"
#include "rom_hash.h"
#include "stream_decode.h"

using namespace romtools;
using json = nlohmann::ordered_json;

// Gathers the file objects of one `info --json` run. Each info_json_* function that recognises a
// file appends one finished object here, and nothing is printed until info_json_print. The member
// starts as an empty array, not the library's default null, so a run that adds no file still
// prints "files": [].
struct info_json {
  json files = json::array();
};

namespace {

// The document around an array: {"schema": N, "<key>": [...]}.
json versioned(const char* key, json array) {
  // The order of these two assignments is the order of the keys in the output, because the type is
  // ordered_json; "schema" has to be assigned first.
  json document;
  document["schema"] = JSON_SCHEMA_VERSION;
  document[key] = std::move(array);
  return document;
}

void print_document(const json& document) {
  // A file name need not be UTF-8: its invalid bytes become U+FFFD
  // instead of an exception.
  const std::string text = document.dump(2, ' ', false, json::error_handler_t::replace);
  fwrite(text.data(), 1, text.size(), stdout);
  fputc('\n', stdout);
}

// "crc32", "md5" and "sha1" of size bytes, as crc32(1), md5sum and sha1sum print them.
void add_hashes(json* object, const uint8_t* data, size_t size) {
  rom_hash_texts texts;
  compute_rom_hash_texts(data, size, &texts);
  (*object)["crc32"] = texts.crc32;
  (*object)["md5"] = texts.md5;
  (*object)["sha1"] = texts.sha1;
}

// These words are values scripts compare against, so changing one changes the output format.
const char* section_state_name(npc_section_state state) {
  switch (state) {
    case npc_section_not_reached:
      return "not_reached";
    case npc_section_ok:
      return "ok";
    case npc_section_truncated:
      return "truncated";
    // info_json_nes_file returns before it builds any section object when either section is in
    // this state.
    case npc_section_no_memory:
      return "no_memory";
    case npc_section_does_not_decode:
      return "does_not_decode";
    case npc_section_overlaps:
      return "overlaps";
  }
  // Reached only by a value outside the cases above. With no default case, a compiler can warn
  // when a new state is added without a word.
  return "?";
}

// Which keys appear depends on the state: each return stops where the later fields would have no
// meaning, so a reader must look at "state" before expecting "offset" or the lengths.
json section_object(const npc_section_layout& s) {
  json o;
  o["compressed"] = s.compressed;
  o["size"] = s.size;
  o["state"] = section_state_name(s.state);
  // The section's start is not known here, so "offset" is left out and the object ends with the
  // flag about the block length.
  if (s.state == npc_section_not_reached) {
    o["block_length_past_end"] = s.block_length_past_end;
    return o;
  }
  o["offset"] = s.offset;
  // An uncompressed section has no block to measure, and a truncated one stops at its offset too.
  if (!s.compressed || s.state == npc_section_truncated) return o;
  o["block_length"] = s.block_length;
  if (s.state == npc_section_ok || s.state == npc_section_overlaps) o["stream_length"] = s.stream_length;
  if (s.state == npc_section_does_not_decode) {
    // The reason is written to this local buffer, then copied into a std::string behind the
    // prefix, so the JSON value does not refer to the buffer after the return.
    char reason[NPC_REASON_MAX];
    npc_decode_failure_reason(&s, reason);
    o["reason"] = std::string("the stream ") + reason;
  }
  return o;
}

void add_header_fields(json* o, const ines_header& h) {
  (*o)["mapper"] = h.mapper;
  // A plain iNES header gets no "submapper" key at all, rather than a zero that would look like a
  // real value.
  if (h.nes2) (*o)["submapper"] = h.submapper;
  (*o)["mirroring"] = ines_mirroring_name(h.mirroring);
  (*o)["battery"] = h.battery;
  (*o)["trainer"] = h.trainer;
}

json exponent_object(const ines_exponent_size& e) {
  // A size not given in exponent form becomes JSON null, so the key is still present in every NES
  // 2.0 object.
  if (!e.used) return nullptr;
  return json{{"exponent", e.exponent}, {"multiplier", e.multiplier}};
}

void add_nes2_fields(json* o, const ines_header& h) {
  (*o)["prg_rom_exponent_form"] = exponent_object(h.prg_exponent);
  (*o)["chr_rom_exponent_form"] = exponent_object(h.chr_exponent);
  (*o)["prg_ram_size"] = h.prg_ram_size;
  (*o)["prg_nvram_size"] = h.prg_nvram_size;
  (*o)["chr_ram_size"] = h.chr_ram_size;
  (*o)["chr_nvram_size"] = h.chr_nvram_size;
  (*o)["timing"] = ines_timing_name(h.timing);
  json console;
  console["type"] = ines_console_type_name(h.console_type);
  // The detail keys depend on the console type: a Vs. System gets its PPU and hardware names, an
  // extended console its number and name, and other types only "type".
  if (h.console_type == ines_console_vs_system) {
    console["vs_ppu"] = ines_vs_ppu_name(h.vs_ppu_type);
    console["vs_hardware"] = ines_vs_hardware_name(h.vs_hardware_type);
  } else if (h.console_type == ines_console_extended) {
    console["extended_type"] = h.extended_console_type;
    console["extended_name"] = ines_extended_console_name(h.extended_console_type);
  }
  (*o)["console"] = console;
  (*o)["misc_roms"] = h.misc_roms;
  (*o)["expansion_device"] = h.expansion_device;
}

// A section's CRC32, or null when the file ends before the section does.
json section_crc(const uint8_t* data, size_t size, uint64_t offset, uint64_t length) {
  // The offset is tested first so that size - offset cannot wrap, and offset + length, which could
  // overflow, is never computed. With size 100 and offset 90, a length of 10 passes and 11 gives
  // null.
  if (offset > size || length > size - offset) return nullptr;
  char crc[ROM_CRC32_TEXT_SIZE];
  format_rom_crc32(rom_crc32(data + offset, static_cast<size_t>(length)), crc);
  return crc;
}

// The layers under a stream, from the k-th on: {"format", "decoded_size"},
// with "inner" for the next one.
json inner_object(const stream_layer_list& layers, int k) {
  // Recurses one level per layer, so two layers give the first with the second under its "inner".
  // k must be below layers.count on entry, since the layer is read before any test.
  json o;
  o["format"] = format_row(layers.layers[k].format).word;
  o["decoded_size"] = layers.layers[k].decoded_size;
  if (k + 1 < layers.count) o["inner"] = inner_object(layers, k + 1);
  return o;
}

}  // namespace

void print_scan_json(const rom_scan_result& result, const scan_pointers& pointers, bool pointed) {
  json streams = json::array();
  for (size_t k = 0; k < result.count; ++k) {
    const rom_stream& s = result.streams[k];
    // Skipping does not renumber: k remains the index into result.streams, which the pointer table
    // and rom_stream_layers below also use.
    if (pointed && s.pointers == 0) continue;
    json o;
    o["offset"] = s.offset;
    o["address"] = ROM_BASE_ADDRESS + s.offset;
    o["format"] = format_row(s.format).word;
    o["stream_size"] = s.stream_size;
    o["decoded_size"] = s.decoded_size;
    o["pointers"] = s.pointers;
    json where = json::array();
    // first holds running starts into where, so stream k owns the entries from first[k] up to, not
    // including, first[k + 1]. With first = {0, 2, 2, 5}, stream 0 gets entries 0 and 1, stream 1
    // none and stream 2 entries 2 to 4. The table therefore needs one more entry than there are
    // streams.
    for (size_t p = pointers.first[k]; p < pointers.first[k + 1]; ++p) where.push_back(pointers.where[p]);
    o["pointer_offsets"] = std::move(where);
    const stream_layer_list* layers = rom_stream_layers(result, k);
    if (layers != nullptr) o["inner"] = inner_object(*layers, 0);
    streams.push_back(std::move(o));
  }
  print_document(versioned("streams", std::move(streams)));
}

void print_free_json(const rom_free_result& runs) {
  json all = json::array();
  for (size_t k = 0; k < runs.count; ++k) {
    const rom_free_run& r = runs.runs[k];
    json o;
    o["offset"] = r.offset;
    o["address"] = ROM_BASE_ADDRESS + r.offset;
    // The end is exclusive: a run at offset 256 of size 64 ends at 320, the first byte after it.
    o["end"] = r.offset + r.size;
    o["size"] = r.size;
    o["byte"] = r.byte;
    all.push_back(std::move(o));
  }
  print_document(versioned("runs", std::move(all)));
}

// The caller owns the result until it hands it to info_json_print, which deletes it.
info_json* info_json_new() { return new info_json; }

// Call this once, after the last file: it moves the array out and frees the object, so the pointer
// is dead afterwards.
void info_json_print(info_json* all) {
  print_document(versioned("files", std::move(all->files)));
  delete all;
}

int info_json_stream(info_json* all, const char* name, const uint8_t* data, size_t size) {
  decoded_stream d;
  // A false return is treated as memory running out; a stream that merely fails to decode returns
  // true with d.ok false and is handled below.
  if (!decode_any(data, size, &d)) {
    report(name, "%s", strerror(ENOMEM));
    return DULSE_EXIT_FILE;
  }
  // Only the facts about the decoding are reported, so the decoded bytes can go before any of the
  // returns below.
  free(d.out);
  const stream_format format = d.format;
  json o;
  o["file"] = name;
  o["type"] = "stream";
  o["format"] = format_row(format).word;
  o["type_byte"] = data[0];
  o["ok"] = d.ok;
  // A failed stream still gets an object, with the reason in place of the sizes and format
  // details.
  if (!d.ok) {
    o["reason"] = d.reason;
    all->files.push_back(std::move(o));
    return DULSE_EXIT_INVALID;
  }
  o["decoded_size"] = d.decoded;
  o["stream_size"] = size;
  o["padding"] = d.padding;
  // File length over decoded length, so smaller means better packed: 300 bytes that decode to 1200
  // give 0.25. An empty result gives null instead of a division by zero.
  o["ratio"] = d.decoded > 0 ? json(static_cast<double>(size) / d.decoded) : json(nullptr);
  switch (format) {
    case format_lz77:
      o["references"] = d.result.references;
      break;
    case format_rle:
      o["blocks"] = d.result.blocks;
      o["runs"] = d.result.runs;
      break;
    case format_huff4:
    case format_huff8:
      o["tree_table_size"] = d.result.table_size;
      break;
    case format_diff8:
    case format_diff16:
      o["units"] = d.units;
      break;
  }
  // An empty d.vram text means no objection was found; otherwise the text itself becomes
  // "vram_reason".
  o["vram_safe"] = d.vram[0] == '\0';
  if (d.vram[0] != '\0') o["vram_reason"] = d.vram;
  if (d.layers.count > 0) o["inner"] = inner_object(d.layers, 0);
  // What each routine stores past the size, as info's text warns.
  if (d.stored_past_count > 0) {
    json warnings = json::array();
    for (int k = 0; k < d.stored_past_count; ++k) warnings.push_back(d.stored_past[k]);
    o["warnings"] = warnings;
  }
  all->files.push_back(std::move(o));
  return DULSE_EXIT_OK;
}

int info_json_gba_rom(info_json* all, const char* name, const uint8_t* data, size_t size) {
  gba_header h;
  // No size is passed, so the caller must already know that data holds a whole header.
  read_gba_header(data, &h);
  // This one comparison decides "ok", "header_checksum_right" and the exit status, which keeps the
  // three in agreement.
  const bool right = h.checksum == h.expected_checksum;
  json o;
  o["file"] = name;
  o["type"] = "gba_rom";
  o["ok"] = right;
  o["title"] = h.title;
  o["game_code"] = h.game_code;
  o["maker_code"] = h.maker_code;
  o["version"] = h.version;
  o["header_checksum"] = h.checksum;
  o["expected_header_checksum"] = h.expected_checksum;
  o["header_checksum_right"] = right;
  o["size"] = size;
  add_hashes(&o, data, size);
  all->files.push_back(std::move(o));
  return right ? DULSE_EXIT_OK : DULSE_EXIT_INVALID;
}

int info_json_nes_file(info_json* all, const char* name, const uint8_t* data, size_t size) {
  // LZO wants lzo_init called before its other functions. The initialiser of a function-local
  // static runs once, on the first call, however many files follow.
  static const bool lzo_ready = [] {
    (void)lzo_init();
    return true;
  }();
  (void)lzo_ready;
  json o;
  o["file"] = name;
  // Must come before read_ines_header and the reads of data[4] and data[5], none of which check
  // the size.
  if (size < INES_HEADER_SIZE) {
    o["type"] = "ines_image";
    o["ok"] = false;
    o["reason"] = "shorter than the 16-byte header";
    o["size"] = size;
    all->files.push_back(std::move(o));
    return DULSE_EXIT_INVALID;
  }
  ines_header h;
  read_ines_header(data, &h);
  // Bytes 4 and 5 are the header's PRG and CHR size bytes; a flag in either one is enough to try
  // the file as a container.
  const bool flagged = npc_section_flagged(data[4]) || npc_section_flagged(data[5]);
  // layout and refusal are filled only inside the flagged branch, and later code reads them only
  // when flagged or refused_image is true.
  npc_layout layout;
  char refusal[NPC_REFUSAL_MAX];
  bool refused_image = false;
  if (flagged) {
    describe_npc(data, size, &layout);
    if (layout.prg.state == npc_section_no_memory || layout.chr.state == npc_section_no_memory) {
      report(name, "%s", strerror(ENOMEM));
      return DULSE_EXIT_FILE;
    }
    refused_image = refused_container_is_image(h, size, layout, refusal);
  }
  // A flagged file that is refused as a container but can be read as an image falls through to the
  // image branch, which adds the refusal as "also_npc_container".
  if (flagged && !refused_image) {
    const npc_status verdict = layout.status;
    o["type"] = "npc_container";
    o["ok"] = verdict == npc_ok;
    o["nes2"] = h.nes2;
    o["prg_rom"] = section_object(layout.prg);
    o["chr_rom"] = section_object(layout.chr);
    add_header_fields(&o, h);
    o["sorrel"] = verdict == npc_ok ? "gives an image" : "refuses it";
    if (verdict == npc_ok) {
      // The widening makes the sum 64-bit. With a 16-byte header, sections of 32768 and 8192 bytes
      // give 40976.
      o["image_size"] = INES_HEADER_SIZE + uint64_t{layout.prg.size} + layout.chr.size;
      // The comparison keeps the unsigned subtraction from wrapping when the layout ends at or
      // past the end of the file.
      o["trailing_bytes"] = layout.end < size ? size - layout.end : 0;
    }
    all->files.push_back(std::move(o));
    return verdict == npc_ok ? DULSE_EXIT_OK : DULSE_EXIT_INVALID;
  }
  o["type"] = "ines_image";
  // Only a file shorter than its header announces fails; extra bytes at the end are accepted and
  // show as "size" above "announced_size".
  o["ok"] = size >= h.image_size;
  o["nes2"] = h.nes2;
  o["prg_rom_size"] = h.prg_size;
  o["chr_rom_size"] = h.chr_size;
  add_header_fields(&o, h);
  if (h.nes2) add_nes2_fields(&o, h);
  o["size"] = size;
  o["announced_size"] = h.image_size;
  json after;
  // Hashing starts after the header, so two dumps that differ only in their header give the same
  // values here.
  add_hashes(&after, data + INES_HEADER_SIZE, size - INES_HEADER_SIZE);
  o["after_header"] = after;
  const uint64_t prg_offset = INES_HEADER_SIZE + (h.trainer ? INES_TRAINER_SIZE : 0);
  o["prg_rom_crc32"] = section_crc(data, size, prg_offset, h.prg_size);
  // An exponent-form size can be huge, so an addition that would overflow is pinned to the largest
  // value. section_crc then finds the offset past the end and gives null, where a wrapped sum
  // could have pointed back into the file.
  const uint64_t chr_offset = h.prg_size > UINT64_MAX - prg_offset ? UINT64_MAX : prg_offset + h.prg_size;
  o["chr_rom_crc32"] = section_crc(data, size, chr_offset, h.chr_size);
  if (refused_image) o["also_npc_container"] = json{{"sorrel", "refuses it"}, {"reason", refusal}};
  all->files.push_back(std::move(o));
  return size >= h.image_size ? DULSE_EXIT_OK : DULSE_EXIT_INVALID;
}

// An unrecognised file still gets an object, so scripts see every such name, and it always counts
// as invalid.
int info_json_unknown(info_json* all, const char* name, size_t size) {
  json o;
  o["file"] = name;
  o["type"] = "unknown";
  o["ok"] = false;
  o["reason"] = unknown_file_reason();
  o["size"] = size;
  all->files.push_back(std::move(o));
  return DULSE_EXIT_INVALID;
}
