# Script functions are thin faces over exported workers, as a build step:
#   cmake -DROOTS=<folder>|<folder> -DALLOWED=<path>|<path> -P script_tables.cmake
# A descriptor entry of a script function ({"name", MVL_CMD_LISPFUNC, ...} whose name is not a
# command's "c:name") sits in <unit>_script.cpp beside the workers in <unit>.cpp, or in a command
# unit (<unit>_command.cpp, <unit>_commands.cpp), whose helper functions serve its commands. The
# few other units that hold script functions are named in ALLOWED (paths under the roots' parent)
# with the reason beside the call. Every offence is listed, then the check fails.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/check_units.cmake)
string(REPLACE "|" ";" _roots "${ROOTS}")
string(REPLACE "|" ";" _allowed "${ALLOWED}")
set(_faults)
foreach(_root IN LISTS _roots)
  get_filename_component(_top ${_root} DIRECTORY)
  file(GLOB_RECURSE _units ${_root}/*.cpp)
  foreach(_unit IN LISTS _units)
    get_filename_component(_name ${_unit} NAME)
    if(_name MATCHES "_script\\.cpp$|_commands?\\.cpp$")
      continue()
    endif()
    file(RELATIVE_PATH _rel ${_top} ${_unit})
    if(_rel IN_LIST _allowed)
      continue()
    endif()
    # The whole text: an entry may be written over several lines.
    file(READ ${_unit} _text)
    string(REGEX MATCHALL "\\{[ \t\r\n]*\"([^\"cC]|[cC][^:\"])[^\"]*\"[ \t\r\n]*,[ \t\r\n]*MVL_CMD_LISPFUNC"
           _entries "${_text}")
    foreach(_entry IN LISTS _entries)
      string(REGEX REPLACE "[ \t\r\n]+" " " _entry "${_entry}")
      list(APPEND _faults "${_unit}: ${_entry}")
    endforeach()
  endforeach()
endforeach()
korv_check_report("Script functions outside a <unit>_script.cpp (move the handler and its table there, over an exported worker)" ${_faults})
