/*
 * Defines the one encoder instance whose window and trees the match finder uses.
 */
#include "lz77_encoder.h"
encoder_state encoder;
int32_t encode(const uint8_t*, int32_t, uint8_t*) { return 4; }  // stub
int32_t next_input_byte() { return -1; }
