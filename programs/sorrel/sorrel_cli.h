// SPDX-License-Identifier: MIT
// sorrel_cli.h - the sorrel command line as a routine, so tests can run it in-process.
#pragma once

// Runs one sorrel invocation: prints to standard output and returns the exit code.
int sorrel_main(int argc, char** argv);
