# One case of the source checks' tests (tests/cmake/CMakeLists.txt): a tree that keeps the rule
# passes, one that breaks it fails with the rule's message.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})

# Writes the files (path, text, path, text, ...) under the folder. The texts are lines the checks
# read, without semicolons (which would split them as CMake list elements).
function(tree folder)
  set(_args ${ARGN})
  while(_args)
    list(POP_FRONT _args _path _text)
    file(WRITE ${folder}/${_path} "${_text}\n")
  endwhile()
endfunction()

# Runs the command; it must succeed (expect "") or fail with output matching expect.
function(expect what expect)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(expect STREQUAL "")
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "${what}: refused, should pass:\n${_out}")
    endif()
  elseif(_rc EQUAL 0)
    message(FATAL_ERROR "${what}: passed, should be refused")
  elseif(NOT _out MATCHES "${expect}")
    message(FATAL_ERROR "${what}: refused for another reason than \"${expect}\":\n${_out}")
  endif()
endfunction()

if(CASE STREQUAL "relative_include")
  tree(${WORK}/good korvm/base/a.cpp "#include \"korvm/base/a.h\"")
  tree(${WORK}/bad korvm/base/a.cpp "#include \"../objects/hand_list.h\""
                   korvm/input/b.h "#include \"korvm/input/../objects/hand_list.h\"")
  expect("a floor's path" "" ${CMAKE_COMMAND} -DROOTS=${WORK}/good -P ${CHECKS}/relative_includes.cmake)
  expect("a relative path" "relative path.*a\\.cpp.*\\.\\./objects.*b\\.h"
         ${CMAKE_COMMAND} -DROOTS=${WORK}/bad -P ${CHECKS}/relative_includes.cmake)
elseif(CASE STREQUAL "platform_module_include")
  tree(${WORK}/good kvnv/a.cpp "#include \"korvm/pdm/kvnv_pdm.h\"")
  tree(${WORK}/bad kvnv/a.cpp "#include \"korvm/pdm/pdm_error.h\"")
  set(_kernel -DKERNEL_UNITS=a|c)
  expect("the outside clients' interface" "" ${CMAKE_COMMAND} -DROOTS=${WORK}/good ${_kernel}
         -P ${CHECKS}/platform_module_includes.cmake)
  expect("another header of the module" "includes the main module.*kvnv/a\\.cpp.*pdm_error\\.h"
         ${CMAKE_COMMAND} -DROOTS=${WORK}/bad ${_kernel} -P ${CHECKS}/platform_module_includes.cmake)
  tree(${WORK}/occ_good korvane/ge/a.cpp "#include <gp_Pnt.hxx>" korvane/ge/c.cpp "#include <TopoDS.hxx>")
  tree(${WORK}/occ_bad korvane/ge/a.h "#include <gp_Pnt.hxx>" korvane/db/b.cpp "#include <Geom_Curve.hxx>"
                       korvane/ge/d.cpp "#include <Geom_Line.hxx>")
  expect("OpenCASCADE in the geometry kernel's units" "" ${CMAKE_COMMAND} -DROOTS=${WORK}/occ_good ${_kernel}
         -P ${CHECKS}/platform_module_includes.cmake)
  expect("OpenCASCADE in a header, another floor or a unit of the host's library"
         "includes OpenCASCADE.*korvane/db/b\\.cpp.*korvane/ge/a\\.h.*korvane/ge/d\\.cpp"
         ${CMAKE_COMMAND} -DROOTS=${WORK}/occ_bad ${_kernel} -P ${CHECKS}/platform_module_includes.cmake)
elseif(CASE STREQUAL "face_only")
  set(_floors -DSUBSYSTEMS=objects|input|texts -DON_TOP=texts -DBASE_APP_HEADER=command_descriptor.h)
  tree(${WORK}/good objects/a.cpp "#include \"korvm/input/input_services.h\"\n#include \"korvm/app/menus.h\""
                    base/b.cpp "#include \"korvm/app/command_descriptor.h\""
                    texts/c.cpp "#include \"korvm/objects/objects_services.h\"")
  tree(${WORK}/bad base/d.cpp "#include \"korvm/app/event_dispatcher.h\""
                   objects/a.cpp "#include \"korvm/input/ss_registry.h\""
                   input/b.cpp "#include \"korvm/texts/texts_services.h\"")
  expect("faces and app's public headers" "" ${CMAKE_COMMAND} -DROOTS=${WORK}/good ${_floors}
         -P ${CHECKS}/korvm_floors.cmake)
  expect("another folder's unit header" "base/d\\.cpp: korvm/app/event_dispatcher\\.h \\(base includes of app only command_descriptor\\.h.*input/b\\.cpp: korvm/texts/texts_services\\.h \\(korvm/texts stands on.*objects/a\\.cpp: korvm/input/ss_registry\\.h \\(include its face"
         ${CMAKE_COMMAND} -DROOTS=${WORK}/bad ${_floors} -P ${CHECKS}/korvm_floors.cmake)
elseif(CASE STREQUAL "result_buffer")
  tree(${WORK}/good korvm/a.cpp "  KvRbChain list(kvdbEntGet(name))  // not kvutRelRb(list) by hand")
  tree(${WORK}/bad korvm/a.cpp "  resbuf* list = kvdbEntGet(name)\n  kvutRelRb(list)")
  expect("an owned chain" "" ${CMAKE_COMMAND} -DROOTS=${WORK}/good -DSOURCE=${WORK}/good
         -P ${CHECKS}/result_buffers.cmake)
  expect("a hand release" "released by hand.*korvm/a\\.cpp: kvutRelRb\\(list\\)"
         ${CMAKE_COMMAND} -DROOTS=${WORK}/bad -DSOURCE=${WORK}/bad -P ${CHECKS}/result_buffers.cmake)
elseif(CASE STREQUAL "source_lines")
  string(REPEAT "int a = 0\n" 4 _four)
  string(REPEAT "int a = 0\n" 5 _five)
  tree(${WORK}/good korvm/a.cpp "${_four}" korvm/b.h "x")
  tree(${WORK}/bad korvm/a.cpp "${_four}" apps/b.h "${_five}")
  expect("files within the limit" "" ${CMAKE_COMMAND} -DROOTS=${WORK}/good -DLIMIT=5
         -P ${CHECKS}/source_lines.cmake)
  expect("a file over the limit" "over 5 lines.*apps/b\\.h: 6 lines"
         ${CMAKE_COMMAND} "-DROOTS=${WORK}/bad/korvm|${WORK}/bad/apps" -DLIMIT=5 -P ${CHECKS}/source_lines.cmake)
elseif(CASE STREQUAL "host_internal")
  string(REPLACE "|" ";" _dirs "${INCLUDES}")
  list(TRANSFORM _dirs PREPEND -I)
  tree(${WORK} good.cpp "#include \"korvane/ed/kved.h\"\n#include \"korvm/input/input_services.h\""
               editor.cpp "#include \"korvane/ed/editor_internal.h\""
               entity.cpp "#include \"korvane/db/kvdb_entity_internal.h\"")
  set(_compile ${CXX} -std=c++20 -fsyntax-only ${_dirs})
  expect("the host's public headers" "" ${_compile} ${WORK}/good.cpp)
  expect("editor_internal.h" "editor_internal\\.h: No such file" ${_compile} ${WORK}/editor.cpp)
  expect("kvdb_entity_internal.h" "kvdb_entity_internal\\.h: No such file" ${_compile} ${WORK}/entity.cpp)
else()
  message(FATAL_ERROR "no case ${CASE}")
endif()
