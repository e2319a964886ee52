// SPDX-License-Identifier: MIT
// main.cpp - the sorrel program.
#include "sorrel_cli.h"

int main(int argc, char** argv) { return sorrel_main(argc, argv); }
