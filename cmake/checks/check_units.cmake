# What the source checks share, included by each of them (they run as `cmake -P` scripts with
# the folders to read in ROOTS, "|" between them).

# korv_check_units(<out> [<pattern>...]): the units under ROOTS whose names match the patterns
# (headers and C and C++ units when none is given), with their full paths.
function(korv_check_units out)
  set(_patterns ${ARGN})
  if(NOT _patterns)
    set(_patterns *.h *.cpp *.c)
  endif()
  string(REPLACE "|" ";" _roots "${ROOTS}")
  set(_all)
  foreach(_root IN LISTS _roots)
    list(TRANSFORM _patterns PREPEND "${_root}/" OUTPUT_VARIABLE _globs)
    file(GLOB_RECURSE _units ${_globs})
    list(APPEND _all ${_units})
  endforeach()
  set(${out} ${_all} PARENT_SCOPE)
endfunction()

# korv_check_report(<title> <offence>...): fails with every offence listed under the title, so
# that one run shows all that is to mend; passes when there is none.
function(korv_check_report title)
  if(ARGN)
    list(JOIN ARGN "\n  " _text)
    message(FATAL_ERROR "${title}:\n  ${_text}")
  endif()
endfunction()
