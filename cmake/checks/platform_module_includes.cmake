# What platform code may include of what it stands beside, as a build step:
#   cmake -DROOTS=<folder>|<folder> -DKERNEL_UNITS=<name>|<name> -P platform_module_includes.cmake
# - Of the main module: the stand-ins are what the modules run on, so they see
#   korvm/pdm/kvnv_pdm.h (the target kvnv_pdm_api) and nothing else of the module, in either form
#   of include.
# - OpenCASCADE does the heavy numerics of the host's geometry floor behind the units of the
#   geometry kernel's library, which the host loads only when something needs it: only those
#   units (korvane/ge/<KERNEL_UNITS>.cpp) include its headers (named *.hxx), so no OpenCASCADE
#   type reaches a header of ours and the host's own library builds and loads free of them.
# Every offence is listed, then the check fails.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/check_units.cmake)
if(NOT KERNEL_UNITS)
  message(FATAL_ERROR "platform_module_includes: KERNEL_UNITS names no unit of the geometry kernel")
endif()
set(_faults)
set(_occ_faults)
korv_check_units(_units)
foreach(_unit IN LISTS _units)
  file(STRINGS ${_unit} _module REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]korvm/")
  list(FILTER _module EXCLUDE REGEX "[\"<]korvm/pdm/kvnv_pdm\\.h[\">]")
  foreach(_line IN LISTS _module)
    list(APPEND _faults "${_unit}: ${_line}")
  endforeach()
  if(NOT _unit MATCHES "/korvane/ge/(${KERNEL_UNITS})\\.cpp$")
    file(STRINGS ${_unit} _occ REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][A-Za-z0-9_]+\\.hxx[>\"]")
    foreach(_line IN LISTS _occ)
      list(APPEND _occ_faults "${_unit}: ${_line}")
    endforeach()
  endif()
endforeach()
set(_text)
if(_faults)
  list(JOIN _faults "\n  " _list)
  string(APPEND _text "Platform code includes the main module (it sees only korvm/pdm/kvnv_pdm.h):\n  ${_list}\n")
endif()
if(_occ_faults)
  list(JOIN _occ_faults "\n  " _list)
  string(APPEND _text "Platform code includes OpenCASCADE (only the geometry kernel's units may: korvane/ge/(${KERNEL_UNITS}).cpp):\n  ${_list}\n")
endif()
if(_text)
  message(FATAL_ERROR "${_text}")
endif()
