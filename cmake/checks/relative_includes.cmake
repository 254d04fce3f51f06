# No include by a relative path under the given folders, as a build step:
#   cmake -DROOTS=<folder>|<folder> -P relative_includes.cmake
# A quoted include is looked for beside the including file first, so "../objects/x.h" reaches any
# header of the tree past the include roots of the floors; and a path through a folder with ".."
# ("korvm/base/../objects/x.h", <korvane/lisp/../ed/x.h>) leaves the folder it names, in either
# form of include. Every offence is listed, then the check fails.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/check_units.cmake)
set(_faults)
korv_check_units(_units)
foreach(_unit IN LISTS _units)
  file(STRINGS ${_unit} _relative REGEX "^[ \t]*#[ \t]*include[ \t]*(\"(\\.|[^\"]*/\\.\\.?/)|<(\\.|[^>]*/\\.\\.?/))")
  foreach(_line IN LISTS _relative)
    list(APPEND _faults "${_unit}: ${_line}")
  endforeach()
endforeach()
korv_check_report("Includes by a relative path (include by the floor's path)" ${_faults})
