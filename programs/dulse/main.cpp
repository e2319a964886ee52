// SPDX-License-Identifier: MIT
// main.cpp - the dulse program.
#include "dulse_cli.h"

int main(int argc, char** argv) { return dulse_main(argc, argv); }
