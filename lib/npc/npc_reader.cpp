// SPDX-License-Identifier: MIT
// npc_reader.cpp - the one walk of an NPC container, for sorrel
// (unpack_npc) and for dulse info (describe_npc).
//
// The container is read front to back: the 16-byte header, the PRG-ROM
// section at offset 16, then the CHR-ROM section where the PRG-ROM section
// ends. A plain section is used where it stands (a view into the
// container); a compressed section is decoded with lzo1x_decompress_safe
// into a buffer of exactly the size the header announces.
//
// Every offset is checked against the container's length before it is used,
// in size_t arithmetic that compares against the bytes remaining, so no
// header value (block_length near 2^32 included) can make an offset wrap or
// a read leave the buffer. Checks run in reading order and the first
// problem met is the status: the PRG-ROM section is located, allocated,
// decoded and checked before anything about the CHR-ROM section is looked
// at. unpack_npc stops there; describe_npc reads on wherever the layout
// still places the next section, for the report, without changing the
// status. Both are read_layout below, told by a mode what to keep, so there
// is one set of rules and describe_npc's verdict is sorrel's by
// construction.
//
// A PRG-ROM block must hold its whole stream: with the decoder's input ending
// at block_length, the stream must still give the full section. One that
// needs more (a block_length of 0 to 7, or shorter than 8 plus the stream)
// would put the CHR-ROM section inside the PRG-ROM block, and the container
// is corrupt. A good container is decoded once; only a failing PRG-ROM
// block is decoded a second time, up to the end of the file, to tell an
// overlap from a bad stream.
//
// On any status but npc_ok nothing stays allocated; the container itself is
// never written here (unpack_npc clears the two flags once all is well).
#include "npc/npc_reader.h"

#include <cstdio>
#include <cstdlib>

#include <lzo/lzo1x.h>

#include "byte_order.h"
#include "npc/npc_format.h"

namespace romtools {

namespace {

// Output target for a flagged section of size 0: the decoder is given a
// capacity of 0, so it never writes here, and no allocation is needed.
uint8_t empty_section[1];

enum read_mode {
  read_unpack,    // stop at the first fault; keep the decoded sections on npc_ok
  read_describe,  // read every section that can be located, measure streams, keep nothing
};

// Where a section's bytes are once it has been read (read_unpack only): a
// view of the container, or a buffer the reader allocated.
struct section_bytes {
  const uint8_t* data;
  uint8_t* owned;
};

// One decode of a block's stream into out (capacity size). A stream is
// accepted when it gives exactly `size` bytes and ends at its end-of-stream
// marker, with or without input left after it (LZO_E_INPUT_NOT_CONSUMED:
// what follows the marker is not the stream's).
bool decode_stream(const uint8_t* stream, size_t room, uint8_t* out, size_t size, int* rc,
                   size_t* decoded) {
  lzo_uint out_len = size;
  *rc = lzo1x_decompress_safe(stream, room, out, &out_len, nullptr);
  *decoded = out_len;
  return (*rc == LZO_E_OK || *rc == LZO_E_INPUT_NOT_CONSUMED) && out_len == size;
}

// The length of a stream that was accepted with `room` bytes of input, from
// that decode's result. LZO_E_OK means it used them all. Otherwise liblzo2
// does not say how many it used; but the decoder reads its input front to
// back and stops at the marker, so every input at least as long as the
// stream decodes alike and every shorter one runs out: the length is the
// shortest input that is accepted, found by bisection. `too_short` is an
// input length known to fail; 0 may stand for it untried, since an empty
// input is never a stream.
size_t measure_stream(const uint8_t* stream, size_t too_short, size_t room, int rc, uint8_t* out,
                      size_t size) {
  if (rc == LZO_E_OK) return room;
  size_t low = too_short;  // fails
  size_t high = room;      // accepted
  while (high - low > 1) {
    const size_t mid = low + (high - low) / 2;
    int mid_rc = LZO_E_OK;
    size_t mid_decoded = 0;
    if (decode_stream(stream, mid, out, size, &mid_rc, &mid_decoded)) {
      high = mid;
    } else {
      low = mid;
    }
  }
  return high;
}

// Reads the section s at `offset`; s->compressed and s->size are set. A
// PRG-ROM block (is_prg) must hold its stream within its block_length.
// Returns the state, also left in s->state.
// REQUIRES: offset <= container_size.
npc_section_state read_section(const uint8_t* container, size_t container_size, size_t offset,
                               bool is_prg, read_mode mode, npc_section_layout* s,
                               section_bytes* bytes) {
  const size_t remaining = container_size - offset;
  const uint8_t* at = container + offset;
  s->offset = offset;

  if (!s->compressed) {
    if (s->size > remaining) return s->state = npc_section_truncated;
    *bytes = section_bytes{at, nullptr};
    return s->state = npc_section_ok;
  }

  if (remaining < NPC_BLOCK_HEADER_SIZE) return s->state = npc_section_truncated;
  s->block_length = load32_le(at);
  s->block_length_past_end = is_prg && s->block_length > remaining;

  uint8_t* out = empty_section;
  if (s->size > 0) {
    out = static_cast<uint8_t*>(std::malloc(s->size));
    if (out == nullptr) return s->state = npc_section_no_memory;
  }

  // A CHR-ROM block's stream runs from block offset 8 to the end of the
  // container: the decoder stops at the end-of-stream marker, and
  // block_length has no say. A PRG-ROM block must also hold its whole
  // stream, since the CHR-ROM section begins block_length bytes after the
  // block's first byte: there the decoder's input ends at block_length (or
  // at the end of the file, whichever comes first).
  const uint8_t* stream = at + NPC_BLOCK_HEADER_SIZE;
  const size_t to_end = remaining - NPC_BLOCK_HEADER_SIZE;
  size_t in_block = to_end;
  if (is_prg) {
    in_block = s->block_length < NPC_BLOCK_HEADER_SIZE
                   ? 0
                   : (s->block_length < remaining ? s->block_length : remaining) -
                         NPC_BLOCK_HEADER_SIZE;
  }
  int rc = LZO_E_OK;
  size_t decoded = 0;
  size_t room = in_block;
  npc_section_state state = npc_section_ok;
  if (!decode_stream(stream, room, out, s->size, &rc, &decoded)) {
    state = npc_section_does_not_decode;
    if (in_block < to_end) {
      // The stream does not fit in its block. When it is good up to the end
      // of the file, the sections overlap; otherwise the stream itself is
      // bad, and this decode (with nothing cut off) says why.
      room = to_end;
      if (decode_stream(stream, room, out, s->size, &rc, &decoded)) state = npc_section_overlaps;
    }
  }
  s->stream_room = room;
  s->lzo_result = rc;
  s->decoded = decoded;
  if (mode == read_describe && state != npc_section_does_not_decode) {
    const size_t too_short = state == npc_section_overlaps ? in_block : 0;
    s->stream_length = measure_stream(stream, too_short, room, rc, out, s->size);
  }

  if (state == npc_section_ok && mode == read_unpack) {
    *bytes = section_bytes{out, out != empty_section ? out : nullptr};
  } else if (out != empty_section) {
    std::free(out);
  }
  return s->state = state;
}

// The status a section's state stands for; a stream that does not decode to
// the section's size is that section's own mismatch.
npc_status fault_of(npc_section_state state, npc_status bad_stream) {
  switch (state) {
    case npc_section_truncated: return npc_truncated;
    case npc_section_no_memory: return npc_out_of_memory;
    case npc_section_does_not_decode: return bad_stream;
    case npc_section_overlaps: return npc_corrupt;
    case npc_section_not_reached:
    case npc_section_ok: break;
  }
  return npc_ok;
}

// The first fault met is the status.
void note_fault(npc_layout* layout, npc_status fault) {
  if (layout->status == npc_ok) layout->status = fault;
}

void free_sections(section_bytes* prg, section_bytes* chr) {
  std::free(prg->owned);
  std::free(chr->owned);
  *prg = section_bytes{};
  *chr = section_bytes{};
}

npc_status read_layout(const uint8_t* container, size_t container_size, read_mode mode,
                       npc_layout* layout, section_bytes* prg_bytes, section_bytes* chr_bytes) {
  *layout = npc_layout{};
  *prg_bytes = section_bytes{};
  *chr_bytes = section_bytes{};
  if (container_size < INES_HEADER_SIZE) return layout->status = npc_truncated;

  npc_section_layout* prg = &layout->prg;
  npc_section_layout* chr = &layout->chr;
  prg->compressed = npc_section_flagged(container[4]);
  prg->size = npc_prg_size(container[4]);
  chr->compressed = npc_section_flagged(container[5]);
  chr->size = npc_chr_size(container[5]);
  if (!prg->compressed && !chr->compressed) {
    note_fault(layout, npc_not_compressed);
    if (mode == read_unpack) return layout->status;
  }

  read_section(container, container_size, NPC_PRG_OFFSET, true, mode, prg, prg_bytes);
  note_fault(layout, fault_of(prg->state, npc_prg_size_mismatch));

  // Where the CHR-ROM section begins: after the plain PRG-ROM bytes, or
  // block_length bytes after the block's first byte. It may begin exactly
  // at the end of the file (an empty plain section); a block_length beyond
  // that, once the stream is good, is a truncated container.
  bool located = false;
  size_t chr_offset = 0;
  if (!prg->compressed) {
    located = prg->state == npc_section_ok;
    chr_offset = NPC_PRG_OFFSET + prg->size;
  } else if (prg->state != npc_section_truncated) {
    if (prg->block_length_past_end) {
      note_fault(layout, npc_truncated);
    } else {
      located = true;
      chr_offset = NPC_PRG_OFFSET + prg->block_length;
    }
  }

  if (layout->status == npc_ok || mode == read_describe) {
    if (located) {
      read_section(container, container_size, chr_offset, false, mode, chr, chr_bytes);
      note_fault(layout, fault_of(chr->state, npc_chr_size_mismatch));
    }
  }
  if (mode == read_describe && prg->state == npc_section_ok && chr->state == npc_section_ok) {
    layout->end = chr->offset +
                  (chr->compressed ? NPC_BLOCK_HEADER_SIZE + chr->stream_length : chr->size);
  }
  if (layout->status != npc_ok) free_sections(prg_bytes, chr_bytes);
  return layout->status;
}

}  // namespace

npc_status unpack_npc(uint8_t* container, size_t container_size, nes_image* image) {
  *image = nes_image{};
  npc_layout layout;
  section_bytes prg;
  section_bytes chr;
  if (read_layout(container, container_size, read_unpack, &layout, &prg, &chr) != npc_ok) {
    return layout.status;
  }

  container[4] = static_cast<uint8_t>(container[4] & NPC_UNIT_MASK);
  container[5] = static_cast<uint8_t>(container[5] & NPC_UNIT_MASK);

  image->header = container;
  image->prg_rom = prg.data;
  image->prg_size = layout.prg.size;
  image->chr_rom = chr.data;
  image->chr_size = layout.chr.size;
  image->prg_owned = prg.owned;
  image->chr_owned = chr.owned;
  return npc_ok;
}

void release_image(nes_image* image) {
  std::free(image->prg_owned);
  std::free(image->chr_owned);
  *image = nes_image{};
}

npc_status describe_npc(const uint8_t* container, size_t container_size, npc_layout* layout) {
  section_bytes prg;  // read_describe keeps nothing: these stay empty
  section_bytes chr;
  return read_layout(container, container_size, read_describe, layout, &prg, &chr);
}

void npc_decode_failure_reason(const npc_section_layout* section, char* buffer) {
  const unsigned long long decoded = section->decoded;
  const unsigned long long size = section->size;
  const char* const decoded_word = decoded == 1 ? "byte" : "bytes";
  switch (section->lzo_result) {
    case LZO_E_OK:
    case LZO_E_INPUT_NOT_CONSUMED:
      std::snprintf(buffer, NPC_REASON_MAX, "decodes to %llu %s, not %llu", decoded, decoded_word, size);
      return;
    case LZO_E_OUTPUT_OVERRUN:
      std::snprintf(buffer, NPC_REASON_MAX, "decodes to more than %llu bytes", size);
      return;
    case LZO_E_INPUT_OVERRUN:
      std::snprintf(buffer, NPC_REASON_MAX, "runs into the end of the file after %llu %s",
                    decoded, decoded_word);
      return;
    case LZO_E_LOOKBEHIND_OVERRUN:
      std::snprintf(buffer, NPC_REASON_MAX,
                    "refers back before the section's start after %llu %s", decoded,
                    decoded_word);
      return;
    case LZO_E_EOF_NOT_FOUND:
      std::snprintf(buffer, NPC_REASON_MAX, "has no end-of-stream marker after %llu %s",
                    decoded, decoded_word);
      return;
    default:
      std::snprintf(buffer, NPC_REASON_MAX,
                    "is not an LZO1X stream (liblzo2 error %d after %llu %s)",
                    section->lzo_result, decoded, decoded_word);
      return;
  }
}

}  // namespace romtools
