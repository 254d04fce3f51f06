# Precompiled headers. Nine tenths of what a unit of ours parses is the standard library's
# headers (and GoogleTest's in a test): compiled once, they cut a build from nothing by about
# half. Two hosts compile them, one for the units of libraries (-fPIC) and one for those of
# programs (-fPIE), since a precompiled header serves only units of its own code model; every
# other target reuses its host's. The headers come first in every unit, as the first include
# of each; they are the standard library's alone, so they cannot reach past a floor.
#
# Off under a compiler cache: the cache cannot hand out a unit compiled with a precompiled
# header unless told to overlook its time stamps, and caches each unit better without. Off for
# compilers other than GCC, which refuse a header precompiled with other macros.
set(_korv_pch_default OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(_korv_pch_default ON)
endif()
option(KORV_PCH "Precompile the standard library's headers (and GoogleTest's)" ${_korv_pch_default})

# Not <filesystem>: it brings std::quoted, which a call of a unit's own quoted() on a string
# would then find as well.
set(KORV_PCH_HEADERS
  <algorithm> <array> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <fstream> <functional>
  <limits> <map> <memory> <optional> <set> <sstream> <string> <string_view> <unordered_map>
  <utility> <vector>)

# korv_precompiled_headers(): once every target is defined, gives each target that compiles C++
# its host's precompiled headers.
function(korv_precompiled_headers)
  if(NOT KORV_PCH)
    return()
  endif()
  set(_cxx ${KORV_PCH_HEADERS})
  list(TRANSFORM _cxx PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM _cxx APPEND ">")
  set(_host ${KORV_SOURCE_DIR}/cmake/pch/pch_host.cpp)
  add_library(korv_pch_pic OBJECT ${_host})
  set_target_properties(korv_pch_pic PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD OFF)
  target_precompile_headers(korv_pch_pic PRIVATE ${_cxx})
  add_library(korv_pch_pie OBJECT ${_host})
  set_target_properties(korv_pch_pie PROPERTIES POSITION_INDEPENDENT_CODE OFF UNITY_BUILD OFF)
  target_compile_options(korv_pch_pie PRIVATE -fPIE)
  target_precompile_headers(korv_pch_pie PRIVATE ${_cxx})
  if(KORV_BUILD_TESTS)
    find_package(GTest REQUIRED)
    # The test programs: GoogleTest's headers with the standard library's.
    add_library(korv_pch_test OBJECT ${_host})
    set_target_properties(korv_pch_test PROPERTIES POSITION_INDEPENDENT_CODE OFF UNITY_BUILD OFF)
    target_compile_options(korv_pch_test PRIVATE -fPIE)
    target_link_libraries(korv_pch_test PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(korv_pch_test PRIVATE ${_cxx} <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  set(_targets)
  korv_targets_under(_targets ${KORV_SOURCE_DIR})
  foreach(_t IN LISTS _targets)
    get_target_property(_type ${_t} TYPE)
    if(NOT _type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$"
       OR _t MATCHES "^korv_pch_")
      continue()
    endif()
    get_target_property(_src ${_t} SOURCES)
    list(FILTER _src INCLUDE REGEX "\\.(cpp|cxx|cc)$")
    if(NOT _src)
      continue()
    endif()
    get_target_property(_pic ${_t} POSITION_INDEPENDENT_CODE)
    if(_type STREQUAL "EXECUTABLE")
      get_target_property(_libs ${_t} LINK_LIBRARIES)
      if(TARGET korv_pch_test AND "GTest::gtest" IN_LIST _libs)
        target_precompile_headers(${_t} REUSE_FROM korv_pch_test)
      else()
        target_precompile_headers(${_t} REUSE_FROM korv_pch_pie)
      endif()
    elseif(_pic OR NOT _type STREQUAL "STATIC_LIBRARY")
      target_precompile_headers(${_t} REUSE_FROM korv_pch_pic)
    endif()
  endforeach()
endfunction()

# The targets defined in a folder and the folders below it.
function(korv_targets_under out dir)
  get_property(_t DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_s IN LISTS _subs)
    korv_targets_under(_more ${_s})
    list(APPEND _t ${_more})
  endforeach()
  set(${out} ${_t} PARENT_SCOPE)
endfunction()
