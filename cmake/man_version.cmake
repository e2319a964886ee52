# SPDX-License-Identifier: MIT
# man_version.cmake - a manual page as installed: the source page with the
# project's version in its .TH line.
#
#   cmake -DIN=<man/page.1> -DOUT=<page.1> -DVERSION=<project version> -P man_version.cmake
#
# The source page's .TH line names the source as plain "romtools", so that
# it renders as it stands (`man ./man/dulse.1`) and no version is written
# down twice; the page that is installed says "romtools VERSION" in its
# footer, as Debian's own pages do. A page whose .TH line is not of that
# form stops the build instead of being installed without the version.
foreach(var IN ITEMS IN OUT VERSION)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

file(READ ${IN} page)
set(th_line "\n\\.TH ([A-Z]+) 1 ([0-9]+-[0-9]+-[0-9]+) romtools \"User Commands\"\n")
string(REGEX MATCHALL "${th_line}" found "${page}")
list(LENGTH found count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${IN}: wants one line '.TH NAME 1 YYYY-MM-DD romtools \"User Commands\"', has ${count}")
endif()
string(REGEX REPLACE "${th_line}" "\n.TH \\1 1 \\2 \"romtools ${VERSION}\" \"User Commands\"\n" page "${page}")
file(WRITE ${OUT}.tmp "${page}")
file(RENAME ${OUT}.tmp ${OUT})
