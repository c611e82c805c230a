# Helpers shared by the subsystem folders.
#
# talvor_library(NAME DEPS dep...)
#   Builds the library NAME from every *.cpp directly in the calling folder
#   (plus any extra sources in SOURCES) and one GoogleTest program NAME_tests
#   from every tests/*_test.cpp beside it.  Headers are included as
#   "folder/file.h" from the project root.  The test programs find the
#   benchmark models of the repository through TALVOR_MODELS_DIR.

set(TALVOR_WARNINGS -Wall -Wextra)
set(TALVOR_MODELS_DIR ${PROJECT_SOURCE_DIR}/bench/models)

function(talvor_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES;TEST_DEPS" ${ARGN})
  file(GLOB lib_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND lib_sources ${ARG_SOURCES})
  if(lib_sources)
    add_library(${name} STATIC ${lib_sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    target_compile_options(${name} PRIVATE ${TALVOR_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  # A fuzz build makes no test programs (see the top-level CMakeLists.txt).
  if(test_sources AND NOT TALVOR_FUZZ)
    add_executable(${name}_tests ${test_sources})
    target_compile_options(${name}_tests PRIVATE ${TALVOR_WARNINGS})
    target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE TALVOR_MODELS_DIR="${TALVOR_MODELS_DIR}")
    gtest_discover_tests(${name}_tests
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
