# No source file longer than a reader can hold, as a build step:
#   cmake -DROOTS=<folder>|<folder> -DLIMIT=<lines> -P source_lines.cmake
# A unit that outgrows the limit mixes what should stand apart: split it along its seams (one
# unit a kind, a family, a service) rather than raise the limit. Every offence is listed, then
# the check fails.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" _roots "${ROOTS}")
set(_faults)
foreach(_root IN LISTS _roots)
  file(GLOB_RECURSE _units ${_root}/*.h ${_root}/*.cpp ${_root}/*.c)
  foreach(_unit IN LISTS _units)
    file(READ ${_unit} _text)
    string(REGEX MATCHALL "\n" _ends "${_text}")
    list(LENGTH _ends _lines)
    if(_lines GREATER LIMIT)
      list(APPEND _faults "${_unit}: ${_lines} lines")
    endif()
  endforeach()
endforeach()
if(_faults)
  list(JOIN _faults "\n  " _text)
  message(FATAL_ERROR "Source files over ${LIMIT} lines (split them along their seams):\n  ${_text}")
endif()
