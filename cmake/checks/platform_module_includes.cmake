# Platform code includes of the main module only the interface outside clients compile against,
# as a build step:
#   cmake -DROOTS=<folder>|<folder> -P platform_module_includes.cmake
# The stand-ins are what the modules run on: they see korvm/pdm/kvnv_pdm.h (the target
# kvnv_pdm_api) and nothing else of the module. Every offence is listed, then the check fails.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" _roots "${ROOTS}")
set(_faults)
foreach(_root IN LISTS _roots)
  file(GLOB_RECURSE _units ${_root}/*.h ${_root}/*.cpp ${_root}/*.c)
  foreach(_unit IN LISTS _units)
    file(STRINGS ${_unit} _module REGEX "^[ \t]*#[ \t]*include[ \t]*\"korvm/")
    list(FILTER _module EXCLUDE REGEX "\"korvm/pdm/kvnv_pdm\\.h\"")
    foreach(_line IN LISTS _module)
      list(APPEND _faults "${_unit}: ${_line}")
    endforeach()
  endforeach()
endforeach()
if(_faults)
  list(JOIN _faults "\n  " _text)
  message(FATAL_ERROR "Platform code includes the main module (it sees only korvm/pdm/kvnv_pdm.h):\n  ${_text}")
endif()
