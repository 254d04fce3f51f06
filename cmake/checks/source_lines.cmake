# No source file longer than a reader can hold, as a build step:
#   cmake -DROOTS=<folder>|<folder> -DLIMIT=<lines> -P source_lines.cmake
# A unit that outgrows the limit mixes what should stand apart: split it along its seams (one
# unit a kind, a family, a service) rather than raise the limit. Every offence is listed, then
# the check fails.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/check_units.cmake)
set(_faults)
korv_check_units(_units)
foreach(_unit IN LISTS _units)
  file(READ ${_unit} _text)
  string(REGEX MATCHALL "\n" _ends "${_text}")
  list(LENGTH _ends _lines)
  if(_lines GREATER LIMIT)
    list(APPEND _faults "${_unit}: ${_lines} lines")
  endif()
endforeach()
korv_check_report("Source files over ${LIMIT} lines (split them along their seams)" ${_faults})
