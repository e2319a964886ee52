// SPDX-License-Identifier: MIT
// scan_fuzz.cpp - rom_scan on arbitrary ROM bytes.
//
// No crash, and results that agree with the strict decoders: every stream
// reported lies inside the ROM, decodes at its offset with rom_decode_at to
// its decoded size and stream size, and falls in the window; every aligned
// offset that rom_decode_at accepts within the window is reported. A small
// window keeps each run quick whatever the bytes. The default work limit
// (64 MiB and more) is never reached here: with the window at 4096 bytes,
// every candidate of a ROM of N bytes decoding in full would spend N x 1024,
// which is below the limit for any input under 64 KiB, far above the few
// KiB libFuzzer gives (the largest seed's size). It is checked, as the
// equality with rom_decode_at below holds only when nothing was left.
// Each reported stream's layers are what find_stream_layers makes of the
// bytes rom_decode_at gave, in the same window, and each layer's decoded
// size is the one its stream declares.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "formats/stream_layers.h"
#include "rom/rom_scan.h"

using namespace romtools;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rom_scan_options options;
  options.min_size = 1;
  options.max_size = 4096;
  rom_scan_result result;
  FUZZ_CHECK(rom_scan(data, size, options, &result) == rom_scan_ok);
  FUZZ_CHECK(result.unchecked == 0);
  FUZZ_CHECK(result.work_limit == rom_default_work_limit(size));
  std::vector<uint8_t> out(rom_decode_capacity(options.max_size));
  size_t next = 0;
  for (size_t offset = ROM_HEADER_SIZE; offset + 4 <= size; offset += 4) {
    rom_stream_info info;
    stream_format format;
    uint32_t declared = 0;
    // The scan leaves out a Huffman stream of a size that is not whole
    // words (rom_scan.h), though it decodes.
    const bool accepted = read_stream_header(data + offset, size - offset, &format, &declared) == stream_ok &&
                          declared >= options.min_size && declared <= options.max_size &&
                          !((format == format_huff4 || format == format_huff8) && declared % 4 != 0) &&
                          rom_decode_at(data, size, offset, out.data(), &info) == stream_ok;
    const bool reported = next < result.count && result.streams[next].offset == offset;
    FUZZ_CHECK(accepted == reported);
    if (!reported) continue;
    const rom_stream& s = result.streams[next++];
    FUZZ_CHECK(s.format == info.format);
    FUZZ_CHECK(s.decoded_size == info.decoded_size);
    FUZZ_CHECK(s.stream_size == info.stream_size);
    FUZZ_CHECK(s.offset + s.stream_size <= size);
    FUZZ_CHECK(s.pointers == rom_pointers_to(data, size, s.offset, nullptr));
    stream_layer_scratch scratch;
    stream_layers_found found;
    FUZZ_CHECK(find_stream_layers(out.data(), info.decoded_size, options.max_size, &scratch, &found) ==
               stream_layers_ok);
    const stream_layer_list* layers = rom_stream_layers(result, next - 1);
    FUZZ_CHECK((layers == nullptr ? 0 : layers->count) == found.list.count);
    for (int k = 0; k < found.list.count; ++k) {
      FUZZ_CHECK(layers->layers[k].format == found.list.layers[k].format);
      FUZZ_CHECK(layers->layers[k].decoded_size == found.list.layers[k].decoded_size);
    }
    if (found.list.count > 0) FUZZ_CHECK(found.innermost_size == found.list.layers[found.list.count - 1].decoded_size);
    stream_layer_scratch_free(&scratch);
  }
  FUZZ_CHECK(next == result.count);
  rom_scan_free(&result);
  return 0;
}
