// SPDX-License-Identifier: MIT
// kelp_cli.h - the kelp command line as a routine, so tests can run it in-process.
#pragma once

// Runs one kelp invocation: prints to standard output and returns the exit code.
int kelp_main(int argc, char** argv);
