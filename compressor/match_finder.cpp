#include "lz77_encoder.h"
void reset_trees() {}
void insert_position(int32_t) {}
void remove_position(int32_t) {}
