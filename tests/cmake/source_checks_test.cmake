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
  # In angle brackets a path through a folder leaves it just the same.
  tree(${WORK}/angle korvm/base/c.cpp "#include <korvm/base/../objects/hand_list.h>"
                     korvane/lisp/d.cpp "#  include <korvane/lisp/../ed/kved_sysvars.h>"
                     korvane/lisp/e.cpp "#include <../ed/kved_sysvars.h>")
  expect("a floor's path" "" ${CMAKE_COMMAND} -DROOTS=${WORK}/good -P ${CHECKS}/relative_includes.cmake)
  expect("a relative path" "relative path.*a\\.cpp.*\\.\\./objects.*b\\.h"
         ${CMAKE_COMMAND} -DROOTS=${WORK}/bad -P ${CHECKS}/relative_includes.cmake)
  expect("a relative path in angle brackets"
         "relative path.*korvm/base/c\\.cpp: #include <korvm/base/\\.\\./objects.*d\\.cpp: #  include <korvane/lisp/\\.\\./ed.*e\\.cpp"
         ${CMAKE_COMMAND} "-DROOTS=${WORK}/angle/korvm|${WORK}/angle/korvane" -P ${CHECKS}/relative_includes.cmake)
elseif(CASE STREQUAL "platform_module_include")
  tree(${WORK}/good kvnv/a.cpp "#include \"korvm/pdm/kvnv_pdm.h\"")
  tree(${WORK}/bad kvnv/a.cpp "#include \"korvm/pdm/pdm_error.h\"" kvnv/b.cpp "#include <korvm/pdm/pdm_hooks.h>"
                   kvnv/c.cpp "#include <korvm/pdm/kvnv_pdm.h>")
  set(_kernel -DKERNEL_UNITS=a|c)
  expect("the outside clients' interface" "" ${CMAKE_COMMAND} -DROOTS=${WORK}/good ${_kernel}
         -P ${CHECKS}/platform_module_includes.cmake)
  expect("another header of the module" "includes the main module.*kvnv/a\\.cpp.*pdm_error\\.h.*kvnv/b\\.cpp.*pdm_hooks\\.h"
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
  # A subsystem's face names its service headers by including them; a service header includes
  # of its own folder only other service headers.
  set(_floors -DSUBSYSTEMS=objects|input|texts -DON_TOP=texts -DBASE_APP_HEADER=command_descriptor.h)
  set(_faces input/input_services.h "#include \"korvm/input/prompts.h\"\n#include \"korvm/input/dialogs.h\""
             objects/objects_services.h "#include \"korvm/objects/obj_functions.h\""
             input/prompts.h "#include \"korvm/input/dialogs.h\"\n#include \"korvm/base/x.h\"")
  tree(${WORK}/good ${_faces}
                    objects/a.cpp "#include \"korvm/input/prompts.h\"\n#include <korvm/input/dialogs.h>\n#include \"korvm/app/menus.h\""
                    objects/b.cpp "#include \"korvm/input/input_services.h\""
                    base/b.cpp "#include \"korvm/app/command_descriptor.h\""
                    texts/c.cpp "#include <korvm/objects/obj_functions.h>"
                    input/d.cpp "#include \"korvm/input/ss_registry.h\"")
  tree(${WORK}/bad ${_faces}
                   base/d.cpp "#include \"korvm/app/event_dispatcher.h\""
                   objects/a.cpp "#include \"korvm/input/ss_registry.h\""
                   input/b.cpp "#include \"korvm/texts/texts_services.h\""
                   input/c.cpp "#include <korvm/objects/obj_manager.h>"
                   input/d.cpp "#include <korvm/input/../objects/obj_manager.h>"
                   input/dialogs.h "#include \"korvm/input/dcl_tiles.h\"")
  expect("service headers and app's public headers" "" ${CMAKE_COMMAND} -DROOTS=${WORK}/good ${_floors}
         -P ${CHECKS}/korvm_floors.cmake)
  expect("another folder's unit header, in either form"
         "base/d\\.cpp: korvm/app/event_dispatcher\\.h \\(base includes of app only command_descriptor\\.h.*input/b\\.cpp: korvm/texts/texts_services\\.h \\(korvm/texts stands on.*input/c\\.cpp: korvm/objects/obj_manager\\.h \\(include the service header.*input/d\\.cpp: korvm/objects/obj_manager\\.h.*input/dialogs\\.h: korvm/input/dcl_tiles\\.h \\(a service header.*objects/a\\.cpp: korvm/input/ss_registry\\.h \\(include the service header it uses, as korvm/input/input_services\\.h names them: input/prompts\\.h input/dialogs\\.h"
         ${CMAKE_COMMAND} -DROOTS=${WORK}/bad ${_floors} -P ${CHECKS}/korvm_floors.cmake)
elseif(CASE STREQUAL "result_buffer")
  tree(${WORK}/good korvm/a.cpp "  KvRbChain list(kvdbEntGet(name))  // not kvutRelRb(list) by hand")
  tree(${WORK}/bad korvm/a.cpp "  resbuf* list = kvdbEntGet(name)\n  kvutRelRb(list)" korvm/b.cpp "  kvutRelRb (l)")
  expect("an owned chain" "" ${CMAKE_COMMAND} -DROOTS=${WORK}/good -DSOURCE=${WORK}/good
         -P ${CHECKS}/result_buffers.cmake)
  expect("a hand release" "released by hand.*korvm/a\\.cpp: kvutRelRb\\(list\\).*korvm/b\\.cpp: kvutRelRb \\(l\\)"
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
elseif(CASE STREQUAL "sanitizer_guard")
  set(_guard -DGUARD=korvane/kv/kv_sanitizer.h)
  tree(${WORK}/good korvane/kv/kv_sanitizer.h "#if defined(__SANITIZE_ADDRESS__)"
                    korvane/db/a.cpp "#if KV_ADDRESS_SANITIZER()")
  tree(${WORK}/bad korvane/kv/kv_sanitizer.h "#if defined(__SANITIZE_ADDRESS__)"
                   korvane/db/a.cpp "#if !defined(__SANITIZE_ADDRESS__)"
                   korvane/lisp/b.h "#if __has_feature(address_sanitizer)"
                   tests/c.cpp "#ifdef __SANITIZE_ADDRESS__")
  expect("the header asks, the units test its answer" "" ${CMAKE_COMMAND} -DROOTS=${WORK}/good ${_guard}
         -P ${CHECKS}/sanitizer_guard.cmake)
  expect("units that ask the compiler themselves"
         "kv_sanitizer\\.h.*db/a\\.cpp: #if !defined.*lisp/b\\.h: #if __has_feature.*tests/c\\.cpp"
         ${CMAKE_COMMAND} -DROOTS=${WORK}/bad ${_guard} -P ${CHECKS}/sanitizer_guard.cmake)
elseif(CASE STREQUAL "sanitizer_compilers")
  # The header answers as each compiler tells it, the test build's compiler and clang (the fuzz
  # targets' compiler) when it is installed: 1 with -fsanitize=address, 0 without; a unit that
  # forgets the header does not compile.
  file(WRITE ${WORK}/on.cpp "#include \"korvane/kv/kv_sanitizer.h\"\nstatic_assert(KV_ADDRESS_SANITIZER() == 1);\n")
  file(WRITE ${WORK}/off.cpp "#include \"korvane/kv/kv_sanitizer.h\"\nstatic_assert(KV_ADDRESS_SANITIZER() == 0);\n")
  file(WRITE ${WORK}/forgot.cpp "#if KV_ADDRESS_SANITIZER()\nint a;\n#endif\n")
  find_program(_clang NAMES clang++ clang++-16 clang++-15 clang++-14)
  set(_compilers ${CXX})
  if(_clang)
    list(APPEND _compilers ${_clang})
  endif()
  foreach(_cxx IN LISTS _compilers)
    set(_compile ${_cxx} -std=c++20 -fsyntax-only -I${SOURCE}/platform)
    expect("${_cxx} with the sanitizer" "" ${_compile} -fsanitize=address ${WORK}/on.cpp)
    expect("${_cxx} without it" "" ${_compile} ${WORK}/off.cpp)
    expect("${_cxx}: a unit without the header" "KV_ADDRESS_SANITIZER" ${_compile} ${WORK}/forgot.cpp)
  endforeach()
elseif(CASE STREQUAL "script_tables")
  # Commands may sit anywhere; script functions in a script unit, a command unit or a unit named.
  tree(${WORK}/good korvm/base/a.cpp "    {\"c:knfoo\", MVL_CMD_LISPFUNC, foo},"
                    korvm/base/a_script.cpp "    {\"mvlfoo\", MVL_CMD_LISPFUNC, foo},"
                    korvm/hatch/hatch_commands.cpp "    {\"mvlbar\", MVL_CMD_LISPFUNC, bar},"
                    korvm/app/named.cpp "{\"knbaz\", MVL_CMD_LISPFUNC, baz}")
  tree(${WORK}/bad korvm/base/a.cpp "    {\"mvlfoo\", MVL_CMD_LISPFUNC, mvl_guarded<foo>},"
                   korvm/input/b.cpp "{ \"cx\",MVL_CMD_LISPFUNC, bar}"
                   korvm/texts/c.cpp "    {\"mvlsplit\",\n     MVL_CMD_LISPFUNC, split},")
  expect("script functions where they belong" "" ${CMAKE_COMMAND} -DROOTS=${WORK}/good/korvm
         -DALLOWED=korvm/app/named.cpp -P ${CHECKS}/script_tables.cmake)
  # An entry written over two lines is found too, and reported on one.
  expect("a worker unit's own table"
         "outside a <unit>_script\\.cpp.*base/a\\.cpp.*mvlfoo.*input/b\\.cpp.*cx.*texts/c\\.cpp: {\"mvlsplit\", MVL_CMD_LISPFUNC"
         ${CMAKE_COMMAND} -DROOTS=${WORK}/bad/korvm -DALLOWED=korvm/app/named.cpp -P ${CHECKS}/script_tables.cmake)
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
elseif(CASE STREQUAL "include_roots")
  # The roots hold headers, not folders: ".." finds no folder behind a link, and another
  # folder's unit header is not there at all.
  foreach(_t BASE INPUT LISP)
    string(REPLACE "|" ";" _dirs "${${_t}}")
    list(TRANSFORM _dirs PREPEND -I)
    set(_compile_${_t} ${CXX} -std=c++20 -fsyntax-only ${_dirs})
  endforeach()
  tree(${WORK} base_up.cpp "#include <korvm/base/../objects/hand_list.h>"
               base_up_quoted.cpp "#include \"korvm/base/../objects/hand_list.h\""
               lisp_up.cpp "#include <korvane/lisp/../ed/kved_sysvars.h>"
               input_unit.cpp "#include <korvm/objects/obj_match.h>"
               input_services.cpp "#include <korvm/objects/obj_manager.h>\n#include <korvm/input/prompts.h>"
               base_own.cpp "#include <korvm/base/xdata.h>\n#include <korvm/app/command_descriptor.h>"
               lisp_own.cpp "#include <korvane/lisp/kvlisp.h>\n#include <korvane/db/kvdb.h>")
  # What each floor may include builds with the same include paths.
  expect("the service headers of another folder" "" ${_compile_INPUT} ${WORK}/input_services.cpp)
  expect("base's own headers and the registration of app" "" ${_compile_BASE} ${WORK}/base_own.cpp)
  expect("the script floor and the database" "" ${_compile_LISP} ${WORK}/lisp_own.cpp)
  expect("<korvm/base/../objects/...> in base" "hand_list\\.h: No such file" ${_compile_BASE} ${WORK}/base_up.cpp)
  expect("\"korvm/base/../objects/...\" in base" "hand_list\\.h: No such file" ${_compile_BASE} ${WORK}/base_up_quoted.cpp)
  expect("<korvane/lisp/../ed/...> in the script floor" "kved_sysvars\\.h: No such file" ${_compile_LISP} ${WORK}/lisp_up.cpp)
  expect("a unit header of objects in input" "obj_match\\.h: No such file" ${_compile_INPUT} ${WORK}/input_unit.cpp)
elseif(CASE STREQUAL "incremental")
  # A small tree of two floors with the project's include roots and a source check, built; then
  # changed as a developer changes it and built again without configuring by hand. (C++ text
  # has semicolons, so these files are written one by one.)
  set(_src ${WORK}/src)
  file(WRITE ${_src}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(floors CXX)
set(KORV_SOURCE_DIR ${SOURCE})
include(${SOURCE}/cmake/KorvLibrary.cmake)
add_custom_target(korv_checks)
korv_source_check(relative_includes \"${_src}/lower;${_src}/upper\")
add_library(lower OBJECT lower/a.cpp)
korv_include_root(lower PUBLIC root ${_src} lower)
add_library(upper OBJECT upper/b.cpp)
korv_include_root(upper PRIVATE root ${_src} upper)
target_link_libraries(upper PRIVATE lower)
add_dependencies(lower korv_checks)
add_dependencies(upper korv_checks)
")
  file(WRITE ${_src}/lower/a.h "int a();\n")
  file(WRITE ${_src}/upper/b.h "int b();\n")
  file(WRITE ${_src}/upper/b.cpp "#include <upper/b.h>\n#include <lower/a.h>\nint b() { return a(); }\n")
  set(_a "#include <lower/a.h>\nint a() { return 1; }\n")
  file(WRITE ${_src}/lower/a.cpp "${_a}")
  set(_build ${CMAKE_COMMAND} --build ${WORK}/build)
  expect("configure" "" ${CMAKE_COMMAND} -S ${_src} -B ${WORK}/build -G ${GENERATOR}
         -DCMAKE_MAKE_PROGRAM=${MAKE} -DCMAKE_CXX_COMPILER=${CXX})
  expect("the first build" "" ${_build})
  # A header added to a folder is linked into its root by the next build.
  file(WRITE ${_src}/lower/c.h "int c();\n")
  file(WRITE ${_src}/lower/a.cpp "#include <lower/c.h>\n${_a}")
  expect("a new header" "" ${_build})
  # The lower floor reaching up through its own folder, in angle brackets.
  file(WRITE ${_src}/lower/a.cpp "#include <lower/../upper/b.h>\n${_a}")
  expect("<lower/../upper/b.h> in lower" "relative path.*lower/a\\.cpp: #include <lower/\\.\\./upper/b\\.h>" ${_build})
  # Past the check, the include root does not reach it either.
  file(WRITE ${_src}/lower/a.cpp "#include <upper/b.h>\n${_a}")
  expect("<upper/b.h> in lower" "upper/b\\.h: No such file" ${_build})
  file(WRITE ${_src}/lower/a.cpp "${_a}")
  expect("the tree put back" "" ${_build})
elseif(CASE STREQUAL "floor_symbols")
  # Floors of objects compiled from small units, each with the include root of the headers it
  # may include: input sees a service header of objects, base sees none of objects.
  function(unit path text)
    file(WRITE ${WORK}/src/${path} "${text}\n")
  endfunction()
  unit(objects/hand_list.cpp [[extern "C" int mvl_hand_length(const void*) { return 0; }]])
  unit(objects/lists.cpp [[namespace korvtest { int unlisted(int n) { return n; } }]])
  unit(objects/thing.cpp [[struct KvNvThing { int go(); }; int KvNvThing::go() { return 1; }]])
  unit(objects/cache.cpp [[int cache(int n) { return n; }]])
  unit(input/uses_service.cpp
       [[extern "C" int mvl_hand_length(const void*); int a(const void* l) { return mvl_hand_length(l); }]])
  unit(input/uses_class.cpp [[struct KvNvThing { int go(); }; int b(KvNvThing& t) { return t.go(); }]])
  unit(input/uses_hidden.cpp [[namespace korvtest { int unlisted(int); } int c() { return korvtest::unlisted(1); }]])
  unit(input/uses_by_hand.cpp [[int cache(int); int f() { return cache(1); }]])
  unit(base/planted.cpp
       [[extern "C" int mvl_hand_length(const void*); int d(const void* l) { return mvl_hand_length(l); }]])
  # The header names cache only in a comment, a text and a call: it declares no cache.
  unit(include/korvm_input/korvm/korvm/objects/hand_list.h [[// Lists of hands, kept in a cache.
int mvl_hand_length(const void* list); struct KvNvThing;
inline const char* hands() { return "the cache"; }
inline int cached() { return cache(1); }]])
  unit(include/korvm_base/korvm/korvm/base/base.h [[int e();]])
  foreach(_unit objects/hand_list objects/lists objects/thing objects/cache input/uses_service input/uses_class
                input/uses_hidden input/uses_by_hand base/planted)
    expect("compiling ${_unit}" "" ${CXX} -c ${WORK}/src/${_unit}.cpp -o ${WORK}/src/${_unit}.o)
  endforeach()
  set(_check ${CHECKS}/korvm_symbols.sh ${NM} ${WORK}/src/include)
  set(_objects --floor objects ${WORK}/src/objects/hand_list.o ${WORK}/src/objects/lists.o
               ${WORK}/src/objects/thing.o ${WORK}/src/objects/cache.o)
  expect("services through the headers a floor may include" ""
         ${_check} ${_objects} --floor input ${WORK}/src/input/uses_service.o ${WORK}/src/input/uses_class.o)
  expect("a function of objects declared by hand in base"
         "korvm/base uses mvl_hand_length of korvm/objects, which no header"
         ${_check} ${_objects} --floor base ${WORK}/src/base/planted.o)
  expect("a C++ function no service header of objects names"
         "korvm/input uses korvtest::unlisted\\(int\\) of korvm/objects"
         ${_check} ${_objects} --floor input ${WORK}/src/input/uses_hidden.o)
  expect("a function declared by hand that a header names in words alone"
         "korvm/input uses cache\\(int\\) of korvm/objects"
         ${_check} ${_objects} --floor input ${WORK}/src/input/uses_by_hand.o)
else()
  message(FATAL_ERROR "no case ${CASE}")
endif()
