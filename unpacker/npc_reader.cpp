/*
 * Reports every input as not compressed, leaving the image untouched; releasing does nothing.
 */
#include "npc_reader.h"
npc_status unpack_npc(uint8_t*, size_t, nes_image*) { return npc_not_compressed; }  // stub
void release_image(nes_image*) {}
