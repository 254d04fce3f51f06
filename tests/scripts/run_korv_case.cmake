# Runs korv for one script test: cmake -DKORV=... -DARGS=... -DEXPECTED=... -DSTATUS=...
# -DWORKDIR=... -P run_korv_case.cmake. "--stdin FILE" among the arguments feeds FILE to korv's
# standard input.
set(_args ${ARGS})
set(_input "")
list(FIND _args "--stdin" _i)
if(_i GREATER -1)
  math(EXPR _j "${_i} + 1")
  list(GET _args ${_j} _input)
  list(REMOVE_AT _args ${_j} ${_i})
endif()
if(_input)
  execute_process(COMMAND ${KORV} ${_args} WORKING_DIRECTORY ${WORKDIR} INPUT_FILE ${_input}
                  OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _status)
else()
  execute_process(COMMAND ${KORV} ${_args} WORKING_DIRECTORY ${WORKDIR} INPUT_FILE /dev/null
                  OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _status)
endif()
file(READ ${EXPECTED} _want)
if(NOT _out STREQUAL _want)
  file(WRITE ${WORKDIR}/last_output.txt "${_out}")
  message(FATAL_ERROR "output differs from ${EXPECTED} (got ${WORKDIR}/last_output.txt):\n${_out}\nstderr:\n${_err}")
endif()
if(NOT _status STREQUAL STATUS)
  message(FATAL_ERROR "exit status ${_status}, expected ${STATUS}\nstderr:\n${_err}")
endif()
if(NOT STATUS STREQUAL "0" AND _err STREQUAL "")
  message(FATAL_ERROR "a failing run must say why on standard error")
endif()
