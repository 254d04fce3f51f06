# Result-buffer chains are owned, not released by hand, as a build step:
#   cmake -DROOTS=<folder>|<folder> -DSOURCE=<top of the tree> -P result_buffers.cmake
# A chain a function holds lives in a KvRbChain (korvane/db/resbuf.h), which releases it on every
# path out; KvRbAppender builds one, kvutDropRbs cuts a run out of one. kvutRelRb( (with or without
# white space before the bracket) is written only
# by the owner (resbuf.h, and kvut.cpp that defines it) and at the C boundaries named below:
# records of plain structures whose fields own raw chains, released by the function that owns the
# record, and the exported release of the application services. Every other call is listed,
# then the check fails.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/check_units.cmake)
set(_owners
  platform/korvane/db/resbuf.h
  platform/korvane/db/kvut.cpp)
# <file>|<call>: the call as written there.
set(_boundaries
  # app_relrb: the application services' release of a chain they handed out
  "korvm/base/app_services.cpp|kvutRelRb(chain)"
  # the extended-data request (MvlXdataRequest): its value and entity lists
  "korvm/base/xdata.cpp|kvutRelRb(request->values)"
  "korvm/base/xdata.cpp|kvutRelRb(request->list)"
  # the member request of an object (MvlObjEntsReq): its list of member names
  "korvm/objects/obj_functions.cpp|kvutRelRb(request->list)"
  # the records of a handle list (MvlHandEntity): the kept entity list, the back references cut
  # out of it, the lists of the other objects and of their names
  "korvm/objects/hand_list.cpp|kvutRelRb(r.keptList)"
  "korvm/objects/hand_list.cpp|kvutRelRb(r.backReference)"
  "korvm/objects/hand_list.cpp|kvutRelRb(r.otherObjects)"
  "korvm/objects/hand_list.cpp|kvutRelRb(r.otherNames)")
set(_faults)
korv_check_units(_units)
foreach(_unit IN LISTS _units)
  file(RELATIVE_PATH _rel "${SOURCE}" "${_unit}")
  if(_rel IN_LIST _owners)
    continue()
  endif()
  file(STRINGS ${_unit} _lines REGEX "kvutRelRb[ \t]*\\(")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "//.*$" "" _code "${_line}")  # what a comment says of it is no call
    string(REGEX REPLACE "kvutRelRb[ \t]+\\(" "kvutRelRb(" _code "${_code}")  # as the boundaries spell it
    foreach(_b IN LISTS _boundaries)
      string(REPLACE "|" ";" _pair "${_b}")
      list(GET _pair 0 _file)
      list(GET _pair 1 _call)
      if(_file STREQUAL _rel)
        string(REPLACE "${_call}" "" _code "${_code}")
      endif()
    endforeach()
    if(_code MATCHES "kvutRelRb\\(")
      string(STRIP "${_line}" _line)
      list(APPEND _faults "${_rel}: ${_line}")
    endif()
  endforeach()
endforeach()
korv_check_report("Result-buffer chains released by hand (hold them in a KvRbChain; C boundaries are named in cmake/checks/result_buffers.cmake)"
                  ${_faults})
