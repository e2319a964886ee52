// SPDX-License-Identifier: MIT
// cli_support.h - what every dulse command shares: exit codes, the message
// line, whole-file input and atomically replaced output.
//
// Messages go to standard error as "dulse: NAME: reason", NAME being the
// file name as given ("-" for standard input or output) or the command for
// a usage error. Standard output carries data or a report, nothing else:
// a command whose output is "-" sends its status line to standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "io/input_file.h"
#include "owned.h"

constexpr int DULSE_EXIT_OK = 0;
constexpr int DULSE_EXIT_INVALID = 1;  // corrupt stream or container, failed check, unpackable image
constexpr int DULSE_EXIT_USAGE = 2;
constexpr int DULSE_EXIT_FILE = 3;     // a file could not be read or written

// One line on standard error: "dulse: NAME: " and the formatted reason.
void report(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Until it is set back to null, every report line says first where its
// words come from: "dulse: CONTEXT: NAME: reason" (insert's manifest lines,
// "FILE:LINE").
void set_report_context(const char* context);

// --quiet (-q): warnings (warn) and the status lines of a command that
// writes a file (quiet_mode) are left out; errors, and the reports a
// command is run for (check, info, scan...), are not.
void set_quiet(bool quiet);
bool quiet_mode();

// A warning: "dulse: NAME: warning: " and the formatted text, as report,
// unless --quiet.
void warn(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The highest of two exit codes: a run that met several failures reports
// the gravest (a file not read or written over invalid data).
inline int worse_exit(int a, int b) { return a > b ? a : b; }

// Reads the file `name` ("-": standard input) to its end (input_file.h,
// input_to_end). When it holds more than `limit` bytes, reads no further,
// reports "too large (limit LIMIT bytes)" and returns DULSE_EXIT_INVALID. A
// file that cannot be opened or read, or no memory for it, is reported with
// the system's reason and gives DULSE_EXIT_FILE. Standard input that is a
// terminal is refused ("standard input is a terminal", DULSE_EXIT_USAGE), as
// gzip refuses it: every input of dulse's is binary, and a reader would
// wait for bytes nobody types. Returns DULSE_EXIT_OK and fills *in otherwise.
using romtools::input_data;

int read_input(const char* name, size_t limit, input_data* in);
// What read_input fills, released with its scope.
using owned_input = owned<input_data, romtools::input_free>;

// Writes data as the new content of `name` ("-": standard output), through
// the shared output replacement (output_file.h, output_rewrite_file): a
// failed run leaves an existing file as it was, and a file that cannot be
// replaced by a rename is rewritten in place only at its own size ("cannot
// be replaced, and writing it in place would change its size" otherwise).
// Reports a failure and returns DULSE_EXIT_FILE; DULSE_EXIT_OK otherwise.
int write_output(const char* name, const uint8_t* data, size_t size);

// True for "-", the name of standard input or output.
bool is_standard_stream(const char* name);

// Where a command's status line goes once its output `output_name` is
// written: standard output, unless that output is "-" and standard output
// carries the data; then standard error.
FILE* status_stream(const char* output_name);

// When arg is `option` followed by '=' (as in --name=tiles), its value;
// null otherwise.
const char* joined_value(const char* arg, const char* option);

// "byte" for a count of one, "bytes" for any other: messages say "1 byte".
inline const char* bytes_word(unsigned long long count) { return count == 1 ? "byte" : "bytes"; }

// Flushes standard output, where check, info, --help and --version write
// their reports. When anything written there did not get through (a full
// disk, a closed descriptor), reports "dulse: -: REASON" and returns
// DULSE_EXIT_FILE; returns DULSE_EXIT_OK otherwise.
int finish_standard_output();
