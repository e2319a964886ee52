# SPDX-License-Identifier: MIT
# check_doc_examples.cmake - the examples in docs/api.md run as printed.
#
#   cmake -DDOC=<docs/api.md> -DPYTHON=<python3> -DCC=<C compiler>
#         -DINCLUDE_DIR=<include/> -DLIBRARY=<libromtools.so.1.x.y>
#         -DWORK_DIR=<scratch> [-DSANITIZE_FLAGS=<flags>] [-DPYTHON_ENV=<VAR=value ...>]
#         -P check_doc_examples.cmake
#
# The first ```c block under the page's "## An example in C", and the one
# under "## Any format, in C", are compiled against the built header and
# shared library and run; the first ```python
# block under "## Python, through ctypes" is run with python3,
# the built library found through LD_LIBRARY_PATH as ctypes.CDLL finds an
# installed one. Each example checks its own round trip and must exit 0
# and print what the page says it prints: the text after "prints:" in the
# line following its block.

cmake_minimum_required(VERSION 3.25)

foreach(var DOC PYTHON CC INCLUDE_DIR LIBRARY WORK_DIR)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()
if(NOT EXISTS "${PYTHON}")
  message(FATAL_ERROR "python3 not found: install Debian's python3")
endif()

separate_arguments(sanitize_flags UNIX_COMMAND "${SANITIZE_FLAGS}")
separate_arguments(python_env UNIX_COMMAND "${PYTHON_ENV}")

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(READ ${DOC} doc)
get_filename_component(library_dir ${LIBRARY} DIRECTORY)

# Sets code_var to the first fenced block of the language after the
# heading, and output_var to the text after "prints:" in the line that
# follows the block.
function(doc_block heading language code_var output_var)
  string(FIND "${doc}" "\n${heading}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "no heading \"${heading}\" in ${DOC}")
  endif()
  string(SUBSTRING "${doc}" ${at} -1 section)
  string(FIND "${section}" "```${language}\n" start)
  if(start LESS 0)
    message(FATAL_ERROR "no ```${language} block after \"${heading}\" in ${DOC}")
  endif()
  string(LENGTH "```${language}\n" fence)
  math(EXPR start "${start} + ${fence}")
  string(SUBSTRING "${section}" ${start} -1 rest)
  string(FIND "${rest}" "```\n" end)
  string(SUBSTRING "${rest}" 0 ${end} code)
  math(EXPR after "${end} + 4")
  string(SUBSTRING "${rest}" ${after} -1 rest)
  if(NOT rest MATCHES "^[\n]*[^\n]*prints: `([^`]*)`")
    message(FATAL_ERROR "the ```${language} block in ${DOC} is not followed by a line with prints: `...`")
  endif()
  set(${code_var} "${code}" PARENT_SCOPE)
  set(${output_var} "${CMAKE_MATCH_1}\n" PARENT_SCOPE)
endfunction()

set(failures "")

# Compiles and runs the C block under a heading, as file NAME.c.
function(run_c_example heading name)
  doc_block("${heading}" c c_code c_output)
  file(WRITE ${WORK_DIR}/${name}.c "${c_code}")
  execute_process(COMMAND ${CC} -std=c99 -Wall -Wextra -Wpedantic -Werror ${sanitize_flags} -I${INCLUDE_DIR}
                          ${WORK_DIR}/${name}.c ${LIBRARY} -Wl,-rpath,${library_dir} -o ${WORK_DIR}/${name}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    string(APPEND failures "the C example under \"${heading}\" does not compile (${result}):\n${out}${err}\n")
  else()
    execute_process(COMMAND ${WORK_DIR}/${name} WORKING_DIRECTORY ${WORK_DIR}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result STREQUAL "0" OR NOT out STREQUAL c_output OR NOT err STREQUAL "")
      string(APPEND failures "the C example under \"${heading}\": exit ${result}\nstdout:\n${out}\n"
                             "wanted:\n${c_output}\nstderr:\n${err}\n")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

run_c_example("## An example in C" example)
run_c_example("## Any format, in C" any_format)

doc_block("## Python, through ctypes" python python_code python_output)
file(WRITE ${WORK_DIR}/example.py "${python_code}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${library_dir} ${python_env}
                        ${PYTHON} ${WORK_DIR}/example.py
                WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result STREQUAL "0" OR NOT out STREQUAL python_output OR NOT err STREQUAL "")
  string(APPEND failures "the Python example: exit ${result}\nstdout:\n${out}\nwanted:\n${python_output}\nstderr:\n${err}\n")
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${DOC}:\n${failures}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "the C and Python examples of ${DOC} run as printed")
