# A stand-in of the title-block module (registered under its key): title blocks as objects of
# the object model, their title service and data, and the default revision list beside it. Built
# with the tests and, in a benchmark build, for the revision-list benchmark.
add_library(korvtest_title MODULE ${CMAKE_CURRENT_LIST_DIR}/title_module.cpp)
target_link_libraries(korvtest_title PRIVATE korvm korvane kvme mavren knvutil15_api ${CMAKE_DL_LIBS})
target_include_directories(korvtest_title PRIVATE ${KORV_SOURCE_DIR})
set_target_properties(korvtest_title PROPERTIES PREFIX "" SUFFIX ".kvx" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/mvlrev.dxf ${CMAKE_CURRENT_BINARY_DIR}/mvlrev.dwg COPYONLY)
