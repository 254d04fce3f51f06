# Libraries are the sources under a folder, found by globbing, so that adding a unit is adding
# its files. Test sources (*_test.cpp) never live beside library code.
function(korv_library name kind dir)
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER _src EXCLUDE REGEX "_test\\.cpp$")
  foreach(_ex IN LISTS ARGN)
    list(FILTER _src EXCLUDE REGEX "${_ex}")
  endforeach()
  add_library(${name} ${kind} ${_src})
endfunction()

# One test program per folder: every *.cpp of the folder, linked with GoogleTest and the given
# libraries, its tests discovered by CTest.
function(korv_test name)
  cmake_parse_arguments(KT "" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${KT_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    KORV_SOURCE_DIR="${KORV_SOURCE_DIR}" KORV_LIB_DIR="${KORV_LIB_DIR}" KORV_BIN_DIR="${KORV_BIN_DIR}"
    KORV_TEST_DATA="${KORV_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# korv_headers(target PUBLIC|PRIVATE path...): the headers the target's units may include, and
# with PUBLIC those of whatever links it. Each path, relative to platform/, is a folder or a
# single header as the sources spell it ("korvane/db" makes "korvane/db/kvdb.h" reachable); they
# are linked into an include root of the target's own in the build tree. No include path of the
# platform reaches more than its roots: a unit sees the headers its library declares and no
# others, so an include that points past the declared dependencies fails to build.
function(korv_headers target scope)
  set(_root ${CMAKE_BINARY_DIR}/include/${target}/${scope})
  file(REMOVE_RECURSE ${_root})
  foreach(_path IN LISTS ARGN)
    set(_source ${KORV_SOURCE_DIR}/platform/${_path})
    if(NOT EXISTS ${_source})
      message(FATAL_ERROR "korv_headers(${target}): no ${_source}")
    endif()
    get_filename_component(_parent ${_root}/${_path} DIRECTORY)
    file(MAKE_DIRECTORY ${_parent})
    file(CREATE_LINK ${_source} ${_root}/${_path} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${_root})
endfunction()

# The given headers (paths under platform/) and every host header they include, directly or
# not: what a target that may use those headers must see to compile them.
function(korv_header_closure out)
  set(_todo ${ARGN})
  set(_seen)
  while(_todo)
    list(POP_FRONT _todo _h)
    if(_h IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_h})
    set(_file ${KORV_SOURCE_DIR}/platform/${_h})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_file})
    file(STRINGS ${_file} _lines REGEX "^#include \"korvane/")
    foreach(_l IN LISTS _lines)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" _inc "${_l}")
      list(APPEND _todo ${_inc})
    endforeach()
  endwhile()
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()
