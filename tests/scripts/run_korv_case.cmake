# Runs korv for one script test: cmake -DKORV=... -DARGS=... -DEXPECTED=... -DSTATUS=...
# -DWORKDIR=... [-DRUNDIR=...] [-DCLEAN=...] [-DREADME=...] [-DCONFIG=...] -P run_korv_case.cmake.
# "--stdin FILE" among the arguments feeds FILE to korv's standard input. RUNDIR is the folder
# korv runs in (default WORKDIR); CLEAN names files of WORKDIR removed first. README: the
# arguments are those of the README's example run command, as written there. CONFIG (with CASE,
# the case's name): korv runs with a configuration folder of its own (WORKDIR/CASE.cfg, made
# afresh: no registry values of other runs), holding that file as "mvl.cfg" when it is not "-",
# and a temporary folder of its own (WORKDIR/CASE.tmp, named relative to the run folder when that
# is WORKDIR).
set(_args ${ARGS})
# One fixed host clock for every case: dates printed and time stamps stored stay the same.
set(ENV{KORV_CLOCK} 1767268800)
if(README)
  file(STRINGS ${README} _lines REGEX "^(    )?scripts/korv [^[]")
  list(LENGTH _lines _n)
  if(_n EQUAL 0)
    message(FATAL_ERROR "no example run command (\"scripts/korv ...\") in ${README}")
  endif()
  list(GET _lines 0 _line)
  string(REGEX REPLACE "^(    )?scripts/korv +" "" _line "${_line}")
  separate_arguments(_args UNIX_COMMAND "${_line}")
endif()
if(NOT RUNDIR)
  set(RUNDIR ${WORKDIR})
endif()
set(_clean ${CLEAN})
foreach(_f ${_clean})
  file(REMOVE ${WORKDIR}/${_f})
endforeach()
if(CONFIG)
  foreach(_d ${CASE}.cfg ${CASE}.tmp)
    file(REMOVE_RECURSE ${WORKDIR}/${_d})
    file(MAKE_DIRECTORY ${WORKDIR}/${_d})
  endforeach()
  if(NOT CONFIG STREQUAL "-")
    configure_file(${CONFIG} ${WORKDIR}/${CASE}.cfg/mvl.cfg COPYONLY)
  endif()
  set(ENV{KORV_CONFIG_DIR} ${WORKDIR}/${CASE}.cfg)
  if(RUNDIR STREQUAL WORKDIR)
    set(ENV{TMPDIR} ${CASE}.tmp)
  else()
    set(ENV{TMPDIR} ${WORKDIR}/${CASE}.tmp)
  endif()
endif()
set(_input /dev/null)
list(FIND _args "--stdin" _i)
if(_i GREATER -1)
  math(EXPR _j "${_i} + 1")
  list(GET _args ${_j} _input)
  list(REMOVE_AT _args ${_j} ${_i})
endif()
execute_process(COMMAND ${KORV} ${_args} WORKING_DIRECTORY ${RUNDIR} INPUT_FILE ${_input}
                OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _status)
if(MASKHEX)
  string(REGEX REPLACE "0x[0-9a-fA-F]+" "0x#" _out "${_out}")
endif()
# Files of the work folder the run names by their full path read as their path inside it, so
# that the output does not depend on where the build is.
string(REPLACE "${WORKDIR}/" "" _out "${_out}")
file(READ ${EXPECTED} _want)
# An entity name prints the object's address, which any change of the allocations before it
# moves: compared as a name only.
string(REGEX REPLACE "<Entity name: [0-9a-fA-F]+>" "<Entity name>" _out "${_out}")
string(REGEX REPLACE "<Entity name: [0-9a-fA-F]+>" "<Entity name>" _want "${_want}")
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
