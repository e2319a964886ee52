// SPDX-License-Identifier: MIT
// stream_decode.cpp - every text dulse gives about a stream: the reason a
// stream is refused, why the Vram routine gets it wrong, and the warnings
// of a routine that stores past the size.
//
// The decoding itself is the format table's (formats.h): one call for a
// whole file, one for a stream inside a ROM, so that a stream is refused
// with the same words wherever it stands. The texts are chosen by the
// decoder's status; where a format words a fault its own way, the format
// is named here.
#include "stream_decode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cli_support.h"

using namespace romtools;

// Both texts start empty and the two tests are independent, so one size can fill drop, store, both
// or neither. The caller learns which by looking at the first character of each. The arithmetic is
// stream_size_effect's; only the wording is chosen here.
size_warnings size_warnings_of(stream_format format, bool vram, uint32_t declared_size) {
  size_warnings w{};
  const size_effect e = stream_size_effect(format, vram, declared_size);
  const uint32_t n = declared_size;
  if (e.drops_last_byte) {
    snprintf(w.drop, sizeof w.drop, "odd size (%u %s): %s never writes the last byte", n, bytes_word(n), e.routine);
  }
  // store_unit picks the wording: a routine that stores 4 bytes at a time is at odds with any size
  // that is not a multiple of 4, so "odd size" would be wrong for 6 bytes.
  if (e.stored_past > 0) {
    snprintf(w.store, sizeof w.store, "%s (%u %s): %s stores %u %s%s past the decoded size",
             e.store_unit == 4 ? "size not a multiple of 4" : "odd size", n, bytes_word(n), e.routine,
             e.stored_past, e.stores_zeros ? "zero " : "", bytes_word(e.stored_past));
  }
  return w;
}

namespace {

// The reason a stream does not decode, as decompress, check, info, extract
// and insert give it.
void describe_fault(stream_format format, const stream_result& r, const uint8_t* stream, size_t stream_size,
                    char* text, size_t capacity) {
  // There is no default case, so a status without a case leaves text as the caller passed it.
  // Three cases read the stream itself (offset 0, offset 4 and r.stream_offset) and count on the
  // decoder to give those statuses only when that byte exists.
  const uint32_t declared = r.declared_size;
  switch (r.status) {
    case stream_ok:
      snprintf(text, capacity, "ok");
      break;
    case stream_short_header:
      snprintf(text, capacity, "not a stream: %zu %s, shorter than the 4-byte header", stream_size,
               bytes_word(stream_size));
      break;
    case stream_bad_type:
      snprintf(text, capacity, "not a stream: type byte 0x%02X is none of %s", stream[0], type_byte_list());
      break;
    case stream_truncated:
      // LZ77 has its own shorter wording, without the stream offset or the remark about the BIOS.
      if (format == format_lz77) {
        snprintf(text, capacity, "the stream ends early: %u of %u %s decoded", r.decoded, declared,
                 bytes_word(declared));
      } else {
        snprintf(text, capacity,
                 "the stream ends early at stream offset %zu: %u of %u %s decoded "
                 "(the BIOS would read past the end of the stream)",
                 r.stream_offset, r.decoded, declared, bytes_word(declared));
      }
      break;
    case stream_reference_before_start:
      snprintf(text, capacity,
               "reference before the start of the output: distance %u at output offset %u (stream offset %zu)",
               r.distance, r.decoded, r.stream_offset);
      break;
    case stream_block_past_end:
      if (format == format_lz77) {
        snprintf(text, capacity, "reference past the announced size of %u %s at output offset %u (stream offset %zu)",
                 declared, bytes_word(declared), r.decoded, r.stream_offset);
      } else {
        // The emulator's BIOS cuts such a block at the size and stores
        // nothing past it; a strict checker still refuses it.
        snprintf(text, capacity,
                 "block of %u bytes at output offset %u (stream offset %zu) crosses the announced size of %u %s",
                 r.block_length, r.decoded, r.stream_offset, declared, bytes_word(declared));
      }
      break;
    // r.stream_offset is where the leftover bytes begin, and must not exceed stream_size, since
    // the subtraction is unsigned. With 40 bytes and offset 36 the text reports 4. The Huffman
    // formats name the bit stream as what ended, the others the announced size.
    case stream_bytes_left_over:
      snprintf(text, capacity, "bytes left over after the %s: %zu from stream offset %zu",
               format == format_huff4 || format == format_huff8 ? "bit stream" : "announced size",
               stream_size - r.stream_offset, r.stream_offset);
      break;
    case stream_truncated_tree:
      // The tree size byte is at offset 4, right after the 4-byte header, so a stream under 5
      // bytes has no table size to report and r.table_size is left out of the text.
      if (stream_size < 5) {
        snprintf(text, capacity,
                 "the stream ends before its tree size byte (the BIOS would read past the end of the stream)");
      } else {
        snprintf(text, capacity,
                 "the stream ends inside the tree table: %zu bytes, the table ends at stream offset %zu "
                 "(the BIOS would read past the end of the stream)",
                 stream_size, STREAM_HEADER_SIZE + static_cast<size_t>(r.table_size));
      }
      break;
    // The bit stream follows the table, so its offset is the header size plus r.table_size: a
    // table_size of 14 gives 4 + 14 = 18, which is not a multiple of 4.
    case stream_even_tree_size:
      snprintf(text, capacity,
               "even tree size byte %u at stream offset 4: the BIOS would read the bit stream from offset %zu, "
               "not a multiple of 4, and decode it wrongly",
               stream[4], STREAM_HEADER_SIZE + static_cast<size_t>(r.table_size));
      break;
    case stream_child_outside_tree:
      snprintf(text, capacity,
               "node at stream offset %zu has its children past the %d-byte tree table: the BIOS would read "
               "bytes after the table as nodes",
               r.stream_offset, r.table_size);
      break;
    case stream_node_reached_twice:
      snprintf(text, capacity, "node at stream offset %zu leads to a child pair another node leads to: not a tree",
               r.stream_offset);
      break;
    // r.stream_offset is the leaf's own position here, so the byte shown is the leaf's value.
    case stream_leaf_too_wide:
      snprintf(text, capacity, "leaf 0x%02X at stream offset %zu is wider than the stream's 4-bit symbols",
               stream[r.stream_offset], r.stream_offset);
      break;
    case stream_odd_size:
      snprintf(text, capacity, "odd decoded size of %u %s: %s would store 1 byte past the decoded size", declared,
               bytes_word(declared), format_row(format).vram_routine);
      break;
  }
}

// Why the Vram routine does not give a decoded stream back, or an empty
// text: LZ77's distance-1 references, and an odd size through a routine
// that writes 16 bits at a time.
void vram_fault(stream_format format, const stream_result& r, char* text, size_t capacity) {
  // Emptied first because an empty text means no fault, and because strlen below must find a
  // terminator even when the distance-1 test adds nothing.
  text[0] = '\0';
  const size_effect e = stream_size_effect(format, true, r.declared_size);
  // A negative first_distance_one means there is no such reference; 0 would be a real output
  // offset.
  if (r.first_distance_one >= 0) {
    snprintf(text, capacity, "distance-1 reference at output offset %lld", static_cast<long long>(r.first_distance_one));
  }
  // Appended to what is already there, so both reasons can show: a reference at offset 7 and a
  // size of 33 give "distance-1 reference at output offset 7, odd decoded size of 33 bytes".
  // snprintf terminates even a cut text, so capacity - used stays at least 1.
  if (e.drops_last_byte) {
    const size_t used = strlen(text);
    snprintf(text + used, capacity - used, "%sodd decoded size of %u %s", used > 0 ? ", " : "", r.declared_size,
             bytes_word(r.declared_size));
    if (format != format_lz77) {
      const size_t with = strlen(text);
      snprintf(text + with, capacity - with, ": %s loses the last byte", e.routine);
    }
  }
}

// info's line of the format's own figure.
void describe_figure(stream_format format, const stream_result& r, decoded_stream* d) {
  // The diff formats take their figure from d->units, not from r, so decode_with has to set units
  // before it calls this.
  switch (format) {
    case format_lz77:
      snprintf(d->figure, sizeof d->figure, "references: %u", r.references);
      break;
    case format_rle:
      snprintf(d->figure, sizeof d->figure, "blocks: %u (%u %s)", r.blocks, r.runs, r.runs == 1 ? "run" : "runs");
      break;
    case format_huff4:
    case format_huff8:
      snprintf(d->figure, sizeof d->figure, "tree table: %d bytes", r.table_size);
      break;
    case format_diff8:
    case format_diff16:
      snprintf(d->figure, sizeof d->figure, "units: %u", d->units);
      break;
  }
}

// False means only that memory ran out, and d->out is then null. A refused stream returns true
// with d->ok false and a reason, and its d->out still has to be freed. The reset below overwrites
// d->out without freeing it, so a reused d must have been released first.
bool decode_with(const uint8_t* stream, size_t size, bool in_rom, decoded_stream* d) {
  *d = decoded_stream{};
  uint32_t declared = 0;
  // Anything that is not a stream's header is refused as the LZ77 decoder
  // refuses it, as kelp's companion always has.
  if (read_stream_header(stream, size, &d->format, &declared) != stream_ok) d->format = format_lz77;
  // The extra byte keeps a decode room of 0 from becoming malloc(0), which may return null and
  // would pass for a lack of memory.
  d->out = static_cast<uint8_t*>(malloc(format_decode_room(d->format, declared) + 1));
  if (d->out == nullptr) return false;
  stream_result r;
  if (in_rom) {
    format_decode_within(d->format, stream, size, d->out, &r, &d->stream_size);
  } else {
    // A whole file's decode leaves r.stream_offset after the padding, so the padding is taken off:
    // offset 24 with 2 bytes of padding gives a length of 22. Inside a ROM the decoder reports the
    // length itself.
    format_decode(d->format, stream, size, d->out, &r);
    d->stream_size = r.status == stream_ok ? r.stream_offset - r.padding : 0;
  }
  d->ok = r.status == stream_ok;
  d->result = r;
  d->decoded = r.decoded;
  d->padding = r.padding;
  // Formats without units have r.unit 0, which must not be divided by. 512 decoded bytes in 2-byte
  // units give 256.
  d->units = r.unit == 0 ? 0 : r.decoded / static_cast<uint32_t>(r.unit);
  describe_fault(d->format, r, stream, size, d->reason, sizeof d->reason);
  // A refused stream stops here: its layers, Vram text, figure and warnings keep the empty values
  // of the reset.
  if (!d->ok) return true;
  stream_layer_scratch scratch;
  stream_layers_found found;
  const stream_layers_status layered =
      find_stream_layers(d->out, d->decoded, static_cast<uint32_t>(STREAM_MAX_DECODED_SIZE), &scratch, &found);
  // Freed before the status is looked at, so that both outcomes release it; only found.list is
  // used afterwards.
  stream_layer_scratch_free(&scratch);
  if (layered != stream_layers_ok) {
    free(d->out);
    d->out = nullptr;
    return false;
  }
  d->layers = found.list;
  vram_fault(d->format, r, d->vram, sizeof d->vram);
  describe_figure(d->format, r, d);
  const format_descriptor& row = format_row(d->format);
  // The Wram routine comes first, then the Vram one unless both names are equal, which would list
  // the same warning twice. Two passes at most keep the index within the two rows of stored_past.
  // A dropped last byte is not recorded here, as vram_fault has already worded it.
  for (const bool vram : {false, true}) {
    if (vram && strcmp(row.vram_routine, row.wram_routine) == 0) break;
    const size_warnings w = size_warnings_of(d->format, vram, r.declared_size);
    if (w.store[0] != '\0') memcpy(d->stored_past[d->stored_past_count++], w.store, sizeof w.store);
  }
  return true;
}

}  // namespace

// Built from the format table on the first call and kept; the pointer stays valid and is not to be
// freed. Six characters per format suffice: the first takes 4 ("0x10"), each later one 6 (",
// 0x24"), which leaves 2 for the terminator.
const char* type_byte_list() {
  static char list[FORMAT_COUNT * 6];
  if (list[0] == '\0') {
    size_t used = 0;
    for (int f = 0; f < FORMAT_COUNT; ++f) {
      used += static_cast<size_t>(snprintf(list + used, sizeof list - used, "%s0x%02X", f > 0 ? ", " : "",
                                           format_row(static_cast<stream_format>(f)).type_byte));
    }
  }
  return list;
}

const char* format_word_list() {
  // Eight characters per format fit ", " and a word of six letters, such as diff16. The first word
  // has no separator, which leaves room for the terminator. A longer word in the table may need a
  // larger factor.
  static char list[FORMAT_COUNT * 8];
  if (list[0] == '\0') {
    size_t used = 0;
    for (int f = 0; f < FORMAT_COUNT; ++f) {
      used += static_cast<size_t>(snprintf(list + used, sizeof list - used, "%s%s", f > 0 ? ", " : "",
                                           format_row(static_cast<stream_format>(f)).word));
    }
  }
  return list;
}

const char* unknown_file_reason() {
  static char text[160];
  // Composed once, with the type bytes taken from the table, so a new format appears here without
  // an edit; the buffer has to hold the longer list.
  if (text[0] == '\0') {
    snprintf(text, sizeof text, "not a stream (type byte %s), GBA ROM, NPC container or iNES image", type_byte_list());
  }
  return text;
}

bool starts_like_stream(const uint8_t* stream, size_t size) {
  stream_format format;
  // The size is tested first, so stream[0] is not read from an empty input. Only the type byte is
  // judged: a true result does not mean that the stream decodes.
  return size >= static_cast<size_t>(STREAM_HEADER_SIZE) && format_of_type(stream[0], &format);
}

bool decode_any(const uint8_t* stream, size_t size, decoded_stream* d) { return decode_with(stream, size, false, d); }

bool decode_in_rom(const uint8_t* stream, size_t size, decoded_stream* d) { return decode_with(stream, size, true, d); }

void describe_layers(const stream_layer_list& layers, char* text, size_t capacity) {
  size_t used = 0;
  text[0] = '\0';
  // snprintf returns the length it wanted, so after a cut text used can pass capacity; the loop
  // test then stops before capacity - used wraps around. No layers give an empty text. Two layers
  // read like "diff16, 512 bytes > lz77, 2048 bytes".
  for (int k = 0; k < layers.count && used < capacity; ++k) {
    const uint32_t n = layers.layers[k].decoded_size;
    used += static_cast<size_t>(snprintf(text + used, capacity - used, "%s%s, %u %s", k > 0 ? " > " : "",
                                         format_row(layers.layers[k].format).word, n, bytes_word(n)));
  }
}

// A failed layer search and a failed malloc both return false with *innermost null, and leave
// *size and *layers untouched.
bool innermost_layer(const uint8_t* decoded, size_t n, uint8_t** innermost, size_t* size, stream_layer_list* layers) {
  stream_layer_scratch scratch;
  stream_layers_found found;
  const bool done = find_stream_layers(decoded, n, static_cast<uint32_t>(STREAM_MAX_DECODED_SIZE), &scratch, &found) ==
                    stream_layers_ok;
  // One byte more, so that an empty innermost layer is not a null pointer.
  *innermost = done ? static_cast<uint8_t*>(malloc(found.innermost_size + 1)) : nullptr;
  if (*innermost != nullptr) {
    if (found.innermost_size > 0) memcpy(*innermost, found.innermost, found.innermost_size);
    *size = found.innermost_size;
    *layers = found.list;
  }
  // Released only after the copy, since found.innermost may point into the scratch's memory; this
  // also runs when the search or the malloc failed.
  stream_layer_scratch_free(&scratch);
  return *innermost != nullptr;
}
