// SPDX-License-Identifier: MIT
// main.cpp - the kelp program.
#include "kelp_cli.h"

int main(int argc, char** argv) { return kelp_main(argc, argv); }
