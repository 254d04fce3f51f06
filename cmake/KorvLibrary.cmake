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
  add_executable(${name} ${_src} ${KORV_SOURCE_DIR}/tests/support/private_configuration.cpp)
  target_link_libraries(${name} PRIVATE ${KT_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    KORV_SOURCE_DIR="${KORV_SOURCE_DIR}" KORV_LIB_DIR="${KORV_LIB_DIR}" KORV_BIN_DIR="${KORV_BIN_DIR}"
    KORV_TEST_DATA="${KORV_SOURCE_DIR}/tests/data")
  # Parameter values print as raw bytes (pointers among them): a test's name would change from
  # run to run. The case index or the suite's own name generator names it instead.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300)
endfunction()

# korv_headers(target PUBLIC|PRIVATE path...): the headers the target's units may include, and
# with PUBLIC those of whatever links it. Each path, relative to platform/, is a folder or a
# single header as the sources spell it ("korvane/db" makes "korvane/db/kvdb.h" reachable); they
# are linked into an include root of the target's own in the build tree. No include path of the
# platform reaches more than its roots: a unit sees the headers its library declares and no
# others, so an include that points past the declared dependencies fails to build.
function(korv_headers target scope)
  korv_include_root(${target} ${scope} ${scope} ${KORV_SOURCE_DIR}/platform ${ARGN})
endfunction()

# korv_include_root(target scope root base path...): as korv_headers, for paths relative to the
# folder base, linked into the include root named root (one target may have several).
# A root holds headers, never folders: each header of a folder is linked by itself, so that
# "folder/../other/x.h" (in either form of include) finds no other folder behind the link. The
# folders are globbed at every build, so that a new header is linked before a unit includes it.
function(korv_include_root target scope root base)
  set(_root ${CMAKE_BINARY_DIR}/include/${target}/${root})
  file(REMOVE_RECURSE ${_root})
  foreach(_path IN LISTS ARGN)
    set(_source ${base}/${_path})
    if(IS_DIRECTORY ${_source})
      file(GLOB_RECURSE _headers RELATIVE ${base} CONFIGURE_DEPENDS ${_source}/*.h)
    elseif(EXISTS ${_source})
      set(_headers ${_path})
    else()
      message(FATAL_ERROR "korv_include_root(${target}): no ${_source}")
    endif()
    foreach(_h IN LISTS _headers)
      get_filename_component(_parent ${_root}/${_h} DIRECTORY)
      file(MAKE_DIRECTORY ${_parent})
      file(CREATE_LINK ${base}/${_h} ${_root}/${_h} SYMBOLIC)
    endforeach()
  endforeach()
  target_include_directories(${target} ${scope} ${_root})
endfunction()

# The given headers (paths under platform/) and every host header they include, directly or
# not: what a target that may use those headers must see to compile them.
function(korv_header_closure out)
  korv_include_closure(_seen ${KORV_SOURCE_DIR}/platform "korvane/" ${ARGN})
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

# korv_include_closure(out base prefix header...): the given headers (paths under base) and every
# header under base that they include by a path starting with prefix, directly or not. Each
# header read is a dependency of the configuration, so that a new include is followed.
function(korv_include_closure out base prefix)
  set(_todo ${ARGN})
  set(_seen)
  while(_todo)
    list(POP_FRONT _todo _h)
    if(_h IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_h})
    set(_file ${base}/${_h})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_file})
    # Either form of include ("x" or <x>), as the floor checks read them.
    file(STRINGS ${_file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]${prefix}")
    foreach(_l IN LISTS _lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" _inc "${_l}")
      list(APPEND _todo ${_inc})
    endforeach()
  endwhile()
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

# korv_source_check(name folders -Dvar=value...): a rule of the sources (headers and units) under
# the folders, the script cmake/checks/<name>.cmake, run as a build step (target check_<name>,
# part of korv_checks, which every library waits for) whenever one of them or the script
# changed: a build stops at a source that breaks the rule before anything compiles. The script
# reads the folders as ROOTS ("|" between them) and the given variables.
function(korv_source_check name folders)
  set(_files)
  foreach(_d IN LISTS folders)
    file(GLOB_RECURSE _f CONFIGURE_DEPENDS ${_d}/*.h ${_d}/*.cpp ${_d}/*.c)
    list(APPEND _files ${_f})
  endforeach()
  string(REPLACE ";" "|" _roots "${folders}")
  set(_script ${KORV_SOURCE_DIR}/cmake/checks/${name}.cmake)
  set(_stamp ${CMAKE_BINARY_DIR}/checks/${name}.stamp)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/checks)
  add_custom_command(OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} "-DROOTS=${_roots}" ${ARGN} -P ${_script}
    COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
    DEPENDS ${_files} ${_script} ${KORV_SOURCE_DIR}/cmake/checks/check_units.cmake
    COMMENT "Checking ${name}" VERBATIM)
  add_custom_target(check_${name} DEPENDS ${_stamp})
  add_dependencies(korv_checks check_${name})
endfunction()
