// SPDX-License-Identifier: MIT
// cli_support.cpp - messages, whole-file input and output for dulse.
//
// An input is read to its end whatever it is (a regular file, a pipe, a
// device), never beyond limit + 1 bytes, and an output goes through the
// library's one output sequence (input_file.h, output_file.h); what is here
// is dulse's words for their failures.
#include "cli_support.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "io/input_file.h"
#include "io/output_file.h"

using namespace romtools;

namespace {

// The errno of the first flush of standard output that failed. glibc drops
// what it could not write, so a later flush may have nothing left to fail
// on, and the reason would be lost.
int stdout_error = 0;

// Where the messages come from when it is not the command line itself (a
// manifest's line), or null.
const char* report_context = nullptr;

// --quiet: warn() says nothing, and commands leave their status lines out.
bool quiet_run = false;

void flush_standard_output() {
  errno = 0;
  if (fflush(stdout) != 0 && stdout_error == 0) stdout_error = errno != 0 ? errno : EIO;
}

// One message line; kind ("warning: " or nothing) comes before the text.
void report_line(const char* name, const char* kind, const char* format, va_list args) {
  flush_standard_output();  // a report line before it stays before it
  if (report_context != nullptr) fprintf(stderr, "dulse: %s: ", report_context);
  else fputs("dulse: ", stderr);
  fprintf(stderr, "%s: %s", name, kind);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
}

}  // namespace

void report(const char* name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  report_line(name, "", format, args);
  va_end(args);
}

void warn(const char* name, const char* format, ...) {
  if (quiet_run) return;
  va_list args;
  va_start(args, format);
  report_line(name, "warning: ", format, args);
  va_end(args);
}

void set_quiet(bool quiet) { quiet_run = quiet; }

bool quiet_mode() { return quiet_run; }

void set_report_context(const char* context) { report_context = context; }

bool is_standard_stream(const char* name) { return strcmp(name, "-") == 0; }

FILE* status_stream(const char* output_name) { return is_standard_stream(output_name) ? stderr : stdout; }

const char* joined_value(const char* arg, const char* option) {
  const size_t n = strlen(option);
  return strncmp(arg, option, n) == 0 && arg[n] == '=' ? arg + n + 1 : nullptr;
}

int read_input(const char* name, size_t limit, input_data* in) {
  if (is_standard_stream(name) && isatty(STDIN_FILENO) == 1) {
    report(name, "standard input is a terminal");
    return DULSE_EXIT_USAGE;
  }
  int error = 0;
  const input_status status = is_standard_stream(name)
                                  ? input_read_stream(STDIN_FILENO, limit, in, &error)
                                  : input_read_file(name, input_to_end, limit, in, &error);
  switch (status) {
    case input_ok:
      return DULSE_EXIT_OK;
    case input_too_large:
      report(name, "too large (limit %zu bytes)", limit);
      return DULSE_EXIT_INVALID;
    case input_ended_early:  // only a read for a known size ends early, never one to the end
      report(name, "unexpected end of file");
      return DULSE_EXIT_FILE;
    case input_open_failed:
    case input_is_directory:
    case input_size_failed:
    case input_size_invalid:
    case input_out_of_memory:
    case input_read_failed:
      break;
  }
  report(name, "%s", strerror(error));
  return DULSE_EXIT_FILE;
}

int finish_standard_output() {
  flush_standard_output();
  // A write that failed inside printf, when its buffer filled, sets only
  // the stream's error flag; with no errno kept for it, it is an I/O error.
  if (stdout_error == 0 && ferror(stdout)) stdout_error = EIO;
  if (stdout_error == 0) return DULSE_EXIT_OK;
  report("-", "%s", strerror(stdout_error));
  return DULSE_EXIT_FILE;
}

int write_output(const char* name, const uint8_t* data, size_t size) {
  const output_piece piece = {data, size};
  int error = 0;
  output_status status;
  if (is_standard_stream(name)) {
    fflush(stdout);
    status = output_write_stdout(&piece, 1, &error);
  } else {
    status = output_rewrite_file(name, 0666, data, size, &error);
  }
  if (status == output_open_failed && error == OUTPUT_SIZE_WOULD_CHANGE) {
    report(name, "cannot be replaced, and writing it in place would change its size");
    return DULSE_EXIT_FILE;
  }
  if (status != output_ok) {
    report(name, "%s", strerror(error));
    return DULSE_EXIT_FILE;
  }
  return DULSE_EXIT_OK;
}
