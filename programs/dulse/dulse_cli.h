// SPDX-License-Identifier: MIT
// dulse_cli.h - the dulse command line as a routine, so tests can run it in-process.
#pragma once

// Runs one dulse invocation and returns its exit code (cli_support.h).
int dulse_main(int argc, char** argv);
