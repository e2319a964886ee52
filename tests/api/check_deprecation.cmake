# SPDX-License-Identifier: MIT
# check_deprecation.cmake - every romtools_lz77_ function warns as
# deprecated where it is called, naming what to call instead, and
# ROMTOOLS_DISABLE_DEPRECATE_WARNINGS silences them all.
#
#   cmake -DCC=<C compiler> -DINCLUDE_DIR=<include/> -DWORK_DIR=<scratch>
#         -P check_deprecation.cmake
#
# One C99 file calls each of them once and is compiled (not linked) three
# ways: as it is, where each call must be a deprecation error under
# -Werror and the message must name its replacement; with the macro
# defined, where it must compile cleanly; and a file that calls the
# any-format functions alone, which must compile cleanly as it is.

cmake_minimum_required(VERSION 3.25)

foreach(var CC INCLUDE_DIR WORK_DIR)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Each deprecated function, and what its message must name.
set(replacements
  romtools_lz77_compressor_create=romtools_compressor_create
  romtools_lz77_compressor_free=romtools_compressor_free
  romtools_lz77_compress_bound=romtools_compress_bound
  romtools_lz77_compress=romtools_compress
  romtools_lz77_decompressed_size=romtools_decompressed_size
  romtools_lz77_decompress=romtools_decompress
  romtools_lz77_check=romtools_check)

file(WRITE ${WORK_DIR}/old.c [=[
#include <romtools.h>

int old_family(const unsigned char* in, size_t n, unsigned char* out, size_t capacity) {
  struct romtools_lz77_compressor* c = romtools_lz77_compressor_create();
  size_t size = romtools_lz77_compress_bound(n);
  int r = romtools_lz77_compress(c, in, n, 0, out, capacity, &size);
  romtools_lz77_compressor_free(c);
  r += romtools_lz77_decompressed_size(in, n, &size);
  r += romtools_lz77_decompress(in, n, out, capacity, &size, NULL);
  r += romtools_lz77_check(in, n, 0, NULL);
  return r;
}
]=])
file(WRITE ${WORK_DIR}/new.c [=[
#include <romtools.h>

int any_format(const unsigned char* in, size_t n, unsigned char* out, size_t capacity) {
  struct romtools_compressor* c = romtools_compressor_create();
  size_t size = romtools_compress_bound(romtools_format_lz77, n);
  int r = romtools_compress(c, romtools_format_lz77, 0, in, n, out, capacity, &size);
  romtools_compressor_free(c);
  r += romtools_decompressed_size(in, n, &size);
  r += romtools_decompress(in, n, out, capacity, &size, NULL);
  r += romtools_check(in, n, 0, NULL);
  r += romtools_find_stream_size(in, n, &size, NULL);
  struct romtools_scan_result* found = NULL;
  r += romtools_scan(in, n, NULL, &found);
  romtools_scan_free(found);
  return r;
}
]=])

set(flags -std=c99 -Wall -Wextra -Wpedantic -Werror -I${INCLUDE_DIR} -c)
set(failures "")

execute_process(COMMAND ${CC} ${flags} ${WORK_DIR}/old.c -o ${WORK_DIR}/old.o
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  string(APPEND failures "the deprecated functions' calls compile without a warning\n")
endif()
foreach(pair IN LISTS replacements)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 old)
  list(GET pair 1 new)
  # GCC and clang both quote the name and then give the message.
  if(NOT "${err}" MATCHES "'${old}' is deprecated: use ${new}[ (\n]"
     AND NOT "${err}" MATCHES "‘${old}’ is deprecated: use ${new}[ (\n]")
    string(APPEND failures "no deprecation of ${old} that names ${new}\n")
  endif()
endforeach()

execute_process(COMMAND ${CC} ${flags} -DROMTOOLS_DISABLE_DEPRECATE_WARNINGS ${WORK_DIR}/old.c -o ${WORK_DIR}/old.o
                RESULT_VARIABLE result OUTPUT_VARIABLE out2 ERROR_VARIABLE err2)
if(NOT result EQUAL 0)
  string(APPEND failures "with ROMTOOLS_DISABLE_DEPRECATE_WARNINGS the calls still fail:\n${out2}${err2}\n")
endif()

execute_process(COMMAND ${CC} ${flags} ${WORK_DIR}/new.c -o ${WORK_DIR}/new.o
                RESULT_VARIABLE result OUTPUT_VARIABLE out3 ERROR_VARIABLE err3)
if(NOT result EQUAL 0)
  string(APPEND failures "the any-format functions do not compile cleanly:\n${out3}${err3}\n")
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}compiler output for the deprecated calls:\n${err}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "the romtools_lz77_ functions are deprecated, each naming its replacement")
