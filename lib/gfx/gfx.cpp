// SPDX-License-Identifier: MIT
// gfx.cpp - gfx_convert and gfx_render (gfx.h).
#include "gfx/gfx.h"

namespace romtools {

gfx_status gfx_convert(const gfx_image& image, const gfx_options& options, gfx_result* result) {
  (void)image;
  (void)options;
  *result = gfx_result();
  result->status = gfx_bad_options;
  return result->status;
}

gfx_status gfx_render(const gfx_render_input& input, const gfx_options& options, gfx_render_result* result) {
  (void)input;
  (void)options;
  *result = gfx_render_result();
  result->status = gfx_bad_options;
  return result->status;
}

}  // namespace romtools
