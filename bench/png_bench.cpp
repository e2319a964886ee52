// SPDX-License-Identifier: MIT
// png_bench.cpp - what dulse gfx and dulse png spend beside the conversions:
// reading and writing a 1024x1024 PNG through the programs' libpng routines,
// and the whole of dulse gfx's work on one (png_read, then gfx_convert to
// tiles, palette and a reduced map), file I/O aside.
//
// The image is a tile sheet: tiles drawn from a library of 128 in 16 banks
// of 15 colours, placed at random with random flips, with transparent
// pixels, written once as an RGBA PNG (libpng's default compression). The
// indexed PNG is dulse png's of the converted result. Each case checks its
// result once before it times anything: what png_read gives back is the
// image, and the converted map draws it. Bytes per second are the image's
// RGBA bytes (4 MiB).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gfx/gfx.h"
#include "image/png_image.h"
#include "random_source.h"

using namespace romtools;

namespace {

constexpr uint32_t SIDE = 1024;
constexpr size_t RGBA_BYTES = size_t{SIDE} * SIDE * 4;

std::vector<uint8_t> sheet_image(uint64_t seed) {
  test_support::random_source rng(seed);
  std::vector<std::vector<uint8_t>> library(128, std::vector<uint8_t>(64));
  for (auto& tile : library) {
    for (uint8_t& v : tile) v = static_cast<uint8_t>(rng.below(6) == 0 ? 0 : 1 + rng.below(15));
  }
  std::vector<uint8_t> rgba(RGBA_BYTES, 0);
  for (uint32_t ty = 0; ty < SIDE / 8; ++ty) {
    for (uint32_t tx = 0; tx < SIDE / 8; ++tx) {
      const uint32_t which = rng.below(128);
      const uint32_t bank = which % 16;
      const bool h = rng.below(2) != 0;
      const bool v = rng.below(2) != 0;
      for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
          const uint8_t value = library[which][(v ? 7 - y : y) * 8 + (h ? 7 - x : x)];
          if (value == 0) continue;
          uint8_t* p = &rgba[((size_t{ty} * 8 + y) * SIDE + tx * 8 + x) * 4];
          p[0] = static_cast<uint8_t>(bank * 16 + 8);
          p[1] = static_cast<uint8_t>(value * 16);
          p[2] = 0x40;
          p[3] = 255;
        }
      }
    }
  }
  return rgba;
}

struct fixture {
  std::vector<uint8_t> rgba;
  std::vector<uint8_t> rgba_png;
  gfx_render_result drawn;  // dulse png's image of the converted sheet
  std::vector<png_colour> drawn_palette;
  std::vector<uint8_t> indexed_png;
};

// Reads bytes as png_read does for dulse gfx; false on any failure.
bool read_png(const std::vector<uint8_t>& file, png_pixels* image) {
  char reason[PNG_REASON_SIZE];
  return png_read(file.data(), file.size(), image, reason) == png_ok;
}

gfx_status convert(const png_pixels& image, gfx_result* result) {
  gfx_image in;
  in.width = static_cast<int32_t>(image.width);
  in.height = static_cast<int32_t>(image.height);
  in.rgba = image.pixels;
  gfx_options options;
  options.map = true;
  return gfx_convert(in, options, result);
}

const fixture& the_fixture() {
  static const fixture* made = [] {
    auto* f = new fixture;
    f->rgba = sheet_image(1024);
    char reason[PNG_REASON_SIZE];
    png_buffer out;
    if (png_write_rgba(SIDE, SIDE, f->rgba.data(), &out, reason) != png_ok) return f;
    f->rgba_png.assign(out.bytes, out.bytes + out.size);
    png_buffer_free(&out);
    png_pixels image;
    gfx_result result;
    if (!read_png(f->rgba_png, &image) || convert(image, &result) != gfx_ok) return f;
    png_pixels_free(&image);
    gfx_render_input render;
    render.tiles = result.tiles.data();
    render.tiles_size = result.tiles.size();
    render.palette = result.palette.data();
    render.palette_size = result.palette.size();
    render.map = result.map.data();
    render.map_size = result.map.size();
    render.map_width = result.map_width;
    if (gfx_render(render, gfx_options(), &f->drawn) != gfx_ok) return f;
    for (const gfx_rgba& c : f->drawn.palette) f->drawn_palette.push_back({c.r, c.g, c.b, c.a});
    if (png_write_indexed(SIDE, SIDE, f->drawn.indices.data(), f->drawn_palette.data(),
                          static_cast<uint32_t>(f->drawn_palette.size()), &out, reason) == png_ok) {
      f->indexed_png.assign(out.bytes, out.bytes + out.size);
    }
    png_buffer_free(&out);
    return f;
  }();
  return *made;
}

// The drawn picture shows the image: each pixel's palette entry is its
// colour at 15 bits, or an entry 0 where the image is transparent.
bool drawn_shows_image(const fixture& f) {
  for (size_t p = 0; p < size_t{SIDE} * SIDE; ++p) {
    const uint8_t* c = &f.rgba[p * 4];
    const uint8_t index = f.drawn.indices[p];
    if (c[3] == 0) {
      if (index % 16 != 0) return false;
      continue;
    }
    const gfx_rgba& e = f.drawn.palette[index];
    if (index % 16 == 0 || (e.r >> 3) != (c[0] >> 3) || (e.g >> 3) != (c[1] >> 3) || (e.b >> 3) != (c[2] >> 3)) {
      return false;
    }
  }
  return true;
}

void BM_png_read_rgba(benchmark::State& state) {
  const fixture& f = the_fixture();
  png_pixels image;
  if (f.rgba_png.empty() || !read_png(f.rgba_png, &image) || memcmp(image.pixels, f.rgba.data(), RGBA_BYTES) != 0) {
    state.SkipWithError("png_read does not give the image back");
    return;
  }
  png_pixels_free(&image);
  for (auto _ : state) {
    read_png(f.rgba_png, &image);
    benchmark::DoNotOptimize(image.pixels);
    png_pixels_free(&image);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(RGBA_BYTES));
  state.counters["png_bytes"] = static_cast<double>(f.rgba_png.size());
}

// dulse gfx's work on the file's bytes: decode, then tiles, palette and a reduced map.
void BM_dulse_gfx_path(benchmark::State& state) {
  const fixture& f = the_fixture();
  if (f.indexed_png.empty() || !drawn_shows_image(f)) {
    state.SkipWithError("the converted map does not show the image");
    return;
  }
  for (auto _ : state) {
    png_pixels image;
    gfx_result result;
    read_png(f.rgba_png, &image);
    convert(image, &result);
    benchmark::DoNotOptimize(result.map.data());
    png_pixels_free(&image);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(RGBA_BYTES));
}

void BM_png_write_indexed(benchmark::State& state) {
  const fixture& f = the_fixture();
  if (f.indexed_png.empty()) {
    state.SkipWithError("no indexed PNG");
    return;
  }
  char reason[PNG_REASON_SIZE];
  for (auto _ : state) {
    png_buffer out;
    png_write_indexed(SIDE, SIDE, f.drawn.indices.data(), f.drawn_palette.data(),
                      static_cast<uint32_t>(f.drawn_palette.size()), &out, reason);
    benchmark::DoNotOptimize(out.bytes);
    png_buffer_free(&out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(RGBA_BYTES));
  state.counters["png_bytes"] = static_cast<double>(f.indexed_png.size());
}

void BM_png_read_indexed(benchmark::State& state) {
  const fixture& f = the_fixture();
  png_pixels image;
  if (f.indexed_png.empty() || !read_png(f.indexed_png, &image) || !image.indexed ||
      memcmp(image.pixels, f.drawn.indices.data(), f.drawn.indices.size()) != 0) {
    state.SkipWithError("png_read does not give the indices back");
    return;
  }
  png_pixels_free(&image);
  for (auto _ : state) {
    read_png(f.indexed_png, &image);
    benchmark::DoNotOptimize(image.pixels);
    png_pixels_free(&image);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(RGBA_BYTES));
}

BENCHMARK(BM_png_read_rgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dulse_gfx_path)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_png_write_indexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_png_read_indexed)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
#ifndef NDEBUG
  std::fprintf(stderr, "png_bench: built without NDEBUG; the figures are not the release build's\n");
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
