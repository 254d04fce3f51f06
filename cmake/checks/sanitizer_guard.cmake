# Only the host's one header asks the compiler whether the address sanitizer is on, as a build
# step:
#   cmake -DROOTS=<folder>|<folder> -DGUARD=<path ending of the header> -P sanitizer_guard.cmake
# GCC defines __SANITIZE_ADDRESS__, clang answers __has_feature(address_sanitizer): a unit that
# asks one of them alone is wrong under the other compiler (its own memory regions hidden from
# the sanitizer, false leaks, overflows unseen). Every other unit tests KV_ADDRESS_SANITIZER() of
# that header. Every offence is listed, then the check fails.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" _roots "${ROOTS}")
set(_faults)
foreach(_root IN LISTS _roots)
  file(GLOB_RECURSE _units ${_root}/*.h ${_root}/*.cpp ${_root}/*.c)
  foreach(_unit IN LISTS _units)
    if(_unit MATCHES "/${GUARD}$")
      continue()
    endif()
    file(STRINGS ${_unit} _asks REGEX "__SANITIZE_ADDRESS__|address_sanitizer")
    foreach(_line IN LISTS _asks)
      list(APPEND _faults "${_unit}: ${_line}")
    endforeach()
  endforeach()
endforeach()
if(_faults)
  list(JOIN _faults "\n  " _text)
  message(FATAL_ERROR "The address sanitizer asked of the compiler outside ${GUARD} (test KV_ADDRESS_SANITIZER()):\n  ${_text}")
endif()
